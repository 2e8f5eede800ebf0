// The hall's join and reconnect rules with the requests it queues recorded instead of sent: debounce, pending
// joins while a room closes, the push status table, stale, refused and unanswered re-binds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>

#include "context/LoginIdentity.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CDialogRoommm.h"
#include "hall/CRoomHall.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "platform/text.h"
#include "room/CWndRoom.h"
#include "support/EventLoop.h"
#include "ui/CUIItemButton.h"
#include "ui/CUIRightBottom.h"
#include "ui/UITabButton.h"

using namespace testloop;

namespace {

class HallLogic : public ::testing::Test {
  protected:
    // Each test gets a fresh hall at 1170x750 with a three-room catalog: 1001 open, 1002 locked,
    // 1003 open. Every request the hall would send is recorded in sent_ instead, so tests assert
    // on counts and fields. The delays are saved first so whatever a test changes (join clock,
    // answer timeout) can be put back in TearDown.
    void SetUp() override {
        saved_ = GetHallDelays();
        context_ = GetSessionContext();
        context_->dpi = 96;
        std::vector<RoomRecord> rooms(3);
        rooms[0].serial = 1001;
        rooms[0].name = "灯笼大厅";
        rooms[1].serial = 1002;
        rooms[1].name = "密室";
        rooms[1].locked = true;
        rooms[2].serial = 1003;
        rooms[2].name = "音乐房";
        context_->SetRoomCatalog(rooms);
        context_->SetClientToken("client-1");
        MakeHall(1170, 750);
    }
    // The hall is closed before the delays, the room page factory (which the theme test swaps for
    // ThemedPage) and dpi 96 (which the 144 dpi test changes) are restored. This way the next test
    // starts from the defaults.
    void TearDown() override {
        CloseHall();
        GetHallDelays() = saved_;
        SetRoomPageFactory([] { return std::make_unique<CWndRoom>("room_center.xml"); });
        context_->dpi = 96;
    }
    // The sink records type and data in order instead of sending. The ask function answers 1 to
    // every prompt, so no box waits for a click. The hall counts as laid out once TabBar exists.
    // An ASSERT inside this void helper only returns from the helper, so the calling test carries
    // on after a failure here.
    void MakeHall(int width, int height) {
        hall_ = std::make_unique<CRoomHall>();
        hall_->SetRequestSink([this](int type, const tagRequestData& data) { sent_.push_back({type, data}); });
        hall_->SetAskFunction([](const std::string&, const std::string&, int) { return 1; });
        hall_->Create(0, "大厅", dui::WS_POPUP, 0);
        hall_->ResizeClient(width, height);
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->TabBar() != nullptr; }));
    }
    // Does nothing when no hall exists, so TearDown after a test that already closed the hall is
    // harmless. The 50 ms pump after Close lets the queued close handling run before the object is
    // destroyed.
    void CloseHall() {
        if (!hall_) return;
        hall_->Close(1);
        Pump(50);
        hall_.reset();
    }

    // Counts recorded requests of one type. When kind is 0 or more, nValue2 must equal it too. For
    // example, Count(REQ_ROOM_JOIN, 1) counts only joins with nValue2 1, which is how the re-bind
    // tests count re-joins apart from first joins.
    int Count(int type, int kind = -1) const {
        int n = 0;
        for (const auto& s : sent_)
            if (s.first == type && (kind < 0 || s.second.nValue2 == kind)) ++n;
        return n;
    }
    // The join answer as the HTTP worker posts it.
    void Answer(int roomId, int kind) {
        // Success is shown by szText, with the stealth as szAccount "0" and the room id both in
        // szSerial and as the post's last argument. The helper then waits until the hall has a
        // page for that room.
        tagRequestData result;
        result.nValue2 = kind;
        result.szText.Set("进入房间成功");
        result.szAccount.Set("0");
        result.szSerial.Set(std::to_string(roomId));
        CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, result, hall_->GetHWND(), roomId);
        ASSERT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(roomId) != nullptr; }));
    }
    // The re-bind answer as the HTTP worker posts it; a refusal carries the service's error and "msg".
    void Rebound(const std::string& client, int accepted, int error = 0, const std::string& msg = {}) {
        // nValue1 is the accepted flag and nValue2 the service error. szText is the client id the
        // hall compares with its token "client-1". The 100 ms pump lets the hall act before the
        // caller checks.
        tagRequestData result;
        result.nValue1 = accepted;
        result.nValue2 = error;
        result.szText.Set(client);
        result.szParam.Set(msg);
        CHttpWork::GetInstance()->PostResult(REQ_RECONNECT, result, hall_->GetHWND(), 0);
        Pump(100);
    }
    // Network state reaches the hall as HALL_CMD_NETWORK with the status as the last message
    // parameter; the status table test lists what each value does.
    void Status(int status) {
        platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_NETWORK, status);
        Pump(50);
    }

    // Delays as they were before the test, restored in TearDown.
    HallDelays saved_;
    SessionContext* context_ = nullptr;
    std::unique_ptr<CRoomHall> hall_;
    // Recorded requests in sink order; tests clear it to count from a known point.
    std::vector<std::pair<int, tagRequestData>> sent_;
};

