// Room requests: entering and leaving, the room summary, greeting, chat, seats, kicking, sealing, banning,
// managers, settings, greetings, notice and blacklist.
#include <cstdlib>

#include "catalog/CBackLoadData.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "http/HttpEnvelope.h"
#include "http/JsonRead.h"
#include "log/Log.h"
#include "net/FormBody.h"
#include "platform/fs.h"
#include "platform/text.h"

using jsonread::Member;

namespace {

// Drives room actions against the server. Each handler sends a form POST or a GET, stops without a
// result if the transport fails, checks the envelope error, then reports to the hall or to the
// room window picked by serial. Joining is the one chained flow: a successful join first fetches
// the room summary, which rewrites the room entry and user directory in the shared session
// context. Only then is the join result posted. Lists posted as results (managers, blacklist) are
// written to compact JSON, stored with PushText and passed by ring slot. Outgoing chat, horn,
// greeting and notice text is read back from that ring with GetText.
std::string Msg(const Json::Value& root) { return jsonread::Text(root, "msg"); }
// atoi gives 0 for empty or non-numeric text, so a bad serial becomes 0 instead of failing.
int SerialOf(const FixedText<32>& text) { return std::atoi(text.c_str()); }
platform::WPARAM W(int value) { return static_cast<platform::WPARAM>(value); }

void LogFail(const char* handler, const Json::Value& root) { LogPrint("%s msg:%s ", handler, Msg(root).c_str()); }

}  // namespace

// nValue1 is the room serial and nValue2 tells a first join (0) from a re-join; the stealth flag
// arrives as text in szAccount.
void CHttpWork::Request_RoomJoin(int /*type*/, const tagRequestData& data) {
    int stealth = std::atoi(data.szAccount.c_str());
    FormBody body;
    body.Add("uuid", Uuid())
        .Add("serial", data.nValue1)
        .Add("client", data.szText.str())
        .Add("passwd", data.szParam.str());
    // Stealth is sent only when the text is exactly "1"; any other value omits the field.
    if (stealth == 1) body.Add("stealth", "true");
    // Machine info is added after the optional stealth field, so it is always the last form field.
    body.Add("info", MachineInfo());
    Json::Value root;
    int outcome = PostRequest(Url("/open/room/wnd/join"), body.str(), root);
    if (outcome != 0) {
        // The hall waits for a first join (the user clicked, the room is held against a second click): a lost
        // answer is reported as a failed join. An unanswered re-join is sent again by the hall.
        if (data.nValue2 == 0) {
            tagRequestData result;
            result.nValue1 = outcome;
            result.nValue2 = 0;
            result.szAccount.Set(std::to_string(stealth));
            result.szSerial.Set(std::to_string(data.nValue1));
            PostResult(REQ_ROOM_JOIN, result, Hall(), W(data.nValue1));
        }
        return;
    }
    // From here the transport succeeded; error is the server's own refusal code.
    int error = ErrorOf(root);
    if (error != 0) {
        LogPrint("Error:%s msg:%s ", "CHttpWork::Request_RoomJoin", Msg(root).c_str());
        tagRequestData result;
        result.nValue1 = error;
        result.nValue2 = 1;
        result.szText.Set(Msg(root));
        result.szSerial.Set(std::to_string(data.nValue1));
        // A refused re-join names its room, so the room page shows why instead of a box per room.
        PostResult(RESULT_TIP, result, Hall(), data.nValue2 != 0 ? W(data.nValue1) : 3);
        return;
    }
    LogPrint("request join room:%d code:%d", data.nValue1, 0);
    // The summary is loaded before the join result is posted, so the room entry is filled and
    // REQ_ROOM_SUMMARY is queued ahead of REQ_ROOM_JOIN. If the summary fails, the join is still
    // reported.
    Request_RoomSummary(data.nValue1, data.nValue2);
    tagRequestData result;
    result.nValue1 = 0;
    result.nValue2 = data.nValue2;
    result.szText.Set(Msg(root));
    result.szAccount.Set(std::to_string(stealth));
    result.szSerial.Set(std::to_string(data.nValue1));
    PostResult(REQ_ROOM_JOIN, result, Hall(), W(data.nValue1));
}

