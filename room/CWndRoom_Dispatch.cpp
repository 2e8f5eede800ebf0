// The room page's routing: window messages, room events (WM_PUSH_EVENT), HTTP results (WM_HTTP_RESPONSE), page
// commands of the chat browser (WM_PAGE_COMMAND), menu choices (WM_MENU_COMMAND) and the toolkit's
// notifications. Each routing is one table; a page drops whatever is not for the room it shows now.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "browser/PageCommand.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "dui/UIlib.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "ui/CMemberList1.h"
#include "ui/MenuStore.h"

// Room events: every type a room handles, with its handler (a seam where the feature is still to come).
const CWndRoom::RoomEventRoute CWndRoom::kRoomEvents[] = {
    {MSG_ROOM_GIFT, &CWndRoom::OnGiftEffectNotice, "OnGiftEffectNotice"},
    {MSG_GIFT_BROADCAST, &CWndRoom::OnGiftNotice2, "OnGiftNotice2"},
    {MSG_ROOM_SIEGE, &CWndRoom::OnSiegeNotice, "OnSiegeNotice"},
    {MSG_ROOM_COUNT, &CWndRoom::OnRoomCount, "OnRoomCount"},
    {MSG_USER_JOIN_ROOM, &CWndRoom::OnUserJoinRoomEvent, "OnUserJoinRoomEvent"},
    {MSG_ROOM_NOTICE, &CWndRoom::OnRoomNoticeInfo, "OnRoomNoticeInfo"},
    {MSG_ROOM_WELCOME, &CWndRoom::OnRoomWelcomInfo, "OnRoomWelcomInfo"},
    {MSG_MIC_ON_LINE, &CWndRoom::OnRoomMicOnLine, "OnRoomMicOnLine"},
    {MSG_ROOM_MESSAGE, &CWndRoom::OnRoomBroadcast, "OnRoomBroadcast"},
    {MSG_CHAT_TEXT, &CWndRoom::OnRoomChatText, "OnRoomChatText"},
    {MSG_USER_EXIT_ROOM, &CWndRoom::OnUserExitRoomEvent, "OnUserExitRoomEvent"},
    {MSG_ROOM_KICKOUT, &CWndRoom::OnUserKickoutRoom, "OnUserKickoutRoom"},
    {MSG_ROOM_MEDIA, &CWndRoom::OnRoomMediaChange, "OnRoomMediaChange"},
    {MSG_LINK_MIC_INVITE, &CWndRoom::OnLinkRequest, "OnLinkRequest"},
    {MSG_SECRET_MIC, &CWndRoom::OnLinkAnswer, "OnLinkAnswer"},
    {MSG_ROOM_DICE, &CWndRoom::OnDiceNotify, "OnDiceNotify"},
    {MSG_ROOM_SEAL, &CWndRoom::OnRoomSealNotice, "OnRoomSealNotice"},
    {8007, &CWndRoom::OnGiftListNotice, "OnGiftListNotice"},
    {11012, &CWndRoom::OnVideoStartEvent, "OnVideoStartEvent"},
};

// HTTP results the room acts on.
const CWndRoom::HttpRoute CWndRoom::kHttpResults[] = {
    {REQ_ROOM_SEND_GIFT, &CWndRoom::OnServerHint, false, "OnServerHint"},
    {REQ_ROOM_UP_VIDEO, &CWndRoom::OnServerHint, false, "OnServerHint"},
    {REQ_ROOM_DOWN_VIDEO, &CWndRoom::OnNothing, false, "OnNothing"},
    {REQ_ROOM_NOTICE_SETTING, &CWndRoom::OnNoticeSettingResult, false, "OnNoticeSettingResult"},
    {REQ_ROOM_BLACKLIST, &CWndRoom::OnBlacklistResult, false, "OnBlacklistResult"},
    {REQ_ROOM_MANAGEMENT, &CWndRoom::OnManagerListResult, false, "OnManagerListResult"},
    {REQ_ROOM_GET_BACKPACKED, &CWndRoom::OnBackpackList, true, "OnBackpackList"},
    {REQ_ROB_RED_PACKET, &CWndRoom::OnRedPacketRefused, false, "OnRedPacketRefused"},
    {REQ_ROOM_KICKOUT, &CWndRoom::OnKickoutResult, false, "OnKickoutResult"},
};