TEST_F(HallLogic, SameRoomWithinOneAndAHalfSecondsSendsOnceAndAgainAfter) {
    // The debounce reads the hall's clock seam, so every step is judged at an exact time.
    std::int64_t now = 500000;
    GetHallDelays().joinClockMs = [&now] { return now; };
    struct Step {
        std::int64_t at;  // ms after the first request
        int room;
        int stealth;
        int sentSoFar;
    };
    // A request for the same room is held while now minus that room's stamp is at most 1500. For
    // example, 3001 - 1501 = 1500 is held, while 3002 - 1501 = 1501 is sent and renews the stamp.
    const Step steps[] = {
        {0, 1001, 0, 1},    {0, 1001, 0, 1},     // the same moment
        {1500, 1001, 0, 1},                      // 1.5 s is still the same request
        {1501, 1001, 1, 2},                      // past it: sent again, the stamp renewed
        {1502, 1003, 0, 3}, {1600, 1003, 0, 3},  // each room has a stamp of its own
        {3001, 1001, 0, 3},                      // 1500 ms after the renewed stamp
        {3002, 1001, 0, 4},
    };
    const std::int64_t first = now;
    // The clock is set before each call and the running total checked right after it, so a failure
    // names the exact step.
    for (const Step& step : steps) {
        now = first + step.at;
        hall_->RequestJoinRoom(step.room, step.stealth);
        ASSERT_EQ(Count(REQ_ROOM_JOIN), step.sentSoFar) << "room " << step.room << " at " << step.at << " ms";
    }
    // sent_[1] is the join sent at 1501 ms with stealth 1. It carries the room in nValue1, the
    // stealth in szAccount and the client token in szText.
    ASSERT_EQ(sent_[1].second.nValue1, 1001);
    EXPECT_EQ(sent_[1].second.szAccount.str(), "1") << "stealth travels with the request";
    EXPECT_EQ(sent_[1].second.szText.str(), "client-1");
    EXPECT_EQ(sent_[2].second.nValue1, 1003);
    // Ten seconds on, no stamp holds anything, so these three are refused for their ids alone:
    // zero, a negative id and one outside the catalog leave the total at 4.
    now += 10000;
    hall_->RequestJoinRoom(0, 0);
    hall_->RequestJoinRoom(-5, 0);
    hall_->RequestJoinRoom(4242, 0);  // not in the catalog
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 4);
}

TEST_F(HallLogic, LobbyRoomLinksJoinOnlyAWholeRoomIdThatFits) {
    std::int64_t now = 900000;
    // Each read of the clock moves it 10 s ahead, so the debounce never holds a case and only the
    // parse decides.
    GetHallDelays().joinClockMs = [&now] { return now += 10000; };  // never within the debounce
    struct Case {
        const char* argument;
        int joined;  // the room asked for, 0 for none
    };
    // Only plain decimal digits, optionally followed by one slash, that fit in an int are
    // accepted. There is no sign, no leading space and no other suffix. 2147483648 is one past the
    // largest 32-bit int.
    const Case cases[] = {
        {"1001", 1001},     {"1003/", 1003}, {"4294968297", 0},  // 2^32 + 1001 must not wrap to 1001
        {"99999999999", 0}, {"0", 0},        {"", 0},           {"-1001", 0},
        {"1001abc", 0},     {" 1001", 0},    {"+1001", 0},      {"2147483648", 0},
    };
    ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby() != nullptr; }));
    // Both commands take the same argument. Each case is checked twice: LobbyRoomId directly, then
    // a synchronous SendMessage to the lobby with the text pointer as lParam, with a 30 ms pump so
    // the join reaches the sink.
    for (int command : {PAGE_CMD_TRY_ROOM, PAGE_CMD_TRY_HIDE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "command " << command << " \"" << c.argument << "\"");
            EXPECT_EQ(c.joined, LobbyRoomId(c.argument));
            sent_.clear();
            platform::SendMessage(hall_->Lobby()->GetHWND(), WM_PAGE_COMMAND, static_cast<platform::WPARAM>(command),
                                  reinterpret_cast<platform::LPARAM>(c.argument));
            Pump(30);
            ASSERT_EQ(Count(REQ_ROOM_JOIN), c.joined ? 1 : 0);
            if (c.joined) EXPECT_EQ(sent_[0].second.nValue1, c.joined);
        }
    }
    // A null argument yields 0, like an empty one.
    EXPECT_EQ(0, LobbyRoomId(nullptr));
}

