// The room page's lifecycle: creation, joining (fresh and pooled page), the deferred start-up timers, leaving,
// the reset for the hall's pool and the header.
#include "room/CWndRoom.h"

#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "browser/CCefBrowserUI.h"
#include "chat/ChatHtml.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/UIlib.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "ui/CDialogBase.h"
#include "ui/CMemberList1.h"
#include "ui/CUIItemButton.h"
#include "ui/MenuStore.h"

namespace {

// The controls the page looks up once, by name.
const char* const kCachedControls[] = {
    "member_tab",  "tabgift",         "giftList",        "gift_count1",   "gift_count",   "gift_touser",
    "chattouser",  "combo_font_name", "combo_font_size", "layout_right",  "btnToolFace",  "edit_find",
    "layout_find", "chat_richedit",   "btnPrivate",      "btnlock",       "btnanonymity", "btnupdownMic",
    "btnSound",    "btnMic",          "blindbox_rule",   "top",           "layoutspeak",  "layout_left",
    "video0",      "video1",          "video2",          "paneluser",     "panelgift",    "layout_font",
    "btn_201",     "btn_202",         "btn_203",         "layout_member",
};

// Member list geometry before the layout places it.
const dui::Rect kMemberListInitial{870, 30, 1168, 225};
constexpr int kMemberListControlBase = 2514;

// Seat bits of a user's state: public, private, secret, phone, charge, link.
constexpr std::uint32_t kSeatPublic = 1;
constexpr std::uint32_t kSeatLink = 32;
constexpr std::uint32_t kSeatBits = 0x3F;

}  // namespace

CWndRoom::CWndRoom(std::string skinFile) : CWndSkin(0, std::move(skinFile)) {}

CWndRoom::~CWndRoom() {
    // Media engine, mic-sound panels, emoticon panel and trade-gift record go in that order once they exist;
    // the timers and the member list go with the window.
    StopRoomTimers();
    for (auto it = timers_.begin(); it != timers_.end();) {
        KillTimer(it->first);
        it = timers_.erase(it);
    }
    delete memberList_;
    memberList_ = nullptr;
    LogPrint("room:%d destroy", roomId_);
}

// ---- creation ---------------------------------------------------------------------------------------------------

bool CWndRoom::CreatePage(platform::WindowHandle hall) {
    host_ = hall;
    Create(hall, "room", dui::WS_CHILD | dui::WS_VISIBLE | dui::WS_CLIPSIBLINGS | dui::WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    if (!CWndSkin::GetHWND()) return false;
    // The page is set up at once, hidden, so a join can be applied before the hall shows it.
    EnsureInit();
    return true;
}

dui::CControlUI* CWndRoom::CreateControl(const std::string& tag) {
    // The room's browsers report to the room, not to the hall hosting it.
    if (platform::AsciiEqualsNoCase(tag, "Cef")) return new browser::CCefBrowserUI(GetHWND(), 0);
    return CWndSkin::CreateControl(tag);
}

double CWndRoom::Scale() const { return GetSessionContext()->dpi / 96.0; }

void CWndRoom::OnSkinInit(dui::TNotifyUI msg) {
    if (initDone_) return;
    SessionContext* context = GetSessionContext();
    // 1. The session's DPI (the base skips 96).
    CWndSkin::OnSkinInit(msg);
    // 2.
    ArmTimer(kRoomTimerSeatBars, 60000);
    // 3.
    CacheControls();
    InitChatInput();
    if (dui::CControlUI* input = controls_["chat_richedit"]) {
        std::u16string colour = context->CurrentTheme().secondary;
        if (!colour.empty()) input->SetAttribute("textcolor", platform::Utf16ToUtf8(colour));
    }
    // 4.
    if (dui::CControlUI* rule = controls_["blindbox_rule"]) {
        rule->SetAttribute("width", "100");
        rule->SetText("娱乐玩法规则");
        rule->SetVisible(true);
    }
    // 5. Speaker and microphone switches from the session.
    if (auto* sound = dynamic_cast<dui::COptionUI*>(controls_["btnSound"])) sound->Selected(true);
    if (auto* mic = dynamic_cast<dui::COptionUI*>(controls_["btnMic"]))
        mic->Selected(context->RoomOptionOn(RoomOption::AutoOpenMic));
    // 6.
    CreateRoomBrowsers(true);
    if (auto* anonymity = dynamic_cast<dui::COptionUI*>(controls_["btnanonymity"]))
        anonymity->Selected(context->anonymity, false);
    if (auto* member = dynamic_cast<CUIItemButton*>(controls_["btn_201"])) member->SetSelected(true);
    // 7.
    ResetChatTargets();
    // 8.
    BuildGiftPanel();
    ArmTimer(kRoomTimerMarquee, 2000);
    // 10. The member list is a native child of the page, placed over "layout_member".
    memberList_ = new CMemberList1(this, GetWidget());
    memberList_->setGeometry(kMemberListInitial.left, kMemberListInitial.top,
                             kMemberListInitial.right - kMemberListInitial.left,
                             kMemberListInitial.bottom - kMemberListInitial.top);
    memberList_->show();
    LogPrint("room:%d member list id:%d", roomId_, roomId_ + kMemberListControlBase);
    LayoutMemberList();
    // 11.
    initDone_ = true;
    ArmTimer(kRoomTimerLoadMembers, kLoadMembersFreshMs);
}

void CWndRoom::CacheControls() {
    controls_.clear();
    for (const char* name : kCachedControls) controls_[name] = m_pm.FindControl(name);
}

void CWndRoom::CreateRoomBrowsers(bool create) {
    std::string folder = GetWorkingPaths().programFolder;
    auto place = [&](const char* containerName, browser::CCefBrowserUI** slot, const char* page) {
        auto* container = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl(containerName));
        if (!container) return;
        if (!*slot) {
            *slot = new browser::CCefBrowserUI(GetHWND(), 0);
            container->Add(*slot);
        }
        (*slot)->LoadURL(chat::FileUrl(folder + page));
    };
    if (create) {
        place("top", &chatBrowser_, "/data/iframe.html");
        place("layoutspeak", &speakerBrowser_, "/data/speaker.html");
        return;
    }
    // A reset page shows blank pages, so nothing of the old room stays visible in the pool.
    if (chatBrowser_) chatBrowser_->LoadURL("about:blank");
    if (speakerBrowser_) speakerBrowser_->LoadURL("about:blank");
}

