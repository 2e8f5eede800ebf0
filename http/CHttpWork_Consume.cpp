// Consumption requests and reports: the backpack and sending from it, red packets, horns, dice, gifts and the
// paged reports of gifts given and received.
#include <cstdlib>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "net/FormBody.h"
#include "http/HttpEnvelope.h"
#include "http/JsonRead.h"
#include "log/Log.h"

using jsonread::Member;

namespace {

// Turns each consumption action into a form POST to the server and hands the outcome back to the
// hall or room window as a tagRequestData result. Every handler builds its body with FormBody,
// starting with the session uuid, and sends it through PostRequest. It returns without any result
// when the transport fails, and otherwise reads the envelope's error code. The anonymous-namespace
// helpers hold the shared shapes: Horn serves both horn kinds, and Report serves both gift
// reports, flattening a server list into one delimited text. Successes echo request fields or
// carry that flattened data; failures become a log line, a tip or an error result.
std::string Msg(const Json::Value& root) { return jsonread::Text(root, "msg"); }
platform::WPARAM W(int value) { return static_cast<platform::WPARAM>(value); }
void LogFail(const char* handler, const Json::Value& root) { LogPrint("%s msg:%s ", handler, Msg(root).c_str()); }

}  // namespace

// Fetches the backpack, stores every item in the session context and also flattens the items into
// "id:quantity;" pairs for the room window.
void CHttpWork::Request_RoomGetBackpacked(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    // A nonzero return is a transport failure; no result is posted then, so the caller hears
    // nothing.
    if (PostRequest(Url("/open/resource/packets"), FormBody().Add("uuid", Uuid()).str(), root) != 0) return;
    int error = ErrorOf(root);
    LogPrint("request gift resource respon success.code:%d", error);
    int serial = std::atoi(data.szSerial.c_str());
    tagRequestData result;
    // A server refusal goes to the hall with the code in nValue1, not to the room, with the parsed
    // serial as wParam.
    if (error != 0) {
        LogPrint("request gift resource %s msg:%s ", "CHttpWork::Request_RoomGetBackpacked", Msg(root).c_str());
        result.nValue1 = error;
        PostResult(REQ_ROOM_GET_BACKPACKED, result, Hall(), W(serial));
        return;
    }
    const Json::Value& items = Member(root, "data");
    std::string text;
    // Example: items {id 3, quantity 2} and {id 7, quantity 1} give "3:2;7:1;". An empty or
    // missing data array leaves the text empty, and an empty result is still posted.
    for (Json::ArrayIndex i = 0; i < jsonread::Size(items); ++i) {
        int id = jsonread::Int(items[i], "id");
        int quantity = jsonread::Int(items[i], "quantity");
        context_->SetBackpackItem(id, quantity, jsonread::Text(items[i], "name"));
        text += std::to_string(id) + ":" + std::to_string(quantity) + ";";
    }
    result.szText.Set(text);
    result.szSerial = data.szSerial;
    // Success is addressed to the room window for the serial, and the wParam comes from the
    // request's nValue2 rather than the serial.
    PostResult(REQ_ROOM_GET_BACKPACKED, result, Room(serial), W(data.nValue2));
}

// Spends backpack items on a gift: serial, receiver account, gift id, count and anonymous flag
// come from szSerial, szText, nValue1, nValue2 and szParam.
void CHttpWork::Request_RoomSendBackpacked(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("account", data.szText.str())
                           .Add("gift", data.nValue1)
                           .Add("count", data.nValue2)
                           .Add("anonymous", data.szParam.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/consume/packet"), body, root) != 0) return;
    int error = ErrorOf(root);
    LogPrint("request gift resource respon success.code:%d", error);
    int serial = std::atoi(data.szSerial.c_str());
    tagRequestData result;
    // The refusal becomes a tip for the hall: nValue2 = 1 and the server message in szText.
    if (error != 0) {
        LogPrint("request gift resource %s msg:%s ", "CHttpWork::Request_RoomSendBackpacked", Msg(root).c_str());
        result.nValue1 = error;
        result.nValue2 = 1;
        result.szText.Set(Msg(root));
        PostResult(RESULT_TIP, result, Hall(), W(serial));
        return;
    }
    const Json::Value& d = Member(root, "data");
    jsonread::Int(d, "version");
    LogPrint("request gift resource size:%d", static_cast<int>(jsonread::Size(Member(d, "gifts"))));
    // Success echoes the gift id, count and serial so the hall can update without reading the
    // server's gift list, which is only logged by size.
    result.nValue1 = data.nValue1;
    result.nValue2 = data.nValue2;
    result.szSerial = data.szSerial;
    PostResult(REQ_ROOM_SEND_BACKPACKED, result, Hall(), W(serial));
}

// Claims a red packet named by the token in szText; category comes from nValue1.
void CHttpWork::Request_RobRedPacket(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("token", data.szText.str())
                           .Add("category", data.nValue1)
                           .Add("action", "rob")
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/consume/redpacket"), body, root) != 0) return;
    int error = ErrorOf(root);
    // Success is only logged; the window learns of the grab by other means than this result.
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RobRedPacket", data.szSerial.c_str());
        return;
    }
    LogFail("CHttpWork::Request_RobRedPacket", root);
    int serial = std::atoi(data.szSerial.c_str());
    tagRequestData result;
    result.nValue1 = error;
    // The token goes back in szParam so the room can tell which packet failed; the code and
    // message ride in nValue1 and szText.
    result.szParam.Set(data.szText.str());
    result.szSerial = data.szSerial;
    result.szText.Set(Msg(root));
    PostResult(REQ_ROB_RED_PACKET, result, Room(serial), W(serial));
}

