/*
 * Runs the client side of one push connection at a time. The constructor starts 300 lane threads
 * and one sender thread, and they live as long as the object. startConnect runs connectLoop on its
 * own thread, and connectLoop tries each server in turn through tryConnect. A successful attempt
 * installs a Connection whose receiver thread splits the stream into frames and queues each body
 * on the lane LaneFor picks; that lane hands the body to CDataWork. sendMessage queues text for
 * SenderLoop, which writes it to whichever socket is current. closeServer ends the connection and
 * its connect runs, and clears the send queue; state changes reach the hall and login windows
 * through PostNetwork.
 */
#include "push/ClientHandler.h"

#include <algorithm>
#include <cstring>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "push/CDataWork.h"
#include "push/PushFrame.h"

namespace {

// The heartbeat body, queued as message kind 0 with flag 0.
const char kHeartbeat[] = "{\"msgType\":0}";

// The steady clock cannot jump, so lane ages stay correct when the wall clock is changed.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsGiftKind(int kind) { return kind == 6 || kind == 8; }
bool IsChatKind(int kind) { return kind == 101 || kind == 106; }

}  // namespace

// Each Lane gets its own heap allocation, so the raw pointer its thread captures stays valid even
// if lanes_ were to reallocate.
ClientHandler::ClientHandler(SessionContext* context, CDataWork* dataWork) : context_(context), dataWork_(dataWork) {
    lanes_.reserve(kLaneCount);
    for (int i = 0; i < kLaneCount; ++i) {
        lanes_.push_back(std::make_unique<Lane>());
        Lane* lane = lanes_.back().get();
        lane->jobStart = NowMs();
        lane->thread = platform::StartThread([this, lane] { LaneLoop(lane); });
    }
    sender_ = platform::StartThread([this] { SenderLoop(); });
}

// Shutdown order: closeServer first ends the receiver, so no new jobs arrive. Then the lanes and
// the sender are stopped and joined.
ClientHandler::~ClientHandler() {
    closeServer();
    lanesStop_.store(true);
    for (auto& lane : lanes_) {
        // Notifying under the lane's mutex means a lane that has just checked its predicate cannot
        // miss the stop flag.
        std::lock_guard<std::mutex> lock(lane->mutex);
        lane->cv.notify_all();
    }
    // A join waits for a job that is already running. Jobs still queued are never run, because
    // LaneLoop returns on the stop flag before taking one.
    for (auto& lane : lanes_) lane->thread.join();
    {
        // senderStop_ is set under sendLock_ because SenderLoop's predicate reads it under that
        // lock.
        std::lock_guard<std::mutex> lock(sendLock_);
        senderStop_ = true;
        sendCv_.notify_all();
    }
    sender_.join();
}

// Servers are tried in the order they were added, starting from serverIndex_.
void ClientHandler::addServer(const std::string& host, int port) {
    std::lock_guard<std::mutex> lock(serversLock_);
    servers_.push_back(Server{host, port});
}

int ClientHandler::ServerIndex() const {
    std::lock_guard<std::mutex> lock(serversLock_);
    return serverIndex_;
}

// ---- connecting -------------------------------------------------------------------------------------------------

void ClientHandler::startConnect(int mode) {
    // The mode is stored before the in-progress check, so a request turned away still sets the
    // mode the running run reports with.
    connectMode_.store(mode);
    std::lock_guard<std::mutex> lock(runsLock_);
    // Finished runs are joined and dropped here. done is set inside the run's thread, so this join
    // waits at most for its final PostNetwork.
    for (auto it = runs_.begin(); it != runs_.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
    // One run at a time: a second run would find no connection yet, connect as well and retire the first run's
    // fresh connection, whose receiver would then report it lost. The run in progress serves this request too.
    if (connecting_.load()) {
        LogPrint("socket connect already running.");
        return;
    }
    // connecting_ is set while runsLock_ is still held, so two concurrent calls cannot both pass
    // the check above.
    connecting_.store(true);
    runs_.push_back(std::make_unique<ConnectRun>());
    ConnectRun* run = runs_.back().get();
    run->thread = platform::StartThread([this, run] {
        int status = 0;
        bool failed = connectLoop(&status);
        // Before the failure is told, so that a window answering it with a new request starts a new run.
        connecting_.store(false);
        run->done.store(true);
        // A failed run reports to the login window as well as the hall.
        if (failed) PostNetwork(true, status);
    });
}

// The number of servers is read once, so each known server is tried at most once per run. With 3
// servers and serverIndex_ 1, the order is 1, 2, 0, and after three failures the index is back at
// 1. A success leaves the index on the server that worked.
bool ClientHandler::connectLoop(int* failedStatus) {
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(serversLock_);
        count = servers_.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (stopping_.load()) return false;
        // -2 means a connection already exists, so the run ends as a success.
        if (tryConnect() == 0) return false;
        std::lock_guard<std::mutex> lock(serversLock_);
        // The empty check avoids a modulo by zero if the list were emptied in the meantime.
        serverIndex_ = servers_.empty() ? 0 : (serverIndex_ + 1) % static_cast<int>(servers_.size());
    }
    if (stopping_.load()) return false;
    *failedStatus = connectMode_.load() == 1 ? NET_STATUS_RECONNECT_FAILED : NET_STATUS_CONNECT_FAILED;
    return true;
}

