// Seats, media, video and gifts of the room page: seams that only log until those features land. Each keeps the
// name and the arguments the lifecycle and the dispatch call it with.
#include "log/Log.h"
#include "room/CWndRoom.h"

namespace {

// Every seam writes one log line of the routine's full name and the room id, so a trace shows
// which lifecycle or dispatch step reached a feature that does nothing yet.
void Seam(const char* routine, int roomId) { LogPrint("%s seam room:%d", routine, roomId); }

}  // namespace

// The push handlers take the pushed record and ignore it; only the room id reaches the log.
void CWndRoom::OnGiftEffectNotice(const PushRecord&) { Seam("CWndRoom::OnGiftEffectNotice", roomId_); }
void CWndRoom::OnGiftNotice2(const PushRecord&) { Seam("CWndRoom::OnGiftNotice2", roomId_); }
void CWndRoom::OnSiegeNotice(const PushRecord&) { Seam("CWndRoom::OnSiegeNotice", roomId_); }
void CWndRoom::ShowSiegeHolders() { Seam("CWndRoom::ShowSiegeHolders", roomId_); }
void CWndRoom::OnFortuneNotice(const PushRecord&) { Seam("CWndRoom::OnFortuneNotice", roomId_); }
void CWndRoom::OnRoomMicOnLine(const PushRecord&) { Seam("CWndRoom::OnRoomMicOnLine", roomId_); }
void CWndRoom::OnRoomMediaChange(const PushRecord&) { Seam("CWndRoom::OnRoomMediaChange", roomId_); }
void CWndRoom::OnLinkRequest(const PushRecord&) { Seam("CWndRoom::OnLinkRequest", roomId_); }
void CWndRoom::OnLinkAnswer(const PushRecord&) { Seam("CWndRoom::OnLinkAnswer", roomId_); }
void CWndRoom::OnDiceNotify(const PushRecord&) { Seam("CWndRoom::OnDiceNotify", roomId_); }
void CWndRoom::OnGiftListNotice(const PushRecord&) { Seam("CWndRoom::OnGiftListNotice", roomId_); }

// Unlike the pure seams, it records that video was started, so code that reads videoStarted_ sees
// the flag raised even though no video exists.
void CWndRoom::InitVideo() {
    Seam("CWndRoom::InitVideo", roomId_);
    videoStarted_ = true;
}

void CWndRoom::OnGiftThanks(const std::string&) { Seam("CWndRoom::OnGiftThanks", roomId_); }
void CWndRoom::OnLuckyInfo(const std::string&) { Seam("CWndRoom::OnLuckyInfo", roomId_); }
void CWndRoom::OnAcceptOpenVideo(std::int32_t) { Seam("CWndRoom::OnAcceptOpenVideo", roomId_); }
void CWndRoom::OnGrabRedPacket(const std::string&) { Seam("CWndRoom::OnGrabRedPacket", roomId_); }
void CWndRoom::OnBlindBox(const std::string&) { Seam("CWndRoom::OnBlindBox", roomId_); }
void CWndRoom::OnLockPrivate(const std::string&) { Seam("CWndRoom::OnLockPrivate", roomId_); }

// A 122 result is a refused grab only: the service's reason as a hint, then the red-packet seam.
void CWndRoom::OnRedPacketRefused(const tagRequestInfo& result) {
    // szText holds the service's reason; when it is empty the hint falls back to a fixed generic
    // refusal text, so a refused grab always shows some line.
    std::string text = result.data.szText.str();
    WriteHint(text.empty() ? "抢红包失败" : text);
    // The hint comes first, so the user sees the refusal whether or not the red-packet feature
    // later does more here.
    Seam("CWndRoom::OnRedPacketRefused", roomId_);
}