void CWndRoom::ResetChatTargets() {
    auto* targets = dynamic_cast<dui::CComboUI*>(controls_["chattouser"]);
    if (!targets) return;
    targets->RemoveAll();
    auto* everyone = new dui::CListLabelElementUI;
    everyone->SetText("大家");
    everyone->SetUserData("0");
    everyone->SetAttribute("font", "120");
    everyone->SetFixedHeight(static_cast<int>(20 * Scale()));
    targets->Add(everyone);
    targets->SelectItem(0);
}

// ---- joining ----------------------------------------------------------------------------------------------------

RoomJoinRecord CWndRoom::MakeJoinRecord(const tagRequestInfo& joinResult) const {
    RoomJoinRecord record;
    record.roomId = roomId_;
    SessionContext* context = GetSessionContext();
    for (const RoomRecord& room : context->RoomCatalog()) {
        if (room.serial != roomId_) continue;
        record.name = room.name;
        record.title2 = room.intro;
        break;
    }
    RoomEntry entry;
    if (context->CopyRoom(roomId_, &entry)) {
        if (!entry.name.empty()) record.name = entry.name;
        record.media = entry.media;
    }
    record.joinKind = joinedOnce_ > 0 ? 1 : 0;
    record.message = joinResult.data.szText.str();
    record.stealth = std::atoi(joinResult.data.szAccount.c_str()) == 1;
    return record;
}

void CWndRoom::InitRoomState() {
    netState_ = 0;
    rejoins_ = 0;
}

void CWndRoom::InitRoom(const tagRequestInfo& joinResult) { OnJoinRoomResponse(MakeJoinRecord(joinResult)); }

