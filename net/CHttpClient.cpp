/*
 * Wraps one libcurl easy handle per CHttpClient for text GET and POST, multipart and raw uploads,
 * and file downloads. Every transfer goes through Prepare, which creates or resets the handle and
 * applies the common options; each method then installs its own sink and time limits and performs
 * the transfer. TransferSettings are shared by all clients behind g_settingsLock. They are loaded
 * on first use from configuration and the embedded server profile, or replaced by SetSettings, and
 * copied out for each transfer. Downloads write to a temporary file that is renamed into place
 * only after a complete 2xx response.
 */
#include "net/CHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>

#include "config/ConfigFile.h"
#include "config/ServerProfile.h"
#include "log/Log.h"
#include "platform/fs.h"

namespace {

void EnsureCurlGlobal() {
    // Initialised before the first transfer and never released: transfers of process-wide threads that are not
    // stopped before exit (the background downloads) may still run while the static objects are destroyed.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

std::mutex g_settingsLock;
bool g_settingsLoaded = false;

// Never destroyed, for the same threads, which read the settings for every transfer.
TransferSettings& SharedSettings() {
    static TransferSettings* settings = new TransferSettings;
    return *settings;
}

struct TextSink {
    std::string* target = nullptr;
    bool atStart = true;  // only the very start of a body may carry a byte-order mark
};

// Appends each chunk to the target string. Returning (size_t)-1 makes libcurl abort the transfer
// when there is no data or sink.
size_t WriteText(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    if (!data || !sink || !sink->target) return static_cast<size_t>(-1);
    size_t bytes = size * count;
    std::string& out = *sink->target;
    out.append(data, bytes);
    // The check waits until three bytes have been collected, so a mark split across chunks is
    // still stripped. After that atStart is cleared and no later bytes are inspected; a body
    // shorter than three bytes is never checked.
    if (sink->atStart && out.size() >= 3) {
        if (static_cast<unsigned char>(out[0]) == 0xEF && static_cast<unsigned char>(out[1]) == 0xBB &&
            static_cast<unsigned char>(out[2]) == 0xBF)
            out.erase(0, 3);
        sink->atStart = false;
    }
    return count;
}

struct FileSink {
    std::string path;
    std::FILE* file = nullptr;
    bool failed = false;
};

// Opens the file on the first chunk, so a transfer that fails before any body creates nothing.
size_t WriteFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    if (!sink->file) {
        sink->file = std::fopen(sink->path.c_str(), "wb");
        if (!sink->file) {
            sink->failed = true;
            return static_cast<size_t>(-1);
        }
    }
    size_t written = std::fwrite(data, size, count, sink->file);
    // A short write sets failed, and returning fewer items than received makes libcurl abort the
    // transfer.
    if (written != count) sink->failed = true;
    return written;
}

// Only libcurl's informational text is logged, not headers or data.
int DebugOutput(CURL*, curl_infotype type, char* data, size_t size, void*) {
    if (type == CURLINFO_TEXT) LogDebugText(std::string(data, size));
    return 0;
}

// The protocols every transfer may use, for the first request and for any redirect.
constexpr char kWebProtocols[] = "http,https";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An address split by libcurl's own parser, so what is checked is what would be fetched.
struct ParsedUrl {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 address keeps its brackets
    std::string url;     // the address as libcurl will use it
};

// Fails when libcurl cannot parse the address or gives no scheme or URL. A missing host is allowed
// and leaves host empty.
bool ParseUrl(const std::string& address, ParsedUrl* out) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&handle](CURLUPart which, std::string* value) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || !text) return false;
        value->assign(text);
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, &out->scheme) || !part(CURLUPART_URL, &out->url)) return false;
    if (!part(CURLUPART_HOST, &out->host)) out->host.clear();
    out->scheme = Lower(out->scheme);
    out->host = Lower(out->host);
    return true;
}

bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The hosts of every address of the server profile this build reads.
std::vector<std::string> ProfileHosts() {
    // Loads the embedded profile into a fresh context; the lambda returns each host unchanged.
    // Only http(s) addresses with a host are kept, without duplicates, in key order.
    auto profile = std::make_unique<SessionContext>();
    LoadServerProfile(profile.get(), EmbeddedServerProfile(), CompiledProfileName(),
                      [](const std::string& host) { return host; });
    std::vector<std::string> hosts;
    for (const ProfileUrlKey& key : kProfileUrlKeys) {
        ParsedUrl parsed;
        if (!ParseUrl(profile->UrlUtf8(key.field), &parsed) || !IsWebScheme(parsed.scheme) || parsed.host.empty())
            continue;
        if (std::find(hosts.begin(), hosts.end(), parsed.host) == hosts.end()) hosts.push_back(parsed.host);
    }
    return hosts;
}

std::string TempPathFor(const std::string& path) {
    // The suffix combines a hash of the thread id with a process-wide counter. This keeps two
    // downloads to the same path, from different threads or successive calls, in different
    // temporary files.
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%zx.%u.part", std::hash<std::thread::id>()(std::this_thread::get_id()),
                  counter.fetch_add(1));
    return path + suffix;
}

}  // namespace

struct CHttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

CHttpClient::CHttpClient(bool debug) : handle_(std::make_unique<Handle>()), debug_(debug) {}

CHttpClient::~CHttpClient() = default;

// Frees the handle and its connection cache; the next Prepare creates a new handle.
void CHttpClient::Close() {
    if (handle_->curl) curl_easy_cleanup(handle_->curl);
    handle_->curl = nullptr;
}

// Returns a copy, so one transfer keeps consistent values even if SetSettings runs meanwhile. The
// first call builds the defaults while holding the lock.
TransferSettings CHttpClient::Settings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    if (!g_settingsLoaded) {
        SharedSettings() = DefaultSettings();
        g_settingsLoaded = true;
    }
    return SharedSettings();
}

TransferSettings CHttpClient::DefaultSettings() {
    EnsureCurlGlobal();
    TransferSettings settings;
    settings.caFile = ReadConfigString(kKeyHttpCaFile);
    std::string credentials = ReadConfigString(kKeyDownloadUserPwd);
    // An empty configured value falls back to the built-in default credentials.
    settings.downloadUserPwd = credentials.empty() ? kDefaultDownloadUserPwd : credentials;
    settings.credentialHosts = ProfileHosts();
    return settings;
}

void CHttpClient::SetSettings(const TransferSettings& settings) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    SharedSettings() = settings;
    // Marks the settings loaded, so the defaults never override values set this way.
    g_settingsLoaded = true;
}

std::string CHttpClient::Escape(const std::string& value) {
    EnsureCurlGlobal();
    char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (!escaped) return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

// Returns false only when no easy handle can be created.
bool CHttpClient::Prepare(const std::string& url) {
    EnsureCurlGlobal();
    if (!handle_->curl) {
        handle_->curl = curl_easy_init();
        if (!handle_->curl) return false;
    } else {
        // Keeps the connection cache, drops every option of the previous transfer.
        curl_easy_reset(handle_->curl);
    }
    CURL* c = handle_->curl;
    TransferSettings settings = Settings();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
    // Tells libcurl not to use signals, as it must when transfers run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed; redirects are not followed at all.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    if (debug_) {
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, DebugOutput);
    }
    return true;
}

namespace {

void JsonLimits(CURL* c, long seconds) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, seconds);
}

void TextTarget(CURL* c, TextSink* sink) {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteText);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
}

}  // namespace

int CHttpClient::Get(const std::string& url, std::string& response) {
    response.clear();
    if (!Prepare(url)) return 2;
    TextSink sink{&response};
    TextTarget(handle_->curl, &sink);
    JsonLimits(handle_->curl, Settings().jsonTimeoutSeconds);
    // The HTTP status is not examined. Callers get 0, with an empty response on transport failure,
    // or the body of any status.
    if (curl_easy_perform(handle_->curl) != CURLE_OK) response.clear();
    return 0;
}

int CHttpClient::Post(const std::string& url, const std::string& body, std::string& response) {
    response.clear();
    if (!Prepare(url)) return 2;
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size is set before the copy, so libcurl copies exactly body.size() bytes, embedded zero
    // bytes included.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
    TextSink sink{&response};
    TextTarget(c, &sink);
    JsonLimits(c, Settings().jsonTimeoutSeconds);
    CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        LogPrint("CHttpClient::Post failed: %s", curl_easy_strerror(result));
        response.clear();
    }
    return 0;
}

