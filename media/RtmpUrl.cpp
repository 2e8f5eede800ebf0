/*
 * Splits a room's RTMP address into the application and the stream path, and appends the user id
 * to both the stream and the full address.
 */
#include "media/RtmpUrl.h"

namespace media {

bool ParseRtmpTarget(const std::string& roomUrl, int user, RtmpTarget* target) {
    static const std::string kScheme = "rtmp://";
    if (roomUrl.compare(0, kScheme.size(), kScheme) != 0) return false;
    std::string rest = roomUrl.substr(kScheme.size());
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t hostEnd = rest.find('/');
    if (hostEnd == 0 || hostEnd == std::string::npos) return false;
    size_t appEnd = rest.find('/', hostEnd + 1);
    if (appEnd == std::string::npos || appEnd == hostEnd + 1 || appEnd + 1 >= rest.size()) return false;
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#') return false;
    target->app = rest.substr(hostEnd + 1, appEnd - hostEnd - 1);
    target->playpath = rest.substr(appEnd + 1) + "/" + std::to_string(user);
    target->url = kScheme + rest + "/" + std::to_string(user);
    return true;
}

}  // namespace media