TEST_F(HallLogic, FailedFirstJoinAsksAndReleasesTheRoomAtOnce) {
    std::int64_t now = 500000;
    GetHallDelays().joinClockMs = [&now] { return now; };
    std::vector<std::string> asked;
    hall_->SetAskFunction([&](const std::string&, const std::string& text, int) {
        asked.push_back(text);
        return 1;
    });
    hall_->RequestJoinRoom(1003, 1);
    ASSERT_EQ(Count(REQ_ROOM_JOIN), 1);
    // What the HTTP worker posts when the join got no answer at all.
    tagRequestData failed;
    // nValue1 -1 marks a join with no answer. szAccount carries the stealth and szSerial the room.
    failed.nValue1 = -1;
    failed.szAccount.Set("1");
    failed.szSerial.Set("1003");
    CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, failed, hall_->GetHWND(), 1003);
    // Up to 3 s for the failure prompt; the ask function records its text.
    ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }, 3000));
    EXPECT_EQ(asked, std::vector<std::string>{"进入房间失败."});
    EXPECT_EQ(hall_->FindRoomPage(1003), nullptr);
    // The clock has not moved, so this second send shows the failure cleared 1003's debounce
    // stamp.
    hall_->RequestJoinRoom(1003, 1);  // the same moment: no debounce holds the room any more
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 2);
}

TEST_F(HallLogic, JoinAskedWhileARoomClosesWaitsAndKeepsOnlyTheLastRoomAndItsStealth) {
    hall_->RequestJoinRoom(1001, 0);
    Answer(1001, 0);
    EXPECT_EQ(hall_->CurrentRoomId(), 1001);
    sent_.clear();
    // Once CloseRoom starts, the hall is not ready. Joins asked until the close finishes are not
    // sent; they are kept as one pending join, so 1001 and then 1003 leaves only 1003.
    hall_->CloseRoom(1001);
    EXPECT_FALSE(hall_->HallReady());
    hall_->RequestJoinRoom(1001, 0);
    hall_->RequestJoinRoom(1003, 1);
    EXPECT_EQ(hall_->PendingJoin(), 1003);
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 0);
    // When the hall is ready again, exactly one join goes out, for the last room asked, with the
    // stealth given with it.
    ASSERT_TRUE(PumpUntil([&] { return hall_->HallReady() && Count(REQ_ROOM_JOIN) > 0; }));
    ASSERT_EQ(Count(REQ_ROOM_JOIN), 1);
    EXPECT_EQ(sent_.back().second.nValue1, 1003);
    EXPECT_EQ(sent_.back().second.szAccount.str(), "1") << "the deferred join keeps its stealth";
    EXPECT_EQ(hall_->GetWindowText(), "大厅");
    // The closed page forgot its room: 1001 can be joined again at once.
    Pump(1600);
    hall_->RequestJoinRoom(1001, 0);
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 2);
}