void CWndRoom::OnBackpackList(const tagRequestInfo&) { Seam("CWndRoom::OnBackpackList", roomId_); }
void CWndRoom::ApplySeatMediaState() { Seam("CWndRoom::ApplySeatMediaState", roomId_); }
void CWndRoom::RefreshSeatBars() { Seam("CWndRoom::RefreshSeatBars", roomId_); }
void CWndRoom::LayoutPublicWindows() { Seam("CWndRoom::LayoutPublicWindows", roomId_); }
void CWndRoom::ReloadGiftPanel() { Seam("CWndRoom::ReloadGiftPanel", roomId_); }
void CWndRoom::BuildGiftPanel() { Seam("CWndRoom::BuildGiftPanel", roomId_); }

// The command and target user are logged along with the room, so a trace tells which seat action
// was asked for and on whom.
void CWndRoom::OnSeatCommand(int command, std::int32_t userId) {
    LogPrint("%s seam room:%d command:%d user:%d", "CWndRoom::OnSeatCommand", roomId_, command, userId);
}

// Only the menu item is logged; the second argument is ignored.
void CWndRoom::OnSeatMenuCommand(const std::string& item, const std::string&) {
    LogPrint("%s seam room:%d item:%s", "CWndRoom::OnSeatMenuCommand", roomId_, item.c_str());
}

// Unlike the other entries it logs nothing, so a gift click leaves no trace.
void CWndRoom::OnGiftClick(const std::string&) {}

void CWndRoom::ParseMediaUrl() { Seam("CWndRoom::ParseMediaUrl", roomId_); }
void CWndRoom::StartMediaEngine() { Seam("CWndRoom::StartMediaEngine", roomId_); }
void CWndRoom::_SendAVDevState() { Seam("CWndRoom::_SendAVDevState", roomId_); }
void CWndRoom::_SubscribeMedia() { Seam("CWndRoom::_SubscribeMedia", roomId_); }

// The status is stored at once and the media-state timer is armed with 500, so the state is acted
// on later from the timer rather than inside this call.
void CWndRoom::SetMediaStatus(int status) {
    mediaReady_ = status;
    ArmTimer(kRoomTimerMediaState, 500);
}

void CWndRoom::CloseSeatVideos() { Seam("CWndRoom::CloseSeatVideos", roomId_); }
void CWndRoom::CloseAllVideo() { Seam("CWndRoom::CloseAllVideo", roomId_); }
void CWndRoom::DestroyMicUserVideo() { Seam("CWndRoom::DestroyMicUserVideo", roomId_); }
// Always false, so any caller asking whether a user's private video window is open is told it is
// not.
bool CWndRoom::HasPrivateVideoWindow(std::int32_t) const { return false; }

void CWndRoom::_ClosePubMicUserVideo(std::int32_t userId, int micKind, bool notify) {
    // The kind and the notify flag are logged as numbers, notify as 1 or 0.
    LogPrint("%s seam room:%d user:%d kind:%d notify:%d", "CWndRoom::_ClosePubMicUserVideo", roomId_, userId, micKind,
             notify ? 1 : 0);
}

void CWndRoom::_ClosePrivMicUserVideo(std::int32_t userId, bool notify) {
    LogPrint("%s seam room:%d user:%d notify:%d", "CWndRoom::_ClosePrivMicUserVideo", roomId_, userId, notify ? 1 : 0);
}

void CWndRoom::CloseMicVideoRTM(std::int32_t userId, bool self) {
    LogPrint("%s seam room:%d user:%d self:%d", "CWndRoom::CloseMicVideoRTM", roomId_, userId, self ? 1 : 0);
}

void CWndRoom::UnsubscribeAllMedia() { Seam("CWndRoom::UnsubscribeAllMedia", roomId_); }

// The mute flag is stored before logging, so later reads of micMuted_ follow the request even
// though no microphone is touched.
void CWndRoom::SetMicMute(bool mute) {
    micMuted_ = mute;
    LogPrint("%s seam room:%d mute:%d", "CWndRoom::SetMicMute", roomId_, mute ? 1 : 0);
}

void CWndRoom::OnSoundSwitch(const std::string& sender, bool selected) {
    // The sender name and the selected state, as 1 or 0, make up the log text.
    LogPrint("%s seam room:%d %s:%d", "CWndRoom::OnSoundSwitch", roomId_, sender.c_str(), selected ? 1 : 0);
}
