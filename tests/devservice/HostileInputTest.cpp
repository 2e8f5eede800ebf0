// What a hostile client sends: JSON that makes the parser throw, numbers beyond 64 bits, malformed
// UTF-8, out-of-range prices, endless uploads and range lists. The service refuses each with a clear
// error and keeps running.
#include <string>
#include <vector>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

// Base fixture for the hostile-input tests: adds a liveness probe and a compact JSON writer.
class HostileInput : public DevService {
  protected:
    // Alive and answering: a new push connection is greeted and the control interface answers.
    void ExpectAlive() {
        // Connect succeeds only once a greeting arrives, so a failure means the service no longer
        // accepts or answers push connections.
        PushClient probe;
        EXPECT_TRUE(probe.Connect(pushPort_)) << "service gone; log:\n" << LogText();
        EXPECT_TRUE(ControlGet("/control/state").isObject());
    }
    static std::string Json(const Json::Value& v) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        w["emitUTF8"] = true;
        return Json::writeString(w, v);
    }
};

TEST_F(HostileInput, JsonNestedBeyondTheParserLimitIsDroppedWithoutLogin) {
    PushClient stranger;
    ASSERT_TRUE(stranger.Connect(pushPort_));
    // 1001 opening brackets followed by 1001 closing ones, one level past the limit the test name
    // refers to.
    std::string deep = "{\"a\":" + std::string(1001, '[') + std::string(1001, ']') + "}";
    ASSERT_TRUE(stranger.SendRaw(deep));
    // A reply of msgType 0 to this follow-up message shows the connection still reads after the
    // bad one.
    ASSERT_TRUE(stranger.SendRaw("{\"msgType\":0}"));
    EXPECT_TRUE(stranger.Wait(0)) << "the connection should survive a message it cannot parse";
    ExpectAlive();
    EXPECT_NE(LogText().find("malformed JSON dropped"), std::string::npos);
}

TEST_F(HostileInput, NumbersBeyond64BitsAreRefusedInEveryPushMessage) {
    // Both users sit in room 1001: alice sends the bad messages and bob watches for relays.
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    // Each pairs a serial jsoncpp cannot convert with a field of the wrong type, so the refusal itself
    // has to read the serial again.
    const std::vector<std::string> messages = {
        R"({"msgType":106,"subType":0,"serial":18446744073709551615,"account":0,"content":5})",
        R"({"msgType":106,"subType":0,"serial":1e19,"account":[],"content":"hi"})",
        R"({"msgType":8,"subType":1,"uuid":")" + alice.uuid +
            R"(","serial":18446744073709551615,"account":"x","gift":3,"count":1})",
        R"({"msgType":8,"subType":1,"uuid":")" + alice.uuid +
            R"(","serial":1e19,"account":10002,"gift":3,"count":1e19})",
        R"({"msgType":101,"subType":2,"uuid":")" + alice.push->client +
            R"(","serial":18446744073709551615,"content":7})",
        R"({"msgType":2,"subType":2,"uuid":")" + alice.push->client + R"(","serial":-1e19,"content":"x"})",
        // Cut to 32 bits, this subType would be relayed as another number.
        R"({"msgType":106,"subType":99999999999,"serial":1001,"account":0,"content":"hi"})",
        R"({"msgType":106,"subType":0,"intent":4294967297,"serial":1001,"account":0,"content":"hi"})",
    };
    for (const std::string& m : messages) ASSERT_TRUE(alice.push->SendRaw(m)) << m;
    // The msgType 0 reply shows alice's channel is still served after the whole batch.
    ASSERT_TRUE(alice.push->SendRaw("{\"msgType\":0}"));
    EXPECT_TRUE(alice.push->Wait(0)) << "alice's channel should survive; log:\n" << LogText();
    // The 300 ms window covers relays of the batch; the 0 ms check that follows only looks at what
    // is already queued.
    EXPECT_TRUE(bob.push->Silent(106, 300ms)) << "a message with an out-of-range number was relayed";
    EXPECT_TRUE(bob.push->Silent(8, 0ms));
    EXPECT_NE(LogText().find("bad field subType"), std::string::npos);
    ExpectAlive();

    // A sound chat still reaches bob, so the refusals did not stop relaying in the room.
    ASSERT_TRUE(alice.push->SendRaw(R"({"msgType":106,"subType":3,"serial":1001,"account":0,"content":"ok"})"));
    auto chat = bob.push->Wait(106);
    ASSERT_TRUE(chat) << "a sound message after the bad ones";
    EXPECT_EQ(chat->json["subType"].asInt(), 3);
}

