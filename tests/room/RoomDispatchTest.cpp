// The room page's routing tables, driven the way the workers drive them: room events through the push ring,
// HTTP results through the result ring, page commands and menu choices as window messages.
#include <gtest/gtest.h>

#include <map>

#include "RoomTestSupport.h"

using namespace roomtest;

namespace {

class RoomDispatch : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        page_ = NewPage();
        Join(page_, kRoomA);
    }
    CWndRoom* page_ = nullptr;
};

// Every room event type reaches its handler; nothing else does.
TEST_F(RoomDispatch, EveryRoomEventReachesItsHandler) {
    const std::map<int, std::string> expected = {
        {MSG_ROOM_GIFT, "OnGiftEffectNotice"},
        {MSG_GIFT_BROADCAST, "OnGiftNotice2"},
        {MSG_ROOM_SIEGE, "OnSiegeNotice"},
        {MSG_ROOM_COUNT, "OnRoomCount"},
        {MSG_USER_JOIN_ROOM, "OnUserJoinRoomEvent"},
        {MSG_ROOM_NOTICE, "OnRoomNoticeInfo"},
        {MSG_ROOM_WELCOME, "OnRoomWelcomInfo"},
        {MSG_MIC_ON_LINE, "OnRoomMicOnLine"},
        {MSG_ROOM_MESSAGE, "OnRoomBroadcast"},
        {MSG_CHAT_TEXT, "OnRoomChatText"},
        {MSG_USER_EXIT_ROOM, "OnUserExitRoomEvent"},
        {MSG_ROOM_KICKOUT, "OnUserKickoutRoom"},
        {MSG_ROOM_MEDIA, "OnRoomMediaChange"},
        {MSG_LINK_MIC_INVITE, "OnLinkRequest"},
        {MSG_SECRET_MIC, "OnLinkAnswer"},
        {MSG_ROOM_DICE, "OnDiceNotify"},
        {MSG_ROOM_SEAL, "OnRoomSealNotice"},
        {8007, "OnGiftListNotice"},
        {11012, "OnVideoStartEvent"},
    };
    EXPECT_EQ(CWndRoom::RoutedEventTypes().size(), expected.size());
    // The pages' own load notices go first.
    ASSERT_TRUE(
        PumpUntil([&] { return page_->ChatBrowser()->IsPageLoaded() && page_->SpeakerBrowser()->IsPageLoaded(); }));
    Pump(200);
    for (const auto& [type, handler] : expected) {
        page_->ClearLastRoute();
        PostEvent(page_, kRoomA, type);
        EXPECT_EQ(page_->LastRoute(), handler) << "event " << type;
    }
    // Types the room does not handle go nowhere.
    for (int type : {0, 1, 2, 3, 4, 5, 7, 10, 30, 104, 114, 300, 10001, 11011}) {
        page_->ClearLastRoute();
        ClearTrace();
        PostEvent(page_, kRoomA, type);
        EXPECT_EQ(page_->LastRoute(), "") << "event " << type;
        EXPECT_TRUE(Traced("event " + std::to_string(type) + " not handled")) << type;
    }
}

// The ring, not the page, knows which handles name a record: one that names none (never handed out, or released
// already) is dropped, as is an event of another room.
TEST_F(RoomDispatch, EventsNamingNoRecordOrOfAnotherRoomAreDropped) {
    CDataWork* data = GetDataWork();
    int released = data->StoreRecord(MSG_ROOM_COUNT, PushPayload());
    data->ReleaseRecord(released);
    struct Case {
        int roomWord;
        long long slot;  // -1 in place of a handle: post a record of the online count 77
        std::string trace;
    };
    const Case cases[] = {
        {kRoomA, released, "event slot " + std::to_string(released) + " empty"},
        {kRoomA, -2, "event slot -2 empty"},
        {kRoomA, 100000, "event slot 100000 empty"},
        {kRoomA, 1LL << 40, "event slot " + std::to_string(1LL << 40) + " empty"},
        {kRoomB, -1, "room:1001 drop event of room 1002"},
        {0, -1, "room:1001 drop event of room 0"},
    };
    for (const Case& c : cases) {
        ClearTrace();
        page_->ClearLastRoute();
        if (c.slot == -1) {
            PushPayload count;
            count.word0 = 77;
            PostEvent(page_, c.roomWord, MSG_ROOM_COUNT, count);
        } else {
            platform::PostMessage(page_->GetHWND(), WM_PUSH_EVENT, static_cast<platform::WPARAM>(c.roomWord),
                                  static_cast<platform::LPARAM>(c.slot));
            Pump(30);
        }
        EXPECT_EQ(page_->LastRoute(), "") << c.trace;
        EXPECT_NE(page_->OnlineCount(), 77) << c.trace;
        EXPECT_TRUE(Traced(c.trace)) << TraceText();
    }
}