// Fire-and-forget: the outcome is only logged and no window is told.
void CHttpWork::Request_RoomDice(int /*type*/, const tagRequestData& data) {
    Json::Value root;
    if (PostRequest(Url("/open/room/dice"), FormBody().Add("uuid", Uuid()).Add("serial", data.szSerial.str()).str(),
                    root) != 0)
        return;
    if (ErrorOf(root) == 0)
        LogPrint("%s msg:success serial:%s", "CHttpWork::Request_RoomDice", data.szSerial.c_str());
    else
        LogFail("CHttpWork::Request_RoomDice", root);
}

// Not issued by any window: serial nValue1, receiver(s) szText, gift szParam, count szAccount, anonymous szSerial.
void CHttpWork::Request_RoomSendGift(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.nValue1)
                           .Add("account", data.szText.str())
                           .Add("gift", data.szParam.str())
                           .Add("count", data.szAccount.str())
                           .Add("anonymous", data.szSerial.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/consume/giving"), body, root) != 0) return;
    int error = ErrorOf(root);
    if (error == 0) {
        LogPrint("%s msg:success param: accout:%s giftid:%s,cout:%s anonymous:%s", "CHttpWork::Request_RoomSendGift",
                 data.szText.c_str(), data.szParam.c_str(), data.szAccount.c_str(), data.szSerial.c_str());
        // The unchanged request is echoed to the hall as the success result, keyed by the numeric
        // serial in nValue1.
        PostResult(REQ_ROOM_SEND_GIFT, data, Hall(), W(data.nValue1));
    } else {
        LogFail("CHttpWork::Request_RoomSendGift", root);
        // Refusals surface as a tip for the room's serial, carrying the server message.
        showtip(error, 0, data.nValue1, Msg(root));
    }
}

// Same field layout as Request_RoomSendGift, but szText holds several receivers and is sent as
// "accounts" to the batch endpoint.
void CHttpWork::Request_RoomBatchGift(int /*type*/, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", Uuid())
                           .Add("serial", data.nValue1)
                           .Add("accounts", data.szText.str())
                           .Add("gift", data.szParam.str())
                           .Add("count", data.szAccount.str())
                           .Add("anonymous", data.szSerial.str())
                           .str();
    Json::Value root;
    if (PostRequest(Url("/open/consume/batch"), body, root) != 0) return;
    int error = ErrorOf(root);
    if (error == 0) {
        LogPrint("%s msg:success param: accout:%s giftid:%s,cout:%s anonymous:%d", "CHttpWork::Request_RoomBatchGift",
                 data.szText.c_str(), data.szParam.c_str(), data.szAccount.c_str(), std::atoi(data.szSerial.c_str()));
        PostResult(REQ_ROOM_BATCH_GIFT, data, Hall(), W(data.nValue1));
    } else {
        LogFail("CHttpWork::Request_RoomBatchGift", root);
        showtip(error, 0, data.nValue1, Msg(root));
    }
}

// Sends a red packet: category and pattern are numbers, while count and amount travel as text.
void CHttpWork::Request_SendRedPacket(int /*type*/, const tagRequestData& data) {
    FormBody body;
    body.Add("uuid", Uuid())
        .Add("category", data.nValue1)
        .Add("patterns", data.nValue2)
        .Add("count", data.szText.str())
        .Add("amount", data.szParam.str());
    // The serial is optional; without it the form has no serial field at all.
    if (!data.szSerial.empty()) body.Add("serial", data.szSerial.str());
    body.Add("action", "send");
    Json::Value root;
    if (PostRequest(Url("/open/consume/redpacket"), body.str(), root) != 0) return;
    int error = ErrorOf(root);
    // Success posts nothing; only a refusal reaches the hall as a tip.
    if (error != 0) {
        LogFail("CHttpWork::Request_SendRedPacket", root);
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(Msg(root));
        // With an empty szSerial, atoi yields 0, so the tip then carries wParam 0.
        PostResult(RESULT_TIP, result, Hall(), W(std::atoi(data.szSerial.c_str())));
    }
}

