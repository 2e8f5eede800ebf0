// The push channel against a loopback server that writes exact bytes: framing, server rotation, notices,
// heartbeat, sending, closing and connecting again.
#include <gtest/gtest.h>

#include <atomic>

#include "PushTestSupport.h"
#include "context/SessionContext.h"
#include "push/ClientHandler.h"
#include "push/PushFrame.h"

using namespace pushtest;

namespace {

// Exactly 13 bytes, so its frame header starts with length 000013.
const char kChat13[] = "{\"msgType\":1}";  // 13 bytes

// The top-level serial is the room number that picks the target window and lane; content is
// inserted without escaping, so tests pass only plain text.
std::string ChatBody(int room, const std::string& content) {
    return "{\"msgType\":106,\"subType\":0,\"serial\":" + std::to_string(room) +
           ",\"from\":{\"account\":\"10002\"},\"to\":{\"account\":\"0\"},\"content\":\"" + content + "\"}";
}

// Returns payload.word1 for chat-text records and nothing for other kinds; the room window takes
// it as its second argument.
std::vector<int> ChatText(const PushRecord& r) {
    if (r.kind == MSG_CHAT_TEXT) return {r.payload.word1};
    return {};
}

// Each test gets hall, login and room-7 recording windows pumped on the test thread, a loopback
// server and the channel under test. Members are destroyed in reverse order, so the channel goes
// first, before the server, windows, work and context it uses.
class Channel : public ::testing::Test {
  protected:
    void SetUp() override {
        context.hallWindow = hall.hwnd;
        context.loginWindow = login.hwnd;
        context.SetRoomWindow(7, room.hwnd);
    }
    void TearDown() override {
        // Windows go first so that no lane stays blocked sending to them.
        room.Close();
        hall.Close();
        login.Close();
    }
    // Connects to the loopback server and returns the accepted socket.
    int Connect(int mode = 0) {
        channel.addServer("127.0.0.1", server.port);
        channel.startConnect(mode);
        int fd = server.Accept();
        EXPECT_GE(fd, 0);
        for (int i = 0; i < 200 && !channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
        return fd;
    }
    // True when the hall got a network command with the given status in lParam.
    static bool HasNetwork(const std::vector<Received>& got, int status) {
        for (const auto& r : got)
            if (r.msg == WM_HALL_COMMAND && r.wParam == HALL_CMD_NETWORK && r.lParam == status) return true;
        return false;
    }
    // The first text of each chat record, in arrival order and as UTF-8.
    std::vector<std::string> ChatContents(RecordingWindow& w) {
        std::vector<std::string> out;
        for (const auto& r : w.Got())
            if (r.hasRecord && r.record.kind == MSG_CHAT_TEXT && !r.texts.empty())
                out.push_back(platform::Utf16ToUtf8(r.texts[0].text));
        return out;
    }

    // Records trace lines, so tests can wait for, find or count them.
    TraceCapture trace;
    SessionContext context;
    CDataWork work{&context};
    RecordingWindow hall{&work};
    RecordingWindow login{&work};
    RecordingWindow room{&work, ChatText};
    LoopServer server;
    ClientHandler channel{&context, &work};
};

// A frame header is ten digits, six for the body length and four for the kind (see "0000130106"
// below), followed by the body.
TEST_F(Channel, HeaderAndBodyInPiecesAreReassembledAndKindZeroIsDropped) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    // A header split 4 + 6, the body in three segments. The rest of the header goes only once the reader has
    // taken the first four bytes, so it really does see a header in pieces however slowly it runs.
    std::string first = Frame(106, ChatBody(7, "split"));
    ASSERT_TRUE(LoopServer::Write(fd, first.substr(0, 4)));
    // Blocks until the reader traces that it has taken the first four bytes.
    ASSERT_TRUE(trace.WaitFor("socket recv multip len3:4"));
    ASSERT_TRUE(LoopServer::Write(fd, first.substr(4, 6)));
    std::this_thread::sleep_for(20ms);
    // After the 10-byte header the body arrives as bytes 10–16, 17–36 and the rest.
    ASSERT_TRUE(LoopServer::Write(fd, first.substr(10, 7)));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(LoopServer::Write(fd, first.substr(17, 20)));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(LoopServer::Write(fd, first.substr(37)));
    // A header in ten single bytes, then a frame of kind 0000 that must be read and dropped, then one more.
    std::string second = Frame(106, ChatBody(7, "bytes"));
    for (std::size_t i = 0; i < second.size(); ++i) {
        ASSERT_TRUE(LoopServer::Write(fd, second.substr(i, 1)));
        // Only the ten header bytes are spaced out; the body bytes can go without pauses.
        if (i < 10) std::this_thread::sleep_for(2ms);
    }
    // The kind-0 frame must be read whole and dropped; otherwise the frame written just after it
    // would be parsed from the wrong offset.
    ASSERT_TRUE(LoopServer::Write(fd, Frame(0, ChatBody(7, "kind zero")) + Frame(106, ChatBody(7, "after"))));
    ASSERT_TRUE(room.PumpUntil([](const std::vector<Received>& g) { return g.size() >= 3; }));
    EXPECT_EQ(ChatContents(room), (std::vector<std::string>{"split", "bytes", "after"}));
    EXPECT_TRUE(trace.Has("new header:" + first.substr(0, 10)));
    EXPECT_TRUE(trace.Has("kind zero")) << "a dropped body is still traced";
    EXPECT_TRUE(channel.IsConnected());
    // Reassembly must not be mistaken for a lost connection.
    EXPECT_FALSE(HasNetwork(hall.Settle(50ms), NET_STATUS_LOST));
}

TEST_F(Channel, ThirteenByteBodyOfKind106GoesToAChatLane) {
    // Only the bounds are checked: chat kind 106 falls in lanes 280–299, while the other kinds
    // shown land lower.
    EXPECT_GE(ClientHandler::LaneFor(106, 0), 280);
    EXPECT_LE(ClientHandler::LaneFor(106, 123456), 299);
    EXPECT_GE(ClientHandler::LaneFor(8, 99), 5);
    EXPECT_LE(ClientHandler::LaneFor(6, 99999), 279);
    EXPECT_LE(ClientHandler::LaneFor(30, 99999), 1);
    EXPECT_LE(ClientHandler::LaneFor(100, 99999), 4);
    // The same room always maps to the same lane, which keeps a room's chat events in order.
    EXPECT_EQ(ClientHandler::LaneFor(106, 5), ClientHandler::LaneFor(106, 5)) << "one room, one lane";
    int fd = Connect();
    std::string frame = Frame(106, kChat13);
    ASSERT_EQ(frame.substr(0, 10), "0000130106");
    ASSERT_TRUE(LoopServer::Write(fd, frame));
    EXPECT_TRUE(trace.WaitFor(kChat13));
}

// Six digits cannot announce more than 999,999 bytes, so the 1,000,000-byte cap is never reached on the wire;
// the largest body that can be announced is read whole.
TEST_F(Channel, LargestBodyIsReadWholeAndALostConnectionClearsTheToken) {
    context.SetClientToken("secret-token-value");
    int fd = Connect();
    std::string head = "{\"msgType\":105,\"serial\":7,\"msg\":\"";
    std::string tail = "\"}";
    // Filler fills the body out to exactly 999999 bytes, the most six digits can announce.
    std::string body = head + std::string(999999 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(Frame(105, body).substr(0, 10), "9999990105");
    ASSERT_TRUE(LoopServer::Write(fd, Frame(105, body)));
    ASSERT_TRUE(room.PumpUntilCount(1));
    EXPECT_EQ(room.Got()[0].record.kind, MSG_ROOM_MESSAGE);
    // The text field of the record holds only 191 characters of the body.
    EXPECT_EQ(room.Got()[0].record.payload.A(), std::string(191, 'x')) << "cut to its area";

    ::shutdown(fd, SHUT_RDWR);
    ASSERT_TRUE(hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_LOST); }));
    EXPECT_TRUE(trace.Has("ERROR: network is disable"));
    EXPECT_FALSE(channel.IsConnected());
    // The token set at the start is cleared once the connection is lost.
    EXPECT_EQ(context.ClientToken(), "") << "the token of a lost connection is cleared";
    EXPECT_TRUE(login.Settle(50ms).empty()) << "a lost connection is the hall's business";
}

