// Membership on the real room page: joins, leaves and kicks with their lines, the stealth rule on every path
// into the rows and the counters, the member menu's enabling, placement and commands, manager and seal notices.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <thread>

#include "RoomTestSupport.h"
#include "platform/message.h"
#include "ui/CUIItemButton.h"

using namespace roomtest;

namespace {

// Extra user ids beside those of RoomTestSupport. The expected leave and kick lines below contain
// these numbers.
constexpr int kErin = 10005;
constexpr int kHidden = 10009;

// The fixture registers a hall window on its own manual dispatcher and records every message it
// receives. Tests can then check what the room asks of the hall.
class RoomMembership : public RoomTest {
  protected:
    // hallWindow must point at the registered window before any page posts to the hall. TearDown
    // clears it before unregistering.
    void SetUp() override {
        RoomTest::SetUp();
        // The hall, as far as the room talks to it.
        hall_ = platform::RegisterWindow(hallDispatcher_,
                                         [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
                                             hallMessages_.push_back({msg, w, l});
                                             return platform::LRESULT(0);
                                         });
        context_->hallWindow = hall_;
    }
    void TearDown() override {
        context_->hallWindow = 0;
        platform::UnregisterWindow(hall_);
        RoomTest::TearDown();
    }

    // A page joined to room A with its members loaded.
    CWndRoom* Loaded(const std::vector<MemberInfo>& members) {
        // SetMembers must come before Join, because the join reads that summary. Waiting for
        // BrowserReady lets the rows load before a test inspects them.
        SetMembers(kRoomA, members);
        CWndRoom* page = NewPage();
        page->SetMemberMenuShown(false);
        Join(page, kRoomA);
        EXPECT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 5000));
        return page;
    }
    // A join as the push dispatcher delivers it: the record is in the session first.
    void Joins(CWndRoom* page, const MemberInfo& m) {
        // The member and user records go into the session before the event is posted, because the
        // page looks the record up by id when it handles the join. The user is in word0 and the
        // room in word1.
        context_->AddRoomMember(kRoomA, m);
        context_->PutUser(m);
        PushPayload p;
        p.word0 = m.userId;
        p.word1 = kRoomA;
        PostEvent(page, kRoomA, MSG_USER_JOIN_ROOM, p);
    }
    // The leave payload puts the room in word0 and the user in word1, the reverse of a join.
    void Leaves(CWndRoom* page, int userId) {
        context_->RemoveRoomMember(kRoomA, userId);
        PushPayload p;
        p.word0 = kRoomA;
        p.word1 = userId;
        PostEvent(page, kRoomA, MSG_USER_EXIT_ROOM, p);
    }
    // The ids travel as text in A and C. The expected lines show names from the page's own users
    // (bobby, carol), and an empty name for an actor who is not present, rather than these B and D
    // strings.
    void Kicked(CWndRoom* page, int actor, int removed) {
        PushPayload p;
        p.SetA(std::to_string(actor));
        p.SetB("actor");
        p.SetC(std::to_string(removed));
        p.SetD("removed");
        PostEvent(page, kRoomA, MSG_ROOM_KICKOUT, p);
    }
    // word0 selects the notice that OnRoomNoticeInfo handles as a manager change. The new admin
    // type is in word1 and the user id is text in A.
    void ManagerChange(CWndRoom* page, int userId, int role) {
        PushPayload p;
        p.word0 = 4;
        p.word1 = role;
        p.SetA(std::to_string(userId));
        PostEvent(page, kRoomA, MSG_ROOM_NOTICE, p);
    }
    // word0 is the kind; the seal test below uses 1 to put a seal on and 2 to take it off.
    void Seal(CWndRoom* page, int kind, const std::string& seal, int actor, int target) {
        PushPayload p;
        p.word0 = kind;
        p.SetA(seal);
        p.SetB(std::to_string(actor));
        p.SetC(std::to_string(target));
        PostEvent(page, kRoomA, MSG_ROOM_SEAL, p);
    }
    static std::vector<std::int32_t> Rows(CWndRoom* page) { return page->MemberList()->RowUserIds(); }
    static bool Listed(CWndRoom* page, int id) {
        auto rows = Rows(page);
        return std::find(rows.begin(), rows.end(), id) != rows.end();
    }
    // Returns "?" for a missing or differently typed control, so a failed lookup shows up in the
    // assertion message instead of crashing.
    static std::string TabCount(CWndRoom* page, const char* tab) {
        auto* button = dynamic_cast<CUIItemButton*>(page->PaintManager().FindControl(tab));
        return button ? button->GetCount() : std::string("?");
    }
    static MemberInfo Hidden(int id, const std::string& nick, int admin = kAdminNone) {
        MemberInfo m = Member(id, nick, admin);
        m.stealth = true;
        return m;
    }
    static MemberInfo Ranked(int id, const std::string& nick, int level, int admin = kAdminNone) {
        MemberInfo m = Member(id, nick, admin);
        m.level = level;
        return m;
    }
    // Sends the command as the menu would, with the target id as text and an empty third field.
    void Menu(CWndRoom* page, const std::string& item, int target) {
        page->OnMenuCommand(MenuCommandPacket(item, std::to_string(target), ""));
    }
    // Searches newest first, so a test sees the latest request of a type even when earlier ones of
    // that type were sent.
    const SentRequest* Last(int type) const {
        for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
    bool HallGot(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
        // Messages posted to the hall are delivered only when its dispatcher is pumped, so it is
        // pumped before the search.
        hallDispatcher_->Pump();
        for (const auto& m : hallMessages_)
            if (m.msg == msg && m.w == w && m.l == l) return true;
        return false;
    }

    struct HallMessage {
        platform::UINT msg;
        platform::WPARAM w;
        platform::LPARAM l;
    };
    // Created with the fixture, so it already exists when SetUp registers the hall window.
    std::shared_ptr<platform::ManualDispatcher> hallDispatcher_ = std::make_shared<platform::ManualDispatcher>();
    platform::WindowHandle hall_ = 0;
    std::vector<HallMessage> hallMessages_;
};

