// Who is in the room: the room's user objects, the member list window, the member tabs and search, selecting a
// member, the member menu and its commands, and the membership events (join, leave, kick, manager and seal
// notices). What a line in the chat looks like is the chat's; membership only says what to write.
#include <QClipboard>
#include <QGuiApplication>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/UIlib.h"
#include "log/Log.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "chat/ChatHtml.h"
#include "roomdialogs/CWndSeal.h"
#include "ui/CMemberList1.h"
#include "ui/MenuStore.h"

namespace {

// Chat line kinds of the chat page: a system line in the public area.
constexpr int kLineSystem = 2;
constexpr int kAreaPublic = 1;

// Peer text (names, aliases, notices, seal names) shown in a chat line is text, never markup.
std::string Html(const std::string& text) { return chat::EscapeHtml(chat::CleanUtf8(text)); }
std::string Html(const char* text) { return Html(std::string(text)); }

constexpr int kMenuWidth = 150;  // the popup menu's width at 96 DPI

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer result to 511 bytes plus the terminator, so every line built here is
    // at most that long.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A positive decimal user id, or 0.
std::int32_t UserIdOf(const std::string& text) {
    // The id must be 1 to 10 ASCII digits, so signs, spaces and an empty string give 0; the
    // ten-digit limit keeps atoll in range before the check against the int32 maximum. For
    // example, "123" gives 123, "2147483648" gives 0, "0" gives 0 and "-5" gives 0.
    if (text.empty() || text.size() > 10) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    long long value = std::atoll(text.c_str());
    return value > 0 && value <= 0x7FFFFFFF ? static_cast<std::int32_t>(value) : 0;
}

std::int64_t SteadyNs() {
    // Uses the steady clock, not wall time, so the spacing between counter refreshes is not thrown
    // off when the system clock is changed.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string FileNameOf(const std::string& path) {
    // Both slash kinds count as separators; for example, "a\\b/lv3.png" gives "lv3.png" and a name
    // with no separator comes back whole.
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- IMemberListOwner ---------------------------------------------------------------------------------------

bool CWndRoom::FindMember(std::int32_t userId, MemberInfo* out) const {
    // A null out only asks whether the user is present; the copy into out is made only for a user
    // that is found.
    const RoomUser* user = users_.Find(userId);
    if (!user) return false;
    if (out) *out = user->ToMemberInfo();
    return true;
}

std::int32_t CWndRoom::SelfUserId() const { return GetSessionContext()->SelfUserId(); }

RoomUser* CWndRoom::FindUser(std::int32_t userId) { return users_.Find(userId); }
const RoomUser* CWndRoom::FindUser(std::int32_t userId) const { return users_.Find(userId); }

std::string CWndRoom::LevelIcon(std::int32_t role, std::int32_t level) const {
    // The first record matching both role and level wins; a match whose icon has no file name
    // gives an empty path rather than going on to later records.
    for (const LevelRecord& record : GetSessionContext()->LevelCatalog().records) {
        if (record.role != role || record.level != level) continue;
        std::string name = FileNameOf(record.icon.str());
        // Only the file name of the catalog's icon is kept, so the icon is always read from the
        // skin's res_level folder; for example, an icon of "x/lv3.png" becomes skinFolder +
        // "/res_level/lv3.png".
        return name.empty() ? std::string() : GetWorkingPaths().skinFolder + "/res_level/" + name;
    }
    return {};
}

std::string CWndRoom::AvatarRoot() const { return GetWorkingPaths().skinFolder; }

void CWndRoom::OpenPrivateVideo(const std::string& userId) {
    LogPrint("%s user:%s", "CWndRoom::OpenPrivateVideo", userId.c_str());
}

void CWndRoom::ShowMemberCard(std::int32_t, int) {}

void CWndRoom::HideMemberCard() {}

// ---- the room's users ---------------------------------------------------------------------------------------

bool CWndRoom::ValidSeal(const std::string& name) const {
    return IsSealFileName(name, GetWorkingPaths().skinFolder + "/Seal");
}

RoomUser* CWndRoom::AddUserObject(std::unique_ptr<RoomUser> user) {
    if (!user) return nullptr;
    const std::int32_t id = user->userId;
    // A seal name that does not pass ValidSeal is dropped and the user is still added; only the
    // seal is refused.
    if (!user->seal.empty() && !ValidSeal(user->seal)) {
        LogPrint("room:%d user:%d seal refused:%s", roomId_, id, user->seal.c_str());
        user->seal.clear();
    }
    // Presence is checked before the add because afterwards the id is always present; it only
    // decides whether the replacement of an existing object is logged.
    const bool present = users_.Find(id) != nullptr;
    RoomUser* kept = users_.AddUserObject(std::move(user));
    if (kept && present) LogPrint("add user obj ok");
    return kept;
}

bool CWndRoom::AddMember(const MemberInfo& user) {
    RoomUser* kept = AddUserObject(users_.Make(user));
    if (!kept) return false;
    // For one's own record the stealth flag is also kept on the window, so the room knows whether
    // oneself is hidden.
    if (user.userId == SelfUserId()) stealth_ = user.stealth;
    return true;
}

void CWndRoom::LoadOnlineMembers() {
    SessionContext* context = GetSessionContext();
    RoomEntry entry;
    // Without a copy of the room's entry nothing changes: neither removals nor additions happen
    // and the counters are not refreshed.
    if (!context->CopyRoom(roomId_, &entry)) return;
    const std::int32_t self = SelfUserId();
    // The summary is the room's member set: whoever is not in it left meanwhile (a reconnect), except oneself.
    for (std::int32_t id : users_.Ids()) {
        if (id == self || entry.members.count(id)) continue;
        LogPrint("room:%d user:%d not in the summary", roomId_, id);
        if (memberList_) memberList_->RemoveMemberRow(id);
        RemoveTargetItem("chattouser", id);
        RemoveTargetItem("gift_touser", id);
        users_.RemoveUser(id);
        if (selectedMember_ == id) selectedMember_ = 0;
    }
    for (auto& [id, member] : entry.members) {
        MemberInfo record = member;
        MemberInfo known;
        // A summary record without an avatar borrows the one from the session's user directory
        // when that user is known there.
        if (record.avatar.empty() && context->FindUser(id, &known)) record.avatar = known.avatar;
        AddMember(record);
    }
    // One batch into the list, one repaint, in the mode of the current tab and search.
    if (memberList_) {
        // Non-robot rows are added before robot rows, so robots end up after everyone else. Batch
        // mode around the clear and the adds gives one repaint instead of one per row.
        memberList_->SetBatch(true);
        memberList_->ClearMembers();
        for (const auto& [id, user] : users_.All())
            if (!user->robot) memberList_->AddMemberRowBatch(id, false);
        for (const auto& [id, user] : users_.All())
            if (user->robot) memberList_->AddMemberRowBatch(id, false);
        memberList_->SetBatch(false);
        // After the full batch the current search text or tab mode is applied again, since adding
        // rows lists everyone.
        RelistMembers();
    }
    LogPrint("to do member list finish");
    UpdateMemberCounters();
}

MemberCounters CWndRoom::Counters() const { return CountListedMembers(users_, SelfUserId()); }

void CWndRoom::UpdateMemberCounters() {
    const std::int64_t start = SteadyNs();
    // The queue tab's count is always set to "0"; only the all-members and managers counts come
    // from Counters().
    MemberCounters counters = Counters();
    if (dui::CControlUI* all = m_pm.FindControl("btn_201"))
        all->SetAttribute("count", std::to_string(counters.members));
    if (dui::CControlUI* managers = m_pm.FindControl("btn_202"))
        managers->SetAttribute("count", std::to_string(counters.managers));
    if (dui::CControlUI* queue = m_pm.FindControl("btn_203")) queue->SetAttribute("count", "0");
    RefreshHeader();
    // The time of this refresh and how long it took are kept for ScheduleMemberCounters, which
    // spaces the next refresh from them.
    countedAtNs_ = SteadyNs();
    countCostNs_ = countedAtNs_ - start;
}

void CWndRoom::ScheduleMemberCounters() {
    // While a refresh is pending, further requests are merged into it, so a burst of joins or
    // leaves gives one count.
    if (countersPending_) return;
    QWidget* widget = GetWidget();
    // Without a widget there is no event loop owner for the timer, so the count runs at once.
    if (!widget) {
        UpdateMemberCounters();
        return;
    }
    // Joins sent by the push channel arrive one per turn of the event loop, so a zero-delay count would run per
    // join. Counting walks the whole room: at most once a frame, and taking no more than about a tenth of the time.
    constexpr std::int64_t kFrameNs = 16000000;
    constexpr std::int64_t kSlowestNs = 250000000;  // the counters still move a few times a second
    // The gap is ten times the last count's cost, kept between 16 ms and 250 ms. For example, a
    // count that cost 3 ms gives 30 ms, so a count 10 ms ago waits 20 ms more; a 0.5 ms count
    // gives 5 ms, raised to 16 ms.
    const std::int64_t gap = std::clamp(10 * countCostNs_, kFrameNs, kSlowestNs);
    // The first refresh, before any count was made, waits 0; a wait that is already past comes out
    // negative and is clamped to 0 below, and no wait is longer than one second.
    const std::int64_t wait = countedAtNs_ == 0 ? 0 : countedAtNs_ + gap - SteadyNs();
    countersPending_ = true;
    QTimer::singleShot(static_cast<int>(std::clamp<std::int64_t>(wait / 1000000, 0, 1000)), widget, [this] {
        // The flag is cleared before counting so that a request made during the count schedules a
        // new refresh.
        countersPending_ = false;
        UpdateMemberCounters();
    });
}

std::vector<std::int32_t> CWndRoom::RoomUserIds() const { return users_.Ids(); }

int CWndRoom::RoomUserCount() const { return users_.Count(); }

void CWndRoom::ReleaseRoomUsers() {
    // The selection and the remembered menu state are reset with the users, so neither keeps an id
    // of a user who no longer exists.
    users_.ReleaseAll();
    selectedMember_ = 0;
    lastMenu_.clear();
}

void CWndRoom::ListUser(std::int32_t userId) {
    if (!memberList_) return;
    // A repeated join or a manager change: the row is refreshed and takes its new place.
    if (!memberList_->AddMemberRow(userId)) memberList_->ResortMember(userId);
    // A new row would show up even though a search or the mode-2 tab should hide it, so the list
    // is made again in those cases.
    if (!FindText().empty() || memberList_->ManagersOnly() == 2) RelistMembers();
}

void CWndRoom::RelistMembers() {
    if (!memberList_) return;
    // Search text wins over the tab: while the search bar shows text, the filter decides, whatever
    // the tab. Mode 1 shows managers, mode 2 shows no rows, and any other mode shows everyone.
    std::string text = FindText();
    if (!text.empty())
        memberList_->FilterMembers(text);
    else if (memberList_->ManagersOnly() == 1)
        memberList_->ShowManagers();
    else if (memberList_->ManagersOnly() == 2)
        memberList_->ClearRows(true);
    else
        memberList_->ShowAll();
}

// ---- events -----------------------------------------------------------------------------------------------

int CWndRoom::OnJoinRoomNotify(const MemberInfo& user) {
    // With no room id the join is ignored and 0 is returned, the same as a success, not the -1 of
    // a failed add.
    if (roomId_ == 0) {
        LogPrint("Error :OnJoinRoomNotify()  Roomid <0 <> %d", roomId_);
        return 0;
    }
    std::unique_ptr<RoomUser> fresh = users_.Make(user);
    if (!user.robot)
        LogPrint("user join room notify userid:%d role:%d level:%d throne:%d mainid:%d", user.userId, user.role,
                 user.level, user.throne, user.admin);
    if (!AddUserObject(std::move(fresh))) {
        LogPrint("%s add user obj fail", "CWndRoom::OnJoinRoomNotify");
        return -1;
    }
    // The user is looked up again because AddUserObject may have handed the object to users_ or
    // kept the one already there; present is what the room now holds.
    RoomUser* present = FindUser(user.userId);
    if (!present) {
        LogPrint("FindUserObj UserID:%d is null line %d, in func  %s()", user.userId, __LINE__, __func__);
        return -1;
    }
    // Robots are kept as objects but are neither listed nor counted here; they only get rows
    // through LoadOnlineMembers.
    if (!present->robot) {
        LogPrint("add user 2 member list userid:%d", user.userId);
        ListUser(user.userId);
        ScheduleMemberCounters();
    }
    return 0;
}

void CWndRoom::OnUserJoinRoomEvent(const PushRecord& record) {
    const std::int32_t userId = record.payload.word0;
    LogPrint("begin user:%d join room room data", userId);
    SessionContext* context = GetSessionContext();
    // The room's own record first: the manager type is the room's, the directory's may be another room's.
    MemberInfo member;
    // The room's member record is tried first and the session directory only as a fallback; a
    // record with a non-positive id counts as unknown.
    bool known = context->FindRoomMember(roomId_, userId, &member) || context->FindUser(userId, &member);
    if (!known || member.userId <= 0) {
        LogPrint("room:%d join of unknown user:%d ignored", roomId_, userId);
        return;
    }
    OnJoinRoomNotify(member);
    const RoomUser* user = FindUser(userId);
    // No entrance line is written for one's own join or when the add failed.
    if (userId == SelfUserId() || !user) return;
    // The row was made or refreshed from the object just now (a repeated join re-ranks it as well).
    LogPrint("user:%d join room member ctrl list", userId);
    // The entrance line: not for hidden users, not when entrance lines are shielded.
    if (user->stealth || user->robot || context->RoomOptionOn(RoomOption::HideInOutMsg)) return;
    _HintInMsg(user->ToMemberInfo());
}

int CWndRoom::OnOtherUserExitRoomNotify(std::int32_t userId, std::int32_t by) {
    LogPrint("%s user:%d exit room", "CWndRoom::OnOtherUserExitRoomNotify", userId);
    RoomUser* user = FindUser(userId);
    if (!user) {
        LogPrint("FindUserObj  UserID:%d  is null line %d, in func  %s()", userId, __LINE__, __func__);
        return -1;
    }
    // Only the mic bits decide which video is closed. The public mic is checked first, then the
    // private kinds, then the link; a user with none of these bits still has a private video
    // window closed if one is open.
    const std::uint32_t state = user->micState & kMicBits;
    LogPrint("%s user:%d exit room,check user room state :%d", "CWndRoom::OnOtherUserExitRoomNotify", userId, state);
    if (state & kMicPublic) {
        _ClosePubMicUserVideo(userId, 0, false);
    } else if (state & (kMicPrivate | kMicSecret | kMicCharge)) {
        _ClosePrivMicUserVideo(userId, false);
    } else if (state & kMicLink) {
        _ClosePubMicUserVideo(userId, 1, false);
    } else {
        LogPrint("Error %s userid:%d status: %d", "CWndRoom::OnOtherUserExitRoomNotify", userId, state);
        if (HasPrivateVideoWindow(userId)) {
            LogPrint("%s check user:%d in private video", "CWndRoom::OnOtherUserExitRoomNotify", userId);
            _ClosePrivMicUserVideo(userId, false);
        }
    }

    // The chat line is built from user before the object is removed from users_ at the end of this
    // method.
    if (!GetSessionContext()->RoomOptionOn(RoomOption::HideInOutMsg)) {
        LogPrint("%s userid:%d show tip", "CWndRoom::OnOtherUserExitRoomNotify", userId);
        std::string line;
        // A kick line is written only when an actor other than the user is given, and it names the
        // actor if that actor is still in the room. Otherwise, for example when by equals userId,
        // it is a leave line, which hidden users do not get.
        if (by != 0 && by != userId) {
            if (const RoomUser* actor = FindUser(by))
                line = Format("%s(%u) 被 %s(%u) 踢出房间", Html(user->nickname.c_str()).c_str(),
                              static_cast<unsigned>(userId), Html(actor->nickname.c_str()).c_str(),
                              static_cast<unsigned>(by));
            else
                line = Format("%s(%u) 被 (%u) 踢出房间", Html(user->nickname.c_str()).c_str(),
                              static_cast<unsigned>(userId), static_cast<unsigned>(by));
        } else if (!user->stealth) {
            line = Format("%s(%s) 离开了房间", Html(user->nickname.c_str()).c_str(), Html(user->alias.c_str()).c_str());
        }
        if (!line.empty()) WriteChat(kLineSystem, line, kAreaPublic);
    }

    LogPrint("%s userid:%d wnd delete begin ", "CWndRoom::OnOtherUserExitRoomNotify", userId);
    // The row, both target-combo items, the object and the selection are removed in that order;
    // the counters are scheduled rather than run at once, so a burst of leaves gives one count.
    if (memberList_) memberList_->RemoveMemberRow(userId);
    RemoveTargetItem("chattouser", userId);
    LogPrint("delete user:%d from m_chat_toUser ", userId);
    RemoveTargetItem("gift_touser", userId);
    LogPrint("delete user:%d from m_gift_touser", userId);
    users_.RemoveUser(userId);
    if (selectedMember_ == userId) selectedMember_ = 0;
    ScheduleMemberCounters();
    LogPrint("%s userid:%d del wnd end", "CWndRoom::OnOtherUserExitRoomNotify", userId);
    return 0;
}

void CWndRoom::OnUserExitRoomEvent(const PushRecord& record) {
    const std::int32_t userId = record.payload.word1;
    LogPrint("src userid: %d touserid: %d exit room %d", userId, userId, roomId_);
    // A plain exit passes the user as their own actor, so OnOtherUserExitRoomNotify writes a leave
    // line, never a kick line.
    OnOtherUserExitRoomNotify(userId, userId);
    if (userId == SelfUserId()) LogPrint("我自已离开了房间");
}

void CWndRoom::OnUserKickoutRoom(const PushRecord& record) {
    // An actor that is not a valid decimal id gives 0, which OnOtherUserExitRoomNotify treats like
    // no actor, so the user gets a leave line instead of a kick line.
    const std::int32_t actor = UserIdOf(record.payload.A());
    const std::int32_t removed = UserIdOf(record.payload.C());
    LogPrint("user %d kickout user %d exit room %d", actor, removed, roomId_);
    if (removed == 0) return;
    OnOtherUserExitRoomNotify(removed, actor);
    if (removed == SelfUserId())
        platform::PostMessage(GetSessionContext()->hallWindow.load(), WM_HALL_COMMAND, HALL_CMD_KICKED, roomId_);
    LogPrint("%s user:%d", "CWndRoom::OnUserKickoutRoom", removed);
    if (memberList_) memberList_->RemoveMemberRow(removed);
}

void CWndRoom::UpdateMember(std::int32_t userId, int kind) {
    // Only one's own object is synced from the session profile; kind is only logged. Every user,
    // oneself included, then gets its row refreshed.
    if (userId == SelfUserId()) {
        LogPrint("%s update member user:%d type:%d is self", "CWndRoom::UpdateMember", userId, kind);
        if (RoomUser* self = FindUser(userId)) {
            SelfUser profile = GetSessionContext()->GetSelfUser();
            // The comparison ignores ASCII case, so a nickname that changes only in case is not
            // copied; nicknameW is rebuilt together with nickname so the two stay the same text.
            if (!profile.nickname.empty() && !platform::AsciiEqualsNoCase(profile.nickname, self->nickname.str())) {
                self->nickname.Set(profile.nickname);
                self->nicknameW = platform::Utf8ToUtf16(self->nickname.str());
            }
            self->gender = profile.gender;
            // An empty profile avatar path keeps the current avatar.
            if (!profile.avatarPath.empty() && profile.avatarPath != self->avatar) self->avatar = profile.avatarPath;
        } else {
            LogPrint("%s pUser is NULL", "CWndRoom::UpdateMember");
        }
    }
    if (memberList_) memberList_->RefreshMemberUi(userId);
}

void CWndRoom::OnRoomNoticeInfo(const PushRecord& record) {
    const PushPayload& p = record.payload;
    switch (p.word0) {
        case 2: {
            const std::int32_t userId = UserIdOf(p.A());
            MemberInfo member;
            // The poster is looked up in the session directory, not the room, so a notice from
            // someone not in the room is still shown.
            if (!GetSessionContext()->FindUser(userId, &member)) {
                LogPrint("%s RoomID:%d memberinfo not found userid:%d", "CWndRoom::OnRoomNoticeInfo", roomId_, userId);
                return;
            }
            PushText text;
            CDataWork* data = GetDataWork();
            // Without a data work object, or when the text for word1 is not found, the notice is
            // written with empty content.
            std::string content = data && data->GetText(p.word1, &text) ? platform::Utf16ToUtf8(text.text) : "";
            WriteChat(kLineSystem,
                      Format("%s(%d): %s", Html(member.nickname.c_str()).c_str(), userId, Html(content).c_str()),
                      kAreaPublic);
            return;
        }
        case 3:
            LogPrint("%s", p.A().c_str());
            return;
        case 4: {
            const std::int32_t userId = UserIdOf(p.A());
            RoomUser* user = FindUser(userId);
            if (!user) {
                LogPrint("%s user return ", "CWndRoom::OnRoomNoticeInfo");
                return;
            }
            // The new manager type is stored on the object before the re-sort, so the row moves by
            // the new value; a negative word1 writes the revoked hint instead of the granted one.
            user->admin = p.word1;
            WriteHint(
                Format(p.word1 < 0 ? "%s(%d)已取消管理员资格" : "%s(%d)已设为管理员", user->nickname.c_str(), userId));
            if (memberList_) memberList_->ResortMember(userId);
            // The user's own manager type decides whom he sees: the rows are made again.
            if (userId == SelfUserId()) RelistMembers();
            UpdateMember(userId, 4);
            // Counted at once rather than scheduled, because the managers count has just changed.
            UpdateMemberCounters();
            return;
        }
        case 7:
            // This kind of notice does no work here: it only arms the room's notice timer for 2000
            // ms.
            ArmTimer(kRoomTimerNotice, 2000);
            return;
        case 9:
            WriteHint(p.Whole());
            return;
        default:
            return;
    }
}

void CWndRoom::OnRoomSealNotice(const PushRecord& record) {
    const PushPayload& p = record.payload;
    const int kind = p.word0;
    const std::string seal = p.A();
    const std::int32_t actorId = UserIdOf(p.B());
    const std::int32_t targetId = UserIdOf(p.C());
    // A seal name is checked only when one is set; any kind other than 1 clears the target's seal.
    if (kind == 1 && !ValidSeal(seal)) {
        LogPrint("room:%d seal refused:%s", roomId_, seal.c_str());
        return;
    }
    RoomUser* actor = FindUser(actorId);
    RoomUser* target = FindUser(targetId);
    // Both users must be in the room; otherwise nothing changes, not even the seal.
    if (!actor || !target) {
        LogPrint("room:%d seal users %d %d not in the room", roomId_, actorId, targetId);
        return;
    }
    if (kind == 1)
        target->seal = seal;
    else
        target->seal.clear();
    // Hiding public chat suppresses only the line; the seal has already been set or cleared.
    if (!GetSessionContext()->RoomOptionOn(RoomOption::HidePublicChat)) {
        std::string line = kind == 1
                               ? Format("%s(%d) 给 %s(%d) 加上了印章 %s", Html(actor->nickname.c_str()).c_str(),
                                        actorId, Html(target->nickname.c_str()).c_str(), targetId, Html(seal).c_str())
                               : Format("%s(%d) 的印章已取消", Html(target->nickname.c_str()).c_str(), targetId);
        WriteChat(kLineSystem, line, kAreaPublic);
    }
    // The target's row is refreshed so the seal change is shown.
    UpdateMember(targetId, 0);
}

// ---- HTTP results -------------------------------------------------------------------------------------------

void CWndRoom::OnManagerListResult(const tagRequestInfo& result) {
    LogPrint("%s room:%d kind:%d", "CWndRoom::OnManagerListResult", roomId_, result.data.nValue1);
    // Only a result whose kind value is 0 is dropped; the others are only logged here.
    if (result.data.nValue1 == 0) DropHttpResult(result);
}

void CWndRoom::OnBlacklistResult(const tagRequestInfo& result) {
    LogPrint("%s room:%d kind:%d", "CWndRoom::OnBlacklistResult", roomId_, result.data.nValue1);
    if (result.data.nValue1 == 0) DropHttpResult(result);
}

void CWndRoom::OnKickoutResult(const tagRequestInfo& result) {
    // The service's kick event removes the user; the answer itself only confirms it.
    LogPrint("%s room:%d user:%s", "CWndRoom::OnKickoutResult", roomId_, result.data.szText.c_str());
}

// ---- selecting and searching --------------------------------------------------------------------------------

std::string CWndRoom::UserLabel(std::int32_t userId) const {
    const RoomUser* user = FindUser(userId);
    // A user not in the room is shown by their id, so a target item is never blank.
    return user ? user->nickname.str() : std::to_string(userId);
}

void CWndRoom::AddTargetItem(const std::string& listName, std::int32_t userId, const std::string& text) {
    auto* list = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl(listName));
    if (!list) return;
    const std::string data = std::to_string(userId);
    int index = -1;
    // The search keeps the last item whose user data matches, so if there are duplicates the last
    // one is selected.
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetItemAt(i)->GetUserData() == data) index = i;
    if (index < 0) {
        auto* item = new dui::CListLabelElementUI;
        item->SetText(text);
        item->SetUserData(data);
        item->SetAttribute("font", "140");
        // The item height is 20 at scale 1 and grows with Scale(), for example 30 at 1.5.
        item->SetFixedHeight(static_cast<int>(20 * Scale()));
        list->Add(item);
        index = list->GetCount() - 1;
    }
    // Only a combo selects the item; a plain container only gets it added.
    if (auto* combo = dynamic_cast<dui::CComboUI*>(list)) combo->SelectItem(index);
}

