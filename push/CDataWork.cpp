/*
 * Parses push-channel bodies and routes them to windows. ProgressMessage checks the body's shape,
 * parses it with jsoncpp and calls the kHandlers entry whose msgType matches. Handlers store
 * records and texts in the two rings and pass their handles to Deliver. Deliver either sends the
 * message and releases the handles at once, or posts it with a SlotLease whose destructor releases
 * them later. The avatar download hook and the recent-ts list are each guarded by their own mutex.
 */
#include "push/CDataWork.h"

#include <jsoncpp/json/json.h>

#include <exception>
#include <memory>

#include "context/HeldRing.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/fs.h"
#include "push/JsonRead.h"
#include "push/PushFrame.h"

// Kept behind a shared_ptr so that a SlotLease can still reach the rings after its CDataWork is
// gone.
struct CDataWork::Rings {
    HeldRing<PushRecord> records{"record", kRecordSlots};
    HeldRing<PushText> texts{"text", kTextSlots};
};

CDataWork::CDataWork(SessionContext* context) : context_(context), rings_(std::make_shared<Rings>()) {}

// ---- dispatch ---------------------------------------------------------------------------------------------------

const CDataWork::HandlerEntry CDataWork::kHandlers[] = {
    {MSG_PONG, &CDataWork::Response_Pong},
    {MSG_CLIENT_TOKEN, &CDataWork::Response_ClientToken},
    {MSG_SYSTEM_NOTICE, &CDataWork::Response_SystemNotice},
    {MSG_MEMBER_ONLINE, &CDataWork::Response_MemberOnline},
    {MSG_SYSTEM_CLOSE, &CDataWork::Response_SystemClose},
    {MSG_USER_LIST, &CDataWork::Response_UserList},
    {MSG_ROOM_GIFT, &CDataWork::Response_RoomGift},
    {MSG_RED_PACKET, &CDataWork::Response_RedPacket},
    {MSG_GIFT_BROADCAST, &CDataWork::Response_GiftBroadcast},
    {MSG_ROOM_SIEGE, &CDataWork::Response_RoomSiege},
    {MSG_ROOM_RUN_AWAY, &CDataWork::Response_RoomRunAway},
    {MSG_ROOM_COUNT, &CDataWork::Response_RoomCount},
    {MSG_MEMBER_PROFILE, &CDataWork::Response_MemberProfile},
    {MSG_USER_JOIN_ROOM, &CDataWork::Response_UserJoinRoom},
    {MSG_ROOM_NOTICE, &CDataWork::Response_RoomNotice},
    {MSG_ROOM_WELCOME, &CDataWork::Response_RoomWelcome},
    {MSG_MIC_ON_LINE, &CDataWork::Response_MicOnLine},
    {MSG_CAMERA, &CDataWork::Response_Camera},
    {MSG_ROOM_MESSAGE, &CDataWork::Response_RoomMessage},
    {MSG_CHAT_TEXT, &CDataWork::Response_ChatText},
    {MSG_USER_EXIT_ROOM, &CDataWork::Response_UserExitRoom},
    {MSG_ROOM_KICKOUT, &CDataWork::Response_RoomKickout},
    {MSG_ROOM_MEDIA, &CDataWork::Response_RoomMedia},
    {MSG_LINK_MIC_INVITE, &CDataWork::Response_LinkMicInvite},
    {MSG_SECRET_MIC, &CDataWork::Response_SecretMic},
    {MSG_ROOM_DICE, &CDataWork::Response_RoomDice},
    {MSG_ROOM_SEAL, &CDataWork::Response_RoomSeal},
    // 114 and 300 are known and have no handler.
};

int CDataWork::ProgressMessage(const std::string& body) {
    std::size_t lastClose = body.rfind('}');
    // A cheap shape check before parsing: the body must start with '{' and its last '}' must be
    // its final byte, so text trailing the object is refused.
    if (body.empty() || body[0] != '{' || lastClose != body.size() - 1) {
        LogDebug("@Error:%s fail content:%s", "CDataWork::ProgressMessage", MaskPushBody(body).c_str());
        return -1;
    }
    Json::Value event;
    try {
        // One reader per lane thread: building the reader's settings costs more than parsing a small event.
        thread_local std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        std::string errors;
        // Any error text counts as a failure, even when parse returned true. The top level must be
        // an object so that fields can be looked up by name.
        if (!reader->parse(body.data(), body.data() + body.size(), &event, &errors) || !errors.empty() ||
            !event.isObject()) {
            LogDebugText(MaskPushBody(body));
            LogDebug("@Error:propress message");
            return -1;
        }
    } catch (const std::exception& e) {
        // jsoncpp throws on nesting beyond its stack limit
        LogDebugText(MaskPushBody(body));
        LogDebug("@Error:propress message");
        return -1;
    }
    int msgType = pushjson::Int(event, "msgType");
    // A linear scan of the table; the first entry with an equal msgType handles the event.
    for (const HandlerEntry& entry : kHandlers) {
        if (entry.msgType != msgType) continue;
        try {
            int result = (this->*entry.handler)(event);
            // Only the bind reply passes its handler's own result back; every other handled event
            // returns its msgType, whatever the handler returned.
            return msgType == MSG_CLIENT_TOKEN ? result : msgType;
        } catch (const std::exception& e) {
            LogPrint("@Error:%s msgType:%d %s", "CDataWork::ProgressMessage", msgType, e.what());
            return -1;
        }
    }
    // Types with no entry, such as 114 and 300, are still reported by their msgType rather than as
    // errors.
    return msgType;
}

// ---- rings ------------------------------------------------------------------------------------------------------

