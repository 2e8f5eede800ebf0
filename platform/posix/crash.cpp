/*
 * Installs handlers for fatal signals. On the first such signal, the handler writes a plain-text
 * report into the current working directory, then lets the process die by that signal's default
 * action. InstallCrashHandler must run first, because it does the work the handler cannot do
 * safely later: it loads the unwinder, captures the local-time offset and sets up an alternate
 * stack. OnFatalSignal admits a single thread through g_reporting. WriteReport builds the file
 * name and contents from fixed buffers and raw system calls through ReportWriter, interleaved with
 * direct writes by backtrace_symbols_fd and CopyFileTo.
 */
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// Signals treated as crashes; each one gets OnFatalSignal.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// Set by the first thread to enter the handler; later fatal signals from other threads park
// instead of starting a second report.
std::atomic<bool> g_reporting{false};
// Captured once at install because time-zone lookup cannot be used inside a signal handler, so it
// stays fixed for the life of the process.
long g_utcOffsetSeconds = 0;
// The handler runs on this stack (SA_ONSTACK), so it still has room when the fault was an overflow
// of the thread's own stack.
alignas(16) char g_alternateStack[64 * 1024];

// Formats into a fixed buffer and writes it out; only async-signal-safe calls.
class ReportWriter {
  public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    // Whatever is still buffered reaches the descriptor when the writer leaves scope.
    ~ReportWriter() { Flush(); }

    ReportWriter& Text(const char* s) {
        while (*s) Char(*s++);
        return *this;
    }
    // Writes value in base ten, zero-padded to width digits: Decimal(7, 2) gives "07" and
    // Decimal(-5, 3) gives "-005". The magnitude is taken in unsigned arithmetic, so negating the
    // most negative value does not overflow.
    ReportWriter& Decimal(long long value, int width = 0) {
        char digits[24];
        int n = 0;
        unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < width) digits[n++] = '0';
        if (value < 0) Char('-');
        while (n) Char(digits[--n]);
        return *this;
    }
    ReportWriter& Hex(std::uintptr_t value) {
        Text("0x");
        // Two hex digits per byte is room for every value; no leading zeros are written, so 0
        // prints as 0x0.
        char digits[2 * sizeof value];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value);
        while (n) Char(digits[--n]);
        return *this;
    }
    // Loops over partial writes; on an error the rest of the buffer is dropped rather than
    // retried.
    void Flush() {
        const char* p = buffer_;
        while (length_ > 0) {
            ssize_t n = write(fd_, p, length_);
            if (n <= 0) break;
            p += n;
            length_ -= static_cast<std::size_t>(n);
        }
        length_ = 0;
    }

  private:
    void Char(char c) {
        // A full buffer is flushed first, so text of any length passes through the 512 bytes.
        if (length_ == sizeof buffer_) Flush();
        buffer_[length_++] = c;
    }

    int fd_;
    char buffer_[512];
    std::size_t length_ = 0;
};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian), without the C library's time-zone code.
void CivilFromDays(long long days, int& year, int& month, int& day) {
    // Shifts the count so that each 400-year era of 146097 days begins on 1 March, which puts the
    // leap day at the end of a year. Traced for days = 0: era 4, doe 135080, yoe 369, doy 306, mp
    // 10, giving day 1, month 1, year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Floor division, so negative counts fall into the era before rather than rounding toward
    // zero.
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Instruction address from the saved machine context; 0 when there is no context or the
// architecture is not one listed below.
std::uintptr_t FaultingPc(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

// Copies with plain read and write only; on any error it stops quietly and keeps what was already
// copied.
void CopyFileTo(const char* path, int out) {
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                close(in);
                return;
            }
            done += w;
        }
    }
    close(in);
}

