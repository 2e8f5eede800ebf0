// Who is in a room and who sees whom: account roles as clients number them, hidden users, and kicks.
#include <algorithm>
#include <set>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

class Membership : public DevService {
  protected:
    // Joins with stealth set to "true" and waits for the two frames the joiner gets himself, kind
    // 103 with subtype 0 and then his own kind-100 join, but only when the answer's error is 0.
    // The error code is returned in every case, so callers can assert on refusals as well.
    int JoinHidden(Session& s, int serial) {
        Json::Value r = Post("/open/room/wnd/join", {{"uuid", s.uuid},
                                                     {"serial", std::to_string(serial)},
                                                     {"client", s.push->client},
                                                     {"passwd", ""},
                                                     {"stealth", "true"},
                                                     {"info", "d-a"}});
        if (r["error"].asInt() == 0) {
            EXPECT_TRUE(s.push->Wait(103, 0));
            EXPECT_TRUE(s.push->Wait(100)) << "a hidden user still gets his own join event";
        }
        return r["error"].asInt();
    }
    // Collects the account strings from the room summary as seen by the given session, so a test
    // can ask whether one viewer's summary lists a given member.
    std::set<std::string> SummaryAccounts(const Session& s, int serial) {
        std::set<std::string> out;
        Json::Value summary = Get("/open/room/summary/" + std::to_string(serial) + "/" + s.uuid);
        for (const auto& m : summary["data"]["member"]) out.insert(m["account"].asString());
        return out;
    }
    // Reads the service's control state and reports whether the numeric account appears in the
    // members list of room `serial`. This view does not depend on who is asking, so it shows real
    // membership even for a hidden user.
    bool InRoomState(int serial, int64_t account) {
        Json::Value state = ControlGet("/control/state");
        for (const auto& m : state["rooms"][std::to_string(serial)]["members"])
            if (m.asInt64() == account) return true;
        return false;
    }
};

// The expected roles are 4 for a user, 5 for an anchor and 6 for the service administrator. The
// test checks that the login answer, the join event, the room summary and the member lookup all
// use the same numbers.
TEST_F(Membership, RolesAreUserAnchorAndServiceAdministratorEverywhere) {
    Session admin = Login("admin");
    Session alice = Login("alice");
    Session dave = Login("dave");
    struct Case {
        Session* who;
        int role;
    };
    // Pointers into the three local sessions keep each case tied to the session that logged in,
    // rather than to a copy of it.
    for (const Case& c : {Case{&admin, 6}, Case{&alice, 4}, Case{&dave, 5}}) {
        SCOPED_TRACE(c.who->account);
        EXPECT_EQ(c.who->login["data"]["role"].asInt(), c.role) << "login answer";
    }
    Join(alice, 1001);
    Join(dave, 1001);
    // Dave joined after alice, so the first kind-100 frame alice receives is dave's join.
    auto joined = alice.push->Wait(100);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->json["role"].asInt(), 5) << "join event of an anchor";
    EXPECT_EQ(joined->json["admin"].asInt(), 0) << "dave owns 1001";
    Json::Value summary = Get("/open/room/summary/1001/" + alice.uuid);
    for (const auto& m : summary["data"]["member"])
        EXPECT_EQ(m["role"].asInt(), m["account"].asString() == "10004" ? 5 : 4) << m["account"].asString();
    EXPECT_EQ(Get("/open/member/10000")["data"]["role"].asInt(), 6);

    // Level icons are looked up by the role: the catalog's kinds are the user and anchor roles.
    std::map<int, int> kinds;
    Json::Value levels = Get("/open/resource/level/wnd/0");
    for (const auto& e : levels["data"]["list"]) ++kinds[e["role"].asInt()];
    // Ten level entries for role 4 and five for role 5, with no entry for role 6, so the
    // administrator has no icons of his own.
    EXPECT_EQ(kinds, (std::map<int, int>{{4, 10}, {5, 5}}));
}

