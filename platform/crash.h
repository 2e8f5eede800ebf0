#pragma once
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) write "core_%d-%02d-%02d_%02d:%02d:%02d.dmp" in the
// current folder (signal, faulting address, backtrace of the faulting thread, loaded modules) and end the
// process.

#include <string>

namespace platform {

void InstallCrashHandler();
// Name of the report for a local time (exposed for tests).
std::string CrashReportName(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform
