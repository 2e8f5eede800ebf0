// The push channel's framing and session rules, and login in its three modes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

// Adds nothing to its base; it only groups the push-channel tests under their own name.
class PushChannel : public DevService {};

TEST_F(PushChannel, HeartbeatIsAnsweredWithAPongFrame) {
    PushClient push;
    ASSERT_TRUE(push.Connect(pushPort_));
    PushClient second;
    ASSERT_TRUE(second.Connect(pushPort_));
    // Client ids are 32 lowercase hex characters, and two connections must never share one.
    EXPECT_TRUE(std::regex_match(push.client, std::regex("[0-9a-f]{32}")));
    EXPECT_NE(push.client, second.client) << "every connection gets a fresh client id";
    ASSERT_TRUE(push.SendRaw("{\"msgType\":0}"));
    auto pong = push.Wait(0);
    ASSERT_TRUE(pong);
    // A frame header is ten digits: six for the body length and four for the kind. For example,
    // "0000120000" would announce a 12-byte body of kind 0.
    EXPECT_TRUE(std::regex_match(pong->header, std::regex("[0-9]{6}[0-9]{4}")));
    EXPECT_EQ(std::stoul(pong->header.substr(0, 6)), pong->body.size());
    EXPECT_GT(pong->kind, 0) << "the client discards frames of kind 0";
    EXPECT_TRUE(second.Silent(0)) << "the pong goes to the sender only";
}

class VersionedService : public DevService {
  protected:
    // The version arguments are set in the constructor, so they are in place before gtest calls
    // SetUp.
    VersionedService() { extraArgs_ = {"--version", "2.5.1"}; }
};

TEST_F(VersionedService, GreetingIsTheFirstFrameWithVersionAndUpdateAddress) {
    // A raw socket is used instead of PushClient so the test reads the very first bytes the server
    // sends, before anything else can consume them.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(pushPort_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    char header[11] = {};
    // MSG_WAITALL blocks until all ten header bytes have arrived, so a short first read cannot
    // fail the test.
    ASSERT_EQ(recv(fd, header, 10, MSG_WAITALL), 10);
    // The first six header digits give the body length, for example "000187" gives 187. The next
    // four give the kind, and the greeting is kind "0001".
    int len = std::atoi(std::string(header, 6).c_str());
    EXPECT_EQ(std::string(header + 6, 4), "0001");
    std::string body(static_cast<size_t>(len), '\0');
    ASSERT_EQ(recv(fd, body.data(), body.size(), MSG_WAITALL), len);
    close(fd);
    Json::Value g = ParseJson(body);
    EXPECT_EQ(g["msgType"].asInt(), 1);
    EXPECT_TRUE(std::regex_match(g["client"].asString(), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(g["version"]["pc"]["version"].asString(), "2.5.1");
    EXPECT_EQ(
        g["version"]["pc"]["url"].asString().rfind("http://127.0.0.1:" + std::to_string(httpPort_) + "/files/", 0), 0u);
}

TEST_F(PushChannel, ClientStreamIsSplitIntoMessagesWhateverTheReads) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    // Two messages in one write, the second styled over several lines as the client writes it.
    std::string a =
        "{\"msgType\":106,\"subType\":0,\"uuid\":\"\",\"account\":0,\"whisper\":0,\"type\":1,\"at\":0,"
        "\"intent\":0,\"serial\":1001,\"content\":\"one }{ \\\"two\\\"\"}";
    std::string b = "{\n   \"msgType\" : 106,\n   \"serial\" : 1001,\n   \"content\" : \"three\"\n}\n";
    ASSERT_TRUE(alice.push->SendRaw(a + b));
    auto first = bob.push->Wait(106);
    auto second = bob.push->Wait(106);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->json["content"].asString(), "one }{ \"two\"");
    EXPECT_EQ(second->json["content"].asString(), "three");
    // One message in three reads.
    std::string c = "{\"msgType\":106,\"serial\":1001,\"content\":\"split\"}";
    // The message is cut at offsets 5 and 25 into pieces of 5, 20 and the rest. The sleeps make it
    // likely that the server reads each piece separately.
    ASSERT_TRUE(alice.push->SendRaw(c.substr(0, 5)));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(alice.push->SendRaw(c.substr(5, 20)));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(alice.push->SendRaw(c.substr(25)));
    auto third = bob.push->Wait(106);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->json["content"].asString(), "split");
}