int CWndRoom::OnJoinRoomResponse(const RoomJoinRecord& record) {
    // 1. Fixed fields keep whole characters only.
    roomId_ = record.roomId;
    info_ = RoomInfo{};
    info_.roomId = record.roomId;
    info_.roomFlags = record.roomFlags;
    info_.counter1 = 0;
    info_.counter2 = 0;
    info_.name.Set(record.name);
    info_.title2.Set(record.title2);
    info_.media.Set(record.media);
    pendingJoin_ = false;
    stealth_ = record.stealth;
    joinMessage_ = record.message;
    netState_ = 0;
    rejoins_ = 0;
    resuming_ = false;
    onlineCount_ = 0;
    onlineCountKnown_ = false;

    // 2.
    LogPrint("room:%d room info and initctrl()", roomId_);
    if (joinedOnce_ > 0) {
        CreateRoomBrowsers(true);
        ReloadGiftPanel();
        ArmTimer(kRoomTimerLoadMembers, kLoadMembersRejoinMs);
    }
    ++joinedOnce_;
    ApplyTheme();
    joined_ = true;
    CloseSeatVideos();
    BuildGiftPanel();
    // 3.
    LogPrint("room:%d parsemediaurl", roomId_);
    ParseMediaUrl();
    // 4.
    LogPrint("room:%d JoinRoomSucceed", roomId_);
    micMuted_ = true;
    StartMediaEngine();
    // 5.
    _SendAVDevState();
    mediaReady_ = 1;
    _SubscribeMedia();
    // 6.
    LogPrint("room:%d setMediaStatus", roomId_);
    SetMediaStatus(1);
    // 7.
    LogPrint("room:%d ShowUserInfo", roomId_);
    // 8.
    std::string name = info_.name.str();
    LogPrint("start %s load online user.", name.c_str());
    ServiceConfig config = GetSessionContext()->GetServiceConfig();
    if (config.roomNoticeInterval > 0) ArmTimer(kRoomTimerNoticeRepeat, config.roomNoticeInterval * 1000);
    if (config.sysNoticeInterval > 0) ArmTimer(kRoomTimerPeriodicHint, config.sysNoticeInterval * 1000);
    // 9. A pooled page has its chat page already: the welcome and the notice follow the join; a fresh page
    // waits for its members and its chat page (OnInitRoomData).
    if (record.joinKind == 1) {
        LogPrint("%s last largeinfo.", name.c_str());
        ArmTimer(kRoomTimerMarquee, 2000);
        ArmTimer(kRoomTimerSelfWelcome, 800);
        ArmTimer(kRoomTimerNotice, 800);
    } else {
        LogPrint("%s itype:%d.", name.c_str(), record.joinKind);
    }
    if (!joinMessage_.empty()) WriteHint(joinMessage_);
    RefreshHeader();
    return 0;
}

void CWndRoom::ResumeRoom() {
    ++rejoins_;
    netState_ = kRoomNetRejoined;
    LogPrint("room:%d resume after re-join:%d", roomId_, rejoins_);
    // The summary that came with the re-join replaced the member set: load it again. The user is still in the
    // room he was in, so the greeting, his own join line and the notice are not written again.
    if (joined_) {
        resuming_ = true;
        ArmTimer(kRoomTimerLoadMembers, kLoadMembersRejoinMs);
    }
    StopTimer(kRoomTimerNetworkText);
    RefreshHeader();
}

void CWndRoom::ResumeRoomData() {
    resuming_ = false;
    LoadOnlineMembers();
    if (memberList_) {
        memberList_->SetListTimer(CMemberList1::kTimerLoad, 600);
        memberList_->SetListTimer(CMemberList1::kTimerRefresh, 30000);
    }
    // The seats and video come up as after any member load; only the lines of a first entrance are left out.
    LayoutPublicWindows();
    ArmTimer(kRoomTimerInitVideo, 1000);
    WriteHint("已重新进入房间");
    RefreshHeader();
    ArmTimer(kRoomTimerNetworkText, kRejoinTextMs);
}

void CWndRoom::RejoinFailed(const std::string& reason) {
    LogPrint("room:%d re-join failed:%s", roomId_, reason.empty() ? "no answer" : reason.c_str());
    netState_ = kRoomNetOut;
    resuming_ = false;
    StopTimer(kRoomTimerNetworkText);
    std::string line = "未能重新进入房间";
    if (!reason.empty()) line += "：" + reason;
    WriteHint(line + "，稍后自动重试");
    RefreshHeader();
}

void CWndRoom::OnInitRoomData() {
    // 1.
    LogPrint("VVVV2 roomid:%d init video", roomId_);
    if (memberList_) {
        memberList_->SetListTimer(CMemberList1::kTimerLoad, 600);
        memberList_->SetListTimer(CMemberList1::kTimerRefresh, 30000);
    }
    // 2.
    LayoutPublicWindows();
    // 3.
    bool loaded = chatBrowser_ && chatBrowser_->IsPageLoaded();
    LogPrint("cef_init_progress:%d %d", cefInitCount_, loaded ? 1 : 0);
    LogPrint("%s cef init progress :%d", info_.name.c_str(), cefInitCount_);
    // 4.
    StopTimer(kRoomTimerSelfWelcome);
    StopTimer(kRoomTimerNotice);
    ArmTimer(kRoomTimerSelfWelcome, 800);
    ArmTimer(kRoomTimerNotice, 800);
    ArmTimer(kRoomTimerInitVideo, 1000);
    browserReady_ = true;
}

