// Room events: gifts, siege, member count, joins and exits, notices, welcome, seats, chat, kicks, media, link and
// secret mics, dice and seals. The record goes to the room named by "serial" unless noted.
#include <jsoncpp/json/json.h>

#include <string>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "push/CDataWork.h"
#include "push/JsonRead.h"

using namespace pushjson;

namespace {

// Every "////////" of a notice becomes "/", left to right: a run of n slashes keeps n / 8 + n % 8 of them. Built
// in one pass, since replacing in place moves the rest of the text at every hit.
std::string CollapseEightSlashes(const std::string& text) {
    std::string out;
    // The output is never longer than the input, so one reservation is enough.
    out.reserve(text.size());
    // i advances only inside the loop body: by one for an ordinary character, or past the whole
    // run for a slash run.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '/') {
            out += text[i++];
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && text[i] == '/') ++i;
        std::size_t n = i - start;
        // A run of 17 slashes keeps 2 + 1 = 3, a run of 8 keeps 1, and a run of 7 is kept
        // unchanged.
        out.append(n / 8 + n % 8, '/');
    }
    return out;
}

}  // namespace

// subType 1 posts a gift record to the room from "serial". subType 2 (a draw result) and subType 3
// (an item list) post to the hall instead. Any other subType stores nothing. word0 carries a
// record tag, not the room id.
int CDataWork::Response_RoomGift(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t roomId = Int(event, "serial");
    PushPayload payload;
    if (subType == 1) {
        std::string account = TextField(event, "account");
        payload.word0 = GIFT_RECORD_ROOM_GIFT;
        payload.word1 = Int(event, "gift");
        // Packs thirteen ";" separated fields. The account appears both fifth and seventh, with
        // the alias between them; serial and count are copied as text.
        payload.SetA(Format("%s;%d;%d;%s;%s;%s;%s;%d;%d;%d;%d;%s;%s", TextField(event, "serial").c_str(),
                            Int(event, "anonymous"), Int(event, "gift"), TextField(event, "count").c_str(),
                            account.c_str(), TextField(event, "alias").c_str(), account.c_str(), Int(event, "gender"),
                            Int(event, "level"), Int(event, "role"), Int(event, "total"),
                            TextField(event, "award").c_str(), Multiples(event).c_str()));
        payload.SetB(Text(event, "award"));
        int slot = StoreRecord(MSG_ROOM_GIFT, payload);
        DeliverToRoom(roomId, slot, {}, Delivery::kPost);
    } else if (subType == 2) {
        const Json::Value& from = Member(event, "from");
        const Json::Value& result = Member(event, "result");
        // The check excludes a self id of 0, so an unknown user never counts as the one drawing.
        bool self = Int(from, "account") == context_->SelfUserId() && context_->SelfUserId() != 0;
        std::string results;
        if (result.isArray()) {
            for (Json::ArrayIndex i = 0; i < result.size(); ++i) {
                int id = Int(result[i], "id");
                int count = Int(result[i], "count");
                // Backpack quantities grow only for the user's own draw, but the results text
                // lists every item. For example, id 3 with count 2 and id 8 with count 1 give
                // "3=2:8=1:", with a trailing colon.
                if (self) context_->AddBackpackQuantity(id, count);
                results += Format("%d=%d:", id, count);
            }
        }
        // In this subType the room id moves to word1, because word0 holds the draw tag.
        payload.word0 = GIFT_RECORD_DRAW_RESULT;
        payload.word1 = roomId;
        payload.SetA(
            Format("%d;%d;%d;%s", Int(event, "gift"), Int(event, "count"), Int(event, "anonymous"), results.c_str()));
        // Packed as account;alias;gender;role;level;nickname.
        payload.SetB(Format("%s;%s;%d;%d;%d;%s", TextField(from, "account").c_str(), TextField(from, "alias").c_str(),
                            Int(from, "gender"), Int(from, "role"), Int(from, "level"),
                            TextField(from, "nickname").c_str()));
        int slot = StoreRecord(MSG_ROOM_GIFT, payload);
        DeliverToHall(0, slot, {}, Delivery::kPost);
    } else if (subType == 3) {
        // Here "gift" is an array of items, unlike the scalar gift id read in the other subTypes.
        const Json::Value& gifts = Member(event, "gift");
        std::string items;
        if (gifts.isArray()) {
            for (Json::ArrayIndex i = 0; i < gifts.size(); ++i)
                items += Format("%d=%d:", Int(gifts[i], "id"), Int(gifts[i], "count"));
        }
        payload.word0 = GIFT_RECORD_GIFT_ITEMS;
        payload.word1 = roomId;
        payload.SetA(items);
        // Packed as "account:gender:role:level", all read as integers.
        payload.SetB(Format("%d:%d:%d:%d", Int(event, "account"), Int(event, "gender"), Int(event, "role"),
                            Int(event, "level")));
        payload.SetC(Text(event, "alias"));
        payload.SetD(Text(event, "nickname"));
        int slot = StoreRecord(MSG_ROOM_GIFT, payload);
        DeliverToHall(0, slot, {}, Delivery::kPost);
    }
    return 0;
}

