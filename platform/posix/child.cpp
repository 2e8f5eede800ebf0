#include "platform/child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/fs.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

// Children started here and not yet waited for. An id leaves the set only once it was reaped, so it cannot
// have been reused by another process while it is in the set.
std::mutex& ChildLock() {
    static std::mutex lock;
    return lock;
}
std::set<ProcessId>& Children() {
    static std::set<ProcessId> children;
    return children;
}

bool IsRunningChild(ProcessId pid) {
    std::string stat;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    if (state == 'Z' || state == 'X') return false;
    // "S ppid ...": the parent must be this process.
    long ppid = std::strtol(stat.c_str() + close + 3, nullptr, 10);
    return ppid == static_cast<long>(getpid());
}

}  // namespace

ProcessId StartChildProcess(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    std::lock_guard<std::mutex> lock(ChildLock());
    // posix_spawn reports a program that cannot be run (missing, not executable) as its own failure.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0 || pid <= 0) return -1;
    Children().insert(static_cast<ProcessId>(pid));
    return static_cast<ProcessId>(pid);
}

int WaitChildProcess(ProcessId pid) {
    {
        std::lock_guard<std::mutex> lock(ChildLock());
        if (pid <= 0 || Children().count(pid) == 0) return -1;
    }
    int status = 0;
    pid_t done;
    do {
        done = waitpid(static_cast<pid_t>(pid), &status, 0);
    } while (done < 0 && errno == EINTR);
    {
        std::lock_guard<std::mutex> lock(ChildLock());
        Children().erase(pid);
    }
    if (done != static_cast<pid_t>(pid)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::vector<ProcessId> FindChildProcesses(const std::string& exeName) {
    std::vector<ProcessId> ids;
    std::lock_guard<std::mutex> lock(ChildLock());
    for (ProcessId pid : Children())
        if (IsRunningChild(pid) && AsciiEqualsNoCase(GetProcessExeName(pid), exeName)) ids.push_back(pid);
    return ids;
}

std::vector<ProcessId> TerminateChildProcesses(const std::string& exeName) {
    std::vector<ProcessId> ended;
    std::lock_guard<std::mutex> lock(ChildLock());
    for (ProcessId pid : Children()) {
        if (!IsRunningChild(pid) || !AsciiEqualsNoCase(GetProcessExeName(pid), exeName)) continue;
        // Still in the set, so not reaped: the id is still this child's.
        if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) ended.push_back(pid);
    }
    return ended;
}

}  // namespace platform
