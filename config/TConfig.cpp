/*
 * Moves a user's room options, chat font and recent rooms between config.ini and the
 * SessionContext. kRoomMenuItems ties each room-menu name to its config key, RoomOption and
 * default. loadUserSettings reads the font, device index and recent rooms, then the options;
 * toggleRoomMenu flips one option in the context and writes it at once. Every call uses the
 * section of the context's own user id, so that id must be set first. Recent room ids travel as
 * comma-separated text through parseRoomIds and formatRoomIds.
 */
#include "config/TConfig.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "config/ConfigFile.h"
#include "log/Log.h"

// Menu names and config keys differ in some rows ("shilegiftplayer" stores "isgifteffect",
// "autoopenprivate" stores "autoopenmic"). toggleRoomMenu matches the menu name; loadRoomMenu
// reads the key. Only AutoOpenMic defaults to on.
const RoomMenuItem kRoomMenuItems[kRoomOptionCount] = {
    {"shiledpublicchat", kKeyIsPublicChat, RoomOption::HidePublicChat, kDefaultRoomOptionFlag},
    {"shiledprivatechat", kKeyIsPrivateChat, RoomOption::HidePrivateChat, kDefaultRoomOptionFlag},
    {"shilegiftplayer", kKeyIsGiftEffect, RoomOption::HideGiftEffect, kDefaultRoomOptionFlag},
    {"shilesmallspeaker", kKeyIsSmallSpeaker, RoomOption::HideSmallSpeaker, kDefaultRoomOptionFlag},
    {"shilesmallgift", kKeyCanSmallGiftForbid, RoomOption::HideSmallGift, kDefaultRoomOptionFlag},
    {"shiletemshowgifttip", kKeyShileteShowGiftTip, RoomOption::HideGiftTip, kDefaultRoomOptionFlag},
    {"shilegiftroll", kKeyShileGiftRoll, RoomOption::HideGiftRoll, kDefaultRoomOptionFlag},
    {"shiletemshowcolorworld", kKeyShiletemShowColorWorld, RoomOption::HideColorWords, kDefaultRoomOptionFlag},
    {"shileinoutmsg", kKeyShileInOutMsg, RoomOption::HideInOutMsg, kDefaultRoomOptionFlag},
    {"shileLotteryGift", kKeyShileLotteryGift, RoomOption::HideLotteryGift, kDefaultRoomOptionFlag},
    {"autoopenprivate", kKeyAutoOpenMic, RoomOption::AutoOpenMic, kDefaultAutoOpenMic},
};

void TConfig::loadRoomMenu(SessionContext* context) {
    std::string section = UserSection(context->SelfUserId());
    for (const RoomMenuItem& item : kRoomMenuItems) {
        // A nonzero leading number turns the option on; a missing or non-numeric value uses the
        // row's default.
        context->SetRoomOption(item.option, ReadConfigInt(item.key, item.defaultValue, section) != 0);
    }
    LogDebug("end %s", "TConfig::loadRoomMenu");
}

void TConfig::loadUserSettings(SessionContext* context) {
    int userId = context->SelfUserId();
    std::string section = UserSection(userId);
    context->chatFont = readChatFont(userId);
    context->deviceIndex = ReadConfigInt(kKeyDevIndex, kDefaultDevIndex, section);
    context->recentRooms = parseRoomIds(ReadConfigString(kKeyRoomId, section));
    loadRoomMenu(context);
}

// Returns the new state as 1 or 0, or -1 for an unknown name, which changes nothing. The write's
// result is ignored; the context holds the new state either way.
int TConfig::toggleRoomMenu(SessionContext* context, const std::string& menuItem) {
    for (const RoomMenuItem& item : kRoomMenuItems) {
        if (menuItem != item.menuItem) continue;
        bool on = !context->RoomOptionOn(item.option);
        context->SetRoomOption(item.option, on);
        WriteConfigString(item.key, on ? "1" : "0", UserSection(context->SelfUserId()));
        return on ? 1 : 0;
    }
    return -1;
}

// An empty face or colour, or a size of 0, falls back to the defaults; a non-numeric size already
// gets 10 from ReadConfigInt. A negative size is kept as read.
ChatFont TConfig::readChatFont(int userId) {
    std::string section = UserSection(userId);
    ChatFont font;
    font.face = ReadConfigString(kKeyFontName, section);
    if (font.face.empty()) font.face = kDefaultFontName;
    font.size = ReadConfigInt(kKeyFontSize, kDefaultFontSize, section);
    if (font.size == 0) font.size = kDefaultFontSize;
    font.colour = ReadConfigString(kKeyFontColor, section);
    if (font.colour.empty()) font.colour = kDefaultFontColor;
    font.bold = ReadConfigInt(kKeyFontBold, kDefaultFontFlag, section) != 0;
    font.italic = ReadConfigInt(kKeyFontItalic, kDefaultFontFlag, section) != 0;
    font.underline = ReadConfigInt(kKeyFontUnderline, kDefaultFontFlag, section) != 0;
    return font;
}

// One file write per key, six in all. A size of 0 written here reads back as 10.
void TConfig::writeChatFont(int userId, const ChatFont& font) {
    std::string section = UserSection(userId);
    WriteConfigString(kKeyFontName, font.face, section);
    WriteConfigString(kKeyFontSize, std::to_string(font.size), section);
    WriteConfigString(kKeyFontColor, font.colour, section);
    WriteConfigString(kKeyFontBold, font.bold ? "1" : "0", section);
    WriteConfigString(kKeyFontItalic, font.italic ? "1" : "0", section);
    WriteConfigString(kKeyFontUnderline, font.underline ? "1" : "0", section);
}

namespace {

// A decimal int with nothing else but blanks around it; 0 when the text is empty, not a number or out of range.
int RoomIdOf(std::string_view part) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    int id = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), id);
    // Blanks are trimmed first, so " 12 " gives 12. "12a", "", "+5" and out-of-range text such as
    // "99999999999" all give 0.
    if (error != std::errc() || end != part.data() + part.size()) return 0;
    return id;
}

}  // namespace

// Fills slots in order, and an unparsable part keeps its position as 0: with three slots, "5,x,7"
// gives {5,0,7}. Parts beyond the last slot are ignored, and an empty text gives all zeros.
std::array<int, kRecentRoomCount> TConfig::parseRoomIds(const std::string& text) {
    std::array<int, kRecentRoomCount> ids{};
    std::string_view rest = text;
    for (std::size_t position = 0; position < ids.size() && !rest.empty(); ++position) {
        const std::size_t comma = rest.find(',');
        ids[position] = RoomIdOf(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return ids;
}

// Zeros are skipped, so {5,0,7} writes "5,7", which parses back as {5,7,0}: a gap closes on a
// round trip.
std::string TConfig::formatRoomIds(const std::array<int, kRecentRoomCount>& ids) {
    std::string text;
    for (int id : ids) {
        if (id == 0) continue;
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    return text;
}

// The context takes the ids before the write and keeps them even if the write fails.
void TConfig::saveRecentRooms(SessionContext* context, const std::array<int, kRecentRoomCount>& ids) {
    context->recentRooms = ids;
    WriteConfigString(kKeyRoomId, formatRoomIds(ids), UserSection(context->SelfUserId()));
}
