// Feeds arbitrary text to the server profile loader: it must never crash, and whatever it stores must fit the
// fixed fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ServerProfile.h"
#include "log/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SessionContext* context = [] {
        SetTraceOutput([](const std::string&) {});
        return new SessionContext();
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Hosts stay unresolved: the fuzzer must not wait for name lookups.
    auto keep = [](const std::string& host) { return host; };
    for (const char* profile : {kProfileTest, kProfileOnline}) {
        LoadServerProfile(context, text, profile, keep);
        for (const ProfileUrlKey& key : kProfileUrlKeys) {
            if (context->Url(key.field).size() > static_cast<std::size_t>(kProfileUrlUnits - 1)) std::abort();
        }
        for (const LoginServer& server : context->loginServers) {
            if (server.port < 0 || server.port > 65535) std::abort();
        }
    }
    return 0;
}
