#pragma once
// Small libcurl helpers: GET, form POST, multipart upload, file download, file upload and a text GET. One object
// belongs to one thread and keeps one easy handle for its life, so connections to the service are reused.
//
// Every transfer verifies the peer's certificate and host name; a setting may name an extra CA file. Only http
// and https addresses are fetched, and redirects are not followed.

#include <memory>
#include <string>
#include <vector>

struct TransferSettings {
    std::string caFile;           // extra CA bundle; empty = the system's
    std::string downloadUserPwd;  // credentials sent with resource downloads
    // Hosts (lower case, as libcurl's URL parser gives them) the download credentials may go to: those of the
    // server profile's addresses. A download from any other host is made without credentials.
    std::vector<std::string> credentialHosts;
    long jsonTimeoutSeconds = 3;  // connect and whole-transfer limit of the JSON helpers
    long downloadConnectSeconds = 10;
    long downloadTimeoutSeconds = 300;
};

class CHttpClient {
  public:
    explicit CHttpClient(bool debug = false);
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // 2 when no easy handle can be had, else 0 whatever the transfer did; response holds what arrived (empty
    // on failure).
    int Get(const std::string& url, std::string& response);
    int Post(const std::string& url, const std::string& body, std::string& response);
    // Two parts: "reqformat" = "plain", then "file" with the file at filePath.
    int PostMultipart(const std::string& url, const std::string& filePath, std::string& response);
    // 0 on a 2xx answer whose body was stored at filePath; -1 otherwise (no file is left behind, an existing
    // file stays as it was); 2 when no handle. The body goes to a temporary file in the same folder first.
    // Addresses come from pushed events and catalogs: anything but http(s) fails at once, and the download
    // credentials go only to the settings' credential hosts.
    int Download(const std::string& url, const std::string& filePath);
    bool DownloadFile(const std::string& url, const std::string& filePath) { return Download(url, filePath) == 0; }
    // -1 when the transfer fails or the file cannot be read, else 0.
    int Upload(const std::string& url, const std::string& filePath);
    // GETs url and returns the text after the first ":" of the answer; empty when there is none.
    std::string GetAfterColon(const std::string& url);

    // Drops the kept handle and with it the open connections; the next transfer makes a new one.
    void Close();

    // Percent-encodes a form value (curl_easy_escape).
    static std::string Escape(const std::string& value);

    // Read once from config.ini and the compiled-in server profile on first use; tests may replace them.
    static TransferSettings Settings();
    // What Settings() reads, read afresh.
    static TransferSettings DefaultSettings();
    static void SetSettings(const TransferSettings& settings);

  private:
    struct Handle;
    bool Prepare(const std::string& url);  // reset the kept handle and apply the common options
    std::unique_ptr<Handle> handle_;
    bool debug_;
};
