// The hall's join and reconnect rules with the requests it queues recorded instead of sent: debounce, pending
// joins while a room closes, the push status table, stale, refused and unanswered re-binds.
#include <gtest/gtest.h>

#include "HallTestSupport.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CRoomHall.h"
#include "http/CHttpWork.h"

using namespace halltest;

namespace {

class HallLogic : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = GetHallDelays();
        context_ = GetSessionContext();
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
        hall_ = std::make_unique<CRoomHall>();
        hall_->SetRequestSink([this](int type, const tagRequestData& data) { sent_.push_back({type, data}); });
        hall_->SetAskFunction([](const std::string&, const std::string&, int) { return 1; });
        hall_->Create(0, "大厅", dui::WS_POPUP, 0);
        hall_->ResizeClient(1170, 750);
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->TabBar() != nullptr; }));
    }
    void TearDown() override {
        hall_->Close(1);
        Pump(50);
        hall_.reset();
        GetHallDelays() = saved_;
    }

    int Count(int type, int kind = -1) const {
        int n = 0;
        for (const auto& s : sent_)
            if (s.first == type && (kind < 0 || s.second.nValue2 == kind)) ++n;
        return n;
    }
    // The join answer as the HTTP worker posts it.
    void Answer(int roomId, int kind) {
        tagRequestData result;
        result.nValue2 = kind;
        result.szText.Set("进入房间成功");
        result.szAccount.Set("0");
        result.szSerial.Set(std::to_string(roomId));
        CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, result, hall_->GetHWND(), roomId);
        ASSERT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(roomId) != nullptr; }));
    }
    void Rebound(const std::string& client, int accepted) {
        tagRequestData result;
        result.nValue1 = accepted;
        result.szText.Set(client);
        CHttpWork::GetInstance()->PostResult(REQ_RECONNECT, result, hall_->GetHWND(), 0);
        Pump(100);
    }
    void Status(int status) {
        platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_NETWORK, status);
        Pump(50);
    }

    HallDelays saved_;
    SessionContext* context_ = nullptr;
    std::unique_ptr<CRoomHall> hall_;
    std::vector<std::pair<int, tagRequestData>> sent_;
};

TEST_F(HallLogic, SameRoomWithinOneAndAHalfSecondsSendsOnceAndAgainAfter) {
    QElapsedTimer clock;
    clock.start();
    hall_->RequestJoinRoom(1001, 0);
    hall_->RequestJoinRoom(1001, 0);
    Pump(1000);
    // A busy machine can hold the event loop past the debounce; then 1.0 s is not what was tested.
    bool inTime = clock.elapsed() < 1400;
    hall_->RequestJoinRoom(1001, 0);
    const int early = Count(REQ_ROOM_JOIN);
    if (inTime) EXPECT_EQ(early, 1) << "1.0 s after the first request";
    Pump(1600);
    hall_->RequestJoinRoom(1001, 1);
    ASSERT_EQ(Count(REQ_ROOM_JOIN), early + 1) << "1.6 s after the last accepted request";
    EXPECT_EQ(sent_.back().second.szAccount.str(), "1") << "stealth travels with the request";
    EXPECT_EQ(sent_.back().second.szText.str(), "client-1");
    hall_->RequestJoinRoom(0, 0);
    hall_->RequestJoinRoom(-5, 0);
    hall_->RequestJoinRoom(4242, 0);  // not in the catalog
    EXPECT_EQ(Count(REQ_ROOM_JOIN), early + 1);
}

TEST_F(HallLogic, JoinAskedWhileARoomClosesWaitsAndKeepsOnlyTheLastRoomAndItsStealth) {
    hall_->RequestJoinRoom(1001, 0);
    Answer(1001, 0);
    EXPECT_EQ(hall_->CurrentRoomId(), 1001);
    sent_.clear();
    hall_->CloseRoom(1001);
    EXPECT_FALSE(hall_->HallReady());
    hall_->RequestJoinRoom(1001, 0);
    hall_->RequestJoinRoom(1003, 1);
    EXPECT_EQ(hall_->PendingJoin(), 1003);
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 0);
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

TEST_F(HallLogic, StatusTableArmsAndKillsTheReconnectTimer) {
    struct Case {
        int status;
        bool armed;
        int rebinds;
    };
    const Case cases[] = {{-1, true, 0}, {-2, true, 0}, {0, true, 0}, {2, false, 1}, {7, false, 0}};
    for (const Case& c : cases) {
        sent_.clear();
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

    Status(2);
    ASSERT_EQ(Count(REQ_RECONNECT), 1);
    Rebound("an-older-client", 1);
    EXPECT_EQ(Count(REQ_ROOM_JOIN), 0) << "a result naming an old client id is stale";
    Rebound("client-1", 1);
    EXPECT_EQ(Count(REQ_ROOM_JOIN, 1), 2);
    for (const auto& s : sent_)
        if (s.first == REQ_ROOM_JOIN && s.second.nValue1 == 1003) EXPECT_EQ(s.second.szAccount.str(), "1");
    Rebound("client-1", 1);
    EXPECT_EQ(Count(REQ_ROOM_JOIN, 1), 2) << "one re-join per re-bind";

    // Refused re-binds re-join nothing and arm the reconnect; the third in a row ends the session.
    for (int i = 1; i <= 3; ++i) {
        sent_.clear();
        Status(2);
        Rebound("client-1", 0);
        EXPECT_EQ(Count(REQ_ROOM_JOIN), 0);
        if (i < 3) EXPECT_TRUE(hall_->HasTimer(kTimerReconnect));
    }
    EXPECT_TRUE(hall_->SessionEnded());
    EXPECT_FALSE(hall_->HasTimer(kTimerReconnect));
    Status(-1);
    EXPECT_FALSE(hall_->HasTimer(kTimerReconnect)) << "a dead session does not reconnect";
}

TEST_F(HallLogic, UnansweredRebindIsResentThenCountsAsRefused) {
    GetHallDelays().answerTimeoutMs = 300;
    Status(2);
    ASSERT_TRUE(PumpUntil([&] { return Count(REQ_RECONNECT) == 3; }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return hall_->HasTimer(kTimerReconnect); }, 3000));
    Pump(500);
    EXPECT_EQ(Count(REQ_RECONNECT), 3);
}

}  // namespace