int ClientHandler::tryConnect() {
    if (connected_.load()) {
        LogPrint("socket connect fail -2.");
        return -2;
    }
    Server server;
    {
        std::lock_guard<std::mutex> lock(serversLock_);
        if (servers_.empty()) return -1;
        // The modulo keeps the stored index inside the list.
        server = servers_[static_cast<std::size_t>(serverIndex_) % servers_.size()];
    }
    auto socket = std::make_shared<platform::TcpSocket>();
    int error = 0;
    auto result = socket->Connect(server.host, server.port, &stopping_, &error);
    if (result == platform::TcpSocket::ConnectResult::kUnresolved)
        LogPrint("socket resolve fail host:%s error:%d", server.host.c_str(), error);
    int code = result == platform::TcpSocket::ConnectResult::kConnected ? 0 : -1;
    LogPrint("socket connect result:%d ip:%s port:%d", code, server.host.c_str(), server.port);
    if (code == 0) {
        // lifecycleLock_ serialises this installation with closeServer. A connect that completes
        // after closeServer set stopping_ is given up here rather than installed.
        std::lock_guard<std::mutex> lock(lifecycleLock_);
        if (stopping_.load()) return -1;
        if (connected_.load()) {
            // A connection became current while this one was made: the working one stays.
            socket->Shutdown();
            LogPrint("socket connect fail -2.");
            return -2;
        }
        // The old connection's threads are joined before the new connection's threads start, so at
        // most one receiver and one heartbeat run.
        RetireConnection();
        // started_ set to 1 makes the receiver report a later loss. closeServer sets it to 0 so
        // that its own shutdown stays silent.
        started_.store(1);
        connected_.store(true);
        connecting_.store(false);  // a request from now on finds the connection, and no run in progress
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->socket = socket;
        {
            std::lock_guard<std::mutex> connectionLock(connectionLock_);
            // connection_ is published before the threads start, so the sender and CurrentSocket
            // already see the new socket.
            connection_ = std::move(connection);
        }
        // The receiver holds its own shared_ptr to the socket. The raw Connection pointer stays
        // valid because RetireConnection joins this thread before the Connection is destroyed.
        c->receiver = platform::StartThread([this, socket, c] {
            ReceiveLoop(socket);
            std::lock_guard<std::mutex> stopLock(c->mutex);
            c->stop = true;  // the heartbeat of a lost connection ends now, not at its next beat
            c->cv.notify_all();
        });
        c->heartbeat = platform::StartThread([this, c] { HeartbeatLoop(c); });
        return 0;
    }
    // In reconnect mode each failed server is reported to the hall, not just the failure of the
    // whole run.
    if (connectMode_.load() > 0 && !stopping_.load()) PostNetwork(false, NET_STATUS_RECONNECT_FAILED);
    return -1;
}

// Moving connection_ out under connectionLock_ makes CurrentSocket return null from here on.
// Setting stop and notifying wakes the heartbeat, and shutting the socket down before the joins
// lets the receiver's pending read end.
void ClientHandler::RetireConnection() {
    std::unique_ptr<Connection> old;
    {
        std::lock_guard<std::mutex> lock(connectionLock_);
        old = std::move(connection_);
    }
    if (!old) return;
    {
        std::lock_guard<std::mutex> lock(old->mutex);
        old->stop = true;
        old->cv.notify_all();
    }
    old->socket->Shutdown();
    if (old->receiver.joinable()) old->receiver.join();
    if (old->heartbeat.joinable()) old->heartbeat.join();
}

