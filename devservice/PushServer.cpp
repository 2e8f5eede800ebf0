/*
 * Runs the push channel on two threads over one epoll set. The I/O thread accepts connections,
 * reads and splits incoming JSON, and writes queued frames. Handler calls are posted as jobs to
 * the dispatch thread, which runs them one at a time in the order posted. Send, CloseAfterFlush
 * and Drop may be called from any thread. They change a connection only under its mu and ask for
 * writing through the dirty list plus an eventfd wake-up. Only the I/O thread closes descriptors,
 * and only after the descriptor has left the epoll set.
 */
#include "PushServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "DevLog.h"

namespace lhdev {

namespace {

// epoll tags for the two sockets that are not connections (connection ids start at 1).
constexpr uint64_t kListenTag = UINT64_MAX;
// Connection ids count up from 1, so neither tag can match a connection for any realistic number
// of connections.
constexpr uint64_t kWakeTag = UINT64_MAX - 1;
// How long the listener rests when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(200);
// Bytes read from one connection before the others get their turn.
constexpr size_t kReadSlice = 64 * 1024;

// Parses one object text with jsoncpp. Duplicate keys are accepted rather than failing the
// message. Errors and non-object roots come back through error and yield false.
bool ParseObject(const std::string& text, Json::Value* out, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // jsoncpp reports some faults (nesting deeper than its stack limit) by throwing.
    try {
        // On success, out holds the parsed value; it still has to be checked as an object below.
        if (!reader->parse(text.data(), text.data() + text.size(), out, error)) return false;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    if (!out->isObject()) {
        *error = "not an object";
        return false;
    }
    return true;
}

}  // namespace

// Stop and CloseConn set fd to -1 after closing, so this only closes a descriptor nobody else has
// closed.
PushServer::Conn::~Conn() {
    if (fd >= 0) close(fd);
}

// Creates a non-blocking listening socket on bindAddress_:port_ and adds it to epoll when epoll
// already exists. It returns false with a text when the address does not parse or binding fails,
// and closes the socket in those cases.
bool PushServer::OpenListener(std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind the port again while old connections are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (inet_pton(AF_INET, bindAddress_.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "bad bind address " + bindAddress_;
        close(fd);
        return false;
    }
    // A full queue drops SYNs and the client retries only a second later: take what the system allows.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
        if (error) *error = std::string("push port: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // With port 0 the system chose the port, so port_ is updated to the real one for Port() and
    // for later reopenings.
    port_ = ntohs(addr.sin_port);
    if (epollFd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenTag;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    }
    listenFd_ = fd;
    // A freshly opened listener starts with no descriptor-shortage pause left over from the old
    // one.
    acceptPaused_ = false;
    return true;
}

void PushServer::CloseListener() {
    if (listenFd_ < 0) return;
    // The listener leaves the epoll set before it is closed, so no event can arrive for a reused
    // descriptor number.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
    close(listenFd_);
    listenFd_ = -1;
}

// Creates epoll and the wake eventfd, opens the listener, then starts both threads. A false return
// carries the reason in error.
bool PushServer::Start(const std::string& bindAddress, int port, std::string* error) {
    bindAddress_ = bindAddress;
    port_ = port;
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || wakeFd_ < 0) {
        if (error) *error = std::string("push: ") + std::strerror(errno);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    // The eventfd is in the epoll set, so a write from another thread ends the I/O thread's
    // epoll_wait early.
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    if (!OpenListener(error)) return false;
    listening_ = true;
    // Both flags are set before the threads start, because IoLoop runs only while running_ is true
    // and ApplyAccepting compares against listening_.
    running_ = true;
    try {
        dispatchThread_ = std::thread([this] { DispatchLoop(); });
        ioThread_ = std::thread([this] { IoLoop(); });
    } catch (const std::system_error& e) {
        if (error) *error = std::string("push: cannot start a thread: ") + e.what();
        // running_ is already true, so Stop joins whichever thread did start and releases the
        // descriptors.
        Stop();
        return false;
    }
    return true;
}

void PushServer::Wake() {
    uint64_t one = 1;
    // A failed write can be ignored: the counter is only non-zero while a wake-up is pending, and
    // one pending wake-up is enough.
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

// Runs on the I/O thread and brings the listener in line with the wanted state. If opening the
// listener fails, listening_ is left unchanged, so the next loop turn tries again and SetAccepting
// keeps waiting.
void PushServer::ApplyAccepting() {
    bool want = accepting_;
    if (want == listening_) return;
    if (want) {
        std::string error;
        if (!OpenListener(&error)) {
            LogLine("push", "cannot listen again: " + error);
            return;  // tried again on the next turn of the loop
        }
        LogLine("push", "accepting connections again");
    } else {
        CloseListener();
        LogLine("push", "stopped accepting connections");
    }
    {
        // listening_ changes under listenMu_ because SetAccepting reads it in its wait predicate
        // on another thread.
        std::lock_guard<std::mutex> lock(listenMu_);
        listening_ = want;
    }
    listenCv_.notify_all();
}

// Each turn applies the wanted accepting state, waits for events, handles them, and then runs the
// timers. The timers are the end of a descriptor-shortage pause and the idle check every 250 ms.
void PushServer::IoLoop() {
    epoll_event events[256];
    auto nextIdleCheck = Clock::now();
    while (running_) {
        ApplyAccepting();
        // The 250 ms timeout keeps the timers running when no socket is active.
        int n = epoll_wait(epollFd_, events, 256, 250);
        for (int i = 0; i < n; ++i) {
            uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                uint64_t count;
                // The eventfd is non-blocking, so reading until it fails empties the counter and
                // epoll stops reporting it.
                while (read(wakeFd_, &count, sizeof count) > 0) {
                }
                FlushQueued();
            } else if (tag == kListenTag) {
                AcceptReady();
            } else if (auto conn = Find(tag)) {
                // Writing comes before reading, because ReadReady may close the connection and
                // close its descriptor.
                if (events[i].events & EPOLLOUT) WriteReady(conn);
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) ReadReady(conn);
            }
        }
        auto now = Clock::now();
        // The shortage pause ends by restoring EPOLLIN on the listener. A listener closed in the
        // meantime is reopened unpaused by OpenListener.
        if (acceptPaused_ && now >= resumeAt_ && listenFd_ >= 0) {
            acceptPaused_ = false;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = kListenTag;
            epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
        }
        if (now >= nextIdleCheck) {
            CloseIdle();
            nextIdleCheck = now + std::chrono::milliseconds(250);
        }
    }
    // On exit the listener closes here. Stop closes the connections after joining this thread.
    CloseListener();
}

// Accepts until the queue is empty or accepting fails. Each new connection is registered in conns_
// and in epoll before its onOpen job is posted, so onOpen runs before any of its messages on the
// dispatch thread.
void PushServer::AcceptReady() {
    while (true) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // EINTR and a connection aborted while queued affect only that attempt, so the loop
            // tries the next one.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting connection stays in the queue and keeps the listener readable: rest instead
                // of spinning, and try again once descriptors may have been freed.
                if (!shortageLogged_)
                    Logf("push", "cannot accept connections: %s; retrying every %d ms", std::strerror(errno),
                         static_cast<int>(kAcceptPause.count()));
                shortageLogged_ = true;
                acceptPaused_ = true;
                resumeAt_ = Clock::now() + kAcceptPause;
                epoll_event ev{};
                ev.data.u64 = kListenTag;
                // An empty event mask keeps the listener in the epoll set but silent until IoLoop
                // restores EPOLLIN at resumeAt_.
                epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
            }
            // EAGAIN means the queue is empty; any other error also ends this round.
            return;
        }
        if (shortageLogged_) LogLine("push", "accepting connections again after the descriptor shortage");
        shortageLogged_ = false;
        int one = 1;
        // TCP_NODELAY sends small frames at once instead of holding them back.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        // The idle clock starts at accept, so a client that never sends a byte is closed after the
        // idle timeout.
        conn->lastByte = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mu_);
            conn->id = nextId_++;
            conns_[conn->id] = conn;
        }
        epoll_event ev{};
        // EPOLLRDHUP reports a peer's half-close as readable, so ReadReady sees the end of the
        // stream.
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = conn->id;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        Logf("push", "conn %llu open from %s:%d", static_cast<unsigned long long>(conn->id), ip, ntohs(peer.sin_port));
        ConnId id = conn->id;
        Post([this, id] {
            if (handlers_.onOpen) handlers_.onOpen(id);
        });
    }
}