// The siege payload is saved in the room entry and also stored as a record sent to the room. The
// room entry therefore keeps the latest king and queen for later reads.
int CDataWork::Response_RoomSiege(const Json::Value& event) {
    std::int32_t roomId = Int(event, "serial");
    const Json::Value& king = Member(event, "king");
    const Json::Value& queen = Member(event, "queen");
    PushPayload payload;
    payload.word0 = roomId;
    payload.word1 = Int(event, "count");
    // The king and queen each become "nickname:account" in areas A and B. Area D repeats the
    // king's account on its own.
    payload.SetA(Format("%s:%s", TextField(king, "nickname").c_str(), TextField(king, "account").c_str()));
    payload.SetB(Format("%s:%s", TextField(queen, "nickname").c_str(), TextField(queen, "account").c_str()));
    payload.SetC(Text(event, "datetime"));
    payload.SetD(Text(king, "account"));
    // The lambda copies the payload, so StoreRecord still receives the full payload afterwards.
    context_->UpdateRoom(roomId, [&](RoomEntry& room) { room.siege = payload; });
    int slot = StoreRecord(MSG_ROOM_SIEGE, payload);
    DeliverToRoom(roomId, slot, {}, Delivery::kSend);
    return 0;
}

// Only subType 1 is handled. The member count goes in word0 and the record is posted to the room
// from "serial".
int CDataWork::Response_RoomCount(const Json::Value& event) {
    if (Int(event, "subType") != 1) return 0;
    PushPayload payload;
    payload.word0 = Int(event, "count");
    int slot = StoreRecord(MSG_ROOM_COUNT, payload);
    DeliverToRoom(Int(event, "serial"), slot, {}, Delivery::kPost);
    return 0;
}