// ---- leaving ----------------------------------------------------------------------------------------------------

void CWndRoom::StopRoomTimers() {
    StopTimer(kRoomTimerInitVideo);
    StopTimer(kRoomTimerMediaState);
    StopTimer(kRoomTimerSelfWelcome);
    StopTimer(kRoomTimerMarquee);
}

void CWndRoom::_OnNotifyExitRoom() {
    // 1. No worker thread object exists on this page: media and seat work is posted to the UI thread.
    // 2. The user's own seat, whatever seat bits he holds (a seat held with more than one bit, or a phone,
    // charge or link seat, is left as well).
    std::int32_t self = SelfUserId();
    MemberInfo me;
    if (FindMember(self, &me)) {
        std::uint32_t seat = static_cast<std::uint32_t>(me.status) & kSeatBits;
        if (seat != 0) {
            tagRequestData data;
            data.nValue1 = (seat & (kSeatPublic | kSeatLink)) ? 1 : 2;
            data.szSerial.Set(std::to_string(roomId_));
            Queue(REQ_ROOM_DOWN_VIDEO, data);
            CloseMicVideoRTM(self, true);
        }
        UnsubscribeAllMedia();
    }
    // 3.
    for (std::int32_t id : RoomUserIds()) {
        MemberInfo user;
        if (!FindMember(id, &user) || user.robot || id <= 0) continue;
        if (HasPrivateVideoWindow(id)) _ClosePrivMicUserVideo(id, false);
    }
    // 4.
    joined_ = false;
    LogPrint("%s Roomid exit room connectserver", "CWndRoom::_OnNotifyExitRoom");
    if (roomId_ < 1) return;
    LogPrint("notify server userid %d exit room %d", self, roomId_);
    tagRequestData data;
    data.nValue1 = roomId_;
    data.szSerial.Set(std::to_string(roomId_));
    Queue(REQ_ROOM_LEAVE, data);
}

void CWndRoom::ResetRoom() {
    LogPrint("room:%d reset", roomId_);
    // 1. Every room timer and the list's: nothing armed for the old room may fire in the pool or after the next
    // join.
    pendingJoin_ = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        KillTimer(it->first);
        it = timers_.erase(it);
    }
    if (memberList_) {
        memberList_->KillListTimer(CMemberList1::kTimerLoad);
        memberList_->KillListTimer(CMemberList1::kTimerRefresh);
    }
    // 2.
    CloseAllVideo();
    DestroyMicUserVideo();
    CreateRoomBrowsers(false);
    ResetChat();
    // 3.
    if (memberList_) memberList_->ClearMembers();
    if (auto* targets = dynamic_cast<dui::CContainerUI*>(controls_["gift_touser"])) targets->RemoveAll();
    if (auto* counts = dynamic_cast<dui::CContainerUI*>(controls_["gift_count"])) counts->RemoveAll();
    // 4.
    ReleaseRoomUsers();
    // 5.
    if (dui::CControlUI* font = controls_["layout_font"]) font->SetVisible(false);
    if (auto* fontButton = dynamic_cast<dui::COptionUI*>(m_pm.FindControl("btnToolFont"))) fontButton->Selected(false);
    ResetChatTargets();
    // The pooled page belongs to no room: late events and results of the old room are dropped by their id.
    roomId_ = 0;
    info_ = RoomInfo{};
    joined_ = false;
    browserReady_ = false;
    videoStarted_ = false;
    mediaReady_ = 0;
    onlineCount_ = 0;
    onlineCountKnown_ = false;
    stealth_ = false;
    joinMessage_.clear();
    netState_ = 0;
    resuming_ = false;
    RefreshHeader();
}

// ---- hall ----------------------------------------------------------------------------------------------------

void CWndRoom::SetNetState(int state) {
    // Only a re-join takes the page back into its room; a channel that is up again does not.
    if (netState_ == kRoomNetOut && state == 0) return;
    netState_ = state;
    if (state != kRoomNetRejoined) StopTimer(kRoomTimerNetworkText);
    RefreshHeader();
}

