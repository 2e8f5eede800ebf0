/*
 * Holds one process-wide trace sink as a shared_ptr behind a mutex; Trace copies the pointer, so
 * the sink it calls stays alive even if SetTraceSink replaces it meanwhile.
 */
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_sinkMutex;
std::shared_ptr<const TraceSink> g_sink;

}  // namespace

void SetTraceSink(TraceSink sink) {
    std::shared_ptr<const TraceSink> next;
    // An empty function is stored as null, so Trace skips it.
    if (sink) next = std::make_shared<const TraceSink>(std::move(sink));
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(next);
}

void Trace(const std::string& line) {
    std::shared_ptr<const TraceSink> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    // Called outside the lock so a sink may itself trace or replace the sink.
    if (sink) (*sink)(line);
}

void TraceFormat(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Only a negative result (an encoding error) is dropped; a longer result was cut to fit the
    // buffer.
    if (n < 0) return;
    Trace(buffer);
}

}  // namespace platform