// The edge cases of joining, leaving and kicking, one after the other on one page.
TEST_F(RoomMembership, JoinsLeavesAndKicksKeepOneObjectAndWriteTheirLines) {
    // Carol's level 5 beats bob's 3, and alice comes last even though she arrived first.
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Ranked(kBob, "bob", 3), Ranked(kCarol, "carol", 5)});
    EXPECT_EQ(Rows(page), (std::vector<std::int32_t>{kCarol, kBob, kAlice})) << "by rank, not by arrival";
    EXPECT_EQ(TabCount(page, "btn_201"), "3");

    // A repeated join: one object and one row, refreshed and re-ranked; the room's manager type stays.
    page->FindUser(kBob)->micState = kMicPublic;
    page->FindUser(kBob)->admin = kAdminManager;
    MemberInfo again = Ranked(kBob, "bobby", 9);
    again.seal = "seal_star.bmp";
    Joins(page, again);
    const RoomUser* bob = page->FindUser(kBob);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(page->RoomUserCount(), 3);
    EXPECT_EQ(bob->nickname.str(), "bobby");
    EXPECT_EQ(bob->level, 9);
    EXPECT_EQ(bob->micState, 0u) << "a repeated join clears the seat bits";
    EXPECT_EQ(bob->admin, kAdminManager) << "and keeps the manager type";
    EXPECT_EQ(bob->seal, "seal_star.bmp");
    // Level 9 moves bob above carol.
    EXPECT_EQ(Rows(page).front(), kBob) << "the row took its new rank";
    std::vector<std::int32_t> rows = Rows(page);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), kBob), 1);

    // A seal name that is not a plain file of the seal folder is not taken.
    MemberInfo sneaky = Ranked(kErin, "erin", 1);
    sneaky.seal = "../../etc/passwd";
    Joins(page, sneaky);
    ASSERT_NE(page->FindUser(kErin), nullptr);
    EXPECT_TRUE(page->FindUser(kErin)->seal.empty());
    EXPECT_TRUE(ChatShows(page, "erin 进入了房间"));

    // A hidden user who leaves leaves no line; a visible one does.
    Joins(page, Hidden(kHidden, "ghost"));
    Leaves(page, kHidden);
    EXPECT_EQ(page->FindUser(kHidden), nullptr);
    Leaves(page, kErin);
    EXPECT_TRUE(ChatShows(page, "erin(10005) 离开了房间"));
    EXPECT_EQ(ChatText(page).find("ghost"), std::string::npos) << "nothing of the hidden user shows";
    // A leave for an id that is not in the room only writes a trace.
    Leaves(page, 4242);
    EXPECT_TRUE(Traced("FindUserObj  UserID:4242  is null"));

    // A name is text in the join and leave lines, never markup.
    Joins(page, Member(10088, "<b>x</b>"));
    EXPECT_TRUE(ChatShows(page, "<b>x</b> 进入了房间"));
    Leaves(page, 10088);
    EXPECT_TRUE(ChatShows(page, "<b>x</b>(10088) 离开了房间"));

    // Kicked by someone present, and by someone who is not.
    Kicked(page, kBob, kCarol);
    EXPECT_TRUE(ChatShows(page, "carol(10003) 被 bobby(10002) 踢出房间"));
    EXPECT_FALSE(Listed(page, kCarol));
    EXPECT_EQ(page->FindUser(kCarol), nullptr);
    Joins(page, Ranked(kCarol, "carol", 5));
    Kicked(page, 10077, kCarol);
    EXPECT_TRUE(ChatShows(page, "carol(10003) 被 (10077) 踢出房间"));
    EXPECT_EQ(TabCount(page, "btn_201"), "2");

    // The user himself kicked: the hall closes the room.
    Kicked(page, kBob, kAlice);
    EXPECT_TRUE(HallGot(WM_HALL_COMMAND, HALL_CMD_KICKED, kRoomA));
}

