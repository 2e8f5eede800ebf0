/*
 * Runs a relay script as a child process for the lifetime of one RtmpRelay object. Start makes a
 * temporary folder, picks a loopback port, spawns the script with that port in LH_RTMP_PORT and
 * its output in relay.log, then polls until the port accepts a TCP connection. Stop, which the
 * destructor also runs, ends the child and deletes the folder. dir_, port_ and pid_ are the state
 * the two share, where -1 and an empty folder mean there is nothing to undo, so Stop can run any
 * number of times.
 */
#pragma once
// A private nginx-rtmp relay for one test or benchmark run: scripts/start-rtmp-relay on a free port of
// 127.0.0.1, its configuration and logs in a temporary folder, stopped (SIGTERM, then SIGKILL) at the end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

class RtmpRelay {
  public:
    ~RtmpRelay() { Stop(); }

    // false with a reason when the relay does not come up within 10 s (missing nginx or module included).
    bool Start(const std::string& script, std::string* error) {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array,
        // and on success the created folder's name is left in tmpl.
        char tmpl[] = "/tmp/lh_rtmp_XXXXXX";
        if (!mkdtemp(tmpl)) return Fail(error, "no temporary folder");
        dir_ = tmpl;
        // FreePort releases the port before the relay binds it, so the later Accepts poll is what
        // shows something listens there.
        port_ = FreePort();
        if (port_ <= 0) return Fail(error, "no free port");
        std::vector<std::string> env;
        // Drops any inherited LH_RTMP_PORT so the child sees exactly one value, the one added
        // next; rfind with position 0 works as a prefix test.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("LH_RTMP_PORT=", 0) != 0) env.push_back(*e);
        env.push_back("LH_RTMP_PORT=" + std::to_string(port_));
        std::vector<char*> envp;
        // envp and argv point into the strings of env and args, which must stay alive until
        // posix_spawn has returned.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string runDir = dir_ + "/run";
        std::vector<std::string> args = {script, runDir};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = dir_ + "/relay.log";
        // In the child, fd 1 is opened on relay.log, truncated on each start, and fd 2 is
        // duplicated from it, so stdout and stderr both land in the file that Log reads.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawn takes script as a path and does no PATH search; a non-zero rc means no child
        // exists, so pid_ is reset and Stop sends no signal.
        int rc = posix_spawn(&pid_, script.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return Fail(error, "cannot run " + script);
        }
        // Polls every 50 ms for up to 10 s, which is about 200 rounds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG, waitpid returns pid_ only once the child has ended; the child is
            // reaped here, so pid_ becomes -1 and Stop skips the kill.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return Fail(error, "the relay ended at once: " + Log());
            }
            if (Accepts()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // On timeout the child may still run with pid_ set, so Stop or the destructor will still
        // end it.
        return Fail(error, "the relay does not accept connections: " + Log());
    }

    void Stop() {
        if (pid_ > 0) {
            // Gives the child up to 100 rounds of 50 ms, which is 5 s, to exit after SIGTERM, then
            // sends SIGKILL and blocks in waitpid so the child is reaped.
            kill(pid_, SIGTERM);
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 100 && !ended; ++i) {
                ended = waitpid(pid_, &status, WNOHANG) == pid_;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        // remove_all with an error_code reports errors instead of throwing, so Stop can run from
        // the destructor; clearing dir_ makes a second call do nothing.
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

    int port() const { return port_; }
    // The address of a room as the service hands it out: "rtmp://127.0.0.1:<port>/live/<room>".
    std::string RoomUrl(int room) const {
        return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + std::to_string(room);
    }
    // Returns everything the child has written to stdout and stderr so far; Start appends it to
    // its failure text.
    std::string Log() const {
        std::ifstream in(dir_ + "/relay.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    static bool Fail(std::string* error, const std::string& text) {
        if (error) *error = text;
        return false;
    }
    // Binding to port 0 on loopback lets the kernel pick a port, and getsockname reads back which
    // one; the result is -1 when either call fails.
    static int FreePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        int port = -1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        close(fd);
        return port;
    }
    bool Accepts() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    std::string dir_;
    int port_ = -1;
    pid_t pid_ = -1;
};