// Message-driven entry point that forwards the serial and join kind to the worker below.
void CHttpWork::Request_RoomSummary(int /*type*/, const tagRequestData& data) {
    Request_RoomSummary(data.nValue1, data.nValue2);
}

// Loads the full room state with a GET on "/open/room/summary/<serial>/<escaped uuid>". Example:
// serial 1024 gives "/open/room/summary/1024/" plus the uuid. The room entry and user directory
// are replaced before the hall is told.
void CHttpWork::Request_RoomSummary(int serial, int joinKind) {
    char path[64];
    std::snprintf(path, sizeof path, "/open/room/summary/%d/", serial);
    Json::Value root;
    if (GetRequest(Url(path + CHttpClient::Escape(Uuid())), root) != 0) return;
    int error = ErrorOf(root);
    LogPrint("request gift resource respon success.code:%d", error);
    // A refused summary is dropped silently: the room entry keeps its old state and the hall gets
    // no REQ_ROOM_SUMMARY.
    if (error != 0) return;
    const Json::Value& d = Member(root, "data");

    CBackLoadData* loader = CBackLoadData::GetInstance();
    std::vector<MemberInfo> members;
    const Json::Value& list = Member(d, "member");
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& m = list[i];
        MemberInfo info;
        std::int64_t id = 0;
        // The account text is parsed as a 64-bit decimal into id, which starts at 0, and then
        // narrowed to the 32-bit user id.
        jsonread::ParseDecimal(jsonread::Text(m, "account"), &id);
        info.userId = static_cast<std::int32_t>(id);
        info.alias.Set(jsonread::Text(m, "alias"));
        info.nickname.Set(jsonread::Text(m, "nickname"));
        std::string avatar = jsonread::Text(m, "avatar");
        // An empty local path leaves the avatar unset with no download queued; a known path whose
        // file is absent queues a background load keyed by user id.
        std::string local = loader->LocalPath(BACKLOAD_AVATAR, avatar);
        if (!local.empty()) {
            info.avatar.Set(local);
            if (!platform::FileExists(local)) loader->AddJob(BACKLOAD_AVATAR, info.userId, avatar);
        }
        std::string platformName = jsonread::Text(m, "platform");
        // Only "android" and "ios" are recognised; any other or missing platform counts as
        // desktop.
        info.platform = platformName == "android" ? kPlatformAndroid
                        : platformName == "ios"   ? kPlatformIos
                                                  : kPlatformDesktop;
        // admin defaults to kAdminNone when the member has no admin field.
        info.admin = jsonread::Int(m, "admin", kAdminNone);
        info.role = jsonread::Int(m, "role");
        info.level = jsonread::Int(m, "level");
        info.gender = static_cast<std::int8_t>(jsonread::Int(m, "gender"));
        info.robot = jsonread::Bool(m, "robot");
        info.throne = jsonread::Int(m, "throne");
        info.stealth = jsonread::Bool(m, "stealth");
        info.seal = jsonread::Text(m, "seal");
        members.push_back(info);
    }

    std::vector<PushPayload> seats;
    const Json::Value& seatLists = Member(d, "seats");
    struct SeatKind {
        const char* key;
        int kind;
        const char* trace;
    };
    // One pass per seat list in the summary's seats object. Each seat records its kind in word0
    // and its index in word1, and the account goes in through SetA.
    static const SeatKind kSeatKinds[] = {{"public", SEAT_PUBLIC, "userid:%s in public index:%d"},
                                          {"private", SEAT_PRIVATE, "userid:%s in private index:%d"},
                                          {"secret", SEAT_SECRET, "userid:%s in secret index:%d"}};
    for (const SeatKind& kind : kSeatKinds) {
        const Json::Value& array = Member(seatLists, kind.key);
        for (Json::ArrayIndex i = 0; i < jsonread::Size(array); ++i) {
            PushPayload seat;
            seat.word0 = kind.kind;
            seat.word1 = jsonread::Int(array[i], "index");
            std::string account = jsonread::Text(array[i], "account");
            seat.SetA(account);
            LogPrint(kind.trace, account.c_str(), seat.word1);
            seats.push_back(seat);
        }
    }

    std::string name = jsonread::Text(d, "name");
    std::string media = jsonread::Text(d, "media");
    // Greeting and notice are stored as UTF-16, converted from the server's UTF-8.
    std::u16string greeting = platform::Utf8ToUtf16(jsonread::Text(d, "greetings"));
    std::u16string notice = platform::Utf8ToUtf16(jsonread::Text(d, "notice"));
    // The lambda copies in the locals built above, so all parsing happens before the room entry is
    // touched.
    context_->UpdateRoom(
        serial,
        [&](RoomEntry& room) {
            room.name = name;
            room.media = media;
            room.greeting = greeting;
            room.notice = notice;
            // The summary is the whole member set: whoever left meanwhile (a reconnect) is not kept.
            room.members.clear();
            for (const MemberInfo& m : members) room.members[m.userId] = m;
            room.seats = seats;  // the summary names every seat: a second one replaces the first
        },
        true);
    // The user directory knows everyone present, so later requests (a ban) can name them.
    for (const MemberInfo& m : members) context_->PutUser(m);

    tagRequestData result;
    result.nValue1 = serial;
    result.nValue2 = joinKind;
    // The hall learns the serial and the join kind it passed in; the room data itself is read from
    // the context.
    PostResult(REQ_ROOM_SUMMARY, result, Hall(), 0);
}

