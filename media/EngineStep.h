#pragma once
// One step of an engine thread's work (a frame, an audio block, a connection) run so that memory running out
// inside it, in the engine or in a window's notify, drops that step with a trace instead of ending the process.

#include <new>
#include <stdexcept>

#include "platform/trace.h"

namespace media {

// Traces the first failure of a thread and every 100th after it, so a machine short of memory does not also
// fill the trace.
inline void TraceDroppedStep(const char* what) {
    thread_local int failures = 0;
    if (failures++ % 100 == 0)
        platform::TraceFormat("media: %s dropped: out of memory (%d times on this thread)", what, failures);
}

// Runs step(); false when it ran out of memory (std::bad_alloc, or std::length_error for a size no allocation
// can have) and was dropped.
template <class Step>
bool RunEngineStep(const char* what, Step&& step) {
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        TraceDroppedStep(what);
    } catch (const std::length_error&) {
        TraceDroppedStep(what);
    }
    return false;
}

}  // namespace media
