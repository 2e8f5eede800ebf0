// Every transfer checks the peer's certificate and host name: a self-signed server is refused until a setting
// names its certificate as an extra CA.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <thread>

#include "net/CHttpClient.h"
#include "platform/fs.h"
#include "support/TestFiles.h"

namespace {

// A key and a self-signed certificate for 127.0.0.1, written as PEM files.
bool MakeCertificate(const std::string& certPath, const std::string& keyPath, const char* ip) {
    // Makes a 2048-bit RSA key and an empty certificate; if either is missing the function returns
    // false before anything is written.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!key || !cert) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one minute ago until one hour ahead, so a small clock difference does not fail
    // the check.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ip), -1, -1, 0);
    // The issuer is the subject itself, and the certificate is signed below with its own key, so
    // it vouches only for itself.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::string san = std::string("IP:") + ip;
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    X509_sign(cert, key, EVP_sha256());
    std::FILE* c = std::fopen(certPath.c_str(), "wb");
    std::FILE* k = std::fopen(keyPath.c_str(), "wb");
    // ok needs both files open and both writes done; if the certificate write fails, the key is
    // not written at all.
    bool ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

TEST(Tls, PeerAndHostAreVerifiedAndAnExtraCaCanBeNamed) {
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir / "cert.pem", dir / "key.pem", "127.0.0.1"));
    httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/open/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"error":0})", "application/json");
    });
    // Binds a free port on the loopback address; listening runs on its own thread, and the loop
    // below waits until the server is running.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Transfer settings are shared by every client, so they are saved here and restored before the
    // server stops.
    TransferSettings saved = CHttpClient::Settings();
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/open/x";
    std::string response;
    {
        CHttpClient client;
        client.Get(url, response);
        EXPECT_TRUE(response.empty()) << "a certificate nobody vouches for is refused";
        // Download fails the same way as Get, returns -1 and leaves no file behind.
        EXPECT_EQ(client.Download(url, dir / "x.json"), -1);
        EXPECT_FALSE(platform::FileExists(dir / "x.json"));
    }
    TransferSettings trusted = saved;
    // Naming the server's own certificate as the CA file makes clients created after SetSettings
    // trust it.
    trusted.caFile = dir / "cert.pem";
    CHttpClient::SetSettings(trusted);
    {
        CHttpClient client;
        client.Get(url, response);
        EXPECT_EQ(response, R"({"error":0})");
        // The same certificate under another name fails the host check.
        client.Get("https://localhost:" + std::to_string(port) + "/open/x", response);
        EXPECT_TRUE(response.empty()) << "host name checked";
    }
    CHttpClient::SetSettings(saved);
    server.stop();
    thread.join();
}
