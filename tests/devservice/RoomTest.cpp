// Rooms: who sees whom, chat routing, seats, and the rights that guard administration.
#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

class Room : public DevService {
  protected:
    // Builds one chat frame for the push channel: a JSON object of msgType 106 naming the room
    // serial, the target account (0 addresses the whole room in the tests below), the whisper flag
    // and the text, with the remaining fields fixed at 0 or empty.
    std::string Chat(int serial, int64_t to, int whisper, const std::string& text) {
        Json::Value m;
        m["msgType"] = 106;
        m["subType"] = 0;
        m["uuid"] = "";
        // The account is stored as Json::Int64, so an account number beyond the int range keeps
        // its value.
        m["account"] = static_cast<Json::Int64>(to);
        m["whisper"] = whisper;
        m["type"] = 1;
        m["at"] = 0;
        m["intent"] = 0;
        m["serial"] = serial;
        m["content"] = text;
        // A newline follows the styled JSON, so every frame handed to SendRaw ends in one.
        return m.toStyledString() + "\n";
    }
};

TEST_F(Room, MembersSeeEachOtherJoinAndLeave) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    // Alice is already in room 1001 when bob joins, so the first join event (100) she waits for is
    // bob's, account 10002.
    Join(alice, 1001);
    Join(bob, 1001);
    auto seen = alice.push->Wait(100);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->json["account"].asString(), "10002");
    EXPECT_EQ(seen->json["serial"].asInt(), 1001);
    EXPECT_EQ(seen->json["stealth"].asString(), "false");
    // Bob holds no role in 1001 (erin manages it and dave owns it in the tests below), and the
    // event reports -1 for him.
    EXPECT_EQ(seen->json["admin"].asInt(), -1);
    // The second argument of Wait filters on subType, as the control push test with subType 9
    // shows; here a kind 11 event must follow the join.
    auto count = alice.push->Wait(11, 1);
    ASSERT_TRUE(count);

    // The summary takes the room serial and the caller's uuid in the path, and it lists both
    // members.
    Json::Value summary = Get("/open/room/summary/1001/" + bob.uuid);
    ASSERT_EQ(summary["error"].asInt(), 0);
    EXPECT_EQ(summary["data"]["member"].size(), 2u);
    EXPECT_EQ(summary["data"]["media"].asString(), "rtmp://127.0.0.1:1935/live");
    // Bob is not a member of 1003, so its summary is refused.
    EXPECT_EQ(Get("/open/room/summary/1003/" + bob.uuid)["error"].asInt(), 403) << "summary only for members";

    ASSERT_EQ(Act(bob, "/open/room/wnd/leave", {{"serial", "1001"}})["error"].asInt(), 0);
    auto left = alice.push->Wait(107);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->json["account"].asString(), "10002");
    // A second leave of a room he is no longer in is refused with 403, not ignored.
    EXPECT_EQ(Act(bob, "/open/room/wnd/leave", {{"serial", "1001"}})["error"].asInt(), 403);
}