// The push channel sends each join and waits for the page: the page counts a burst of them later, once a frame,
// and the last join is counted all the same, in the tabs and the header.
TEST_F(RoomMembership, JoinsSentOneByOneEndWithTheRightCounters) {
    // A second thread plays the push channel. It stores each record in a slot, sends it with
    // SendMessage, which waits for the page, and then releases the slot, so a record lives only
    // during its send. The main thread must keep pumping, or the sends never return.
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Member(kBob, "bob", kAdminOwner)});
    constexpr int kJoins = 300;
    std::atomic<bool> done{false};
    const platform::WindowHandle window = page->GetHWND();
    std::thread channel([&] {
        CDataWork* data = GetDataWork();
        for (int i = 0; i < kJoins; ++i) {
            // Every tenth user is a manager: 30 of the 300, plus bob as owner, gives 31 managers.
            MemberInfo m = Member(20000 + i, "user" + std::to_string(i), i % 10 == 0 ? kAdminManager : kAdminNone);
            context_->PutUser(m);
            context_->AddRoomMember(kRoomA, m);
            PushPayload p;
            p.word0 = m.userId;
            p.word1 = kRoomA;
            int slot = data->StoreRecord(MSG_USER_JOIN_ROOM, p);
            platform::SendMessage(window, WM_PUSH_EVENT, kRoomA, slot);
            data->ReleaseRecord(slot);
        }
        done.store(true);
    });
    PumpUntil([&] { return done.load(); }, 60000);
    channel.join();
    // Rows appear per join, but the counters are redrawn later, once a frame, so the tab count is
    // polled.
    ASSERT_EQ(page->MemberList()->RowCount(), kJoins + 2);
    const std::string all = std::to_string(kJoins + 2), managers = std::to_string(kJoins / 10 + 1);
    EXPECT_TRUE(PumpUntil([&] { return TabCount(page, "btn_201") == all; }, 2000)) << TabCount(page, "btn_201");
    EXPECT_EQ(TabCount(page, "btn_202"), managers);
    EXPECT_EQ(Label(page, "label_room_members"), "成员: " + all);
    EXPECT_EQ(Label(page, "label_room_managers"), "管理: " + managers);
}

