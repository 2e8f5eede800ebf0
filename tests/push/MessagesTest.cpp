// Outbound push messages: members in their fixed order with their JSON types, the styled layout with a final line
// feed, the kind each is queued with, and the bytes that reach the server.
#include <gtest/gtest.h>
#include <jsoncpp/json/json.h>

#include "PushTestSupport.h"
#include "context/SessionContext.h"
#include "push/ClientHandler.h"
#include "push/PushMessages.h"

using namespace pushtest;

namespace {

Json::Value Parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}

// The keys in the order they appear in the text.
std::vector<std::string> KeyOrder(const std::string& text) {
    std::vector<std::string> keys;
    for (std::size_t at = text.find("\n   \""); at != std::string::npos; at = text.find("\n   \"", at + 1)) {
        std::size_t start = at + 5;
        keys.push_back(text.substr(start, text.find('"', start) - start));
    }
    return keys;
}

TEST(PushMessages, MembersKeepTheirOrderAndTypes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
        // Pins each member's JSON type. A number written as a string such as "12" fails both the
        // string check and the integer check.
        const char* stringKeys;  // members that are JSON strings; every other one is an integer
        Json::Value expect;
    };
    // The chat content mixes quotes, a backslash, non-ASCII text, a line feed and markup, so the
    // escaping must round-trip. The gift account 3000000000 does not fit in 32 bits.
    Json::Value chat, gift, group, roomHorn, serviceHorn;
    chat["msgType"] = 106, chat["subType"] = 0, chat["uuid"] = "", chat["account"] = 0, chat["whisper"] = 0;
    chat["type"] = 1, chat["at"] = 0, chat["intent"] = 0, chat["serial"] = 1001;
    chat["content"] = "say \"hi\" \\ 你好\n<b>";
    gift["msgType"] = 8, gift["subType"] = 1, gift["uuid"] = "u-1", gift["serial"] = 1001;
    gift["account"] = Json::Int64(3000000000LL), gift["gift"] = 12, gift["count"] = 5, gift["anonymous"] = 1;
    gift["version"] = 1;
    group["msgType"] = 8, group["subType"] = 2, group["uuid"] = "u-1", group["serial"] = 1001;
    // Group gift writes version before anonymous, the reverse of gift, so each builder's order is
    // checked on its own.
    group["accounts"] = "10002,10003", group["gift"] = 12, group["count"] = 2, group["version"] = 1;
    group["anonymous"] = 0;
    roomHorn["msgType"] = 101, roomHorn["subType"] = 2, roomHorn["uuid"] = "tok", roomHorn["serial"] = 1001;
    roomHorn["content"] = "horn";
    // The two horns differ only in msgType: 101 when HornMessageText gets false, 2 when it gets
    // true.
    serviceHorn = roomHorn;
    serviceHorn["msgType"] = 2;
    const Case cases[] = {
        {"chat to everybody",
         ChatMessageText("say \"hi\" \\ 你好\n<b>", 0, 0, 0, 0, 1001),
         {"msgType", "subType", "uuid", "account", "whisper", "type", "at", "intent", "serial", "content"},
         "uuid content",
         chat},
        {"gift",
         GiftMessageText("u-1", 1001, 3000000000LL, 12, 5, 1),
         {"msgType", "subType", "uuid", "serial", "account", "gift", "count", "anonymous", "version"},
         "uuid",
         gift},
        {"group gift",
         GroupGiftMessageText("u-1", 1001, "10002,10003", 12, 2, 0),
         {"msgType", "subType", "uuid", "serial", "accounts", "gift", "count", "version", "anonymous"},
         "uuid accounts",
         group},
        {"room horn",
         HornMessageText("tok", "horn", false, 1001),
         {"msgType", "subType", "uuid", "serial", "content"},
         "uuid content",
         roomHorn},
        {"whole-service horn",
         HornMessageText("tok", "horn", true, 1001),
         {"msgType", "subType", "uuid", "serial", "content"},
         "uuid content",
         serviceHorn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.front(), '{');
        EXPECT_EQ(c.text.substr(c.text.size() - 2), "}\n") << "one line feed after the object";
        // Json::Value equality below ignores member order, so only this comparison of the raw text
        // pins the order.
        EXPECT_EQ(KeyOrder(c.text), c.keys);
        Json::Value v = Parse(c.text);
        EXPECT_EQ(v, c.expect);
        // Padding with spaces makes the lookup match whole words. For "uuid accounts", " account "
        // is not found, so a key named account would be expected to be an integer.
        std::string strings = std::string(" ") + c.stringKeys + " ";
        for (const auto& key : c.keys) {
            bool isString = strings.find(" " + key + " ") != std::string::npos;
            EXPECT_EQ(v[key].isString(), isString) << key;
            EXPECT_EQ(v[key].isIntegral(), !isString) << key;
        }
    }
}