// Page commands of the chat page; codes 6, 22 and 23 are not the room's.
const CWndRoom::PageRoute CWndRoom::kPageCommands[] = {
    {PAGE_CMD_LOAD_URL, &CWndRoom::OnChatPageLoaded, "OnChatPageLoaded"},
    {PAGE_CMD_PAGE_LOADED, &CWndRoom::OnPageLoadFinished, "OnPageLoadFinished"},
    {PAGE_CMD_MEMBER, &CWndRoom::OnPageMember, "OnPageMember"},
    {PAGE_CMD_THANKS, &CWndRoom::OnPageThanks, "OnPageThanks"},
    {PAGE_CMD_LUCKY_INFO, &CWndRoom::OnPageLuckyInfo, "OnPageLuckyInfo"},
    {PAGE_CMD_CONN_VIDEO, &CWndRoom::OnPageConnVideo, "OnPageConnVideo"},
    {PAGE_CMD_RED_PACKET, &CWndRoom::OnPageRedPacket, "OnPageRedPacket"},
    {PAGE_CMD_WELCOME, &CWndRoom::OnPageWelcome, "OnPageWelcome"},
    {PAGE_CMD_GAME, &CWndRoom::OnPageGame, "OnPageGame"},
    {PAGE_CMD_BLIND_BOX, &CWndRoom::OnPageBlindBox, "OnPageBlindBox"},
    {PAGE_CMD_DOWNLOAD, &CWndRoom::OnPageDownload, "OnPageDownload"},
    {PAGE_CMD_LOCK_PRIVATE, &CWndRoom::OnPageLockPrivate, "OnPageLockPrivate"},
};

namespace {

// Menu items by prefix: members, seats, and the chat options for everything else.
struct MenuRoute {
    // Only the start of the item name is compared; an empty prefix matches every item.
    const char* prefix;
    // Each handler gets the full item name, prefix included, and the item's user data.
    void (CWndRoom::*handler)(const std::string& item, const std::string& userData);
    const char* name;
};
// Routes are tried in order, so the catch-all empty prefix has to come after the specific ones.
const MenuRoute kMenuRoutes[] = {
    {"member_", &CWndRoom::OnMemberMenuCommand, "OnMemberMenuCommand"},
    {"mic_", &CWndRoom::OnSeatMenuCommand, "OnSeatMenuCommand"},
    {"", &CWndRoom::OnChatOptionCommand, "OnChatOptionCommand"},
};

// A positive decimal user id, or 0.
std::int32_t UserIdOf(const std::string& text) {
    // Empty text or more than ten characters gives 0. Ten digits is the most a 32-bit positive
    // value can need, so atoll below cannot overflow.
    if (text.empty() || text.size() > 10) return 0;
    // Any sign, space or other non-digit rejects the whole text.
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    long long value = std::atoll(text.c_str());
    // Zero and anything above 0x7FFFFFFF give 0, for example "9999999999" gives 0, while
    // "2147483647" is returned as it is.
    return value > 0 && value <= 0x7FFFFFFF ? static_cast<std::int32_t>(value) : 0;
}

}  // namespace

// Builds the list from the event table in table order, so it always matches what OnRoomEvent can
// route.
std::vector<int> CWndRoom::RoutedEventTypes() {
    std::vector<int> types;
    for (const RoomEventRoute& route : kRoomEvents) types.push_back(route.type);
    return types;
}

// Built from the HTTP table in the same way, so the codes listed are exactly the ones OnHttpResult
// routes.
std::vector<int> CWndRoom::RoutedHttpCodes() {
    std::vector<int> codes;
    for (const HttpRoute& route : kHttpResults) codes.push_back(route.code);
    return codes;
}

// ---- window messages --------------------------------------------------------------------------------------------