// A burst the page has not handled yet makes the ring grow; every event of the burst, and of later bursts that use
// the grown slots, reaches its handler.
TEST_F(RoomDispatch, EveryEventOfBurstsBeyondTheFirstRingSizeIsHandled) {
    ASSERT_TRUE(
        PumpUntil([&] { return page_->ChatBrowser()->IsPageLoaded() && page_->SpeakerBrowser()->IsPageLoaded(); }));
    Pump(100);
    CDataWork* data = GetDataWork();
    auto handled = [&] {
        std::lock_guard<std::mutex> lock(traceLock_);
        int n = 0;
        for (const std::string& line : trace_)
            n += line.find("CWndRoom::OnRoomMediaChange seam room:1001") != std::string::npos;
        return n;
    };
    const std::string media = R"({"msgType":109,"subType":1,"serial":1001,"media":"rtmp://m"})";
    int heldBefore = data->HeldRecords();
    ClearTrace();
    for (int burst = 1; burst <= 2; ++burst) {
        for (int i = 0; i < 250; ++i) ASSERT_EQ(data->ProgressMessage(media), MSG_ROOM_MEDIA);
        EXPECT_TRUE(PumpUntil([&] { return handled() == 250 * burst; }, 20000))
            << "burst " << burst << ": " << handled() << " handled";
    }
    Pump(50);
    EXPECT_EQ(handled(), 500);
    EXPECT_FALSE(Traced("out of range"));
    EXPECT_FALSE(Traced("empty"));
    EXPECT_EQ(data->HeldRecords(), heldBefore) << "every record is freed once handled";
}

TEST_F(RoomDispatch, OnlineCountShowsInTheHeader) {
    PushPayload count;
    count.word0 = 57;
    PostEvent(page_, kRoomA, MSG_ROOM_COUNT, count);
    EXPECT_EQ(page_->OnlineCount(), 57);
    EXPECT_EQ(Label(page_, "label_room_online"), "在线: 57");
}

TEST_F(RoomDispatch, VideoStartIsIgnoredWhileTheVideoRuns) {
    page_->SetVideoStarted(true);
    ClearTrace();
    PostEvent(page_, kRoomA, 11012);
    EXPECT_FALSE(Traced("CWndRoom::InitVideo"));
    EXPECT_TRUE(Traced("video already started"));
    page_->SetVideoStarted(false);
    PostEvent(page_, kRoomA, 11012);
    EXPECT_TRUE(Traced("CWndRoom::InitVideo"));
    EXPECT_TRUE(page_->VideoStarted());
}

TEST_F(RoomDispatch, HttpResultsReachTheirHandlers) {
    struct Case {
        int code;
        const char* handler;
        const char* hint;  // shown in the chat, or nullptr
    };
    const Case cases[] = {
        {REQ_ROOM_SEND_GIFT, "OnServerHint", "礼物已送出"},
        {REQ_ROOM_UP_VIDEO, "OnServerHint", "上麦成功"},
        {REQ_ROOM_DOWN_VIDEO, "OnNothing", nullptr},
        {REQ_ROOM_NOTICE_SETTING, "OnNoticeSettingResult", "房间公告设置成功"},
        {REQ_ROOM_BLACKLIST, "OnBlacklistResult", nullptr},
        {REQ_ROOM_MANAGEMENT, "OnManagerListResult", nullptr},
        {REQ_ROOM_GET_BACKPACKED, "OnBackpackList", nullptr},
        {REQ_ROB_RED_PACKET, "OnRedPacketRefused", "红包已经抢完了"},
        {REQ_ROOM_KICKOUT, "OnKickoutResult", nullptr},
    };
    EXPECT_EQ(CWndRoom::RoutedHttpCodes().size(), std::size(cases));
    for (const Case& c : cases) {
        tagRequestData data;
        data.nValue1 = c.code == REQ_ROB_RED_PACKET ? 3 : 1;
        data.szSerial.Set(std::to_string(kRoomA));  // the backpack list names its room here
        if (c.hint) data.szText.Set(c.hint);
        page_->ClearLastRoute();
        PostResult(page_, c.code, data, c.code == REQ_ROOM_GET_BACKPACKED ? 0 : kRoomA);
        EXPECT_EQ(page_->LastRoute(), c.handler) << c.code;
        if (c.hint) EXPECT_TRUE(ChatShows(page_, c.hint)) << c.code;
    }
    EXPECT_TRUE(Traced("CWndRoom::OnRedPacketRefused seam")) << "a refused grab reaches the red-packet seam";
}

