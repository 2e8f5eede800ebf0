// Catalogs and their versions, pages and files, bad requests, and the control interface's faults.
#include <chrono>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

// Adds nothing to DevService; it groups the catalog and page tests.
class Catalogs : public DevService {};

TEST_F(Catalogs, AnUpToDateClientGetsOnlyChanges) {
    // Version 0 asks for the whole gift catalog.
    Json::Value all = Get("/open/resource/gift/batch/wnd/0");
    ASSERT_EQ(all["error"].asInt(), 0);
    // The reported version is the current one; asking with it returns no gifts.
    int version = all["data"]["version"].asInt();
    ASSERT_EQ(all["data"]["gifts"].size(), 10u);
    const Json::Value& rose = all["data"]["gifts"][0];
    EXPECT_EQ(rose["category"].asString(), "热门");
    // rfind from position 0 is a prefix test: each media URL must start with the service's own
    // HTTP base and /files/gift/.
    for (const char* key : {"icon", "gif", "effect"})
        EXPECT_EQ(rose[key].asString().rfind("http://127.0.0.1:" + std::to_string(httpPort_) + "/files/gift/", 0), 0u)
            << key;
    EXPECT_EQ(Get("/open/resource/gift/batch/wnd/" + std::to_string(version))["data"]["gifts"].size(), 0u);

    // Touching the price of gift 7 bumps the version by one and yields a delta with that gift
    // alone.
    Json::Value touch;
    touch["catalog"] = "gifts";
    touch["id"] = 7;
    touch["price"] = 4999;
    Json::Value touched = Control("/control/catalog/touch", touch);
    ASSERT_TRUE(touched["ok"].asBool());
    Json::Value changes = Get("/open/resource/gift/batch/wnd/" + std::to_string(version));
    EXPECT_EQ(changes["data"]["version"].asInt(), version + 1);
    ASSERT_EQ(changes["data"]["gifts"].size(), 1u);
    EXPECT_EQ(changes["data"]["gifts"][0]["id"].asInt(), 7);
    EXPECT_EQ(changes["data"]["gifts"][0]["price"].asInt(), 4999);
    // A version the service never issued gets the full list of 10 again.
    EXPECT_EQ(Get("/open/resource/gift/batch/wnd/999")["data"]["gifts"].size(), 10u)
        << "a version the service never issued gets everything";

    Json::Value cars = Get("/open/resource/garage/batch/0");
    EXPECT_EQ(cars["data"]["gifts"].size(), 3u);
    Json::Value levels = Get("/open/resource/level/wnd/0");
    EXPECT_EQ(levels["data"]["list"].size(), 15u);
    // The level version is read as a string and put straight into the path.
    EXPECT_EQ(Get("/open/resource/level/wnd/" + levels["data"]["version"].asString())["data"]["list"].size(), 0u);
    Json::Value themes = Get("/open/resource/theme");
    ASSERT_EQ(themes["data"].size(), 6u);
    EXPECT_EQ(themes["data"][0]["id"].asInt(), 1);
    EXPECT_EQ(themes["data"][0]["theme"]["gradient"].size(), 3u);
    EXPECT_EQ(themes["data"][0]["images"][0].asString(), "theme/theme_1_main.png");
    // Rooms come in order: the first is unlocked and the second (1002) locked.
    Json::Value rooms = Get("/open/room/batch/wnd");
    ASSERT_EQ(rooms["data"].size(), 3u);
    EXPECT_FALSE(rooms["data"][0]["lock"].asBool());
    EXPECT_TRUE(rooms["data"][1]["lock"].asBool());

    Session alice = Login("alice");
    Json::Value categories = Post("/open/gift/category", {{"uuid", alice.uuid}});
    EXPECT_EQ(categories["data"].size(), 3u);
    // The gift categories need a valid uuid; a bad one gets 401.
    EXPECT_EQ(Post("/open/gift/category", {{"uuid", "bad"}})["error"].asInt(), 401);
}

