// The service under load and under clients that hold on: bursts of connects, clients that trickle
// their headers, exhausted thread and descriptor limits, logins that hash, and stopping meanwhile.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

using Clock = std::chrono::steady_clock;

// Many connections opened at once with no thread each, as a burst of clients would.
class RawConns {
  public:
    ~RawConns() {
        for (int fd : fds_) close(fd);
    }
    void Open(int port, int count) {
        for (int i = 0; i < count; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fds_.push_back(fd);
            inbox_.emplace_back();
        }
    }
    const std::vector<int>& fds() const { return fds_; }
    // Connections whose handshake completed within `timeout`, whether or not the server accepted them yet.
    size_t Connected(std::chrono::milliseconds timeout) {
        std::set<int> up;
        auto deadline = Clock::now() + timeout;
        while (up.size() < fds_.size() && Clock::now() < deadline) {
            std::vector<pollfd> pfds;
            for (int fd : fds_)
                if (!up.count(fd)) pfds.push_back({fd, POLLOUT, 0});
            if (poll(pfds.data(), pfds.size(), 50) <= 0) continue;
            for (const pollfd& p : pfds) {
                int err = 0;
                socklen_t len = sizeof err;
                if ((p.revents & POLLOUT) && getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    up.insert(p.fd);
            }
        }
        return up.size();
    }
    // Connections that received at least one whole push frame (the greeting) so far, waiting up to `timeout`.
    size_t Greeted(std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        while (true) {
            std::vector<pollfd> pfds;
            std::vector<size_t> index;
            for (size_t i = 0; i < fds_.size(); ++i)
                if (!Framed(inbox_[i])) {
                    pfds.push_back({fds_[i], POLLIN, 0});
                    index.push_back(i);
                }
            if (pfds.empty() || Clock::now() >= deadline) break;
            if (poll(pfds.data(), pfds.size(), 50) <= 0) continue;
            char buf[4096];
            for (size_t k = 0; k < pfds.size(); ++k) {
                if (!(pfds[k].revents & POLLIN)) continue;
                ssize_t n = recv(pfds[k].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) inbox_[index[k]].append(buf, static_cast<size_t>(n));
            }
        }
        return static_cast<size_t>(std::count_if(inbox_.begin(), inbox_.end(), Framed));
    }
    // True when every connection was closed by the server within `timeout`; whatever it sent is ignored.
    bool AllClosed(std::chrono::milliseconds timeout) {
        std::set<int> closed;
        auto deadline = Clock::now() + timeout;
        while (closed.size() < fds_.size() && Clock::now() < deadline) {
            std::vector<pollfd> pfds;
            for (int fd : fds_)
                if (!closed.count(fd)) pfds.push_back({fd, POLLIN | POLLRDHUP, 0});
            if (poll(pfds.data(), pfds.size(), 50) <= 0) continue;
            char buf[4096];
            for (const pollfd& p : pfds) {
                if (!p.revents) continue;
                ssize_t n = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN)) closed.insert(p.fd);
            }
        }
        return closed.size() == fds_.size();
    }

  private:
    static bool Framed(const std::string& in) {
        return in.size() >= 10 && in.size() >= 10 + std::strtoul(in.substr(0, 6).c_str(), nullptr, 10);
    }
    std::vector<int> fds_;
    std::vector<std::string> inbox_;
};