dui::LRESULT CWndRoom::HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam) {
    // Enter is taken here only when the chat box or the member search box has the focus; returning
    // 1 keeps the base window from also acting on that key. Enter anywhere else falls through to
    // the base handler.
    if (msg == dui::WM_KEYDOWN && wParam == static_cast<dui::WPARAM>(dui::VK_RETURN)) {
        dui::CControlUI* focus = m_pm.GetFocus();
        if (focus && focus == m_pm.FindControl("chat_richedit")) {
            SendChatLine();
            return 1;
        }
        if (focus && focus == m_pm.FindControl("edit_find")) {
            OnMemberFilterText();
            return 1;
        }
    }
    return CWndSkin::HandleMessage(msg, wParam, lParam);
}

dui::LRESULT CWndRoom::HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) {
    // Every case below counts as handled; only the default case clears the flag before passing the
    // message on, so the base class can set it again.
    handled = true;
    switch (msg) {
        case dui::WM_TIMER:
            OnTimer(static_cast<unsigned>(wParam));
            return 0;
        case WM_MENU_COMMAND:
            // wParam carries a pointer to the menu packet; a null pointer is ignored.
            if (const auto* packet = reinterpret_cast<const MenuCommandPacket*>(wParam)) OnMenuCommand(*packet);
            return 0;
        case WM_PAGE_COMMAND: {
            const char* argument = reinterpret_cast<const char*>(lParam);
            // A null argument pointer becomes an empty string, so page handlers never see null.
            // The handler's own result is returned to the sender.
            return OnPageCommand(static_cast<int>(wParam), argument ? argument : "");
        }
        case WM_VIDEO_BOTTOM_REFRESH:
            RefreshSeatBars();
            return 0;
        case WM_ROOM_COMMAND:
            // lParam is narrowed to a 32-bit value before it reaches the seat handler.
            OnSeatCommand(static_cast<int>(wParam), static_cast<std::int32_t>(lParam));
            return 0;
        case WM_HTTP_RESPONSE:
            OnHttpResult(wParam, lParam);
            return 0;
        case WM_PUSH_EVENT:
            OnRoomEvent(wParam, lParam);
            return 0;
        default:
            handled = false;
            return CWndSkin::HandleCustomMessage(msg, wParam, lParam, handled);
    }
}

// ---- room events ------------------------------------------------------------------------------------------------

void CWndRoom::OnRoomEvent(dui::WPARAM roomWord, dui::LPARAM slot) {
    int forRoom = static_cast<int>(roomWord);
    // A page with no room (id below 1) drops every event, even one that names room 0. An event for
    // room 5 reaching a page that shows room 7 is also dropped.
    if (roomId_ < 1 || forRoom != roomId_) {
        LogPrint("room:%d drop event of room %d", roomId_, forRoom);
        return;
    }
    PushRecord record;
    CDataWork* data = GetDataWork();
    // The ring alone knows which handles name a record: it may have grown past its first size.
    bool handle = slot >= 0 && slot <= std::numeric_limits<std::int32_t>::max();
    // A slot below 0 or above the 32-bit maximum is rejected before the cast. A missing data store
    // or a failed lookup is logged the same way, and nothing is routed.
    if (!data || !handle || !data->GetRecord(static_cast<int>(slot), &record)) {
        LogPrint("room:%d event slot %ld empty", roomId_, static_cast<long>(slot));
        return;
    }
    // The first route whose type matches wins. lastRoute_ is set before the call, so it names the
    // handler that is running. A kind with no route is only logged.
    for (const RoomEventRoute& route : kRoomEvents) {
        if (route.type != record.kind) continue;
        lastRoute_ = route.name;
        (this->*route.handler)(record);
        return;
    }
    LogPrint("room:%d event %d not handled", roomId_, record.kind);
}

void CWndRoom::OnRoomCount(const PushRecord& record) {
    // The first payload word is taken as the online count. The header is redrawn with it, and the
    // same record then goes on to OnFortuneNotice.
    onlineCount_ = record.payload.word0;
    onlineCountKnown_ = true;
    RefreshHeader();
    OnFortuneNotice(record);
}

