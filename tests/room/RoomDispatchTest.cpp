// The room page's routing tables, driven the way the workers drive them: room events through the push ring,
// HTTP results through the result ring, page commands and menu choices as window messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "RoomTestSupport.h"
#include "browser/PageCommand.h"
#include "context/WorkingPaths.h"
#include "hall/CDialogBrowser.h"
#include "hall/CWndBrowser.h"
#include "hall/WebWindows.h"
#include "platform/text.h"

using namespace roomtest;

namespace {

// Fixture for the routing tests: before each test it makes a fresh room page and joins it to
// kRoomA. Events and results are then addressed to kRoomA, because one addressed to another room
// is dropped (see EventsNamingNoRecordOrOfAnotherRoomAreDropped).
class RoomDispatch : public RoomTest {
  protected:
    // The base fixture's set-up runs before the page is made, and the join comes after the page
    // exists, so page_ is usable in every test body.
    void SetUp() override {
        RoomTest::SetUp();
        page_ = NewPage();
        Join(page_, kRoomA);
    }
    // The text of one area of the chat page ("public", "own") as the user sees it.
    std::string AreaText(const char* area) {
        // Running JavaScript is asynchronous: the callback fills out and sets done, and PumpUntil
        // runs the event loop for up to 5000 ms. A missing element and an answer that never came
        // both yield "".
        std::string out;
        bool done = false;
        QString script =
            QString("(function(){var e=document.getElementById('%1');return e?e.textContent:'';})()").arg(area);
        page_->ChatBrowser()->GetView()->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v.toString().toStdString();
            done = true;
        });
        PumpUntil([&] { return done; }, 5000);
        return out;
    }
    // A plain substring test over the whole area, so text written by an earlier event still
    // counts.
    bool AreaHas(const char* area, const std::string& text) { return AreaText(area).find(text) != std::string::npos; }
    CWndRoom* page_ = nullptr;
};