// Builds a fresh MemberInfo instead of starting from the user table, so every field of the stored
// user is replaced. It is then put into both the user table and the room's member set.
int CDataWork::Response_UserJoinRoom(const Json::Value& event) {
    std::int32_t roomId = Int(event, "serial");
    MemberInfo user;
    user.userId = Int(event, "account");
    std::string alias = Text(event, "alias");
    // The alias falls back to the account's text; for example, an empty alias with account 1001
    // shows as "1001".
    std::string display = alias.empty() ? Text(event, "account") : alias;
    user.alias.Set(display);
    user.alias2.Set(display);
    user.nickname.Set(Text(event, "nickname"));
    std::string avatar = Text(event, "avatar");
    // An empty avatar uses 4.jpg in the skin's defaultavatar folder, instead of the empty path
    // that the user list stores.
    user.avatar.Set(avatar.empty() ? GetWorkingPaths().skinFolder + "/defaultavatar/4.jpg" : LocalAvatar(avatar, true));
    user.seal = Text(event, "seal");
    // Only the exact text "true" counts as stealth.
    user.stealth = Text(event, "stealth") == "true";
    user.platform = PlatformValue(Text(event, "platform"));
    user.level = Int(event, "level");
    user.role = Int(event, "role");
    user.throne = Int(event, "throne");
    user.gender = static_cast<std::int8_t>(Int(event, "gender"));
    // When the "admin" key is missing, the user gets kAdminNone.
    user.admin = Has(event, "admin") ? Int(event, "admin") : kAdminNone;
    context_->PutUser(user);
    context_->AddRoomMember(roomId, user);
    // When the join is the user's own, their admin value and throne are copied into the self
    // record.
    if (user.userId == context_->SelfUserId() && user.userId != 0) {
        context_->UpdateSelfUser([&](SelfUser& u) {
            u.admin = user.admin;
            u.throne = user.throne;
        });
    }
    PushPayload payload;
    payload.word0 = user.userId;
    payload.word1 = roomId;
    payload.SetA(std::to_string(user.role));
    // The garage value is only passed on in area B; it is not stored on the user.
    payload.SetB(std::to_string(Int(event, "garage")));
    payload.SetC(Text(event, "nickname"));
    payload.SetD(std::to_string(user.level));
    int slot = StoreRecord(MSG_USER_JOIN_ROOM, payload);
    DeliverToRoom(roomId, slot, {}, Delivery::kSend);
    return 0;
}

// Routes by subType. Cases 5 and 9 store their own record for the hall and return early. Cases 2,
// 3, 4, 6 and 7 share the room delivery at the end. Any other subType stores nothing.
int CDataWork::Response_RoomNotice(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t roomId = Int(event, "serial");
    PushPayload payload;
    payload.word0 = subType;
    std::vector<int> texts;
    switch (subType) {
        case 2: {
            // The content is stored as a UTF-16 text whose handle goes in word1. The same handle
            // is also listed with the record.
            int text = StoreText(platform::Utf8ToUtf16(Text(event, "content")));
            texts.push_back(text);
            payload.word1 = text;
            payload.SetA(Text(event, "account"));
            payload.SetD(Text(event, "serial"));
            break;
        }
        // Case 3 puts the raw UTF-8 content in area A and stores no separate text.
        case 3:
            payload.SetA(Text(event, "content"));
            break;
        case 4: {
            std::int32_t userId = Int(event, "account");
            int role = Int(event, "role");
            // UpdateUser reports whether the user was known. The room's manager list changes
            // either way, but only a known user produces a record.
            bool known = context_->UpdateUser(userId, [&](MemberInfo& user) { user.admin = role; });
            std::string id = std::to_string(userId);
            context_->UpdateRoom(roomId, [&](RoomEntry& room) {
                auto& list = room.managers;
                // Managers are matched by the decimal account text held in their area A.
                auto it = std::find_if(list.begin(), list.end(), [&](const PushPayload& m) { return m.A() == id; });
                // A role of -1 removes the manager. Any other role adds the manager only if they
                // are absent, so an existing entry keeps the role it was added with.
                if (role == -1) {
                    if (it != list.end()) list.erase(it);
                } else if (it == list.end()) {
                    PushPayload manager;
                    manager.word0 = role;
                    manager.SetA(id);
                    list.push_back(manager);
                }
            });
            // For an unknown user, the manager list has already changed but no window is told.
            if (!known) return 0;
            payload.word1 = role;
            payload.SetA(Text(event, "account"));
            break;
        }
        case 5: {
            std::string name = Text(event, "name");
            bool locked = Truthy(event, "lock");
            // The room entry takes the new name and lock state before the hall is sent the rename
            // command.
            context_->UpdateRoom(roomId, [&](RoomEntry& room) {
                room.name = name;
                room.locked = locked;
            });
            payload.word1 = roomId;
            payload.SetB(name);
            int slot = StoreRecord(MSG_ROOM_NOTICE, payload);
            Deliver(context_->hallWindow.load(), WM_HALL_COMMAND, HALL_CMD_ROOM_RENAME, slot, {}, Delivery::kSend);
            return 0;
        }
        case 6:
        case 7: {
            std::string content = Text(event, "content");
            // Only the notice (7) has its slashes collapsed; the greeting (6) is kept as sent.
            if (subType == 7) content = CollapseEightSlashes(content);
            std::u16string wide = platform::Utf8ToUtf16(content);
            // subType 6 writes the room's greeting and 7 writes its notice. The same UTF-16 text
            // is then stored for the window.
            context_->UpdateRoom(roomId, [&](RoomEntry& room) { (subType == 6 ? room.greeting : room.notice) = wide; });
            int text = StoreText(wide);
            texts.push_back(text);
            payload.word1 = text;
            payload.SetD(Text(event, "serial"));
            break;
        }
        case 9: {
            std::string msg = Text(event, "msg");
            payload.word1 = roomId;
            // Longer than the four areas: kept up to the last whole character that fits.
            if (msg.size() < 512) payload.SetWhole(msg);
            // The record is stored and posted to the hall whether or not the message was kept. The
            // room id takes the place of the usual 0.
            int slot = StoreRecord(MSG_ROOM_NOTICE, payload);
            DeliverToHall(static_cast<platform::WPARAM>(roomId), slot, {}, Delivery::kPost);
            return 0;
        }
        default:
            return 0;
    }
    // The shared tail for cases 2, 3, 4, 6 and 7. The text list is non-empty only for cases 2, 6
    // and 7.
    int slot = StoreRecord(MSG_ROOM_NOTICE, payload);
    DeliverToRoom(roomId, slot, std::move(texts), Delivery::kSend);
    return 0;
}