namespace {
// Shared body of both horn requests: the text is read from the text-ring slot in nValue1, and only
// the endpoint path and the log label differ.
void Horn(CHttpWork* work, const char* handler, const char* path, const tagRequestData& data) {
    std::string body = FormBody()
                           .Add("uuid", work->Uuid())
                           .Add("serial", data.szSerial.str())
                           .Add("content", work->GetText(data.nValue1))
                           .str();
    Json::Value root;
    if (work->PostRequest(work->BaseUrl() + path, body, root) != 0) return;
    int error = 0;
    // The error is read through ReadEnvelopeError rather than ErrorOf; it starts at 0 before the
    // read.
    ReadEnvelopeError(root, &error);
    if (error == 0) {
        LogPrint("%s msg:success serial:%s", handler, data.szSerial.c_str());
    } else {
        LogFail(handler, root);
        // A failed horn shows a tip for the room whose serial was sent.
        work->showtip(error, 0, std::atoi(data.szSerial.c_str()), Msg(root));
    }
}
}  // namespace

// Content from the text-ring slot in nValue1, serial szSerial.
void CHttpWork::Request_RoomHorn(int /*type*/, const tagRequestData& data) {
    Horn(this, "CHttpWork::Request_RoomHorn", "/open/room/horn", data);
}

void CHttpWork::Request_SystemHorn(int /*type*/, const tagRequestData& data) {
    Horn(this, "CHttpWork::Request_SystemHorn", "/open/broadcast/horn", data);
}

namespace {
// Shared by both gift reports: posts a date range and paging, then flattens the returned list for
// the hall under the given result code.
void Report(CHttpWork* work, int code, const char* handler, const char* path, const char* nameKey,
            const tagRequestData& data, platform::WindowHandle hall) {
    std::string body = FormBody()
                           .Add("uuid", work->Uuid())
                           .Add("start", data.szText.str())
                           .Add("end", data.szParam.str())
                           .Add("page", data.nValue1)
                           .Add("limit", data.nValue2)
                           .str();
    Json::Value root;
    if (work->PostRequest(work->BaseUrl() + path, body, root) != 0) return;
    int error = 0;
    ReadEnvelopeError(root, &error);
    // A refused report is only logged; the hall receives no result and keeps whatever page it had.
    if (error != 0) {
        LogFail(handler, root);
        return;
    }
    const Json::Value& d = Member(root, "data");
    const Json::Value& list = Member(d, "list");
    std::string lines;
    for (Json::ArrayIndex i = 0; i < jsonread::Size(list); ++i) {
        const Json::Value& e = list[i];
        // Each entry becomes "quantity,room,name,create_time,other;", where the last field is the
        // counterpart named by nameKey. Example: 2, room 5, rose, time t, nickname n gives
        // "2,5,rose,t,n;".
        lines += std::to_string(jsonread::Int(e, "quantity")) + "," + std::to_string(jsonread::Int(e, "room")) + "," +
                 jsonread::Text(e, "name") + "," + jsonread::Text(e, "create_time") + "," + jsonread::Text(e, nameKey) +
                 ";";
    }
    tagRequestData result;
    // nValue1 echoes the requested page and nValue2 carries the server's total, so the hall can
    // page without remembering its request.
    result.nValue1 = data.nValue1;
    result.nValue2 = jsonread::Int(d, "total");
    result.szText.Set(lines);
    work->PostResult(code, result, hall, 0);
}
}  // namespace

void CHttpWork::Request_RoomGetGiving(int /*type*/, const tagRequestData& data) {
    // Gifts given: the counterpart column is the receiver's nickname.
    Report(this, REQ_ROOM_GET_GIVING, "CHttpWork::Request_RoomGetGiving", "/open/reports/giving", "receiver_nickname",
           data, Hall());
}

void CHttpWork::Request_RoomGetReceive(int /*type*/, const tagRequestData& data) {
    // Gifts received: the counterpart column is the sender's nickname.
    Report(this, REQ_ROOM_GET_RECEIVE, "CHttpWork::Request_RoomGetReceive", "/open/reports/receive", "sender_nickname",
           data, Hall());
}
