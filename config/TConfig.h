#pragma once
// The logged-in user's settings in config.ini section "User_%d": chat font, camera index, recent rooms and the
// room display options, loaded into the session context after a login and written back when the user changes
// them.

#include <array>
#include <string>

#include "context/SessionContext.h"

struct RoomMenuItem {
    const char* menuItem;  // name of the room menu item that toggles the option
    const char* key;       // config.ini key
    RoomOption option;
    int defaultValue;
};
extern const RoomMenuItem kRoomMenuItems[kRoomOptionCount];

class TConfig {
  public:
    // Reads the eleven room display options of the self user into the context (any non-zero value is on).
    static void loadRoomMenu(SessionContext* context);
    // The settings load that follows a login: chat font, "devindex", "roomid", then the room options.
    static void loadUserSettings(SessionContext* context);

    // Flips the option of a room menu item and writes its new state ("1"/"0") at once. Returns the new state,
    // or -1 when the item names no option.
    static int toggleRoomMenu(SessionContext* context, const std::string& menuItem);

    static ChatFont readChatFont(int userId);
    static void writeChatFont(int userId, const ChatFont& font);

    // "12,34,56" -> {12, 34, 56}: the first three comma-separated parts by position; an empty part, one that is
    // not a decimal number or one outside the int range gives 0 at its position. A trailing comma adds nothing.
    static std::array<int, kRecentRoomCount> parseRoomIds(const std::string& text);
    // {12, 0, 56} -> "12,56": zero ids are left out, no trailing comma.
    static std::string formatRoomIds(const std::array<int, kRecentRoomCount>& ids);
    // Stores the ids in the context and writes "roomid".
    static void saveRecentRooms(SessionContext* context, const std::array<int, kRecentRoomCount>& ids);
};