int CDataWork::StoreRecord(int kind, const PushPayload& payload) {
    PushRecord record;
    record.kind = kind;
    record.reserved = 0;
    record.payload = payload;
    // The returned handle, or -1 when the ring cannot grow, is what Deliver later takes as slot;
    // Deliver discards a negative slot without sending anything.
    return rings_->records.Store(record);
}

bool CDataWork::GetRecord(int index, PushRecord* out) const { return rings_->records.Get(index, out); }
void CDataWork::ReleaseRecord(int index) { rings_->records.Release(index); }

int CDataWork::StoreText(const std::u16string& text, std::vector<std::string> parts) {
    PushText entry;
    entry.text = text;
    entry.parts = std::move(parts);
    return rings_->texts.Store(std::move(entry));
}

bool CDataWork::GetText(int index, PushText* out) const { return rings_->texts.Get(index, out); }
void CDataWork::ReleaseText(int index) { rings_->texts.Release(index); }
int CDataWork::HeldRecords() const { return rings_->records.Held(); }
int CDataWork::HeldTexts() const { return rings_->texts.Held(); }

// ---- delivery ---------------------------------------------------------------------------------------------------

// Travels with a posted message: released when the window has handled it, or when the message is dropped.
struct CDataWork::SlotLease {
    SlotLease(std::shared_ptr<Rings> r, int s, std::vector<int> t)
        : rings(std::move(r)), slot(s), texts(std::move(t)) {}
    // A copy would release the same handles a second time.
    SlotLease(const SlotLease&) = delete;
    SlotLease& operator=(const SlotLease&) = delete;
    std::shared_ptr<Rings> rings;
    int slot;
    std::vector<int> texts;
    // Releases through its own rings pointer, so it works whenever the last owner of the posted
    // message lets it go.
    ~SlotLease() {
        rings->records.Release(slot);
        for (int t : texts) rings->texts.Release(t);
    }
};

void CDataWork::Discard(int slot, const std::vector<int>& texts) {
    ReleaseRecord(slot);
    for (int t : texts) ReleaseText(t);
}

void CDataWork::Deliver(platform::WindowHandle window, platform::UINT msg, platform::WPARAM wParam, int slot,
                        std::vector<int> texts, Delivery how) {
    // With no window (0) or no stored record no message will carry the handles, so they are
    // released now.
    if (window == 0 || slot < 0) {
        Discard(slot, texts);
        return;
    }
    if (how == Delivery::kSend) {
        // The handles are released as soon as SendMessage returns, so the window must finish
        // reading the record within that call.
        platform::SendMessage(window, msg, wParam, slot);
        Discard(slot, texts);
        return;
    }
    // For a posted message, ownership of the handles moves into the lease that travels with it.
    auto lease = std::make_shared<SlotLease>(rings_, slot, std::move(texts));
    platform::PostMessageOwned(window, msg, wParam, slot, std::move(lease));
}

void CDataWork::DeliverToRoom(std::int32_t roomId, int slot, std::vector<int> texts, Delivery how) {
    // The room id is also passed as wParam, so the window can tell which room the record is for.
    Deliver(context_->RoomWindow(roomId), WM_PUSH_EVENT, static_cast<platform::WPARAM>(roomId), slot, std::move(texts),
            how);
}

void CDataWork::DeliverToHall(platform::WPARAM wParam, int slot, std::vector<int> texts, Delivery how) {
    Deliver(context_->hallWindow.load(), WM_PUSH_EVENT, wParam, slot, std::move(texts), how);
}

// ---- avatars ----------------------------------------------------------------------------------------------------

void CDataWork::SetAvatarDownload(AvatarDownload download) {
    std::lock_guard<std::mutex> lock(avatarLock_);
    avatarDownload_ = std::move(download);
}

std::string CDataWork::AvatarFolder() { return GetWorkingPaths().skinFolder + "/avatars/"; }

std::string CDataWork::AvatarFileName(const std::string& address) {
    // Both separators count: "x/y/b.png" and "x\y\b.png" both give "b.png", while "x/.." gives
    // "..", which is refused.
    std::size_t cut = address.find_last_of("/\\");
    std::string name = cut == std::string::npos ? address : address.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return {};
    return name;
}

std::string CDataWork::LocalAvatar(const std::string& address, bool queueMissing) {
    std::string name = AvatarFileName(address);
    if (name.empty()) {
        if (!address.empty()) LogPrint("avatar refused:%s", address.c_str());
        return {};
    }
    std::string path = AvatarFolder() + name;
    // Only a missing file is queued, and the path is returned either way, so it may name a file
    // that does not exist yet.
    if (queueMissing && !platform::FileExists(path)) {
        AvatarDownload download;
        {
            std::lock_guard<std::mutex> lock(avatarLock_);
            // The hook is copied under the lock and called outside it, so a slow download does not
            // hold avatarLock_ and SetAvatarDownload can run meanwhile.
            download = avatarDownload_;
        }
        if (download) download(address, path);
    }
    return path;
}

bool CDataWork::SeenTs(const std::string& ts) {
    std::lock_guard<std::mutex> lock(tsLock_);
    // A linear search of at most kRecentTsCount (10) entries; only the first tsCount_ slots are
    // filled.
    for (int i = 0; i < tsCount_; ++i)
        if (recentTs_[i] == ts) return true;
    // tsPos_ overwrites the oldest entry once all 10 slots are used: after the 10th new ts it
    // wraps to 0, and the 11th replaces the first.
    recentTs_[tsPos_] = ts;
    tsPos_ = (tsPos_ + 1) % kRecentTsCount;
    if (tsCount_ < kRecentTsCount) ++tsCount_;
    return false;
}
