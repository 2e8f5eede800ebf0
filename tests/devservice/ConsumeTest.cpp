// Gifts, red packets, horns and dice: balances move exactly once and everybody concerned is told.
#include <set>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

class Consume : public DevService {
  protected:
    // Builds one gift line with msgType 8 and subType 1 for a single receiver, never anonymous and
    // always version 1, ending in a newline for SendRaw.
    static std::string Gift(const std::string& uuid, int serial, int64_t to, int gift, int count) {
        Json::Value m;
        m["msgType"] = 8;
        m["subType"] = 1;
        m["uuid"] = uuid;
        m["serial"] = serial;
        m["account"] = static_cast<Json::Int64>(to);
        m["gift"] = gift;
        m["count"] = count;
        m["anonymous"] = 0;
        m["version"] = 1;
        return m.toStyledString() + "\n";
    }
};

// Worked case: gift 3 at price 10, count 5, gives a total of 50, so alice loses 50 coins and gains
// 50 points while bob gains 50 bean.
TEST_F(Consume, GiftMovesCoinsToTheReceiverAndTellsTheRoom) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session carol = Login("carol");
    for (Session* s : {&alice, &bob, &carol}) Join(*s, 1001);
    // Balances are read before the gift, so every later check compares deltas rather than absolute
    // amounts.
    Json::Value a0 = Balances(10001), b0 = Balances(10002);

    ASSERT_TRUE(alice.push->SendRaw(Gift(alice.uuid, 1001, 10002, 3, 5)));  // beer, price 10
    // carol is only a bystander in room 1001, so her copy of the gift line proves that the whole
    // room is told.
    auto shown = carol.push->Wait(8, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->json["gift"].asInt(), 3);
    // count and total come back as strings, while gift comes back as a number.
    EXPECT_EQ(shown->json["count"].asString(), "5");
    EXPECT_EQ(shown->json["total"].asString(), "50");
    EXPECT_EQ(shown->json["from"]["account"].asString(), "10001");
    ASSERT_EQ(shown->json["to"].size(), 1u);
    EXPECT_EQ(shown->json["to"][0]["account"].asString(), "10002");

    ASSERT_TRUE(bob.push->Wait(8, 1));
    auto mine = alice.push->Wait(30, 2);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->json["coins"].asInt64(), a0["coins"].asInt64() - 50);
    EXPECT_EQ(mine->json["points"].asInt64(), a0["points"].asInt64() + 50);
    auto theirs = bob.push->Wait(30, 2);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->json["bean"].asInt64(), b0["bean"].asInt64() + 50);
    // The stored balance must agree with the coins that the push reported to alice.
    EXPECT_EQ(Balances(10001)["coins"].asInt64(), a0["coins"].asInt64() - 50);

    // Refusals leave every balance as it was.
    Json::Value before = Balances(10003);
    const std::string refused[] = {
        Gift(carol.uuid, 1001, 10002, 9, 1),   // castle: more than carol has
        Gift(carol.uuid, 1001, 10003, 1, 1),   // to herself
        Gift(carol.uuid, 1001, 10004, 1, 1),   // dave is not in the room
        Gift(carol.uuid, 1001, 10002, 99, 1),  // no such gift
        Gift(carol.uuid, 1001, 10002, 1, 0),   // nothing
        Gift(alice.uuid, 1001, 10002, 1, 1),   // someone else's uuid
    };
    for (const std::string& g : refused) ASSERT_TRUE(carol.push->SendRaw(g));
    // Half a second without any msgType 8 for bob shows that none of the six refused gifts reached
    // the room.
    EXPECT_TRUE(bob.push->Silent(8, 500ms));
    EXPECT_EQ(Balances(10003), before);
    // The refusal comes back to the giver as msgType 105 carrying a text.
    auto why = carol.push->Wait(105);
    ASSERT_TRUE(why) << "the giver is told why";
    EXPECT_EQ(why->json["msg"].asString(), "余额不足");
}