TEST_F(Catalogs, PagesAndFilesAreServed) {
    // A plain httplib client fetches pages and files that are not JSON.
    httplib::Client cli("127.0.0.1", httpPort_);
    auto lobby = cli.Get("/home/wnd/lobby/");
    ASSERT_TRUE(lobby);
    for (const char* link : {"href=\"tryroom://1001\"", "href=\"tryhide://1001\"", "href=\"tryroom://1002\""})
        EXPECT_NE(lobby->body.find(link), std::string::npos) << link;
    // Only the locked room carries the padlock, drawn rather than an emoji the fonts may lack.
    EXPECT_EQ(lobby->body.find("\xF0\x9F\x94\x92"), std::string::npos);
    // The padlock svg must fall between the blocks of rooms 1002 and 1003, and a search past it
    // finds no second one.
    std::size_t room1002 = lobby->body.find("id=\"room1002\""), room1003 = lobby->body.find("id=\"room1003\"");
    std::size_t lock = lobby->body.find("<svg class=\"lock\"");
    EXPECT_TRUE(room1002 < lock && lock < room1003) << "one padlock, in the locked room 1002";
    EXPECT_EQ(lobby->body.find("<svg class=\"lock\"", lock + 1), std::string::npos);
    auto page = cli.Get("/home/wnd/mall/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto icon = cli.Get("/files/gift/gift_1_icon.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    // The first 8 bytes must equal the PNG file signature.
    EXPECT_EQ(icon->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto effect = cli.Get("/files/gift/gift_9_effect.svga");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->status, 200);
    EXPECT_EQ(effect->body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos)
        << "effect files hold base64 text";
    // Parent paths, raw or percent-encoded, and missing files all answer 404.
    for (const char* bad : {"/files/../devservice.sqlite", "/files/%2e%2e/devservice.sqlite", "/files/gift/nope.png"}) {
        auto r = cli.Get(bad);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << bad;
    }
}

class BadRequests : public DevService {};

TEST_F(BadRequests, AnswerAnErrorEnvelopeAndChangeNothing) {
    Session alice = Login("alice");
    Join(alice, 1001);
    // Balances are taken before the bad requests and must be unchanged after them.
    Json::Value before = Balances(10001);
    struct Case {
        const char* path;
        httplib::Params params;
        int error;
    };
    // Unknown path, missing serial, bad uuid, missing and negative count, zero count, an amount
    // too large for 64 bits, invalid UTF-8 content and an unknown seat category.
    const Case cases[] = {
        {"/open/no/such/path", {}, 404},
        {"/open/room/wnd/join", {{"uuid", alice.uuid}}, 400},
        {"/open/room/wnd/join", {{"uuid", "nope"}, {"serial", "1001"}}, 401},
        {"/open/consume/giving", {{"uuid", alice.uuid}, {"serial", "1001"}, {"account", "10002"}, {"gift", "1"}}, 400},
        {"/open/consume/giving",
         {{"uuid", alice.uuid}, {"serial", "1001"}, {"account", "10002"}, {"gift", "1"}, {"count", "-5"}},
         400},
        {"/open/consume/redpacket",
         {{"uuid", alice.uuid},
          {"action", "send"},
          {"category", "1"},
          {"count", "0"},
          {"amount", "10"},
          {"serial", "1001"}},
         400},
        {"/open/consume/redpacket",
         {{"uuid", alice.uuid},
          {"action", "send"},
          {"category", "1"},
          {"count", "1"},
          {"amount", "99999999999999999999"},
          {"serial", "1001"}},
         400},
        {"/open/room/say", {{"uuid", alice.uuid}, {"serial", "1001"}, {"content", std::string("bad\xff\xfe", 5)}}, 400},
        {"/open/room/wnd/takeseat", {{"uuid", alice.uuid}, {"serial", "1001"}, {"category", "9"}}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Json::Value r = Post(c.path, c.params);
        // Every failure still answers a JSON object with error, msg and data.
        ASSERT_TRUE(r.isObject());
        EXPECT_EQ(r["error"].asInt(), c.error);
        EXPECT_TRUE(r.isMember("msg") && r.isMember("data"));
    }
    EXPECT_EQ(Get("/open/room/summary/1001/x")["error"].asInt(), 401);
    EXPECT_EQ(Balances(10001), before);
    // The client parameter must be alice's own push channel; "x" gets 401.
    EXPECT_EQ(Post("/open/room/wnd/join", {{"uuid", alice.uuid}, {"serial", "1001"}, {"client", "x"}})["error"].asInt(),
              401)
        << "a join must name the caller's own push channel";
}

TEST_F(BadRequests, ControlInterfaceInjectsDelaysAndErrorsAndPushesEvents) {
    Json::Value fault;
    fault["path"] = "/open/room/batch/wnd";
    fault["error"] = 503;
    fault["msg"] = "维护中";
    // count 1 limits the fault to one request; the next one succeeds.
    fault["count"] = 1;
    ASSERT_TRUE(Control("/control/fault", fault)["ok"].asBool());
    Json::Value failed = Get("/open/room/batch/wnd");
    EXPECT_EQ(failed["error"].asInt(), 503);
    EXPECT_EQ(failed["msg"].asString(), "维护中");
    EXPECT_EQ(Get("/open/room/batch/wnd")["error"].asInt(), 0) << "a counted fault wears off";

    Json::Value slow;
    slow["path"] = "/open/resource/theme";
    slow["delay_ms"] = 700;
    ASSERT_TRUE(Control("/control/fault", slow)["ok"].asBool());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/open/resource/theme")["error"].asInt(), 0);
    // The 700ms delay is checked against 650ms to allow for timer slack; clear with the same path
    // removes it.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 650ms);
    slow["clear"] = true;
    ASSERT_TRUE(Control("/control/fault", slow)["ok"].asBool());

    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1003);
    Json::Value push;
    push["room"] = 1001;
    push["event"]["msgType"] = 101;
    push["event"]["subType"] = 9;
    push["event"]["serial"] = 1001;
    push["event"]["msg"] = "系统消息";
    // Only alice is in 1001, so the room push reaches one channel, and bob in 1003 hears nothing.
    EXPECT_EQ(Control("/control/push", push)["sent"].asInt(), 1);
    auto got = alice.push->Wait(101, 9);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, 101);
    EXPECT_TRUE(bob.push->Silent(101));
    // A user push reaches bob by account, whatever room he is in.
    Json::Value toUser;
    toUser["user"] = 10002;
    toUser["kind"] = 2;
    toUser["event"]["msgType"] = 2;
    toUser["event"]["subType"] = 1;
    toUser["event"]["content"] = "hello";
    EXPECT_EQ(Control("/control/push", toUser)["sent"].asInt(), 1);
    EXPECT_TRUE(bob.push->Wait(2, 1));
    // An empty body is refused with ok false.
    EXPECT_FALSE(Control("/control/push", Json::Value(Json::objectValue))["ok"].asBool());
}

}  // namespace
}  // namespace lhdevtest