TEST_F(Membership, HiddenUserIsSeenOnlyByHimselfAndTheRoomsManagers) {
    Session alice = Login("alice");  // vip: may enter hidden
    Session bob = Login("bob");      // plain member
    Session erin = Login("erin");    // manager of 1001
    Session dave = Login("dave");    // owner of 1001
    for (Session* s : {&bob, &erin, &dave}) Join(*s, 1001);
    // Bob joined first, so he has received two join events (erin's and dave's) and erin has one
    // (dave's). Draining them with a short timeout leaves alice's hidden join as the next kind-100
    // frame each manager reads.
    bob.push->Wait(100, -1, 300ms);
    bob.push->Wait(100, -1, 300ms);
    erin.push->Wait(100, -1, 300ms);

    ASSERT_EQ(JoinHidden(alice, 1001), 0);
    // Both the manager (erin) and the owner (dave) must receive the hidden join, and it must carry
    // stealth "true" so their client can mark it.
    for (Session* s : {&erin, &dave}) {
        auto seen = s->push->Wait(100);
        ASSERT_TRUE(seen) << s->account << " manages the room";
        EXPECT_EQ(seen->json["account"].asString(), "10001");
        EXPECT_EQ(seen->json["stealth"].asString(), "true");
    }
    // Silent(100) passing means bob received no join frame, so the hidden join reached only the
    // managers.
    EXPECT_TRUE(bob.push->Silent(100)) << "a member does not see a hidden join";

    // The same summary call gives three answers depending on the viewer: bob sees no 10001, while
    // erin and alice himself each see one.
    EXPECT_EQ(SummaryAccounts(bob, 1001).count("10001"), 0u);
    EXPECT_EQ(SummaryAccounts(erin, 1001).count("10001"), 1u);
    EXPECT_EQ(SummaryAccounts(alice, 1001).count("10001"), 1u) << "he sees himself";
    Json::Value managerView = Get("/open/room/summary/1001/" + erin.uuid);
    // The manager's view must also flag the hidden member, not merely list him.
    for (const auto& m : managerView["data"]["member"])
        if (m["account"].asString() == "10001") EXPECT_TRUE(m["stealth"].asBool());

    // Leave uses the same visibility rule: erin gets the kind-107 frame and bob gets nothing.
    ASSERT_EQ(Act(alice, "/open/room/wnd/leave", {{"serial", "1001"}})["error"].asInt(), 0);
    EXPECT_TRUE(erin.push->Wait(107)) << "managers see the hidden user leave";
    EXPECT_TRUE(bob.push->Silent(107));

    // Kicked while hidden: he and the managers are told, nobody else.
    ASSERT_EQ(JoinHidden(alice, 1001), 0);
    // Erin's kind-100 frame for the second hidden join is consumed here, so the kick check below
    // reads only kind-108 frames.
    ASSERT_TRUE(erin.push->Wait(100));
    ASSERT_EQ(Act(dave, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10001"}})["error"].asInt(), 0);
    auto kicked = alice.push->Wait(108);
    ASSERT_TRUE(kicked);
    // The kick frame names both sides: "to" is the kicked user and "from" is the owner who kicked
    // him (dave, 10004).
    EXPECT_EQ(kicked->json["to"]["account"].asString(), "10001");
    EXPECT_EQ(kicked->json["from"]["account"].asString(), "10004");
    EXPECT_TRUE(erin.push->Wait(108));
    EXPECT_TRUE(bob.push->Silent(108));
    // The control state confirms that the kick actually removed him, not only that notices were
    // sent.
    EXPECT_FALSE(InRoomState(1001, 10001));
}

// Members who do not see a hidden user could not show his lines: the service refuses them, with the reason as a
// 105 to him alone, and passes what every receiver can show.
TEST_F(Membership, AHiddenUserIsRefusedLinesOthersCouldNotShow) {
    Session alice = Login("alice");  // vip: may enter hidden
    Session bob = Login("bob");      // plain member
    Session erin = Login("erin");    // manager of 1001
    for (Session* s : {&bob, &erin}) Join(*s, 1001);
    // Bob drains erin's join, which came after his own. Erin joined last, so she has nothing to
    // drain.
    bob.push->Wait(100, -1, 300ms);
    ASSERT_EQ(JoinHidden(alice, 1001), 0);
    ASSERT_TRUE(erin.push->Wait(100));
    // Builds a kind-106 chat frame for room 1001. `to` of 0 means no addressee, and the trailing
    // newline matches how the client ends a styled message.
    auto chat = [](std::int64_t to, int whisper, int subType, const std::string& text) {
        Json::Value m;
        m["msgType"] = 106;
        m["subType"] = subType;
        m["account"] = static_cast<Json::Int64>(to);
        m["whisper"] = whisper;
        m["intent"] = 0;
        m["serial"] = 1001;
        m["content"] = text;
        return m.toStyledString() + "\n";
    };
    struct Case {
        const char* name;
        std::int64_t to;
        int whisper;
        int subType;
        // When `refusal` is set, the line must reach nobody and only alice is told why. Otherwise,
        // every session in `receivers` must get the text unchanged.
        const char* refusal;  // the 105 text alice gets, or nullptr when the line goes out
        std::vector<Session*> receivers;
    };
    const std::vector<Case> cases = {
        {"a public line", 0, 0, 0, "隐身状态下不能公开发言", {}},
        {"a public line to a member", 10002, 0, 0, "隐身状态下不能公开发言", {}},
        {"a whisper to a member who does not see him", 10002, 1, 0, "隐身状态下只能与房间管理私聊", {}},
        {"a whisper to a manager", 10005, 1, 0, nullptr, {&erin, &alice}},
        {"a colour word names no profile", 0, 0, 2, nullptr, {&bob, &erin, &alice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Subtype 2 carries an image file name rather than text, and every receiver can show it,
        // so even bob gets it.
        const std::string text = c.subType == 2 ? "jiayou.gif" : std::string("line: ") + c.name;
        ASSERT_TRUE(alice.push->SendRaw(chat(c.to, c.whisper, c.subType, text)));
        if (c.refusal) {
            auto notice = alice.push->Wait(105);
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->json["msg"].asString(), c.refusal);
            EXPECT_EQ(notice->json["serial"].asInt(), 1001);
            // After a refusal, no session may receive kind 106, and the kind-105 reason must not
            // reach bob.
            for (Session* s : {&alice, &bob, &erin}) EXPECT_TRUE(s->push->Silent(106)) << s->account;
            EXPECT_TRUE(bob.push->Silent(105)) << "the reason is his alone";
            continue;
        }
        for (Session* s : c.receivers) {
            auto line = s->push->Wait(106);
            ASSERT_TRUE(line) << s->account;
            EXPECT_EQ(line->json["content"].asString(), text);
        }
        // Bob is checked for silence only in cases where he is not an expected receiver.
        if (std::find(c.receivers.begin(), c.receivers.end(), &bob) == c.receivers.end())
            EXPECT_TRUE(bob.push->Silent(106));
        EXPECT_TRUE(alice.push->Silent(105));
    }

    // Shown again (a plain re-join), he speaks to everybody.
    ASSERT_EQ(Post("/open/room/wnd/join", {{"uuid", alice.uuid},
                                           {"serial", "1001"},
                                           {"client", alice.push->client},
                                           {"passwd", ""},
                                           {"info", "d-a"}})["error"]
                  .asInt(),
              0);
    // The re-join above left out stealth, which is what ends the hidden state. A public line must
    // now reach all three sessions.
    ASSERT_TRUE(alice.push->SendRaw(chat(0, 0, 0, "visible now")));
    for (Session* s : {&alice, &bob, &erin}) {
        std::optional<Frame> line;
        // Earlier kind-106 frames, such as the echoes from the accepted cases, may still be
        // queued, so each session reads on until the "visible now" line arrives or Wait gives up.
        do line = s->push->Wait(106);
        while (line && line->json["content"].asString() != "visible now");
        EXPECT_TRUE(line) << s->account;
    }
}

TEST_F(Membership, KickBanSealAndManagerRequestsAreServedByRight) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Session carol = Login("carol");
    Session erin = Login("erin");  // manager of 1001
    for (Session* s : {&alice, &bob, &carol, &erin}) Join(*s, 1001);

    // A refusal is an error answer with a reason, and changes nothing.
    Json::Value refused = Act(alice, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10002"}});
    // A member without rights (alice) gets 403 with a non-empty message. The control state below
    // shows bob is still in the room.
    EXPECT_EQ(refused["error"].asInt(), 403);
    EXPECT_FALSE(refused["msg"].asString().empty());
    EXPECT_TRUE(InRoomState(1001, 10002));
    EXPECT_EQ(
        Act(alice, "/open/room/ban/set", {{"serial", "1001"}, {"account", "10002"}, {"expire", "5"}})["error"].asInt(),
        403);
    EXPECT_EQ(Act(erin, "/open/room/management/delete", {{"serial", "1001"}, {"account", "10002"}})["error"].asInt(),
              403)
        << "managers are named by the owner";
    // Self-kick is refused with 400 rather than 403: erin has the right, but the request itself is
    // invalid.
    EXPECT_EQ(Act(erin, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10005"}})["error"].asInt(), 400)
        << "nobody kicks himself";

    // Ban for five minutes: the member cannot chat until it is lifted.
    ASSERT_EQ(
        Act(erin, "/open/room/ban/set", {{"serial", "1001"}, {"account", "10002"}, {"expire", "5"}})["error"].asInt(),
        0);
    // While banned, bob's chat request is refused with 403.
    EXPECT_EQ(Act(bob, "/open/room/say", {{"serial", "1001"}, {"account", "0"}, {"content", "hi"}})["error"].asInt(),
              403);
    // Deleting the ban before its five minutes are up must let bob chat again at once.
    ASSERT_EQ(Act(erin, "/open/room/ban/delete", {{"serial", "1001"}, {"account", "10002"}, {"expire", "0"}})["error"]
                  .asInt(),
              0);
    EXPECT_EQ(Act(bob, "/open/room/say", {{"serial", "1001"}, {"account", "0"}, {"content", "hi"}})["error"].asInt(),
              0);

    // Seal and unseal reach the room.
    ASSERT_EQ(Act(erin, "/open/room/wnd/seal",
                  {{"serial", "1001"}, {"account", "10002"}, {"content", "seal_star.bmp"}, {"action", "1"}})["error"]
                  .asInt(),
              0);
    // Action 1 (seal) is expected to arrive as kind 113 subtype 1. Unsealing with action 0 is
    // expected below as subtype 2.
    auto sealed = alice.push->Wait(113, 1);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->json["seal"].asString(), "seal_star.bmp");
    bool carried = false;
    Json::Value summary = Get("/open/room/summary/1001/" + alice.uuid);
    for (const auto& m : summary["data"]["member"])
        if (m["account"].asString() == "10002") carried = m["seal"].asString() == "seal_star.bmp";
    EXPECT_TRUE(carried) << "the summary carries the seal";
    ASSERT_EQ(Act(erin, "/open/room/wnd/seal",
                  {{"serial", "1001"}, {"account", "10002"}, {"content", ""}, {"action", "0"}})["error"]
                  .asInt(),
              0);
    auto unsealed = alice.push->Wait(113, 2);
    ASSERT_TRUE(unsealed);
    EXPECT_EQ(unsealed->json["account"].asString(), "10002");

    // The kicked member gets 108 himself and leaves the room state.
    ASSERT_EQ(Act(erin, "/open/room/wnd/kickout", {{"serial", "1001"}, {"account", "10003"}})["error"].asInt(), 0);
    // Both the kicked member (carol) and a bystander (alice) get kind 108, naming the kicked
    // member and the kicker by account and nickname.
    for (Session* s : {&carol, &alice}) {
        auto kick = s->push->Wait(108);
        ASSERT_TRUE(kick);
        EXPECT_EQ(kick->json["to"]["account"].asString(), "10003");
        EXPECT_EQ(kick->json["to"]["nickname"].asString(), "Carol");
        EXPECT_EQ(kick->json["from"]["nickname"].asString(), "Erin");
    }
    EXPECT_FALSE(InRoomState(1001, 10003));
    // Once kicked, carol is no longer a member, so her own leave is refused with 403.
    EXPECT_EQ(Act(carol, "/open/room/wnd/leave", {{"serial", "1001"}})["error"].asInt(), 403);
}

}  // namespace
}  // namespace lhdevtest