// Each room event does what its kind is for, seen from outside the page: who is listed, what the chat page
// shows in which area, what the seams of the features to come record. Kinds the room does not handle do nothing.
TEST_F(RoomDispatch, EachRoomEventHasItsEffect) {
    // Events that write into the chat or speaker page are only checked once both pages have
    // loaded; the extra 200 ms gives the pages time to settle.
    ASSERT_TRUE(
        PumpUntil([&] { return page_->ChatBrowser()->IsPageLoaded() && page_->SpeakerBrowser()->IsPageLoaded(); }));
    Pump(200);
    // Carol is put both in the room entry's members and in the user store, so the join event for
    // kCarol finds her details.
    MemberInfo carol = Member(kCarol, "carol");
    context_->UpdateRoom(
        kRoomA, [&](RoomEntry& entry) { entry.members[kCarol] = carol; }, true);
    context_->PutUser(carol);
    // Builds a payload from two numbers and up to four strings; strings not given are set to "".
    auto payload = [](int word0, int word1, const std::string& a, const std::string& b = "", const std::string& c = "",
                      const std::string& d = "") {
        PushPayload p;
        p.word0 = word0;
        p.word1 = word1;
        p.SetA(a);
        p.SetB(b);
        p.SetC(c);
        p.SetD(d);
        return p;
    };
    // For example, seam("CWndRoom::OnSiegeNotice") gives "CWndRoom::OnSiegeNotice seam room:1001",
    // the trace line a not-yet-built feature writes for this room.
    auto seam = [](const char* routine) { return std::string(routine) + " seam room:1001"; };
    // make runs only when its case is posted, so the chat line's text is stored in the ring right
    // before its event is sent. done is polled until it holds.
    struct Case {
        const char* name;
        int type;
        std::function<PushPayload()> make;
        std::function<bool()> done;  // the effect, waited for
    };
    // Stays -1 unless the chat-line case ran; the slot is released after the loop.
    int textSlot = -1;
    // Order matters: carol joins first so the later kick can remove her. Bob's manager change and
    // the kick that names him come before bob leaves, which is the last case.
    std::vector<Case> cases = {
        {"a user joins", MSG_USER_JOIN_ROOM, [&] { return payload(kCarol, kRoomA, "4", "0", "carol", "0"); },
         [&] { return page_->FindUser(kCarol) != nullptr && AreaHas("public", "carol"); }},
        {"a manager change", MSG_ROOM_NOTICE, [&] { return payload(4, 2, std::to_string(kBob)); },
         [&] {
             // The manager-change payload (4, 2, bob's id) must set bob's admin to 2 and write the
             // line in the user's own area.
             const RoomUser* bob = page_->FindUser(kBob);
             return bob && bob->admin == 2 && AreaHas("own", "bob(10002)已设为管理员");
         }},
        {"the service's word to this user", MSG_ROOM_MESSAGE,
         [&] { return payload(0, 0, "您已被禁言", "", "", std::to_string(kRoomA)); },
         [&] { return AreaHas("own", "您已被禁言") && !AreaHas("public", "您已被禁言"); }},
        {"a chat line", MSG_CHAT_TEXT,
         [&] {
             // The text goes into the data work's text ring, and its slot travels in word1 of the
             // payload.
             textSlot = GetDataWork()->StoreText(u"bob 说你好");
             return payload(0, textSlot, std::to_string(kBob), "0", "0", "0");
         },
         [&] { return AreaHas("public", "bob 说你好"); }},
        {"a seal taken off", MSG_ROOM_SEAL, [&] { return payload(2, 0, "", "10002", "10002"); },
         [&] { return AreaHas("public", "bob(10002) 的印章已取消"); }},
        {"a welcome", MSG_ROOM_WELCOME, [&] { return payload(2, 0, "10002", "10001"); },
         [&] { return Traced("CWndRoom::OnRoomWelcomInfo room:1001 from:10002"); }},
        {"the online count", MSG_ROOM_COUNT, [&] { return payload(57, 0, ""); },
         [&] { return Label(page_, "label_room_online") == "在线: 57"; }},
        {"a gift effect", MSG_ROOM_GIFT, [&] { return payload(61, 1, ""); },
         [&] { return Traced(seam("CWndRoom::OnGiftEffectNotice")); }},
        {"a gift notice", MSG_GIFT_BROADCAST, [&] { return payload(kRoomA, 1, ""); },
         [&] { return Traced(seam("CWndRoom::OnGiftNotice2")); }},
        {"a siege", MSG_ROOM_SIEGE, [&] { return payload(kRoomA, 1, ""); },
         [&] { return Traced(seam("CWndRoom::OnSiegeNotice")); }},
        {"a seat change", MSG_MIC_ON_LINE, [&] { return payload(1, 1, "1001"); },
         [&] { return Traced(seam("CWndRoom::OnRoomMicOnLine")); }},
        {"a media change", MSG_ROOM_MEDIA, [&] { return payload(1, 0, ""); },
         [&] { return Traced(seam("CWndRoom::OnRoomMediaChange")); }},
        {"a link invitation", MSG_LINK_MIC_INVITE, [&] { return payload(kRoomA, kBob, "t"); },
         [&] { return Traced(seam("CWndRoom::OnLinkRequest")); }},
        {"a link answer", MSG_SECRET_MIC, [&] { return payload(kRoomA, 2, ""); },
         [&] { return Traced(seam("CWndRoom::OnLinkAnswer")); }},
        {"dice", MSG_ROOM_DICE, [&] { return payload(3, 4, "10002"); },
         [&] { return Traced(seam("CWndRoom::OnDiceNotify")); }},
        {"a gift list", 8007, [&] { return payload(0, 0, ""); },
         [&] { return Traced(seam("CWndRoom::OnGiftListNotice")); }},
        {"the video start", 11012, [&] { return payload(0, 0, ""); }, [&] { return page_->VideoStarted(); }},
        {"a kick", MSG_ROOM_KICKOUT, [&] { return payload(0, 0, "10002", "bob", "10003", "carol"); },
         [&] {
             // Carol was added by the first case; the kick must both unlist her and write the kick
             // line.
             return page_->FindUser(kCarol) == nullptr && AreaHas("public", "carol(10003) 被 bob(10002) 踢出房间");
         }},
        {"a user leaves", MSG_USER_EXIT_ROOM, [&] { return payload(kRoomA, kBob, ""); },
         [&] { return page_->FindUser(kBob) == nullptr && AreaHas("public", "bob(10002) 离开了房间"); }},
    };
    // The video-start case (11012) is checked by VideoStarted() turning true, so it must start out
    // false.
    page_->SetVideoStarted(false);
    // The members the join answer named are in the page once its member load ran.
    ASSERT_TRUE(PumpUntil([&] { return page_->FindUser(kBob) != nullptr; }, 8000));
    // The trace is cleared before each event, so Traced sees only lines written while this event
    // was handled. The timeout text dumps that trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTrace();
        PostEvent(page_, kRoomA, c.type, c.make());
        EXPECT_TRUE(PumpUntil(c.done, 8000)) << TraceText();
        EXPECT_FALSE(Traced("not handled"));
    }
    // The text slot is freed only if the chat-line case stored one.
    if (textSlot >= 0) GetDataWork()->ReleaseText(textSlot);
    // Kinds the room does not handle change nothing and say so: the manager-change payload they carry writes no
    // line. (The room's own timed lines, join line, notice and greeting, may come meanwhile.)
    auto managerLines = [&] {
        std::string text = ChatText(page_);
        int count = 0;
        // Restarting the search at at + 1 finds each occurrence once.
        for (std::size_t at = text.find("已设为管理员"); at != std::string::npos;
             at = text.find("已设为管理员", at + 1))
            ++count;
        return count;
    };
    const int before = managerLines();
    // Each of these kinds carries the manager-change payload that wrote a line above. Each must
    // trace "event N not handled" and must add no line.
    for (int type : {0, 1, 2, 3, 4, 5, 7, 10, 30, 104, 114, 300, 10001, 11011}) {
        ClearTrace();
        PostEvent(page_, kRoomA, type, payload(4, 2, std::to_string(kBob)));
        EXPECT_TRUE(Traced("event " + std::to_string(type) + " not handled")) << type;
    }
    // Leaves time for any late write before the count is compared with the one taken before.
    Pump(300);
    EXPECT_EQ(managerLines(), before);
}

