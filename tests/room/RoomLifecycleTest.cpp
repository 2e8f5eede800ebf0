// The room page's life: a fresh page and a pooled page come up on different timings, leaving sends the seat and
// leave requests, the reset empties the page for the pool so that the next room shows nothing of the last one.
#include <gtest/gtest.h>

#include "RoomTestSupport.h"
#include "platform/text.h"

using namespace roomtest;

namespace {

// Every timer id the room page can arm. The pending-load test checks that each one reads -1,
// meaning not armed, once the page has left its room.
const unsigned kAllRoomTimers[] = {kRoomTimerMediaState,   kRoomTimerMarquee,     kRoomTimerSelfWelcome,
                                   kRoomTimerNotice,       kRoomTimerSeatBars,    kRoomTimerInitVideo,
                                   kRoomTimerLayoutSeats,  kRoomTimerLoadMembers, kRoomTimerNoticeRepeat,
                                   kRoomTimerPeriodicHint, kRoomTimerReloadGifts};

// Returns the position of the first firing of id in the page's log of fired timers, or -1 if it
// never fired. For a log of {LoadMembers, SelfWelcome} it gives 0 for the load and 1 for the
// greeting, so comparing the two shows the greeting came after the members loaded.
int IndexOf(const std::vector<unsigned>& fired, unsigned id) {
    for (std::size_t i = 0; i < fired.size(); ++i)
        if (fired[i] == id) return static_cast<int>(i);
    return -1;
}

// Uses RoomTest as it stands: NewPage makes the pages, and each request a page sends is collected
// in sent_.
class RoomLifecycle : public RoomTest {};

TEST_F(RoomLifecycle, FreshPageGreetsOnlyAfterItsMembersAreLoaded) {
    CWndRoom* page = NewPage();
    EXPECT_TRUE(page->InitDone());
    EXPECT_EQ(page->TimerPeriod(kRoomTimerSeatBars), 60000);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerMarquee), 2000);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerLoadMembers), 800) << "armed by the page's set-up";

    Join(page, kRoomA);
    EXPECT_TRUE(page->Joined());
    EXPECT_TRUE(page->MicMuted());
    EXPECT_EQ(page->MediaReady(), 1);
    EXPECT_EQ(page->JoinedOnce(), 1);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerMediaState), 500);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerLoadMembers), 800);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerSelfWelcome), -1) << "a fresh page waits for its chat page and members";
    EXPECT_EQ(page->TimerPeriod(kRoomTimerNotice), -1);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerNoticeRepeat), -1) << "interval 0";
    EXPECT_EQ(page->TimerPeriod(kRoomTimerPeriodicHint), -1) << "interval 0";
    EXPECT_FALSE(page->BrowserReady());

    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));
    EXPECT_EQ(page->TimerPeriod(kRoomTimerSelfWelcome), 800);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerNotice), 800);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerInitVideo), 1000);
    EXPECT_TRUE(page->MemberList()->HasListTimer(CMemberList1::kTimerLoad));
    EXPECT_TRUE(page->MemberList()->HasListTimer(CMemberList1::kTimerRefresh));
    EXPECT_EQ(page->RoomUserCount(), 2);
    EXPECT_TRUE(Traced("to do member list finish"));
    EXPECT_TRUE(Traced("VVVV2 roomid:1001 init video"));

    // Waits until the init-video timer has fired and disarmed itself. By then the fired log holds
    // every timer whose order is checked below.
    ASSERT_TRUE(PumpUntil([&] { return page->TimerPeriod(kRoomTimerInitVideo) == -1; }, 3000));
    const std::vector<unsigned>& fired = page->FiredTimers();
    int load = IndexOf(fired, kRoomTimerLoadMembers);
    ASSERT_GE(load, 0);
    EXPECT_GT(IndexOf(fired, kRoomTimerSelfWelcome), load);
    EXPECT_GT(IndexOf(fired, kRoomTimerNotice), load);
    EXPECT_GT(IndexOf(fired, kRoomTimerInitVideo), load);
    EXPECT_TRUE(page->VideoStarted());
}

// A second join on the same page is the pooled path. JoinedOnce counts joins, so it reads 2 here.
TEST_F(RoomLifecycle, PooledPageGreetsAtOnceAndLoadsItsMembersSooner) {
    CWndRoom* page = NewPage();
    Join(page, kRoomA);
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));
    Leave(page);

    Join(page, kRoomB);
    EXPECT_EQ(page->JoinedOnce(), 2);
    // The pooled page loads members after 500 ms instead of 800. It also arms the greeting at 800
    // ms at once, because its chat page is already loaded from room A.
    EXPECT_EQ(page->TimerPeriod(kRoomTimerLoadMembers), 500);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerSelfWelcome), 800);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerNotice), 800);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerMarquee), 2000);
    EXPECT_TRUE(Traced("音乐房 last largeinfo."));
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));
    EXPECT_EQ(page->RoomUserIds(), (std::vector<std::int32_t>{kAlice, kCarol}));
}