std::string CWndRoom::ChatBlockedReason() const {
    switch (netState_) {
        case 0:
        case kRoomNetRejoined:
            break;
        case 2:
            return "正在重新进入房间";
        case kRoomNetOut:
            return "已不在房间中";
        default:
            return "网络已断开";
    }
    // The channel may be gone before the hall heard of it.
    if (chatSendSink_) return {};
    ClientHandler* channel = GetSessionContext()->clientHandler.load();
    if (!channel || !channel->IsConnected()) return "网络已断开";
    return {};
}

void CWndRoom::ShowRoomText(const std::string& text) {
    LogPrint("room:%d text:%s", roomId_, text.c_str());
    WriteHint(text);
}

void CWndRoom::ApplyTheme() {
    std::u16string primary = GetSessionContext()->PrimaryColour();
    if (primary.empty()) return;
    std::string colour = platform::Utf16ToUtf8(primary);
    if (dui::CControlUI* header = m_pm.FindControl("layout_header")) header->SetAttribute("bkcolor", colour);
}

void CWndRoom::ShowPage(bool show) {
    ShowWindow(show, false);
    if (chatBrowser_) {
        if (show)
            chatBrowser_->ShowBrowser();
        else
            chatBrowser_->HideBrowser();
    }
    if (speakerBrowser_) {
        if (show)
            speakerBrowser_->ShowBrowser();
        else
            speakerBrowser_->HideBrowser();
    }
    if (show) LayoutMemberList();
    if (show) FocusChatInput();
}

// The room opens ready to chat: the chat input takes the focus.
void CWndRoom::ActivatePage(bool active) {
    active_ = active;
    if (!active || !IsWindowVisible()) return;
    if (dui::CControlUI* input = m_pm.FindControl("chat_richedit")) input->SetFocus();
}

void CWndRoom::MovePage(const dui::Rect& rc) { MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top); }

void CWndRoom::OnSize(int cx, int cy) {
    (void)cx;
    (void)cy;
    LayoutMemberList();
    if (initDone_) ArmTimer(kRoomTimerLayoutSeats, 50);
}

void CWndRoom::LayoutMemberList() {
    if (!memberList_) return;
    dui::CControlUI* place = controls_.count("layout_member") ? controls_["layout_member"] : nullptr;
    if (!place) return;
    m_pm.DoLayout();
    dui::Rect rc = place->GetPos();
    if (rc.right - rc.left <= 2 || rc.bottom - rc.top <= 2) return;
    memberList_->setGeometry(rc.left + 1, rc.top + 1, rc.right - rc.left - 2, rc.bottom - rc.top - 2);
}

void CWndRoom::SetLabel(const std::string& name, const std::string& text) {
    if (dui::CControlUI* label = m_pm.FindControl(name)) label->SetText(text);
}

int CWndRoom::ShownOnlineCount() const {
    if (onlineCountKnown_) return onlineCount_;
    // The service's own count leaves hidden users out; so does this one. Before the users are loaded (timer
    // 1028) the summary's member set is the room's.
    int present = 0;
    if (users_.Count() > 0) {
        for (const auto& user : users_.All())
            if (!user.second->stealth) ++present;
        return present;
    }
    // Counted in place: the header is refreshed after joins, and a copy of a large room is costly.
    if (roomId_ > 0)
        GetSessionContext()->UpdateRoom(roomId_, [&](RoomEntry& entry) {
            for (const auto& member : entry.members)
                if (!member.second.stealth) ++present;
        });
    return present;
}

