/*
 * Implements TcpSocket on POSIX sockets. Connect resolves the host with getaddrinfo and tries each
 * returned address in order, handing each new descriptor to ConnectOne, which connects in
 * non-blocking mode and polls in 100 ms steps so the stop flag is checked between steps. The first
 * descriptor that connects becomes fd_ and the others are closed. SendAll and Recv retry on EINTR
 * and otherwise pass on what the kernel returned. Shutdown only shuts the descriptor down and
 * leaves closing to the destructor.
 */
#include "platform/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform {

TcpSocket::~TcpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Non-blocking connect polled in short steps so that a stop request is seen; the socket is blocking again after.
bool ConnectOne(int fd, const sockaddr* addr, socklen_t len, const std::atomic<bool>* stop, int* error, bool* stopped) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, addr, len);
    // EINPROGRESS means the handshake has started; any other errno fails this address at once.
    if (rc != 0 && errno != EINPROGRESS) {
        *error = errno;
        return false;
    }
    // rc stays nonzero until poll reports the socket writable and SO_ERROR is 0, which is how a
    // non-blocking connect reports completion.
    while (rc != 0) {
        if (stop && stop->load()) {
            *stopped = true;
            return false;
        }
        pollfd pfd{fd, POLLOUT, 0};
        // The 100 ms timeout bounds how long a raised stop flag goes unnoticed.
        int n = ::poll(&pfd, 1, 100);
        if (n < 0 && errno != EINTR) {
            *error = errno;
            return false;
        }
        // A timeout (0) or an interrupted poll (-1 with EINTR) loops back to the stop check.
        if (n <= 0) continue;
        int soError = 0;
        socklen_t soLen = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLen);
        if (soError != 0) {
            *error = soError;
            return false;
        }
        rc = 0;
    }
    ::fcntl(fd, F_SETFL, flags);
    return true;
}

}  // namespace

TcpSocket::ConnectResult TcpSocket::Connect(const std::string& host, int port, const std::atomic<bool>* stop,
                                            int* error) {
    int ignored = 0;
    // Callers may pass no error pointer; the writes then go to a local.
    if (!error) error = &ignored;
    *error = 0;
    // A second Connect on the same object drops the previous connection first.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0 || !list) {
        *error = gai;
        return ConnectResult::kUnresolved;
    }
    ConnectResult result = ConnectResult::kFailed;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // SOCK_CLOEXEC keeps the descriptor out of programs started through exec.
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            *error = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bool stopped = false;
        if (ConnectOne(fd, ai->ai_addr, ai->ai_addrlen, stop, error, &stopped)) {
            fd_ = fd;
            result = ConnectResult::kConnected;
            break;
        }
        ::close(fd);
        // A stop ends the whole attempt. Otherwise the next address is tried, and if all fail the
        // result stays kFailed with error holding the last failure.
        if (stopped) {
            result = ConnectResult::kStopped;
            break;
        }
    }
    ::freeaddrinfo(list);
    return result;
}

std::size_t TcpSocket::SendAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < size) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero return or any error other than EINTR ends the loop; the caller learns of it from
        // a count below size.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

long TcpSocket::Recv(char* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void TcpSocket::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace platform
