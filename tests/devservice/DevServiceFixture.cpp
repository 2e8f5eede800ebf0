/*
 * Runs the service as a child process for each test and talks to it over its HTTP, push and
 * control ports. StartService starts the binary with every port set to 0, reads its first stdout
 * line to learn the ports it bound, and appends its stderr to service.log in the data folder.
 * TearDown stops it and removes that folder unless the test failed. PushClient holds one push
 * connection: a reader thread splits incoming bytes into frames and queues them under a mutex, and
 * Wait takes matching frames out of that queue. Login and Join use both channels, passing the push
 * client id from the greeting in their HTTP calls.
 */
#include "DevServiceFixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lhdevtest {

// Any parse failure returns a null Json::Value, so callers that read fields get default values
// instead of an error.
Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder b;
    Json::Value v;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &err)) return Json::Value();
    return v;
}

// The condition is checked before the deadline, so it runs at least once even with a zero timeout;
// between checks it sleeps 20 ms.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// ---- push client ------------------------------------------------------------------------------------

PushClient::~PushClient() { Close(); }

// Connects over loopback only, then waits up to the default 3 s for the greeting (msgType 1); if
// no greeting comes it returns false, and the reader thread keeps running until Close.
bool PushClient::Connect(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    // The reader must run before Wait is called, because only the reader moves frames into the
    // queue that Wait reads.
    reader_ = std::thread([this] { ReadLoop(); });
    auto greeting = Wait(1);
    if (!greeting) return false;
    // This id is sent as "client" with the login and join requests below.
    client = greeting->json["client"].asString();
    this->greeting = greeting->json;
    return true;
}

// The shutdown makes a recv blocked in ReadLoop return, so the join can finish. The descriptor is
// closed only after the join, so the reader never uses a closed descriptor. A second call does
// nothing because fd_ is already -1.
void PushClient::Close() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool PushClient::SendRaw(const std::string& bytes) {
    // MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE in the test; a
    // short write counts as a failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Each frame has a 10-byte ASCII header: six decimal digits of body length, then four digits of
// kind, then the body. For example, "0000020106{}" gives len 2, kind 106 and body "{}", and
// removes 12 bytes from buf.
void PushClient::ReadLoop() {
    std::string buf;
    char chunk[8192];
    while (true) {
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // recv returns 0 when the peer closes or after Close's shutdown, and a negative value on
        // error; both end the loop and set eof_.
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        // One chunk may hold several frames, and one frame may span several chunks. This loop
        // takes whole frames while enough bytes are buffered and leaves a partial frame for the
        // next recv.
        while (buf.size() >= 10) {
            size_t len = std::strtoul(buf.substr(0, 6).c_str(), nullptr, 10);
            if (buf.size() < 10 + len) break;
            Frame f;
            f.header = buf.substr(0, 10);
            f.kind = std::atoi(buf.substr(6, 4).c_str());
            f.body = buf.substr(10, len);
            f.json = ParseJson(f.body);
            buf.erase(0, 10 + len);
            // The lock covers only the queue push, and the notify wakes any Wait blocked on cv_.
            std::lock_guard<std::mutex> lock(mu_);
            frames_.push_back(std::move(f));
            cv_.notify_all();
        }
    }
    // eof_ is set under the lock, so Wait and Closed see it together with the wake-up.
    std::lock_guard<std::mutex> lock(mu_);
    eof_ = true;
    cv_.notify_all();
}

// Frames are scanned oldest first; only the first match is removed, and the rest keep their order.
std::optional<Frame> PushClient::Wait(int msgType, int subType, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    auto take = [&]() -> std::optional<Frame> {
        for (auto it = frames_.begin(); it != frames_.end(); ++it) {
            if (it->json["msgType"].asInt() == msgType && (subType < 0 || it->json["subType"].asInt() == subType)) {
                Frame f = std::move(*it);
                frames_.erase(it);
                return f;
            }
        }
        return std::nullopt;
    };
    // The deadline is fixed once, so spurious wake-ups don't stretch the total wait past
    // `timeout`.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto f = take()) return f;
        // A frame may have come with the wake-up that ended the wait: look once more.
        if (eof_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) return take();
    }
}

// A matching frame that arrives within the window is consumed, so a later Wait will not see it.
bool PushClient::Silent(int msgType, std::chrono::milliseconds window) { return !Wait(msgType, -1, window); }

