// What the push tests share: a loopback server that writes exact bytes, a window that records what reaches it
// (copying records and texts out while it handles them, as a real window must), and captured trace lines.
// Timeouts of the waits for something that must happen grow with the build's test timeout factor; the windows
// in which nothing may happen (Settle) do not.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/Messages.h"
#include "log/Log.h"
#include "platform/message.h"
#include "push/CDataWork.h"
#include "support/TestTimeout.h"

namespace pushtest {

using namespace std::chrono_literals;

inline std::string Frame(int kind, const std::string& body) {
    char header[16];
    std::snprintf(header, sizeof header, "%06zu%04d", body.size(), kind);
    return std::string(header) + body;
}

// A port on 127.0.0.1 that refuses connections.
inline int RefusingPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class LoopServer {
  public:
    LoopServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~LoopServer() {
        for (int fd : accepted_) ::close(fd);
        ::close(listen_);
    }
    // The next connection, or -1 after the timeout.
    int Accept(std::chrono::milliseconds timeout = 5s) {
        pollfd pfd{listen_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(lhtest::Scaled(timeout).count())) <= 0) return -1;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) accepted_.push_back(fd);
        return fd;
    }
    static bool Write(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads until `want` bytes came or the timeout passed.
    static std::string Read(int fd, std::size_t want, std::chrono::milliseconds timeout = 5s) {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + lhtest::Scaled(timeout);
        char buf[65536];
        while (out.size() < want) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
            ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - out.size()), 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    int port = 0;

  private:
    int listen_ = -1;
    std::vector<int> accepted_;
};

struct Received {
    platform::UINT msg = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
    bool hasRecord = false;
    PushRecord record;
    std::vector<PushText> texts;  // the text entries the record names, copied while handling
};

// A window on the test thread. Records of WM_PUSH_EVENT (and the hall commands that carry a slot) are copied out
// during handling; textOf says which text-ring index a record names, if any.
class RecordingWindow {
  public:
    using TextIndexes = std::function<std::vector<int>(const PushRecord&)>;
    RecordingWindow(CDataWork* work, TextIndexes texts = nullptr) : work_(work), texts_(std::move(texts)) {
        hwnd = platform::RegisterWindow(
            dispatcher_, [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
                Received r;
                r.msg = msg;
                r.wParam = w;
                r.lParam = l;
                bool carriesSlot = msg == WM_PUSH_EVENT ||
                                   (msg == WM_HALL_COMMAND && (w == HALL_CMD_ROOM_RENAME || w == HALL_CMD_SYSTEM_EXIT));
                if (carriesSlot && work_) {
                    r.hasRecord = work_->GetRecord(static_cast<int>(l), &r.record);
                    if (texts_ && r.hasRecord) {
                        for (int index : texts_(r.record)) {
                            PushText t;
                            if (work_->GetText(index, &t)) r.texts.push_back(t);
                        }
                    }
                }
                std::lock_guard<std::mutex> lock(mutex_);
                got_.push_back(std::move(r));
                return 0;
            });
    }
    ~RecordingWindow() { Close(); }
    void Close() {
        if (hwnd) platform::UnregisterWindow(hwnd);
        hwnd = 0;
        dispatcher_->Pump();
    }
    // Pumps until pred holds for what was received, or the timeout passes.
    bool PumpUntil(const std::function<bool(const std::vector<Received>&)>& pred,
                   std::chrono::milliseconds timeout = 5s) {
        return PumpWithin(pred, lhtest::Scaled(timeout));
    }
    bool PumpUntilCount(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        return PumpUntil([n](const std::vector<Received>& g) { return g.size() >= n; }, timeout);
    }
    // Pumps for a while and returns everything received so far.
    std::vector<Received> Settle(std::chrono::milliseconds window = 200ms) {
        PumpWithin([](const std::vector<Received>&) { return false; }, window);
        return Got();
    }
    std::vector<Received> Got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        got_.clear();
    }
    std::shared_ptr<platform::ManualDispatcher> dispatcher() { return dispatcher_; }
    platform::WindowHandle hwnd = 0;

  private:
    bool PumpWithin(const std::function<bool(const std::vector<Received>&)>& pred, std::chrono::milliseconds window) {
        auto deadline = std::chrono::steady_clock::now() + window;
        for (;;) {
            dispatcher_->PumpFor(5);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pred(got_)) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }

    std::shared_ptr<platform::ManualDispatcher> dispatcher_ = std::make_shared<platform::ManualDispatcher>();
    CDataWork* work_;
    TextIndexes texts_;
    std::mutex mutex_;
    std::vector<Received> got_;
};

// Collects trace lines (debug lines included) while it lives.
class TraceCapture {
  public:
    TraceCapture() {
        SetDebugOutput(true);
        SetTraceOutput([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~TraceCapture() {
        SetTraceOutput(nullptr);
        SetDebugOutput(false);
    }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    int Count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 5s) {
        auto deadline = std::chrono::steady_clock::now() + lhtest::Scaled(timeout);
        while (!Has(text)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string s;
        for (const auto& l : lines_) s += l;
        return s;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace pushtest