void CWndRoom::OnVideoStartEvent(const PushRecord&) {
    // A second start event must not run InitVideo again once the video is up.
    if (videoStarted_) {
        LogPrint("room:%d video already started", roomId_);
        return;
    }
    InitVideo();
}

// ---- HTTP results -----------------------------------------------------------------------------------------------

void CWndRoom::OnHttpResult(dui::WPARAM wParam, dui::LPARAM slot) {
    // The hall's notice that gift pictures arrived carries no result slot.
    if (wParam == static_cast<dui::WPARAM>(kGiftPictureNotice)) {
        // This check comes before any slot is read, so lParam is ignored for this notice.
        ReloadGiftPanel();
        return;
    }
    tagRequestInfo result;
    // If no result can be taken from the slot, nothing is routed or dropped.
    if (!CHttpWork::GetInstance()->TakeResult(static_cast<int>(slot), &result)) {
        LogPrint("room:%d result slot %ld out of range", roomId_, static_cast<long>(slot));
        return;
    }
    for (const HttpRoute& route : kHttpResults) {
        if (route.code != result.nType) continue;
        // Only routes flagged roomInSerial read the room from the serial text, via atoi, for
        // example "1234" gives 1234. Text that is not a number gives 0, which never matches,
        // because a room id must be at least 1. All other routes take the room from wParam.
        int forRoom = route.roomInSerial ? std::atoi(result.data.szSerial.c_str()) : static_cast<int>(wParam);
        if (roomId_ < 1 || forRoom != roomId_) {
            LogPrint("room:%d drop result %d of room %d", roomId_, result.nType, forRoom);
            // Results for another room still go through DropHttpResult, so any list they carry
            // gives up its slot.
            DropHttpResult(result);
            return;
        }
        lastRoute_ = route.name;
        (this->*route.handler)(result);
        return;
    }
    // A result type with no route is logged and dropped in the same way.
    LogPrint("room:%d result %d not handled", roomId_, result.nType);
    DropHttpResult(result);
}

void CWndRoom::DropHttpResult(const tagRequestInfo& result) {
    // Lists travel in the text ring; its slot is freed even when nobody reads the list.
    bool list = (result.nType == REQ_ROOM_MANAGEMENT || result.nType == REQ_ROOM_BLACKLIST) && result.data.nValue1 == 0;
    // Only manager or blacklist results with nValue1 of 0 hold a text slot, whose index is in
    // nValue2. The text read here is thrown away; the read is what releases the slot.
    if (list) CHttpWork::GetInstance()->GetText(result.data.nValue2);
}

void CWndRoom::OnServerHint(const tagRequestInfo& result) {
    // An empty server text shows no hint at all.
    std::string text = result.data.szText.str();
    if (!text.empty()) WriteHint(text);
}

// Having a route for the down-video result keeps it from being logged as unhandled. It needs no
// drop, because it is not a list type.
void CWndRoom::OnNothing(const tagRequestInfo&) {}

void CWndRoom::OnNoticeSettingResult(const tagRequestInfo& result) {
    // The result's contents are not used; a success always shows the same fixed hint.
    LogPrint("room:%d notice setting done", roomId_);
    (void)result;
    WriteHint("房间公告设置成功");
}

// ---- page commands ----------------------------------------------------------------------------------------------

dui::LRESULT CWndRoom::OnPageCommand(int code, const std::string& argument) {
    // A code with no route returns 0 and leaves lastRoute_ unchanged.
    for (const PageRoute& route : kPageCommands) {
        if (route.code != code) continue;
        // Load notices come whenever the engine finishes a page: they are not what the last command reached.
        if (code != PAGE_CMD_PAGE_LOADED) lastRoute_ = route.name;
        return (this->*route.handler)(argument);
    }
    return 0;
}

dui::LRESULT CWndRoom::OnChatPageLoaded(const std::string&) {
    // Counts each load-URL command from the chat page; it returns nothing else.
    ++cefInitCount_;
    return 0;
}

dui::LRESULT CWndRoom::OnPageLoadFinished(const std::string& argument) {
    OnChatPageReady(argument);
    return 0;
}

