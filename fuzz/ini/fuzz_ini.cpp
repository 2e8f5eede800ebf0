// Feeds arbitrary bytes as an INI file to the private-profile reader and writer: no crash, values within the
// documented buffer, and a value written is read back.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/text.h"

namespace {

// A folder of its own: the writer keeps a lock file and a temporary file beside the INI file.
std::string TempFolder() {
    char pattern[] = "/tmp/lh-fuzz-ini-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();  // nowhere to work: stop rather than touch a shared folder
    return pattern;
}

// Section and key names that occur in the input, so reads hit existing entries as well as missing ones.
void NamesFrom(const std::string& text, std::vector<std::string>& sections, std::vector<std::string>& keys) {
    std::size_t pos = 0;
    while (pos < text.size() && sections.size() + keys.size() < 16) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line[0] == '[') {
            std::size_t close = line.find(']');
            if (close != std::string::npos) sections.push_back(line.substr(1, close - 1));
        } else {
            std::size_t eq = line.find('=');
            if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = TempFolder();
    static const std::string path = folder + "/fuzz.ini";
    static const int cleanup = std::atexit([] { std::filesystem::remove_all(folder); });
    (void)cleanup;

    std::string text(reinterpret_cast<const char*>(data), size);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    std::vector<std::string> sections{"default", "User_1"};
    std::vector<std::string> keys{"isregedit", "roomid", "skinid"};
    NamesFrom(text, sections, keys);
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            std::string value = platform::GetPrivateProfileString(section, key, "dflt", path);
            // The buffer counts UTF-16 units, so a long CJK value may be longer than 1,023 bytes.
            if (platform::Utf8ToUtf16(value).size() > platform::kProfileStringBuffer - 1) std::abort();
            platform::GetPrivateProfileInt(section, key, -7, path);
        }
    }

    // A plain value written into the fuzzed file reads back unchanged.
    if (platform::WritePrivateProfileString("fuzzsection", "fuzzkey", "value 42", path)) {
        if (platform::GetPrivateProfileString("fuzzsection", "fuzzkey", "", path) != "value 42") std::abort();
        if (platform::GetPrivateProfileInt("fuzzsection", "fuzzkey", 0, path) != 0) std::abort();
    }
    return 0;
}