TEST_F(Room, LockedRoomStealthAndBlacklistAreEnforced) {
    Session alice = Login("alice");  // vip
    Session carol = Login("carol");
    Session dave = Login("dave");  // owner
    // Posts the join directly rather than through the fixture's Join, so the password and stealth
    // can vary and the raw error code is returned; client names the session's own push channel.
    auto join = [&](Session& s, int serial, const std::string& pw, bool stealth) {
        httplib::Params p{{"uuid", s.uuid},
                          {"serial", std::to_string(serial)},
                          {"client", s.push->client},
                          {"passwd", pw},
                          {"info", "d-a"}};
        // The stealth parameter is sent only when asked for and is otherwise absent.
        if (stealth) p.insert({"stealth", "true"});
        return Post("/open/room/wnd/join", p)["error"].asInt();
    };
    // Room 1002 takes the password 1234: both an empty and a wrong password are refused with 1001,
    // and only the right one gets 0.
    EXPECT_EQ(join(carol, 1002, "", false), 1001);
    EXPECT_EQ(join(carol, 1002, "4321", false), 1001);
    EXPECT_EQ(join(carol, 1002, "1234", false), 0);
    auto own = carol.push->Wait(100);
    ASSERT_TRUE(own) << "the joiner gets his own join event";
    EXPECT_EQ(own->json["account"].asString(), "10003");
    EXPECT_EQ(join(dave, 1002, "", false), 0) << "the owner needs no password";
    EXPECT_TRUE(carol.push->Wait(100)) << "carol sees dave come in";
    EXPECT_EQ(join(carol, 9999, "", false), 404);
    // Carol is neither vip nor manager, so a stealth join is refused even in the unlocked room
    // 1001.
    EXPECT_EQ(join(carol, 1001, "", true), 403) << "stealth is for vip users and managers";

    EXPECT_EQ(join(alice, 1002, "1234", true), 0);
    EXPECT_TRUE(carol.push->Silent(100)) << "a stealth join is not announced";
    Json::Value summary = Get("/open/room/summary/1002/" + carol.uuid);
    // The stealth member is left out of the member list: no entry carries alice's account 10001.
    for (const auto& m : summary["data"]["member"]) EXPECT_NE(m["account"].asString(), "10001");

    // The owner blacklists carol (10003) while she is present; she is removed (event 108) and then
    // refused with 403 even with the right password.
    EXPECT_EQ(Act(dave, "/open/room/blacklist/save", {{"serial", "1002"}, {"account", "10003"}})["error"].asInt(), 0);
    auto kicked = carol.push->Wait(108);
    ASSERT_TRUE(kicked) << "blacklisting a present member removes him";
    EXPECT_EQ(join(carol, 1002, "1234", false), 403);
    Json::Value list = Act(dave, "/open/room/blacklist/list", {{"serial", "1002"}});
    ASSERT_EQ(list["data"].size(), 1u);
    EXPECT_EQ(list["data"][0]["account"].asString(), "10003");
    // Carol, a plain member, may not remove herself from the blacklist.
    EXPECT_EQ(Act(carol, "/open/room/blacklist/del", {{"serial", "1002"}, {"account", "10003"}})["error"].asInt(), 403);
}

TEST_F(Room, ChatReachesTheRoomAndWhispersOnlyTheirAddressee) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session carol = Login("carol");
    Session erin = Login("erin");
    for (Session* s : {&alice, &bob, &carol}) Join(*s, 1001);
    // Erin sits in another room to show that chat does not cross rooms.
    Join(erin, 1003);

    // Sent over the push channel with account 0 and whisper 0, the line goes to the whole room,
    // the sender included.
    ASSERT_TRUE(alice.push->SendRaw(Chat(1001, 0, 0, "大家好")));
    for (Session* s : {&alice, &bob, &carol}) {
        auto line = s->push->Wait(106);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->json["content"].asString(), "大家好");
        EXPECT_EQ(line->json["from"]["account"].asString(), "10001");
        // The target account reads "0" for a room-wide line.
        EXPECT_EQ(line->json["to"]["account"].asString(), "0");
        EXPECT_EQ(line->json["whisper"].asString(), "0");
    }
    EXPECT_TRUE(erin.push->Silent(106)) << "chat stays in its room";

    ASSERT_TRUE(alice.push->SendRaw(Chat(1001, 10002, 1, "just for bob")));
    auto toBob = bob.push->Wait(106);
    ASSERT_TRUE(toBob);
    EXPECT_EQ(toBob->json["whisper"].asString(), "1");
    EXPECT_EQ(toBob->json["to"]["account"].asString(), "10002");
    // Alice gets her whisper back, but carol in the same room gets nothing.
    EXPECT_TRUE(alice.push->Wait(106)) << "the sender sees his whisper come back";
    EXPECT_TRUE(carol.push->Silent(106)) << "a whisper reaches nobody else";

    // The HTTP chat path follows the same rules; a banned member is refused.
    EXPECT_EQ(Act(bob, "/open/room/say", {{"serial", "1001"}, {"account", "0"}, {"content", "hi"}})["error"].asInt(),
              0);
    // A line said over HTTP without a whisper reaches carol as the same kind 106 event.
    EXPECT_TRUE(carol.push->Wait(106));
    Session dave = Login("dave");
    Join(dave, 1001);
    // Alice's vip status does not grant the right to ban.
    EXPECT_EQ(
        Act(alice, "/open/room/ban/set", {{"serial", "1001"}, {"account", "10002"}, {"expire", "5"}})["error"].asInt(),
        403);
    // Dave, who owns 1001, bans bob with expire 5.
    EXPECT_EQ(
        Act(dave, "/open/room/ban/set", {{"serial", "1001"}, {"account", "10002"}, {"expire", "5"}})["error"].asInt(),
        0);
    // The banned member is refused on HTTP; this request and the one at the end omit account, and
    // the later one succeeds, so account is optional.
    EXPECT_EQ(Act(bob, "/open/room/say", {{"serial", "1001"}, {"content", "muted?"}})["error"].asInt(), 403);
    // The push path sends no reply, so the refusal shows only as carol hearing nothing.
    ASSERT_TRUE(bob.push->SendRaw(Chat(1001, 0, 0, "muted over push")));
    EXPECT_TRUE(carol.push->Silent(106));
    // Deleting the ban lets bob speak again at once.
    EXPECT_EQ(Act(dave, "/open/room/ban/delete", {{"serial", "1001"}, {"account", "10002"}})["error"].asInt(), 0);
    EXPECT_EQ(Act(bob, "/open/room/say", {{"serial", "1001"}, {"content", "back"}})["error"].asInt(), 0);
}