// ResumeRoom reloads the summary. The member set follows it, except that the page's own user stays
// even though the summary lacks him, leaving alice, bob and dave.
TEST_F(RoomMembership, SummaryReplacesTheMemberSetButNeverSelf) {
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Member(kBob, "bob"), Member(kCarol, "carol")});
    ASSERT_EQ(page->RoomUserCount(), 3);
    // A reconnect: carol left meanwhile, and the summary lacks even the user himself.
    SetMembers(kRoomA, {Member(kBob, "bob"), Member(kDave, "dave")});
    page->ResumeRoom();
    ASSERT_TRUE(PumpUntil([&] { return page->FindUser(kDave) != nullptr; }, 3000));
    EXPECT_EQ(page->RoomUserIds(), (std::vector<std::int32_t>{kAlice, kBob, kDave}));
    EXPECT_FALSE(Listed(page, kCarol));
    EXPECT_TRUE(Listed(page, kAlice));
}

// The stealth rule on every path into the rows and the counters, for a plain member and for a manager.
TEST_F(RoomMembership, HiddenUsersShowOnlyForManagersOnEveryPath) {
    // The loop runs once as a plain viewer and once as a manager, and sees holds only in the
    // manager pass. The manager counts four users and two managers: himself and dave, the hidden
    // deputy. The plain viewer counts alice and bob and no manager.
    for (int selfAdmin : {kAdminNone, kAdminManager}) {
        SCOPED_TRACE(selfAdmin);
        const bool sees = selfAdmin >= 0;
        CWndRoom* page = Loaded({Member(kAlice, "alice", selfAdmin), Member(kBob, "bob"), Hidden(kHidden, "ghost"),
                                 Hidden(kDave, "dave", kAdminDeputy)});
        const std::string all = sees ? "4" : "2";
        const std::string managers = sees ? "2" : (selfAdmin >= 0 ? "1" : "0");
        // batch load (timer 1028)
        EXPECT_EQ(Listed(page, kHidden), sees) << "batch load";
        EXPECT_EQ(TabCount(page, "btn_201"), all);
        EXPECT_EQ(TabCount(page, "btn_202"), managers);
        EXPECT_EQ(page->MemberList()->CountMembers(false), std::stoi(all)) << "the header's count";
        // ShowManagers
        page->OnMemberTabChange("btn_202");
        EXPECT_EQ(Listed(page, kDave), sees) << "managers tab";
        EXPECT_FALSE(Listed(page, kBob));
        // ShowAll
        page->OnMemberTabChange("btn_201");
        EXPECT_EQ(Listed(page, kHidden), sees) << "all tab";
        // filter
        page->OnMemberSearch();
        page->PaintManager().FindControl("edit_find")->SetText("ghost");
        page->OnMemberFilterText();
        EXPECT_EQ(Rows(page).size(), sees ? 1u : 0u) << "filter";
        page->OnMemberSearch();
        EXPECT_EQ(Listed(page, kBob), true) << "closing the search shows everyone again";
        // a join (and a repeated one: the refresh path)
        Joins(page, Hidden(kErin, "erin"));
        EXPECT_EQ(Listed(page, kErin), sees) << "join";
        Joins(page, Hidden(kErin, "erin2"));
        EXPECT_EQ(Listed(page, kErin), sees) << "repeated join";
        page->UpdateMember(kErin, 0);
        EXPECT_EQ(Listed(page, kErin), sees) << "refresh";
        EXPECT_EQ(TabCount(page, "btn_201"), sees ? "5" : "2");

        // The user's own manager type changes: the rows and counters follow at once.
        ManagerChange(page, kAlice, sees ? kAdminNone : kAdminManager);
        EXPECT_EQ(Listed(page, kHidden), !sees) << "own manager type changed";
        EXPECT_EQ(Listed(page, kErin), !sees);
        EXPECT_EQ(TabCount(page, "btn_201"), sees ? "2" : "5");
        Leave(page);
    }
}