int CHttpClient::PostMultipart(const std::string& url, const std::string& filePath, std::string& response) {
    response.clear();
    if (!Prepare(url)) return 2;
    CURL* c = handle_->curl;
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), curl_mime_free);
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "reqformat");
    curl_mime_data(part, "plain", CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "file");
    // A file libcurl cannot attach returns 0 with an empty response.
    if (curl_mime_filedata(part, filePath.c_str()) != CURLE_OK) return 0;
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    TextSink sink{&response};
    TextTarget(c, &sink);
    JsonLimits(c, Settings().jsonTimeoutSeconds);
    if (curl_easy_perform(c) != CURLE_OK) response.clear();
    // Detaches the mime tree before unique_ptr frees it, so the reused handle keeps no pointer to
    // it.
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    return 0;
}

int CHttpClient::Download(const std::string& url, const std::string& filePath) {
    EnsureCurlGlobal();
    ParsedUrl target;
    // The address is checked by libcurl's own parser, and the normalised form it returns is what
    // gets fetched.
    if (!ParseUrl(url, &target) || !IsWebScheme(target.scheme)) {
        LogPrint("CHttpClient::Download refused an address that is not http(s)");
        return -1;
    }
    if (!Prepare(target.url)) return 2;
    CURL* c = handle_->curl;
    TransferSettings settings = Settings();
    FileSink sink;
    sink.path = TempPathFor(filePath);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Credentials go only to hosts listed in credentialHosts, compared in lower case and exactly.
    bool ownHost = !target.host.empty() && std::find(settings.credentialHosts.begin(), settings.credentialHosts.end(),
                                                     target.host) != settings.credentialHosts.end();
    if (ownHost && !settings.downloadUserPwd.empty())
        curl_easy_setopt(c, CURLOPT_USERPWD, settings.downloadUserPwd.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.downloadConnectSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, settings.downloadTimeoutSeconds);
    CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A 404 with a body is written to the temporary file and then removed here. Success needs
    // CURLE_OK, a 2xx status and no write failure.
    bool ok = result == CURLE_OK && status >= 200 && status < 300 && !sink.failed;
    if (sink.file && std::fclose(sink.file) != 0) ok = false;
    if (ok && !sink.file) {
        // An empty 2xx body still makes a file.
        std::FILE* empty = std::fopen(sink.path.c_str(), "wb");
        ok = empty && std::fclose(empty) == 0;
    }
    // filePath is touched only by this rename, so it is replaced only when the whole body has
    // arrived.
    if (ok && std::rename(sink.path.c_str(), filePath.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(sink.path.c_str());
        LogDebug("error");
        return -1;
    }
    return 0;
}

int CHttpClient::Upload(const std::string& url, const std::string& filePath) {
    // The file is opened before Prepare, so a missing file returns -1 without touching the handle.
    std::FILE* file = std::fopen(filePath.c_str(), "rb");
    if (!file) return -1;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> closer(file, std::fclose);
    if (!Prepare(url)) return -1;
    CURL* c = handle_->curl;
    long size = -1;
    // When the size cannot be found it stays -1 and no size is given to libcurl. The response is
    // read into a string and discarded.
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, file);  // the default read function reads the FILE*
    if (size >= 0) {
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    }
    std::string ignored;
    TextSink sink{&ignored};
    TextTarget(c, &sink);
    return curl_easy_perform(c) == CURLE_OK ? 0 : -1;
}

// Returns what follows the first colon of the body, for example "abc" from "OK:abc". It returns
// empty when the transfer fails or the body has no colon.
std::string CHttpClient::GetAfterColon(const std::string& url) {
    if (!Prepare(url)) return {};
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    std::string response;
    TextSink sink{&response};
    TextTarget(c, &sink);
    if (curl_easy_perform(c) != CURLE_OK) return {};
    std::size_t colon = response.find(':');
    return colon == std::string::npos ? std::string() : response.substr(colon + 1);
}
