// The local service under the loads its clients put on it, over loopback against the real binary
// (a fresh data folder for each benchmark).
//
// Counters:
//   keepalive_p50_us             median time of a cheap GET on a kept-alive connection (p99 beside it)
//   greeted                      of 1,000 push connects made at once, how many got their greeting
//   events_per_second, lost      1,000 chats fanned out to a room of 50 members: chat events delivered per
//                                second, and how many of the 50,000 never arrived
//   get_per_second_under_logins  cheap GETs per second while six clients keep logging in (each login a new
//                                push connection and a password check)

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <jsoncpp/json/json.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so the service starts with this program's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The GET that BM_KeepAliveGet and BM_GetUnderLogins time; only an answer with status 200 counts
// as a success.
constexpr const char* kCheapGet = "/open/member/10002";

// lh-devservice on free ports with a data folder of its own; stopped and removed again at the end.
class Service {
  public:
    // Throws std::runtime_error when the folder, the pipe, the spawn or the port line fails, so a
    // benchmark that builds a Service stops before it measures anything.
    Service() {
        char tmpl[] = "/tmp/lhdev-bench-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 1 gives
        // the child a copy without that flag, so the service still writes its stdout into the
        // pipe.
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The service's stderr goes to service.log inside the temporary folder, which the
        // destructor removes with it.
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/service.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // Port 0 for each listener lets the service choose free ports; it reports them on the
        // first line of its stdout.
        std::vector<std::string> args = {LH_DEVSERVICE_BINARY, "--http-port", "0",      "--push-port", "0",
                                         "--control-port",     "0",           "--data", dir_ + "/data"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, LH_DEVSERVICE_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " LH_DEVSERVICE_BINARY);
        posix_spawn_file_actions_destroy(&actions);
        // Closing the parent's write end means a service that exits before printing makes read
        // return 0, which ends the loop below.
        close(out[1]);
        std::string line;
        char c;
        pollfd pfd{out[0], POLLIN, 0};
        while (line.size() < 200 && poll(&pfd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        // A line such as "lh-devservice ports http=41000 push=41001 control=41002" fills all three
        // ports; fewer than three matches throw with the text that was read.
        if (std::sscanf(line.c_str(), "lh-devservice ports http=%d push=%d control=%d", &http, &push, &control) != 3)
            throw std::runtime_error("no port line from the service: " + line);
    }
    // SIGTERM, then waitpid to reap the child, then removal of the folder; the error_code overload
    // keeps a failed removal from throwing out of the destructor.
    ~Service() {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    int http = 0, push = 0, control = 0;

  private:
    std::string dir_;
    pid_t pid_ = -1;
};

// Parse errors are dropped; callers read fields of whatever value results, including from the
// empty text Post returns when there is no response.
Json::Value Parse(const std::string& text) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    r->parse(text.data(), text.data() + text.size(), &v, &err);
    return v;
}

// Connects to 127.0.0.1. With nonBlocking, EINPROGRESS counts as success and the connection
// completes later; any other connect failure closes the socket and returns -1.
int Connect(int port, bool nonBlocking) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    int one = 1;
    // TCP_NODELAY sends small requests and frames at once instead of holding them back to merge
    // with later writes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Takes the push frames ("%06d" length, "%04d" kind, body) out of the bytes received so far.
struct FrameBuffer {
    std::string bytes;
    // The 10-byte header is six digits of body length, then four of kind, which is ignored. For
    // example, "000005" "0001" "hello" needs 15 bytes, yields "hello" and erases all 15; with
    // fewer bytes it returns false and leaves the buffer as it is.
    bool Next(std::string* body) {
        if (bytes.size() < 10) return false;
        size_t len = std::strtoul(bytes.substr(0, 6).c_str(), nullptr, 10);
        if (bytes.size() < 10 + len) return false;
        body->assign(bytes, 10, len);
        bytes.erase(0, 10 + len);
        return true;
    }
};

// A push connection that has read its greeting; the client id is what a login names.
struct PushChannel {
    int fd = -1;
    std::string client;
    FrameBuffer in;
    ~PushChannel() {
        if (fd >= 0) close(fd);
    }
    // A blocking connect with a 5 s receive timeout, so a silent service fails the open instead of
    // hanging. It reads until the first whole frame, the greeting; any bytes after it stay in
    // `in`.
    bool Open(int port) {
        fd = Connect(port, false);
        if (fd < 0) return false;
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        std::string body;
        while (!in.Next(&body)) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.bytes.append(buf, static_cast<size_t>(n));
        }
        client = Parse(body)["client"].asString();
        return !client.empty();
    }
};

// Sends params as a form body; returns an empty string when no response came back.
std::string Post(httplib::Client& cli, const char* path, const httplib::Params& params) {
    auto res = cli.Post(path, params);
    return res ? res->body : std::string();
}

// Runs 2000 GETs one after another on a single kept-alive connection and times each in
// microseconds.
void BM_KeepAliveGet(benchmark::State& state) {
    Service service;
    httplib::Client cli("127.0.0.1", service.http);
    cli.set_keep_alive(true);
    std::vector<double> us;
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < 2000; ++i) {
            auto start = Clock::now();
            auto res = cli.Get(kCheapGet);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!res || res->status != 200) state.SkipWithError("GET failed");
        }
    }
    std::sort(us.begin(), us.end());
    // With 2000 sorted samples, p50 is us[1000] and p99 is us[1980].
    state.counters["keepalive_p50_us"] = us[us.size() / 2];
    state.counters["keepalive_p99_us"] = us[us.size() * 99 / 100];
}