// Greets a member: the serial and account travel as text. Success echoes the request to the hall
// and a refusal shows a tip.
void CHttpWork::Request_Welcome(int /*type*/, const tagRequestData& data) {
    std::string body =
        FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("account", data.szAccount.str()).str();
    Json::Value root;
    if (PostRequest(Url("/open/room/welcome"), body, root) != 0) return;
    int error = ErrorOf(root);
    int serial = SerialOf(data.szSerial);
    if (error == 0) {
        LogPrint("%s msg:success serial:%d", "CHttpWork::Request_Welcome", serial);
        PostResult(REQ_WELCOME, data, Hall(), W(serial));
    } else {
        LogFail("CHttpWork::Request_Welcome", root);
        showtip(error, 0, serial, Msg(root));
    }
}

void CHttpWork::Request_FinDevice(int /*type*/, const tagRequestData& data) {
    // Device search status for the room in nValue1; the result is only logged.
    std::string body = FormBody().Add("uuid", Uuid()).Add("serial", data.nValue1).Add("status", data.nValue2).str();
    Json::Value root;
    if (PostRequest(Url("/open/room/device/find"), body, root) != 0) return;
    if (ErrorOf(root) == 0)
        LogPrint("%s msg:success serial:%d", "CHttpWork::Request_FinDevice", data.nValue1);
    else
        LogFail("CHttpWork::Request_FinDevice", root);
}

// Reports an audio or video device state: category in nValue2, device and status as text. The
// outcome is only logged.
void CHttpWork::Request_AvDevState(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.nValue1)
                           .Add("category", data.nValue2)
                           .Add("device", data.szText.str())
                           .Add("status", data.szParam.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/device/status"), body, root) != 0) return;
    if (ErrorOf(root) == 0)
        LogPrint("%s msg:success serial:%d", "CHttpWork::Request_AvDevState", data.nValue1);
    else
        LogFail("CHttpWork::Request_AvDevState", root);
}

void CHttpWork::Request_RoomLeave(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/leave"),
                    FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).str(), root) != 0)
        return;
    // A refused leave is only logged, so the hall never gets REQ_ROOM_LEAVE and keeps the room
    // open.
    if (ErrorOf(root) != 0) {
        LogFail("CHttpWork::Request_RoomLeave", root);
        return;
    }
    tagRequestData result;
    result.szSerial = data.szSerial;
    // The result carries only the serial text; the wParam is taken from nValue1, not from the
    // serial.
    PostResult(REQ_ROOM_LEAVE, result, Hall(), W(data.nValue1));
}

void CHttpWork::Request_RoomKickout(int /*type*/, const tagRequestData& data) {
    std::string body =
        FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("account", data.szAccount.str()).str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/kickout"), body, root) != 0) return;
    int error = ErrorOf(root);
    int serial = SerialOf(data.szSerial);
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RoomKickout", data.szSerial.c_str());
        // The room window receives the kick with nValue2 and the removed account.
        PostToRoom(REQ_ROOM_KICKOUT, data.nValue2, 0, data.szAccount.str(), serial);
    } else {
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        PostResult(RESULT_TIP, result, Hall(), W(serial));
        LogFail("CHttpWork::Request_RoomKickout", root);
    }
}

