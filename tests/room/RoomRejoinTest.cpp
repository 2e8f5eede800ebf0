// A room page across reconnects: a re-join refreshes the page quietly with one line in the own area, a line typed
// while the room cannot take it stays in the input, and a refused or unanswered re-join leaves the page out of its
// room until the hall's next try brings it back.
#include <gtest/gtest.h>

#include "RoomTestSupport.h"
#include "hall/CRoomHall.h"
#include "platform/text.h"

using namespace roomtest;

namespace {

struct Line {
    int kind;
    std::string html;
};

int CountIn(const std::vector<Line>& lines, const std::string& part) {
    int n = 0;
    for (const Line& line : lines)
        if (line.html.find(part) != std::string::npos) ++n;
    return n;
}

class RoomRejoin : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        context_->UpdateRoom(kRoomA, [](RoomEntry& entry) {
            entry.notice = u"今晚八点开播";
            entry.greeting = u"欢迎光临";
        });
    }

    // A joined page whose lines are recorded, after its greeting, join line and notice were written.
    CWndRoom* GreetedPage() {
        CWndRoom* page = NewPage();
        page->SetChatLineSink([this](int kind, int, const std::string& html) { lines_.push_back({kind, html}); });
        page->SetChatSendSink([this](const std::string& content, std::int32_t, int) { sentLines_.push_back(content); });
        Join(page, kRoomA);
        EXPECT_TRUE(
            PumpUntil([&] { return CountIn(lines_, "今晚八点开播") == 1 && CountIn(lines_, "欢迎光临") == 1; }, 5000));
        return page;
    }

    // The hall's part of one reconnect: the channel is lost, bound again, and the room re-joined.
    void Reconnect(CWndRoom* page) {
        page->SetNetState(-1);
        page->SetNetState(2);
        page->ResumeRoom();
    }

    static dui::CRichEditUI* Input(CWndRoom* page) {
        return dynamic_cast<dui::CRichEditUI*>(page->PaintManager().FindControl("chat_richedit"));
    }

    std::vector<Line> lines_;
    std::vector<std::string> sentLines_;
};

TEST_F(RoomRejoin, FiveRejoinsWriteOneShortLineEachAndNeverGreetAgain) {
    CWndRoom* page = GreetedPage();
    ASSERT_TRUE(PumpUntil([&] { return CountIn(lines_, "进入了房间") == 1; }, 3000));
    const int greetings = CountIn(lines_, "欢迎光临");
    context_->UpdateRoom(kRoomA, [](RoomEntry& entry) { entry.members[kCarol] = Member(kCarol, "carol"); });
    context_->PutUser(Member(kCarol, "carol"));

    for (int i = 1; i <= 5; ++i) {
        Reconnect(page);
        EXPECT_EQ(page->NetState(), kRoomNetRejoined);
        EXPECT_NE(Label(page, "label_room_network").find("已重新进入房间"), std::string::npos);
        ASSERT_TRUE(PumpUntil([&] { return CountIn(lines_, "已重新进入房间") == i; }, 3000)) << "re-join " << i;
        // The greeting timers of a first join would fire 800 ms after the member load.
        Pump(1000);
    }
    EXPECT_EQ(CountIn(lines_, "进入了房间"), 1) << "the own join line is written once";
    EXPECT_EQ(CountIn(lines_, "房间公告"), 1) << "the notice is written once";
    EXPECT_EQ(CountIn(lines_, "欢迎光临"), greetings) << "the greeting is written once";
    for (const Line& line : lines_)
        if (line.html.find("已重新进入房间") != std::string::npos) EXPECT_EQ(line.kind, 2) << "in the own area";
    EXPECT_EQ(page->RoomUserIds(), (std::vector<std::int32_t>{kAlice, kBob, kCarol})) << "the member set is reloaded";
    EXPECT_EQ(Label(page, "label_room_members"), "成员: 3");

    // The header's re-join text goes after a few seconds; the page stays in its room.
    EXPECT_EQ(page->TimerPeriod(kRoomTimerNetworkText), kRejoinTextMs);
    ASSERT_TRUE(PumpUntil([&] { return Label(page, "label_room_network").empty(); }, kRejoinTextMs + 2000));
    EXPECT_EQ(page->NetState(), 0);
    EXPECT_EQ(page->Rejoins(), 5);
}