void WriteReport(int sig, siginfo_t* info, void* context) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long local = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
    // Floor division keeps secondOfDay within 0..86399 before 1970 too: local = -1 gives days = -1
    // and secondOfDay = 86399, the last second of the day before the epoch.
    long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    long long secondOfDay = local - days * 86400;
    int year, month, day;
    CivilFromDays(days, year, month, day);
    int hour = static_cast<int>(secondOfDay / 3600), minute = static_cast<int>(secondOfDay / 60 % 60),
        second = static_cast<int>(secondOfDay % 60);

    // "core_%d-%02d-%02d_%02d:%02d:%02d.dmp", built without snprintf.
    char name[64];
    {
        // Capped at 60 characters, so the terminator written afterwards always fits in name.
        int n = 0;
        auto put = [&](long long value, int width) {
            char digits[24];
            int k = 0;
            do {
                digits[k++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value > 0);
            while (k < width) digits[k++] = '0';
            while (k && n < 60) name[n++] = digits[--k];
        };
        auto text = [&](const char* s) {
            while (*s && n < 60) name[n++] = *s++;
        };
        text("core_"), put(year, 0), text("-"), put(month, 2), text("-"), put(day, 2), text("_"), put(hour, 2);
        text(":"), put(minute, 2), text(":"), put(second, 2), text(".dmp");
        name[n] = '\0';
    }

    // The report is the user's alone. A link planted under its name is not followed, and nothing but a
    // regular file is written (O_NONBLOCK: opening a FIFO must not hang the dying process).
    int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st;
    // fchmod and ftruncate make an existing report of the same name private and empty before it is
    // reused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    {
        // Each writer is flushed by its scope before backtrace_symbols_fd and CopyFileTo write to
        // fd directly, so the buffered text lands ahead of theirs and the sections stay in order.
        ReportWriter out(fd);
        out.Text("lanternhall crash report\n");
        out.Text("signal: ").Decimal(sig).Text(" (").Text(SignalName(sig)).Text(")\n");
        out.Text("code: ").Decimal(info ? info->si_code : 0).Text("\n");
        out.Text("address: ").Hex(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr)).Text("\n");
        out.Text("pc: ").Hex(FaultingPc(context)).Text("\n");
        out.Text("pid: ").Decimal(getpid()).Text("\n");
        out.Text("thread: ").Decimal(static_cast<long long>(syscall(SYS_gettid))).Text("\n");
        out.Text("time: ").Decimal(year).Text("-").Decimal(month, 2).Text("-").Decimal(day, 2).Text(" ");
        out.Text("").Decimal(hour, 2).Text(":").Decimal(minute, 2).Text(":").Decimal(second, 2).Text("\n");
        out.Text("\nbacktrace:\n");
    }
    void* frames[kMaxFrames];
    // backtrace_symbols_fd writes straight to the descriptor instead of allocating strings as
    // backtrace_symbols does.
    int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    {
        ReportWriter out(fd);
        out.Text("\nmodules:\n");
    }
    // The process's memory map lets the addresses above be matched to the loaded modules.
    CopyFileTo("/proc/self/maps", fd);
    fsync(fd);
    close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    // exchange makes exactly one thread the reporter, even when several fault at once.
    if (g_reporting.exchange(true)) {
        // Another thread is writing the report and will end the process.
        for (;;) pause();
    }
    WriteReport(sig, info, context);
    // The signal is blocked while its handler runs: the re-raised one is delivered, with the default action,
    // as the handler returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // Restoring the default action first means the re-raised signal ends the process instead of
    // calling this handler again.
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

}  // namespace

void InstallCrashHandler() {
    // backtrace() loads the unwinder on first use, which allocates; do it now rather than after a crash.
    void* warm[2];
    // A two-frame call is enough to trigger the first-use loading.
    backtrace(warm, 2);

    time_t now = time(nullptr);
    struct tm local;
    // If localtime_r fails, the offset stays 0 and report times are in UTC.
    if (localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;

    // Without a stack of its own the handler cannot run after a stack overflow.
    stack_t stack = {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Every fatal signal is masked while the handler runs, so a second fault of another kind waits
    // instead of interrupting the report.
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

// Same name pattern that WriteReport assembles by hand, built with snprintf for use outside a
// signal handler; fields other than the year are zero-padded to two digits.
std::string CrashReportName(int year, int month, int day, int hour, int minute, int second) {
    char name[64];
    std::snprintf(name, sizeof name, "core_%d-%02d-%02d_%02d:%02d:%02d.dmp", year, month, day, hour, minute, second);
    return name;
}

}  // namespace platform