// Only exactly six then four decimal digits parse; spaces, signs and a hex prefix are refused, not
// skipped.
TEST(PushHeader, OnlySixAndFourDecimalDigitsParse) {
    int length = -1, kind = -1;
    EXPECT_TRUE(ParsePushHeader("0000130106", &length, &kind));
    EXPECT_EQ(length, 13);
    EXPECT_EQ(kind, 106);
    EXPECT_TRUE(ParsePushHeader("9999990000", &length, &kind));
    EXPECT_EQ(length, 999999);
    EXPECT_EQ(kind, 0);
    for (const char* bad : {"00001 0106", "0000130-06", "+000130106", "00001301 6", "0x00130106"})
        EXPECT_FALSE(ParsePushHeader(bad, &length, &kind)) << bad;
}

// Only the top-level serial counts; nested objects, arrays and serial text inside a string are
// ignored, a quoted number is accepted, and a missing or truncated value gives 0.
TEST(PushBody, TheRoomThatPicksTheLaneIsTheTopLevelSerial) {
    const struct {
        const char* body;
        std::uint32_t room;
    } cases[] = {
        {R"({"msgType":106,"serial":1001})", 1001},
        {R"({"msgType":106,"serial" : "1002","content":"x"})", 1002},
        {R"({"from":{"serial":5},"serial":7})", 7},
        {R"({"content":"\"serial\":9","serial":8})", 8},
        {R"({"list":[{"serial":3}]})", 0},
        {R"({"msgType":30})", 0},
        {R"({"serial":)", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PushBodySerial(c.body), c.room) << c.body;
    // Values of client and uuid are replaced by MaskSecret's form, spaces around the colon are
    // tolerated, and other fields are kept.
    EXPECT_EQ(MaskPushBody(R"({"client":"0123456789abcdef","uuid" : "fedcba9876543210","x":"keep"})"),
              std::string(R"({"client":")") + MaskSecret("0123456789abcdef") + R"(","uuid" : ")" +
                  MaskSecret("fedcba9876543210") + R"(","x":"keep"})");
}