TEST_F(PushChannel, MalformedInputIsDroppedAndTheConnectionKeepsWorking) {
    Session alice = Login("alice");
    Join(alice, 1001);
    Json::Value before = Balances(alice.account);
    const char* garbage[] = {
        "{\"msgType\":106,\"serial\":1001,\"content\":}",  // bad JSON
        "not json at all ",                                // noise between messages
        "{\"msgType\":\"8\",\"subType\":1}",               // msgType not a number
        "{\"msgType\":8,\"subType\":1,\"uuid\":\"wrong\",\"serial\":1001,\"account\":10002,\"gift\":3,\"count\":1}",
        "{\"msgType\":8,\"subType\":1,\"serial\":1001,\"account\":\"x\",\"gift\":[],\"count\":{}}",
        "{\"msgType\":106,\"serial\":999999,\"content\":\"nobody here\"}",
        "{\"msgType\":77}",
        "[1,2,3]",
    };
    // All eight malformed or meaningless inputs go over one connection, and the heartbeat sent
    // after them must still be answered on that same connection.
    for (const char* g : garbage) ASSERT_TRUE(alice.push->SendRaw(g));
    ASSERT_TRUE(alice.push->SendRaw("{\"msgType\":0}"));
    EXPECT_TRUE(alice.push->Wait(0)) << "heartbeat after bad input still answered";
    // No kind-106 frame may come back from any of the garbage, including the well-formed chat to
    // room 999999, which has no members.
    EXPECT_TRUE(alice.push->Silent(106, 200ms));
    // The kind-8 entries are gifts with a wrong uuid or with non-numeric fields. The balances must
    // not change after them.
    EXPECT_EQ(Balances(alice.account), before) << "bad input changed stored data";
    std::string log = LogText();
    EXPECT_NE(log.find("malformed JSON dropped"), std::string::npos);
}

TEST_F(PushChannel, OversizedMessageClosesOnlyThatConnection) {
    Session alice = Login("alice");
    PushClient other;
    ASSERT_TRUE(other.Connect(pushPort_));
    // About 70 KiB (71,680 'x' characters) with no closing brace, so the message can never
    // complete and only its size can end it.
    std::string huge = "{\"msgType\":106,\"content\":\"" + std::string(70 * 1024, 'x');
    alice.push->SendRaw(huge);
    EXPECT_TRUE(alice.push->Closed());
    // A second connection opened before the oversized send must keep working after the first one
    // is closed.
    other.SendRaw("{\"msgType\":0}");
    EXPECT_TRUE(other.Wait(0));
}

class LoginModes : public DevService {
  protected:
    // Requests a login code for the mobile number, then reads the issued code back through the
    // control endpoint, because the test has no phone to receive it.
    std::string SmsCodeFor(const std::string& mobile) {
        Json::Value r = Post("/open/sms/login", {{"mobile", mobile}, {"uuid", "x"}});
        EXPECT_EQ(r["error"].asInt(), 0) << r.toStyledString();
        return ControlGet("/control/sms?mobile=" + mobile)["code"].asString();
    }
    // Walks the WeChat page as the embedded browser would and returns the final answer's body.
    std::string WechatAnswer(const std::string& user) {
        httplib::Client cli("127.0.0.1", httpPort_);
        auto page = cli.Get("/home/wnd/wxlogin/");
        EXPECT_TRUE(page && page->body.find("/home/wnd/wxlogin/scan/" + user + "/") != std::string::npos);
        auto scan = cli.Get(("/home/wnd/wxlogin/scan/" + user + "/").c_str());
        EXPECT_TRUE(scan);
        std::smatch m;
        // Captures the callback path with its hex code from the scan page's link, whatever the
        // port. The page escapes the ampersand as "&amp;", so the URL is rebuilt below with a
        // plain "&".
        std::regex link(
            "href=\"http://127\\.0\\.0\\.1:[0-9]+(/home/wnd/wxlogin/callback/\\?code=[0-9a-f]+)&amp;"
            "state=STATE\"");
        if (!scan || !std::regex_search(scan->body, m, link)) return "";
        std::string url = m[1].str() + "&state=STATE";
        auto answer = cli.Get(url.c_str());
        // Any failure along the way yields an empty string, which the caller's "wx:" prefix check
        // then rejects.
        return answer && answer->status == 200 ? answer->body : "";
    }
};