// The ring, not the page, knows which handles name a record: one that names none (never handed out, or released
// already) is dropped, as is an event of another room.
TEST_F(RoomDispatch, EventsNamingNoRecordOrOfAnotherRoomAreDropped) {
    // A handle that named a record once and was released at once now names none, the first of the
    // dropped cases.
    CDataWork* data = GetDataWork();
    int released = data->StoreRecord(MSG_ROOM_COUNT, PushPayload());
    data->ReleaseRecord(released);
    struct Case {
        int roomWord;
        // -1 is used as a marker and is never sent as a slot.
        long long slot;  // -1 in place of a handle: post a record of the online count 77
        std::string trace;
    };
    // Handles cover a released one, a negative one, one far beyond the ring, and 1LL << 40 =
    // 1099511627776, which is past any 32-bit value. The last two rows post a valid record but for
    // room kRoomB or room 0.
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
        // The count of 77 makes a wrongly delivered record visible: had it been routed,
        // OnlineCount() would read 77.
        if (c.slot == -1) {
            PushPayload count;
            count.word0 = 77;
            PostEvent(page_, c.roomWord, MSG_ROOM_COUNT, count);
        } else {
            // Posting the raw slot through the message bypasses the ring's storing step, so the
            // page meets a handle that the ring never handed out. Pump(30) lets the message be
            // dispatched.
            platform::PostMessage(page_->GetHWND(), WM_PUSH_EVENT, static_cast<platform::WPARAM>(c.roomWord),
                                  static_cast<platform::LPARAM>(c.slot));
            Pump(30);
        }
        // An empty LastRoute means no handler was entered.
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
    // trace_ is read under traceLock_. Only the OnRoomMediaChange seam lines for room 1001 are
    // counted.
    auto handled = [&] {
        std::lock_guard<std::mutex> lock(traceLock_);
        int n = 0;
        for (const std::string& line : trace_)
            n += line.find("CWndRoom::OnRoomMediaChange seam room:1001") != std::string::npos;
        return n;
    };
    const std::string media = R"({"msgType":109,"subType":1,"serial":1001,"media":"rtmp://m"})";
    // The baseline is taken so that records already held by earlier activity don't affect the
    // final comparison.
    int heldBefore = data->HeldRecords();
    ClearTrace();
    // Each burst posts 250 records before the page is pumped, so all 250 are held at once and the
    // ring must grow. The second burst reuses the grown slots. The wait is for the running total:
    // 250, then 500.
    for (int burst = 1; burst <= 2; ++burst) {
        for (int i = 0; i < 250; ++i) ASSERT_EQ(data->ProgressMessage(media), MSG_ROOM_MEDIA);
        EXPECT_TRUE(PumpUntil([&] { return handled() == 250 * burst; }, 20000))
            << "burst " << burst << ": " << handled() << " handled";
    }
    // After a short extra pump the total must still be exactly 500, so no event was handled twice.
    // No slot may have been reported out of range or empty.
    Pump(50);
    EXPECT_EQ(handled(), 500);
    EXPECT_FALSE(Traced("out of range"));
    EXPECT_FALSE(Traced("empty"));
    // Back to the baseline means every record of both bursts was released after being handled.
    EXPECT_EQ(data->HeldRecords(), heldBefore) << "every record is freed once handled";
}