void CWndRoom::RefreshHeader() {
    if (!CWndSkin::GetHWND()) return;
    char line[256];
    SetLabel("label_room_name", info_.name.str());
    std::snprintf(line, sizeof line, "ID: %d", roomId_);
    SetLabel("label_room_id", roomId_ > 0 ? line : "");

    // The owner is the manager of type 0 of the room entry.
    std::string owner;
    std::int32_t ownerId = 0;
    bool hasOwner = false;
    // Read in place rather than copying the entry with its whole member set.
    if (roomId_ > 0)
        GetSessionContext()->UpdateRoom(roomId_, [&](RoomEntry& entry) {
            for (const PushPayload& manager : entry.managers) {
                if (manager.word0 != kAdminOwner) continue;
                ownerId = std::atoi(manager.A().c_str());
                hasOwner = true;
                break;
            }
        });
    if (hasOwner) {
        MemberInfo user;
        owner = GetSessionContext()->FindUser(ownerId, &user) && !user.nickname.empty()
                    ? user.nickname.str() + "(" + std::to_string(ownerId) + ")"
                    : std::to_string(ownerId);
    }
    SetLabel("label_room_owner", owner.empty() ? "" : "室主: " + owner);
    std::snprintf(line, sizeof line, "在线: %d", ShownOnlineCount());
    SetLabel("label_room_online", line);
    int members = memberList_ ? memberList_->CountMembers(false) : 0;
    int managers = memberList_ ? memberList_->CountMembers(true) : 0;
    std::snprintf(line, sizeof line, "成员: %d", members);
    SetLabel("label_room_members", line);
    std::snprintf(line, sizeof line, "管理: %d", managers);
    SetLabel("label_room_managers", line);
    if (dui::CControlUI* hidden = m_pm.FindControl("label_room_stealth")) {
        hidden->SetText(stealth_ ? "隐身进入" : "");
        hidden->SetVisible(stealth_);
    }
    std::string network;
    switch (netState_) {
        case -1:
            network = "网络已断开(-1)，正在重新连接…";
            break;
        case -2:
            network = "重新连接失败(-2)，稍后再试";
            break;
        case 2:
            network = "已重新连接(2)，正在重新进入房间…";
            break;
        case kRoomNetRejoined:
            std::snprintf(line, sizeof line, "已重新进入房间(重新进入: %d)", rejoins_);
            network = line;
            break;
        case kRoomNetOut:
            network = "已不在房间中(未能重新进入)，稍后重试…";
            break;
        default:
            break;
    }
    SetLabel("label_room_network", network);
}

// ---- timers -----------------------------------------------------------------------------------------------------

void CWndRoom::ArmTimer(unsigned id, int ms) {
    timers_[id] = ms;
    SetTimer(id, static_cast<dui::UINT>(ms));
}

void CWndRoom::StopTimer(unsigned id) {
    timers_.erase(id);
    KillTimer(id);
}

int CWndRoom::TimerPeriod(unsigned id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? -1 : it->second;
}

void CWndRoom::OnTimer(unsigned id) {
    if (timers_.count(id) == 0) {
        KillTimer(id);  // not one the page armed (or already stopped)
        return;
    }
    firedTimers_.push_back(id);
    switch (id) {
        case kRoomTimerMediaState:
            StopTimer(id);
            ApplySeatMediaState();
            break;
        case kRoomTimerMarquee:
            StopTimer(id);
            ShowMarquee();
            ShowSiegeHolders();
            break;
        case kRoomTimerSelfWelcome:
            StopTimer(id);
            ShowSelfWelcome();
            break;
        case kRoomTimerNotice:
            StopTimer(id);
            ShowRoomNotice();
            break;
        case kRoomTimerSeatBars:
            RefreshSeatBars();
            break;
        case kRoomTimerInitVideo:
            StopTimer(id);
            InitVideo();
            break;
        case kRoomTimerLayoutSeats:
            StopTimer(id);
            LayoutPublicWindows();
            break;
        case kRoomTimerLoadMembers:
            StopTimer(id);
            if (roomId_ < 1) break;
            // A page that has not greeted yet (re-joined before its first load) still comes up in full.
            if (resuming_ && browserReady_) {
                ResumeRoomData();
                break;
            }
            resuming_ = false;
            LoadOnlineMembers();
            OnInitRoomData();
            RefreshHeader();
            break;
        case kRoomTimerNetworkText:
            StopTimer(id);
            if (netState_ == kRoomNetRejoined) netState_ = 0;
            RefreshHeader();
            break;
        case kRoomTimerNoticeRepeat:
            ShowRoomNotice();
            break;
        case kRoomTimerPeriodicHint:
            ShowPeriodicHint();
            break;
        case kRoomTimerReloadGifts:
            StopTimer(id);
            LogPrint("re load gift time");
            ReloadGiftPanel();
            break;
        default:
            break;
    }
}

// ---- requests ---------------------------------------------------------------------------------------------------

void CWndRoom::Queue(int type, const tagRequestData& data) {
    if (sink_) {
        sink_(type, data);
        return;
    }
    CHttpWork::GetInstance()->PostTask(type, data);
}