// Opens 1000 non-blocking connects at once, then polls the ones not yet greeted; a connection
// counts once its first whole frame has arrived. Connects that returned -1 are never polled.
void BM_PushConnectBurst(benchmark::State& state) {
    constexpr int kConnections = 1000;
    Service service;
    size_t greeted = 0;
    double allGreetedMs = 0;
    for (auto _ : state) {
        std::vector<int> fds;
        std::vector<FrameBuffer> inbox(kConnections);
        std::vector<bool> done(kConnections, false);
        auto start = Clock::now();
        for (int i = 0; i < kConnections; ++i) fds.push_back(Connect(service.push, true));
        greeted = 0;
        auto deadline = start + std::chrono::seconds(10);
        // Ends when every connection is greeted or 10 s after the first connect.
        while (greeted < fds.size() && Clock::now() < deadline) {
            std::vector<pollfd> pfds;
            std::vector<size_t> index;
            // Rebuilt on every round so greeted connections drop out; index maps each pollfd back
            // to its slot.
            for (size_t i = 0; i < fds.size(); ++i)
                if (!done[i] && fds[i] >= 0) {
                    pfds.push_back({fds[i], POLLIN, 0});
                    index.push_back(i);
                }
            // On a 50 ms poll timeout the loop goes back to the deadline check.
            if (pfds.empty() || poll(pfds.data(), pfds.size(), 50) <= 0) continue;
            char buf[4096];
            std::string body;
            for (size_t k = 0; k < pfds.size(); ++k) {
                if (!(pfds[k].revents & POLLIN)) continue;
                ssize_t n = recv(pfds[k].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) continue;
                inbox[index[k]].bytes.append(buf, static_cast<size_t>(n));
                if (inbox[index[k]].Next(&body)) {
                    done[index[k]] = true;
                    ++greeted;
                }
            }
        }
        // Measured up to the moment the loop ends, so it is close to 10 s whenever some connection
        // was never greeted.
        allGreetedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    state.counters["greeted"] = static_cast<double>(greeted);
    state.counters["greet_all_ms"] = allGreetedMs;
}

// Each of 50 members asks for an SMS code, reads it from the control port, opens a push channel,
// logs in with that code and its client id, and joins room 1001. Member 0 then sends 1000 chats;
// kExpected counts 1000 for each of the 50 channels, member 0's own included.
void BM_ChatFanOut(benchmark::State& state) {
    constexpr int kMembers = 50;
    constexpr int kChats = 1000;
    constexpr long kExpected = static_cast<long>(kMembers) * kChats;
    Service service;
    httplib::Client http("127.0.0.1", service.http);
    httplib::Client control("127.0.0.1", service.control);
    http.set_keep_alive(true);
    std::vector<std::unique_ptr<PushChannel>> members;
    // Fifty accounts of their own: registered by SMS login, each in the same open room.
    for (int i = 0; i < kMembers; ++i) {
        char mobile[16];
        // For example, i = 7 gives "13900000007", 11 characters, which fits the 16-byte buffer.
        std::snprintf(mobile, sizeof mobile, "1390000%04d", i);
        Post(http, "/open/sms/login", {{"mobile", mobile}});
        auto code = control.Get((std::string("/control/sms?mobile=") + mobile).c_str());
        auto channel = std::make_unique<PushChannel>();
        if (!code || !channel->Open(service.push)) {
            state.SkipWithError("cannot open a push channel");
            return;
        }
        Json::Value login = Parse(Post(http, "/open/login",
                                       {{"action", "sms"},
                                        {"mobile", mobile},
                                        {"code", Parse(code->body)["code"].asString()},
                                        {"client", channel->client}}));
        Json::Value join = Parse(Post(http, "/open/room/wnd/join",
                                      {{"uuid", login["data"]["uuid"].asString()},
                                       {"serial", "1001"},
                                       {"client", channel->client},
                                       {"info", "bench"}}));
        if (login["error"].asInt() != 0 || join["error"].asInt() != 0) {
            state.SkipWithError("login or join failed");
            return;
        }
        members.push_back(std::move(channel));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // join events of the others settle

    long received = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<long> chats{0};
        std::atomic<bool> stop{false};
        Clock::time_point last;
        // `last` is written only by this thread; the main thread reads it after join, which orders
        // the accesses.
        std::thread reader([&] {
            std::vector<FrameBuffer> inbox(members.size());
            std::string body;
            char buf[65536];
            while (!stop && chats < kExpected) {
                std::vector<pollfd> pfds;
                for (auto& m : members) pfds.push_back({m->fd, POLLIN, 0});
                if (poll(pfds.data(), pfds.size(), 50) <= 0) continue;
                for (size_t i = 0; i < pfds.size(); ++i) {
                    if (!(pfds[i].revents & POLLIN)) continue;
                    ssize_t n = recv(pfds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n <= 0) continue;
                    inbox[i].bytes.append(buf, static_cast<size_t>(n));
                    // One recv can hold several frames or part of one, so every complete frame is
                    // taken before polling again.
                    while (inbox[i].Next(&body))
                        if (body.find("\"msgType\":106") != std::string::npos) {
                            ++chats;
                            last = Clock::now();
                        }
                }
            }
        });
        auto start = Clock::now();
        std::string burst;
        // The 1000 JSON objects are concatenated with no separator and written raw on member 0's
        // push socket.
        for (int i = 0; i < kChats; ++i)
            burst +=
                "{\"msgType\":106,\"serial\":1001,\"account\":0,\"content\":\"fan-out " + std::to_string(i) + "\"}";
        for (size_t sent = 0; sent < burst.size();) {
            // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of
            // SIGPIPE.
            ssize_t n = send(members[0]->fd, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        auto deadline = start + std::chrono::seconds(20);
        while (chats < kExpected && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
        reader.join();
        received = chats;
        // Time runs to the last counted chat, so waiting out the deadline does not lower the rate;
        // with nothing received it runs to now.
        seconds = std::chrono::duration<double>((received ? last : Clock::now()) - start).count();
    }
    state.counters["events_per_second"] = seconds > 0 ? static_cast<double>(received) / seconds : 0;
    state.counters["lost"] = static_cast<double>(kExpected - received);
}

// Six threads log in over and over while the main thread times cheap GETs for 3 s on a connection
// of its own, after a 300 ms start.
void BM_GetUnderLogins(benchmark::State& state) {
    Service service;
    std::atomic<bool> stop{false};
    std::atomic<long> logins{0}, failed{0};
    std::vector<std::thread> loginLoops;
    for (const char* user : {"admin", "alice", "bob", "carol", "dave", "erin"}) {
        loginLoops.emplace_back([&, user] {
            httplib::Client cli("127.0.0.1", service.http);
            cli.set_keep_alive(true);
            while (!stop) {
                // A fresh channel each round; its destructor closes the socket at the end of the
                // round, so every login brings a new push connection.
                PushChannel channel;
                bool ok = channel.Open(service.push) && Parse(Post(cli, "/open/login",
                                                                   {{"action", "passwd"},
                                                                    {"username", user},
                                                                    {"passwd", "lantern"},
                                                                    {"client", channel.client}}))["error"]
                                                                .asInt() == 0;
                // Picks which atomic counter to increment.
                ++(ok ? logins : failed);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long gets = 0;
    double seconds = 0;
    long loginsDuring = 0;
    for (auto _ : state) {
        httplib::Client cli("127.0.0.1", service.http);
        cli.set_keep_alive(true);
        long loginsBefore = logins;
        auto start = Clock::now();
        auto end = start + std::chrono::seconds(3);
        while (Clock::now() < end)
            if (auto res = cli.Get(kCheapGet); res && res->status == 200) ++gets;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Only logins completed inside the 3 s window count toward logins_per_second.
        loginsDuring = logins - loginsBefore;
    }
    stop = true;
    for (auto& t : loginLoops) t.join();
    state.counters["get_per_second_under_logins"] = static_cast<double>(gets) / seconds;
    state.counters["logins_per_second"] = static_cast<double>(loginsDuring) / seconds;
    // failed_logins appears only when at least one login failed.
    if (failed) state.counters["failed_logins"] = static_cast<double>(failed);
}

// One iteration each, in wall-clock time; every benchmark starts its own service with a fresh data
// folder.
BENCHMARK(BM_KeepAliveGet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PushConnectBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChatFanOut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetUnderLogins)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A thousand connections need as many descriptors here and in the service, which inherits the limit.
    rlimit files{};
    // Raises the soft descriptor limit to the hard one before any service is spawned, so the
    // children inherit the higher limit.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Ignoring SIGPIPE makes writes to closed sockets return errors instead of ending the
    // benchmark.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