TEST_F(RoomDispatch, OnlineCountShowsInTheHeader) {
    // word0 carries the count, and the header label shows it after "在线: ".
    PushPayload count;
    count.word0 = 57;
    PostEvent(page_, kRoomA, MSG_ROOM_COUNT, count);
    EXPECT_EQ(page_->OnlineCount(), 57);
    EXPECT_EQ(Label(page_, "label_room_online"), "在线: 57");
}

TEST_F(RoomDispatch, VideoStartIsIgnoredWhileTheVideoRuns) {
    // While the video runs, 11012 only traces "video already started". Once the flag is cleared,
    // the same event calls InitVideo and sets the flag again.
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
    // Keeps the table and the routing in step: a code routed by CWndRoom without a row here fails
    // this check.
    EXPECT_EQ(CWndRoom::RoutedHttpCodes().size(), std::size(cases));
    for (const Case& c : cases) {
        tagRequestData data;
        // The red-packet case sends 3 in nValue1 and expects OnRedPacketRefused; every other case
        // sends 1.
        data.nValue1 = c.code == REQ_ROB_RED_PACKET ? 3 : 1;
        data.szSerial.Set(std::to_string(kRoomA));  // the backpack list names its room here
        if (c.hint) data.szText.Set(c.hint);
        page_->ClearLastRoute();
        // The backpack result is posted with room 0 because its room is read from szSerial. All
        // other results carry kRoomA.
        PostResult(page_, c.code, data, c.code == REQ_ROOM_GET_BACKPACKED ? 0 : kRoomA);
        EXPECT_EQ(page_->LastRoute(), c.handler) << c.code;
        if (c.hint) EXPECT_TRUE(ChatShows(page_, c.hint)) << c.code;
    }
    // Beyond the route name, the refused grab must also reach the red-packet seam.
    EXPECT_TRUE(Traced("CWndRoom::OnRedPacketRefused seam")) << "a refused grab reaches the red-packet seam";
}