// Worked case: gift 2 at price 5, count 2, for two receivers, costs 5 × 2 × 2 = 20 coins.
TEST_F(Consume, GroupGiftBackpackAndLargeGiftAnnouncements) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session carol = Login("carol");
    Session dave = Login("dave");  // online, in another room
    for (Session* s : {&alice, &bob, &carol}) Join(*s, 1001);
    Join(dave, 1003);
    Json::Value a0 = Balances(10001);

    Json::Value group;
    group["msgType"] = 8;
    group["subType"] = 2;
    group["uuid"] = alice.uuid;
    group["serial"] = 1001;
    // Receivers are passed as one comma-separated string.
    group["accounts"] = "10002,10003";
    group["gift"] = 2;  // price 5
    group["count"] = 2;
    group["version"] = 1;
    group["anonymous"] = 1;
    ASSERT_TRUE(alice.push->SendRaw(group.toStyledString()));
    auto shown = bob.push->Wait(8, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->json["to"].size(), 2u);
    // The anonymous flag is sent as the number 1 and comes back as the string "1".
    EXPECT_EQ(shown->json["anonymous"].asString(), "1");
    EXPECT_EQ(Balances(10001)["coins"].asInt64(), a0["coins"].asInt64() - 20);

    // From the backpack: quantities, not coins.
    Json::Value pack = Act(alice, "/open/resource/packets", {});
    ASSERT_EQ(pack["error"].asInt(), 0);
    ASSERT_EQ(pack["data"].size(), 2u);
    EXPECT_EQ(pack["data"][0]["id"].asInt(), 1);
    EXPECT_EQ(pack["data"][0]["quantity"].asInt(), 20);
    Json::Value sent =
        Act(alice, "/open/consume/packet",
            {{"serial", "1001"}, {"account", "10002"}, {"gift", "1"}, {"count", "3"}, {"anonymous", "0"}});
    ASSERT_EQ(sent["error"].asInt(), 0) << sent.toStyledString();
    // Sending 3 of the 20 in the backpack leaves 20 − 3 = 17, reported in the msgType 30, subType
    // 7 push.
    auto left = alice.push->Wait(30, 7);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->json["list"][0]["count"].asInt(), 17);
    // 18 is more than the 17 left, so the request is refused with 402, the backpack stays at 17
    // and coins stay at the −20 from the group gift.
    EXPECT_EQ(
        Act(alice, "/open/consume/packet",
            {{"serial", "1001"}, {"account", "10002"}, {"gift", "1"}, {"count", "18"}, {"anonymous", "0"}})["error"]
            .asInt(),
        402);
    EXPECT_EQ(Balances(10001)["backpack"]["1"].asInt(), 17);
    EXPECT_EQ(Balances(10001)["coins"].asInt64(), a0["coins"].asInt64() - 20);

    // A yacht (20000) is announced to everybody online, in any room.
    ASSERT_TRUE(alice.push->SendRaw(Gift(alice.uuid, 1001, 10002, 8, 1)));
    // dave sits in room 1003, yet he still gets the msgType 10 announcement.
    auto big = dave.push->Wait(10, 1);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->json["gift"].asInt(), 8);
    // Here "to" is a single object, not the array that the msgType 8 line carries.
    EXPECT_EQ(big->json["to"]["account"].asString(), "10002");
    EXPECT_TRUE(dave.push->Silent(8)) << "the gift line itself stays in the room";
    auto level = alice.push->Wait(30, 3);
    ASSERT_TRUE(level) << "points past a level threshold raise the level";
    // The points from this gift raise alice's level to "6".
    EXPECT_EQ(level->json["level"].asString(), "6");
}

// A packet of 300 coins in 2 shares is robbed by bob and carol; other grabs are refused, and the
// coin total across the accounts is unchanged at the end.
TEST_F(Consume, RedPacketSharesAreGrabbedOncePerUserAndAddUp) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session carol = Login("carol");
    Session erin = Login("erin");
    for (Session* s : {&alice, &bob, &carol}) Join(*s, 1001);
    int64_t total0 = 0;
    // The same four accounts are summed before and after, so equal totals show that the 300 left
    // alice and reached bob and carol whole.
    for (int64_t id : {10001, 10002, 10003, 10005}) total0 += Balances(id)["coins"].asInt64();

    Json::Value sent = Act(alice, "/open/consume/redpacket",
                           {{"category", "1"},
                            {"patterns", "1"},
                            {"count", "2"},
                            {"amount", "300"},
                            {"serial", "1001"},
                            {"action", "send"}});
    ASSERT_EQ(sent["error"].asInt(), 0) << sent.toStyledString();
    auto announced = bob.push->Wait(7, 1);
    ASSERT_TRUE(announced);
    std::string token = announced->json["token"].asString();
    // The token from the room push must match the one in the send reply, since it is what every
    // grab uses.
    EXPECT_EQ(token, sent["data"]["token"].asString());
    EXPECT_EQ(announced->json["from"]["account"].asString(), "10001");
    EXPECT_EQ(announced->json["serial"].asInt(), 1001);

    auto rob = [&](Session& s) {
        return Act(s, "/open/consume/redpacket", {{"token", token}, {"category", "1"}, {"action", "rob"}});
    };
    Json::Value first = rob(bob);
    ASSERT_EQ(first["error"].asInt(), 0);
    auto grabbed = carol.push->Wait(7, 2);
    ASSERT_TRUE(grabbed);
    EXPECT_EQ(grabbed->json["account"].asString(), "10002");
    EXPECT_EQ(grabbed->json["amount"].asInt64(), first["data"]["amount"].asInt64());
    EXPECT_EQ(rob(bob)["error"].asInt(), 409) << "one grab per user";
    EXPECT_EQ(rob(erin)["error"].asInt(), 403) << "room packets are for the room";
    Json::Value second = rob(carol);
    ASSERT_EQ(second["error"].asInt(), 0);
    // Whatever the split, the two shares add up to the 300 sent.
    EXPECT_EQ(first["data"]["amount"].asInt64() + second["data"]["amount"].asInt64(), 300);
    EXPECT_EQ(rob(alice)["error"].asInt(), 409) << "no share left";
    // A token that no packet carries gives 404.
    EXPECT_EQ(Act(alice, "/open/consume/redpacket", {{"token", "123"}, {"action", "rob"}})["error"].asInt(), 404);

    int64_t total1 = 0;
    for (int64_t id : {10001, 10002, 10003, 10005}) total1 += Balances(id)["coins"].asInt64();
    EXPECT_EQ(total1, total0) << "coins are moved, never made";
    // A send carol cannot cover is refused with 402.
    EXPECT_EQ(
        Act(carol, "/open/consume/redpacket",
            {{"category", "1"}, {"count", "2"}, {"amount", "999999"}, {"serial", "1001"}, {"action", "send"}})["error"]
            .asInt(),
        402);
}