// Reads at most kReadSlice bytes, which is 16 reads of 4096, then returns so other connections get
// a turn. Data left behind keeps the socket readable, and level-triggered epoll reports it again.
// Each parsed object is posted to onMessage. An overflow or the end of the stream closes the
// connection.
void PushServer::ReadReady(const std::shared_ptr<Conn>& conn) {
    const unsigned long long id = conn->id;
    char buf[4096];
    size_t total = 0;
    while (total < kReadSlice) {
        ssize_t n = recv(conn->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // The socket is drained, and the connection stays open.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // A result of 0 is an orderly end from the peer, or the end that ShutDown causes on
            // this side.
            CloseConn(conn, n == 0 ? "closed by peer" : std::string("read error: ") + std::strerror(errno));
            return;
        }
        total += static_cast<size_t>(n);
        // Any byte counts as activity for the idle check, whether or not it completes a message.
        conn->lastByte = Clock::now();
        JsonStream::Result r = conn->stream.Feed(buf, static_cast<size_t>(n));
        if (r.skippedBytes) Logf("push", "conn %llu: %zu stray bytes outside JSON skipped", id, r.skippedBytes);
        for (std::string& text : r.messages) {
            auto msg = std::make_shared<Json::Value>();
            std::string error;
            // A text that fails to parse is logged and dropped, and the connection stays open.
            if (!ParseObject(text, msg.get(), &error)) {
                Logf("push", "conn %llu: malformed JSON dropped (%s): %s", id, OneLine(error, 120).c_str(),
                     OneLine(text, 200).c_str());
                continue;
            }
            // The text moves into the job and the parsed value is shared, so the dispatch thread
            // owns both once this loop moves on.
            Post([this, id, msg, text = std::move(text)] {
                if (handlers_.onMessage) handlers_.onMessage(id, *msg, text);
            });
        }
        // Messages completed before the overflow in this read have already been posted, so they
        // are still delivered.
        if (r.overflow) {
            CloseConn(conn, "message larger than " + std::to_string(kMaxInbound) + " bytes");
            return;
        }
    }
}

