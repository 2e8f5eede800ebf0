/*
 * Shows a room's join result and network state as plain labels on a child window of the hall.
 * InitRoom fills the fields from the join answer and the session's copy of the room. ResumeRoom,
 * SetNetState and ShowRoomText each change one field. Every change ends in Refresh, which rewrites
 * all the labels and does nothing before the window exists. ReleaseRoom clears the room id and
 * texts so the page can be reused, and OnNotifyExitRoom posts the leave request for the room it
 * still holds.
 */
#include "hall/CPlaceholderRoomPage.h"

#include <cstdio>
#include <cstdlib>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "log/Log.h"

namespace {

// Returns an empty name when the catalog has no room with that serial.
std::string RoomName(int roomId) {
    for (const RoomRecord& room : GetSessionContext()->RoomCatalog())
        if (room.serial == roomId) return room.name;
    return {};
}

}  // namespace

CPlaceholderRoomPage::CPlaceholderRoomPage() : CWndSkin(0, "room_center.xml") {}

bool CPlaceholderRoomPage::CreatePage(platform::WindowHandle hall) {
    host_ = hall;
    Create(hall, "room", dui::WS_CHILD | dui::WS_CLIPSIBLINGS | dui::WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    return CWndSkin::GetHWND() != 0;
}

void CPlaceholderRoomPage::OnSkinInit(dui::TNotifyUI msg) {
    CWndSkin::OnSkinInit(msg);
    Refresh();
}

void CPlaceholderRoomPage::InitRoomState() {
    netState_ = 0;
    rejoins_ = 0;
}

void CPlaceholderRoomPage::InitRoom(const tagRequestInfo& joinResult) {
    name_ = RoomName(roomId_);
    message_ = joinResult.data.szText.str();
    // The join answer carries the stealth flag as text in szAccount. Only text that atoi reads as
    // 1 counts as stealth.
    stealth_ = std::atoi(joinResult.data.szAccount.c_str()) == 1;
    tip_.clear();
    netState_ = 0;
    rejoins_ = 0;
    RoomEntry entry;
    // -1 means the session holds no copy of the room; Refresh shows it as 0.
    members_ = GetSessionContext()->CopyRoom(roomId_, &entry) ? static_cast<int>(entry.members.size()) : -1;
    Refresh();
}

void CPlaceholderRoomPage::ResumeRoom() {
    ++rejoins_;
    netState_ = kRoomNetRejoined;
    tip_.clear();
    Refresh();
}

void CPlaceholderRoomPage::SetNetState(int state) {
    netState_ = state;
    Refresh();
}

void CPlaceholderRoomPage::ShowRoomText(const std::string& text) {
    tip_ = text;
    Refresh();
}

void CPlaceholderRoomPage::OnNotifyExitRoom() {
    // An id below 1 means no room is held, for example after ReleaseRoom, so no request is sent.
    if (roomId_ < 1) return;
    tagRequestData data;
    data.nValue1 = roomId_;
    data.szSerial.Set(std::to_string(roomId_));
    LogPrint("leave room:%d", roomId_);
    CHttpWork::GetInstance()->PostTask(REQ_ROOM_LEAVE, data);
}

// A closed page forgets its room, so that room can be joined again at once.
void CPlaceholderRoomPage::ReleaseRoom() {
    // The net state and rejoin count are kept; InitRoom or InitRoomState resets them for the next
    // room.
    roomId_ = 0;
    name_.clear();
    message_.clear();
    tip_.clear();
    members_ = -1;
}

void CPlaceholderRoomPage::ShowPage(bool show) { ShowWindow(show, false); }

void CPlaceholderRoomPage::MovePage(const dui::Rect& rc) {
    MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void CPlaceholderRoomPage::SetLabel(const std::string& name, const std::string& text) {
    if (dui::CControlUI* label = m_pm.FindControl(name)) label->SetText(text);
}

void CPlaceholderRoomPage::Refresh() {
    if (!CWndSkin::GetHWND()) return;
    char line[256];
    // snprintf cuts the text at 255 bytes, so a long room name cannot overrun line.
    std::snprintf(line, sizeof line, "%s(%d)", name_.c_str(), roomId_);
    SetLabel("label_room_name", line);
    SetLabel("label_room_msg", message_);
    SetLabel("label_room_stealth", stealth_ ? "隐身进入" : "正常进入");
    std::snprintf(line, sizeof line, "在线人数: %d", members_ < 0 ? 0 : members_);
    SetLabel("label_room_members", line);
    std::snprintf(line, sizeof line, "网络状态: %d  重新进入: %d", netState_, rejoins_);
    SetLabel("label_room_network", line);
    SetLabel("label_room_tip", tip_);
}
