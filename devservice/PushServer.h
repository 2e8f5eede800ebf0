// The push channel's server side: TCP connections that receive framed events ("%06d" body length,
// "%04d" kind, JSON body) and send bare JSON objects back. Knows bytes and connections only; what a
// message means is the service's business.
#pragma once

#include <jsoncpp/json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    struct Conn {
        ConnId id = 0;
        int fd = -1;
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::string> queue;
        bool closing = false;  // no more frames; close when the queue is empty
        bool dead = false;     // socket shut down
        ~Conn();
    };

    bool OpenListener(std::string* error);
    void AcceptLoop();
    void ReadLoop(std::shared_ptr<Conn> conn);
    void WriteLoop(std::shared_ptr<Conn> conn);
    void Kill(Conn& conn);
    std::shared_ptr<Conn> Find(ConnId id);
    void ThreadDone();

    Handlers handlers_;
    std::string bindAddress_;
    int port_ = 0;
    int listenFd_ = -1;  // owned by the accept loop once started
    std::atomic<bool> running_{false};
    std::atomic<bool> accepting_{true};  // wanted state
    bool listening_ = false;             // state the accept loop has applied
    std::condition_variable listenCv_;
    std::atomic<int> idleTimeout_{120};
    std::thread acceptThread_;
    std::mutex listenMu_;

    std::mutex mu_;
    std::map<ConnId, std::shared_ptr<Conn>> conns_;
    ConnId nextId_ = 1;
    std::condition_variable threadsCv_;
    int liveThreads_ = 0;
};

}  // namespace lhdev