// Runs when the socket can take more data after an earlier EAGAIN. On a write failure the socket
// is shut down, and the read path then closes it.
void PushServer::WriteReady(const std::shared_ptr<Conn>& conn) {
    std::lock_guard<std::mutex> lock(conn->mu);
    // A shut-down connection writes nothing more; its closing is left to the read path.
    if (conn->dead) return;
    if (!Flush(*conn)) {
        Logf("push", "conn %llu: write failed, closing", static_cast<unsigned long long>(conn->id));
        ShutDown(*conn);
    }
}

// Takes the whole dirty list in one swap under dirtyMu_, so Send can add entries again while these
// connections are written.
void PushServer::FlushQueued() {
    std::vector<std::shared_ptr<Conn>> dirty;
    {
        std::lock_guard<std::mutex> lock(dirtyMu_);
        dirty.swap(dirty_);
    }
    for (auto& conn : dirty) {
        std::lock_guard<std::mutex> lock(conn->mu);
        // The flag is cleared under the connection's lock, so a Send after this point puts the
        // connection on the list again.
        conn->flushQueued = false;
        // fd is -1 once CloseConn has run, and the shared_ptr in the list keeps the Conn alive
        // until then.
        if (conn->dead || conn->fd < 0) continue;
        if (!Flush(*conn)) {
            Logf("push", "conn %llu: write failed, closing", static_cast<unsigned long long>(conn->id));
            ShutDown(*conn);
        }
    }
}

