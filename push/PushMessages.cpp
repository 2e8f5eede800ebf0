/*
 * Builds the JSON texts of the chat, gift, group gift and horn messages and hands each to a push
 * channel with its message kind. A small builder writes the members in the order it is given them;
 * jsoncpp only quotes and escapes the string values. Each sender comes in two forms: one takes the
 * channel (and, for the horn, the context), and the other fetches the process-wide handler and
 * context and forwards to the first. Only the chat senders return the channel's result.
 */
#include "push/PushMessages.h"

#include <jsoncpp/json/json.h>

#include <utility>
#include <vector>

#include "context/SessionContext.h"
#include "push/ClientHandler.h"

namespace {

std::string Quoted(const std::string& value) {
    static const Json::StreamWriterBuilder writer = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return Json::writeString(writer, Json::Value(value));
}

// jsoncpp's writers sort an object's members; the service expects them in this order, so members are rendered
// here in the styled layout (three-space indent, " : " between key and value) one per line.
class OrderedObject {
  public:
    // Numbers go in unquoted, for example -5 renders as -5.
    OrderedObject& Int(const char* key, std::int64_t value) {
        members_.emplace_back(key, std::to_string(value));
        return *this;
    }
    OrderedObject& Text(const char* key, const std::string& value) {
        members_.emplace_back(key, Quoted(value));
        return *this;
    }
    // Two members, msgType 106 and uuid "", render as {\n   "msgType" : 106,\n   "uuid" : ""\n}\n.
    // Only the last member has no comma, and an empty object gives {\n}\n.
    std::string Render() const {
        std::string out = "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            out += "   \"";
            out += members_[i].first;
            out += "\" : ";
            out += members_[i].second;
            out += i + 1 < members_.size() ? ",\n" : "\n";
        }
        out += "}\n";
        return out;
    }

  private:
    // Keys are kept as raw pointers, so they must outlive the builder; every caller here passes a
    // string literal. A repeated key is written twice, not merged.
    std::vector<std::pair<const char*, std::string>> members_;
};

}  // namespace

// The room id is sent as "serial". The uuid is empty, and type 1 and at 0 are fixed.
std::string ChatMessageText(const std::string& content, int subType, std::int64_t account, int whisper, int intent,
                            std::int32_t roomId) {
    return OrderedObject()
        .Int("msgType", 106)
        .Int("subType", subType)
        .Text("uuid", "")
        .Int("account", account)
        .Int("whisper", whisper)
        .Int("type", 1)
        .Int("at", 0)
        .Int("intent", intent)
        .Int("serial", roomId)
        .Text("content", content)
        .Render();
}

std::string GiftMessageText(const std::string& uuid, std::int32_t roomId, std::int64_t account, int gift, int count,
                            int anonymous) {
    return OrderedObject()
        .Int("msgType", 8)
        .Int("subType", 1)
        .Text("uuid", uuid)
        .Int("serial", roomId)
        .Int("account", account)
        .Int("gift", gift)
        .Int("count", count)
        .Int("anonymous", anonymous)
        .Int("version", 1)
        .Render();
}

// Unlike the single gift, "accounts" goes in as one quoted string, and "version" comes before
// "anonymous".
std::string GroupGiftMessageText(const std::string& uuid, std::int32_t roomId, const std::string& accounts, int gift,
                                 int count, int anonymous) {
    return OrderedObject()
        .Int("msgType", 8)
        .Int("subType", 2)
        .Text("uuid", uuid)
        .Int("serial", roomId)
        .Text("accounts", accounts)
        .Int("gift", gift)
        .Int("count", count)
        .Int("version", 1)
        .Int("anonymous", anonymous)
        .Render();
}

// wholeService picks msgType 2, otherwise 101. The client token travels in "uuid".
std::string HornMessageText(const std::string& token, const std::string& content, bool wholeService,
                            std::int32_t roomId) {
    return OrderedObject()
        .Int("msgType", wholeService ? 2 : 101)
        .Int("subType", 2)
        .Text("uuid", token)
        .Int("serial", roomId)
        .Text("content", content)
        .Render();
}

// Returns whatever sendMessage returns; the other senders discard it.
int SendChatMessage(ClientHandler* channel, const std::string& content, int subType, std::int64_t account, int whisper,
                    int intent, std::int32_t roomId) {
    return channel->sendMessage(kPushKindChat, ChatMessageText(content, subType, account, whisper, intent, roomId), 0);
}

void SendGift(ClientHandler* channel, const std::string& uuid, std::int32_t roomId, std::int64_t account, int gift,
              int count, int anonymous) {
    channel->sendMessage(kPushKindGift, GiftMessageText(uuid, roomId, account, gift, count, anonymous), 0);
}

void SendGroupGift(ClientHandler* channel, const std::string& uuid, std::int32_t roomId, const std::string& accounts,
                   int gift, int count, int anonymous) {
    channel->sendMessage(kPushKindGift, GroupGiftMessageText(uuid, roomId, accounts, gift, count, anonymous), 0);
}

void SendHorn(ClientHandler* channel, SessionContext* context, const std::string& content, bool wholeService,
              std::int32_t roomId) {
    // The token is read from the context at send time, so a horn carries the token current when it
    // is sent.
    channel->sendMessage(kPushKindRoom, HornMessageText(context->ClientToken(), content, wholeService, roomId), 0);
}

// Same message, sent through the handler returned by GetClientHandler at the moment of the call.
int SendChatMessage(const std::string& content, int subType, std::int64_t account, int whisper, int intent,
                    std::int32_t roomId) {
    return SendChatMessage(GetClientHandler(), content, subType, account, whisper, intent, roomId);
}

void SendGift(const std::string& uuid, std::int32_t roomId, std::int64_t account, int gift, int count, int anonymous) {
    SendGift(GetClientHandler(), uuid, roomId, account, gift, count, anonymous);
}

void SendGroupGift(const std::string& uuid, std::int32_t roomId, const std::string& accounts, int gift, int count,
                   int anonymous) {
    SendGroupGift(GetClientHandler(), uuid, roomId, accounts, gift, count, anonymous);
}

void SendHorn(const std::string& content, bool wholeService, std::int32_t roomId) {
    SendHorn(GetClientHandler(), GetSessionContext(), content, wholeService, roomId);
}
