// The push channel against the real local service: greeting and token, pong, events pushed through the service's
// control interface reaching the right window, dropped connections, refused reconnects, and a chat message that
// reaches another member of the room.
#include <gtest/gtest.h>

#include "../devservice/DevServiceFixture.h"
#include "PushTestSupport.h"
#include "context/SessionContext.h"
#include "push/ClientHandler.h"
#include "push/PushMessages.h"

using namespace pushtest;
using lhdevtest::DevService;

namespace {

// The user joins only kOpenRoom. Events addressed to kClosedRoom must reach no window.
constexpr int kOpenRoom = 1001;
constexpr int kClosedRoom = 1002;

// Network status arrives at the hall as a HALL_CMD_NETWORK command carrying the status in lParam.
// Any one match in the history is enough.
bool HasNetwork(const std::vector<Received>& got, int status) {
    for (const auto& r : got)
        if (r.msg == WM_HALL_COMMAND && r.wParam == HALL_CMD_NETWORK && r.lParam == status) return true;
    return false;
}

// Tells the room window which text-ring entry to copy while handling. A chat record names one, in
// payload.word1; any other kind names none.
std::vector<int> ChatText(const PushRecord& r) {
    if (r.kind == MSG_CHAT_TEXT) return {r.payload.word1};
    return {};
}

class PushService : public DevService {
  protected:
    // The windows already exist as members, so their handles can be put in the context for the
    // channel to post to. The channel gets the service's push port.
    void SetUp() override {
        DevService::SetUp();
        context.hallWindow = hall.hwnd;
        context.loginWindow = login.hwnd;
        channel.addServer("127.0.0.1", pushPort_);
    }
    // The channel is closed first, then each window is unregistered and pumped once more, and the
    // service stops last.
    void TearDown() override {
        channel.closeServer();
        room.Close();
        hall.Close();
        login.Close();
        DevService::TearDown();
    }
    // Connects and waits for the greeting; returns the client id it brought.
    std::string Greeted() {
        // The greeting is the first thing the login window receives. The token comes from the
        // context afterwards, so it is empty if no greeting came.
        channel.startConnect(0);
        EXPECT_TRUE(login.PumpUntilCount(1, 5s)) << "no greeting";
        return context.ClientToken();
    }
    // Logs "alice" in over the HTTP API with the greeted client id and joins the open room.
    void LoginAndJoin() {
        std::string client = Greeted();
        ASSERT_FALSE(client.empty());
        // The HTTP login has to carry the client id from the greeting so the service can tie the
        // session to this channel.
        Json::Value login = Post("/open/login", {{"username", "alice"},
                                                 {"passwd", "lantern"},
                                                 {"action", "passwd"},
                                                 {"client", client},
                                                 {"info", "disk-adapter"}});
        ASSERT_EQ(login["error"].asInt(), 0) << login.toStyledString();
        uuid = login["data"]["uuid"].asString();
        // The account comes back as a string. atoll gives 0 if it is not numeric, and the self
        // user keeps only 32 bits of it.
        account = std::atoll(login["data"]["account"].asString().c_str());
        context.UpdateSelfUser([&](SelfUser& u) { u.userId = static_cast<std::int32_t>(account); });
        // The room window is registered before the join request, so the user's own join event
        // already has a window to reach.
        context.SetRoomWindow(kOpenRoom, room.hwnd);
        Json::Value join = Post("/open/room/wnd/join", {{"uuid", uuid},
                                                        {"serial", std::to_string(kOpenRoom)},
                                                        {"client", client},
                                                        {"passwd", ""},
                                                        {"info", "disk-adapter"}});
        ASSERT_EQ(join["error"].asInt(), 0) << join.toStyledString();
        // The user's own join event reaches the room, and the seat snapshot fills the room entry.
        ASSERT_TRUE(room.PumpUntil([&](const std::vector<Received>& g) {
            for (const auto& r : g)
                if (r.record.kind == MSG_USER_JOIN_ROOM && r.record.payload.word0 == account) return true;
            return false;
        }));
        EXPECT_TRUE(context.FindRoomMember(kOpenRoom, static_cast<std::int32_t>(account), nullptr));
    }
    // Addresses the event to the logged-in account, which stays 0 until LoginAndJoin has run.
    Json::Value Push(const Json::Value& event) {
        Json::Value request;
        request["user"] = Json::Int64(account);
        request["event"] = event;
        return Control("/control/push", request);
    }

