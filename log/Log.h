#pragma once
// The trace: short lines with a local time prefix, written from any thread. Lines go to standard error (our
// stand-in for the debugger output channel) as one write each; LogPrint lines also go to the session log file
// while one is open.
//
//   line = "%d-%02d-%02d %02d:%02d:%02d %03d %s\n" (local date and time with milliseconds, message)
//
// The message is formatted into a 2,048-byte buffer and at most its first 1,023 bytes are kept, cut where no
// UTF-8 character is split. Never pass secrets (tokens, passwords, SMS codes, uuid) unmasked: use MaskSecret.

#include <chrono>
#include <functional>
#include <string>

constexpr std::size_t kTraceFormatBuffer = 2048;
constexpr std::size_t kTraceMessageMax = 1023;

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As LogPrint, but only while the debug-output switch is on, and never into the session log file.
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An already-built message; same switch as LogDebug. The text is not interpreted as a format.
void LogDebugText(const std::string& text);

// The process-wide debug-output switch; off at start. A diagnostic build may turn it on.
void SetDebugOutput(bool on);
bool IsDebugOutput();

// Where finished lines go (each with its "\n"). nullptr restores standard error. For tests and embedders.
using TraceOutput = std::function<void(const std::string& line)>;
void SetTraceOutput(TraceOutput output);

// The message as the trace keeps it: at most 1,023 bytes, never a split character, invalid UTF-8 replaced.
std::string TraceMessage(const std::string& formatted);
// The full trace line for a message at a given time.
std::string FormatTraceLine(const std::string& message, std::chrono::system_clock::time_point when);

// "ab****yz": keeps two characters at each end of a long secret, hides everything of a short one. Empty stays
// empty so that a missing value still shows as missing.
std::string MaskSecret(const std::string& secret);