TEST_F(RoomMembership, ManagerChangeMovesTheRowAndTheManagersTabFollows) {
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Ranked(kBob, "bob", 3), Ranked(kCarol, "carol", 5)});
    // Bob starts plain, so the managers tab is empty. Once promoted, he ranks above carol even
    // though her level is higher.
    page->OnMemberTabChange("btn_202");
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_EQ(TabCount(page, "btn_202"), "0");

    ManagerChange(page, kBob, kAdminManager);
    EXPECT_EQ(page->FindUser(kBob)->admin, kAdminManager);
    EXPECT_EQ(Rows(page), (std::vector<std::int32_t>{kBob})) << "the managers tab gains him";
    EXPECT_EQ(TabCount(page, "btn_202"), "1");
    EXPECT_TRUE(ChatShows(page, "bob(10002)已设为管理员"));
    page->OnMemberTabChange("btn_201");
    EXPECT_EQ(Rows(page).front(), kBob) << "a manager ranks above every plain user";

    // Demotion brings back the order by level, and an unknown id only writes a trace.
    ManagerChange(page, kBob, kAdminNone);
    EXPECT_EQ(Rows(page), (std::vector<std::int32_t>{kCarol, kBob, kAlice}));
    EXPECT_EQ(TabCount(page, "btn_202"), "0");
    EXPECT_TRUE(ChatShows(page, "bob(10002)已取消管理员资格"));
    ManagerChange(page, 4242, kAdminManager);
    EXPECT_TRUE(Traced("CWndRoom::OnRoomNoticeInfo user return"));

    // 101/7: the notice again two seconds later.
    PushPayload notice;
    notice.word0 = 7;
    PostEvent(page, kRoomA, MSG_ROOM_NOTICE, notice);
    // The notice with word0 7 must start the notice timer with a period of 2000 ms.
    EXPECT_EQ(page->TimerPeriod(kRoomTimerNotice), 2000);
}

TEST_F(RoomMembership, SealNoticePutsAndTakesTheSealOnlyForPlainSealNames) {
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Member(kBob, "bob"), Member(kErin, "erin", kAdminManager)});
    // Kind 1 from erin puts the seal on bob. FindMember returns what the row draws, which must
    // match the room's object.
    Seal(page, 1, "seal_star.bmp", kErin, kBob);
    EXPECT_EQ(page->FindUser(kBob)->seal, "seal_star.bmp");
    MemberInfo seen;
    ASSERT_TRUE(page->FindMember(kBob, &seen));
    EXPECT_EQ(seen.seal, "seal_star.bmp") << "the row draws what the room holds";
    EXPECT_TRUE(ChatShows(page, "seal_star.bmp"));
    // A name that fails the seal-folder check leaves the earlier seal in place, as does a target
    // who is not in the room. Kind 2 clears the seal.
    for (const char* bad : {"../skin/Seal/seal_star.bmp", "missing.bmp", "/etc/passwd", ""}) {
        Seal(page, 1, bad, kErin, kBob);
        EXPECT_EQ(page->FindUser(kBob)->seal, "seal_star.bmp") << bad;
    }
    Seal(page, 1, "seal_moon.bmp", kErin, 4242);
    EXPECT_EQ(page->FindUser(kBob)->seal, "seal_star.bmp") << "target not in the room";
    Seal(page, 2, "", kBob, kBob);
    EXPECT_TRUE(page->FindUser(kBob)->seal.empty());
}

