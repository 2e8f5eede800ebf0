#pragma once
// A second process of the same test program, for tests where two clients act at once: each client has its own
// session, push channel and browser engine, which a process holds once. The peer runs one test case of the
// program (picked by a filter) and learns from kPeerVariable that it is the peer. The two talk in lines over two
// pipes: the test sends a request, the peer answers it with one line.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// The descriptors the peer finds its pipes on, and the variable that makes a process the peer.
inline constexpr int kPeerRequestFd = 100;
inline constexpr int kPeerAnswerFd = 101;
inline constexpr char kPeerVariable[] = "LH_TEST_PEER";

// Whole lines from a descriptor; never blocks longer than asked.
class LineReader {
  public:
    explicit LineReader(int fd = -1) : fd_(fd) {}
    void Reset(int fd) {
        fd_ = fd;
        buffer_.clear();
        eof_ = false;
    }
    int fd() const { return fd_; }
    // The next complete line (without its newline), waiting up to `ms` for data when none is buffered.
    std::optional<std::string> Take(int ms) {
        if (auto line = Split()) return line;
        if (fd_ < 0 || eof_) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            char chunk[4096];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0)
                buffer_.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                eof_ = true;
        }
        return Split();
    }
    // The writer is gone and no whole line is left.
    bool Ended() const { return eof_ && buffer_.find('\n') == std::string::npos; }

  private:
    std::optional<std::string> Split() {
        std::size_t end = buffer_.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }
    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

// The test's side: starts the peer, asks, stops it.
class PeerProcess {
  public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { Stop(5000); }

    // Starts this program again with `args`, with `variables` ("NAME=value") added to its environment and its
    // output (both streams) written to `logPath`.
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& variables,
               const std::string& logPath) {
        if (pid_ > 0) return false;
        // A peer that died must fail the request, not end this process.
        signal(SIGPIPE, SIG_IGN);
        char self[4096];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return false;
        self[length] = '\0';
        int request[2], answer[2];
        if (pipe2(request, O_CLOEXEC) != 0) return false;
        if (pipe2(answer, O_CLOEXEC) != 0) {
            close(request[0]);
            close(request[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Copies onto the fixed numbers are inherited; the originals close on exec.
        posix_spawn_file_actions_adddup2(&actions, request[0], kPeerRequestFd);
        posix_spawn_file_actions_adddup2(&actions, answer[1], kPeerAnswerFd);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> argStore{self};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
        envStore.insert(envStore.end(), variables.begin(), variables.end());
        envStore.push_back(std::string(kPeerVariable) + "=1");
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        int spawned = posix_spawn(&pid_, self, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(request[0]);
        close(answer[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(request[1]);
            close(answer[0]);
            return false;
        }
        requestFd_ = request[1];
        answers_.Reset(answer[0]);
        logPath_ = logPath;
        return true;
    }

    // Sends one request and waits up to `ms` for its answer, running `pump` (the caller's event loop, a few
    // milliseconds at a time) meanwhile. No answer when the peer is gone or late.
    std::optional<std::string> Ask(const std::string& request, int ms, const std::function<void()>& pump) {
        if (requestFd_ < 0) return std::nullopt;
        std::string line = request + "\n";
        if (write(requestFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto answer = answers_.Take(0)) return answer;
            if (answers_.Ended()) return std::nullopt;
            if (pump)
                pump();
            else
                answers_.Take(10);
        }
        return answers_.Take(0);
    }

    // Closes the requests (the peer ends when it reads their end) and waits up to `ms` for the peer to exit,
    // killing it after that. The wait status, or -1 when there was no peer.
    int Stop(int ms) {
        if (requestFd_ >= 0) close(requestFd_);
        requestFd_ = -1;
        if (answers_.fd() >= 0) close(answers_.fd());
        answers_.Reset(-1);
        if (pid_ <= 0) return -1;
        int status = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return status;
    }

    bool Running() const { return pid_ > 0; }
    // The end of the peer's output, for failure messages.
    std::string LogTail(std::size_t bytes = 6000) const {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        return all.size() > bytes ? all.substr(all.size() - bytes) : all;
    }

  private:
    pid_t pid_ = -1;
    int requestFd_ = -1;
    LineReader answers_;
    std::string logPath_;
};

// The peer's side.
class PeerChannel {
  public:
    static bool IsPeer() { return std::getenv(kPeerVariable) != nullptr; }
    PeerChannel() : requests_(kPeerRequestFd) {}
    // The next request, waiting up to `ms` while `pump` runs; none when the test closed its end or went quiet.
    std::optional<std::string> Next(int ms, const std::function<void()>& pump) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto request = requests_.Take(0)) return request;
            if (requests_.Ended()) return std::nullopt;
            pump();
        }
        return requests_.Take(0);
    }
    bool Answer(const std::string& line) {
        std::string text = line + "\n";
        return write(kPeerAnswerFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

  private:
    LineReader requests_;
};

}  // namespace testsupport
