#pragma once
// Private-profile INI files with the semantics callers rely on:
//  - reads open the file by path every time; a missing file, section or key yields the default (trailing
//    spaces of the default are dropped, as the classic reader does);
//  - string values are read into a 1,024-character buffer: at most 1,023 UTF-16 units come back, cut at a
//    character boundary;
//  - a value loses the spaces and tabs around it, then one pair of matching quotes ('...' or "...") around it;
//  - integer reads take the number the value's leading characters spell: blanks, an optional sign, then
//    decimal digits, or hexadecimal after "0x" (octal after "0o", binary after "0b"), up to the first other
//    character; 0 when there is none (an empty value too), in unsigned 32-bit arithmetic, so longer numbers
//    wrap. Only a missing file, section or key gives the default;
//  - a write creates the file, the section and the key as needed; every write replaces the file atomically
//    (temporary file in the same folder, flush, rename) under an exclusive lock on "<path>.lock", so readers
//    never see a torn file and writers in several processes never lose each other's keys;
//  - an empty section or key name, or one holding a line break, "[" / "]" (section) or "=" (key) is refused;
//    line breaks inside a value are written as spaces, so a value can never add keys or sections.
// Files are UTF-8 on disk (a UTF-8 byte-order mark or a UTF-16LE file with its mark is read too and rewritten
// as UTF-8); section and key names compare without regard to ASCII case; the first matching section and key
// win. Lines the reader does not understand (comments, keys without "=") are kept as they are.

#include <string>
#include <vector>

namespace platform {

constexpr std::size_t kProfileStringBuffer = 1024;

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& path);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);
// Returns false when the file could not be written or a name was refused.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);
// Removes a key; returns false when the file could not be written. A missing key is not an error.
bool DeletePrivateProfileKey(const std::string& section, const std::string& key, const std::string& path);
// Removes a whole section with its keys; returns false when the file could not be written.
bool DeletePrivateProfileSection(const std::string& section, const std::string& path);
// Names of the sections, and of the keys of one section, in file order.
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path);
std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& path);

// The integer reading of a value text, as GetPrivateProfileInt applies it (exposed for tests).
int ParseProfileInt(const std::string& text);

}  // namespace platform