TEST_F(Channel, HeaderThatIsNotDigitsEndsTheConnection) {
    for (const char* header : {"00a0130106", "0000130x06", " 000130106", "-000130106"}) {
        SCOPED_TRACE(header);
        // Clears what the hall recorded, so each header's lost notice is counted afresh.
        hall.Forget();
        int fd = Connect();
        ASSERT_TRUE(LoopServer::Write(fd, std::string(header) + kChat13));
        ASSERT_TRUE(hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_LOST); }));
        EXPECT_TRUE(trace.Has(std::string("@ERROR: bad header:") + header));
        EXPECT_FALSE(channel.IsConnected());
    }
}

TEST_F(Channel, PeerClosingGivesLostNoticeToTheHallOnly) {
    int fd = Connect();
    ::shutdown(fd, SHUT_RDWR);
    ASSERT_TRUE(hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_LOST); }));
    EXPECT_TRUE(trace.Has("@ERROR: recv data header len:0"));
    EXPECT_TRUE(trace.WaitFor("thread is finish."));
    // Started stays 1 because the channel stopped after losing the connection rather than after
    // closeServer.
    EXPECT_EQ(channel.Started(), 1) << "lost, not idle";
}

// Servers are tried in order: a refused port, a name that cannot resolve, then the working one at
// index 2. A run that ends connected sends the hall nothing.
TEST_F(Channel, RotationSkipsRefusingServersAndAWholeFailedRunIsReportedOnce) {
    channel.addServer("127.0.0.1", RefusingPort());
    channel.addServer("no-such-host.invalid", 2348);
    channel.addServer("127.0.0.1", server.port);
    channel.startConnect(0);
    ASSERT_GE(server.Accept(), 0);
    for (int i = 0; i < 200 && !channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(channel.IsConnected());
    EXPECT_EQ(channel.ServerIndex(), 2);
    EXPECT_TRUE(trace.Has("socket resolve fail host:no-such-host.invalid"));
    EXPECT_TRUE(trace.Has("socket connect result:0 ip:127.0.0.1 port:" + std::to_string(server.port)));
    EXPECT_TRUE(hall.Settle(50ms).empty());
}

// When every server refuses, a first connect (mode 0) sends CONNECT_FAILED to login and one notice
// to the hall, and three failures bring the index back to 0.
TEST_F(Channel, EveryServerRefusingReportsZeroFirstTimeAndMinusTwoOnReconnect) {
    ClientHandler refused(&context, &work);
    for (int i = 0; i < 3; ++i) refused.addServer("127.0.0.1", RefusingPort());
    refused.startConnect(0);
    ASSERT_TRUE(login.PumpUntilCount(1));
    EXPECT_EQ(login.Got()[0].lParam, NET_STATUS_CONNECT_FAILED);
    ASSERT_TRUE(hall.PumpUntilCount(1));
    EXPECT_EQ(hall.Settle(100ms).size(), 1u);
    EXPECT_EQ(refused.ServerIndex(), 0) << "three failures bring the index round";
    EXPECT_EQ(trace.Count("socket connect result:-1"), 3);

    hall.Forget();
    login.Forget();
    // Mode 1 is a reconnect: the hall gets a RECONNECT_FAILED for each of the three attempts plus
    // one for the run, four in all, and login gets one.
    refused.startConnect(1);
    // One -2 per failed attempt, then the run's own -2 to both windows.
    ASSERT_TRUE(hall.PumpUntilCount(4));
    for (const auto& r : hall.Settle(100ms)) EXPECT_EQ(r.lParam, NET_STATUS_RECONNECT_FAILED);
    EXPECT_EQ(hall.Got().size(), 4u);
    ASSERT_TRUE(login.PumpUntilCount(1));
    EXPECT_EQ(login.Got()[0].lParam, NET_STATUS_RECONNECT_FAILED);
}

// With a connection already up, both servers' attempts fail with -2 and login hears
// CONNECT_FAILED, while the working connection stays.
TEST_F(Channel, ConnectWhileConnectedFailsEveryAttempt) {
    ASSERT_GE(Connect(), 0);
    channel.addServer("127.0.0.1", server.port);  // two servers now
    channel.startConnect(0);
    ASSERT_TRUE(login.PumpUntilCount(1));
    EXPECT_EQ(login.Got()[0].lParam, NET_STATUS_CONNECT_FAILED);
    EXPECT_EQ(trace.Count("socket connect fail -2."), 2);
    EXPECT_TRUE(channel.IsConnected()) << "the working connection stays";
}

// Two reconnect requests at once (the hall's timer and a network notice): one connection, nothing reported lost or
// failed, the token kept. The server's accept queue is full at first, so both requests are on their way together.
TEST_F(Channel, TwoConnectRequestsAtOnceMakeOneConnectionAndReportNothing) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Binding to port 0 picks a free port, read back by getsockname; with a backlog of 0 one
    // pending connection fills the accept queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);  // the queue is full now

    context.SetClientToken("token-of-the-session");
    channel.addServer("127.0.0.1", ntohs(addr.sin_port));
    channel.startConnect(1);
    // The second request arrives while the first is still trying to connect.
    channel.startConnect(1);
    std::this_thread::sleep_for(200ms);
    std::vector<int> accepted;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Keeps accepting for five seconds, so any extra connection attempt the channel makes is
    // counted.
    while (std::chrono::steady_clock::now() < deadline) {  // the filler, then whoever retries in time
        pollfd pfd{listener, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) accepted.push_back(fd);
    }
    EXPECT_EQ(accepted.size(), 2u) << "the filler and one connection of the channel";
    std::vector<Received> got = hall.Settle(200ms);
    EXPECT_FALSE(HasNetwork(got, NET_STATUS_LOST));
    EXPECT_FALSE(HasNetwork(got, NET_STATUS_RECONNECT_FAILED)) << trace.All();
    EXPECT_TRUE(login.Settle(10ms).empty());
    EXPECT_TRUE(channel.IsConnected());
    EXPECT_EQ(context.ClientToken(), "token-of-the-session");
    EXPECT_FALSE(trace.Has("ERROR: network is disable"));
    // The channel is closed before the sockets, so it does not report their closing as a lost
    // connection.
    channel.closeServer();
    for (int fd : accepted) ::close(fd);
    ::close(filler);
    ::close(listener);
}