TEST_F(RoomRejoin, ARejoinBeforeTheFirstGreetingStillGreetsOnce) {
    CWndRoom* page = NewPage();
    page->SetChatLineSink([this](int kind, int, const std::string& html) { lines_.push_back({kind, html}); });
    Join(page, kRoomA);
    Reconnect(page);  // the first member load has not run yet
    ASSERT_TRUE(PumpUntil([&] { return CountIn(lines_, "房间公告") == 1; }, 5000));
    Pump(1000);
    EXPECT_EQ(CountIn(lines_, "进入了房间"), 1);
    EXPECT_EQ(CountIn(lines_, "房间公告"), 1);
}

TEST_F(RoomRejoin, ALineTypedWhileTheRoomCannotTakeItStaysAndGoesOnceAfterTheRejoin) {
    CWndRoom* page = GreetedPage();
    struct Case {
        const char* name;
        int state;  // kRoomNetOut: a re-join was refused
        const char* hint;
    };
    const Case cases[] = {
        {"channel lost", -1, "网络已断开"},
        {"reconnect failed", -2, "网络已断开"},
        {"re-joining", 2, "正在重新进入房间"},
        {"out of the room", kRoomNetOut, "已不在房间中"},
    };
    for (const Case& c : cases) {
        lines_.clear();
        sentLines_.clear();
        if (c.state == kRoomNetOut)
            page->RejoinFailed("房间已关闭");
        else
            page->SetNetState(c.state);
        Input(page)->SetText("still here");
        page->SendChatLine();
        page->SendChatLine();
        EXPECT_TRUE(sentLines_.empty()) << c.name;
        EXPECT_EQ(Input(page)->GetText(), "still here") << c.name << ": the line stays in the input";
        EXPECT_EQ(CountIn(lines_, c.hint), 2) << c.name;
        EXPECT_EQ(CountIn(lines_, "消息未发送"), 2) << c.name;

        page->SetNetState(2);
        page->ResumeRoom();
        page->SendChatLine();
        ASSERT_EQ(sentLines_.size(), 1u) << c.name;
        EXPECT_NE(sentLines_[0].find("still here"), std::string::npos) << c.name;
        EXPECT_EQ(Input(page)->GetText(), "") << c.name;
        page->SendChatLine();
        EXPECT_EQ(sentLines_.size(), 1u) << c.name << ": sent once";
    }
}

TEST_F(RoomRejoin, ALineIsKeptWhenTheChannelIsDownBeforeTheHallHeardOfIt) {
    // No sink: the line would go through the process's channel, which is not connected here.
    CWndRoom* page = NewPage();
    page->SetChatLineSink([this](int kind, int, const std::string& html) { lines_.push_back({kind, html}); });
    Join(page, kRoomA);
    ASSERT_EQ(page->NetState(), 0);
    Input(page)->SetText("nobody hears this");
    page->SendChatLine();
    EXPECT_EQ(Input(page)->GetText(), "nobody hears this");
    EXPECT_EQ(CountIn(lines_, "消息未发送"), 1);
    ClientHandler* channel = context_->clientHandler.load();
    if (channel) EXPECT_EQ(channel->PendingSends(), 0);
}

