/*
 * Writes timestamped single-line log entries to stderr. LogLine builds the whole line, flattened
 * by OneLine, before taking the mutex, so threads wait only for the write itself. Logf formats
 * into a buffer and hands it to LogLine.
 */
#include "DevLog.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace lhdev {

namespace {
std::mutex g_logMutex;
}

void LogLine(std::string_view area, std::string_view text) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    std::string line;
    line.reserve(text.size() + area.size() + 20);
    line += stamp;
    line += ' ';
    line += area;
    line += ' ';
    line += OneLine(text, 2000);
    line += '\n';
    // Flushed after each write so lines show up at once even when stderr is buffered.
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Logf(std::string_view area, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    // Output longer than 2047 characters is cut by vsnprintf.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    LogLine(area, buf);
}

std::string MaskSecret(std::string_view secret) {
    if (secret.empty()) return "";
    // Secrets of up to six characters are hidden entirely; "abcdefgh" becomes "abcd****".
    if (secret.size() <= 6) return "****";
    return std::string(secret.substr(0, 4)) + "****";
}

std::string OneLine(std::string_view text, size_t maxLen) {
    std::string out;
    out.reserve(std::min(text.size(), maxLen));
    for (char c : text) {
        // "..." is added only when characters remain past maxLen; text of exactly maxLen is kept
        // whole.
        if (out.size() >= maxLen) {
            out += "...";
            break;
        }
        unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    return out;
}

}  // namespace lhdev
