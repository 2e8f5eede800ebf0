// Who is in the room: the room's users, the member list window, the member tabs and search, the member menu and
// the membership events. A first, plain version: users are kept as their records, events only log.
#include <cstdlib>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "room/CWndRoom.h"
#include "ui/CMemberList1.h"

// ---- IMemberListOwner ---------------------------------------------------------------------------------------

bool CWndRoom::FindMember(std::int32_t userId, MemberInfo* out) const {
    auto it = users_.find(userId);
    if (it == users_.end()) return false;
    if (out) *out = it->second;
    return true;
}

std::int32_t CWndRoom::SelfUserId() const { return GetSessionContext()->SelfUserId(); }

void CWndRoom::SelectMember(std::int32_t userId) { LogPrint("room:%d select member:%d", roomId_, userId); }

void CWndRoom::ShowMemberRMeum(std::int32_t userId, dui::Point screen) {
    LogPrint("%s user:%d at %d,%d", "CWndRoom::ShowMemberRMeum", userId, screen.x, screen.y);
}

void CWndRoom::OpenPrivateVideo(const std::string& userId) {
    LogPrint("%s user:%s", "CWndRoom::OpenPrivateVideo", userId.c_str());
}

void CWndRoom::ShowMemberCard(std::int32_t, int) {}

void CWndRoom::HideMemberCard() {}

// ---- users ----------------------------------------------------------------------------------------------------

bool CWndRoom::AddMember(const MemberInfo& user) {
    if (user.userId <= 0) return false;
    users_[user.userId] = user;
    if (memberList_) memberList_->AddMemberRow(user.userId);
    return true;
}

void CWndRoom::LoadOnlineMembers() {
    RoomEntry entry;
    if (!GetSessionContext()->CopyRoom(roomId_, &entry)) return;
    for (const auto& member : entry.members) AddMember(member.second);
    LogPrint("to do member list finish");
    UpdateMemberCounters();
}

void CWndRoom::UpdateMemberCounters() { RefreshHeader(); }

std::vector<std::int32_t> CWndRoom::RoomUserIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& user : users_) ids.push_back(user.first);
    return ids;
}

int CWndRoom::RoomUserCount() const { return static_cast<int>(users_.size()); }

void CWndRoom::ReleaseRoomUsers() { users_.clear(); }

void CWndRoom::ShowMemberById(std::int32_t userId) {
    if (userId == 0) userId = SelfUserId();
    SelectMember(userId);
    if (memberList_) memberList_->SelectUser(userId);
}

void CWndRoom::OnMemberSearch() { LogPrint("%s", "CWndRoom::OnMemberSearch"); }

void CWndRoom::OnMemberGoto() { LogPrint("%s", "CWndRoom::OnMemberGoto"); }

void CWndRoom::OnMemberFilterText() { LogPrint("%s", "CWndRoom::OnMemberFilterText"); }

void CWndRoom::OnMemberTabChange(const std::string& tab) {
    LogPrint("%s tab:%s", "CWndRoom::OnMemberTabChange", tab.c_str());
}

void CWndRoom::OnMemberMenuCommand(const std::string& item, const std::string& userData) {
    LogPrint("%s item:%s user:%s", "CWndRoom::OnMemberMenuCommand", item.c_str(), userData.c_str());
}

// ---- events -----------------------------------------------------------------------------------------------

void CWndRoom::OnUserJoinRoomEvent(const PushRecord& record) {
    LogPrint("%s room:%d user:%d", "CWndRoom::OnUserJoinRoomEvent", roomId_, record.payload.word0);
}

void CWndRoom::OnRoomNoticeInfo(const PushRecord& record) {
    LogPrint("%s room:%d kind:%d", "CWndRoom::OnRoomNoticeInfo", roomId_, record.payload.word0);
}

void CWndRoom::OnUserExitRoomEvent(const PushRecord& record) {
    LogPrint("%s room:%d user:%d", "CWndRoom::OnUserExitRoomEvent", roomId_, record.payload.word1);
}

void CWndRoom::OnUserKickoutRoom(const PushRecord& record) {
    LogPrint("%s room:%d user:%s", "CWndRoom::OnUserKickoutRoom", roomId_, record.payload.C().c_str());
}

void CWndRoom::OnRoomSealNotice(const PushRecord& record) {
    LogPrint("%s room:%d kind:%d", "CWndRoom::OnRoomSealNotice", roomId_, record.payload.word0);
}

// ---- HTTP results -------------------------------------------------------------------------------------------

void CWndRoom::OnManagerListResult(const tagRequestInfo& result) {
    LogPrint("%s room:%d kind:%d", "CWndRoom::OnManagerListResult", roomId_, result.data.nValue1);
    if (result.data.nValue1 == 0) DropHttpResult(result);
}

void CWndRoom::OnBlacklistResult(const tagRequestInfo& result) {
    LogPrint("%s room:%d kind:%d", "CWndRoom::OnBlacklistResult", roomId_, result.data.nValue1);
    if (result.data.nValue1 == 0) DropHttpResult(result);
}

void CWndRoom::OnKickoutResult(const tagRequestInfo& result) {
    LogPrint("%s room:%d user:%s", "CWndRoom::OnKickoutResult", roomId_, result.data.szText.c_str());
}
