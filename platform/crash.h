#pragma once
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) write "core_%d-%02d-%02d_%02d:%02d:%02d.dmp" in the
// current folder (signal, faulting address, backtrace of the faulting thread, loaded modules from
// /proc/self/maps) and end the process by the signal's default action, so the exit status still shows the
// signal. The report is a text file written with async-signal-safe calls only, readable by the user alone
// (0600); a link or anything else but a regular file under its name is left alone and no report is written.
//
// The local time of the name uses the UTC offset in force when the handler was installed (the time-zone
// database cannot be read safely inside a signal handler). A stack overflow is reported on the thread that
// installed the handler and on threads started with platform::StartThread (platform/thread.h): the handler
// runs on the alternate signal stack each of them has.

#include <string>

namespace platform {

void InstallCrashHandler();
// Name of the report for a local time (exposed for tests).
std::string CrashReportName(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform
