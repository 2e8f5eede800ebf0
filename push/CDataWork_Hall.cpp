// Hall and system events: heartbeat reply, bind reply, notices, forced logout, user lists, red packets, gift
// broadcasts, large gift notices and profile changes.
#include <jsoncpp/json/json.h>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "push/CDataWork.h"
#include "push/JsonRead.h"

using namespace pushjson;

// Passes the event's "pong" number to the hall window as the argument of a HALL_CMD_PONG command.
// Nothing is stored and no record slot is used, so nothing needs to be released afterwards.
int CDataWork::Response_Pong(const Json::Value& event) {
    // The pong value is only reported: a value such as 17 or 21 must not close rooms or end the session.
    platform::SendMessage(context_->hallWindow.load(), WM_HALL_COMMAND, HALL_CMD_PONG, Int(event, "pong"));
    return 0;
}

// Returns 1, while every other handler in this file returns 0. The token goes into the session
// context, and the PC version info is posted as a record to the login window, not the hall.
int CDataWork::Response_ClientToken(const Json::Value& event) {
    std::string token = Text(event, "client");
    // The token is saved in the context before the record is stored and posted, so it is already
    // in place by the time the login window handles the record.
    context_->SetClientToken(token);
    // Only the masked form of the token reaches the log.
    LogPrint("net work get token:%s", MaskSecret(token).c_str());
    // Reads the nested path event.version.pc. Its url goes to area A and its version to area B.
    const Json::Value& pc = Member(Member(event, "version"), "pc");
    PushPayload payload;
    payload.SetA(Text(pc, "url"));
    payload.SetB(Text(pc, "version"));
    int slot = StoreRecord(MSG_CLIENT_TOKEN, payload);
    Deliver(context_->loginWindow.load(), WM_PUSH_EVENT, 0, slot, {}, Delivery::kPost);
    return 1;
}

// Only subTypes 1 and 2 produce a record; any other subType returns before anything is stored. The
// content is kept as a separate UTF-16 text whose handle goes in word1, with the subType in word0.
// The record is sent to the hall together with that text handle.
int CDataWork::Response_SystemNotice(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::string content = Text(event, "content");
    PushPayload payload;
    int kind = 0;
    // A subType 1 notice carries only a route, which goes in area D.
    if (subType == 1) {
        std::string route = Text(event, "route");
        LogPrint("1-->%s route %s", content.c_str(), route.c_str());
        kind = RECORD_SYSTEM_NOTICE_1;
        payload.SetD(route);
    } else if (subType == 2) {
        std::string serial = Text(event, "serial");
        std::string account = Text(event, "account");
        LogPrint("2-->%s serial: %s account:%s", content.c_str(), serial.c_str(), account.c_str());
        kind = RECORD_SYSTEM_NOTICE_2;
        payload.SetA(account);
        payload.SetB(Text(event, "nickname"));
        std::string alias = Text(event, "alias");
        // An empty alias leaves area C unset rather than storing an empty string in it.
        if (!alias.empty()) payload.SetC(alias);
        payload.SetD(serial);
    } else {
        return 0;
    }
    // The text is stored only after the subType check has passed, so a rejected notice leaves no
    // stored text behind.
    int text = StoreText(platform::Utf8ToUtf16(content));
    payload.word0 = subType;
    payload.word1 = text;
    int slot = StoreRecord(kind, payload);
    DeliverToHall(0, slot, {text}, Delivery::kSend);
    return 0;
}

// Only logs the msgType and subType. It changes no state and delivers no record.
int CDataWork::Response_MemberOnline(const Json::Value& event) {
    LogPrint("response member online mainid:%d subid:%d", Int(event, "msgType"), Int(event, "subType"));
    return 0;
}

// The record is stored and then sent to the hall as HALL_CMD_SYSTEM_EXIT, with the slot as its
// argument. word0 carries the subType and word1 is always 1.
int CDataWork::Response_SystemClose(const Json::Value& event) {
    int subType = Int(event, "subType");
    // The account is read only when the subType is 0. For any other subType, area A holds an empty
    // string.
    std::string account = subType == 0 ? Text(event, "account") : std::string();
    LogPrint("%s userid:%s", "CDataWork::Response_SystemClose", account.c_str());
    PushPayload payload;
    payload.word0 = subType;
    payload.word1 = 1;
    payload.SetA(account);
    int slot = StoreRecord(MSG_SYSTEM_CLOSE, payload);
    // A forced logout ends the session: the hall closes and logs in again.
    Deliver(context_->hallWindow.load(), WM_HALL_COMMAND, HALL_CMD_SYSTEM_EXIT, slot, {}, Delivery::kSend);
    return 0;
}

// Merges each entry of the "data" array into the context's user table. No record is stored and no
// window is told of the change.
int CDataWork::Response_UserList(const Json::Value& event) {
    const Json::Value& list = Member(event, "data");
    // If "data" is missing or is not an array, the user table is left as it is.
    if (!list.isArray()) return 0;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& u = list[i];
        std::int32_t userId = Int(u, "account");
        MemberInfo user;
        // The entry starts from what FindUser fills in. Fields this loop does not set, such as
        // seal, stealth and admin, keep those values when PutUser writes the entry back.
        context_->FindUser(userId, &user);
        user.userId = userId;
        // Both alias fields receive the same "alias" value.
        user.alias.Set(Text(u, "alias"));
        user.alias2.Set(Text(u, "alias"));
        user.nickname.Set(Text(u, "nickname"));
        std::string avatar = Text(u, "avatar");
        // An empty avatar clears the stored path instead of keeping the old one. A non-empty
        // avatar is turned into a local path by LocalAvatar.
        user.avatar.Set(avatar.empty() ? std::string() : LocalAvatar(avatar, true));
        user.platform = PlatformValue(Text(u, "platform"));
        user.gender = static_cast<std::int8_t>(Int(u, "gender"));
        user.throne = Int(u, "throne");
        user.role = Int(u, "role");
        user.level = Int(u, "level");
        user.robot = Truthy(u, "robot");
        context_->PutUser(user);
    }
    return 0;
}

// Handles subType 1 (a packet is announced) and subType 2 (a grab result). Both post a record,
// whose word0 is the packet's "token" id, to the hall with the room id from "serial". Any other
// subType returns without storing anything.
int CDataWork::Response_RedPacket(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t roomId = Int(event, "serial");
    std::int32_t id = Int(event, "token");
    PushPayload payload;
    payload.word0 = id;
    if (subType == 1) {
        const Json::Value& from = Member(event, "from");
        RedPacketEntry entry;
        entry.id = id;
        // A newly announced packet enters the context in the announced state with amount "0". A
        // later grab of the user's own packet updates it.
        entry.state = RED_PACKET_ANNOUNCED;
        entry.account.Set(Text(from, "account"));
        entry.category.Set(Text(event, "category"));
        entry.nickname.Set(Text(from, "nickname"));
        entry.amount.Set("0");
        context_->AddRedPacket(entry);
    } else if (subType == 2) {
        std::int64_t amount = Int64(event, "amount");
        std::string account = Text(event, "account");
        // The packet is marked as grabbed, with its amount, only when the grabber is the logged-in
        // user. The account is compared as an integer here, while area A keeps its text form.
        if (Int(event, "account") == context_->SelfUserId()) context_->SetRedPacketGrabbed(id, amount);
        payload.word1 = RED_PACKET_GRABBED;
        payload.SetA(account);
        // The amount goes to area D as decimal text; for example, 1500 becomes "1500".
        payload.SetD(Format("%lld", static_cast<long long>(amount)));
    } else {
        return 0;
    }
    int slot = StoreRecord(MSG_RED_PACKET, payload);
    // The room id takes the place of the 0 that other hall records use as the command word.
    DeliverToHall(static_cast<platform::WPARAM>(roomId), slot, {}, Delivery::kPost);
    return 0;
}

// Packs the sender, the recipients and the gift details into areas A, B and C. The route depends
// on the subType: 1 goes to the room from "serial", 3 goes to the hall, and any other value is
// discarded after the record has been stored.
int CDataWork::Response_GiftBroadcast(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t roomId = Int(event, "serial");
    int gift = Int(event, "gift");
    // Any "tailored" text is registered for the gift id before routing, so it is kept even when
    // the record is discarded.
    if (Has(event, "tailored")) context_->AddTailored(gift, Text(event, "tailored"));
    PushPayload payload;
    payload.word0 = roomId;
    payload.word1 = subType;
    const Json::Value& from = Member(event, "from");
    if (from.isObject()) {
        // Packed as "account:nickname:gender:role:level"; for example, account 1001, nickname Ann,
        // gender 1, role 2, level 5 gives "1001:Ann:1:2:5". If "from" is not an object, area A
        // stays unset.
        payload.SetA(Format("%s:%s:%d:%d:%d", TextField(from, "account").c_str(), TextField(from, "nickname").c_str(),
                            Int(from, "gender"), Int(from, "role"), Int(from, "level")));
    }
    std::vector<int> texts;
    const Json::Value& to = Member(event, "to");
    // A "to" value that is present but not an array still stores an empty part list and sets area
    // B. So a reader gets a text handle whenever "to" is not null.
    if (!to.isNull()) {
        std::vector<std::string> parts;
        if (to.isArray()) {
            for (Json::ArrayIndex i = 0; i < to.size(); ++i) {
                // Each recipient becomes one part ending in ";"; for example, "7:Bo:0:1:3;". The
                // account is read as an integer here, whereas the sender's account is taken as
                // text.
                parts.push_back(Format("%d:%s:%d:%d:%d;", Int(to[i], "account"), TextField(to[i], "nickname").c_str(),
                                       Int(to[i], "gender"), Int(to[i], "role"), Int(to[i], "level")));
            }
        }
        // The stored text has an empty UTF-16 body and carries the recipient parts. Area B holds
        // its handle as decimal text.
        int text = StoreText(std::u16string(), std::move(parts));
        texts.push_back(text);
        payload.SetB(std::to_string(text));
    }
    // Packed as "gift:count:broadcast:anonymous:total"; for example, "12:5:1:0:300".
    payload.SetC(Format("%d:%s:%d:%s:%s", gift, TextField(event, "count").c_str(), Int(event, "broadcast"),
                        TextField(event, "anonymous").c_str(), TextField(event, "total").c_str()));
    int slot = StoreRecord(MSG_GIFT_BROADCAST, payload);
    // The record and its texts already exist at this point. That is why the unrouted branch has to
    // hand both to Discard.
    if (subType == 1) {
        DeliverToRoom(roomId, slot, std::move(texts), Delivery::kSend);
    } else if (subType == 3) {
        DeliverToHall(0, slot, std::move(texts), Delivery::kSend);
    } else {
        Discard(slot, texts);  // kept for no window
    }
    return 0;
}

// Handles three subTypes, each packing a different field layout, and posts the result to the hall.
// word0 repeats the message kind and word1 holds the subType. Any other subType returns without
// storing anything.
int CDataWork::Response_RoomRunAway(const Json::Value& event) {
    int subType = Int(event, "subType");
    PushPayload payload;
    payload.word0 = MSG_ROOM_RUN_AWAY;
    payload.word1 = subType;
    if (subType == 1) {
        // Uses ";" separators in the order nickname, alias, account, role, level, gender. This
        // differs from the ":" sender form used by subType 3 and by gift broadcasts.
        auto person = [](const Json::Value& p) {
            return Format("%s;%s;%s;%d;%d;%d", TextField(p, "nickname").c_str(), TextField(p, "alias").c_str(),
                          TextField(p, "account").c_str(), Int(p, "role"), Int(p, "level"), Int(p, "gender"));
        };
        payload.SetA(person(Member(event, "from")));
        payload.SetB(person(Member(event, "to")));
        payload.SetC(Format("%d;%d;%d;%d", Int(event, "serial"), Int(event, "anonymous"), Int(event, "gift"),
                            Int(event, "count")));
    } else if (subType == 2) {
        // An event whose "ts" SeenTs reports as already seen is dropped before any record is
        // stored.
        if (SeenTs(Text(event, "ts"))) return 0;
        // Packs thirteen ";" separated fields: serial, anonymous, gift, count, account, nickname,
        // alias, gender, level, role, total, award and the Multiples text.
        payload.SetA(Format("%d;%d;%d;%d;%s;%s;%s;%d;%d;%d;%d;%s;%s", Int(event, "serial"), Int(event, "anonymous"),
                            Int(event, "gift"), Int(event, "count"), TextField(event, "account").c_str(),
                            TextField(event, "nickname").c_str(), TextField(event, "alias").c_str(),
                            Int(event, "gender"), Int(event, "level"), Int(event, "role"), Int(event, "total"),
                            TextField(event, "award").c_str(), Multiples(event).c_str()));
        payload.SetB(Text(event, "award"));
        // Area C holds "1" when "alert" is truthy and "0" otherwise.
        payload.SetC(Truthy(event, "alert") ? "1" : "0");
        payload.SetD(std::to_string(Int(event, "serial")));
    } else if (subType == 3) {
        const Json::Value& from = Member(event, "from");
        std::string person =
            Format("%s:%s:%d:%d:%d", TextField(from, "account").c_str(), TextField(from, "nickname").c_str(),
                   Int(from, "gender"), Int(from, "role"), Int(from, "level"));
        // subType 3 has only a sender, so the same packed person fills both area A and area B.
        payload.SetA(person);
        payload.SetB(person);
        // Packed as "gift:count:broadcast:anonymous:alert", with alert written as 1 or 0.
        payload.SetC(Format("%d:%d:%d:%d:%d", Int(event, "gift"), Int(event, "count"), Int(event, "broadcast"),
                            Int(event, "anonymous"), Truthy(event, "alert") ? 1 : 0));
        payload.SetD(std::to_string(Int(event, "serial")));
    } else {
        return 0;
    }
    int slot = StoreRecord(MSG_ROOM_RUN_AWAY, payload);
    DeliverToHall(0, slot, {}, Delivery::kPost);
    return 0;
}

// Applies profile changes to the context, then posts one record to the hall for subTypes 1, 2 and
// 7, and for subType 3 only when the user's own level changed. word1 carries the subType in every
// case. Any other subType returns without storing anything.
int CDataWork::Response_MemberProfile(const Json::Value& event) {
    int subType = Int(event, "subType");
    std::int32_t self = context_->SelfUserId();
    PushPayload payload;
    payload.word1 = subType;
    if (subType == 1) {
        std::int32_t userId = Int(event, "account");
        std::string nickname = Text(event, "nickname");
        std::string avatar = Text(event, "avatar");
        // The avatar path is resolved once and used for both the user table and the self record.
        // An empty avatar clears both.
        std::string path = avatar.empty() ? std::string() : LocalAvatar(avatar, true);
        // The user table is updated for whichever account the event names, not only for the
        // logged-in user.
        context_->UpdateUser(userId, [&](MemberInfo& user) {
            user.nickname.Set(nickname);
            user.avatar.Set(path);
        });
        // Only the user's own profile event changes his own gender and picture.
        if (userId == self) {
            int gender = Int(event, "gender");
            context_->UpdateSelfUser([&](SelfUser& u) {
                u.gender = gender;
                u.avatarPath = path;
            });
        }
        // The hall receives this request notice in addition to the record posted at the end, so a
        // subType 1 event produces two messages.
        platform::PostMessage(context_->hallWindow.load(), WM_HTTP_RESPONSE, REQ_UPDATE_USER_INFO, 0);
        payload.word0 = userId;
        payload.SetA(nickname);
    } else if (subType == 2) {
        // Note that the key read for beans is "bean". The record carries only the subType; the
        // balances themselves are kept in the self record.
        std::int64_t coins = Int64(event, "coins");
        std::int64_t points = Int64(event, "points");
        std::int64_t beans = Int64(event, "bean");
        context_->UpdateSelfUser([&](SelfUser& u) {
            u.coins = coins;
            u.points = points;
            u.beans = beans;
        });
    } else if (subType == 3) {
        // The event is ignored unless it names the logged-in user. A self id of 0 means no user is
        // known, so an account of 0 never matches.
        if (Int(event, "account") != self || self == 0) return 0;
        int role = Int(event, "role");
        int level = Int(event, "level");
        bool levelChanged = false;
        // levelChanged compares against the old level inside the update, before the new level
        // overwrites it.
        context_->UpdateSelfUser([&](SelfUser& u) {
            levelChanged = u.level != level;
            u.role = role;
            u.level = level;
        });
        // A change of role alone is stored in the self record but is not announced.
        if (!levelChanged) return 0;
        payload.word0 = self;
        // Areas A and B take the role and level as the event's text, not as the integers stored
        // above.
        payload.SetA(Text(event, "role"));
        payload.SetB(Text(event, "level"));
    } else if (subType == 7) {
        const Json::Value& list = Member(event, "list");
        if (list.isArray()) {
            // Each count replaces the stored quantity for that id. By contrast, room gift draws
            // add to the quantity.
            for (Json::ArrayIndex i = 0; i < list.size(); ++i)
                context_->SetBackpackQuantity(Int(list[i], "id"), Int(list[i], "count"));
        }
    } else {
        return 0;
    }
    int slot = StoreRecord(MSG_MEMBER_PROFILE, payload);
    DeliverToHall(0, slot, {}, Delivery::kPost);
    return 0;
}