TEST_F(Room, SayTypeTwoIsAColourWordEvent) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    for (Session* s : {&alice, &bob}) Join(*s, 1001);
    // Pairs the type parameter sent to say with the subType bob must see.
    struct Case {
        const char* type;  // nullptr: not sent
        int subType;
    };
    // Only type "2" yields subType 2; "1", an absent type and the unknown "7" all give 0.
    for (const Case& c : {Case{"2", 2}, Case{"1", 0}, Case{nullptr, 0}, Case{"7", 0}}) {
        httplib::Params params{{"serial", "1001"}, {"account", "0"}, {"content", "jiayou.gif"}};
        if (c.type) params.emplace("type", c.type);
        ASSERT_EQ(Act(alice, "/open/room/say", params)["error"].asInt(), 0) << (c.type ? c.type : "none");
        auto line = bob.push->Wait(106);
        ASSERT_TRUE(line) << (c.type ? c.type : "none");
        EXPECT_EQ(line->json["subType"].asInt(), c.subType) << "type " << (c.type ? c.type : "none");
        EXPECT_EQ(line->json["content"].asString(), "jiayou.gif");
        EXPECT_EQ(line->json["from"]["account"].asString(), "10001");
        // The sender gets every line back, and it is awaited each round.
        ASSERT_TRUE(alice.push->Wait(106));
    }
}

