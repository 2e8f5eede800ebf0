#pragma once
// Text helpers shared by every layer: UTF-8 is the internal encoding; UTF-16 only where a fixed field or a
// peer wants it.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

std::u16string Utf8ToUtf16(const std::string& s);  // invalid sequences become U+FFFD
// Appends the code point's UTF-8 bytes (the caller passes a valid scalar value).
void AppendUtf8(std::string& out, char32_t cp);
std::string Utf16ToUtf8(const std::u16string& s);  // unpaired surrogates become U+FFFD
// Longest prefix of s that is at most maxBytes long and does not split a UTF-8 character.
std::string Utf8Truncate(const std::string& s, std::size_t maxBytes);
// Longest prefix of s that is at most maxUnits UTF-16 units and does not split a surrogate pair.
std::u16string Utf16Truncate(const std::u16string& s, std::size_t maxUnits);
// Longest prefix of the UTF-8 text s whose UTF-16 form is at most maxUnits units, cut at a character boundary
// (what survives a copy into a fixed UTF-16 field of maxUnits + 1 units with its terminating zero).
std::string Utf8TruncateUtf16Units(const std::string& s, std::size_t maxUnits);

// ASCII-only case helpers: names of files, sections and keys compare this way.
std::string AsciiToUpper(std::string s);
std::string AsciiToLower(std::string s);
bool AsciiEqualsNoCase(const std::string& a, const std::string& b);
// The lines of text split at "\n" (the separators dropped; a final line without one is kept).
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace platform
