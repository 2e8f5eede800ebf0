/*
 * Replaces cpp-httplib's per-connection loop. process_and_close_socket serves up to
 * keep_alive_max_count requests on one socket through a GuardedStream. GuardedStream buffers reads
 * and watches the bytes handed out for the end of the head, which switches each request from a 5 s
 * head deadline to a 120 s body deadline. All waits run in slices of at most 100 ms and check the
 * stopping_ flag, so StopAll ends connections promptly.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "DevLog.h"

namespace lhdev {

namespace {

using Clock = std::chrono::steady_clock;
// Waits are cut into slices this long, so a stopping server is noticed quickly.
constexpr auto kSlice = std::chrono::milliseconds(100);

// Fills ip and port from getpeername or getsockname; when the query fails or the family is neither
// IPv4 nor IPv6, ip is empty and port is 0.
void Address(int (*query)(int, sockaddr*, socklen_t*), socket_t sock, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (query(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// A socket stream whose reads end at a deadline: the request head's while it is being read, a longer
// one for the body; and every wait ends when the server stops.
class GuardedStream : public httplib::Stream {
  public:
    GuardedStream(socket_t sock, const HttpServer& server, time_t readTimeoutSec, time_t writeTimeoutSec)
        : sock_(sock),
          server_(server),
          readTimeout_(std::chrono::seconds(readTimeoutSec)),
          writeTimeout_(std::chrono::seconds(writeTimeoutSec)) {}

    // Called before every request on a reused connection, so the head deadline and terminator
    // match restart for it.
    void BeginRequest() {
        inHead_ = true;
        matched_ = 0;
        deadline_ = Clock::now() + HttpServer::kHeadDeadline;
    }
    // Leftover bytes from the last recv may already be the next pipelined request; WaitForRequest
    // then skips polling.
    bool Buffered() const { return off_ < len_; }

    bool is_readable() const override { return Buffered() || Wait(POLLIN, Clock::now() + readTimeout_); }
    bool is_writable() const override { return Wait(POLLOUT, Clock::now() + writeTimeout_); }

    // Calls recv only when the buffer is empty and hands out at most what is buffered. Only those
    // handed-out bytes are scanned for the end of the head.
    ssize_t read(char* ptr, size_t size) override {
        if (!Buffered() && !Fill()) return -1;
        size_t n = std::min(size, len_ - off_);
        std::memcpy(ptr, buf_ + off_, n);
        if (inHead_) ScanHead(buf_ + off_, n);
        off_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!Wait(POLLOUT, Clock::now() + writeTimeout_)) return -1;
        ssize_t n;
        do {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
            n = send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(getpeername, sock_, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(getsockname, sock_, ip, port); }
    socket_t socket() const override { return sock_; }

  private:
    // True when the socket is ready for `events` before `limit` and the server is not stopping.
    bool Wait(short events, Clock::time_point limit) const {
        while (!server_.Stopping()) {
            auto now = Clock::now();
            if (now >= limit) return false;
            auto slice = std::min<Clock::duration>(kSlice, limit - now);
            pollfd pfd{sock_, events, 0};
            // Rounding up makes a remainder of 0.4 ms poll for 1 ms instead of 0, which would
            // return at once and spin.
            int r = poll(&pfd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool Fill() {
        while (true) {
            // Each wait ends at the nearer of the request deadline and the read timeout. With 5 s
            // and 10 s, a head gets 5 s in total; a body gets up to 10 s per wait within its 120
            // s.
            auto limit = std::min(deadline_, Clock::now() + readTimeout_);
            if (!Wait(POLLIN, limit)) {
                // Logs only a head that timed out, not a stop or a plain read timeout.
                if (inHead_ && Clock::now() >= deadline_ && !server_.Stopping()) {
                    std::string ip;
                    int port = 0;
                    get_remote_ip_and_port(ip, port);
                    Logf("http", "request head from %s:%d not complete within %d s: connection closed", ip.c_str(),
                         port, static_cast<int>(HttpServer::kHeadDeadline.count()));
                }
                return false;
            }
            ssize_t n = recv(sock_, buf_, sizeof buf_, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Zero means the peer closed the connection; that and any other error end the request.
            if (n <= 0) return false;
            off_ = 0;
            len_ = static_cast<size_t>(n);
            return true;
        }
    }

    // Follows the bytes handed out for the blank line that ends the head; the body gets its own deadline.
    void ScanHead(const char* p, size_t n) {
        static const char kEnd[] = "\r\n\r\n";
        for (size_t i = 0; i < n; ++i) {
            // matched_ counts consecutive characters of "\r\n\r\n" and survives across reads, so a
            // terminator split between two reads is still found. On a mismatch, a '\r' restarts
            // the count at 1: "\r\n\r\r\n\r\n" goes 1,2,3,1,2,3,4.
            matched_ = p[i] == kEnd[matched_] ? matched_ + 1 : (p[i] == '\r' ? 1 : 0);
            if (matched_ == 4) {
                inHead_ = false;
                deadline_ = Clock::now() + HttpServer::kBodyDeadline;
                return;
            }
        }
    }

    socket_t sock_;
    const HttpServer& server_;
    Clock::duration readTimeout_, writeTimeout_;
    Clock::time_point deadline_ = Clock::now() + HttpServer::kHeadDeadline;
    bool inHead_ = true;
    int matched_ = 0;
    char buf_[16 * 1024];
    size_t off_ = 0, len_ = 0;
};

}  // namespace

void HttpServer::WidenBacklog() {
    // Linux takes a second listen() on a listening socket as a new queue length.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void HttpServer::StopAll() {
    // Set before stop() so that waits already in progress see it at their next slice.
    stopping_ = true;
    stop();
}

void HttpServer::SleepUnlessStopping(std::chrono::milliseconds duration) const {
    auto until = Clock::now() + duration;
    while (!stopping_ && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - Clock::now()));
}

bool HttpServer::WaitForRequest(socket_t sock, bool buffered) const {
    if (buffered) return true;
    // The keep-alive time counts from the end of the previous answer, polled in 100 ms slices.
    auto limit = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (!stopping_ && Clock::now() < limit) {
        pollfd pfd{sock, POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(kSlice.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    int one = 1;
    // Applied to each accepted socket, so small answers are not held back by Nagle's algorithm.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ret = false;
    {
        GuardedStream strm(sock, *this, read_timeout_sec_, write_timeout_sec_);
        for (size_t left = keep_alive_max_count_; left > 0 && !stopping_; --left) {
            if (!WaitForRequest(sock, strm.Buffered())) break;
            strm.BeginRequest();
            bool closed = false;
            // Passing true on the last allowed request, or while stopping, makes the library
            // answer with Connection: close.
            ret = process_request(strm, left == 1 || stopping_, closed, nullptr);
            if (!ret || closed) break;
        }
    }
    // The stream's scope has ended here, so no wait is still using the socket when it is shut down
    // and closed.
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ret;
}

}  // namespace lhdev