// Gathers up to 64 queued frames into one sendmsg and repeats until the queue is empty or the
// socket is full. The first part starts at frontSent. Example: with frames of 10 and 30 bytes and
// frontSent 0, a write of 25 bytes pops the first frame and leaves frontSent at 15.
bool PushServer::Flush(Conn& conn) {
    constexpr size_t kBatch = 64;
    while (!conn.queue.empty()) {
        iovec parts[kBatch];
        size_t count = 0;
        for (auto it = conn.queue.begin(); it != conn.queue.end() && count < kBatch; ++it, ++count) {
            size_t skip = count == 0 ? conn.frontSent : 0;
            parts[count].iov_base = const_cast<char*>(it->data()) + skip;
            parts[count].iov_len = it->size() - skip;
        }
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = count;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // signal that would end the process.
        ssize_t n = sendmsg(conn.fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket is not an error: EPOLLOUT is armed, and WriteReady continues once the
            // socket drains.
            if (!conn.writeArmed) Watch(conn, true);
            return true;
        }
        // A return of 0 with nothing written counts as a failure here, and the caller shuts the
        // connection down.
        if (n <= 0) return false;
        auto written = static_cast<size_t>(n);
        while (written > 0) {
            size_t left = conn.queue.front().size() - conn.frontSent;
            if (written < left) {
                conn.frontSent += written;
                break;
            }
            written -= left;
            conn.queue.pop_front();
            conn.frontSent = 0;
        }
    }
    // Disarming matters: an empty socket is always writable, and a level-triggered EPOLLOUT would
    // wake epoll_wait on every turn.
    if (conn.writeArmed) Watch(conn, false);
    // The queue is empty here, which is the point CloseAfterFlush waits for.
    if (conn.closing) ShutDown(conn);  // flushed
    return true;
}

// EPOLL_CTL_MOD replaces the whole mask, so the read events are restated every time.
void PushServer::Watch(Conn& conn, bool write) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (write ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    ev.data.u64 = conn.id;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, conn.fd, &ev);
    conn.writeArmed = write;
}

// Marks the connection dead and drops unsent frames, but keeps the descriptor open. The shutdown
// makes recv return 0 on the I/O thread, whose CloseConn then removes and closes the connection.
// That keeps closing on one thread.
void PushServer::ShutDown(Conn& conn) {
    if (conn.dead) return;
    conn.dead = true;
    conn.queue.clear();
    // The I/O thread sees the end of the stream and closes the descriptor.
    if (conn.fd >= 0) shutdown(conn.fd, SHUT_RDWR);
}

// Runs on the I/O thread only. Under the connection's lock it leaves epoll and closes the
// descriptor, so a concurrent Send or Flush sees dead and fd -1. Then it removes the entry from
// conns_ and posts onClose after any messages this connection posted earlier.
void PushServer::CloseConn(const std::shared_ptr<Conn>& conn, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(conn->mu);
        conn->dead = true;
        conn->queue.clear();
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, conn->fd, nullptr);
        close(conn->fd);
        conn->fd = -1;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        conns_.erase(conn->id);
    }
    Logf("push", "conn %llu closed (%s)", static_cast<unsigned long long>(conn->id), reason.c_str());
    ConnId id = conn->id;
    Post([this, id] {
        if (handlers_.onClose) handlers_.onClose(id);
    });
}

// Candidates are collected under mu_ and closed afterwards, because CloseConn takes the
// non-recursive mu_ itself.
void PushServer::CloseIdle() {
    auto limit = std::chrono::seconds(idleTimeout_.load());
    auto now = Clock::now();
    std::vector<std::shared_ptr<Conn>> idle;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Example: with the default 120 s, a connection whose last byte arrived 121 s ago is
        // closed on the next check.
        for (auto& [id, conn] : conns_)
            if (now - conn->lastByte > limit) idle.push_back(conn);
    }
    for (auto& conn : idle) CloseConn(conn, "idle timeout");
}

// The returned shared_ptr keeps the Conn alive even if CloseConn removes it from the map while the
// caller holds it.
std::shared_ptr<PushServer::Conn> PushServer::Find(ConnId id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second;
}