// Four different builders are sent back to back. The server must read exactly their texts
// concatenated in call order, with no bytes before, between or after them.
TEST(PushMessages, ReachTheServerWholeAndInOrder) {
    SessionContext context;
    CDataWork work{&context};
    LoopServer server;
    ClientHandler channel{&context, &work};
    channel.addServer("127.0.0.1", server.port);
    channel.startConnect(0);
    int fd = server.Accept();
    ASSERT_GE(fd, 0);
    // Waits up to 200 × 5 ms = 1 s for the channel to report the connection before sending.
    for (int i = 0; i < 200 && !channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    // Set before SendHorn: the expected horn text carries "client-token" as its uuid, the token
    // taken from the context.
    context.SetClientToken("client-token");
    SendChatMessage(&channel, "hello", 0, 10003, 1, 0, 1001);
    SendGift(&channel, "u-1", 1001, 10003, 12, 1, 0);
    SendGroupGift(&channel, "u-1", 1001, "10003", 12, 1, 0);
    SendHorn(&channel, &context, "horn", true, 1001);
    std::string expected =
        ChatMessageText("hello", 0, 10003, 1, 0, 1001) + GiftMessageText("u-1", 1001, 10003, 12, 1, 0) +
        GroupGiftMessageText("u-1", 1001, "10003", 12, 1, 0) + HornMessageText("client-token", "horn", true, 1001);
    EXPECT_EQ(LoopServer::Read(fd, expected.size()), expected);
}

TEST(PushMessages, AChatLineIsRefusedNotDroppedWhileTheChannelIsDown) {
    SessionContext context;
    CDataWork work{&context};
    LoopServer server;
    ClientHandler channel{&context, &work};
    channel.addServer("127.0.0.1", server.port);
    // With no connection ever made, the send fails with -1 and leaves nothing queued that a later
    // connection could flush.
    EXPECT_EQ(SendChatMessage(&channel, "before", 0, 0, 0, 0, 1001), -1) << "never connected";
    EXPECT_EQ(channel.PendingSends(), 0);

    channel.startConnect(0);
    int fd = server.Accept();
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 200 && !channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(channel.IsConnected());
    EXPECT_EQ(SendChatMessage(&channel, "up", 0, 0, 0, 0, 1001), 0);
    std::string up = ChatMessageText("up", 0, 0, 0, 0, 1001);
    EXPECT_EQ(LoopServer::Read(fd, up.size()), up);

    // The service ends the connection: a line sent now is refused, and not written to the next connection.
    ::shutdown(fd, SHUT_RDWR);
    // Waits up to 400 × 5 ms = 2 s for the channel to notice that the peer shut the socket.
    for (int i = 0; i < 400 && channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(channel.IsConnected());
    EXPECT_EQ(SendChatMessage(&channel, "while down", 0, 0, 0, 0, 1001), -1);
    EXPECT_EQ(channel.PendingSends(), 0);

    channel.startConnect(1);
    int again = server.Accept();
    ASSERT_GE(again, 0);
    for (int i = 0; i < 200 && !channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(SendChatMessage(&channel, "back", 0, 0, 0, 0, 1001), 0);
    std::string back = ChatMessageText("back", 0, 0, 0, 0, 1001);
    // Read takes exactly back.size() bytes. If "while down" had been queued and flushed after the
    // reconnect, it would arrive first and this comparison would fail.
    EXPECT_EQ(LoopServer::Read(again, back.size()), back) << "only the line sent after the reconnect goes";
}

}  // namespace