// Sends one byte of a request head to every connection every 200 ms, as a slow-headers attack does.
class Trickler {
  public:
    explicit Trickler(const RawConns& conns)
        : thread_([this, &conns] {
              const std::string head =
                  "GET /open/member/10002 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
              for (size_t i = 0; !stop_ && i < head.size(); ++i) {
                  for (int fd : conns.fds()) send(fd, &head[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                  for (int k = 0; k < 4 && !stop_; ++k) std::this_thread::sleep_for(50ms);
              }
          }) {}
    ~Trickler() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class Load : public DevService {};

TEST_F(Load, KeepAliveAnswersDoNotWaitForDelayedAcks) {
    httplib::Client cli("127.0.0.1", httpPort_);
    cli.set_keep_alive(true);
    std::vector<double> ms;
    for (int i = 0; i < 12; ++i) {
        auto start = Clock::now();
        auto res = cli.Get("/open/member/10002");
        ASSERT_TRUE(res);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // From the second request on a connection, an answer written in two parts waited ~40 ms for the
    // client's delayed ACK; without that wait it takes well under a millisecond here.
    std::sort(ms.begin() + 1, ms.end());
    EXPECT_LT(ms[1 + (ms.size() - 1) / 2], 20.0) << "median of the requests after the first";
}

TEST_F(Load, ListenQueuesHoldABurstOfConnects) {
    // While the service is stopped only the kernel answers: it completes as many handshakes as the
    // listen queues hold and drops the rest, whose clients retry a second later.
    // The system caps every queue at net.core.somaxconn (4096 on current kernels, 128 on old ones).
    int systemMax = 128;
    std::ifstream("/proc/sys/net/core/somaxconn") >> systemMax;
    const size_t httpBurst = std::min(200, systemMax), pushBurst = std::min(300, systemMax);
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    RawConns http, push;
    http.Open(httpPort_, static_cast<int>(httpBurst));
    push.Open(pushPort_, static_cast<int>(pushBurst));
    size_t httpUp = http.Connected(500ms), pushUp = push.Connected(500ms);
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    EXPECT_EQ(httpUp, httpBurst);
    EXPECT_EQ(pushUp, pushBurst);
    EXPECT_EQ(push.Greeted(5s), pushBurst);
}

TEST_F(Load, ClientsTricklingHeadersNeitherHoldWorkersNorStarveOthers) {
    RawConns slow;
    slow.Open(httpPort_, 40);
    ASSERT_EQ(slow.Connected(2s), 40u);
    Trickler trickle(slow);
    std::this_thread::sleep_for(300ms);

    httplib::Client cli("127.0.0.1", httpPort_);
    cli.set_connection_timeout(3, 0);
    cli.set_read_timeout(3, 0);
    auto res = cli.Get("/open/member/10002");
    ASSERT_TRUE(res) << "a normal request was not served while slow clients held connections";
    EXPECT_EQ(ParseJson(res->body)["error"].asInt(), 0);

    // Their heads are overdue a few seconds after they began.
    EXPECT_TRUE(slow.AllClosed(9s)) << "slow clients kept their connections";
    EXPECT_NE(LogText().find("not complete within"), std::string::npos);
}

TEST_F(Load, StopsWithinASecondWhateverClientsDo) {
    RawConns slow;
    slow.Open(httpPort_, 10);
    ASSERT_EQ(slow.Connected(2s), 10u);
    Trickler trickle(slow);
    httplib::Client idle("127.0.0.1", httpPort_);
    idle.set_keep_alive(true);
    ASSERT_TRUE(idle.Get("/open/member/10002"));  // and the connection stays open, idle
    PushClient push;
    ASSERT_TRUE(push.Connect(pushPort_));
    std::this_thread::sleep_for(300ms);

    auto start = Clock::now();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    int status = -1;
    bool exited = false;
    while (!exited && Clock::now() - start < 3s) {
        exited = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!exited) std::this_thread::sleep_for(20ms);
    }
    if (exited) pid_ = -1;
    ASSERT_TRUE(exited) << "still running 3 s after SIGTERM";
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Load, LoginHashingDoesNotHoldOtherRequests) {
    PushClient channel;
    ASSERT_TRUE(channel.Connect(pushPort_));
    std::atomic<bool> stop{false};
    std::atomic<int> logins{0};
    // Wrong passwords cost the whole hash and change nothing, so the loop can run as long as it likes.
    std::thread loginLoop([&] {
        httplib::Client cli("127.0.0.1", httpPort_);
        cli.set_keep_alive(true);
        while (!stop) {
            auto res = cli.Post("/open/login", httplib::Params{{"action", "passwd"},
                                                               {"username", "alice"},
                                                               {"passwd", "wrong password"},
                                                               {"client", channel.client}});
            if (res && ParseJson(res->body)["error"].asInt() == 1001) ++logins;
        }
    });
    std::this_thread::sleep_for(200ms);
    httplib::Client cli("127.0.0.1", httpPort_);
    cli.set_keep_alive(true);
    int gets = 0;
    int loginsBefore = logins;
    auto end = Clock::now() + 1500ms;
    while (Clock::now() < end)
        if (auto res = cli.Get("/open/member/10002"); res && res->status == 200) ++gets;
    int loginsDuring = logins - loginsBefore;
    stop = true;
    loginLoop.join();
    ASSERT_GT(loginsDuring, 0);
    // Each hash takes milliseconds; a cheap request waiting behind every one of them manages about one
    // per login, while one that need not wait manages many.
    EXPECT_GT(gets, 10 * loginsDuring) << gets << " requests beside " << loginsDuring << " logins";
}

TEST_F(Load, OutOfDescriptorsTheAcceptLoopRestsAndRecovers) {
    size_t used = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"))
        ++used;
    rlimit roomy{};
    ASSERT_EQ(prlimit(pid_, RLIMIT_NOFILE, nullptr, &roomy), 0);
    rlimit tight{used + 4, roomy.rlim_max};
    ASSERT_EQ(prlimit(pid_, RLIMIT_NOFILE, &tight, nullptr), 0);
    RawConns push;
    push.Open(pushPort_, 16);
    size_t greeted = push.Greeted(800ms);
    EXPECT_LT(greeted, 16u);

    long before = CpuTicks(pid_);
    std::this_thread::sleep_for(1s);
    long spent = CpuTicks(pid_) - before;
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 4) << "the service spun while out of descriptors";
    EXPECT_EQ(Count(LogText(), "cannot accept connections"), 1u) << LogText();

    ASSERT_EQ(prlimit(pid_, RLIMIT_NOFILE, &roomy, nullptr), 0);
    EXPECT_EQ(push.Greeted(3s), 16u) << "waiting connections were not taken once descriptors were free";
}

class ThreadLimit : public DevService {
  protected:
    ThreadLimit() { threadBudget_ = 110; }
};

TEST_F(ThreadLimit, PushConnectionsNeedNoThreadEach) {
    RawConns push;
    push.Open(pushPort_, 200);
    EXPECT_EQ(push.Greeted(5s), 200u);
    Session alice = Login("alice");
    Join(alice, 1001);
    EXPECT_TRUE(ControlGet("/control/state")["rooms"]["1001"].isObject()) << LogText();
}

}  // namespace
}  // namespace lhdevtest