TEST_F(HostileInput, MalformedUtf8IsRefusedInChatAndNicknames) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case bad[] = {
        {"overlong slash", "a\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"overlong four-byte", "\xF0\x80\x80\xAF"},
        {"surrogate", "x\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead byte", "\xF5\x80\x80\x80"},
        {"cut short", "ok\xE4\xBD"},
    };
    // Each case goes through three paths: push chat, HTTP say and nickname update. The HTTP paths
    // must answer 400, and the say answer must mention UTF-8.
    for (const Case& c : bad) {
        Json::Value chat;
        chat["msgType"] = 106;
        chat["serial"] = 1001;
        chat["account"] = 0;
        chat["content"] = c.bytes;
        ASSERT_TRUE(alice.push->SendRaw(Json(chat)));
        // Allows 150 ms per case for a push relay to show up.
        EXPECT_TRUE(bob.push->Silent(106, 150ms)) << c.what << " relayed from the push channel";
        Json::Value said = Act(alice, "/open/room/say", {{"serial", "1001"}, {"content", c.bytes}});
        EXPECT_EQ(said["error"].asInt(), 400) << c.what;
        EXPECT_NE(said["msg"].asString().find("UTF-8"), std::string::npos) << c.what << ": " << said["msg"];
        Json::Value renamed = Act(alice, "/open/member/update/", {{"nickname", c.bytes}});
        EXPECT_EQ(renamed["error"].asInt(), 400) << c.what;
    }
    EXPECT_TRUE(bob.push->Silent(106, 0ms)) << "the room said nothing";
    // Member 10001 must still be named "Alice", so no refused nickname was stored.
    httplib::Client cli("127.0.0.1", httpPort_);
    auto member = cli.Get("/open/member/10001");
    ASSERT_TRUE(member);
    Json::Value parsed = ParseJson(member->body);
    EXPECT_EQ(parsed["data"]["nickname"].asString(), "Alice");

    // Valid text, up to the top of the Unicode range, must arrive byte for byte.
    const std::string good = "你好 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBD";  // up to U+10FFFF is fine
    Json::Value chat;
    chat["msgType"] = 106;
    chat["serial"] = 1001;
    chat["account"] = 0;
    chat["content"] = good;
    ASSERT_TRUE(alice.push->SendRaw(Json(chat)));
    auto shown = bob.push->Wait(106);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->json["content"].asString(), good);
    EXPECT_EQ(Act(alice, "/open/member/update/", {{"nickname", "小艾 \xF0\x9F\x98\x80"}})["error"].asInt(), 0);
}

TEST_F(HostileInput, CatalogPricesOutsideTheRangeAreRefused) {
    Json::Value before = Get("/open/resource/gift/batch/wnd/0");
    ASSERT_EQ(before["error"].asInt(), 0);
    // Refused prices: a negative value, one above 1000000000, values beyond the signed and
    // unsigned 64-bit ranges, exponent form and a fraction.
    for (const char* price : {"-5", "1000000001", "9223372036854775807", "18446744073709551615", "1e19", "1.5"}) {
        // The body is built as text so each price literal reaches the control call exactly as
        // written.
        Json::Value touch = ParseJson(std::string(R"({"catalog":"gifts","id":3,"price":)") + price + "}");
        ASSERT_TRUE(touch.isObject()) << price;
        Json::Value answer = Control("/control/catalog/touch", touch);
        EXPECT_FALSE(answer["ok"].asBool()) << "price " << price << " accepted";
        EXPECT_NE(answer["error"].asString().find("price"), std::string::npos) << price;
    }
    Json::Value after = Get("/open/resource/gift/batch/wnd/0");
    // A refused touch must leave both the catalog version and gift 3's price as they were.
    EXPECT_EQ(after["data"]["version"], before["data"]["version"]) << "a refused change still bumped the catalog";
    EXPECT_EQ(after["data"]["gifts"][2]["price"], before["data"]["gifts"][2]["price"]);
    // Both bounds are accepted; the last one leaves gift 3 priced at 1000000000.
    for (const char* price : {"0", "1000000000"}) {
        Json::Value touch = ParseJson(std::string(R"({"catalog":"gifts","id":3,"price":)") + price + "}");
        EXPECT_TRUE(Control("/control/catalog/touch", touch)["ok"].asBool()) << price;
    }

    // The dearest gift at the largest count to many receivers stays a sound total.
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    // 9999 gifts at 1000000000 cost 9999000000000, far above account 10001's 100000 coins, so the
    // answer is 402 and the balance is unchanged.
    Json::Value gift = Act(alice, "/open/consume/giving",
                           {{"serial", "1001"}, {"account", "10002"}, {"gift", "3"}, {"count", "9999"}});
    EXPECT_EQ(gift["error"].asInt(), 402) << gift;
    EXPECT_EQ(Balances(10001)["coins"].asInt64(), 100000);
}

