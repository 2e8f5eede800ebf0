// The hall drives the room page: it makes the page through the factory, applies the join, hands room texts to it,
// closes the room and reuses the pooled page for the next room.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "RoomTestSupport.h"
#include "hall/CRoomHall.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "ui/CUIItemButton.h"
#include "ui/UITabButton.h"
#include "ui/CMemberList1.h"

using namespace roomtest;

namespace {

class RoomInHall : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        context_->dpi = Dpi();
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
        context_->dpi = 96;
        RoomTest::TearDown();
    }
    virtual int Dpi() const { return 96; }

    // The join the user asks for, and its answer as the HTTP worker posts it to the hall.
    CWndRoom* Answer(int room, const std::string& message) {
        hall_->RequestJoinRoom(room, 0);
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

TEST_F(RoomInHall, PushedEventsGivenToTheHallReachTheirRoomPages) {
    CWndRoom* a = Answer(kRoomA, "进入房间成功");
    CWndRoom* b = Answer(kRoomB, "进入房间成功");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return a->BrowserReady() && b->BrowserReady(); }, 15000));
    CDataWork* data = GetDataWork();
    const int heldBefore = data->HeldRecords();

    // A room's hint goes through the hall to that room's page only (shown, so its chat page draws).
    hall_->SelectRoom(kRoomA);
    a->ClearLastRoute();
    b->ClearLastRoute();
    data->ProgressMessage(R"({"msgType":101,"subType":9,"serial":1001,"msg":"今晚八点 <b>抽奖</b>"})");
    EXPECT_TRUE(ChatShows(a, "今晚八点 <b>抽奖</b>")) << "shown as text, not markup: " << ChatText(a);
    EXPECT_EQ(a->LastRoute(), "OnRoomNoticeInfo");
    EXPECT_EQ(b->LastRoute(), "");
    // A hint for a room that is not open reaches no page.
    data->ProgressMessage(R"({"msgType":101,"subType":9,"serial":1003,"msg":"别的房间"})");
    EXPECT_TRUE(PumpUntil([&] { return Traced("no such room open"); }, 3000));
    EXPECT_EQ(a->LastRoute(), "OnRoomNoticeInfo");
    EXPECT_EQ(b->LastRoute(), "");

    // Events for everybody reach every open page, which each decide on them.
    struct Case {
        const char* body;
        const char* route;
    };
    const Case cases[] = {
        {R"({"msgType":8,"subType":3,"serial":1003,"gift":2,"count":"1","from":{"account":"10002"}})", "OnGiftNotice2"},
        {R"({"msgType":6,"subType":3,"serial":1003,"account":10002,"gift":[{"id":2,"count":1}]})",
         "OnGiftEffectNotice"},
    };
    for (const Case& c : cases) {
        a->ClearLastRoute();
        b->ClearLastRoute();
        data->ProgressMessage(c.body);
        EXPECT_TRUE(PumpUntil([&] { return a->LastRoute() == c.route && b->LastRoute() == c.route; }, 3000))
            << c.body << ": " << a->LastRoute() << " / " << b->LastRoute();
    }

    // Red packets reach the hall with their room; their windows are still to come.
    ClearTrace();
    data->ProgressMessage(
        R"({"msgType":7,"subType":1,"serial":1001,"token":77,"category":"1","from":{"account":"10002","nickname":"bob"}})");
    EXPECT_TRUE(PumpUntil([&] { return Traced("CRoomHall::OnRedPacket seam room:1001 packet:77 state:0"); }, 3000))
        << TraceText();
    Pump(100);
    EXPECT_EQ(data->HeldRecords(), heldBefore) << "every record the hall was given is given back";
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

// The hall and its room at 144 DPI: the room lays out at that DPI, its member rows are half as tall again and
// show the skin's pictures for each member.
class RoomInHallAt144 : public RoomInHall {
  protected:
    int Dpi() const override { return 144; }
};

TEST_F(RoomInHallAt144, TheRoomAndItsMemberRowsFollowTheDpi) {
    CWndRoom* page = Answer(kRoomA, "进入房间成功");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PaintManager().GetDPI(), 144);
    ASSERT_TRUE(PumpUntil([&] { return page->BrowserReady(); }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return !page->RoomUserIds().empty(); }, 3000));
    CMemberList1* list = page->MemberList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->RowHeight(), 45);
    EXPECT_DOUBLE_EQ(list->Scale(), 1.5);
    // The first row shows a gender picture of the skin, drawn from its double-size copy.
    const QImage bitmap = list->Bitmap().convertToFormat(QImage::Format_RGB32);
    QImage male(QString::fromStdString(std::string(LH_SKIN_DIR) + "/Head/male-small@2x.png"));
    QImage female(QString::fromStdString(std::string(LH_SKIN_DIR) + "/Head/female-small@2x.png"));
    ASSERT_FALSE(male.isNull());
    ASSERT_FALSE(female.isNull());
    const QRgb colours[] = {male.pixel(male.width() / 2, 3), female.pixel(female.width() / 2, 3)};
    bool gender = false;
    for (int y = 0; y < list->RowHeight() && !gender; ++y)
        for (int x = 0; x < bitmap.width() && !gender; ++x)
            gender = (bitmap.pixel(x, y) & 0xFFFFFF) == (colours[0] & 0xFFFFFF) ||
                     (bitmap.pixel(x, y) & 0xFFFFFF) == (colours[1] & 0xFFFFFF);
    EXPECT_TRUE(gender) << "no gender picture in the first row";
    Pump(200);
    QDir().mkpath(LH_SCREENSHOT_DIR);
    hall_->GetWidget()->grab().save(QString(LH_SCREENSHOT_DIR) + "/dpi144_room.png");
    list->Bitmap().save(QString(LH_SCREENSHOT_DIR) + "/dpi144_room_members.png");
}

}  // namespace