TEST_F(HallLogic, JoinQueuedForTheRoomBeingClosedKeepsItsStealth) {
    struct Case {
        int queued;
        int stealth;
    };
    // 1001 is the room that closes: closing it forgets what it knew of its last join, not of the queued one.
    const Case cases[] = {{1001, 1}, {1001, 0}, {1003, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("queued " + std::to_string(c.queued) + " stealth " + std::to_string(c.stealth));
        // The first join of 1001 uses the opposite stealth. In the 1001 cases, a queued join that
        // took the closed room's remembered stealth would send the wrong szAccount.
        hall_->RequestJoinRoom(1001, 1 - c.stealth);
        Answer(1001, 0);
        sent_.clear();
        hall_->CloseRoom(1001);
        hall_->RequestJoinRoom(c.queued, c.stealth);
        EXPECT_EQ(Count(REQ_ROOM_JOIN), 0);
        ASSERT_TRUE(PumpUntil([&] { return hall_->HallReady() && Count(REQ_ROOM_JOIN) > 0; }));
        ASSERT_EQ(Count(REQ_ROOM_JOIN), 1);
        EXPECT_EQ(sent_.back().second.nValue1, c.queued);
        EXPECT_EQ(sent_.back().second.szAccount.str(), c.stealth ? "1" : "0");
        // Answered, then closed again for the next case.
        Answer(c.queued, 0);
        // The queued room is closed too and the loop waits for a ready, empty hall, so each case
        // starts like the first.
        hall_->CloseRoom(c.queued);
        ASSERT_TRUE(PumpUntil([&] { return hall_->HallReady() && hall_->OpenRooms().empty(); }));
    }
}

TEST_F(HallLogic, ClosingOrLeavingABackgroundTabKeepsTheRoomOnScreen) {
    enum class How { kCloseBox, kKicked };
    struct Case {
        const char* name;
        How how;
        int closed;
        int shownAfter;  // 0: the lobby
    };
    const Case cases[] = {
        {"close box on a background tab", How::kCloseBox, 1001, 1003},
        {"kicked from a background room", How::kKicked, 1001, 1003},
        {"close box on the room on screen", How::kCloseBox, 1003, 0},
        {"kicked from the room on screen", How::kKicked, 1003, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rooms are joined and 1003 is then selected, so 1001 is the background tab.
        for (int room : {1001, 1003}) {
            hall_->RequestJoinRoom(room, 0);
            Answer(room, 0);
        }
        hall_->SelectRoom(1003);
        ASSERT_EQ(hall_->CurrentRoomId(), 1003);
        // The close box calls CloseRoom directly. A kick arrives as HALL_CMD_KICKED with the room
        // as the last parameter; both paths must end the same way.
        if (c.how == How::kCloseBox)
            hall_->CloseRoom(c.closed);
        else
            platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_KICKED, c.closed);
        ASSERT_TRUE(PumpUntil([&] { return hall_->HallReady() && hall_->FindRoomPage(c.closed) == nullptr; }));
        Pump(300);  // the select timer of the last join has fired too
        // Closing background 1001 keeps 1003 on screen. Closing 1003, the room on screen, falls
        // back to the lobby, whose tab is named "0".
        EXPECT_EQ(hall_->CurrentRoomId(), c.shownAfter);
        std::string shownTab = std::to_string(c.shownAfter);
        ASSERT_NE(hall_->TabBar()->FindTab(shownTab), nullptr);
        EXPECT_TRUE(hall_->TabBar()->FindTab(shownTab)->IsSelected());
        if (c.shownAfter != 0) {
            auto* page = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(c.shownAfter));
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->Active());
            EXPECT_TRUE(page->IsWindowVisible());
            EXPECT_FALSE(hall_->Lobby()->IsWindowVisible());
            // A room on screen titles the hall with its catalog name followed by the user's own id
            // in parentheses; the lobby restores "大厅".
            EXPECT_EQ(hall_->GetWindowText(), "音乐房(" + std::to_string(context_->SelfUserId()) + ")");
        } else {
            EXPECT_EQ(hall_->GetWindowText(), "大厅");
        }
        // Every room left open is closed and the hall allowed to settle, so the next case starts
        // with no tabs but the lobby.
        for (int room : hall_->OpenRooms()) hall_->CloseRoom(room);
        ASSERT_TRUE(PumpUntil([&] { return hall_->HallReady() && hall_->OpenRooms().empty(); }));
    }
}

TEST_F(HallLogic, JoinAnsweredAfterCloseAllOrTheSessionsEndOpensNoPageAndLeaves) {
    enum class Then { kCloseAll, kSessionEnds };
    for (Then then : {Then::kCloseAll, Then::kSessionEnds}) {
        SCOPED_TRACE(then == Then::kCloseAll ? "close all" : "session ends");
        // The hall is rebuilt per case because the session-end case leaves it ended.
        CloseHall();
        MakeHall(1170, 750);
        sent_.clear();
        hall_->RequestJoinRoom(1001, 0);
        Answer(1001, 0);
        // The 1003 join is sent but left unanswered until after the rooms are gone.
        hall_->RequestJoinRoom(1003, 1);  // its answer is still on the way
        if (then == Then::kCloseAll) {
            platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_CLOSE_ALL_ROOMS, 0);
        } else {
            // Status 2 sends a re-bind, and its refusal with 1002 is the login-elsewhere case that
            // ends the session.
            Status(2);
            Rebound("client-1", 0, 1002, "您的账号在其他地方登录");
            ASSERT_TRUE(hall_->SessionEnded());
        }
        ASSERT_TRUE(PumpUntil([&] { return hall_->OpenRooms().empty(); }));
        int leavesBefore = Count(REQ_ROOM_LEAVE);
        // The late success for 1003 must open no page. It must send exactly one leave, with the
        // room in both nValue1 and szSerial.
        tagRequestData result;
        result.szText.Set("进入房间成功");
        result.szAccount.Set("1");
        result.szSerial.Set("1003");
        CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, result, hall_->GetHWND(), 1003);
        Pump(300);
        EXPECT_EQ(hall_->FindRoomPage(1003), nullptr);
        EXPECT_TRUE(hall_->OpenRooms().empty());
        ASSERT_EQ(Count(REQ_ROOM_LEAVE), leavesBefore + 1) << "the service hears that the user is not there";
        EXPECT_EQ(sent_.back().first, REQ_ROOM_LEAVE);
        EXPECT_EQ(sent_.back().second.nValue1, 1003);
        EXPECT_EQ(sent_.back().second.szSerial.str(), "1003");
        // Delays are put back after each case as well as in TearDown.
        GetHallDelays() = saved_;
    }
}

