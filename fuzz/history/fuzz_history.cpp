// Feeds arbitrary bytes as a login history file (both formats): no crash, entries always have an account, and
// the file written from them never carries a password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/LoginHistory.h"
#include "config/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<HistoryEntry> entries;
    if (!DecodeHistoryFile(bytes, kDefaultHistoryKey, &entries)) return 0;
    for (const HistoryEntry& e : entries)
        if (e.account.empty()) std::abort();
    std::string written = EncodeHistoryFile(entries);
    std::vector<HistoryEntry> again;
    if (!entries.empty() && !DecodeHistoryFile(written, kDefaultHistoryKey, &again)) std::abort();
    for (const HistoryEntry& e : again)
        if (!e.password.empty()) std::abort();
    return 0;
}
