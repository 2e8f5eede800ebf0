// The service's pages the room's buttons open (ranking, garage, shop, recharge, personal centre, the rules) and
// the game the room starts. The pages are the hall's web windows; the room only names the page and its argument.
#include <string>

#include "context/SessionContext.h"
#include "hall/WebWindows.h"
#include "log/Log.h"
#include "room/CWndRoom.h"

namespace {

// A button that opens a reusable web window; withRoom: the room id is the page's argument.
struct RoomWebButton {
    const char* sender;
    int browserId;
    bool withRoom;
};

const RoomWebButton kWebButtons[] = {
    {"btnToolRank", kBrowserRank, true},   {"btnToolPark", kBrowserPark, false},
    {"btnToolShop", kBrowserShop, false},  {"btnChatCharge", kBrowserRecharge, true},
    {"btnxiaofei", kBrowserCenter, false}, {"btnjifen", kBrowserCenter, false},
    {"btnanchor", kBrowserCenter, false},
};

constexpr char kRulesTitle[] = "娱乐玩法规则";
constexpr int kRulesWidth = 1280;
constexpr int kRulesHeight = 900;

}  // namespace

bool CWndRoom::OpenRoomWebPage(const std::string& sender) {
    if (sender == "blindbox_rule") {
        OpenWebDialog(kRulesTitle, GetSessionContext()->UrlUtf8(ProfileUrl::LotteryRuleUrl), kRulesWidth, kRulesHeight);
        return true;
    }
    for (const RoomWebButton& button : kWebButtons) {
        if (sender != button.sender) continue;
        LogPrint("%s room:%d %s opens page %d", "CWndRoom::OpenRoomWebPage", roomId_, button.sender, button.browserId);
        OpenBrowserPage(button.browserId, button.withRoom ? roomId_ : 0);
        return true;
    }
    return false;
}

void CWndRoom::LaunchGame() {
    if (roomId_ < 1) return;
    // The launcher refuses (and traces) while a game it started still runs.
    ::LaunchGame(roomId_);
}