TEST_F(RoomMembership, MemberMenuEnablingPlacementAndCommands) {
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Member(kBob, "bob")});
    page->FindUser(kBob)->micState = kMicPublic;
    // ShowMemberRMeum records the enabling map and the point it used, which LastMemberMenu and
    // LastMemberMenuAt return.
    page->ShowMemberRMeum(kBob, {100, 300});
    for (const char* item :
         {"member_checkpublic1", "member_checkpublic2", "member_checkpublic3", "member_checkprivate"})
        EXPECT_FALSE(page->LastMemberMenu().at(item)) << item;
    EXPECT_TRUE(page->LastMemberMenu().at("member_kickoutroom"));
    EXPECT_FALSE(page->LastMemberMenu().at("member_delseal"));
    page->ShowMemberRMeum(kAlice, {100, 300});
    for (const char* item : {"member_kickoutroom", "member_setbanned5", "member_cancelbinned", "member_setmanagement",
                             "member_delmanagement", "member_setseal"})
        EXPECT_FALSE(page->LastMemberMenu().at(item)) << item << " on oneself";
    EXPECT_TRUE(page->LastMemberMenu().at("member_checkpublic1"));

    // Opened upwards at the click, but never above the room: a click near the top moves it down.
    QWidget* widget = page->GetWidget();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    page->ShowMemberRMeum(kBob, {origin.x() + 50, origin.y() + 10});
    // The menu is 15 rows of 30 plus 2 × 10, so 470 tall. The reported y is its bottom edge. A
    // click at origin+10 would put the top above the room, so y becomes origin+470. A click at
    // +600 keeps y at the click. x sits 5 right of the click, and a 150-wide menu is pulled back
    // inside on the right.
    const int menuHeight = (15 * 30 + 2 * 10);
    EXPECT_EQ(page->LastMemberMenuAt().y, origin.y() + menuHeight);
    EXPECT_EQ(page->LastMemberMenuAt().x, origin.x() + 55);
    page->ShowMemberRMeum(kBob, {origin.x() + 50, origin.y() + 600});
    EXPECT_EQ(page->LastMemberMenuAt().y, origin.y() + 600);
    page->ShowMemberRMeum(kBob, {origin.x() + widget->width() - 10, origin.y() + 600});
    EXPECT_LE(page->LastMemberMenuAt().x + 150, origin.x() + widget->width()) << "kept inside on the right";

    // Each command's request.
    sent_.clear();
    Menu(page, "member_kickoutroom", kBob);
    ASSERT_NE(Last(REQ_ROOM_KICKOUT), nullptr);
    EXPECT_EQ(Last(REQ_ROOM_KICKOUT)->data.szAccount.str(), "10002");
    EXPECT_EQ(Last(REQ_ROOM_KICKOUT)->data.szSerial.str(), "1001");
    Menu(page, "member_setbanned5", kBob);
    ASSERT_NE(Last(REQ_ROOM_SET_BANNED), nullptr);
    EXPECT_EQ(Last(REQ_ROOM_SET_BANNED)->data.nValue1, 0);
    EXPECT_EQ(Last(REQ_ROOM_SET_BANNED)->data.nValue2, 5) << "five minutes";
    EXPECT_EQ(Last(REQ_ROOM_SET_BANNED)->data.szText.str(), "10002");
    Menu(page, "member_delmanagement", kBob);
    ASSERT_NE(Last(REQ_ROOM_MANAGEMENT), nullptr);
    EXPECT_EQ(Last(REQ_ROOM_MANAGEMENT)->data.nValue1, -1);
    Menu(page, "member_checkpublic2", kBob);
    ASSERT_NE(Last(REQ_ROOM_FORCE), nullptr);
    EXPECT_EQ(Last(REQ_ROOM_FORCE)->data.nValue1, 1);
    Menu(page, "member_delseal", kBob);
    ASSERT_NE(Last(REQ_ROOM_SEAL), nullptr);
    EXPECT_EQ(Last(REQ_ROOM_SEAL)->data.nValue1, 0);
    EXPECT_EQ(Last(REQ_ROOM_SEAL)->data.szParam.str(), "10002");

    // The seal picker, not the room, sends the seal request.
    std::vector<std::string> picked;
    // The picker gets the room serial and the target text. Its return value is not a request, so
    // sent_ keeps its size.
    page->SetSealPicker([&](int room, const std::string& target) {
        picked.push_back(std::to_string(room) + ":" + target);
        return 1u;
    });
    std::size_t before = sent_.size();
    Menu(page, "member_setseal", kBob);
    EXPECT_EQ(picked, (std::vector<std::string>{"1001:10002"}));
    EXPECT_EQ(sent_.size(), before);

    // Kicking oneself and inviting without a public seat show a hint instead of sending. Target 0
    // is refused silently.
    Menu(page, "member_kickoutroom", kAlice);
    EXPECT_EQ(sent_.size(), before) << "nobody kicks himself";
    EXPECT_TRUE(ChatShows(page, "不能自已踢自已"));
    Menu(page, "member_inviterlink", kBob);
    EXPECT_TRUE(ChatShows(page, "请先上公麦。"));
    Menu(page, "member_kickoutroom", 0);
    EXPECT_EQ(sent_.size(), before) << "bad user data";

    Menu(page, "member_copy", kBob);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "10002");
}