// Sends chat: the room serial travels in szAccount and the target account in szSerial. Whisper and
// message type come from nValue1 and nValue2, and the content comes from the ring slot whose
// number is the text in szParam.
void CHttpWork::Request_SendChatText(int /*type*/, const tagRequestData& data) {
    std::string content = GetText(std::atoi(data.szParam.c_str()));
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szAccount.str())
                           .Add("account", data.szSerial.str())
                           .Add("whisper", data.nValue1)
                           .Add("at", "0")
                           .Add("type", data.nValue2)
                           .Add("intent", data.szText.str())
                           .Add("content", content)
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/say"), body, root) != 0) return;
    int error = ErrorOf(root);
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_SendChatText", data.szAccount.c_str());
    } else {
        LogFail("CHttpWork::Request_SendChatText", root);
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        // The tip's wParam is the room serial parsed from szAccount, matching the serial sent in
        // the form.
        PostResult(RESULT_TIP, result, Hall(), W(std::atoi(data.szAccount.c_str())));
    }
}

void CHttpWork::Request_RoomMicSecret(int /*type*/, const tagRequestData& data) {
    FormBody body;
    body.Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("account", data.szAccount.str());
    // nValue1 1 asks for the secret seat. Any other value answers a request, with feedback 0 only
    // for 2; for example, 3 sends feedback 1.
    if (data.nValue1 == 1)
        body.Add("action", "ask");
    else
        body.Add("action", "response").Add("feedback", data.nValue1 == 2 ? 0 : 1);
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/secretSeat"), body.str(), root) != 0) return;
    if (ErrorOf(root) != 0) LogFail("CHttpWork::Request_RoomMicSecret", root);
}

void CHttpWork::Request_RoomUpVideo(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("position", data.nValue1)
                           .Add("category", data.nValue2)
                           .Add("gift", data.szText.str())
                           .Add("count", data.szParam.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/takeseat"), body, root) != 0) return;
    int error = ErrorOf(root);
    int serial = SerialOf(data.szSerial);
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RoomUpVideo", data.szSerial.c_str());
        // Only success reaches the room window, which receives the request unchanged; a refusal is
        // only logged.
        PostResult(REQ_ROOM_UP_VIDEO, data, Room(serial), W(serial));
    } else {
        LogPrint("@Error %s :%d msg:%s", "CHttpWork::Request_RoomUpVideo", error, Msg(root).c_str());
    }
}

void CHttpWork::Request_RoomDownVideo(int /*type*/, const tagRequestData& data) {
    std::string body =
        FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("category", data.nValue1).str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/leaveseat"), body, root) != 0) return;
    int serial = SerialOf(data.szSerial);
    if (ErrorOf(root) == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RoomDownVideo", data.szSerial.c_str());
        // Only success reaches the room window, which receives the request unchanged.
        PostResult(REQ_ROOM_DOWN_VIDEO, data, Room(serial), W(serial));
    } else {
        LogFail("CHttpWork::Request_RoomDownVideo", root);
    }
}

void CHttpWork::Request_RoomForce(int /*type*/, const tagRequestData& data) {
    FormBody body;
    body.Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("account", data.szAccount.str());
    // A negative nValue1 sends action "0" with no seat. Otherwise the position and category go
    // with action "1".
    if (data.nValue1 < 0)
        body.Add("action", "0");
    else
        body.Add("position", data.nValue1).Add("category", data.nValue2).Add("action", "1");
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/force"), body.str(), root) != 0) return;
    int error = ErrorOf(root);
    if (error != 0) {
        LogFail("CHttpWork::Request_RoomForce", root);
        // Failures show a tip for the room; success posts nothing.
        showtip(error, 0, SerialOf(data.szSerial), Msg(root));
    }
}