// A result for another room (or for no room) is dropped; a list it carries in the text ring is freed.
TEST_F(RoomDispatch, ResultsOfAnotherRoomAreDroppedAndTheirListsFreed) {
    CHttpWork* work = CHttpWork::GetInstance();
    for (int code : {REQ_ROOM_MANAGEMENT, REQ_ROOM_BLACKLIST}) {
        tagRequestData data;
        data.nValue1 = 0;
        // The list is put in the HTTP work's text ring and its slot travels in nValue2.
        data.nValue2 = work->PushText("[{\"account\":\"10002\"}]");
        data.szSerial.Set(std::to_string(kRoomB));
        page_->ClearLastRoute();
        PostResult(page_, code, data, kRoomB);
        EXPECT_EQ(page_->LastRoute(), "") << code;
        // Dropping the result must also free its text slot, so reading the slot afterwards gives
        // "".
        EXPECT_EQ(work->GetText(data.nValue2), "") << "text slot of " << code << " still held";
    }
    // Another room's hint is posted first. Once the later hint for this room shows, the earlier
    // one must already have been handled, so its absence from the chat is meaningful.
    tagRequestData hint;
    hint.szText.Set("另一个房间的消息");
    PostResult(page_, REQ_ROOM_SEND_GIFT, hint, kRoomB);
    tagRequestData backpack;
    backpack.szSerial.Set(std::to_string(kRoomB));
    page_->ClearLastRoute();
    // Posted with kRoomA but naming kRoomB in its serial: the serial decides, so the result is
    // dropped.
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
    // SendMessage handles the command before returning, so argument.c_str() stays valid for the
    // whole time the page reads it.
    auto send = [&](int code, const std::string& argument) {
        page_->ClearLastRoute();
        platform::SendMessage(page_->GetHWND(), WM_PAGE_COMMAND, static_cast<platform::WPARAM>(code),
                              reinterpret_cast<platform::LPARAM>(argument.c_str()));
    };
    // Loading a URL must start the browser exactly once more.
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
    // Rejected ids: empty, zero, negative, non-numeric, trailing junk, and 99999999999, which is
    // above the 32-bit maximum of 2147483647.
    for (const char* bad : {"", "0", "-5", "abc", "12x", "99999999999"}) {
        ClearTrace();
        send(PAGE_CMD_CONN_VIDEO, bad);
        EXPECT_FALSE(Traced("CWndRoom::OnAcceptOpenVideo")) << bad;
        send(PAGE_CMD_MEMBER, bad);
        // SelectedUser() of 0 means no member is selected.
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
    // Only http and https with a host are accepted, in either letter case. A bare scheme, spaces,
    // a newline, other schemes, paths, options and "" are all refused.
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
        // An accepted address is opened exactly once and passed on unchanged.
        EXPECT_EQ(opened_.size(), c.opens ? 1u : 0u) << c.address;
        if (c.opens && !opened_.empty()) EXPECT_EQ(opened_[0], c.address);
    }
}

// A menu choice acts by its item: member items request against the member in the user data, seat items go to
// the seats, chat options flip their shield, colour words are sent to the selected target.
TEST_F(RoomDispatch, MenuChoicesActOnTheirFeature) {
    // The menu packet's raw pointer travels in WPARAM. The local reference is dropped right after
    // posting, so the packet stays alive only through the copy handed to PostMessageOwned.
    auto choose = [&](const char* item, const char* userData) {
        auto packet = std::make_shared<MenuCommandPacket>(item, userData, "");
        platform::PostMessageOwned(page_->GetHWND(), WM_MENU_COMMAND, reinterpret_cast<platform::WPARAM>(packet.get()),
                                   0, packet);
        packet.reset();
        Pump(30);
    };
    sent_.clear();
    // The kick targets the member named in the user data, sent both as the account text and as the
    // number in nValue2.
    choose("member_kickoutroom", "10002");
    ASSERT_EQ(Sent(REQ_ROOM_KICKOUT), 1);
    EXPECT_EQ(sent_[0].data.szAccount.str(), "10002") << "the member in the user data";
    EXPECT_EQ(sent_[0].data.nValue2, kBob);

    ClearTrace();
    choose("mic_down", "10002");
    EXPECT_TRUE(Traced("CWndRoom::OnSeatMenuCommand seam room:1001 item:mic_down"));

    // Choosing the option twice must flip the shield and then restore it, so the test holds
    // whatever the starting state was.
    const bool shielded = context_->RoomOptionOn(RoomOption::HidePublicChat);
    choose("shiledpublicchat", "");
    EXPECT_EQ(context_->RoomOptionOn(RoomOption::HidePublicChat), !shielded);
    choose("shiledpublicchat", "");
    EXPECT_EQ(context_->RoomOptionOn(RoomOption::HidePublicChat), shielded);

    sent_.clear();
    // The chat text is sent through the text ring: szParam holds the slot in decimal, and its text
    // is "jiayou.gif". A serial of "0" addresses everybody.
    choose("jiayou", "colorword");
    ASSERT_EQ(Sent(REQ_SEND_CHAT_TEXT), 1);
    EXPECT_EQ(CHttpWork::GetInstance()->GetText(std::atoi(sent_[0].data.szParam.c_str())), "jiayou.gif");
    EXPECT_EQ(sent_[0].data.szSerial.str(), "0") << "to everybody";
}