// A room window that does not answer holds its lane in a send; the lane keeps the latest events only.
TEST_F(Channel, ALaneWaitingOnAWindowKeepsOnlyTheLatestEvents) {
    const int limit = 50;
    // The lane keeps at most 50 waiting jobs and drops the oldest once full.
    channel.SetLaneJobLimit(limit);
    int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LoopServer::Write(fd, Frame(106, ChatBody(7, "c0"))));
    for (int i = 0; i < 500 && room.dispatcher()->Pending() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GT(room.dispatcher()->Pending(), 0u) << "the lane is not waiting on the room";
    // 150 more events: c1 to c150 go to the lane while c0 is being delivered.
    const int more = limit + 100;
    std::string frames;
    for (int i = 1; i <= more; ++i) frames += Frame(106, ChatBody(7, "c" + std::to_string(i)));
    ASSERT_TRUE(LoopServer::Write(fd, frames));
    // The trace reports the first job dropped, showing the limit was reached.
    ASSERT_TRUE(trace.WaitFor("the oldest dropped (1 so far)"));
    ASSERT_TRUE(trace.WaitFor("\"c" + std::to_string(more) + "\""));  // the last body arrived
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(channel.QueuedJobs(), static_cast<std::size_t>(limit));
    ASSERT_TRUE(room.PumpUntilCount(static_cast<std::size_t>(limit) + 1, 20s));
    std::vector<std::string> got = ChatContents(room);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(limit) + 1);
    EXPECT_EQ(got[0], "c0") << "the event being handled";
    // With 50 kept out of c1–c150, the oldest survivor is c101 and the newest c150.
    EXPECT_EQ(got[1], "c" + std::to_string(more - limit + 1)) << "the oldest kept";
    EXPECT_EQ(got.back(), "c" + std::to_string(more));
    EXPECT_EQ(channel.QueuedJobs(), 0u);
}

