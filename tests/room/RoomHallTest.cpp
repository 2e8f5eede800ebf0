// The hall drives the room page: it makes the page through the factory, applies the join, hands room texts to it,
// closes the room and reuses the pooled page for the next room.
#include <gtest/gtest.h>

#include "RoomTestSupport.h"
#include "hall/CRoomHall.h"
#include "ui/CUIItemButton.h"
#include "ui/UITabButton.h"

using namespace roomtest;

namespace {

class RoomInHall : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        context_->SetClientToken("client-1");
        hall_ = std::make_unique<CRoomHall>();
        hall_->SetRequestSink([this](int type, const tagRequestData& data) { hallSent_.push_back({type, data}); });
        hall_->SetAskFunction([](const std::string&, const std::string&, int) { return 1; });
        hall_->Create(0, "大厅", dui::WS_POPUP, 0);
        hall_->ResizeClient(1170, 750);
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->TabBar() != nullptr; }));
    }
    void TearDown() override {
        for (int room : hall_->OpenRooms()) Settle(dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room)));
        hall_->Close(1);
        Pump(50);
        hall_.reset();
        RoomTest::TearDown();
    }

    // The join answer as the HTTP worker posts it to the hall.
    CWndRoom* Answer(int room, const std::string& message) {
        tagRequestData result;
        result.szText.Set(message);
        result.szAccount.Set("0");
        result.szSerial.Set(std::to_string(room));
        CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, result, hall_->GetHWND(), room);
        EXPECT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(room) != nullptr; }));
        auto* page = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room));
        if (page) {
            page->SetRequestSink([this](int type, const tagRequestData& data) { sent_.push_back({type, data}); });
        }
        return page;
    }

    std::unique_ptr<CRoomHall> hall_;
    std::vector<SentRequest> hallSent_;
};

TEST_F(RoomInHall, TheHallOpensClosesAndReusesTheRoomPage) {
    CWndRoom* page = Answer(kRoomA, "进入房间成功");
    ASSERT_NE(page, nullptr) << "the hall makes the room page";
    EXPECT_EQ(page->RoomId(), kRoomA);
    EXPECT_EQ(context_->RoomWindow(kRoomA), page->GetHWND());
    EXPECT_EQ(Label(page, "label_room_name"), "灯笼大厅");
    EXPECT_EQ(page->JoinedOnce(), 1);
    EXPECT_TRUE(page->Active());
    dui::CControlUI* focus = page->PaintManager().GetFocus();
    EXPECT_EQ(focus ? focus->GetName() : std::string(), "chat_richedit") << "the room opens ready to chat";

    // A text the service sent about this room (a ban notice, a refusal) reaches the page through the hall.
    tagRequestData tip;
    tip.szText.Set("10002(bob)已被禁言5分钟");
    CHttpWork::GetInstance()->PostResult(RESULT_TIP, tip, hall_->GetHWND(), kRoomA);
    EXPECT_TRUE(ChatShows(page, "10002(bob)已被禁言5分钟"));
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));

    hall_->CloseRoom(kRoomA);
    ASSERT_TRUE(PumpUntil([&] { return hall_->RecycledPages() == 1; }));
    EXPECT_EQ(Sent(REQ_ROOM_LEAVE), 1);
    EXPECT_EQ(page->RoomId(), 0) << "a pooled page belongs to no room";
    EXPECT_EQ(page->RoomUserCount(), 0);
    EXPECT_FALSE(page->Joined());

    CWndRoom* again = Answer(kRoomB, "进入房间成功");
    EXPECT_EQ(again, page) << "the pooled page is reused";
    EXPECT_EQ(hall_->RecycledPages(), 0);
    EXPECT_EQ(again->JoinedOnce(), 2);
    EXPECT_EQ(again->TimerPeriod(kRoomTimerLoadMembers), 500);
    EXPECT_EQ(again->TimerPeriod(kRoomTimerSelfWelcome), 800);
    ASSERT_TRUE(PumpUntil([&] { return again->BrowserReady(); }, 3000));
    EXPECT_EQ(again->RoomUserIds(), (std::vector<std::int32_t>{kAlice, kCarol}));
    EXPECT_EQ(Label(again, "label_room_name"), "音乐房");
}

// The push dispatcher frees what it sends once the send has returned: the hall only reads. A record freed by
// the hall as well could be freed under its next owner.
TEST_F(RoomInHall, RecordsSentToTheHallAreReadAndLeftToTheirOwner) {
    CWndRoom* page = Answer(kRoomA, "进入房间成功");
    ASSERT_NE(page, nullptr);
    CDataWork* data = GetDataWork();
    struct Case {
        const char* name;
        int command;
        int kind;
        int word1;
        const char* b;
    };
    const Case cases[] = {
        {"room renamed", HALL_CMD_ROOM_RENAME, MSG_ROOM_NOTICE, kRoomA, "新名字"},
        {"closed by another login of someone else", HALL_CMD_SYSTEM_EXIT, MSG_SYSTEM_CLOSE, 0, ""},
    };
    for (const Case& c : cases) {
        PushPayload payload;
        payload.word1 = c.word1;
        payload.SetB(c.b);
        int handle = data->StoreRecord(c.kind, payload);
        platform::SendMessage(hall_->GetHWND(), WM_HALL_COMMAND, static_cast<platform::WPARAM>(c.command), handle);
        EXPECT_TRUE(data->GetRecord(handle, nullptr)) << c.name << ": the hall freed a record it does not own";
        data->ReleaseRecord(handle);
    }
    CUIItemButton* tab = hall_->TabBar()->FindTab(std::to_string(kRoomA));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetTitle(), "新名字(1001)") << "the rename was read";
}

}  // namespace
