#pragma once
// Private-profile INI files with the semantics callers rely on:
//  - reads open the file by path every time; a missing file, section or key yields the default;
//  - string values are read into a 1,024-character buffer (at most 1,023 characters come back);
//  - integer reads parse a leading decimal number (optional sign), the default when there is none;
//  - a write creates the file, the section and the key as needed; an empty-string key or nullptr value
//    rules follow the classic API (see ini.cpp); every write replaces the file atomically
//    (temporary file in the same folder, flush, rename), so readers never see a torn file.
// Files are UTF-8 on disk; section and key names compare without regard to ASCII case.

#include <string>

namespace platform {

constexpr std::size_t kProfileStringBuffer = 1024;

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);
// Returns false when the file could not be written.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);
// Removes a key; returns false when the file could not be written.
bool DeletePrivateProfileKey(const std::string& section, const std::string& key, const std::string& path);

}  // namespace platform