void CWndRoom::RemoveTargetItem(const std::string& listName, std::int32_t userId) {
    auto* list = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl(listName));
    if (!list) return;
    const std::string data = std::to_string(userId);
    // The walk runs from the end so that RemoveAt does not shift items not yet visited; every item
    // with this id is removed.
    for (int i = list->GetCount() - 1; i >= 0; --i) {
        if (list->GetItemAt(i)->GetUserData() != data) continue;
        auto* combo = dynamic_cast<dui::CComboUI*>(list);
        const bool wasSelected = combo && combo->GetCurSel() == i;
        list->RemoveAt(i);
        // When the selected item is removed, the combo falls back to its first item, if any are
        // left.
        if (wasSelected && combo->GetCount() > 0) combo->SelectItem(0);
    }
}

void CWndRoom::SelectMember(std::int32_t userId) {
    // Non-positive ids, including the 0 that UserIdOf returns on bad input, never change the
    // selection.
    if (userId <= 0) return;
    selectedMember_ = userId;
    LogPrint("room:%d select member:%d", roomId_, userId);
    const std::string name = UserLabel(userId);
    AddTargetItem("gift_touser", userId, name);
    AddTargetItem("chattouser", userId, name);
}

void CWndRoom::ShowMemberById(std::int32_t userId) {
    // 0 means oneself, so an empty search field jumps to one's own row.
    if (userId == 0) userId = SelfUserId();
    SelectMember(userId);
    if (memberList_) memberList_->SelectUser(userId);
}

