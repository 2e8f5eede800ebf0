/*
 * Thin wrappers that turn a key and section into one private-profile call on the config.ini path,
 * so each read or write touches the file directly; user sections are named from the id.
 */
#include "config/ConfigFile.h"

#include <cstdio>

#include "context/WorkingPaths.h"
#include "platform/ini.h"

std::string UserSection(int userId) {
    char section[32];
    // "User_" and an int come to at most 16 characters ("User_-2147483648"), so the 32-byte buffer
    // never cuts the name.
    std::snprintf(section, sizeof section, "User_%d", userId);
    return section;
}

std::string ReadConfigString(const std::string& key, const std::string& section) {
    return platform::GetPrivateProfileString(section, key, "", ConfigIniPath());
}

bool WriteConfigString(const std::string& key, const std::string& value, const std::string& section) {
    return platform::WritePrivateProfileString(section, key, value, ConfigIniPath());
}

int ReadConfigInt(const std::string& key, int defaultValue, const std::string& section) {
    return platform::GetPrivateProfileInt(section, key, defaultValue, ConfigIniPath());
}