TEST_F(RoomLifecycle, SessionIntervalsArmTheRepeatedNoticeAndHintOnlyWhenPositive) {
    struct Case {
        int notice;
        int hint;
        int expectNotice;
        int expectHint;
    };
    // The intervals are read in seconds and timers are armed in milliseconds, so 30 gives 30000. A
    // zero or negative interval arms nothing, so {-5, -1} leaves both timers at -1.
    const Case cases[] = {
        {0, 0, -1, -1}, {30, 0, 30000, -1}, {0, 45, -1, 45000}, {20, 40, 20000, 40000}, {-5, -1, -1, -1}};
    CWndRoom* page = NewPage();
    for (const Case& c : cases) {
        // The config is changed before each join because the join is where these intervals are
        // read. Leave resets the page before the next case.
        context_->UpdateServiceConfig([&](ServiceConfig& config) {
            config.roomNoticeInterval = c.notice;
            config.sysNoticeInterval = c.hint;
        });
        Join(page, kRoomA);
        EXPECT_EQ(page->TimerPeriod(kRoomTimerNoticeRepeat), c.expectNotice) << c.notice;
        EXPECT_EQ(page->TimerPeriod(kRoomTimerPeriodicHint), c.expectHint) << c.hint;
        Leave(page);
    }
}

// StopRoomTimers disarms just init-video, media-state, self-welcome and marquee. The 60000 ms
// seat-bar timer keeps running.
TEST_F(RoomLifecycle, StopRoomTimersStopsOnlyTheFourOfTheCloseStep) {
    CWndRoom* page = NewPage();
    Join(page, kRoomA);
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));
    ASSERT_GT(page->TimerPeriod(kRoomTimerInitVideo), 0);
    page->StopRoomTimers();
    for (unsigned id : {kRoomTimerInitVideo, kRoomTimerMediaState, kRoomTimerSelfWelcome, kRoomTimerMarquee})
        EXPECT_EQ(page->TimerPeriod(id), -1) << id;
    EXPECT_EQ(page->TimerPeriod(kRoomTimerSeatBars), 60000);
}

// The page leaves room A while its member load is still pending and is reused for B: nothing of A may reach it,
// neither the armed load, nor A's late events and results, nor A's chat lines.
TEST_F(RoomLifecycle, LeavingWhileTheMemberLoadIsPendingLeavesNothingOfTheRoomForTheNext) {
    CWndRoom* page = NewPage();
    Join(page, kRoomA, "欢迎来到灯笼大厅");
    ASSERT_EQ(page->TimerPeriod(kRoomTimerLoadMembers), 800);
    Leave(page);

    EXPECT_EQ(page->RoomId(), 0);
    // After the reset for the pool, every room timer and both member-list timers are disarmed, and
    // the counts, rows and header labels are empty.
    for (unsigned id : kAllRoomTimers) EXPECT_EQ(page->TimerPeriod(id), -1) << id;
    EXPECT_FALSE(page->MemberList()->HasListTimer(CMemberList1::kTimerLoad));
    EXPECT_FALSE(page->MemberList()->HasListTimer(CMemberList1::kTimerRefresh));
    EXPECT_EQ(page->RoomUserCount(), 0);
    EXPECT_EQ(page->MemberList()->RowCount(), 0);
    EXPECT_EQ(page->MemberList()->KnownCount(), 0);
    EXPECT_EQ(Label(page, "label_room_name"), "");
    EXPECT_EQ(Label(page, "label_room_id"), "");

    // The session still lists A's members (another page may hold them); late news of A arrives.
    SetMembers(kRoomA, {Member(kAlice, "alice"), Member(kBob, "bob"), Member(kDave, "dave")});
    // The page now has room 0. Events posted for room A, a count of 99 and a join of dave (word0
    // user, word1 room), must be dropped, and each drop is traced.
    ClearTrace();
    PushPayload count;
    count.word0 = 99;
    PostEvent(page, kRoomA, MSG_ROOM_COUNT, count);
    PushPayload join;
    join.word0 = kDave;
    join.word1 = kRoomA;
    PostEvent(page, kRoomA, MSG_USER_JOIN_ROOM, join);
    Pump(1000);  // past the 800 ms the load was armed with
    EXPECT_EQ(page->RoomUserCount(), 0);
    EXPECT_EQ(page->MemberList()->RowCount(), 0);
    EXPECT_EQ(page->OnlineCount(), 0);
    EXPECT_TRUE(Traced("room:0 drop event of room 1001")) << TraceText();
    // The 800 ms load armed before the leave never fired into the emptied page.
    EXPECT_EQ(IndexOf(page->FiredTimers(), kRoomTimerLoadMembers), -1);

    Join(page, kRoomB, "欢迎来到音乐房");
    // A stale count for A arrives after the join to B. It must change neither B's count nor B's
    // rows.
    PostEvent(page, kRoomA, MSG_ROOM_COUNT, count);
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));
    EXPECT_EQ(page->RoomUserIds(), (std::vector<std::int32_t>{kAlice, kCarol}));
    EXPECT_EQ(page->MemberList()->RowIndexOf(kBob), -1);
    EXPECT_EQ(page->MemberList()->RowIndexOf(kDave), -1);
    EXPECT_EQ(page->OnlineCount(), 0);
    EXPECT_EQ(Label(page, "label_room_name"), "音乐房");
    EXPECT_EQ(Label(page, "label_room_id"), "ID: 1002");
    EXPECT_EQ(Label(page, "label_room_owner"), "") << "bob owns A, not B";
    ASSERT_TRUE(ChatShows(page, "欢迎来到音乐房"))
        << page->ChatBrowser()->GetURL() << " loaded:" << page->ChatBrowser()->IsPageLoaded()
        << " text:" << ChatText(page) << TraceText();
    EXPECT_EQ(ChatText(page).find("灯笼大厅"), std::string::npos) << ChatText(page);
}