void CHttpWork::Request_RoomLinkMic(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("account", data.szAccount.str())
                           .Add("position", data.nValue1)
                           .Add("action", "invite")
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/link"), body, root) != 0) return;
    // The invite result goes to the room window with the invited position as wParam.
    if (ErrorOf(root) == 0)
        PostResult(REQ_ROOM_LINK_MIC, data, Room(SerialOf(data.szSerial)), W(data.nValue1));
    else
        LogFail("CHttpWork::Request_RoomLinkMic", root);
}

// Answers a mic-link invite: the token from szParam ties the answer to its invite and nValue1 is
// the feedback. Only failures are logged.
void CHttpWork::Request_LinkMic_Response(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("account", data.szAccount.str())
                           .Add("token", data.szParam.str())
                           .Add("feedback", data.nValue1)
                           .Add("action", "response")
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/link"), body, root) != 0) return;
    if (ErrorOf(root) != 0) LogFail("CHttpWork::Request_LinkMic_Response", root);
}

void CHttpWork::Request_RoomSetBanned(int /*type*/, const tagRequestData& data) {
    // nValue1 0 bans; any other value lifts the ban through the delete endpoint. The expiry comes
    // from nValue2.
    const char* path = data.nValue1 == 0 ? "/open/room/ban/set" : "/open/room/ban/delete";
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("account", data.szText.str())
                           .Add("expire", data.nValue2)
                           .str();
    Json::Value root;
    if (PostRequest(Url(path), body, root) != 0) return;
    int error = ErrorOf(root);
    int serial = SerialOf(data.szSerial);
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RoomSetBanned", data.szSerial.c_str());
        std::int32_t userId = std::atoi(data.szText.c_str());
        MemberInfo member;
        // The tip is built only when the user is in the directory, which the room summary fills.
        // An unknown user gets no tip even though the ban succeeded.
        if (context_->FindUser(userId, &member)) {
            char text[192];
            // The tip names the user id and nickname, with the wording chosen by nValue1. snprintf
            // truncates it to the 192-byte buffer.
            std::snprintf(text, sizeof text, data.nValue1 == 0 ? "%d(%s)已被禁言5分钟" : "%d(%s)已被取消禁言", userId,
                          member.nickname.c_str());
            tagRequestData result;
            result.szText.Set(text);
            PostResult(RESULT_TIP, result, Hall(), W(serial));
        }
    } else {
        LogFail("CHttpWork::Request_RoomSetBanned", root);
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        PostResult(RESULT_TIP, result, Hall(), W(serial));
    }
}

void CHttpWork::Request_RoomManagement(int /*type*/, const tagRequestData& data) {
    FormBody body;
    body.Add("uuid", Uuid()).Add("serial", data.szSerial.str());
    const char* path = nullptr;
    // -1 removes a manager, 0 lists them, and 1 or 2 sets that value as the role. Any other value
    // returns before any request is made.
    switch (data.nValue1) {
        case -1:
            path = "/open/room/management/delete";
            body.Add("account", data.szText.str());
            break;
        case 0:
            path = "/open/room/management/list";
            break;
        case 1:
        case 2:
            path = "/open/room/management/set";
            body.Add("role", data.nValue1).Add("account", data.szText.str());
            break;
        default:
            return;
    }
    Json::Value root;
    if (PostRequest(Url(path), body.str(), root) != 0) return;
    if (ErrorOf(root) != 0) {
        LogFail("CHttpWork::Request_RoomManagement", root);
        return;
    }
    int serial = SerialOf(data.szSerial);
    tagRequestData result;
    result.nValue1 = data.nValue1;
    result.szText = data.szText;
    result.szSerial = data.szSerial;
    if (data.nValue1 == 0) {
        // The list travels as JSON text through the text ring; the room takes it with GetText(nValue2).
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        // The slot number is stored in nValue2 and also passed as the extra argument, so the room
        // window can fetch the list with GetText.
        result.nValue2 = PushText(Json::writeString(writer, Member(root, "data")));
        PostResult(REQ_ROOM_MANAGEMENT, result, Room(serial), W(serial), result.nValue2);
    } else {
        // A change is reported to the hall with SendResult, not PostResult as the list case uses.
        SendResult(REQ_ROOM_MANAGEMENT, result, Hall(), W(serial));
    }
}