std::string CWndRoom::FindText() const {
    // Asked on every join: the cached controls, not a search of the layout.
    auto bar = controls_.find("layout_find");
    // A hidden search bar means no search, even if its edit still holds text. The map of cached
    // controls is used, not a search of the layout.
    if (bar == controls_.end() || !bar->second || !bar->second->IsVisible()) return {};
    auto edit = controls_.find("edit_find");
    return edit != controls_.end() && edit->second ? edit->second->GetText() : std::string();
}

void CWndRoom::OnMemberSearch() {
    dui::CControlUI* bar = m_pm.FindControl("layout_find");
    dui::CControlUI* edit = m_pm.FindControl("edit_find");
    if (!bar) return;
    // The bar toggles. Showing it focuses the edit; hiding it clears the text and lists again in
    // the tab's mode.
    const bool show = !bar->IsVisible();
    bar->SetVisible(show);
    if (show) {
        if (edit) edit->SetFocus();
    } else {
        if (edit) edit->SetText("");
        RelistMembers();
    }
    // The member list's layout is redone after every visibility change of the search bar.
    LayoutMemberList();
}

void CWndRoom::OnMemberGoto() {
    dui::CControlUI* edit = m_pm.FindControl("edit_find");
    std::string text = edit ? edit->GetText() : std::string();
    std::int32_t userId = UserIdOf(text);
    // Text that is not a valid id is ignored; empty text goes to oneself through ShowMemberById.
    if (!text.empty() && userId == 0) {
        LogPrint("room:%d goto: not a user id:%s", roomId_, text.c_str());
        return;
    }
    ShowMemberById(userId);
}