dui::LRESULT CWndRoom::OnPageMember(const std::string& argument) {
    // UserIdOf gives 0 for anything that is not a positive decimal, so "abc" is ignored and "42"
    // shows member 42.
    std::int32_t userId = UserIdOf(argument);
    if (userId > 0) ShowMemberById(userId);
    return 0;
}

dui::LRESULT CWndRoom::OnPageThanks(const std::string& argument) {
    OnGiftThanks(argument);
    return 0;
}

dui::LRESULT CWndRoom::OnPageLuckyInfo(const std::string& argument) {
    OnLuckyInfo(argument);
    return 0;
}

dui::LRESULT CWndRoom::OnPageConnVideo(const std::string& argument) {
    std::int32_t userId = UserIdOf(argument);
    if (userId > 0) OnAcceptOpenVideo(userId);
    return 0;
}

dui::LRESULT CWndRoom::OnPageRedPacket(const std::string& argument) {
    OnGrabRedPacket(argument);
    return 0;
}

dui::LRESULT CWndRoom::OnPageWelcome(const std::string& argument) {
    // With no room shown, nothing is queued. The request carries the room id twice, as a number
    // and as its decimal text in the serial, with the page's argument as the account.
    if (roomId_ < 1) return 0;
    tagRequestData data;
    data.nValue1 = roomId_;
    data.szSerial.Set(std::to_string(roomId_));
    data.szAccount.Set(argument);
    Queue(REQ_WELCOME, data);
    return 0;
}

dui::LRESULT CWndRoom::OnPageGame(const std::string&) {
    LaunchGame();
    return 0;
}

dui::LRESULT CWndRoom::OnPageBlindBox(const std::string& argument) {
    OnBlindBox(argument);
    return 0;
}

// Only http(s) addresses leave the program, and never through a shell.
dui::LRESULT CWndRoom::OnPageDownload(const std::string& argument) {
    // A refused address is only logged. An accepted one goes to urlOpener_ when that is set, and
    // otherwise to the browser's default opener.
    if (!browser::IsOpenableDownloadAddress(argument)) {
        LogPrint("room:%d download refused:%s", roomId_, argument.c_str());
        return 0;
    }
    if (urlOpener_)
        urlOpener_(argument);
    else
        browser::OpenDownloadAddress(argument);
    return 0;
}

dui::LRESULT CWndRoom::OnPageLockPrivate(const std::string& argument) {
    OnLockPrivate(argument);
    return 0;
}

// ---- menu choices -----------------------------------------------------------------------------------------------

void CWndRoom::OnMenuCommand(const MenuCommandPacket& packet) {
    // The item name and user data are turned into UTF-8 before the prefix checks.
    std::string item = packet.NameUtf8();
    std::string userData = packet.UserDataUtf8();
    for (const MenuRoute& route : kMenuRoutes) {
        // rfind(prefix, 0) == 0 is a starts-with test. Because the empty prefix matches any name,
        // it must stay last. "member_kick" reaches the member handler, "mic_up" the seat handler,
        // and anything else the chat options.
        if (item.rfind(route.prefix, 0) != 0) continue;
        lastRoute_ = route.name;
        (this->*route.handler)(item, userData);
        return;
    }
}

// ---- toolkit notifications --------------------------------------------------------------------------------------

