// One-line logging for the local service: every request and event is one line on stderr.
#pragma once

#include <string>
#include <string_view>

namespace lhdev {

// Writes "<time> <area> <text>" as one line; safe to call from any thread.
void LogLine(std::string_view area, std::string_view text);

// printf-style convenience over LogLine.
void Logf(std::string_view area, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Keeps the first few characters of a secret so lines can be correlated, hides the rest.
std::string MaskSecret(std::string_view secret);

// Turns controls and line breaks into spaces so one event stays one line.
std::string OneLine(std::string_view text, size_t maxLen = 400);

}  // namespace lhdev