TEST_F(RoomRejoin, ARefusedRejoinLeavesThePageOutUntilARejoinIsAccepted) {
    CWndRoom* page = GreetedPage();
    lines_.clear();
    page->SetNetState(2);
    page->RejoinFailed("房间已关闭");
    EXPECT_TRUE(page->OutOfRoom());
    EXPECT_NE(Label(page, "label_room_network").find("已不在房间中"), std::string::npos);
    EXPECT_EQ(CountIn(lines_, "未能重新进入房间：房间已关闭"), 1);
    page->SetNetState(0);
    EXPECT_TRUE(page->OutOfRoom()) << "a channel that is up again does not take the page back in";
    page->RejoinFailed("");
    EXPECT_EQ(CountIn(lines_, "未能重新进入房间，稍后自动重试"), 1) << "an unanswered re-join says so without a reason";

    page->SetNetState(2);
    EXPECT_FALSE(page->OutOfRoom());
    page->ResumeRoom();
    EXPECT_EQ(page->NetState(), kRoomNetRejoined);
    EXPECT_EQ(page->ChatBlockedReason(), "");
}

// The hall with a real page: refused and unanswered re-joins, and the next try.
class RejoinInHall : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        saved_ = GetHallDelays();
        GetHallDelays().reconnectAfterFailMs = 600;
        context_->SetClientToken("client-1");
        hall_ = std::make_unique<CRoomHall>();
        hall_->SetRequestSink([this](int type, const tagRequestData& data) { hallSent_.push_back({type, data}); });
        hall_->SetAskFunction([this](const std::string&, const std::string& text, int) {
            asked_.push_back(text);
            return 1;
        });
        hall_->Create(0, "大厅", dui::WS_POPUP, 0);
        hall_->ResizeClient(1170, 750);
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->TabBar() != nullptr; }));
        hall_->RequestJoinRoom(kRoomA, 0);  // the hall opens pages only for joins it asked for
        tagRequestData joined;
        joined.szText.Set("进入房间成功");
        joined.szAccount.Set("0");
        joined.szSerial.Set(std::to_string(kRoomA));
        CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, joined, hall_->GetHWND(), kRoomA);
        ASSERT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(kRoomA) != nullptr; }));
        page_ = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(kRoomA));
        ASSERT_NE(page_, nullptr);
        hallSent_.clear();
        page_->SetRequestSink([this](int type, const tagRequestData& data) { sent_.push_back({type, data}); });
        page_->SetChatSendSink(
            [this](const std::string& content, std::int32_t, int) { sentLines_.push_back(content); });
        ASSERT_TRUE(PumpUntil([&] { return page_->BrowserReady(); }, 5000));
    }
    void TearDown() override {
        for (int room : hall_->OpenRooms()) Settle(dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room)));
        hall_->Close(1);
        Pump(50);
        hall_.reset();
        GetHallDelays() = saved_;
        RoomTest::TearDown();
    }

    int Rejoins() const {
        int n = 0;
        for (const SentRequest& r : hallSent_)
            if (r.type == REQ_ROOM_JOIN && r.data.nValue2 == 1 && r.data.nValue1 == kRoomA) ++n;
        return n;
    }
    void Status(int status) {
        platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_NETWORK, status);
        Pump(50);
    }
    // The channel is bound again and the service takes the re-bind: the hall re-joins the room.
    void Rebound() {
        Status(NET_STATUS_BOUND);
        tagRequestData rebound;
        rebound.nValue1 = 1;
        rebound.szText.Set("client-1");
        CHttpWork::GetInstance()->PostResult(REQ_RECONNECT, rebound, hall_->GetHWND(), 0);
        ASSERT_TRUE(PumpUntil([&] { return page_->NetState() == 2; }, 3000));
    }
    // The service's answer to the re-join as the HTTP worker posts it: a refusal names the room with kind 1.
    void Refuse(const std::string& text) {
        tagRequestData refused;
        refused.nValue1 = 403;
        refused.nValue2 = 1;
        refused.szText.Set(text);
        refused.szSerial.Set(std::to_string(kRoomA));
        CHttpWork::GetInstance()->PostResult(RESULT_TIP, refused, hall_->GetHWND(), kRoomA);
        Pump(50);
    }
    void Accept() {
        tagRequestData joined;
        joined.nValue2 = 1;
        joined.szText.Set("进入房间成功");
        joined.szAccount.Set("0");
        joined.szSerial.Set(std::to_string(kRoomA));
        CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, joined, hall_->GetHWND(), kRoomA);
        ASSERT_TRUE(PumpUntil([&] { return page_->NetState() == kRoomNetRejoined; }, 3000));
    }
    bool SendRefused() {
        std::size_t before = sentLines_.size();
        Input()->SetText("hello again");
        page_->SendChatLine();
        return sentLines_.size() == before && Input()->GetText() == "hello again";
    }
    dui::CRichEditUI* Input() {
        return dynamic_cast<dui::CRichEditUI*>(page_->PaintManager().FindControl("chat_richedit"));
    }

    HallDelays saved_;
    std::unique_ptr<CRoomHall> hall_;
    CWndRoom* page_ = nullptr;
    std::vector<SentRequest> hallSent_;
    std::vector<std::string> sentLines_;
    std::vector<std::string> asked_;
};

