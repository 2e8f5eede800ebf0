#pragma once
// The push event processor: turns each JSON body of the push channel into a record for the window that reacts to
// it. It runs on the channel's lanes, parses the body, picks the handler of the event's "msgType" from one table,
// stores the handler's record in a ring and posts or sends a window message whose lParam is the record's handle.
//
// A record (and the text entry it names) stays reserved until its window has handled the message, or until the
// message is dropped because the window went away; only then is the slot reused. The dispatcher alone releases
// them: a window only reads. The rings start at 200 records and 80 texts and grow, with a trace, when every slot
// is still waiting for its window; readers accept every handle the ring hands out and ask the ring (GetRecord,
// GetText) whether it names a record, never compare it with a size. A handle carries the slot's generation
// (context/HeldRing.h), so a handle that was released already names nothing, even once its slot is reused.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/PushPayload.h"
#include "platform/message.h"

namespace Json {
class Value;
}
class SessionContext;

struct PushRecord {
    std::int32_t kind = 0;
    std::int32_t reserved = 0;
    PushPayload payload;
};

struct PushText {
    std::u16string text;
    std::vector<std::string> parts;
};

class CDataWork {
  public:
    static constexpr int kRecordSlots = 200;
    static constexpr int kTextSlots = 80;
    static constexpr int kRecentTsCount = 10;

    // Asked for an avatar picture that is not in the avatar folder: address as the service gave it, local file.
    using AvatarDownload = std::function<void(const std::string& address, const std::string& localPath)>;

    explicit CDataWork(SessionContext* context);
    CDataWork(const CDataWork&) = delete;
    CDataWork& operator=(const CDataWork&) = delete;

    // The only entry point: -1 for a body that is not a JSON object, 1 for the bind reply, the msgType otherwise.
    int ProgressMessage(const std::string& body);

    // Stores a record in the next free slot and returns its handle (-1 only when the ring cannot grow further);
    // the slot stays reserved until ReleaseRecord. Get and Release of a handle that was released already, or that
    // the ring never handed out, do nothing (Get returns false).
    int StoreRecord(int kind, const PushPayload& payload);
    bool GetRecord(int handle, PushRecord* out) const;
    void ReleaseRecord(int handle);
    int StoreText(const std::u16string& text, std::vector<std::string> parts = {});
    bool GetText(int handle, PushText* out) const;
    void ReleaseText(int handle);
    // Slots still waiting for a window (tests look for leaks).
    int HeldRecords() const;
    int HeldTexts() const;

    // Wired by start-up to the background loader (job kind 7); unset, missing avatars are only traced.
    void SetAvatarDownload(AvatarDownload download);
    // "skin/avatars/" of the program folder, with a trailing "/".
    static std::string AvatarFolder();
    // The local file of a pushed avatar address: the part after its last "/" or "\". Empty when that part is empty,
    // "." or "..", so a pushed value never names a file outside the avatar folder.
    static std::string AvatarFileName(const std::string& address);

  private:
    struct Rings;
    struct SlotLease;
    enum class Delivery { kPost, kSend };

    using Handler = int (CDataWork::*)(const Json::Value& event);
    struct HandlerEntry {
        int msgType;
        Handler handler;
    };
    static const HandlerEntry kHandlers[];

    // Hands a stored record (and its text entries) to a window; releases them at once when the window is gone.
    void Deliver(platform::WindowHandle window, platform::UINT msg, platform::WPARAM wParam, int slot,
                 std::vector<int> texts, Delivery how);
    void DeliverToRoom(std::int32_t roomId, int slot, std::vector<int> texts, Delivery how);
    void DeliverToHall(platform::WPARAM wParam, int slot, std::vector<int> texts, Delivery how);
    void Discard(int slot, const std::vector<int>& texts);
    std::string LocalAvatar(const std::string& address, bool queueMissing);

    int Response_Pong(const Json::Value& event);
    int Response_ClientToken(const Json::Value& event);
    int Response_SystemNotice(const Json::Value& event);
    int Response_MemberOnline(const Json::Value& event);
    int Response_SystemClose(const Json::Value& event);
    int Response_UserList(const Json::Value& event);
    int Response_RoomGift(const Json::Value& event);
    int Response_RedPacket(const Json::Value& event);
    int Response_GiftBroadcast(const Json::Value& event);
    int Response_RoomSiege(const Json::Value& event);
    int Response_RoomRunAway(const Json::Value& event);
    int Response_RoomCount(const Json::Value& event);
    int Response_MemberProfile(const Json::Value& event);
    int Response_UserJoinRoom(const Json::Value& event);
    int Response_RoomNotice(const Json::Value& event);
    int Response_RoomWelcome(const Json::Value& event);
    int Response_MicOnLine(const Json::Value& event);
    int Response_Camera(const Json::Value& event);
    int Response_RoomMessage(const Json::Value& event);
    int Response_ChatText(const Json::Value& event);
    int Response_UserExitRoom(const Json::Value& event);
    int Response_RoomKickout(const Json::Value& event);
    int Response_RoomMedia(const Json::Value& event);
    int Response_LinkMicInvite(const Json::Value& event);
    int Response_SecretMic(const Json::Value& event);
    int Response_RoomDice(const Json::Value& event);
    int Response_RoomSeal(const Json::Value& event);

    // True when ts was seen among the last kRecentTsCount msgType 10 / subType 2 events; otherwise remembers it.
    bool SeenTs(const std::string& ts);

    SessionContext* context_;
    std::shared_ptr<Rings> rings_;
    std::mutex tsLock_;
    std::string recentTs_[kRecentTsCount];
    int tsPos_ = 0;
    int tsCount_ = 0;
    std::mutex avatarLock_;
    AvatarDownload avatarDownload_;
};