// A shared_ptr copy is returned, so a caller can keep writing to the socket after the lock is
// released and even after the Connection is retired.
std::shared_ptr<platform::TcpSocket> ClientHandler::CurrentSocket() {
    std::lock_guard<std::mutex> lock(connectionLock_);
    return connection_ ? connection_->socket : nullptr;
}

// The flags are changed first. stopping_ stops connect attempts, started_ at 0 keeps the receiver
// from reporting this shutdown as a loss, and connected_ at false makes sendMessage refuse.
void ClientHandler::closeServer() {
    stopping_.store(true);
    started_.store(0);
    connected_.store(false);
    if (auto socket = CurrentSocket()) socket->Shutdown();
    std::list<std::unique_ptr<ConnectRun>> runs;
    {
        std::lock_guard<std::mutex> lock(runsLock_);
        // The runs are swapped out and joined outside runsLock_. Each run sees stopping_ between
        // attempts and ends without reporting a failure.
        runs.swap(runs_);
    }
    for (auto& run : runs) run->thread.join();
    {
        std::lock_guard<std::mutex> lock(lifecycleLock_);
        RetireConnection();
    }
    {
        // Messages of the ended session must not reach the next one.
        std::lock_guard<std::mutex> lock(sendLock_);
        sendQueue_.clear();
    }
    // stopping_ is cleared only after every run has been joined and the connection retired, so a
    // later startConnect can connect again.
    stopping_.store(false);
    LogPrint("close server().");
}

// ---- receiving --------------------------------------------------------------------------------------------------