// ---- web pages and the game ------------------------------------------------------------------------------------

class RoomWebPages : public RoomDispatch {
  protected:
    // The page addresses are configured under kBase, with uuid "u-7" and token "tok-9", so the
    // expected addresses below can be spelled out in full.
    void SetUp() override {
        RoomDispatch::SetUp();
        const std::pair<ProfileUrl, const char*> urls[] = {
            {ProfileUrl::RoomRankUrl, "/home/wnd/rank"},    {ProfileUrl::ParkUrl, "/home/wnd/park"},
            {ProfileUrl::ShopUrl, "/home/wnd/mall/"},       {ProfileUrl::PayPage, "/home/wnd/pay"},
            {ProfileUrl::CenterRule, "/home/wnd/center/"},  {ProfileUrl::LotteryRuleUrl, "/home/wnd/lottery/"},
            {ProfileUrl::FerriesUrl, "/home/wnd/ferries/"},
        };
        for (const auto& [field, path] : urls)
            context_->SetProfileUrl(field, platform::Utf8ToUtf16(std::string(kBase) + path));
        CHttpWork::GetInstance()->SetUuid("u-7");
        context_->SetClientToken("tok-9");
    }
    // Web windows are closed, and the teardown waits up to 5 s for any game to end before its
    // folder is removed. The token is cleared before the base teardown.
    void TearDown() override {
        CloseWebWindows();
        PumpUntil([] { return !GetSessionContext()->gameRunning.load(); }, 5000);
        std::filesystem::remove_all(GetWorkingPaths().programFolder + "/player");
        context_->ClearClientToken();
        RoomDispatch::TearDown();
    }
    // Sends the click notification straight to the named control, then pumps 30 ms so its handler
    // runs.
    void Click(const char* name) {
        dui::CControlUI* button = page_->PaintManager().FindControl(name);
        ASSERT_NE(button, nullptr) << name;
        page_->PaintManager().SendNotify(button, dui::DUI_MSGTYPE_CLICK);
        Pump(30);
    }
    static constexpr const char* kBase = "http://127.0.0.1:9";
};