TEST_F(RejoinInHall, ARefusedRejoinShowsThePageOutAndTheNextCycleTriesAgain) {
    Status(NET_STATUS_LOST);
    Rebound();
    ASSERT_EQ(Rejoins(), 1);

    // Another text about the room while the re-join is outstanding only shows.
    tagRequestData tip;
    tip.szText.Set("10002(bob)已被禁言5分钟");
    CHttpWork::GetInstance()->PostResult(RESULT_TIP, tip, hall_->GetHWND(), kRoomA);
    EXPECT_TRUE(ChatShows(page_, "10002(bob)已被禁言5分钟"));
    EXPECT_FALSE(page_->OutOfRoom());

    Refuse("房间已关闭");
    EXPECT_TRUE(page_->OutOfRoom());
    EXPECT_EQ(hall_->OutOfRoom(), std::set<int>{kRoomA});
    EXPECT_TRUE(asked_.empty()) << "no box per room";
    EXPECT_NE(Label(page_, "label_room_network").find("已不在房间中"), std::string::npos);
    EXPECT_TRUE(ChatShows(page_, "未能重新进入房间：房间已关闭"));
    EXPECT_TRUE(SendRefused()) << "chat does not go to a room the service has dropped";
    EXPECT_TRUE(ChatShows(page_, "已不在房间中，消息未发送"));

    // The next cycle: the room is asked for again, and its acceptance takes the page back in.
    ASSERT_TRUE(PumpUntil([&] { return Rejoins() == 2; }, 3000));
    EXPECT_EQ(page_->NetState(), 2);
    EXPECT_TRUE(hall_->OutOfRoom().empty());
    Accept();
    EXPECT_FALSE(page_->OutOfRoom());
    page_->SendChatLine();
    EXPECT_EQ(sentLines_.size(), 1u) << "the kept line goes once the room is back";
    Pump(800);
    EXPECT_EQ(Rejoins(), 2) << "an accepted re-join is not tried again";
}

TEST_F(RejoinInHall, AnUnansweredRejoinIsTriedThenShowsThePageOutAndRetriesOnlyWhileTheChannelIsUp) {
    GetHallDelays().answerTimeoutMs = 150;
    GetHallDelays().reconnectAfterFailMs = 1500;
    Status(NET_STATUS_LOST);
    Rebound();
    ASSERT_TRUE(PumpUntil([&] { return page_->OutOfRoom(); }, 4000)) << "three tries, then out";
    EXPECT_EQ(Rejoins(), GetHallDelays().answerRetries);
    EXPECT_TRUE(ChatShows(page_, "未能重新进入房间，稍后自动重试"));
    EXPECT_TRUE(SendRefused());

    // The channel drops before the retry: the re-bind, not the retry, re-joins the room.
    Status(NET_STATUS_LOST);
    Pump(2000);
    EXPECT_EQ(Rejoins(), GetHallDelays().answerRetries) << "no re-join while the channel is down";
    GetHallDelays().answerTimeoutMs = 5000;  // the answer below comes in time
    Rebound();
    EXPECT_EQ(Rejoins(), GetHallDelays().answerRetries + 1);
    Accept();
    EXPECT_TRUE(hall_->OutOfRoom().empty());
    EXPECT_FALSE(page_->OutOfRoom());
}

}  // namespace