TEST_F(Room, SeatsAreTakenLeftAndForcedUnderTheServiceRules) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session erin = Login("erin");  // manager of 1001
    for (Session* s : {&alice, &bob, &erin}) Join(*s, 1001);

    // Takes a seat over HTTP; gift and count are sent empty.
    auto take = [&](Session& s, int position, int category) {
        return Act(s, "/open/room/wnd/takeseat",
                   {{"serial", "1001"},
                    {"position", std::to_string(position)},
                    {"category", std::to_string(category)},
                    {"gift", ""},
                    {"count", ""}})["error"]
            .asInt();
    };
    // Category 1 is the one the summary later lists under "public"; bob takes seat 0 of it.
    ASSERT_EQ(take(bob, 0, 1), 0);
    auto up = alice.push->Wait(103, 1);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->json["account"].asString(), "10002");
    EXPECT_EQ(up->json["index"].asInt(), 0);
    EXPECT_EQ(up->json["action"].asInt(), 1);
    // For a seat taken by oneself, from is the taker's own account.
    EXPECT_EQ(up->json["from"].asString(), "10002");
    // A user holds at most one seat, and a taken position cannot be taken again; both answer 409.
    EXPECT_EQ(take(bob, 1, 1), 409) << "one seat per user";
    EXPECT_EQ(take(alice, 0, 1), 409) << "seat 0 is taken";

    // Force needs a manager; the manager moves alice onto a private seat.
    httplib::Params force{
        {"serial", "1001"}, {"account", "10001"}, {"position", "0"}, {"category", "2"}, {"action", "1"}};
    // Bob is a plain member, so forcing is refused; erin, the manager, may move alice onto
    // category 2, the "private" list.
    EXPECT_EQ(Act(bob, "/open/room/wnd/force", force)["error"].asInt(), 403);
    EXPECT_EQ(Act(erin, "/open/room/wnd/force", force)["error"].asInt(), 0);
    auto priv = bob.push->Wait(103, 2);
    ASSERT_TRUE(priv);
    EXPECT_EQ(priv->json["account"].asString(), "10001");
    // The forced move names erin (10005) as its actor, not alice.
    EXPECT_EQ(priv->json["from"].asString(), "10005");

    Json::Value seats = Get("/open/room/summary/1001/" + erin.uuid)["data"]["seats"];
    ASSERT_EQ(seats["public"].size(), 1u);
    EXPECT_EQ(seats["public"][0]["account"].asString(), "10002");
    ASSERT_EQ(seats["private"].size(), 1u);

    // Link mic: bob (public seat 0) invites erin, who accepts and gets link seat 3.
    Json::Value invite = Act(bob, "/open/room/wnd/link",
                             {{"serial", "1001"}, {"account", "10005"}, {"position", "0"}, {"action", "invite"}});
    ASSERT_EQ(invite["error"].asInt(), 0);
    // The invite reaches erin as a kind 110 event carrying a token, which she must echo in her
    // response.
    auto inv = erin.push->Wait(110);
    ASSERT_TRUE(inv);
    // feedback 1 accepts the invitation.
    Json::Value answer = Act(erin, "/open/room/wnd/link",
                             {{"serial", "1001"},
                              {"account", "10002"},
                              {"token", inv->json["token"].asString()},
                              {"feedback", "1"},
                              {"action", "response"}});
    ASSERT_EQ(answer["error"].asInt(), 0);
    // The link seat shows up as subType 6 at index 3.
    auto link = alice.push->Wait(103, 6);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->json["index"].asInt(), 3);
    // Bob, who sent the invitation, is told of the answer with kind 111 subType 2.
    EXPECT_TRUE(bob.push->Wait(111, 2));

    // Leaving the public seat takes the link seat with it.
    ASSERT_EQ(Act(bob, "/open/room/wnd/leaveseat", {{"serial", "1001"}, {"category", "1"}})["error"].asInt(), 0);
    // Leaving the public seat yields two releases with action 0: first category 1, then the link
    // seat, subType 6.
    auto down = alice.push->Wait(103, 1);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->json["action"].asInt(), 0);
    auto linkDown = alice.push->Wait(103, 6);
    ASSERT_TRUE(linkDown);
    EXPECT_EQ(linkDown->json["action"].asInt(), 0);
    // Bob no longer holds a seat, so a second leave is a conflict.
    EXPECT_EQ(Act(bob, "/open/room/wnd/leaveseat", {{"serial", "1001"}, {"category", "1"}})["error"].asInt(), 409);

    // A member leaving the room frees his seat for everybody.
    ASSERT_EQ(Act(alice, "/open/room/wnd/leave", {{"serial", "1001"}})["error"].asInt(), 0);
    // Alice still held the private seat, so leaving the room releases it as subType 2.
    auto freed = bob.push->Wait(103, 2);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->json["action"].asInt(), 0);
}