void CWndRoom::OnMemberFilterText() {
    if (!memberList_) return;
    RelistMembers();
}

void CWndRoom::OnMemberTabChange(const std::string& tab) {
    if (!memberList_) return;
    // Leaving the search: the tab shows its whole list.
    if (dui::CControlUI* bar = m_pm.FindControl("layout_find"); bar && bar->IsVisible()) {
        bar->SetVisible(false);
        if (dui::CControlUI* edit = m_pm.FindControl("edit_find")) edit->SetText("");
        LayoutMemberList();
    }
    if (tab == "btn_201") {
        memberList_->SetManagersOnly(0);
        memberList_->ShowAll();
    } else if (tab == "btn_202") {
        memberList_->SetManagersOnly(1);
        memberList_->ShowManagers();
    } else if (tab == "btn_203") {
        memberList_->SetManagersOnly(2);
        memberList_->ClearRows(true);
    } else {
        // An unknown tab changes no mode and no counters, although an open search has already been
        // closed above.
        return;
    }
    UpdateMemberCounters();
}

// ---- member menu ----------------------------------------------------------------------------------------------

void CWndRoom::ShowMemberRMeum(std::int32_t userId, dui::Point screen) {
    const RoomUser* target = FindUser(userId);
    if (!target) {
        LogPrint("%s user :%d is null", "CWndRoom::ShowMemberRMeum", userId);
        return;
    }
    const std::int32_t self = SelfUserId();
    std::vector<MenuItem> items = GetMenuItems("room_member");
    // Rules are computed from the target, oneself (which may be null) and one's id. Items without
    // a rule stay enabled.
    std::map<std::string, bool> enabled = MemberMenuEnabling(*target, FindUser(self), self);
    lastMenu_.clear();
    for (MenuItem& item : items) {
        if (item.IsSeparator()) continue;
        auto rule = enabled.find(item.name);
        item.enabled = rule == enabled.end() || rule->second;
        // The enabled state of every non-separator item is kept in lastMenu_ for later checks of
        // the menu.
        lastMenu_[item.name] = item.enabled;
    }

    // Opens upwards from the click, 5 pixels to its right, and stays inside the room.
    const int dpi = GetSessionContext()->dpi;
    int x = screen.x + 5;
    int y = screen.y;
    if (QWidget* widget = GetWidget()) {
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        const int top = origin.y(), bottom = origin.y() + widget->height();
        const int right = origin.x() + widget->width();
        // height is the menu's height as PopupMenuTop gives it for a menu opening upwards from y.
        const int height = y - PopupMenuTop(items, y, dpi);
        // y is kept between the room's top plus the menu height and the room's bottom, so the
        // whole menu stays inside the room.
        y = std::min(std::max(y, top + height), bottom);
        // The menu width is scaled by dpi/96, for example 225 at 144 DPI. With the room's right
        // edge at 1000 and a click at 900, x becomes 905 and then 775, and never less than the
        // room's left edge.
        x = std::max(origin.x(), std::min(x, right - kMenuWidth * dpi / 96));
    }
    lastMenuAt_ = {x, y};
    // Position and enabled states are computed even when the popup is off, so lastMenu_ and
    // lastMenuAt_ still reflect the menu.
    if (showMemberMenu_) ShowPopupMenu(&m_pm, std::to_string(userId), items, x, y);
}