// Returns true at once if the reader has already ended.
bool PushClient::Closed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return eof_; });
}

// ---- service process --------------------------------------------------------------------------------

namespace {

// The uid and gid the service runs under when tests run as root with a thread budget.
constexpr uid_t kNobody = 65534;

// LH_DEVSERVICE_BINARY in the environment runs another build of the service against these tests.
const char* ServiceBinary() {
    // An empty value counts as unset; the compiled-in LH_DEVSERVICE_BINARY is the default.
    const char* other = std::getenv("LH_DEVSERVICE_BINARY");
    return other && *other ? other : LH_DEVSERVICE_BINARY;
}

// Threads of all processes of `uid`: what RLIMIT_NPROC counts.
long ThreadsOf(uid_t uid) {
    long total = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
        // Only entries whose names start with a digit are processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream status(std::string("/proc/") + e->d_name + "/status");
        std::string line;
        long threads = 0;
        bool mine = false;
        while (std::getline(status, line)) {
            unsigned long real = 0;
            // The Uid line lists the real uid first, and only that is compared. A status file that
            // can no longer be read yields no lines, so its process adds nothing.
            if (std::sscanf(line.c_str(), "Uid: %lu", &real) == 1) mine = real == uid;
            std::sscanf(line.c_str(), "Threads: %ld", &threads);
        }
        if (mine) total += threads;
    }
    closedir(proc);
    return total;
}

}  // namespace

// mkdtemp fills in the XXXXXX in place and creates the folder. If it fails, ASSERT returns early
// and the service is not started.
void DevService::SetUp() {
    char tmpl[] = "/tmp/lhdev-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dataDir_ = tmpl;
    StartService();
}

