/*
 * Finds and ends processes by reading the Linux /proc tree. GetProcessExeName tries three sources
 * in turn and keeps the first non-empty one: the target of the exe link, the base name of the
 * first cmdline argument, then the comm file. FindProcessIds walks the numeric entries of /proc,
 * compares each name with AsciiEqualsNoCase, and drops processes whose stat state is Z or X.
 * TerminateProcess sends SIGKILL to one positive id only.
 */
#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string ProcPath(ProcessId pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

bool IsZombie(ProcessId pid) {
    std::string stat;
    // A stat file that cannot be read counts as a zombie, so FindProcessIds leaves out a process
    // that exited between the directory scan and this read.
    if (!ReadFile(ProcPath(pid, "stat"), stat)) return true;  // gone already
    // "pid (comm) S ...": the command may itself hold ")" and spaces, so look after the last ")".
    std::size_t close = stat.rfind(')');
    // After ")" come one space and the state letter, hence close + 2; in "1 (a b) Z 0" close is 6
    // and stat[8] is 'Z'.
    return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

std::string ExeLinkName(ProcessId pid) {
    char buffer[4096];
    // One byte is held back from readlink, which does not terminate its result; the string is
    // built from n alone. A failed read, such as another user's link, gives an empty name so the
    // caller falls back.
    ssize_t n = readlink(ProcPath(pid, "exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string target(buffer, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";  // the file was replaced or removed while running
    // Only a target strictly longer than the marker is stripped, so a target of exactly "
    // (deleted)" is kept as it is.
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return BaseName(target);
}

std::string FirstArgumentName(ProcessId pid) {
    std::string cmdline;
    if (!ReadFile(ProcPath(pid, "cmdline"), cmdline) || cmdline.empty()) return {};
    // cmdline holds NUL-separated arguments; c_str() stops the copy at the first NUL, leaving only
    // argv[0].
    return BaseName(std::string(cmdline.c_str()));  // up to the first NUL
}

std::string CommandName(ProcessId pid) {
    std::string comm;
    if (!ReadFile(ProcPath(pid, "comm"), comm)) return {};
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

}  // namespace

ProcessId GetCurrentProcessId() { return static_cast<ProcessId>(getpid()); }

std::string GetProcessExeName(ProcessId pid) {
    // A non-positive id names no /proc entry, so it returns an empty name without touching the
    // file system.
    if (pid <= 0) return {};
    std::string name = ExeLinkName(pid);
    if (name.empty()) name = FirstArgumentName(pid);
    if (name.empty()) name = CommandName(pid);
    return name;
}

std::vector<ProcessId> FindProcessIds(const std::string& exeName) {
    std::vector<ProcessId> ids;
    if (exeName.empty()) return ids;
    DIR* dir = opendir("/proc");
    if (!dir) return ids;
    while (struct dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only entries whose whole name is a positive decimal number are processes: "self" parses
        // to 0, and "123abc" leaves end on 'a'.
        if (pid <= 0 || *end != '\0') continue;
        ProcessId id = static_cast<ProcessId>(pid);
        // The zombie check runs only after a name match, so stat is read just for candidates.
        if (AsciiEqualsNoCase(GetProcessExeName(id), exeName) && !IsZombie(id)) ids.push_back(id);
    }
    closedir(dir);
    return ids;
}

bool TerminateProcess(ProcessId pid) {
    // kill(0) and kill(-n) address whole process groups; never let a bad id end more than one process.
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void TerminateSelf() { _exit(1); }

}  // namespace platform