// After a reconnect (mode 1), a bind reply stores the token, gives login a push event carrying the
// version, tells the hall BOUND once and sets the mode back to 0.
TEST_F(Channel, BindReplyAfterAReconnectTellsTheHallOnce) {
    int fd = Connect(1);
    std::string bind =
        "{\"msgType\":1,\"client\":\"0123456789abcdef0123456789abcdef\",\"version\":{\"pc\":{\"version\":\"2.5.1\","
        "\"url\":\"http://127.0.0.1/files/update.exe\"}}}";
    ASSERT_TRUE(LoopServer::Write(fd, Frame(1, bind)));
    ASSERT_TRUE(hall.PumpUntil([](const std::vector<Received>& g) { return HasNetwork(g, NET_STATUS_BOUND); }));
    ASSERT_TRUE(login.PumpUntilCount(1));
    EXPECT_EQ(login.Got()[0].msg, WM_PUSH_EVENT);
    EXPECT_EQ(login.Got()[0].record.payload.B(), "2.5.1");
    EXPECT_EQ(context.ClientToken(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(channel.ConnectMode(), 0);
    // The token must appear in the trace only in masked form.
    EXPECT_FALSE(trace.Has("0123456789abcdef0123456789abcdef")) << "the token is traced masked only";
    // A second bind reply still reaches login, but the hall's BOUND count stays at one.
    ASSERT_TRUE(LoopServer::Write(fd, Frame(1, bind)));
    ASSERT_TRUE(login.PumpUntilCount(2));
    int bound = 0;
    for (const auto& r : hall.Settle(100ms)) bound += r.lParam == NET_STATUS_BOUND;
    EXPECT_EQ(bound, 1);
}

// A 3 MiB message sent between small ones must reach the server whole, in sending order, with
// nothing mixed into it.
TEST_F(Channel, MessagesAreWrittenWholeAndInOrder) {
    int fd = Connect();
    std::string big(3 * 1024 * 1024, 'b');
    channel.sendMessage(106, "first\n", 0);
    channel.sendMessage(8, big, 0);
    for (int i = 0; i < 250; ++i) channel.sendMessage(101, "m" + std::to_string(i) + "\n", 0);
    std::string expected = "first\n" + big;
    for (int i = 0; i < 250; ++i) expected += "m" + std::to_string(i) + "\n";
    std::string got = LoopServer::Read(fd, expected.size(), 10s);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "bytes lost, reordered or overwritten";
}

// Heartbeats are sent every 30 ms while nothing else waits. A message too large to drain while the
// server stops reading keeps the send queue busy, and no heartbeat may be queued meanwhile.
TEST_F(Channel, HeartbeatOnlyWhileNothingElseWaits) {
    channel.SetHeartbeatInterval(30ms);
    int fd = Connect();
    // The first heartbeat is the 13-byte body {"msgType":0}.
    EXPECT_EQ(LoopServer::Read(fd, 13, 2s), "{\"msgType\":0}");
    // The server stops reading: a message larger than the socket buffers stays on its way.
    std::string big(48 * 1024 * 1024, 'x');
    channel.sendMessage(106, big, 0);
    std::this_thread::sleep_for(80ms);
    int before = channel.HeartbeatsQueued();
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(channel.PendingSends(), 0);
    EXPECT_EQ(channel.HeartbeatsQueued(), before) << "a heartbeat was queued behind a waiting message";
    const std::string heartbeat = "{\"msgType\":0}";
    std::string drained = LoopServer::Read(fd, big.size(), 30s);
    // Heartbeats queued before the big message may come first; each is stripped and the shortfall
    // read again.
    while (drained.compare(0, heartbeat.size(), heartbeat) == 0) {  // beats sent before the message
        drained.erase(0, heartbeat.size());
        drained += LoopServer::Read(fd, heartbeat.size(), 5s);
    }
    ASSERT_EQ(drained.size(), big.size());
    EXPECT_EQ(drained.find_first_not_of('x'), std::string::npos) << "something was written inside the message";
    // Once the big message has gone out, heartbeats must start again.
    EXPECT_EQ(LoopServer::Read(fd, heartbeat.size(), 5s), heartbeat) << "heartbeats resume once the queue is empty";
}

// closeServer ends the connection without a lost notice and leaves Started at 0; the same channel
// must then connect, receive and send again.
TEST_F(Channel, CloseServerEndsQuietlyAndALaterConnectWorks) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    channel.closeServer();
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_EQ(channel.Started(), 0);
    EXPECT_TRUE(trace.Has("close server()."));
    // An empty read means the server saw the socket close.
    EXPECT_EQ(LoopServer::Read(fd, 1, 1s), "") << "the socket is closed";
    EXPECT_FALSE(HasNetwork(hall.Settle(100ms), NET_STATUS_LOST)) << "closing is not a lost connection";

    channel.startConnect(0);
    int again = server.Accept();
    ASSERT_GE(again, 0);
    for (int i = 0; i < 200 && !channel.IsConnected(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(LoopServer::Write(again, Frame(106, ChatBody(7, "again"))));
    ASSERT_TRUE(room.PumpUntilCount(1));
    EXPECT_EQ(ChatContents(room), std::vector<std::string>{"again"});
    channel.sendMessage(106, "hello", 0);
    EXPECT_EQ(LoopServer::Read(again, 5), "hello");
}

}  // namespace

namespace {

// Three rooms get 10000 events with no fixture; nothing may be lost, and within each kind every
// room's events keep their written order.
TEST(ChannelOrder, TenThousandEventsForThreeRoomsArriveInOrderPerRoom) {
    TraceCapture quiet;  // one trace line per chat event
    SessionContext context;
    CDataWork work{&context};
    std::vector<std::unique_ptr<RecordingWindow>> rooms;
    for (int r = 0; r < 3; ++r) {
        rooms.push_back(std::make_unique<RecordingWindow>(&work, ChatText));
        context.SetRoomWindow(100 + r, rooms.back()->hwnd);
    }
    LoopServer server;
    ClientHandler channel{&context, &work};
    channel.addServer("127.0.0.1", server.port);
    channel.startConnect(0);
    int fd = server.Accept();
    ASSERT_GE(fd, 0);
    constexpr int kEvents = 10000;
    std::thread writer([&] {
        std::string batch;
        int next[3] = {0, 0, 0};
        for (int i = 0; i < kEvents; ++i) {
            // Spreads events unevenly: for i = 4 the room is (28 + 1) % 3 = 2.
            int r = (i * 7 + i / 3) % 3;  // interleaved, unevenly
            // chat events (sent) and room texts (posted) alternate
            if (i % 2 == 0) {
                // next[r] is shared by both kinds, so each kind's numbers rise within a room
                // without being consecutive.
                batch += Frame(106, ChatBody(100 + r, std::to_string(next[r]++)));
            } else {
                batch += Frame(105, "{\"msgType\":105,\"serial\":" + std::to_string(100 + r) + ",\"msg\":\"" +
                                        std::to_string(next[r]++) + "\"}");
            }
            // Writes in batches of just over 8 KiB, so frames straddle writes.
            if (batch.size() > 8192) {
                LoopServer::Write(fd, batch);
                batch.clear();
            }
        }
        LoopServer::Write(fd, batch);
    });
    std::size_t total = 0;
    auto deadline = std::chrono::steady_clock::now() + lhtest::Scaled(30s);
    // Each round pumps every room and recounts what all of them have received.
    while (total < kEvents && std::chrono::steady_clock::now() < deadline) {
        total = 0;
        for (auto& w : rooms) {
            w->dispatcher()->PumpFor(1);
            total += w->Got().size();
        }
    }
    writer.join();
    EXPECT_EQ(total, static_cast<std::size_t>(kEvents)) << "events lost";
    // Within each kind, a room's events come in the order they were written.
    for (auto& w : rooms) {
        int lastChat = -1, lastText = -1;
        for (const auto& r : w->Got()) {
            ASSERT_TRUE(r.hasRecord);
            if (r.record.kind == MSG_CHAT_TEXT) {
                ASSERT_EQ(r.texts.size(), 1u);
                int n = std::stoi(platform::Utf16ToUtf8(r.texts[0].text));
                // Chat numbers for a room must rise; room texts are checked on their own below.
                EXPECT_GT(n, lastChat);
                lastChat = n;
            } else {
                int n = std::stoi(r.record.payload.A());
                EXPECT_GT(n, lastText);
                lastText = n;
            }
        }
    }
    // A sent record is released by its lane once the send returns, just after the handler ran: allow for that.
    auto released = std::chrono::steady_clock::now() + lhtest::Scaled(5s);
    while (work.HeldRecords() != 0 && std::chrono::steady_clock::now() < released) std::this_thread::sleep_for(1ms);
    // Every record held for a send must be released once delivery is done.
    EXPECT_EQ(work.HeldRecords(), 0);
    // The windows are closed while the channel still exists, the same order the fixture's TearDown
    // keeps.
    for (auto& w : rooms) w->Close();
}

}  // namespace