    TraceCapture trace;
    SessionContext context;
    CDataWork work{&context};
    RecordingWindow hall{&work};
    RecordingWindow login{&work};
    RecordingWindow room{&work, ChatText};
    ClientHandler channel{&context, &work};
    std::string uuid;
    std::int64_t account = 0;
};

TEST_F(PushService, GreetingBindsTheChannelAndHeartbeatsAreAnswered) {
    // A 100 ms heartbeat lets a pong reach the hall well within the 5 s wait.
    channel.SetHeartbeatInterval(100ms);
    std::string client = Greeted();
    EXPECT_EQ(client.size(), 32u);
    auto greeting = login.Got()[0];
    EXPECT_EQ(greeting.msg, WM_PUSH_EVENT);
    EXPECT_EQ(greeting.record.kind, MSG_CLIENT_TOKEN);
    // The greeting record carries an update address in A and a client version in B.
    EXPECT_NE(greeting.record.payload.A().find("/files/"), std::string::npos) << "update address";
    EXPECT_FALSE(greeting.record.payload.B().empty()) << "client version";
    EXPECT_EQ(channel.Started(), 1);
    ASSERT_TRUE(hall.PumpUntil([](const std::vector<Received>& g) {
        for (const auto& r : g)
            if (r.msg == WM_HALL_COMMAND && r.wParam == HALL_CMD_PONG) return true;
        return false;
    })) << "no pong reached the hall";
    EXPECT_FALSE(HasNetwork(hall.Got(), NET_STATUS_LOST));
}

TEST_F(PushService, PushedEventsReachTheirWindows) {
    LoginAndJoin();
    // Clears the records left by the login and join, so the checks below see only what the pushes
    // caused.
    room.Forget();
    hall.Forget();
    Json::Value chat;
    chat["msgType"] = 106, chat["subType"] = 0, chat["serial"] = kOpenRoom, chat["content"] = "to the open room";
    chat["from"]["account"] = "10003", chat["to"]["account"] = "0";
    Json::Value closed = chat;
    // Identical to the open-room chat except for its room and text.
    closed["serial"] = kClosedRoom, closed["content"] = "to a closed room";
    Json::Value balances;
    balances["msgType"] = 30, balances["subType"] = 2, balances["coins"] = 777, balances["points"] = 1;
    balances["bean"] = 2;
    Json::Value notice;
    notice["msgType"] = 2, notice["subType"] = 1, notice["content"] = "service notice", notice["route"] = "r";
    Json::Value count;
    count["msgType"] = 11, count["subType"] = 1, count["serial"] = kOpenRoom, count["count"] = 5;
    // Every push must be accepted by the control interface before any window is checked.
    for (const Json::Value& e : {chat, closed, balances, notice, count})
        ASSERT_EQ(Push(e)["error"].asInt(), 0) << e.toStyledString();
    // The service may push events of its own meanwhile (member counts, joins): look for ours.
    auto roomHas = [](const std::vector<Received>& g, const std::u16string& chat) {
        for (const auto& r : g)
            if (r.record.kind == MSG_CHAT_TEXT && !r.texts.empty() && r.texts[0].text == chat) return true;
        return false;
    };
    auto countOf = [](const std::vector<Received>& g, int kind) {
        int n = 0;
        for (const auto& r : g) n += r.record.kind == kind;
        return n;
    };
    ASSERT_TRUE(room.PumpUntil([&](const std::vector<Received>& g) {
        return roomHas(g, u"to the open room") && countOf(g, MSG_ROOM_COUNT) > 0;
    }));
    ASSERT_TRUE(hall.PumpUntil([&](const std::vector<Received>& g) {
        return countOf(g, MSG_MEMBER_PROFILE) > 0 && countOf(g, RECORD_SYSTEM_NOTICE_1) > 0;
    }));
    // Pumps a further 200 ms, giving the closed-room chat time to arrive if it were going to,
    // before asserting it never came.
    auto inRoom = room.Settle(200ms);
    EXPECT_FALSE(roomHas(inRoom, u"to a closed room")) << "the closed room's chat reached a window";
    // Only the count of 5 sent here is checked; counts the service pushes itself may carry other
    // values. Ours must name the open room in wParam.
    for (const auto& r : inRoom)
        if (r.record.kind == MSG_ROOM_COUNT && r.record.payload.word0 == 5) EXPECT_EQ(r.wParam, kOpenRoom);
    EXPECT_EQ(context.GetSelfUser().coins, 777);
    EXPECT_EQ(work.HeldRecords(), 0);
}

TEST_F(PushService, DroppedConnectionIsReportedAndRefusedReconnectsFail) {
    LoginAndJoin();
    Json::Value drop;
    drop["user"] = Json::Int64(account);
    ASSERT_EQ(Control("/control/drop", drop)["error"].asInt(), 0);
    // Dropping the connection on the service side must reach the hall as NET_STATUS_LOST and clear
    // the client token.
    ASSERT_TRUE(hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_LOST); }));
    EXPECT_EQ(context.ClientToken(), "");

    Json::Value refuse;
    refuse["accept"] = false;
    // From here the service refuses new connections until accept is set back to true.
    ASSERT_EQ(Control("/control/accept", refuse)["error"].asInt(), 0);
    hall.Forget();
    login.Forget();
    // A first connect (mode 0) that is refused is reported both to the login window and to the
    // hall.
    channel.startConnect(0);
    ASSERT_TRUE(login.PumpUntilCount(1));
    EXPECT_EQ(login.Got()[0].lParam, NET_STATUS_CONNECT_FAILED);
    ASSERT_TRUE(
        hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_CONNECT_FAILED); }));
    hall.Forget();
    channel.startConnect(1);
    ASSERT_TRUE(hall.PumpUntilCount(2));  // the attempt's -2 and the run's -2
    // Settle pumps 100 ms more, then every hall record gathered must be a reconnect failure.
    for (const auto& r : hall.Settle(100ms)) EXPECT_EQ(r.lParam, NET_STATUS_RECONNECT_FAILED);

    Json::Value accept;
    accept["accept"] = true;
    ASSERT_EQ(Control("/control/accept", accept)["error"].asInt(), 0);
    hall.Forget();
    // Retries up to 20 times, each waiting up to 500 ms scaled, and stops once the hall has seen
    // NET_STATUS_BOUND.
    for (int attempt = 0; attempt < 20 && !HasNetwork(hall.Got(), NET_STATUS_BOUND); ++attempt) {
        channel.startConnect(1);
        hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_BOUND); }, 500ms);
    }
    EXPECT_TRUE(HasNetwork(hall.Got(), NET_STATUS_BOUND)) << "no notice 2 after the reconnect";
    // After the successful reconnect the channel is back in mode 0 and holds a fresh 32-character
    // token.
    EXPECT_EQ(channel.ConnectMode(), 0);
    EXPECT_EQ(context.ClientToken().size(), 32u);
}

TEST_F(PushService, ChatMessageReachesAnotherMemberOfTheRoom) {
    LoginAndJoin();
    Session bob = Login("bob");
    Join(bob, kOpenRoom);
    // The text mixes quotes and non-ASCII characters, so escaping must survive the whole path to
    // another client.
    SendChatMessage(&channel, "hello bob, \"quoted\" 你好", 0, 0, 0, 0, kOpenRoom);
    // Waits for bob's push frame of msgType 106. The service log is printed if none arrives.
    auto frame = bob.push->Wait(106);
    ASSERT_TRUE(frame) << LogText();
    EXPECT_EQ(frame->json["content"].asString(), "hello bob, \"quoted\" 你好");
    // The sender named in bob's frame is alice's account, written as a string.
    EXPECT_EQ(frame->json["from"]["account"].asString(), std::to_string(account));
    // Our own room sees the line come back through the channel.
    EXPECT_TRUE(room.PumpUntil([](const std::vector<Received>& g) {
        for (const auto& r : g)
            if (r.record.kind == MSG_CHAT_TEXT && !r.texts.empty() && r.texts[0].text == u"hello bob, \"quoted\" 你好")
                return true;
        return false;
    }));
}

}  // namespace