// Frames a body as ten header bytes plus the body and queues it. The header holds the length in
// six digits and the kind in four: a 42-byte body of kind 7 gets the header "0000420007". Returns
// false when the connection is unknown, closing or dead, or when its queue is full.
bool PushServer::Send(ConnId id, int kind, const std::string& body) {
    if (kind < 0 || kind > 9999 || body.size() > kMaxBody) {
        Logf("push", "conn %llu: frame refused (kind %d, %zu bytes)", static_cast<unsigned long long>(id), kind,
             body.size());
        return false;
    }
    auto conn = Find(id);
    if (!conn) return false;
    char header[16];
    // The header is built before the lock is taken, so the formatting does not hold the
    // connection's lock.
    std::snprintf(header, sizeof header, "%06zu%04d", body.size(), kind);
    std::lock_guard<std::mutex> lock(conn->mu);
    if (conn->dead || conn->closing) return false;
    // When a reader falls this far behind, the connection is shut down instead of letting its
    // queue grow without bound.
    if (conn->queue.size() >= kMaxQueued) {
        Logf("push", "conn %llu: reader too slow, %zu frames waiting; closing", static_cast<unsigned long long>(id),
             conn->queue.size());
        ShutDown(*conn);
        return false;
    }
    std::string frame;
    frame.reserve(10 + body.size());
    frame.append(header, 10).append(body);
    conn->queue.push_back(std::move(frame));
    // While the socket is full the I/O thread already waits to write; otherwise it is told once.
    if (!conn->writeArmed && !conn->flushQueued) {
        conn->flushQueued = true;
        bool wake;
        {
            std::lock_guard<std::mutex> dirtyLock(dirtyMu_);
            // Only the Send that finds the list empty writes to the eventfd; the others rely on
            // the wake-up already pending.
            wake = dirty_.empty();
            dirty_.push_back(conn);
        }
        if (wake) Wake();
    }
    return true;
}

// If the queue is empty, the connection shuts down now. Otherwise Flush shuts it down once the
// last queued frame is written, and Send refuses new frames in the meantime.
void PushServer::CloseAfterFlush(ConnId id) {
    if (auto conn = Find(id)) {
        std::lock_guard<std::mutex> lock(conn->mu);
        if (conn->dead || conn->closing) return;
        conn->closing = true;
        if (conn->queue.empty()) ShutDown(*conn);
    }
}

void PushServer::Drop(ConnId id) {
    if (auto conn = Find(id)) {
        std::lock_guard<std::mutex> lock(conn->mu);
        ShutDown(*conn);
    }
}

// Stores the wanted state, wakes the I/O thread, and waits up to 3 s for ApplyAccepting to apply
// it. Returns false on a timeout, or when the server is not running. In that case the stored state
// is applied on the I/O thread's first loop turn after Start.
bool PushServer::SetAccepting(bool accepting) {
    accepting_ = accepting;
    if (!running_) return false;
    Wake();
    std::unique_lock<std::mutex> lock(listenMu_);
    return listenCv_.wait_for(lock, std::chrono::seconds(3), [&] { return listening_ == accepting; });
}

// Jobs run on the dispatch thread in the order they were posted.
void PushServer::Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(jobsMu_);
    jobs_.push_back(std::move(job));
    jobsCv_.notify_one();
}

// The lock is released while a job runs, so the I/O thread can keep posting while a handler waits
// for the service's own lock.
void PushServer::DispatchLoop() {
    std::unique_lock<std::mutex> lock(jobsMu_);
    while (true) {
        jobsCv_.wait(lock, [&] { return jobsStop_ || !jobs_.empty(); });
        // Stopping takes priority: jobs still queued when jobsStop_ is set are not run.
        if (jobsStop_) break;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // Handlers keep their own errors; anything that still escapes is logged, never fatal.
        try {
            job();
        } catch (const std::exception& e) {
            Logf("push", "handler failed: %s", e.what());
        } catch (...) {
            LogLine("push", "handler failed");
        }
        lock.lock();
    }
}

// The exchange makes a second call return at once. The I/O thread is joined first so that nothing
// posts jobs after the dispatch thread stops. The connections are closed only after both threads
// have ended.
void PushServer::Stop() {
    if (!running_.exchange(false)) return;
    Wake();
    if (ioThread_.joinable()) ioThread_.join();
    {
        std::lock_guard<std::mutex> lock(jobsMu_);
        jobsStop_ = true;
        jobsCv_.notify_all();
    }
    if (dispatchThread_.joinable()) dispatchThread_.join();
    std::map<ConnId, std::shared_ptr<Conn>> all;
    {
        std::lock_guard<std::mutex> lock(mu_);
        all.swap(conns_);
    }
    {
        std::lock_guard<std::mutex> lock(dirtyMu_);
        dirty_.clear();
    }
    for (auto& [id, conn] : all) {
        std::lock_guard<std::mutex> lock(conn->mu);
        conn->dead = true;
        // fd is set to -1 after closing, so the Conn destructor does not close the number again.
        if (conn->fd >= 0) close(conn->fd);
        conn->fd = -1;
    }
    close(epollFd_);
    close(wakeFd_);
    epollFd_ = wakeFd_ = -1;
}

}  // namespace lhdev
