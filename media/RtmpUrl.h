#pragma once
// Where one user's stream lives: a room's RTMP address "rtmp://host[:port]/app/room" plus the user id gives
// application "app" and stream "room/user". The application and stream are handed to the RTMP protocol
// explicitly, because read from the address alone everything before the last slash would be the application.

#include <string>

namespace media {

struct RtmpTarget {
    std::string url;       // rtmp://host:port/app/room/user
    std::string app;       // app
    std::string playpath;  // room/user
};

// False for anything but "rtmp://" with a host, an application and a room path.
bool ParseRtmpTarget(const std::string& roomUrl, int user, RtmpTarget* target);

}  // namespace media