TEST_F(HallLogic, StatusTableArmsAndKillsTheReconnectTimer) {
    struct Case {
        int status;
        bool armed;
        int rebinds;
    };
    // Statuses -1, -2 and 0 arm the reconnect timer without a re-bind. Status 2 sends one re-bind
    // and kills the timer. Status 7 does neither, so the timer armed by the preceding -1 is still
    // there.
    const Case cases[] = {{-1, true, 0}, {-2, true, 0}, {0, true, 0}, {2, false, 1}, {7, false, 0}};
    for (const Case& c : cases) {
        sent_.clear();
        // Each case kills the timer, then arms it with -1, so the case's status always meets an
        // armed timer.
        hall_->KillTimer(kTimerReconnect);
        Status(-1);  // an earlier failure armed the timer
        Status(c.status);
        EXPECT_EQ(hall_->HasTimer(kTimerReconnect), c.armed || c.status == 7) << "status " << c.status;
        EXPECT_EQ(Count(REQ_RECONNECT), c.rebinds) << "status " << c.status;
    }
}

TEST_F(HallLogic, RebindRejoinsEveryRoomOnceAndIgnoresStaleOrRefusedResults) {
    hall_->RequestJoinRoom(1001, 0);
    Answer(1001, 0);
    hall_->RequestJoinRoom(1003, 1);
    Answer(1003, 0);
    sent_.clear();

    // Status 2 with both rooms open sends a single re-bind.
    Status(2);
    ASSERT_EQ(Count(REQ_RECONNECT), 1);
    Rebound("an-older-client", 1);
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 0) << "a result naming an old client id is stale";
    // The accepted re-bind for the current client re-joins both rooms once, each marked with
    // nValue2 1; the loop below checks 1003 keeps stealth "1".
    Rebound("client-1", 1);
    EXPECT_EQ(Count(REQ_ROOM_JOIN, 1), 2);
    for (const auto& s : sent_)
        if (s.first == REQ_ROOM_JOIN && s.second.nValue1 == 1003) EXPECT_EQ(s.second.szAccount.str(), "1");
    // A second acceptance with no new re-bind behind it sends no re-join.
    Rebound("client-1", 1);
    EXPECT_EQ(Count(REQ_ROOM_JOIN, 1), 2) << "one re-join per re-bind";

    // Refusals that do not end the session re-join nothing and back off: 10 s, then 20 s for as long as they go
    // on; the session stays.
    const int delays[] = {10000, 20000, 20000, 20000, 20000};
    // Each round re-binds and is refused with error 500. Nothing is re-joined, the timer is armed,
    // and the delay goes 10 s first and then stays at 20 s.
    for (int expected : delays) {
        sent_.clear();
        Status(2);
        Rebound("client-1", 0, 500, "服务器繁忙");
        EXPECT_EQ(Count(REQ_ROOM_JOIN), 0);
        EXPECT_TRUE(hall_->HasTimer(kTimerReconnect));
        EXPECT_EQ(hall_->ReconnectDelay(), expected);
    }
    EXPECT_FALSE(hall_->SessionEnded());
    EXPECT_EQ(hall_->EndResult(), 0u);
    // An accepted re-bind starts the back-off over.
    Status(2);
    Rebound("client-1", 1);
    Status(2);
    Rebound("client-1", 0);
    EXPECT_EQ(hall_->ReconnectDelay(), 10000);
    EXPECT_EQ(hall_->OpenRooms().size(), 2u);
}

