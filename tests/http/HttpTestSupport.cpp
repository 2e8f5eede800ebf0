/*
 * Holds the helpers the HTTP tests share: splitting form bodies, a loopback httplib server that
 * records requests and answers them from a per-path table, and named windows on one manual
 * dispatcher that record what they are sent. The server's handler runs on httplib's threads. It
 * shares requests_ and answers_ with the test thread under mu_, and cv_ wakes WaitRequests.
 * Windows receive messages only while the test thread pumps through WaitTotal or Pump. For an HTTP
 * response whose wParam is not 818, the window takes the result out of CHttpWork at once, using
 * lParam as the key.
 */
#include "HttpTestSupport.h"

#include "context/Messages.h"

namespace httptest {

// Splits on '&' and keeps what comes before the first '='. Keys are not decoded, and a pair
// without '=' gives the whole pair. For example, "a=1&b" gives {"a","b"}, "a=1&" gives {"a"}, and
// an empty body gives nothing.
std::vector<std::string> FormKeys(const std::string& body) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        keys.push_back(pair.substr(0, pair.find('=')));
        start = end + 1;
    }
    return keys;
}

// Unlike FormKeys, this goes through httplib's query parser, so the values come back decoded.
std::map<std::string, std::string> FormValues(const std::string& body) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    return std::map<std::string, std::string>(params.begin(), params.end());
}

RecordingServer::RecordingServer() {
    // Records the request under the lock and picks the answer for its exact path, falling back to
    // the "" entry.
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mu_);
            std::string body = req.body;
            // The parts of a multipart upload, as "name=content" lines.
            for (const auto& part : req.files) body += part.first + "=" + part.second.content + "\n";
            requests_.push_back({req.method, req.path, body, req.get_header_value("Authorization")});
            cv_.notify_all();
            auto it = answers_.find(req.path);
            if (it == answers_.end()) it = answers_.find("");
            if (it != answers_.end()) reply = it->second;
        }
        // The delay runs after the lock is released, so other requests are recorded and answered
        // while this one is held.
        if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        res.set_content(reply.body, "application/json");
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    // The default envelope that any path without its own answer gets.
    answers_[""] = Reply{R"({"error":0,"msg":"ok","data":{}})"};
    // One request per connection: a client that keeps its connection (the test thread's own) must not hold the
    // server's shutdown for the keep-alive time.
    server_.set_keep_alive_max_count(1);
    server_.set_tcp_nodelay(true);
    // Binding before the listen thread starts makes the port known at once. The spin below lets
    // requests sent right after construction connect.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
    // Stopping the server ends listen_after_bind, so the join can return.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void RecordingServer::Answer(const std::string& path, const std::string& body, int status, int delayMs) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[path] = Reply{body, status, delayMs};
}

void RecordingServer::Redirect(const std::string& path, const std::string& location) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[path] = Reply{"moved", 302, 0, location};
}

std::vector<Recorded> RecordingServer::Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

bool RecordingServer::WaitRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void RecordingServer::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

Windows::Windows(CHttpWork* work) : work_(work), dispatcher_(std::make_shared<platform::ManualDispatcher>()) {}

Windows::~Windows() {
    for (auto& entry : handles_) platform::UnregisterWindow(entry.second);
}

platform::WindowHandle Windows::Add(const std::string& name) {
    platform::WindowHandle hwnd = platform::RegisterWindow(
        dispatcher_, [this, name](platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
            Message m{msg, wParam, lParam};
            // Results with wParam 818, and all results when takeResults is off, are recorded
            // without being taken from the client.
            if (msg == WM_HTTP_RESPONSE && takeResults && wParam != 818)
                m.taken = work_->TakeResult(static_cast<int>(lParam), &m.result);
            received_[name].push_back(m);
            return platform::LRESULT{0};
        });
    handles_[name] = hwnd;
    return hwnd;
}

// An unknown name gets an empty entry and an empty copy back.
std::vector<Message> Windows::Of(const std::string& name) { return received_[name]; }

std::size_t Windows::Total() {
    std::size_t n = 0;
    for (auto& entry : received_) n += entry.second.size();
    return n;
}

bool Windows::WaitTotal(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks the deadline before each short pump, so a count already reached returns true without
    // pumping.
    while (Total() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        dispatcher_->PumpFor(10);
    }
    return true;
}

void Windows::Pump(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) dispatcher_->PumpFor(10);
}

// Linear search over the registered windows.
std::string Windows::NameOf(platform::WindowHandle hwnd) {
    for (auto& entry : handles_)
        if (entry.second == hwnd) return entry.first;
    return {};
}

}  // namespace httptest
