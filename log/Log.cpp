#include "log/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "log/LogFile.h"
#include "platform/text.h"

namespace {

std::atomic<bool> g_debugOutput{false};

std::mutex g_outputMutex;
std::shared_ptr<const TraceOutput> g_output;

void WriteStandardError(const std::string& line) {
    // stderr is unbuffered: one fwrite is one write, so lines of concurrent threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string FormatMessage(const char* format, va_list args) {
    char buffer[kTraceFormatBuffer];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n <= 0) return {};
    std::size_t len = static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1;
    return std::string(buffer, len);
}

void Emit(const std::string& formatted, bool toSessionLog) {
    if (formatted.empty()) return;
    std::string line = FormatTraceLine(TraceMessage(formatted), std::chrono::system_clock::now());
    std::shared_ptr<const TraceOutput> output;
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        output = g_output;
    }
    if (output) {
        (*output)(line);
    } else {
        WriteStandardError(line);
    }
    if (toSessionLog) CLogFile::Instance()->Write(line);
}

}  // namespace

void LogPrint(const char* format, ...) {
    if (!format || !*format) return;
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    Emit(message, true);
}

void LogDebug(const char* format, ...) {
    if (!format || !*format || !g_debugOutput.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    Emit(message, false);
}

void LogDebugText(const std::string& text) {
    if (text.empty() || !g_debugOutput.load(std::memory_order_relaxed)) return;
    Emit(text, false);
}

void SetDebugOutput(bool on) { g_debugOutput.store(on); }

bool IsDebugOutput() { return g_debugOutput.load(); }

void SetTraceOutput(TraceOutput output) {
    std::shared_ptr<const TraceOutput> next;
    if (output) next = std::make_shared<const TraceOutput>(std::move(output));
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_output = std::move(next);
}

std::string TraceMessage(const std::string& formatted) {
    // Plain ASCII within the limit comes back from the round trip unchanged: most lines are, and some are written
    // for every member of a room.
    if (formatted.size() <= kTraceMessageMax &&
        std::all_of(formatted.begin(), formatted.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return formatted;
    // The round trip through UTF-16 is the conversion the line goes through; it also replaces invalid bytes, so
    // the trace never carries a broken sequence into a terminal or a log viewer.
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(platform::Utf8Truncate(formatted, kTraceMessageMax)));
}

std::string FormatTraceLine(const std::string& message, std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    auto sinceEpoch = when.time_since_epoch();
    int millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch))
                                      .count());
    // The date and time change once a second: each thread keeps the last one it wrote.
    thread_local std::time_t cachedSeconds = -1;
    thread_local char cachedPrefix[48];
    thread_local int cachedLength = 0;
    if (seconds != cachedSeconds || cachedLength <= 0) {
        std::tm tmLocal{};
        localtime_r(&seconds, &tmLocal);
        cachedLength =
            std::snprintf(cachedPrefix, sizeof cachedPrefix, "%d-%02d-%02d %02d:%02d:%02d ", tmLocal.tm_year + 1900,
                          tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec);
        cachedLength = std::clamp(cachedLength, 0, static_cast<int>(sizeof cachedPrefix) - 1);
        cachedSeconds = seconds;
    }
    std::string line;
    line.reserve(static_cast<std::size_t>(cachedLength) + 5 + message.size());
    line.append(cachedPrefix, static_cast<std::size_t>(cachedLength));
    const char digits[5] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                            static_cast<char>('0' + millis % 10), ' ', '\0'};
    line.append(digits, 4);
    line += message;
    line += '\n';
    return line;
}

std::string MaskSecret(const std::string& secret) {
    if (secret.empty()) return {};
    std::string clean = platform::Utf16ToUtf8(platform::Utf8ToUtf16(secret));
    std::vector<std::size_t> starts;  // byte offset of every character
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if ((static_cast<unsigned char>(clean[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.size() <= 8) return "****";
    return clean.substr(0, starts[2]) + "****" + clean.substr(starts[starts.size() - 2]);
}
