#pragma once
// Processes by executable name, and ending the current process.

#include <string>
#include <vector>

namespace platform {

using ProcessId = int;

ProcessId GetCurrentProcessId();
// Ids of running processes whose executable file name equals name, compared without regard to case. The
// name is the file name of the process's executable; where that cannot be read (another user's process),
// the file name of its first argument, then its kernel command name. Zombies are not listed.
std::vector<ProcessId> FindProcessIds(const std::string& exeName);
// The executable file name FindProcessIds compares for one process; empty when the process is gone.
std::string GetProcessExeName(ProcessId pid);
// Ends another process at once (SIGKILL); false when it does not exist, may not be ended, or pid is not a
// single process id (0 or negative).
bool TerminateProcess(ProcessId pid);
// Ends the current process at once with exit code 1; worker threads are not joined, destructors of
// static objects and atexit handlers do not run, and stdio buffers are not flushed.
[[noreturn]] void TerminateSelf();

}  // namespace platform