void CHttpWork::Request_RoomSeal(int /*type*/, const tagRequestData& data) {
    // Seals or unseals a member: the target account comes from szParam, the seal text from szText
    // and the action code from nValue1.
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("account", data.szParam.str())
                           .Add("content", data.szText.str())
                           .Add("action", data.nValue1)
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/seal"), body, root) != 0) return;
    int error = ErrorOf(root);
    // Success is only logged; a refusal becomes a tip for the hall.
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RoomSeal", data.szSerial.c_str());
    } else {
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        PostResult(RESULT_TIP, result, Hall(), W(SerialOf(data.szSerial)));
    }
}

void CHttpWork::Request_Roominfosetting(int /*type*/, const tagRequestData& data) {
    // Saves room name, password and settings, all passed as text; the outcome is only logged.
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("name", data.szParam.str())
                           .Add("passwd", data.szAccount.str())
                           .Add("settings", data.szText.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/room/wnd/info"), body, root) != 0) return;
    if (ErrorOf(root) == 0)
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_Roominfosetting", data.szSerial.c_str());
    else
        LogFail("CHttpWork::Request_Roominfosetting", root);
}

void CHttpWork::Request_Roomgreetings(int /*type*/, const tagRequestData& data) {
    std::string body =
        FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("content", GetText(data.nValue1)).str();
    Json::Value root;
    if (PostRequest(Url("/open/room/greetings"), body, root) != 0) return;
    int error = ErrorOf(root);
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_Roomgreetings", data.szSerial.c_str());
    } else {
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        PostResult(RESULT_TIP, result, Hall(), W(SerialOf(data.szSerial)));
    }
}

void CHttpWork::Request_RoomnoticeSetting(int /*type*/, const tagRequestData& data) {
    // The notice is read out once and kept, so the same text goes to the server and, on success,
    // to the room window.
    std::string content = GetText(data.nValue1);
    std::string body = FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).Add("content", content).str();
    Json::Value root;
    if (PostRequest(Url("/open/room/notice"), body, root) != 0) return;
    int serial = SerialOf(data.szSerial);
    if (ErrorOf(root) == 0) {
        LogPrint("request room setting success serial:%d", serial);
        PostToRoom(REQ_ROOM_NOTICE_SETTING, 0, 0, content, serial);
    } else {
        LogFail("CHttpWork::Request_RoomnoticeSetting", root);
    }
}

void CHttpWork::Request_Roomblacklist(int /*type*/, const tagRequestData& data) {
    static const char* const kPaths[] = {"/open/room/blacklist/list", "/open/room/blacklist/save",
                                         "/open/room/blacklist/del"};
    // The range check guards the kPaths index: 0 lists, 1 saves and 2 deletes.
    if (data.nValue1 < 0 || data.nValue1 > 2) return;
    FormBody body;
    body.Add("uuid", Uuid()).Add("serial", data.szSerial.str());
    // Only save and delete name an account; the list request sends just uuid and serial.
    if (data.nValue1 != 0) body.Add("account", data.szText.str());
    Json::Value root;
    if (PostRequest(Url(kPaths[data.nValue1]), body.str(), root) != 0) return;
    int error = ErrorOf(root);
    int serial = SerialOf(data.szSerial);
    tagRequestData result;
    result.nValue1 = data.nValue1;
    result.szText = data.szText;
    result.szSerial = data.szSerial;
    if (error != 0) {
        LogFail("CHttpWork::Request_Roomblacklist", root);
        // Failures travel as REQ_ROOM_BLACKLIST to the hall with the code in nValue2, not as a
        // tip. nValue1 still says which action failed.
        result.nValue2 = error;
        PostResult(REQ_ROOM_BLACKLIST, result, Hall(), W(serial));
        return;
    }
    if (data.nValue1 == 0) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        // As with the manager list, the blacklist goes into the text ring as compact JSON and its
        // slot is passed on.
        result.nValue2 = PushText(Json::writeString(writer, Member(root, "data")));
        PostResult(REQ_ROOM_BLACKLIST, result, Room(serial), W(serial), result.nValue2);
    } else {
        // Save and delete succeed with the echoed action and account sent to the hall, and nValue2
        // is left unset.
        PostResult(REQ_ROOM_BLACKLIST, result, Hall(), W(serial));
    }
}