void CWndRoom::Notify(dui::TNotifyUI& msg) {
    const std::string& type = msg.sType;
    // A notification without a sender gets an empty name, so the name checks below simply fail.
    std::string sender = msg.pSender ? msg.pSender->GetName() : std::string();
    if (type == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnSkinInit(msg);
    } else if (type == dui::DUI_MSGTYPE_CLICK) {
        OnRoomClick(msg);
    } else if (type == "giftclick" || type == "giftmove" || type == "giftleave" || type == "itemLayoutleave") {
        // The gift hover, move and leave notices are all told apart only by the sender's name.
        OnGiftClick(sender);
    } else if (type == "tabchange") {
        OnMemberTabChange(sender);
    } else if (type == "member_select" || type == dui::DUI_MSGTYPE_ITEMCLICK || type == "membelItem_click") {
        // The control's user data is read as a user id; text that is not a number gives 0.
        if (msg.pSender && !msg.pSender->GetUserData().empty()) SelectMember(UserIdOf(msg.pSender->GetUserData()));
    } else if (type == "memberItem_dbclick") {
        if (msg.pSender) OpenPrivateVideo(msg.pSender->GetUserData());
    } else if (type == dui::DUI_MSGTYPE_ITEMSELECT) {
        OnChatClick(sender);
    } else if (type == dui::DUI_MSGTYPE_TEXTCHANGED) {
        if (sender == "edit_find") OnMemberFilterText();
    } else if (type == dui::DUI_MSGTYPE_SELECTCHANGED) {
        // A sender that is not an option control counts as switched off.
        auto* option = dynamic_cast<dui::COptionUI*>(msg.pSender);
        bool on = option && option->IsSelected();
        if (sender == "btnSound" || sender == "btnMic") {
            OnSoundSwitch(sender, on);
        } else if (sender == "btnanonymity") {
            // The anonymity choice is stored in the session first, and then the hall window is
            // told the new state as 1 or 0.
            GetSessionContext()->anonymity = on;
            platform::PostMessage(GetSessionContext()->hallWindow.load(), WM_HALL_COMMAND, HALL_CMD_ROOM_STATE,
                                  on ? 1 : 0);
        }
    }
}

void CWndRoom::OnRoomClick(dui::TNotifyUI& msg) {
    // As in Notify, a missing sender gives an empty name, which falls through to the gift click at
    // the end.
    std::string sender = msg.pSender ? msg.pSender->GetName() : std::string();
    if (sender == "btnfind") {
        OnMemberSearch();
    } else if (sender == "btngoto") {
        OnMemberGoto();
    } else if (sender == "btnToolFont") {
        // Each click shows or hides the font panel.
        if (dui::CControlUI* font = m_pm.FindControl("layout_font")) font->SetVisible(!font->IsVisible());
    } else if (sender == "btnFold") {
        if (dui::CControlUI* right = m_pm.FindControl("layout_right")) {
            // The arrow text and the member list both follow the panel's new visibility.
            right->SetVisible(!right->IsVisible());
            // The member list is a native window over the panel: it folds with it.
            if (MemberList()) MemberList()->setVisible(right->IsVisible());
            if (dui::CControlUI* fold = m_pm.FindControl("btnFold")) fold->SetText(right->IsVisible() ? "‹" : "›");
        }
        // The member list is laid out again even when the right panel cannot be found.
        LayoutMemberList();
    } else if (sender == "btnToolDice") {
        // The dice request needs a room; the room id goes as a number and as decimal text.
        if (roomId_ < 1) return;
        tagRequestData data;
        data.nValue1 = roomId_;
        data.szSerial.Set(std::to_string(roomId_));
        Queue(REQ_ROOM_DICE, data);
    } else if (sender == "btnToolGame") {
        LaunchGame();
    } else if (OpenRoomWebPage(sender)) {
        // A page of the service in the hall's web window.
    } else if (sender == "btnanonymity") {
        // Stored when the switch has flipped ("selectchanged").
    } else if (sender == "btnupdownMic") {
        // The mic button reuses the seat menu handler, with its own name as the item and empty
        // user data.
        OnSeatMenuCommand("btnupdownMic", std::string());
    } else if (sender.rfind("btnTool", 0) == 0 || sender == "btnSendMsg" || sender.rfind("btn_font", 0) == 0 ||
               sender == "btn_redpacket" || sender == "btnspeaker" || sender == "btnChatCharge" ||
               sender == "btnxiaofei" || sender == "btnjifen" || sender == "btnanchor" || sender == "btnsetting" ||
               sender == "blindbox_rule") {
        // All toolbar, font, send and account buttons are passed on to the chat handler by name.
        OnChatClick(sender);
    } else {
        // Any name not matched above, and not claimed by OpenRoomWebPage, is taken as a gift
        // control.
        OnGiftClick(sender);
    }
}