// Leaving sends the seat's leave request first whatever seat bit the user holds, then the room's leave request.
TEST_F(RoomLifecycle, ExitLeavesTheSeatForAnySeatBitBeforeLeavingTheRoom) {
    struct Case {
        int status;
        int downKind;  // 0: no seat request
    };
    // The expected seat request follows the seat bit: 1 and 32 give kind 1, 2 through 16 give kind
    // 2, 3 shows that bit 1 wins over bit 2, and 0 and 64 send no seat request.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {8, 2}, {16, 2}, {32, 1}, {3, 1}, {6, 2}, {64, 0}};
    CWndRoom* page = NewPage();
    for (const Case& c : cases) {
        Join(page, kRoomA);
        MemberInfo self = Member(kAlice, "alice");
        self.status = c.status;
        // The user's own member row carries the status under test. The exit reads that status to
        // pick the seat request.
        ASSERT_TRUE(page->AddMember(self));
        sent_.clear();
        // The timers are stopped before the exit, just as the close step does.
        page->StopRoomTimers();
        page->OnNotifyExitRoom();
        EXPECT_FALSE(page->Joined());
        ASSERT_FALSE(sent_.empty());
        if (c.downKind == 0) {
            EXPECT_EQ(Sent(REQ_ROOM_DOWN_VIDEO), 0) << c.status;
        } else {
            ASSERT_EQ(sent_.size(), 2u) << c.status;
            EXPECT_EQ(sent_[0].type, REQ_ROOM_DOWN_VIDEO);
            EXPECT_EQ(sent_[0].data.nValue1, c.downKind) << c.status;
            EXPECT_EQ(sent_[0].data.szSerial.str(), "1001");
        }
        EXPECT_EQ(sent_.back().type, REQ_ROOM_LEAVE);
        EXPECT_EQ(sent_.back().data.nValue1, kRoomA);
        // The session and the page are reset, and A's members are restored with bob as owner, so
        // each case starts from the same room.
        context_->ResetRoom(kRoomA);
        page->ReleaseRoom();
        SetMembers(kRoomA, {Member(kAlice, "alice"), Member(kBob, "bob", kAdminOwner)});
    }
}

// Fixed fields keep whole characters: 14 three-byte characters do not fit 31 bytes, ten do.
TEST_F(RoomLifecycle, FixedFieldsAreCutAtACharacterBoundary) {
    CWndRoom* page = NewPage();
    RoomJoinRecord record;
    record.roomId = kRoomA;
    // At three bytes per character, 14 characters make 42 bytes, which is over 31. The name keeps
    // 10 characters, which is 30 bytes.
    record.name = "灯笼灯笼灯笼灯笼灯笼灯笼灯笼";  // 42 bytes
    record.title2 = std::string(40, 'x') + "灯笼灯笼灯笼灯笼灯笼";
    // The two-byte é would straddle the field's end, so it is dropped whole rather than split.
    record.media = std::string(126, 'm') + "é";
    page->SetRoomId(kRoomA);
    page->OnJoinRoomResponse(record);
    EXPECT_EQ(page->Info().name.str(), "灯笼灯笼灯笼灯笼灯笼");
    // The 40 one-byte x's plus 7 three-byte characters make 61 bytes. An eighth character does not
    // fit.
    EXPECT_EQ(page->Info().title2.str(), std::string(40, 'x') + "灯笼灯笼灯笼灯");
    EXPECT_EQ(page->Info().media.str(), std::string(126, 'm'));
    EXPECT_EQ(page->Info().counter1, 0);
    EXPECT_EQ(Label(page, "label_room_name"), "灯笼灯笼灯笼灯笼灯笼");
}