TEST_F(LoginModes, EachModeBindsThePushChannelAndAnswersTheProfile) {
    struct Case {
        const char* mode;
        std::string account;
    };
    // Each case logs in over a fresh push connection, and the expected account tells the two
    // WeChat cases apart (10004 for dave, 10005 for erin).
    for (const Case& c : {Case{"passwd", "10002"}, Case{"sms", "10003"}, Case{"wechat-whole", "10004"},
                          Case{"wechat-after-colon", "10005"}}) {
        SCOPED_TRACE(c.mode);
        PushClient push;
        ASSERT_TRUE(push.Connect(pushPort_));
        httplib::Params p{{"client", push.client}, {"info", "disk-adapter"}};
        std::string mode = c.mode;
        if (mode == "passwd") {
            p.insert({{"action", "passwd"}, {"username", "bob"}, {"passwd", "lantern"}});
        } else if (mode == "sms") {
            std::string code = SmsCodeFor("13800000003");
            ASSERT_EQ(code.size(), 6u);
            p.insert({{"action", "sms"}, {"mobile", "13800000003"}, {"code", code}});
        } else {
            std::string answer = WechatAnswer(c.account == "10004" ? "dave" : "erin");
            ASSERT_EQ(answer.rfind("wx:", 0), 0u) << answer;
            // The client may hand over the whole answer or the part after its first colon.
            p.insert({{"action", "wechat"},
                      {"token", mode == "wechat-whole" ? answer : answer.substr(answer.find(':') + 1)}});
        }
        Json::Value r = Post("/open/login", p);
        ASSERT_EQ(r["error"].asInt(), 0) << r.toStyledString();
        EXPECT_EQ(r["data"]["account"].asString(), c.account);
        EXPECT_TRUE(std::regex_match(r["data"]["uuid"].asString(), std::regex("[0-9a-f]{32}")));
        EXPECT_TRUE(r["data"]["coins"].isIntegral());
        EXPECT_NE(r["data"]["avatar"].asString().find("/files/avatar/"), std::string::npos);
        Json::Value config = Post("/open/resource/base", {{"uuid", r["data"]["uuid"].asString()}});
        EXPECT_EQ(config["error"].asInt(), 0);
        // The key is checked exactly as written, including its trailing space.
        EXPECT_TRUE(config["data"].isMember("luck_high_light "));
        // Online status comes from the balance view, so it shows that login tied the push channel
        // to the account.
        EXPECT_TRUE(Balances(std::stoll(c.account))["online"].asBool()) << "login did not bind the push channel";
    }
    // Secrets never reach the log in clear.
    std::string log = LogText();
    // The password "lantern" must not appear in the log as a form value, either followed by "&" or
    // as "passwd=lantern".
    EXPECT_EQ(log.find("lantern&"), std::string::npos);
    EXPECT_EQ(log.find("passwd=lantern"), std::string::npos);
}

TEST_F(LoginModes, RefusalsChangeNothing) {
    PushClient push;
    ASSERT_TRUE(push.Connect(pushPort_));
    std::string code = SmsCodeFor("13800000002");
    struct Case {
        const char* what;
        httplib::Params params;
        int error;
    };
    // Bad credentials answer 1001, an unknown push client answers 401, and a malformed request
    // answers 400.
    const Case cases[] = {
        {"wrong password",
         {{"action", "passwd"}, {"username", "alice"}, {"passwd", "x"}, {"client", push.client}},
         1001},
        {"unknown user",
         {{"action", "passwd"}, {"username", "zed"}, {"passwd", "lantern"}, {"client", push.client}},
         1001},
        {"unknown client",
         {{"action", "passwd"}, {"username", "alice"}, {"passwd", "lantern"}, {"client", "abc"}},
         401},
        {"unknown client keeps the SMS code",
         {{"action", "sms"}, {"mobile", "13800000002"}, {"code", code}, {"client", "abc"}},
         401},
        {"missing password", {{"action", "passwd"}, {"username", "alice"}, {"client", push.client}}, 400},
        {"bad action", {{"action", "qq"}, {"client", push.client}}, 400},
        {"wrong SMS code",
         {{"action", "sms"}, {"mobile", "13800000002"}, {"code", "x"}, {"client", push.client}},
         1001},
        {"unknown WeChat token", {{"action", "wechat"}, {"token", "wx:nope"}, {"client", push.client}}, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is checked for its error code alone. The online check after the loop shows
        // that none of them logged alice in.
        EXPECT_EQ(Post("/open/login", c.params)["error"].asInt(), c.error);
    }
    EXPECT_FALSE(Balances(10001)["online"].asBool());
    // The SMS code survived the refused attempts that did not name it wrongly five times.
    Json::Value ok =
        Post("/open/login", {{"action", "sms"}, {"mobile", "13800000002"}, {"code", code}, {"client", push.client}});
    // This request is identical to the "unknown client keeps the SMS code" case except for a valid
    // client, so success here shows that case did not consume the code.
    EXPECT_EQ(ok["error"].asInt(), 0) << ok.toStyledString();
    // A used code is gone; a second code request within the interval is refused.
    EXPECT_EQ(Post("/open/login",
                   {{"action", "sms"}, {"mobile", "13800000002"}, {"code", code}, {"client", push.client}})["error"]
                  .asInt(),
              1001);
    EXPECT_EQ(Post("/open/sms/login", {{"mobile", "13800000002"}})["error"].asInt(), 429);
    // A mobile number that cannot be valid, such as "12", is rejected with 400 before any rate
    // limit applies.
    EXPECT_EQ(Post("/open/sms/login", {{"mobile", "12"}})["error"].asInt(), 400);
}

TEST_F(LoginModes, SecondLoginPushesLoginElsewhereToTheFirst) {
    Session first = Login("alice");
    Join(first, 1001);
    Session bob = Login("bob");
    Join(bob, 1001);
    Session second = Login("alice");
    // The superseded channel gets a kind-4 notice naming the account, then it is closed. The new
    // channel gets no such notice.
    auto notice = first.push->Wait(4);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->json["account"].asString(), "10001");
    EXPECT_TRUE(first.push->Closed()) << "the superseded channel is closed after the notice";
    EXPECT_TRUE(second.push->Silent(4));
    // The old uuid is refused with 1002 rather than 401, so the client can tell "logged in
    // elsewhere" apart from "unknown session".
    EXPECT_EQ(Post("/open/room/wnd/leave", {{"uuid", first.uuid}, {"serial", "1001"}})["error"].asInt(), 1002)
        << "the old session is over, and its refusal says it was logged in elsewhere";
    // Ending the first session also takes alice out of room 1001, so bob sees her kind-107 leave.
    auto left = bob.push->Wait(107);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->json["account"].asString(), "10001");
}

