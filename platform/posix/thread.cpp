#include "platform/thread.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace platform {
namespace {

// Room for the crash report: its writer formats into small fixed buffers and backtrace() walks the frames.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

// The calling thread's alternate signal stack, from construction until destruction.
class ThreadSignalStack {
  public:
    ThreadSignalStack() {
        std::size_t size = kSignalStackBytes;
#ifdef _SC_SIGSTKSZ
        const long wanted = sysconf(_SC_SIGSTKSZ);
        if (wanted > 0) size = std::max(size, static_cast<std::size_t>(wanted));
#endif
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t stack = {};
        stack.ss_sp = memory;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, size);
            return;
        }
        memory_ = memory;
        size_ = size;
    }
    ~ThreadSignalStack() {
        if (memory_ == nullptr) return;
        // The kernel must stop using the stack before it is unmapped.
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, size_);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

std::thread StartThread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        ThreadSignalStack stack;
        if (body) body();
    });
}

}  // namespace platform