// What a refused re-bind leads to, by the service's error: only "logged in elsewhere" ends the session; a session
// the service forgot is logged in again with the remembered password, or the form is asked for with the reason.
TEST_F(HallLogic, RefusedRebindIsWordedAndHandledByTheServiceError) {
    struct Case {
        const char* what;
        int error;
        const char* msg;
        const char* remembered;  // what the keyring holds for the account
        bool ended;              // login elsewhere: rooms closed, the notice and the form for another login
        bool autoLogin;          // a login request sent by the hall itself
        bool form;               // the login form asked for over the hall
        const char* notice;
    };
    const Case cases[] = {
        {"logged in elsewhere", 1002, "您的账号在其他地方登录", "lantern", true, false, false, ""},
        {"expired, password remembered", 401, "", "lantern", false, true, false, ""},
        {"expired, nothing remembered", 401, "", "", false, false, true, "登录已失效，请重新登录"},
        {"expired, the service's own words", 401, "会话已过期", "", false, false, true, "会话已过期"},
        {"service error", 500, "服务器繁忙", "lantern", false, false, false, ""},
        {"no answer", 0, "", "lantern", false, false, false, ""},
    };
    // A fresh hall per case, since the login-elsewhere case ends the session.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseHall();
        MakeHall(1170, 750);
        // The identity names "alice". The lookup records which account it was asked for and
        // returns the case's remembered password.
        CurrentLoginIdentity() = LoginIdentity{"alice", 0};
        std::string remembered = c.remembered;
        std::string asked;
        hall_->SetPasswordLookup([remembered, &asked](const std::string& account) {
            asked = account;
            return remembered;
        });
        std::vector<std::string> boxes;
        hall_->SetAskFunction([&boxes](const std::string&, const std::string& text, int) {
            boxes.push_back(text);
            return 1;
        });
        hall_->RequestJoinRoom(1001, 0);
        Answer(1001, 0);
        sent_.clear();
        Status(2);
        Rebound("client-1", 0, c.error, c.msg);
        // Only the ended case waits for kHallResultRelogin; the others get a fixed 200 ms.
        if (c.ended)
            ASSERT_TRUE(PumpUntil([&] { return hall_->EndResult() == kHallResultRelogin; }));
        else
            Pump(200);
        EXPECT_EQ(hall_->SessionEnded(), c.ended);
        EXPECT_EQ(Count(REQ_USER_LOGIN), c.autoLogin ? 1 : 0);
        // The automatic login carries the account in szSerial and the remembered password in
        // szAccount.
        if (c.autoLogin) {
            EXPECT_EQ(asked, "alice");
            EXPECT_EQ(sent_.back().second.szSerial.str(), "alice");
            EXPECT_EQ(sent_.back().second.szAccount.str(), "lantern");
        }
        // The form is asked for when EndResult is kHallResultSessionExpired. The notice is the
        // service's msg when one is given, otherwise the default wording (compare the last two 401
        // cases).
        EXPECT_EQ(hall_->EndResult() == kHallResultSessionExpired, c.form);
        EXPECT_EQ(hall_->ReloginNotice(), c.notice);
        if (c.form) EXPECT_EQ(hall_->ReloginAccount(), "alice");
        bool elsewhereBox = false;
        for (const std::string& box : boxes) elsewhereBox = elsewhereBox || box == "您的帐号在异地登录,将被退出";
        EXPECT_EQ(elsewhereBox, c.ended) << "the login-elsewhere notice only for a login elsewhere";
        if (!c.ended) EXPECT_EQ(hall_->OpenRooms(), std::vector<int>{1001}) << "the rooms stay open";
        // Only the 500 and no-answer cases keep a back-off timer; an ended session, an automatic
        // login and the form each leave none.
        EXPECT_EQ(hall_->HasTimer(kTimerReconnect), !c.ended && !c.autoLogin && !c.form) << "back-off only";
    }
    CurrentLoginIdentity() = LoginIdentity{};
}

