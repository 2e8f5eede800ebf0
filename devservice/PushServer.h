// The push channel's server side: TCP connections that receive framed events ("%06d" body length,
// "%04d" kind, JSON body) and send bare JSON objects back. Knows bytes and connections only; what a
// message means is the service's business.
//
// Two threads serve every connection: one waits on all sockets at once (epoll, non-blocking) and
// does the reading, writing and accepting; the other hands what arrived to the service in order, so
// a handler that waits for the service's lock never holds up anybody's bytes.
#pragma once

#include <jsoncpp/json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JsonStream.h"

namespace lhdev {

using ConnId = uint64_t;

class PushServer {
  public:
    struct Handlers {
        std::function<void(ConnId)> onOpen;
        std::function<void(ConnId, const Json::Value&, const std::string& text)> onMessage;
        std::function<void(ConnId)> onClose;
    };

    static constexpr size_t kMaxBody = 1000000;  // the client refuses longer bodies
    static constexpr size_t kMaxInbound = 64 * 1024;
    static constexpr size_t kMaxQueued = 20000;  // frames waiting for a slow reader before it is cut off

    explicit PushServer(Handlers handlers) : handlers_(std::move(handlers)) {}
    ~PushServer() { Stop(); }

    // Binds and starts accepting; port 0 picks a free port (see Port()).
    bool Start(const std::string& bindAddress, int port, std::string* error);
    void Stop();
    int Port() const { return port_; }

    // Queues one frame; false when the connection is gone or the body cannot be framed.
    bool Send(ConnId id, int kind, const std::string& body);
    // Closes once everything queued so far has been written.
    void CloseAfterFlush(ConnId id);
    // Closes at once.
    void Drop(ConnId id);

    // While not accepting, the listening socket is closed so connects are refused, as by a server that is down.
    bool SetAccepting(bool accepting);
    bool Accepting() const { return accepting_; }

    // Seconds without any byte from the client after which the connection is closed.
    void SetIdleTimeout(int seconds) { idleTimeout_ = seconds; }

  private:
    using Clock = std::chrono::steady_clock;

    struct Conn {
        ConnId id = 0;
        int fd = -1;  // closed by the I/O thread only, under mu
        std::mutex mu;
        std::deque<std::string> queue;
        size_t frontSent = 0;      // bytes of queue.front() already written
        bool closing = false;      // no more frames; close when the queue is empty
        bool dead = false;         // socket shut down
        bool writeArmed = false;   // waiting for the socket to take more
        bool flushQueued = false;  // on the I/O thread's list of connections to write
        // I/O thread only.
        JsonStream stream{kMaxInbound};
        Clock::time_point lastByte;
        ~Conn();
    };

    bool OpenListener(std::string* error);
    void CloseListener();
    void IoLoop();
    void ApplyAccepting();
    void AcceptReady();
    void ReadReady(const std::shared_ptr<Conn>& conn);
    void WriteReady(const std::shared_ptr<Conn>& conn);
    void CloseConn(const std::shared_ptr<Conn>& conn, const std::string& reason);
    void CloseIdle();
    // Writes what the socket takes; with conn.mu held. False when the socket failed.
    bool Flush(Conn& conn);
    void Watch(Conn& conn, bool write);  // with conn.mu held
    void ShutDown(Conn& conn);           // with conn.mu held
    std::shared_ptr<Conn> Find(ConnId id);
    void Wake();
    void FlushQueued();

    void Post(std::function<void()> job);
    void DispatchLoop();

    Handlers handlers_;
    std::string bindAddress_;
    int port_ = 0;
    int listenFd_ = -1;  // I/O thread only once started
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> accepting_{true};  // wanted state
    bool listening_ = false;             // state the I/O thread has applied
    bool acceptPaused_ = false;          // out of descriptors: the listener rests until resumeAt_
    bool shortageLogged_ = false;        // one line per shortage, not one per attempt
    Clock::time_point resumeAt_;
    std::condition_variable listenCv_;
    std::mutex listenMu_;
    std::atomic<int> idleTimeout_{120};
    std::thread ioThread_;

    // Frames are written by the I/O thread, so frames queued together leave in one system call.
    std::mutex dirtyMu_;
    std::vector<std::shared_ptr<Conn>> dirty_;

    std::mutex mu_;
    std::map<ConnId, std::shared_ptr<Conn>> conns_;
    ConnId nextId_ = 1;

    std::mutex jobsMu_;
    std::condition_variable jobsCv_;
    std::deque<std::function<void()>> jobs_;
    bool jobsStop_ = false;
    std::thread dispatchThread_;
};

}  // namespace lhdev
