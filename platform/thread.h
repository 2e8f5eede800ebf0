#pragma once
// Threads of the program. Every thread the program starts (push channel, HTTP workers, media workers, ...) is
// started with StartThread: it gives the thread an alternate signal stack for its whole life. Without one, a
// stack overflow on that thread leaves the crash handler no stack to run on, and the process dies without a
// report.

#include <functional>
#include <thread>

namespace platform {

// Runs `body` on a new thread that has its own alternate signal stack; join or detach the result as any
// std::thread.
std::thread StartThread(std::function<void()> body);

}  // namespace platform