TEST_F(HallLogic, LoginAfterAnExpiredSessionRebindsAndRejoinsEveryRoomWithItsPasswordAndStealth) {
    CurrentLoginIdentity() = LoginIdentity{"alice", 0};
    std::string remembered = "lantern";
    hall_->SetPasswordLookup([&remembered](const std::string&) { return remembered; });
    hall_->RequestJoinRoom(1001, 0);
    Answer(1001, 0);
    hall_->RequestJoinRoom(1003, 1);
    Answer(1003, 0);
    // Posts a login result with the error in nValue1 and the given wParam. Success uses 0; the
    // refusal case passes RESULT_TIP with error 1001.
    auto loginAnswer = [&](int wParam, int error) {
        tagRequestData result;
        result.nValue1 = error;
        result.szText.Set(error == 0 ? "10001" : "用户名或密码错误");
        CHttpWork::GetInstance()->PostResult(REQ_USER_LOGIN, result, hall_->GetHWND(), wParam);
        Pump(100);
    };
    // Maps each re-joined room (nValue2 1) to the stealth it was sent with; comparing with both
    // checks every room came back once with its own stealth.
    auto rejoined = [&] {
        std::map<int, std::string> stealth;
        for (const auto& s : sent_)
            if (s.first == REQ_ROOM_JOIN && s.second.nValue2 == 1) stealth[s.second.nValue1] = s.second.szAccount.str();
        return stealth;
    };
    const std::map<int, std::string> both{{1001, "0"}, {1003, "1"}};

    // Automatic: the remembered password logs in, the re-bind follows, its acceptance re-joins both rooms.
    sent_.clear();
    Status(2);
    Rebound("client-1", 0, 401, "");
    ASSERT_TRUE(PumpUntil([&] { return Count(REQ_USER_LOGIN) == 1; }));
    // A failure status during the login leaves no reconnect timer armed.
    Status(-1);
    EXPECT_FALSE(hall_->HasTimer(kTimerReconnect)) << "no reconnect of its own while the login runs";
    loginAnswer(0, 0);
    // Two re-binds: the one Status(2) sent, and the one that follows the successful login.
    ASSERT_EQ(Count(REQ_RECONNECT), 2);
    Rebound("client-1", 1);
    EXPECT_EQ(rejoined(), both);
    EXPECT_EQ(hall_->EndResult(), 0u);

    // Once per expiry: a session refused again before a re-bind was accepted goes to the form.
    sent_.clear();
    Status(2);
    Rebound("client-1", 0, 401, "");
    ASSERT_TRUE(PumpUntil([&] { return Count(REQ_USER_LOGIN) == 1; })) << "a new expiry tries again";
    loginAnswer(0, 0);
    Rebound("client-1", 0, 401, "");
    EXPECT_EQ(hall_->EndResult(), kHallResultSessionExpired);
    EXPECT_EQ(Count(REQ_USER_LOGIN), 1);

    // A refused automatic login asks for the form too; after the form's login the rooms are re-joined.
    hall_->ResumeSession();
    Rebound("client-1", 1);
    sent_.clear();
    Status(2);
    Rebound("client-1", 0, 401, "");
    ASSERT_TRUE(PumpUntil([&] { return Count(REQ_USER_LOGIN) == 1; }));
    // A refused automatic login goes to the form with the default notice, and no room is re-joined
    // yet.
    loginAnswer(RESULT_TIP, 1001);
    EXPECT_EQ(hall_->EndResult(), kHallResultSessionExpired);
    EXPECT_EQ(hall_->ReloginNotice(), "登录已失效，请重新登录");
    EXPECT_TRUE(rejoined().empty());
    // ResumeSession clears the end result and sends a re-bind, whose acceptance re-joins both
    // rooms with their stealth.
    hall_->ResumeSession();
    EXPECT_EQ(hall_->EndResult(), 0u);
    ASSERT_EQ(Count(REQ_RECONNECT), 2);
    Rebound("client-1", 1);
    EXPECT_EQ(rejoined(), both);
    EXPECT_FALSE(hall_->SessionEnded());
    CurrentLoginIdentity() = LoginIdentity{};
}

TEST_F(HallLogic, UnansweredRebindIsResentThenCountsAsRefused) {
    // With a 300 ms answer timeout, an unanswered re-bind is sent three times in all and then
    // treated as refused, arming the back-off timer. The extra 500 ms shows no fourth send
    // follows.
    GetHallDelays().answerTimeoutMs = 300;
    Status(2);
    ASSERT_TRUE(PumpUntil([&] { return Count(REQ_RECONNECT) == 3; }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return hall_->HasTimer(kTimerReconnect); }, 3000));
    Pump(500);
    EXPECT_EQ(Count(REQ_RECONNECT), 3);
}

// A page that counts the theme broadcasts it receives.
class ThemedPage : public CWndRoom {
  public:
    ThemedPage() : CWndRoom("room_center.xml") {}
    // The base handler runs first, then themes counts the call.
    void ApplyTheme() override {
        CWndRoom::ApplyTheme();
        ++themes;
    }
    int themes = 0;
};