TEST_F(Room, AdministrationChecksRightsAndNotifiesTheRoom) {
    Session bob = Login("bob");
    Session carol = Login("carol");
    Session erin = Login("erin");  // manager of 1001
    Session dave = Login("dave");  // owner of 1001
    for (Session* s : {&bob, &carol, &erin, &dave}) Join(*s, 1001);

    // One refused request: label, caller, path, parameters and expected error.
    struct Case {
        const char* what;
        Session* who;
        std::string path;
        httplib::Params params;
        int error;
    };
    // Every case is refused, and each comes before any allowed change, so carol must see neither a
    // kick (108) nor a room event (101) from them.
    std::vector<Case> cases = {
        {"member kicks", &bob, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10003"}}, 403},
        {"manager kicks the owner", &erin, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10004"}}, 403},
        {"manager sets a manager",
         &erin,
         "/open/room/management/set",
         {{"serial", "1001"}, {"account", "10002"}, {"role", "2"}},
         403},
        {"member edits the notice", &bob, "/open/room/notice", {{"serial", "1001"}, {"content", "x"}}, 403},
        {"manager renames the room",
         &erin,
         "/open/room/wnd/info",
         {{"serial", "1001"}, {"name", "mine"}, {"passwd", ""}, {"settings", ""}},
         403},
        {"member seals",
         &bob,
         "/open/room/wnd/seal",
         {{"serial", "1001"}, {"account", "10003"}, {"content", "a.bmp"}, {"action", "1"}},
         403},
        {"seal with a path",
         &erin,
         "/open/room/wnd/seal",
         {{"serial", "1001"}, {"account", "10003"}, {"content", "../x.bmp"}, {"action", "1"}},
         400},
        {"kick without account", &erin, "/open/room/wnd/kickout", {{"serial", "1001"}}, 400},
        {"bad serial", &erin, "/open/room/notice", {{"serial", "10x1"}, {"content", "x"}}, 400},
    };
    // SCOPED_TRACE tags any failure with the case label.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Act(*c.who, c.path, c.params)["error"].asInt(), c.error);
    }
    EXPECT_TRUE(carol.push->Silent(108, 100ms));
    EXPECT_TRUE(carol.push->Silent(101, 100ms));

    // The owner may appoint bob (10002) as a manager with role 2, where erin could not.
    ASSERT_EQ(Act(dave, "/open/room/management/set", {{"serial", "1001"}, {"account", "10002"}, {"role", "2"}})["error"]
                  .asInt(),
              0);
    // The appointment reaches carol as kind 101 subType 4.
    auto mgr = carol.push->Wait(101, 4);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->json["account"].asString(), "10002");
    EXPECT_EQ(mgr->json["role"].asString(), "2");
    // A manager may change the notice, which bob could not; it arrives as 101 subType 7.
    ASSERT_EQ(Act(erin, "/open/room/notice", {{"serial", "1001"}, {"content", "新公告"}})["error"].asInt(), 0);
    auto notice = carol.push->Wait(101, 7);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->json["content"].asString(), "新公告");
    // A plain file name is accepted for a seal, where "../x.bmp" got 400.
    ASSERT_EQ(Act(erin, "/open/room/wnd/seal",
                  {{"serial", "1001"}, {"account", "10003"}, {"content", "s1.bmp"}, {"action", "1"}})["error"]
                  .asInt(),
              0);
    auto seal = bob.push->Wait(113, 1);
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->json["seal"].asString(), "s1.bmp");
    EXPECT_EQ(seal->json["to"]["account"].asString(), "10003");
    // The owner may rename; setting the password 9999 makes the renamed room report lock true.
    ASSERT_EQ(Act(dave, "/open/room/wnd/info",
                  {{"serial", "1001"}, {"name", "新名字"}, {"passwd", "9999"}, {"settings", "13"}})["error"]
                  .asInt(),
              0);
    auto renamed = carol.push->Wait(101, 5);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->json["name"].asString(), "新名字");
    EXPECT_TRUE(renamed->json["lock"].asBool());

    // Erin may kick carol, who is no plain owner; the 108 event names carol as target and erin as
    // actor.
    ASSERT_EQ(Act(erin, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10003"}})["error"].asInt(), 0);
    auto kick = carol.push->Wait(108);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->json["to"]["account"].asString(), "10003");
    EXPECT_EQ(kick->json["from"]["account"].asString(), "10005");
    // A kicked user is no longer a member, so the summary refuses her.
    EXPECT_EQ(Get("/open/room/summary/1001/" + carol.uuid)["error"].asInt(), 403);
    // The room is locked now: carol needs the new password.
    EXPECT_EQ(Post("/open/room/wnd/join",
                   {{"uuid", carol.uuid}, {"serial", "1001"}, {"client", carol.push->client}, {"passwd", ""}})["error"]
                  .asInt(),
              1001);
}

}  // namespace
}  // namespace lhdevtest

namespace lhdevtest {
namespace {

TEST_F(Room, WelcomeSecretSeatGreetingsAndDevices) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session dave = Login("dave");
    for (Session* s : {&alice, &bob, &dave}) Join(*s, 1001);

    // The welcome reaches bob as kind 102 subType 2, with from and to as plain account strings.
    ASSERT_EQ(Act(alice, "/open/room/welcome", {{"serial", "1001"}, {"account", "10002"}})["error"].asInt(), 0);
    auto welcome = bob.push->Wait(102, 2);
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->json["from"].asString(), "10001");
    EXPECT_EQ(welcome->json["to"].asString(), "10002");
    // Carol (10003) is not logged in here, so the welcome finds no target.
    EXPECT_EQ(Act(alice, "/open/room/welcome", {{"serial", "1001"}, {"account", "10003"}})["error"].asInt(), 404);