TEST_F(RoomWebPages, ButtonsOpenTheirPagesWithTheRoomWhereThePageNeedsIt) {
    struct Case {
        const char* button;
        int browserId;
        const char* title;
        std::string address;
    };
    const std::string base = kBase;
    // Rank and pay append uuid and room, e.g. "/home/wnd/rank" becomes "/home/wnd/rank/u-7/1001".
    // Park and shop append only the uuid; the configured "/home/wnd/mall/" still becomes
    // "/home/wnd/mall/u-7" with a single slash. The three centre buttons append the token.
    const Case cases[] = {
        {"btnToolRank", kBrowserRank, "排行榜", base + "/home/wnd/rank/u-7/1001"},
        {"btnToolPark", kBrowserPark, "座驾", base + "/home/wnd/park/u-7"},
        {"btnToolShop", kBrowserShop, "商店", base + "/home/wnd/mall/u-7"},
        {"btnChatCharge", kBrowserRecharge, "充值", base + "/home/wnd/pay/u-7/1001"},
        {"btnxiaofei", kBrowserCenter, "个人中心", base + "/home/wnd/center/tok-9"},
        {"btnjifen", kBrowserCenter, "个人中心", base + "/home/wnd/center/tok-9"},
        {"btnanchor", kBrowserCenter, "个人中心", base + "/home/wnd/center/tok-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // An already open window is hidden first, so the visibility check proves that this click
        // showed it.
        if (CWndBrowser* open = FindBrowserWindow(c.browserId)) open->ShowWindow(false);
        Click(c.button);
        CWndBrowser* window = FindBrowserWindow(c.browserId);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsWindowVisible());
        EXPECT_EQ(window->Title(), c.title);
        EXPECT_EQ(window->Address(), c.address);
    }
    // The rules open in a dialog of their own, one per click.
    ASSERT_TRUE(OpenWebDialogs().empty());
    Click("blindbox_rule");
    ASSERT_EQ(OpenWebDialogs().size(), 1u);
    EXPECT_EQ(OpenWebDialogs()[0]->Title(), "娱乐玩法规则");
    EXPECT_EQ(OpenWebDialogs()[0]->Address(), base + "/home/wnd/lottery/");
    EXPECT_TRUE(OpenWebDialogs()[0]->IsWindowVisible());
}

TEST_F(RoomWebPages, TheGameStartsForThisRoomFromItsButtonOrThePageOnceAtATime) {
    // A stand-in game: records its arguments and runs until told to end.
    const std::string folder = GetWorkingPaths().programFolder + "/player";
    std::filesystem::create_directories(folder);
    const std::string args = folder + "/args", release = folder + "/release";
    // The script appends each argument as its own line to args.tmp and then renames it to args, so
    // args exists only once all arguments are written. It then waits until the release file
    // appears.
    std::ofstream(GameProgramPath()) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << args << ".tmp'; done\nmv '"
                                     << args << ".tmp' '" << args << "'\nwhile [ ! -e '" << release
                                     << "' ]; do sleep 0.05; done\n";
    // The script must be executable for the game to run.
    std::filesystem::permissions(GameProgramPath(), std::filesystem::perms::owner_all);
    auto started = [&] { return std::filesystem::exists(args); };

    Click("btnToolGame");
    ASSERT_TRUE(PumpUntil(started, 5000));
    std::ifstream in(args);
    std::string line;
    std::getline(in, line);
    // The first argument is the whole string: the name, 480, 800 and the ferries address with uuid
    // and room, joined by '#'.
    EXPECT_EQ(line, "摩天轮#480#800#" + std::string(kBase) + "/home/wnd/ferries/u-7/1001");
    EXPECT_TRUE(context_->gameRunning.load());
    // While it runs, neither the button nor the page starts a second one.
    std::filesystem::remove(args);
    ClearTrace();
    Click("btnToolGame");
    std::string none;
    platform::SendMessage(page_->GetHWND(), WM_PAGE_COMMAND, PAGE_CMD_GAME,
                          reinterpret_cast<platform::LPARAM>(none.c_str()));
    // A second start would need time to write args; after 500 ms there is still none.
    Pump(500);
    EXPECT_FALSE(started());
    EXPECT_TRUE(Traced("game is running, room:1001 not started"));

    // Writing release ends the first run. It is removed again so the next run waits, and the final
    // write below ends that run too, before TearDown waits for gameRunning to clear.
    std::ofstream(release) << "go";
    ASSERT_TRUE(PumpUntil([&] { return !context_->gameRunning.load(); }, 5000));
    std::filesystem::remove(release);
    platform::SendMessage(page_->GetHWND(), WM_PAGE_COMMAND, PAGE_CMD_GAME,
                          reinterpret_cast<platform::LPARAM>(none.c_str()));
    EXPECT_TRUE(PumpUntil(started, 5000)) << "the page starts it once the first game ended";
    std::ofstream(release) << "go";
}

}  // namespace