// Texts the hall hands to the page (a refused request, a ban notice) show in the chat as they were written.
TEST_F(RoomLifecycle, RoomTextsShowInTheChatAsWritten) {
    CWndRoom* page = NewPage();
    Join(page, kRoomA);
    // The texts carry quotes, a backslash, an apostrophe, a newline and a raw multi-byte sequence.
    // All of them must reach the chat as written.
    page->ShowRoomText("10002(bob)已被禁言5分钟");
    page->ShowRoomText("quote \" backslash \\ apostrophe ' end");
    page->ShowRoomText("line1\nline2 \xE2\x80\xA8 sep");
    ASSERT_TRUE(ChatShows(page, "10002(bob)已被禁言5分钟"));
    EXPECT_TRUE(ChatShows(page, "quote \" backslash \\ apostrophe ' end"));
    EXPECT_TRUE(ChatShows(page, "line2"));
}

TEST_F(RoomLifecycle, HeaderShowsStealthOwnerAndTheNetworkState) {
    CWndRoom* page = NewPage();
    // The manager entry with kind kAdminOwner and bob's account as its string names bob as owner.
    // The header shows him as "室主: bob(10002)".
    context_->UpdateRoom(kRoomA, [](RoomEntry& entry) {
        PushPayload owner;
        owner.word0 = kAdminOwner;
        owner.SetA(std::to_string(kBob));
        entry.managers = {owner};
    });
    page->SetRoomId(kRoomA);
    context_->SetRoomWindow(kRoomA, page->GetHWND());
    page->InitRoomState();
    // The third argument to JoinAnswer makes this a stealth join, shown by the stealth label.
    page->InitRoom(JoinAnswer(kRoomA, "进入房间成功", true));
    EXPECT_EQ(Label(page, "label_room_stealth"), "隐身进入");
    EXPECT_EQ(Label(page, "label_room_owner"), "室主: bob(10002)");
    // The header shows the raw network state, here -1.
    page->SetNetState(-1);
    EXPECT_NE(Label(page, "label_room_network").find("-1"), std::string::npos);
    // ResumeRoom counts a re-join in the network label and rearms the member load at 500 ms.
    page->ResumeRoom();
    EXPECT_NE(Label(page, "label_room_network").find("重新进入: 1"), std::string::npos);
    EXPECT_EQ(page->TimerPeriod(kRoomTimerLoadMembers), 500) << "a re-join loads the replaced member set";
    ASSERT_TRUE(PumpUntil([&] { return page->RoomUserCount() == 2; }, 3000));
    EXPECT_EQ(Label(page, "label_room_members"), "成员: 2");
    EXPECT_EQ(Label(page, "label_room_managers"), "管理: 1");
}

TEST_F(RoomLifecycle, FoldingTheRightPanelFoldsTheMemberListWithIt) {
    CWndRoom* page = NewPage();
    Join(page, kRoomA);
    dui::CControlUI* fold = page->PaintManager().FindControl("btnFold");
    ASSERT_NE(fold, nullptr);
    ASSERT_TRUE(page->MemberList()->isVisible());
    // btnFold toggles the right panel and the member list together. A second press brings both
    // back.
    fold->Activate();
    EXPECT_FALSE(page->PaintManager().FindControl("layout_right")->IsVisible());
    EXPECT_FALSE(page->MemberList()->isVisible());
    fold->Activate();
    EXPECT_TRUE(page->PaintManager().FindControl("layout_right")->IsVisible());
    EXPECT_TRUE(page->MemberList()->isVisible());
}

TEST_F(RoomLifecycle, ADestroyedPageTakesNoMoreMessages) {
    CWndRoom* page = NewPage();
    Join(page, kRoomA);
    platform::WindowHandle hwnd = page->GetHWND();
    // Clearing pages_ destroys the page. Its timers are still running from the join at that point.
    pages_.clear();
    Pump(1000);  // timers armed by the join must not fire into the dead page
    // After the page is destroyed, posting to its old window handle fails instead of queuing a
    // message for it.
    EXPECT_FALSE(platform::PostMessage(hwnd, WM_PUSH_EVENT, kRoomA, 0));
}

}  // namespace