TEST_F(RoomMembership, SearchSelectAndGoto) {
    // A filter with no match keeps the list empty, even across a join, until the text changes.
    // "10002" then matches bob by id.
    CWndRoom* page = Loaded({Member(kAlice, "alice"), Member(kBob, "bob"), Member(kCarol, "carol")});
    page->OnMemberSearch();
    dui::CControlUI* edit = page->PaintManager().FindControl("edit_find");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(page->PaintManager().FindControl("layout_find")->IsVisible());
    edit->SetText("zzz");
    page->OnMemberFilterText();
    EXPECT_TRUE(Rows(page).empty()) << "no match empties the list until the text changes";
    Joins(page, Member(kDave, "dave"));
    EXPECT_TRUE(Rows(page).empty()) << "a join does not break the filter";
    edit->SetText("10002");
    page->OnMemberFilterText();
    EXPECT_EQ(Rows(page), (std::vector<std::int32_t>{kBob}));
    // Goto selects the single row and adds bob to the chat targets, and empty text selects the
    // user himself.
    page->OnMemberGoto();
    EXPECT_EQ(page->SelectedMember(), kBob);
    EXPECT_EQ(page->MemberList()->SelectedUser(), kBob);
    auto* chatTargets = dynamic_cast<dui::CContainerUI*>(page->PaintManager().FindControl("chattouser"));
    ASSERT_NE(chatTargets, nullptr);
    bool found = false;
    for (int i = 0; i < chatTargets->GetCount(); ++i) found |= chatTargets->GetItemAt(i)->GetUserData() == "10002";
    EXPECT_TRUE(found) << "the selected member becomes a chat target";
    edit->SetText("");
    page->OnMemberGoto();
    EXPECT_EQ(page->SelectedMember(), kAlice) << "an empty id is the user himself";
    // The queue tab btn_203 shows no rows, closes the search and ignores joins. Back on the all
    // tab there are five: alice, bob, carol, dave and erin.
    page->OnMemberTabChange("btn_203");
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_FALSE(page->PaintManager().FindControl("layout_find")->IsVisible()) << "a tab closes the search";
    Joins(page, Member(kErin, "erin"));
    EXPECT_TRUE(Rows(page).empty()) << "the queue tab stays empty";
    page->OnMemberTabChange("btn_201");
    EXPECT_EQ(Rows(page).size(), 5u);
}

// The service's count of one's own join reaches the session before the page exists: until a count comes for the
// page, the header counts the room's users (hidden ones not, as the service does), and follows joins and leaves.
TEST_F(RoomMembership, HeaderCountsTheRoomUntilTheServiceCounts) {
    // The header leaves out the hidden ghost, giving 2. Carol's join makes 3 and bob's leave 2
    // again.
    SetMembers(kRoomA, {Member(kAlice, "alice"), Member(kBob, "bob"), Hidden(kHidden, "ghost")});
    CWndRoom* page = NewPage();
    page->SetMemberMenuShown(false);
    Join(page, kRoomA);
    EXPECT_EQ(Label(page, "label_room_online"), "在线: 2") << "from the summary, at the join";
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady() && page->RoomUserCount() == 3; }, 5000));
    EXPECT_EQ(Label(page, "label_room_online"), "在线: 2") << "from the loaded users";
    Joins(page, Member(kCarol, "carol"));
    EXPECT_TRUE(PumpUntil([&] { return Label(page, "label_room_online") == "在线: 3"; }, 3000));
    Leaves(page, kBob);
    EXPECT_TRUE(PumpUntil([&] { return Label(page, "label_room_online") == "在线: 2"; }, 3000));

    // The service's count holds from then on.
    PushPayload count;
    // Once the service sends 57, that count holds, and dave's join does not change it.
    count.word0 = 57;
    PostEvent(page, kRoomA, MSG_ROOM_COUNT, count);
    EXPECT_TRUE(PumpUntil([&] { return Label(page, "label_room_online") == "在线: 57"; }, 3000));
    Joins(page, Member(kDave, "dave"));
    // The counters are redrawn with the header: once the tab counts dave, the header has been redrawn too.
    ASSERT_TRUE(PumpUntil([&] { return TabCount(page, "btn_201") == "3"; }, 3000)) << TabCount(page, "btn_201");
    EXPECT_EQ(Label(page, "label_room_online"), "在线: 57");

    // A page back in the pool counts nobody.
    Leave(page);
    EXPECT_EQ(Label(page, "label_room_online"), "在线: 0");
}

}  // namespace