TEST_F(LoginModes, ReconnectBindsTheNewChannelAndKeepsTheRooms) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    // The control endpoint drops the push connection of user 10001 from the server side and
    // reports one dropped connection.
    EXPECT_EQ(Control("/control/drop",
                      [] {
                          Json::Value v;
                          v["user"] = 10001;
                          return v;
                      }())["dropped"]
                  .asInt(),
              1);
    EXPECT_TRUE(alice.push->Closed());
    // Going offline may lag behind the socket closing, so the test polls instead of checking once.
    EXPECT_TRUE(Eventually([&] { return !Balances(10001)["online"].asBool(); }));

    PushClient again;
    ASSERT_TRUE(again.Connect(pushPort_));
    EXPECT_NE(again.client, alice.push->client);
    // Reconnect binds the existing uuid to the new client id. An unknown uuid is refused with 401.
    Json::Value r = Post("/open/reconnect", {{"uuid", alice.uuid}, {"client", again.client}, {"info", "d-a"}});
    ASSERT_EQ(r["error"].asInt(), 0) << r.toStyledString();
    EXPECT_EQ(Post("/open/reconnect", {{"uuid", "nope"}, {"client", again.client}})["error"].asInt(), 401);

    // Bob's chat must reach alice on her new channel, which shows the room membership survived the
    // drop.
    bob.push->SendRaw("{\"msgType\":106,\"serial\":1001,\"account\":0,\"content\":\"still there?\"}");
    auto chat = again.Wait(106);
    ASSERT_TRUE(chat) << "events follow the user to his new channel";
    EXPECT_EQ(chat->json["content"].asString(), "still there?");
    EXPECT_TRUE(bob.push->Silent(107)) << "a dropped channel within the grace time is no leave";
    Json::Value summary = Get("/open/room/summary/1001/" + alice.uuid);
    EXPECT_EQ(summary["error"].asInt(), 0);
}

TEST_F(PushChannel, StopAndResumeAccepting) {
    Json::Value off;
    off["accept"] = false;
    // With accepting turned off, a new connection must fail, and it must succeed again once
    // accepting is turned back on.
    ASSERT_TRUE(Control("/control/accept", off)["ok"].asBool());
    PushClient refused;
    EXPECT_FALSE(refused.Connect(pushPort_));
    Json::Value on;
    on["accept"] = true;
    ASSERT_TRUE(Control("/control/accept", on)["ok"].asBool());
    PushClient accepted;
    EXPECT_TRUE(accepted.Connect(pushPort_));
}

TEST_F(PushChannel, StopsCleanlyOnSigterm) {
    Session alice = Login("alice");
    Join(alice, 1001);
    int status = -1;
    // A normal exit with status 0 is expected, and the open push channel must be closed by the
    // shutdown.
    ASSERT_TRUE(StopService(&status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(alice.push->Closed());
}

}  // namespace
}  // namespace lhdevtest
