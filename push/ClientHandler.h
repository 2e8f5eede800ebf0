#pragma once
// The push channel client: one TCP connection to a login server of the profile. It owns the server list and its
// rotation, the receive thread with its framing, 300 worker lanes that hand each body to CDataWork, one sender
// thread and the heartbeat, and reports the connection's state to the login and hall windows with
// WM_HALL_COMMAND / HALL_CMD_NETWORK.
//
// Lanes keep a FIFO of jobs, and a room's events of one kind always go to the same lane, so they reach the room
// in the order they arrived. The send queue grows rather than overwrite a message that is still waiting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDataWork;
class SessionContext;
namespace platform {
class TcpSocket;
}

class ClientHandler {
  public:
    static constexpr int kLaneCount = 300;
    static constexpr int kSendSlotCount = 200;  // past this many waiting messages the queue grows, traced
    static constexpr std::chrono::milliseconds kHeartbeatInterval{10000};
    static constexpr std::int64_t kLaneStuckMs = 5000;
    // Jobs one lane keeps while it waits (on a window that does not answer): past this the oldest is dropped.
    static constexpr std::size_t kLaneJobLimit = 10000;

    // The program uses GetClientHandler(); tests build their own.
    ClientHandler(SessionContext* context, CDataWork* dataWork);
    // Stops every thread; the program never destroys its instance.
    ~ClientHandler();
    ClientHandler(const ClientHandler&) = delete;
    ClientHandler& operator=(const ClientHandler&) = delete;

    // Host names are resolved at each connect attempt.
    void addServer(const std::string& host, int port);
    // mode 0: first connect after login; 1: reconnect from the hall. Returns at once. While a connect run is in
    // progress a second request starts none (it only sets the mode): the running one connects for both.
    void startConnect(int mode);
    // Queues one message; only text goes on the wire. Returns 0, or -1 (nothing queued) while not connected.
    int sendMessage(std::uint8_t kind, const std::string& text, std::uint8_t flag);
    // Ends the connection and waits for its threads; a later startConnect connects again.
    void closeServer();

    // The lane that runs a job of this kind for this room.
    static int LaneFor(int kind, std::uint32_t roomId);

    bool IsConnected() const { return connected_.load(); }
    int Started() const { return started_.load(); }
    int ConnectMode() const { return connectMode_.load(); }
    int ServerIndex() const;
    // Messages queued or being written.
    int PendingSends() const;
    // Jobs waiting in all lanes (not counting the ones running).
    std::size_t QueuedJobs() const;
    int HeartbeatsQueued() const { return heartbeatsQueued_.load(); }
    void SetHeartbeatInterval(std::chrono::milliseconds interval) { heartbeatMs_.store(interval.count()); }
    void SetLaneJobLimit(std::size_t limit) { laneJobLimit_.store(limit); }

  private:
    struct Server {
        std::string host;
        int port = 0;
    };
    struct Lane {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::string> jobs;
        bool running = false;
        std::int64_t jobStart = 0;
        std::uint64_t dropped = 0;
    };
    struct SendSlot {
        std::uint8_t kind = 0;
        std::uint8_t flag = 0;
        std::string data;
    };
    struct Connection {
        std::shared_ptr<platform::TcpSocket> socket;
        std::thread receiver;
        std::thread heartbeat;
        std::mutex mutex;
        std::condition_variable cv;
        bool stop = false;
    };
    struct ConnectRun {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // Tries each server once; true when every attempt failed, with the network status to report.
    bool connectLoop(int* failedStatus);
    int tryConnect();
    void ReceiveLoop(std::shared_ptr<platform::TcpSocket> socket);
    void HeartbeatLoop(Connection* connection);
    void SenderLoop();
    void LaneLoop(Lane* lane);
    void PostJob(int kind, std::string body);
    void ConnectionLost();
    void OnBound();
    void PostNetwork(bool toLogin, int status);
    // Stops and joins the threads of the current connection; called with lifecycleLock_ held.
    void RetireConnection();
    std::shared_ptr<platform::TcpSocket> CurrentSocket();

    SessionContext* context_;
    CDataWork* dataWork_;

    std::atomic<int> started_{0};
    std::atomic<int> connectMode_{0};
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};    // closeServer in progress: connect attempts give up
    std::atomic<bool> connecting_{false};  // a connect run is trying; set by startConnect under runsLock_
    std::atomic<std::int64_t> heartbeatMs_{kHeartbeatInterval.count()};
    std::atomic<int> heartbeatsQueued_{0};
    std::atomic<std::size_t> laneJobLimit_{kLaneJobLimit};

    mutable std::mutex serversLock_;
    std::vector<Server> servers_;
    int serverIndex_ = 0;

    std::vector<std::unique_ptr<Lane>> lanes_;
    std::atomic<bool> lanesStop_{false};

    mutable std::mutex sendLock_;
    std::condition_variable sendCv_;
    std::deque<SendSlot> sendQueue_;
    int sendInFlight_ = 0;
    bool senderStop_ = false;
    std::thread sender_;

    std::mutex lifecycleLock_;  // connection swaps and closeServer
    std::mutex connectionLock_;
    std::unique_ptr<Connection> connection_;
    std::mutex runsLock_;
    std::list<std::unique_ptr<ConnectRun>> runs_;
};

// The process-wide instances, created on first use with the process-wide session context and recorded there.
ClientHandler* GetClientHandler();
CDataWork* GetDataWork();