// Only subType 2 is handled. The "from" and "to" values are passed through as text in areas A and
// B.
int CDataWork::Response_RoomWelcome(const Json::Value& event) {
    if (Int(event, "subType") != 2) return 0;
    std::string from = Text(event, "from");
    std::string to = Text(event, "to");
    LogPrint("response user into room %s welcom userid1:%s userid2:%s", Text(event, "serial").c_str(), from.c_str(),
             to.c_str());
    PushPayload payload;
    payload.word0 = 2;
    payload.SetA(from);
    payload.SetB(to);
    int slot = StoreRecord(MSG_ROOM_WELCOME, payload);
    DeliverToRoom(Int(event, "serial"), slot, {}, Delivery::kPost);
    return 0;
}

// subType 0 carries the full seat list, which replaces the room's seats and is not delivered.
// subTypes 1, 2, 3 and SEAT_LINK each deliver a single seat change to the room.
int CDataWork::Response_MicOnLine(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t roomId = Int(event, "serial");
    if (subType == 0) {
        std::vector<PushPayload> seats;
        std::string trace = "get room video==>";
        const struct {
            const char* key;
            int seat;
        } lists[] = {{"public", SEAT_PUBLIC}, {"private", SEAT_PRIVATE}, {"secret", SEAT_SECRET}};
        for (const auto& l : lists) {
            const Json::Value& list = Member(event, l.key);
            if (!list.isArray()) continue;
            for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
                PushPayload seat;
                seat.word0 = l.seat;
                // Only public seats carry an index; private and secret seats get -1.
                seat.word1 = l.seat == SEAT_PUBLIC ? Int(list[i], "index") : -1;
                seat.SetA(Text(list[i], "account"));
                seat.SetB(std::to_string(Int(list[i], "camera")));
                seat.SetC(std::to_string(Int(list[i], "mic")));
                // Each seat adds "[account=index=mic],"; for example, "[1001=3=1]," or
                // "[1002=-1=0],".
                trace += Format("[%s=%d=%d],", seat.A().c_str(), seat.word1, Int(list[i], "mic"));
                seats.push_back(seat);
            }
        }
        LogPrint("%s", trace.c_str());
        // The list names every seat of the room: it replaces what an earlier list or summary said.
        context_->UpdateRoom(roomId, [&](RoomEntry& room) { room.seats = std::move(seats); });
        return 0;
    }
    if (subType != 1 && subType != 2 && subType != 3 && subType != SEAT_LINK) return 0;
    int action = Int(event, "action");
    // An action of 2 is folded into 0, the down value named in the log below.
    if (action == 2) action = 0;
    int index = Int(event, "index");
    PushPayload payload;
    payload.word0 = subType;
    payload.word1 = action;
    payload.SetA(std::to_string(roomId));
    payload.SetB(std::to_string(index));
    payload.SetC(Text(event, "account"));
    if (subType == 1) {
        LogPrint("%s mic subid=1 userid:%d action:%d(1=upmic 0=downmic) micindex%d", "CDataWork::Response_MicOnLine",
                 Int(event, "account"), action, index);
        // Area D gets "from" as integer text for subType 1 and as raw text for subTypes 2 and 3.
        // SEAT_LINK leaves area D unset.
        payload.SetD(std::to_string(Int(event, "from")));
    } else if (subType != SEAT_LINK) {
        LogPrint("private mic subid:%d roomid:%d action:%d micindex:%d", subType, roomId, action, index);
        payload.SetD(Text(event, "from"));
    }
    int slot = StoreRecord(MSG_MIC_ON_LINE, payload);
    // SEAT_LINK records are sent; the other seat changes are posted.
    DeliverToRoom(roomId, slot, {}, subType == SEAT_LINK ? Delivery::kSend : Delivery::kPost);
    return 0;
}

// Camera events are accepted and ignored.
int CDataWork::Response_Camera(const Json::Value&) { return 0; }

// The raw "msg" goes in area A and the serial text in area D, for the room from "serial".
int CDataWork::Response_RoomMessage(const Json::Value& event) {
    PushPayload payload;
    payload.SetA(Text(event, "msg"));
    payload.SetD(Text(event, "serial"));
    int slot = StoreRecord(MSG_ROOM_MESSAGE, payload);
    DeliverToRoom(Int(event, "serial"), slot, {}, Delivery::kPost);
    return 0;
}

// The content is stored as a UTF-16 text whose handle goes in word1. A subType of 1 is written as
// 0 in word0; any other subType is kept as it is.
int CDataWork::Response_ChatText(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::string from = Text(Member(event, "from"), "account");
    std::string to = Text(Member(event, "to"), "account");
    LogPrint("recv chat text from:%s  to:%s", from.c_str(), to.c_str());
    int text = StoreText(platform::Utf8ToUtf16(Text(event, "content")));
    PushPayload payload;
    payload.word0 = subType == 1 ? 0 : subType;
    payload.word1 = text;
    payload.SetA(from);
    payload.SetB(to);
    payload.SetC(Text(event, "whisper"));
    payload.SetD(std::to_string(Int(event, "intent")));
    int slot = StoreRecord(MSG_CHAT_TEXT, payload);
    DeliverToRoom(Int(event, "serial"), slot, {text}, Delivery::kSend);
    return 0;
}

// Only room membership changes; the user table keeps the user. The record carries the room id and
// the user id.
int CDataWork::Response_UserExitRoom(const Json::Value& event) {
    std::int32_t roomId = Int(event, "serial");
    std::int32_t userId = Int(event, "account");
    // Gone from the member set before the window hears of it.
    context_->RemoveRoomMember(roomId, userId);
    PushPayload payload;
    payload.word0 = roomId;
    payload.word1 = userId;
    int slot = StoreRecord(MSG_USER_EXIT_ROOM, payload);
    DeliverToRoom(roomId, slot, {}, Delivery::kPost);
    return 0;
}

