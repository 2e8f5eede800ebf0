#pragma once
// What the HTTP tests share: a recording HTTP server on loopback that answers every path with a configured
// envelope, and windows whose messages are recorded (results are taken at once, as a window does).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/CHttpWork.h"
#include "platform/message.h"

namespace httptest {

struct Recorded {
    std::string method;
    std::string path;
    std::string body;
    std::string authorization;  // the Authorization header, empty when none was sent
};

// The keys of a form body in order, and the decoded value of each key.
std::vector<std::string> FormKeys(const std::string& body);
std::map<std::string, std::string> FormValues(const std::string& body);

class RecordingServer {
  public:
    RecordingServer();
    ~RecordingServer();
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The answer for an exact path (without query); others get the default.
    void Answer(const std::string& path, const std::string& body, int status = 200, int delayMs = 0);
    void DefaultAnswer(const std::string& body) { Answer("", body); }
    // Answers path with "302 Found" and the given Location.
    void Redirect(const std::string& path, const std::string& location);
    std::vector<Recorded> Requests();
    bool WaitRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Clear();

  private:
    struct Reply {
        std::string body;
        int status = 200;
        int delayMs = 0;
        std::string location;
    };
    httplib::Server server_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Reply> answers_;
    std::vector<Recorded> requests_;
    int port_ = 0;
};

struct Message {
    platform::UINT msg = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
    bool taken = false;
    tagRequestInfo result;
};

// Several windows on one manual dispatcher owned by the test thread.
class Windows {
  public:
    explicit Windows(CHttpWork* work);
    ~Windows();
    platform::WindowHandle Add(const std::string& name);
    std::vector<Message> Of(const std::string& name);
    // Pumps until `count` messages in all arrived or the time-out passed.
    bool WaitTotal(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::size_t Total();
    // Name of the window a handle belongs to, "" when none.
    std::string NameOf(platform::WindowHandle hwnd);
    void Pump(std::chrono::milliseconds duration);
    bool takeResults = true;

  private:
    CHttpWork* work_;
    std::shared_ptr<platform::ManualDispatcher> dispatcher_;
    std::map<std::string, platform::WindowHandle> handles_;
    std::map<std::string, std::vector<Message>> received_;
};

}  // namespace httptest