// A result for another room (or for no room) is dropped; a list it carries in the text ring is freed.
TEST_F(RoomDispatch, ResultsOfAnotherRoomAreDroppedAndTheirListsFreed) {
    CHttpWork* work = CHttpWork::GetInstance();
    for (int code : {REQ_ROOM_MANAGEMENT, REQ_ROOM_BLACKLIST}) {
        tagRequestData data;
        data.nValue1 = 0;
        data.nValue2 = work->PushText("[{\"account\":\"10002\"}]");
        data.szSerial.Set(std::to_string(kRoomB));
        page_->ClearLastRoute();
        PostResult(page_, code, data, kRoomB);
        EXPECT_EQ(page_->LastRoute(), "") << code;
        EXPECT_EQ(work->GetText(data.nValue2), "") << "text slot of " << code << " still held";
    }
    tagRequestData hint;
    hint.szText.Set("另一个房间的消息");
    PostResult(page_, REQ_ROOM_SEND_GIFT, hint, kRoomB);
    tagRequestData backpack;
    backpack.szSerial.Set(std::to_string(kRoomB));
    page_->ClearLastRoute();
    PostResult(page_, REQ_ROOM_GET_BACKPACKED, backpack, kRoomA);
    EXPECT_EQ(page_->LastRoute(), "") << "the backpack list names its room in the serial";
    PostResult(
        page_, REQ_ROOM_SEND_GIFT,
        [] {
            tagRequestData d;
            d.szText.Set("本房间的消息");
            return d;
        }(),
        kRoomA);
    ASSERT_TRUE(ChatShows(page_, "本房间的消息"));
    EXPECT_EQ(ChatText(page_).find("另一个房间的消息"), std::string::npos);
}

TEST_F(RoomDispatch, PageCommandsActOnlyOnUsableArguments) {
    auto send = [&](int code, const std::string& argument) {
        page_->ClearLastRoute();
        platform::SendMessage(page_->GetHWND(), WM_PAGE_COMMAND, static_cast<platform::WPARAM>(code),
                              reinterpret_cast<platform::LPARAM>(argument.c_str()));
    };
    int before = page_->CefInitCount();
    send(PAGE_CMD_LOAD_URL, "file:///x/data/iframe.html");
    EXPECT_EQ(page_->CefInitCount(), before + 1);

    // Codes that are not the room's.
    for (int code : {PAGE_CMD_TRY_ROOM, PAGE_CMD_TRY_HIDE, PAGE_CMD_FETCHED, 99}) {
        send(code, "1001");
        EXPECT_EQ(page_->LastRoute(), "") << code;
    }

    // "connvideo" and "durryid" need a positive user id.
    ASSERT_TRUE(PumpUntil([&] { return page_->BrowserReady(); }, 3000));
    ASSERT_GE(page_->MemberList()->RowIndexOf(kBob), 0);
    for (const char* bad : {"", "0", "-5", "abc", "12x", "99999999999"}) {
        ClearTrace();
        send(PAGE_CMD_CONN_VIDEO, bad);
        EXPECT_FALSE(Traced("CWndRoom::OnAcceptOpenVideo")) << bad;
        send(PAGE_CMD_MEMBER, bad);
        EXPECT_EQ(page_->MemberList()->SelectedUser(), 0) << bad;
    }
    send(PAGE_CMD_CONN_VIDEO, "10002");
    EXPECT_TRUE(Traced("CWndRoom::OnAcceptOpenVideo"));
    send(PAGE_CMD_MEMBER, "10002");
    EXPECT_EQ(page_->MemberList()->SelectedUser(), kBob);

    // "welcome" sends the welcome request for this room.
    sent_.clear();
    send(PAGE_CMD_WELCOME, "10002");
    ASSERT_EQ(Sent(REQ_WELCOME), 1);
    EXPECT_EQ(sent_[0].data.nValue1, kRoomA);
    EXPECT_EQ(sent_[0].data.szAccount.str(), "10002");
}

// "download" opens http(s) addresses only, and never through a shell.
TEST_F(RoomDispatch, DownloadOpensOnlyWebAddresses) {
    struct Case {
        const char* address;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/notice?id=1", true},
        {"http://127.0.0.1:8080/a", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"http://", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n;rm -rf /", false},
        {"ftp://example.com/x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        opened_.clear();
        std::string argument = c.address;
        platform::SendMessage(page_->GetHWND(), WM_PAGE_COMMAND, PAGE_CMD_DOWNLOAD,
                              reinterpret_cast<platform::LPARAM>(argument.c_str()));
        EXPECT_EQ(opened_.size(), c.opens ? 1u : 0u) << c.address;
        if (c.opens && !opened_.empty()) EXPECT_EQ(opened_[0], c.address);
    }
}

TEST_F(RoomDispatch, MenuChoicesGoToTheirFeatureByPrefix) {
    struct Case {
        const char* item;
        const char* handler;
    };
    const Case cases[] = {
        {"member_copy", "OnMemberMenuCommand"},
        {"member_kickoutroom", "OnMemberMenuCommand"},
        {"mic_down", "OnSeatMenuCommand"},
        {"room_hidegift", "OnChatOptionCommand"},
    };
    for (const Case& c : cases) {
        page_->ClearLastRoute();
        auto packet = std::make_shared<MenuCommandPacket>(c.item, "10002", "");
        platform::PostMessageOwned(page_->GetHWND(), WM_MENU_COMMAND, reinterpret_cast<platform::WPARAM>(packet.get()),
                                   0, packet);
        packet.reset();
        Pump(30);
        EXPECT_EQ(page_->LastRoute(), c.handler) << c.item;
    }
}

}  // namespace