// Both sides' accounts and nicknames are packed into areas A to D, and the target is removed from
// the room's members.
int CDataWork::Response_RoomKickout(const Json::Value& event) {
    const Json::Value& from = Member(event, "from");
    const Json::Value& to = Member(event, "to");
    PushPayload payload;
    payload.SetA(Text(from, "account"));
    payload.SetB(Text(from, "nickname"));
    payload.SetC(Text(to, "account"));
    payload.SetD(Text(to, "nickname"));
    std::int32_t roomId = Int(event, "serial");
    // A kicked user has left the room as surely as one who walked out.
    context_->RemoveRoomMember(roomId, Int(to, "account"));
    int slot = StoreRecord(MSG_ROOM_KICKOUT, payload);
    DeliverToRoom(roomId, slot, {}, Delivery::kPost);
    return 0;
}

// The whole "media" text fills the payload, with the subType in word0.
int CDataWork::Response_RoomMedia(const Json::Value& event) {
    PushPayload payload;
    payload.word0 = Int(event, "subType");
    payload.SetWhole(Text(event, "media"));
    int slot = StoreRecord(MSG_ROOM_MEDIA, payload);
    DeliverToRoom(Int(event, "serial"), slot, {}, Delivery::kPost);
    return 0;
}

// An invite whose inviter is the logged-in user is ignored. Otherwise, the token text goes to the
// room from "serial".
int CDataWork::Response_LinkMicInvite(const Json::Value& event) {
    std::int32_t inviter = Int(event, "inviter");
    if (inviter == context_->SelfUserId()) return 0;
    std::int32_t roomId = Int(event, "serial");
    PushPayload payload;
    payload.word0 = roomId;
    payload.word1 = inviter;
    payload.SetA(Text(event, "token"));
    int slot = StoreRecord(MSG_LINK_MIC_INVITE, payload);
    DeliverToRoom(roomId, slot, {}, Delivery::kPost);
    return 0;
}

// Every subType is delivered. Only subType 2 adds the "feedback" text in area C.
int CDataWork::Response_SecretMic(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t roomId = Int(event, "serial");
    PushPayload payload;
    payload.word0 = roomId;
    payload.word1 = subType;
    payload.SetA(Text(Member(event, "from"), "account"));
    payload.SetB(Text(Member(event, "to"), "account"));
    if (subType == 2) payload.SetC(Text(event, "feedback"));
    int slot = StoreRecord(MSG_SECRET_MIC, payload);
    DeliverToRoom(roomId, slot, {}, Delivery::kPost);
    return 0;
}

// At least two dice values are needed; any values after the second are ignored.
int CDataWork::Response_RoomDice(const Json::Value& event) {
    const Json::Value& dice = Member(event, "dic");
    if (!dice.isArray() || dice.size() < 2) return 0;
    PushPayload payload;
    payload.word0 = ToInt(dice[0]);
    payload.word1 = ToInt(dice[1]);
    payload.SetA(Text(event, "account"));
    int slot = StoreRecord(MSG_ROOM_DICE, payload);
    DeliverToRoom(Int(event, "serial"), slot, {}, Delivery::kSend);
    return 0;
}

// subType 1 puts the seal in area A and the from and to accounts in B and C. subType 2 leaves A
// unset and puts the one account in both B and C. Any other subType stores nothing.
int CDataWork::Response_RoomSeal(const Json::Value& event) {
    int subType = Int(event, "subType");
    PushPayload payload;
    payload.word0 = subType;
    if (subType == 1) {
        payload.SetA(Text(event, "seal"));
        payload.SetB(Text(Member(event, "from"), "account"));
        payload.SetC(Text(Member(event, "to"), "account"));
    } else if (subType == 2) {
        payload.SetB(Text(event, "account"));
        payload.SetC(Text(event, "account"));
    } else {
        return 0;
    }
    int slot = StoreRecord(MSG_ROOM_SEAL, payload);
    DeliverToRoom(Int(event, "serial"), slot, {}, Delivery::kPost);
    return 0;
}