    // Secret seat: alice asks bob, who holds one, to open; bob agrees and alice is told.
    EXPECT_EQ(
        Act(alice, "/open/room/wnd/secretSeat", {{"serial", "1001"}, {"account", "10002"}, {"action", "ask"}})["error"]
            .asInt(),
        404)
        << "bob holds no secret seat yet";
    // Category 3 is the one the summary lists under "secret"; position -1 is sent and no gift or
    // count.
    ASSERT_EQ(Act(bob, "/open/room/wnd/takeseat", {{"serial", "1001"}, {"position", "-1"}, {"category", "3"}})["error"]
                  .asInt(),
              0);
    // The secret seat is announced as subType 3.
    EXPECT_TRUE(alice.push->Wait(103, 3));
    ASSERT_EQ(
        Act(alice, "/open/room/wnd/secretSeat", {{"serial", "1001"}, {"account", "10002"}, {"action", "ask"}})["error"]
            .asInt(),
        0);
    // The ask reaches bob as 111 subType 1; his answer reaches alice as 111 subType 2.
    auto ask = bob.push->Wait(111, 1);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->json["from"]["account"].asString(), "10001");
    ASSERT_EQ(Act(bob, "/open/room/wnd/secretSeat",
                  {{"serial", "1001"}, {"account", "10001"}, {"action", "response"}, {"feedback", "1"}})["error"]
                  .asInt(),
              0);
    auto answer = alice.push->Wait(111, 2);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->json["feedback"].asInt(), 1);
    // The first answer uses up the ask, so a second one finds nothing to answer.
    EXPECT_EQ(Act(bob, "/open/room/wnd/secretSeat",
                  {{"serial", "1001"}, {"account", "10001"}, {"action", "response"}, {"feedback", "1"}})["error"]
                  .asInt(),
              404)
        << "an answer is given once";

    // The owner's greeting is pushed as 101 subType 6 and also kept in the summary.
    ASSERT_EQ(Act(dave, "/open/room/greetings", {{"serial", "1001"}, {"content", "欢迎!"}})["error"].asInt(), 0);
    auto greet = alice.push->Wait(101, 6);
    ASSERT_TRUE(greet);
    EXPECT_EQ(greet->json["content"].asString(), "欢迎!");
    EXPECT_EQ(Get("/open/room/summary/1001/" + alice.uuid)["data"]["greetings"].asString(), "欢迎!");

    // Reporting the camera as on shows in the summary as camera 1 on bob's secret seat.
    ASSERT_EQ(Act(bob, "/open/room/device/status",
                  {{"serial", "1001"}, {"category", "2"}, {"device", "cam"}, {"status", "1"}})["error"]
                  .asInt(),
              0);
    ASSERT_EQ(Act(bob, "/open/room/device/find", {{"serial", "1001"}, {"status", "1"}})["error"].asInt(), 0);
    Json::Value seats = Get("/open/room/summary/1001/" + alice.uuid)["data"]["seats"];
    ASSERT_EQ(seats["secret"].size(), 1u);
    EXPECT_EQ(seats["secret"][0]["camera"].asInt(), 1);

    // A plain member may read the manager list; it holds only erin (10005), not the owner dave.
    Json::Value managers = Act(alice, "/open/room/management/list", {{"serial", "1001"}});
    ASSERT_EQ(managers["error"].asInt(), 0);
    ASSERT_EQ(managers["data"].size(), 1u);
    EXPECT_EQ(managers["data"][0]["account"].asString(), "10005");
}

// Starts the service with --grace 1; the arguments are set in the constructor, which gtest runs
// before SetUp.
class ShortGrace : public Room {
  protected:
    ShortGrace() { extraArgs_ = {"--grace", "1"}; }
};

TEST_F(ShortGrace, ALostChannelLeavesTheRoomsAfterTheGraceTime) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    // Alice takes public seat 2 so that losing her channel has a seat to release.
    ASSERT_EQ(Act(alice, "/open/room/wnd/takeseat", {{"serial", "1001"}, {"position", "2"}, {"category", "1"}})["error"]
                  .asInt(),
              0);
    ASSERT_TRUE(bob.push->Wait(103, 1));
    // Only the push channel is closed; the session stays logged in.
    alice.push->Close();
    // The 4s window is longer than the grace passed to the service.
    auto seat = bob.push->Wait(103, 1, 4s);
    ASSERT_TRUE(seat) << "the seat is freed";
    EXPECT_EQ(seat->json["action"].asInt(), 0);
    // The leave follows the seat release, so a 1s window is enough.
    auto left = bob.push->Wait(107, -1, 1s);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->json["account"].asString(), "10001");
    // The session itself survives: a new channel can be bound and the room joined again.
    PushClient again;
    // A fresh push connection is bound to alice's existing uuid with /open/reconnect.
    ASSERT_TRUE(again.Connect(pushPort_));
    EXPECT_EQ(Post("/open/reconnect", {{"uuid", alice.uuid}, {"client", again.client}})["error"].asInt(), 0);
}

}  // namespace
}  // namespace lhdevtest