class SmallUploadQuota : public HostileInput {
  protected:
    // Set in the constructor, so it is in place before SetUp starts the service.
    SmallUploadQuota() { extraArgs_ = {"--upload-quota", "3"}; }
};

TEST_F(SmallUploadQuota, UploadsAreCappedPerFileAndPerUser) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    httplib::Client cli("127.0.0.1", httpPort_);
    auto upload = [&](const Session& s, size_t bytes) {
        // An 8-byte PNG signature padded with 'x' up to the requested size.
        std::string png("\x89PNG\r\n\x1a\n", 8);
        png.resize(bytes, 'x');
        httplib::MultipartFormDataItems items = {{"file", png, "a.png", "image/png"}};
        auto res = cli.Post(("/files/image/large?uuid=" + s.uuid + "&folder=avatar").c_str(), items);
        return res ? ParseJson(res->body) : Json::Value();
    };
    // One byte over 10 MiB is refused as a single file, and the message names the 10MB cap.
    Json::Value big = upload(alice, 10 * 1024 * 1024 + 1);
    EXPECT_EQ(big["error"].asInt(), 400);
    EXPECT_NE(big["msg"].asString().find("10MB"), std::string::npos) << big;
    int stored = 0;
    Json::Value refused;
    // Uploads 1 MiB files up to 8 times, stopping at the first refusal and keeping that answer.
    for (int i = 0; i < 8; ++i) {
        Json::Value r = upload(alice, 1024 * 1024);
        if (r["error"].asInt() != 0) {
            refused = r;
            break;
        }
        ++stored;
    }
    // The oversized file refused earlier did not count toward the quota.
    EXPECT_EQ(stored, 3) << "3 MB per user hold three files of 1 MB";
    EXPECT_EQ(refused["error"].asInt(), 400);
    EXPECT_NE(refused["msg"].asString().find("3MB"), std::string::npos) << refused;
    // Bob's small upload succeeds after alice's quota is exhausted.
    EXPECT_EQ(upload(bob, 1024)["error"].asInt(), 0) << "another user's quota is his own";
}

TEST_F(HostileInput, LongRangeListsAreRefused) {
    Json::Value gifts = Get("/open/resource/gift/batch/wnd/0");
    std::string icon = gifts["data"]["gifts"][0]["icon"].asString();
    // The request path is cut from the icon URL at "/files/".
    std::string path = icon.substr(icon.find("/files/"));
    httplib::Client cli("127.0.0.1", httpPort_);
    auto whole = cli.Get(path.c_str());
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);

    // Each "0-" asks for the whole file again.
    std::string ranges = "bytes=0-";
    // 2000 ranges in all, each asking for the entire file.
    for (int i = 1; i < 2000; ++i) ranges += ",0-";
    auto many = cli.Get(path.c_str(), {{"Range", ranges}});
    ASSERT_TRUE(many);
    // The list is refused with 416 and a short body, not 2000 copies of the file.
    EXPECT_EQ(many->status, 416);
    EXPECT_LT(many->body.size(), 1000u);

    // Two small ranges are still answered with 206.
    auto few = cli.Get(path.c_str(), {{"Range", "bytes=0-3,5-7"}});
    ASSERT_TRUE(few);
    EXPECT_EQ(few->status, 206) << "a short list is still served";
}

}  // namespace
}  // namespace lhdevtest