namespace {

// Serves the framing reader's exact-size reads from one larger socket read, so that a burst of small frames costs
// one system call rather than two per frame. A read still returns what has arrived so far, never waits for more.
class BufferedSource {
  public:
    explicit BufferedSource(platform::TcpSocket* socket) : socket_(socket), buffer_(kSize) {}
    long Read(char* out, std::size_t size) {
        if (begin_ == end_) {
            // A request at least as large as the buffer, when nothing is buffered, is read
            // straight into the caller's memory.
            if (size >= kSize) return socket_->Recv(out, size);
            long n = socket_->Recv(buffer_.data(), kSize);
            // End of stream or an error (0 or negative) is passed up unchanged for the frame
            // reader to report.
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        // A read returns only what is buffered. For example, if one socket read brought in 30
        // bytes, the header read gets its bytes and the body read gets the rest, and the next call
        // reads from the socket again.
        std::size_t take = std::min(size, end_ - begin_);
        std::memcpy(out, buffer_.data() + begin_, take);
        begin_ += take;
        return static_cast<long>(take);
    }

  private:
    static constexpr std::size_t kSize = 64 * 1024;
    platform::TcpSocket* socket_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

// The loop ends on the first status that is not a complete frame. That covers a closed or failed
// socket, a bad header and an oversized body.
void ClientHandler::ReceiveLoop(std::shared_ptr<platform::TcpSocket> socket) {
    BufferedSource source(socket.get());
    PushFrameReader reader([&source](char* buffer, std::size_t size) { return source.Read(buffer, size); });
    PushFrame frame;
    for (;;) {
        PushReadStatus status = reader.Next(&frame);
        if (status != PushReadStatus::kFrame) {
            // The loss is reported only while started_ is positive. closeServer zeroes started_
            // before its shutdown, so an intended close produces no lost-connection message.
            if (started_.load() > 0) {
                connected_.store(false);
                socket->Shutdown();
                ConnectionLost();
            }
            break;
        }
        if (IsDebugOutput()) LogDebugText(MaskPushBody(frame.body));
        // Frames of kind 0 are read but never queued to a lane.
        if (frame.kind > 0) PostJob(frame.kind, std::move(frame.body));
    }
    LogPrint("thread is finish.");
}

// The client token is cleared and the loss goes only to the hall window (toLogin false).
void ClientHandler::ConnectionLost() {
    connected_.store(false);
    context_->ClearClientToken();
    LogPrint("ERROR: network is disable");
    PostNetwork(false, NET_STATUS_LOST);
}

// A window handle of 0 means that window is absent, and it is skipped.
void ClientHandler::PostNetwork(bool toLogin, int status) {
    platform::WindowHandle hall = context_->hallWindow.load();
    if (hall != 0) platform::PostMessage(hall, WM_HALL_COMMAND, HALL_CMD_NETWORK, status);
    platform::WindowHandle login = context_->loginWindow.load();
    if (toLogin && login != 0) platform::PostMessage(login, WM_HALL_COMMAND, HALL_CMD_NETWORK, status);
}

// The compare-exchange reports the bound state only when the mode was 1 (reconnect), and resets
// the mode to 0. A first connect in mode 0, or a second bind, posts nothing.
void ClientHandler::OnBound() {
    started_.store(1);
    int reconnecting = 1;
    if (connectMode_.compare_exchange_strong(reconnecting, 0)) PostNetwork(false, NET_STATUS_BOUND);
}

// ---- lanes ------------------------------------------------------------------------------------------------------

int ClientHandler::LaneFor(int kind, std::uint32_t roomId) {
    // Each kind has a fixed range of lanes, and the room picks one lane in it. Gift kinds use
    // lanes 5–279 (275 lanes), kind 30 uses 0–1, chat kinds use 280–299, and every other kind uses
    // 0–4. For room 1000, a gift goes to lane 5 + 1000 % 275 = 180, a chat to lane 280 + 0 = 280,
    // and any other kind to lane 0.
    int first = 0;
    int last = 4;
    if (IsGiftKind(kind)) {
        first = 5;
        last = 279;
    } else if (kind == 30) {
        first = 0;
        last = 1;
    } else if (IsChatKind(kind)) {
        first = 280;
        last = 299;
    }
    return first + static_cast<int>(roomId % static_cast<std::uint32_t>(last - first + 1));
}

void ClientHandler::PostJob(int kind, std::string body) {
    // The room number is the body's top-level serial, or 0 when it has none.
    int index = LaneFor(kind, PushBodySerial(body));
    Lane& lane = *lanes_[static_cast<std::size_t>(index)];
    std::lock_guard<std::mutex> lock(lane.mutex);
    // This block only logs a busy lane; the job is queued either way.
    if ((IsGiftKind(kind) || IsChatKind(kind)) && (lane.running || !lane.jobs.empty())) {
        // A job running longer than kLaneStuckMs is logged as stuck but is not interrupted.
        if (lane.running && NowMs() - lane.jobStart > kLaneStuckMs) {
            LogDebug("Error:thread pool is not free,set free...");
        } else if (IsGiftKind(kind)) {
            LogDebug("BBBB %d is not free(to do id:%d)", index, kind);
        } else {
            LogDebug("AAAA %d is not free(todo:%d)", index, kind);
        }
    }
    // A limit of 0 turns the cap off.
    std::size_t limit = laneJobLimit_.load();
    if (limit > 0 && lane.jobs.size() >= limit) {
        // The lane waits on a window that does not answer: keep the latest events rather than all of them.
        lane.jobs.pop_front();
        ++lane.dropped;
        // Drop logging is thinned out. With a limit of 10000 it logs the 1st, 10000th, 20000th
        // drop and so on.
        if (lane.dropped == 1 || lane.dropped % limit == 0)
            LogPrint("lane %d holds %zu events, the oldest dropped (%llu so far)", index, lane.jobs.size(),
                     static_cast<unsigned long long>(lane.dropped));
    }
    // A lane that is running, or already has jobs, looks at its queue again before it waits: no wake-up needed.
    bool idle = !lane.running && lane.jobs.empty();
    lane.jobs.push_back(std::move(body));
    if (idle) lane.cv.notify_one();
}

// The lane holds its mutex except while a job runs. running and jobStart are set under the lock so
// PostJob can see a busy or stuck lane. The stop flag is checked before a job is taken, so queued
// jobs are abandoned at shutdown.
void ClientHandler::LaneLoop(Lane* lane) {
    std::unique_lock<std::mutex> lock(lane->mutex);
    for (;;) {
        lane->cv.wait(lock, [&] { return lanesStop_.load() || !lane->jobs.empty(); });
        if (lanesStop_.load()) return;
        std::string job = std::move(lane->jobs.front());
        lane->jobs.pop_front();
        lane->running = true;
        lane->jobStart = NowMs();
        lock.unlock();
        // A result of 1 from CDataWork marks the session as bound.
        if (dataWork_ && dataWork_->ProgressMessage(job) == 1) OnBound();
        lock.lock();
        lane->running = false;
    }
}

// Lanes are locked one after another, so the total is not taken at a single instant.
std::size_t ClientHandler::QueuedJobs() const {
    std::size_t queued = 0;
    for (const auto& lane : lanes_) {
        std::lock_guard<std::mutex> lock(lane->mutex);
        queued += lane->jobs.size();
    }
    return queued;
}

// ---- sending ----------------------------------------------------------------------------------------------------

int ClientHandler::sendMessage(std::uint8_t kind, const std::string& text, std::uint8_t flag) {
    // A message for a connection that is down would only be dropped by the sender: refuse it, so the caller
    // learns it did not go (a chat line stays in its input).
    if (!connected_.load()) {
        LogDebug("send request refused: not connected");
        return -1;
    }
    // kind and flag are stored with the message but only data is written.
    std::lock_guard<std::mutex> lock(sendLock_);
    sendQueue_.push_back(SendSlot{kind, flag, text});
    // waiting counts the messages in the batch being written as well as those queued.
    int waiting = static_cast<int>(sendQueue_.size()) + sendInFlight_;
    // Past 200 waiting messages the queue size is logged once for every further 200: at 201, 401,
    // 601 and so on.
    if (waiting > kSendSlotCount && waiting % kSendSlotCount == 1) LogPrint("send queue holds %d messages", waiting);
    sendCv_.notify_one();
    return 0;
}

int ClientHandler::PendingSends() const {
    std::lock_guard<std::mutex> lock(sendLock_);
    return static_cast<int>(sendQueue_.size()) + sendInFlight_;
}

// The whole queue is taken as one batch and written outside sendLock_, so sendMessage never waits
// on the socket. sendInFlight_ counts down per message, so PendingSends includes messages not yet
// written.
void ClientHandler::SenderLoop() {
    std::unique_lock<std::mutex> lock(sendLock_);
    for (;;) {
        sendCv_.wait(lock, [&] { return senderStop_ || !sendQueue_.empty(); });
        if (senderStop_) return;
        std::deque<SendSlot> batch;
        batch.swap(sendQueue_);
        sendInFlight_ = static_cast<int>(batch.size());
        lock.unlock();
        // The socket is looked up once per batch. If there is none, every message in the batch is
        // logged as a failed send (-1) and discarded.
        std::shared_ptr<platform::TcpSocket> socket = CurrentSocket();
        for (const SendSlot& slot : batch) {
            std::size_t sent = socket ? socket->SendAll(slot.data.data(), slot.data.size()) : 0;
            // A short write logs the number of bytes that did go out.
            if (sent < slot.data.size()) LogDebug("send request result:%d", sent == 0 ? -1 : static_cast<int>(sent));
            std::lock_guard<std::mutex> countLock(sendLock_);
            --sendInFlight_;
        }
        lock.lock();
    }
}

// The interval is read again before each wait, so SetHeartbeatInterval takes effect from the next
// beat. The loop ends when the connection is stopped or connected_ goes false.
void ClientHandler::HeartbeatLoop(Connection* connection) {
    std::unique_lock<std::mutex> lock(connection->mutex);
    for (;;) {
        auto interval = std::chrono::milliseconds(heartbeatMs_.load());
        if (connection->cv.wait_for(lock, interval, [&] { return connection->stop; })) return;
        if (!connected_.load()) return;
        // Any message on its way keeps the connection alive as well as a heartbeat would.
        if (PendingSends() == 0) {
            sendMessage(0, kHeartbeat, 0);
            // Counts heartbeats handed to sendMessage.
            heartbeatsQueued_.fetch_add(1);
        }
    }
}

// ---- process-wide instances -------------------------------------------------------------------------------------

CDataWork* GetDataWork() {
    // Created once and never destroyed: lanes and windows may use it until the process ends.
    static CDataWork* const instance = [] {
        SessionContext* context = GetSessionContext();
        auto* work = new CDataWork(context);
        // The instance is recorded in the session context, so code that holds the context can
        // reach it.
        context->dataWork.store(work);
        return work;
    }();
    return instance;
}

ClientHandler* GetClientHandler() {
    static ClientHandler* const instance = [] {
        SessionContext* context = GetSessionContext();
        // GetDataWork runs first, so the data work exists and is recorded before the handler's
        // lanes can call it.
        auto* handler = new ClientHandler(context, GetDataWork());
        context->clientHandler.store(handler);
        return handler;
    }();
    return instance;
}