TEST_F(HallLogic, LayoutAt144DpiScalesTheBandAndTheLobbyPanel) {
    CloseHall();
    context_->dpi = 144;
    MakeHall(1755, 1125);
    hall_->RequestJoinRoom(1001, 0);
    Answer(1001, 0);
    hall_->SelectRoom(0);
    hall_->ResizeClient(1755, 1125);
    // 65 * 1.5 = 97.5, truncated to 97.
    const int band = static_cast<int>(65 * 1.5);  // 97
    dui::CControlUI* space = hall_->Lobby()->PaintManager().FindControl("panel_space");
    ASSERT_NE(space, nullptr);
    // Timer 1022 lays the lobby panel out; under load it may fire well after its interval.
    PumpUntil(
        [&] {
            return hall_->Lobby()->GetWidget()->geometry().height() == 1125 - band - 1 &&
                   space->GetFixedWidth() == hall_->Lobby()->PaintManager().Scale(116);
        },
        5000);
    QSize client = hall_->GetWidget()->size();
    ASSERT_EQ(client, QSize(1755, 1125));
    // The lobby sits 1 px in from left, right and bottom below the band. The room page is inset 2
    // px, giving 1751 x 1025.
    EXPECT_EQ(hall_->Lobby()->GetWidget()->geometry(), QRect(1, band, 1755 - 2, 1125 - band - 1));
    auto* page = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(1001));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetWidget()->geometry(), QRect(1, band, 1755 - 4, 1125 - band - 3));

    // W = trunc((trunc(trunc((trunc(H - 64s) - trunc(50s)) / 3 - 21s) / 0.76) - trunc(80s) - trunc(55s)) / s),
    // worked by hand for H = 1125, s = 1.5: (1029 - 75) / 3 = 318; 286; 376; 376 - 120 - 82 = 174; 116.
    EXPECT_TRUE(space->IsVisible());
    EXPECT_EQ(space->GetFixedWidth(), hall_->Lobby()->PaintManager().Scale(116));

    // At the least height the width would be negative (-37): the side space is hidden instead of sharing the rest.
    hall_->ResizeClient(1755, 600);
    PumpUntil([&] { return !space->IsVisible(); }, 5000);
    EXPECT_FALSE(space->IsVisible());
    EXPECT_EQ(hall_->Lobby()->GetWidget()->geometry(), QRect(1, band, 1755 - 2, 600 - band - 1));
}

TEST_F(HallLogic, ThemeBroadcastReachesTheHallItsPagesThePromptAndTheCornerNotice) {
    // The factory is swapped before the hall is rebuilt, so the pages for 1001 and 1003 are
    // ThemedPage.
    SetRoomPageFactory([] { return std::make_unique<ThemedPage>(); });
    CloseHall();
    MakeHall(1170, 750);
    hall_->RequestJoinRoom(1001, 0);
    Answer(1001, 0);
    hall_->RequestJoinRoom(1003, 0);
    Answer(1003, 0);
    // Joining locked 1002 opens the password dialog. It is hidden but kept, so the broadcast still
    // reaches it.
    hall_->RequestJoinRoom(1002, 0);  // locked: the prompt opens
    ASSERT_NE(hall_->PasswordDialog(), nullptr);
    hall_->PasswordDialog()->ShowWindow(false);
    ShowCornerNotice("theme", kCornerTypePlain);

    // A skin id counts only below the table's size: records 0..6 without colours, then the chosen one.
    for (int id = static_cast<int>(context_->ThemeCount()); id < 7; ++id) {
        ThemeRecord filler;
        filler.id = id;
        context_->PutTheme(filler);
    }
    ThemeRecord theme;
    theme.id = 7;
    theme.primary = u"#FF8E44AD";
    theme.button = u"#FF6C3483";
    theme.buttonHot = u"#FF9B59B6";
    context_->PutTheme(theme);
    int savedSkin = context_->SkinId();
    context_->SetSkinId(7);
    std::map<int, int> before;
    // Counts are taken before the broadcast, so theme applications made while the pages opened do
    // not count.
    for (int room : {1001, 1003}) before[room] = dynamic_cast<ThemedPage*>(hall_->FindRoomPage(room))->themes;

    // One broadcast must reach each page exactly once. It recolours the hall's mainlayout with the
    // primary colour, the dialog's commit button with the button colour, and the corner notice's
    // border with the primary colour.
    platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_THEME, 0);
    Pump(100);
    for (int room : {1001, 1003})
        EXPECT_EQ(dynamic_cast<ThemedPage*>(hall_->FindRoomPage(room))->themes, before[room] + 1) << room;
    EXPECT_EQ(hall_->PaintManager().FindControl("mainlayout")->GetBkColor(), 0xFF8E44ADu);
    EXPECT_EQ(hall_->PasswordDialog()->PaintManager().FindControl("btncommit")->GetBkColor(), 0xFF6C3483u);
    ASSERT_NE(GetCornerNotice(), nullptr);
    dui::CControlUI* frame = GetCornerNotice()->PaintManager().FindControl("mainlayout");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetBorderColor(), 0xFF8E44ADu);
    // The skin id is put back, and the corner notice hidden, for the tests that follow.
    context_->SetSkinId(savedSkin);
    GetCornerNotice()->ShowWindow(false);
}

}  // namespace