void DevService::StartService() {
    int out[2];
    // Both ends are close-on-exec, so the child keeps only the copy dup'd to stdout; the parent
    // closes its write end below.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Appended to, so the log of a restarted service keeps what the earlier run wrote.
    posix_spawn_file_actions_addopen(&actions, 2, (dataDir_ + "/service.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Port 0 lets the system pick free ports, which the service reports on its first line.
    std::vector<std::string> args = {ServiceBinary(),  "--http-port", "0",      "--push-port",     "0",
                                     "--control-port", "0",           "--data", dataDir_ + "/data"};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn has no way to set a resource limit or change user, so a thread budget takes the
    // fork path.
    if (threadBudget_ <= 0) {
        ASSERT_EQ(posix_spawn(&pid_, ServiceBinary(), &actions, nullptr, argv.data(), environ), 0);
    } else {
        const bool root = geteuid() == 0;
        const uid_t uid = root ? kNobody : geteuid();
        // The service will run as nobody, so it needs to own the data folder to create data and
        // write to it.
        if (root) ASSERT_EQ(chown(dataDir_.c_str(), kNobody, kNobody), 0);
        // The log is opened in the parent with O_CLOEXEC; dup2 onto fd 2 in the child gives a copy
        // without that flag, so it survives exec.
        int log = open((dataDir_ + "/service.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(log, 0);
        // RLIMIT_NPROC counts every thread of the user, so the limit is what the user already runs
        // plus the budget; for example, 40 existing threads and a budget of 110 give 150.
        const rlim_t limit = static_cast<rlim_t>(ThreadsOf(uid) + threadBudget_);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {  // only async-signal-safe calls until exec
            rlimit r{limit, limit};
            if (setrlimit(RLIMIT_NPROC, &r) != 0 || dup2(out[1], 1) < 0 || dup2(log, 2) < 0) _exit(126);
            // Groups and gid are dropped before the uid, because after setuid to nobody the
            // process can no longer change them. Exit code 126 marks a setup failure and 127 a
            // failed exec.
            if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
            execve(ServiceBinary(), argv.data(), environ);
            _exit(127);
        }
        close(log);
    }
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a service that dies before writing gives EOF at once
    // instead of a 10 s poll timeout.
    close(out[1]);
    // The first line names the ports the service picked.
    std::string line;
    char c;
    pollfd pfd{out[0], POLLIN, 0};
    while (line.size() < 200 && poll(&pfd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    ASSERT_EQ(std::sscanf(line.c_str(), "lh-devservice ports http=%d push=%d control=%d", &httpPort_, &pushPort_,
                          &controlPort_),
              3)
        << "first line: " << line << "\nlog:\n"
        << LogText();
}

// The service is stopped only if it is still running, and the data folder is kept after a failure
// so its log can be read.
void DevService::TearDown() {
    int status = 0;
    std::error_code ignored;
    if (pid_ > 0 && !StopService(&status))
        std::fprintf(stderr, "lh-devservice did not stop within 5 s of SIGTERM and was killed\n");
    if (!HasFailure())
        std::filesystem::remove_all(dataDir_, ignored);
    else
        std::fprintf(stderr, "service log kept in %s/service.log\n", dataDir_.c_str());
}

// Sends SIGTERM, then checks 100 times 50 ms apart, about 5 s in all, before SIGKILL and a
// blocking wait. pid_ is reset so TearDown won't signal a reaped pid.
bool DevService::StopService(int* exitStatus) {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, exitStatus, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, exitStatus, 0);
    pid_ = -1;
    return false;
}

// No grace period; the child is reaped so it leaves no zombie.
void DevService::KillService() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string DevService::LogText() {
    std::ifstream in(dataDir_ + "/service.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each call uses a new client; no answer or an unparsable body gives a null value.
Json::Value DevService::Post(const std::string& path, const httplib::Params& params) {
    httplib::Client cli("127.0.0.1", httpPort_);
    auto res = cli.Post(path.c_str(), params);
    if (!res) return Json::Value();
    return ParseJson(res->body);
}

Json::Value DevService::Get(const std::string& path) {
    httplib::Client cli("127.0.0.1", httpPort_);
    auto res = cli.Get(path.c_str());
    if (!res) return Json::Value();
    return ParseJson(res->body);
}

// The body is serialized with the default StreamWriterBuilder and sent as application/json.
Json::Value DevService::Control(const std::string& path, const Json::Value& body) {
    httplib::Client cli("127.0.0.1", controlPort_);
    Json::StreamWriterBuilder w;
    auto res = cli.Post(path.c_str(), Json::writeString(w, body), "application/json");
    if (!res) return Json::Value();
    return ParseJson(res->body);
}

Json::Value DevService::ControlGet(const std::string& path) {
    httplib::Client cli("127.0.0.1", controlPort_);
    auto res = cli.Get(path.c_str());
    if (!res) return Json::Value();
    return ParseJson(res->body);
}

// EXPECT is used rather than ASSERT, so the session is returned even when login fails. The account
// arrives as a decimal string, and atoll gives 0 if it is not numeric.
DevService::Session DevService::Login(const std::string& user) {
    Session s;
    s.push = std::make_unique<PushClient>();
    EXPECT_TRUE(s.push->Connect(pushPort_));
    s.login = Post("/open/login", {{"username", user},
                                   {"passwd", "lantern"},
                                   {"action", "passwd"},
                                   {"client", s.push->client},
                                   {"info", "disk-adapter"}});
    EXPECT_EQ(s.login["error"].asInt(), 0) << s.login.toStyledString();
    s.uuid = s.login["data"]["uuid"].asString();
    s.account = std::atoll(s.login["data"]["account"].asString().c_str());
    return s;
}

Json::Value DevService::Act(const Session& s, const std::string& path, httplib::Params params) {
    // httplib::Params is a multimap, so this adds a uuid entry alongside any uuid already in
    // params.
    params.insert({"uuid", s.uuid});
    return Post(path, params);
}

void DevService::Join(Session& s, int serial, const std::string& password) {
    Json::Value r = Post("/open/room/wnd/join", {{"uuid", s.uuid},
                                                 {"serial", std::to_string(serial)},
                                                 {"client", s.push->client},
                                                 {"passwd", password},
                                                 {"info", "disk-adapter"}});
    ASSERT_EQ(r["error"].asInt(), 0) << r.toStyledString();
    // The seat snapshot is msgType 103, subType 0. The joiner's own join event (100) arrived
    // before it and is already queued, so a 0 ms wait is enough.
    ASSERT_TRUE(s.push->Wait(103, 0)) << "no seat snapshot after joining";
    // The joiner's own join event came first; tests look at what others do.
    auto self = s.push->Wait(100, -1, 0ms);
    EXPECT_TRUE(self && self->json["account"].asString() == std::to_string(s.account));
}

// Balances are read through the control port, not the public API.
Json::Value DevService::Balances(int64_t account) {
    return ControlGet("/control/user?account=" + std::to_string(account));
}

}  // namespace lhdevtest
