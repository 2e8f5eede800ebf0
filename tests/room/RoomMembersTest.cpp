// Membership without windows: user objects and their pool, repeated joins, the stealth rule in the counters,
// the member menu's enabling table and requests, seal names.
#include <gtest/gtest.h>

#include "context/Messages.h"
#include "room/RoomMembers.h"
#include "support/TestFiles.h"

namespace {

// Builds a member record with role 4 and level 3 fixed, so a test that needs another rank or role
// sets that field after the call. Admin and stealth default to a plain, visible user.
MemberInfo Record(std::int32_t id, const std::string& nick, std::int32_t admin = kAdminNone, bool stealth = false) {
    MemberInfo m;
    m.userId = id;
    m.role = 4;
    m.level = 3;
    m.admin = admin;
    m.stealth = stealth;
    m.nickname.Set(nick);
    return m;
}

// A second AddUserObject for the same id folds the new record into the existing object. Fields the
// join carries are overwritten and the seat bits are cleared. Admin type, throne and alias keep
// the values the first object held, even though the new record brings others.
TEST(RoomUsers, RepeatedJoinRefreshesTheOneObjectAndKeepsWhatTheRoomLearnt) {
    RoomUserPool pool;
    RoomUsers users(pool);
    MemberInfo first = Record(10002, "Bob", kAdminManager);
    first.throne = 2;
    first.alias.Set("bobby");
    // Make draws an object from the pool. AddUserObject either keeps that object or, when the id
    // is already known, returns it to the pool and hands back the existing one.
    RoomUser* bob = users.AddUserObject(users.Make(first));
    ASSERT_NE(bob, nullptr);
    // These fields are set after the join, as the room would set them; the repeated join below
    // must clear micState and leave status alone.
    bob->micState = kMicPublic;
    bob->seatIndex = 1;
    bob->status = 7;

    MemberInfo again = Record(10002, "Robert", kAdminNone);
    again.level = 9;
    again.role = 5;
    // A zero throne and an empty alias in the second record check that these values do not
    // overwrite what the existing object holds.
    again.throne = 0;
    again.alias.Set("");
    again.avatar.Set("/a/b.png");
    again.seal = "seal_star.bmp";
    again.gender = 1;
    RoomUser* same = users.AddUserObject(users.Make(again));

    EXPECT_EQ(same, bob) << "one object per user";
    EXPECT_EQ(users.Count(), 1);
    EXPECT_EQ(pool.FreeCount(), 1u) << "the second object went back to the pool";
    EXPECT_EQ(bob->level, 9);
    EXPECT_EQ(bob->role, 5);
    EXPECT_EQ(bob->nickname.str(), "Robert");
    // nicknameW is the UTF-16 copy of the nickname and must follow the refresh as well.
    EXPECT_EQ(bob->nicknameW, u"Robert");
    EXPECT_EQ(bob->avatar, "/a/b.png");
    EXPECT_EQ(bob->seal, "seal_star.bmp");
    EXPECT_EQ(bob->gender, 1);
    EXPECT_EQ(bob->micState, 0u) << "a repeated join clears the seat bits";
    EXPECT_EQ(bob->admin, kAdminManager) << "manager type kept";
    EXPECT_EQ(bob->throne, 2) << "throne kept";
    EXPECT_EQ(bob->alias.str(), "bobby") << "alias kept";
    EXPECT_EQ(bob->status, 7);
}

// Objects go back to the pool when an id-0 record is refused, on RemoveUser, and when the
// RoomUsers is destroyed. FreeCount is checked after each of these: the refusal gives 1, Carol's
// removal 2, and the end of the scope 3.
TEST(RoomUsers, ObjectsComeFromAndGoBackToThePool) {
    RoomUserPool pool;
    {
        RoomUsers users(pool);
        RoomUser* carol = users.AddUserObject(users.Make(Record(10003, "Carol")));
        ASSERT_NE(carol, nullptr);
        EXPECT_EQ(carol->alias.str(), "10003") << "an empty alias becomes the decimal id";
        carol->micState = kMicPrivate;
        users.AddUserObject(users.Make(Record(10001, "Alice")));
        // A record with id 0 is refused: the call returns null, and the object it was given is the
        // free one counted next.
        EXPECT_EQ(users.AddUserObject(users.Make(Record(0, "nobody"))), nullptr);
        EXPECT_EQ(pool.FreeCount(), 1u);
        EXPECT_TRUE(users.RemoveUser(10003));
        // A second removal of the same id finds nothing and reports false, without touching the
        // pool.
        EXPECT_FALSE(users.RemoveUser(10003));
        EXPECT_EQ(pool.FreeCount(), 2u);
        // Whichever free object Take returns, it must show fresh defaults, even though Carol's was
        // given back with kMicPrivate set.
        std::unique_ptr<RoomUser> reused = pool.Take();
        EXPECT_EQ(reused->micState, 0u) << "a taken object starts clean";
        EXPECT_EQ(reused->seatIndex, -1);
        EXPECT_EQ(reused->admin, kAdminNone);
        EXPECT_TRUE(reused->seal.empty());
        // Giving it back keeps the count at two inside the scope. Alice's object, still held by
        // users, is what makes it three afterwards.
        pool.Give(std::move(reused));
    }
    EXPECT_EQ(pool.FreeCount(), 3u) << "a room going away gives every object back";
}

// CountListedMembers counts from the viewpoint of the id it is passed. The viewer is self, plus
// bob, erin as a manager and one stealthy user. A plain viewer gets 3 members and 1 manager
// (erin). A manager or owner viewer also counts the hidden user and himself as a manager: 4 and 2.
// A deputy viewer with a hidden deputy gets 4 and 3.
TEST(RoomUsers, CountersFollowTheStealthRule) {
    struct Case {
        const char* what;
        std::int32_t selfAdmin;
        bool hiddenIsManager;
        int members, managers;
    };
    const Case cases[] = {
        {"plain member does not count a hidden user", kAdminNone, false, 3, 1},
        {"manager counts him", kAdminManager, false, 4, 2},
        {"owner counts him", kAdminOwner, false, 4, 2},
        {"deputy counts a hidden manager among managers", kAdminDeputy, true, 4, 3},
        {"plain member counts no hidden manager", kAdminNone, true, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomUserPool pool;
        RoomUsers users(pool);
        users.AddUserObject(users.Make(Record(10001, "self", c.selfAdmin)));
        users.AddUserObject(users.Make(Record(10002, "bob")));
        users.AddUserObject(users.Make(Record(10005, "erin", kAdminManager)));
        // The fourth user is stealthy. When he is made a deputy he also adds to the manager
        // counter, provided the viewer may see him.
        users.AddUserObject(users.Make(Record(10009, "hidden", c.hiddenIsManager ? kAdminDeputy : kAdminNone, true)));
        MemberCounters counters = CountListedMembers(users, 10001);
        EXPECT_EQ(counters.members, c.members);
        EXPECT_EQ(counters.managers, c.managers);
    }
    // A hidden user always counts himself.
    RoomUserPool pool;
    RoomUsers users(pool);
    users.AddUserObject(users.Make(Record(10001, "self", kAdminNone, true)));
    EXPECT_EQ(CountListedMembers(users, 10001).members, 1);
}

// Builds a bare RoomUser for the enabling table, which reads only the mic bits, the seal and the
// seat index. The default seatIndex of -1 is also what a fresh pool object holds.
RoomUser User(std::int32_t id, std::uint32_t mic, const std::string& seal = "", int seatIndex = -1) {
    RoomUser u;
    u.userId = id;
    u.micState = mic;
    u.seal = seal;
    u.seatIndex = seatIndex;
    return u;
}

// MemberMenuEnabling maps each item name to an enabled flag. It works from the target's mic bits
// and seal, from whether the target id equals the viewer id, and from the viewer's own seat. None
// of the cases here vary the viewer's admin type.
TEST(MemberMenu, EnablingLooksOnlyAtSeatsAndSelf) {
    const std::vector<std::string> upItems = {"member_checkpublic1", "member_checkpublic2", "member_checkpublic3",
                                              "member_checkprivate", "member_upsecretmic"};
    const std::vector<std::string> selfLocked = {"member_kickoutroom",   "member_setbanned5",    "member_cancelbinned",
                                                 "member_setmanagement", "member_delmanagement", "member_setseal"};
    RoomUser self = User(10001, 0);
    // A target exactly on a public seat disables every item that moves him to a seat, and the
    // video item. Copying and taking him off the mic stay enabled.
    auto onPublic = MemberMenuEnabling(User(10002, kMicPublic), &self, 10001);
    for (const auto& item : upItems) EXPECT_FALSE(onPublic[item]) << item << " for a user on a public seat";
    EXPECT_FALSE(onPublic["member_openvideo"]);
    EXPECT_TRUE(onPublic["member_copy"]);
    EXPECT_TRUE(onPublic["member_checkdownmic"]);

    // Public plus link is a different state from kMicPublic alone, so the up items stay enabled.
    // The check compares the whole state, not a single bit.
    auto linkAndPhone = MemberMenuEnabling(User(10002, kMicPublic | kMicLink), &self, 10001);
    for (const auto& item : upItems) EXPECT_TRUE(linkAndPhone[item]) << "state 33 is not exactly a seat";

    auto onPrivate = MemberMenuEnabling(User(10002, kMicPrivate), &self, 10001);
    EXPECT_TRUE(onPrivate["member_openvideo"]);
    EXPECT_TRUE(MemberMenuEnabling(User(10002, kMicSecret), &self, 10001)["member_openvideo"]);

    // The same user as target and viewer, with a matching id, disables the actions meant for
    // someone else.
    auto ofSelf = MemberMenuEnabling(self, &self, 10001);
    for (const auto& item : selfLocked) EXPECT_FALSE(ofSelf[item]) << item << " on oneself";
    EXPECT_FALSE(ofSelf["member_inviterlink"]);
    auto ofOther = MemberMenuEnabling(User(10002, 0), &self, 10001);
    for (const auto& item : selfLocked) EXPECT_TRUE(ofOther[item]) << item << " on another user";

    // member_delseal is enabled only when the target has a non-empty seal.
    EXPECT_FALSE(ofOther["member_delseal"]);
    EXPECT_TRUE(MemberMenuEnabling(User(10002, 0, "seal_star.bmp"), &self, 10001)["member_delseal"]);

    // Inviting to link needs the viewer on a public seat and the target not on a private one. A
    // null viewer disables it.
    EXPECT_FALSE(ofOther["member_inviterlink"]) << "self holds no public seat";
    RoomUser selfOnPublic = User(10001, kMicPublic, "", 1);
    EXPECT_TRUE(MemberMenuEnabling(User(10002, 0), &selfOnPublic, 10001)["member_inviterlink"]);
    EXPECT_FALSE(MemberMenuEnabling(User(10002, kMicPrivate), &selfOnPublic, 10001)["member_inviterlink"]);
    EXPECT_FALSE(MemberMenuEnabling(User(10002, 0), nullptr, 10001)["member_inviterlink"]);

    // Every item that MemberMenuItems lists must have an entry, so a new item without a rule fails
    // here.
    for (const auto& item : MemberMenuItems()) EXPECT_TRUE(ofOther.count(item)) << item << " has a rule";
}

// BuildMemberCommand turns an item, a target id text, the room serial and the viewer into a
// command. Each request writes the serial into szSerial. The table shows where the target goes:
// szAccount for force and kick, szText for ban and management, and szParam for removing a seal.
TEST(MemberMenu, EachCommandSendsItsRequest) {
    struct Case {
        std::string item;
        int type, value1, value2;
        std::string account, text, param;
    };
    // Kick carries the target both as account text and as nValue2. Taking someone off the mic and
    // removing management both use nValue1 -1.
    const Case cases[] = {
        {"member_checkpublic1", REQ_ROOM_FORCE, 0, 1, "10002", "", ""},
        {"member_checkpublic2", REQ_ROOM_FORCE, 1, 1, "10002", "", ""},
        {"member_checkpublic3", REQ_ROOM_FORCE, 2, 1, "10002", "", ""},
        {"member_checkprivate", REQ_ROOM_FORCE, 0, 2, "10002", "", ""},
        {"member_upsecretmic", REQ_ROOM_FORCE, 0, 3, "10002", "", ""},
        {"member_checkdownmic", REQ_ROOM_FORCE, -1, 1, "10002", "", ""},
        {"member_kickoutroom", REQ_ROOM_KICKOUT, 0, 10002, "10002", "", ""},
        {"member_setbanned5", REQ_ROOM_SET_BANNED, 0, 5, "", "10002", ""},
        {"member_cancelbinned", REQ_ROOM_SET_BANNED, 1, 0, "", "10002", ""},
        {"member_setmanagement", REQ_ROOM_MANAGEMENT, 2, 2, "", "10002", ""},
        {"member_delmanagement", REQ_ROOM_MANAGEMENT, -1, 2, "", "10002", ""},
        {"member_delseal", REQ_ROOM_SEAL, 0, 0, "", "", "10002"},
    };
    RoomUser self = User(10001, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Target 10002 differs from viewer 10001, so none of the self checks apply in this loop.
        MemberCommand cmd = BuildMemberCommand(c.item, "10002", 1001, 10001, &self);
        ASSERT_EQ(cmd.kind, MemberCommand::kRequest);
        EXPECT_EQ(cmd.type, c.type);
        EXPECT_EQ(cmd.data.nValue1, c.value1);
        EXPECT_EQ(cmd.data.nValue2, c.value2);
        EXPECT_EQ(cmd.data.szSerial.str(), "1001");
        EXPECT_EQ(cmd.data.szAccount.str(), c.account);
        EXPECT_EQ(cmd.data.szText.str(), c.text);
        EXPECT_EQ(cmd.data.szParam.str(), c.param);
    }

    // Items handled by the window and not by the server come back as other kinds: copy carries its
    // text, seal opens the picker, and video opens the view.
    MemberCommand copy = BuildMemberCommand("member_copy", "10002", 1001, 10001, &self);
    EXPECT_EQ(copy.kind, MemberCommand::kCopy);
    EXPECT_EQ(copy.text, "10002");
    EXPECT_EQ(BuildMemberCommand("member_setseal", "10002", 1001, 10001, &self).kind, MemberCommand::kSealPicker)
        << "the seal request is the picker's";
    EXPECT_EQ(BuildMemberCommand("member_openvideo", "10002", 1001, 10001, &self).kind, MemberCommand::kOpenVideo);

    // On oneself, kick gives a hint line but a ban gives kNone, so a caller must treat kNone as a
    // silent no-op.
    MemberCommand kickSelf = BuildMemberCommand("member_kickoutroom", "10001", 1001, 10001, &self);
    EXPECT_EQ(kickSelf.kind, MemberCommand::kHint);
    EXPECT_EQ(kickSelf.text, "不能自已踢自已");
    EXPECT_EQ(BuildMemberCommand("member_setbanned5", "10001", 1001, 10001, &self).kind, MemberCommand::kNone);

    MemberCommand noSeat = BuildMemberCommand("member_inviterlink", "10002", 1001, 10001, &self);
    EXPECT_EQ(noSeat.kind, MemberCommand::kHint);
    EXPECT_EQ(noSeat.text, "请先上公麦。");
    // The link request takes the viewer's own seatIndex as nValue1: seated at 2 gives 2.
    RoomUser seated = User(10001, kMicPublic, "", 2);
    MemberCommand link = BuildMemberCommand("member_inviterlink", "10002", 1001, 10001, &seated);
    ASSERT_EQ(link.kind, MemberCommand::kRequest);
    EXPECT_EQ(link.type, REQ_ROOM_LINK_MIC);
    EXPECT_EQ(link.data.szAccount.str(), "10002");
    EXPECT_EQ(link.data.nValue1, 2);

    // The target must be a whole positive decimal that fits 32 bits, with nothing around it.
    // Empty, zero, negative, mixed, overflowing and space-led strings all give kNone.
    for (const char* bad : {"", "0", "-5", "12ab", "99999999999", " 10002"})
        EXPECT_EQ(BuildMemberCommand("member_kickoutroom", bad, 1001, 10001, &self).kind, MemberCommand::kNone) << bad;
    EXPECT_EQ(BuildMemberCommand("member_unknown", "10002", 1001, 10001, &self).kind, MemberCommand::kNone);
}

// IsSealFileName accepts only a name that exists as a file directly in the given folder. Empty and
// missing names, separators of either kind, dot names, quotes, angle brackets and a newline are
// all refused.
TEST(Seals, OnlyPlainFileNamesOfTheSealFolder) {
    TempDir dir;
    WriteFile(dir / "seal_star.bmp", "x");
    EXPECT_TRUE(IsSealFileName("seal_star.bmp", dir.path().string()));
    for (const std::string bad : std::vector<std::string>{"", "missing.bmp", "../seal_star.bmp", "sub/seal_star.bmp",
                                                          "/etc/passwd", "..", ".hidden", "a\\b.bmp", "x\".bmp",
                                                          "x'.bmp", "x<b>.bmp", std::string("seal\nstar.bmp")})
        EXPECT_FALSE(IsSealFileName(bad, dir.path().string())) << bad;
}

}  // namespace
