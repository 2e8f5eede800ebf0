#pragma once
// The debug trace of the platform layer. The platform cannot call the log library (it sits below it), so the
// log installs a sink here at start-up; until then, and after SetTraceSink(nullptr), trace lines are discarded.
// Lines are passed without a trailing newline. The sink may be called from any thread, one line at a time.

#include <functional>
#include <string>

namespace platform {

using TraceSink = std::function<void(const std::string& line)>;

void SetTraceSink(TraceSink sink);
void Trace(const std::string& line);
// printf-style form of Trace; the line is cut at 4,095 bytes.
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
