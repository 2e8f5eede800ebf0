#pragma once
// Processes by executable name, and ending the current process.

#include <string>
#include <vector>

namespace platform {

using ProcessId = int;

ProcessId GetCurrentProcessId();
// Ids of running processes whose executable file name equals name, compared without regard to case.
std::vector<ProcessId> FindProcessIds(const std::string& exeName);
// Ends another process at once; false when it does not exist or may not be ended.
bool TerminateProcess(ProcessId pid);
// Ends the current process at once with exit code 1; worker threads are not joined.
[[noreturn]] void TerminateSelf();

}  // namespace platform
