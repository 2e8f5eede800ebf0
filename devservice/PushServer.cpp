#include "PushServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "DevLog.h"
#include "JsonStream.h"

namespace lhdev {

namespace {

bool ParseObject(const std::string& text, Json::Value* out, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), out, error)) return false;
    if (!out->isObject()) {
        *error = "not an object";
        return false;
    }
    return true;
}

}  // namespace

PushServer::Conn::~Conn() {
    if (fd >= 0) close(fd);
}

bool PushServer::OpenListener(std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (inet_pton(AF_INET, bindAddress_.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "bad bind address " + bindAddress_;
        close(fd);
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        if (error) *error = std::string("push port: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listenFd_ = fd;
    return true;
}

bool PushServer::Start(const std::string& bindAddress, int port, std::string* error) {
    bindAddress_ = bindAddress;
    port_ = port;
    if (!OpenListener(error)) return false;
    listening_ = true;
    running_ = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void PushServer::AcceptLoop() {
    while (running_) {
        bool want = accepting_;
        if (want != listening_) {
            std::string error;
            if (want) {
                if (!OpenListener(&error)) {
                    LogLine("push", "cannot listen again: " + error);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    continue;
                }
                LogLine("push", "accepting connections again");
            } else {
                close(listenFd_);
                listenFd_ = -1;
                LogLine("push", "stopped accepting connections");
            }
            {
                std::lock_guard<std::mutex> lock(listenMu_);
                listening_ = want;
            }
            listenCv_.notify_all();
        }
        if (listenFd_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        pollfd pfd{listenFd_, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        {
            std::lock_guard<std::mutex> lock(mu_);
            conn->id = nextId_++;
            conns_[conn->id] = conn;
            liveThreads_ += 2;
        }
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        Logf("push", "conn %llu open from %s:%d", static_cast<unsigned long long>(conn->id), ip, ntohs(peer.sin_port));
        if (handlers_.onOpen) handlers_.onOpen(conn->id);
        std::thread([this, conn] { WriteLoop(conn); }).detach();
        std::thread([this, conn] { ReadLoop(conn); }).detach();
    }
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
}

void PushServer::ReadLoop(std::shared_ptr<Conn> conn) {
    JsonStream stream(kMaxInbound);
    auto lastByte = std::chrono::steady_clock::now();
    char buf[4096];
    const unsigned long long id = conn->id;
    std::string reason = "closed by peer";
    while (running_) {
        pollfd pfd{conn->fd, POLLIN, 0};
        int pr = poll(&pfd, 1, 250);
        if (pr == 0) {
            if (std::chrono::steady_clock::now() - lastByte > std::chrono::seconds(idleTimeout_.load())) {
                reason = "idle timeout";
                break;
            }
            continue;
        }
        if (pr < 0 && errno == EINTR) continue;
        ssize_t n = pr < 0 ? -1 : recv(conn->fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0) reason = std::string("read error: ") + std::strerror(errno);
            break;
        }
        lastByte = std::chrono::steady_clock::now();
        JsonStream::Result r = stream.Feed(buf, static_cast<size_t>(n));
        if (r.skippedBytes) Logf("push", "conn %llu: %zu stray bytes outside JSON skipped", id, r.skippedBytes);
        for (const std::string& text : r.messages) {
            Json::Value msg;
            std::string error;
            if (!ParseObject(text, &msg, &error)) {
                Logf("push", "conn %llu: malformed JSON dropped (%s): %s", id, OneLine(error, 120).c_str(),
                     OneLine(text, 200).c_str());
                continue;
            }
            if (handlers_.onMessage) handlers_.onMessage(conn->id, msg, text);
        }
        if (r.overflow) {
            reason = "message larger than " + std::to_string(kMaxInbound) + " bytes";
            break;
        }
    }
    Kill(*conn);
    {
        std::lock_guard<std::mutex> lock(mu_);
        conns_.erase(conn->id);
    }
    Logf("push", "conn %llu closed (%s)", id, reason.c_str());
    if (handlers_.onClose) handlers_.onClose(conn->id);
    ThreadDone();
}

void PushServer::WriteLoop(std::shared_ptr<Conn> conn) {
    std::unique_lock<std::mutex> lock(conn->mu);
    while (true) {
        conn->cv.wait(lock, [&] { return conn->dead || conn->closing || !conn->queue.empty(); });
        if (conn->dead) break;
        if (conn->queue.empty()) {  // closing and flushed
            shutdown(conn->fd, SHUT_RDWR);
            conn->dead = true;
            break;
        }
        std::string frame = std::move(conn->queue.front());
        conn->queue.pop_front();
        lock.unlock();
        size_t sent = 0;
        bool ok = true;
        while (sent < frame.size()) {
            ssize_t n = send(conn->fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                ok = false;
                break;
            }
            sent += static_cast<size_t>(n);
        }
        lock.lock();
        if (!ok) {
            Logf("push", "conn %llu: write failed, closing", static_cast<unsigned long long>(conn->id));
            conn->dead = true;
            shutdown(conn->fd, SHUT_RDWR);
            break;
        }
    }
    lock.unlock();
    ThreadDone();
}

void PushServer::Kill(Conn& conn) {
    std::lock_guard<std::mutex> lock(conn.mu);
    if (!conn.dead) {
        conn.dead = true;
        shutdown(conn.fd, SHUT_RDWR);
    }
    conn.queue.clear();
    conn.cv.notify_all();
}

std::shared_ptr<PushServer::Conn> PushServer::Find(ConnId id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second;
}

bool PushServer::Send(ConnId id, int kind, const std::string& body) {
    if (kind < 0 || kind > 9999 || body.size() > kMaxBody) {
        Logf("push", "conn %llu: frame refused (kind %d, %zu bytes)", static_cast<unsigned long long>(id), kind,
             body.size());
        return false;
    }
    auto conn = Find(id);
    if (!conn) return false;
    char header[16];
    std::snprintf(header, sizeof header, "%06zu%04d", body.size(), kind);
    std::lock_guard<std::mutex> lock(conn->mu);
    if (conn->dead || conn->closing) return false;
    if (conn->queue.size() >= kMaxQueued) {
        Logf("push", "conn %llu: reader too slow, %zu frames waiting; closing", static_cast<unsigned long long>(id),
             conn->queue.size());
        conn->dead = true;
        conn->queue.clear();
        shutdown(conn->fd, SHUT_RDWR);
        conn->cv.notify_all();
        return false;
    }
    conn->queue.push_back(std::string(header, 10) + body);
    conn->cv.notify_all();
    return true;
}

void PushServer::CloseAfterFlush(ConnId id) {
    if (auto conn = Find(id)) {
        std::lock_guard<std::mutex> lock(conn->mu);
        conn->closing = true;
        conn->cv.notify_all();
    }
}

void PushServer::Drop(ConnId id) {
    if (auto conn = Find(id)) Kill(*conn);
}

bool PushServer::SetAccepting(bool accepting) {
    accepting_ = accepting;
    if (!running_) return false;
    std::unique_lock<std::mutex> lock(listenMu_);
    return listenCv_.wait_for(lock, std::chrono::seconds(3), [&] { return listening_ == accepting; });
}

void PushServer::ThreadDone() {
    std::lock_guard<std::mutex> lock(mu_);
    --liveThreads_;
    threadsCv_.notify_all();
}

void PushServer::Stop() {
    if (!running_.exchange(false)) return;
    if (acceptThread_.joinable()) acceptThread_.join();
    std::map<ConnId, std::shared_ptr<Conn>> all;
    {
        std::lock_guard<std::mutex> lock(mu_);
        all = conns_;
    }
    for (auto& [id, conn] : all) Kill(*conn);
    std::unique_lock<std::mutex> lock(mu_);
    threadsCv_.wait_for(lock, std::chrono::seconds(5), [&] { return liveThreads_ == 0; });
}

}  // namespace lhdev