void CWndRoom::OnMemberMenuCommand(const std::string& item, const std::string& userData) {
    const std::int32_t self = SelfUserId();
    // BuildMemberCommand gets oneself's object, which may be null, and decides from the item and
    // its user data which of the kinds below to run.
    MemberCommand command = BuildMemberCommand(item, userData, roomId_, self, FindUser(self));
    switch (command.kind) {
        case MemberCommand::kNone:
            LogPrint("%s item:%s user:%s ignored", "CWndRoom::OnMemberMenuCommand", item.c_str(), userData.c_str());
            return;
        case MemberCommand::kCopy:
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(QString::fromStdString(command.text));
            return;
        case MemberCommand::kHint:
            WriteHint(command.text);
            return;
        case MemberCommand::kOpenVideo:
            OpenPrivateVideo(command.text);
            return;
        case MemberCommand::kSealPicker: {
            if (roomId_ < 1) return;
            // An injected sealPicker_ takes the place of the CWndSeal dialog; its result is only
            // logged.
            unsigned result = sealPicker_
                                  ? sealPicker_(roomId_, command.text)
                                  : CWndSeal::Pick(GetSessionContext()->hallWindow.load(), roomId_, command.text);
            LogPrint("room:%d seal picker for %s closed:%u", roomId_, command.text.c_str(), result);
            return;
        }
        case MemberCommand::kRequest:
            // Requests, like the seal picker, need a room id of at least 1; otherwise the command
            // is dropped without a log line.
            if (roomId_ < 1) return;
            Queue(command.type, command.data);
            return;
    }
}
