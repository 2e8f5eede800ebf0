#pragma once
// Programs the client starts itself (the game, the gift-effect player). They run with an argument list, never
// through a shell, so no text handed to them is read as a command. Only the client's own children are ever
// ended by name: a process of the same name that someone else started is left alone.

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

// Starts program (a path) with args as its arguments after the program name. Returns the child's id, or -1
// when it could not be started (missing, not executable); nothing is left to wait for then.
ProcessId StartChildProcess(const std::string& program, const std::vector<std::string>& args);
// Waits until a child started by StartChildProcess ends and returns its exit code (128 + signal when a signal
// ended it); -1 when pid is not such a child or was already waited for.
int WaitChildProcess(ProcessId pid);
// Ids of the running children started by StartChildProcess whose executable file name is exeName (any case).
std::vector<ProcessId> FindChildProcesses(const std::string& exeName);
// Ends those children (SIGKILL) and returns their ids; their waiters return as they end.
std::vector<ProcessId> TerminateChildProcesses(const std::string& exeName);

}  // namespace platform