// A room horn, msgType 101, reaches only the room; msgType 2 reaches dave in no room; the dice
// push and the giving reports follow.
TEST_F(Consume, HornsDiceAndReports) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session dave = Login("dave");
    Join(alice, 1001);
    Join(bob, 1001);
    Json::Value a0 = Balances(10001);

    Json::Value horn;
    horn["msgType"] = 101;
    horn["subType"] = 2;
    // The horn carries the push client id rather than the session uuid; a foreign id is ignored,
    // as the last horn below shows.
    horn["uuid"] = alice.push->client;
    horn["serial"] = 1001;
    horn["content"] = "房间喇叭";
    ASSERT_TRUE(alice.push->SendRaw(horn.toStyledString()));
    auto roomHorn = bob.push->Wait(101, 2);
    ASSERT_TRUE(roomHorn);
    EXPECT_EQ(roomHorn->json["content"].asString(), "房间喇叭");
    EXPECT_TRUE(dave.push->Silent(101, 200ms));
    horn["msgType"] = 2;
    horn["content"] = "全服喇叭";
    ASSERT_TRUE(alice.push->SendRaw(horn.toStyledString()));
    auto wide = dave.push->Wait(2, 2);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->json["nickname"].asString(), "Alice");
    // Worked cost: 100 for the room horn plus 1000 for the server-wide one.
    EXPECT_EQ(Balances(10001)["coins"].asInt64(), a0["coins"].asInt64() - 100 - 1000);
    horn["uuid"] = "not-my-client-id";
    ASSERT_TRUE(alice.push->SendRaw(horn.toStyledString()));
    EXPECT_TRUE(dave.push->Silent(2, 300ms));

    ASSERT_EQ(Act(bob, "/open/room/dice", {{"serial", "1001"}})["error"].asInt(), 0);
    auto dice = alice.push->Wait(112);
    ASSERT_TRUE(dice);
    ASSERT_EQ(dice->json["dic"].size(), 2u);
    // The dice push carries two values under "dic", each from 1 to 6.
    for (const auto& d : dice->json["dic"]) EXPECT_TRUE(d.asInt() >= 1 && d.asInt() <= 6);

    ASSERT_EQ(
        Act(alice, "/open/consume/giving",
            {{"serial", "1001"}, {"account", "10002"}, {"gift", "4"}, {"count", "2"}, {"anonymous", "0"}})["error"]
            .asInt(),
        0);
    Json::Value given =
        Act(alice, "/open/reports/giving", {{"start", ""}, {"end", ""}, {"page", "1"}, {"limit", "10"}});
    // Page 1 with limit 10 holds the single giving record, with receiver and sender nicknames
    // filled in.
    ASSERT_EQ(given["data"]["total"].asInt(), 1);
    EXPECT_EQ(given["data"]["list"][0]["receiver_nickname"].asString(), "Bob");
    Json::Value received = Act(bob, "/open/reports/receive", {{"page", "1"}, {"limit", "10"}});
    EXPECT_EQ(received["data"]["list"][0]["sender_nickname"].asString(), "Alice");
    // A start date with month 13 is rejected with 400.
    EXPECT_EQ(Act(bob, "/open/reports/receive", {{"start", "2024-13-01"}})["error"].asInt(), 400);
}

}  // namespace
}  // namespace lhdevtest
