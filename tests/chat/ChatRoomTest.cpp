// The room's chat writer without pages: what a received chat event, a colour word, a gift thanks or a system line
// hands to which page area (recorded through the room's line sink), under the user's shields.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "platform/text.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"

namespace {

// kDave is never added to the room in SetUp, so it stands for someone absent; kAlice becomes the
// own user there.
constexpr std::int32_t kAlice = 10001, kBob = 10002, kCarol = 10003, kDave = 10004;
constexpr int kRoom = 1001;

// One call of the room's line sink as the test records it: kind is the page area the line went to,
// flag the sink's second argument and html the text as written.
struct Line {
    int kind;
    int flag;
    std::string html;
};

// Every member gets role 4, and the alias is the nickname plus "_a", so a line that shows the
// alias can be told apart from one that shows the nickname.
MemberInfo User(std::int32_t id, const std::string& nick) {
    MemberInfo user;
    user.userId = id;
    user.role = 4;
    user.nickname.Set(nick);
    user.alias.Set(nick + "_a");
    return user;
}

class ChatRoom : public ::testing::Test {
  protected:
    // Every room option is switched off so that a shield acts only where a test turns it on. Bob's
    // nickname and the one gift's name carry markup, so any line that shows them proves they are
    // escaped.
    void SetUp() override {
        SessionContext* context = GetSessionContext();
        context->UpdateSelfUser([](SelfUser& self) { self.userId = kAlice; });
        // Options are walked by index up to kRoomOptionCount, so an option added to the enum is
        // reset too.
        for (int i = 0; i < kRoomOptionCount; ++i) context->SetRoomOption(static_cast<RoomOption>(i), false);
        Catalog<GiftRecord> gifts;
        GiftRecord rose;
        rose.id = 5;
        // Gift id 5 is the id the thanks codes below name; its markup must come out as
        // "&lt;b&gt;".
        rose.name.Set("玫瑰<b>");
        gifts.records.push_back(rose);
        context->SetGiftCatalog(gifts);
        room_.SetRoomId(kRoom);
        room_.AddMember(User(kAlice, "alice"));
        room_.AddMember(User(kBob, "bob<i>"));
        room_.AddMember(User(kCarol, "carol"));
        // Each written line is appended in order, so a test can assert both how many lines were
        // written and which one came first.
        room_.SetChatLineSink([this](int kind, int flag, const std::string& html) {
            lines_.push_back({kind, flag, html});
        });
        SetDebugOutput(true);
        // Debug output is switched on and every trace line is kept, so tests can check what the
        // room logged and what it kept out of the log.
        SetTraceOutput([this](const std::string& line) { trace_.push_back(line); });
    }
    // The trace lambda captures this, so it is removed before the fixture goes away.
    void TearDown() override { SetTraceOutput(nullptr); }

    // A chat event as the push layer hands it over: the content in the text ring, the ids as texts.
    void Receive(std::int32_t from, std::int32_t to, bool whisper, int intent, const std::string& content,
                 int subType = 0) {
        // Worked layout: word0 carries subType (2 marks a colour word in the cases below), word1
        // the text ring slot, A and B the sender and addressee as decimal text, C "1" or "0" for a
        // whisper, and D the intent.
        PushRecord record;
        record.kind = MSG_CHAT_TEXT;
        record.payload.word0 = subType;
        int slot = GetDataWork()->StoreText(platform::Utf8ToUtf16(content));
        record.payload.word1 = slot;
        record.payload.SetA(std::to_string(from));
        record.payload.SetB(std::to_string(to));
        record.payload.SetC(whisper ? "1" : "0");
        record.payload.SetD(std::to_string(intent));
        room_.OnRoomChatText(record);
        // The slot is released as soon as OnRoomChatText returns, so the room has to read the text
        // during that call.
        GetDataWork()->ReleaseText(slot);
    }
    // Substring match over every trace line kept so far.
    bool Traced(const std::string& part) const {
        for (const std::string& line : trace_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    CWndRoom room_;
    std::vector<Line> lines_;
    std::vector<std::string> trace_;
};

}  // namespace

// The cases share one fixture, so each case clears the recorded lines and sets the public shield
// again before it receives "你好".
TEST_F(ChatRoom, ChatLinesGoToTheirAreaUnderTheShields) {
    struct Case {
        const char* name;
        std::int32_t from, to;
        bool whisper, shieldPublic;
        int kind;  // 0: nothing written
        std::vector<std::string> contains;
    };
    // Worked outcomes: a shielded line between Bob and Carol is dropped, but Alice's own line and
    // a line addressed to her still go to area 2. A whisper between two others writes nothing, and
    // a sender who is not in the room writes nothing. An absent addressee (Dave) still gets an
    // area 1 line that shows his id 10004.
    const std::vector<Case> cases = {
        {"public between others", kBob, 0, false, false, 1, {"durryid://10002", "bob&lt;i&gt;", "大家", "你好"}},
        {"public between others, shielded", kBob, kCarol, false, true, 0, {}},
        {"own line under the shield", kAlice, 0, false, true, 2, {"alice", "你好"}},
        {"to me under the shield", kBob, kAlice, false, true, 2, {"bob&lt;i&gt;", "alice"}},
        {"my whisper", kAlice, kBob, true, false, 2, {"悄悄的", "durryid://10002"}},
        {"whisper to me", kBob, kAlice, true, false, 2, {"悄悄的"}},
        {"whisper between others", kBob, kCarol, true, false, 0, {}},
        {"addressee gone: his id as alias", kBob, kDave, false, false, 1, {"10004"}},
        {"sender not in the room", kDave, 0, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        lines_.clear();
        GetSessionContext()->SetRoomOption(RoomOption::HidePublicChat, c.shieldPublic);
        Receive(c.from, c.to, c.whisper, 0, "你好");
        if (c.kind == 0) {
            EXPECT_TRUE(lines_.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lines_.size(), 1u) << c.name;
        EXPECT_EQ(lines_[0].kind, c.kind) << c.name;
        EXPECT_EQ(lines_[0].flag, 0) << c.name;
        // rfind with position 0 only matches at the start, so this checks that the line begins
        // with the be-filter wrapper.
        EXPECT_EQ(lines_[0].html.rfind("<div class=\"be-filter\"", 0), 0u) << c.name << ": type 20 is not wrapped";
        for (const std::string& part : c.contains)
            EXPECT_NE(lines_[0].html.find(part), std::string::npos)
                << c.name << " lacks " << part << ": " << lines_[0].html;
    }
    // One of the cases with an absent member must have left this trace naming id 10004.
    EXPECT_TRUE(Traced("FindUserObj is null UserID:10004"));
    // The chat content itself must never reach the trace.
    for (const std::string& line : trace_) EXPECT_EQ(line.find("你好"), std::string::npos) << "chat text in the trace";
}

// While every first slot of the text ring waits for a window, the ring grows: a line whose text lies past the
// first slots is shown like any other.
TEST_F(ChatRoom, ALineFromAGrownTextRingIsShown) {
    // Texts are held until the ring holds five more than kTextSlots, so the room has to find each
    // new line's text past the first slots.
    CDataWork* data = GetDataWork();
    std::vector<int> waiting;
    while (data->HeldTexts() < CDataWork::kTextSlots + 5) waiting.push_back(data->StoreText(u"waiting"));
    for (int i = 0; i < 3; ++i) {
        lines_.clear();
        Receive(kBob, 0, false, 0, "line " + std::to_string(i));
        ASSERT_EQ(lines_.size(), 1u) << "line " << i << " dropped";
        EXPECT_NE(lines_[0].html.find("line " + std::to_string(i)), std::string::npos) << lines_[0].html;
    }
    // Every held handle is released, and no trace may mention "chat text", since a dropped or
    // missing text would show up there.
    for (int handle : waiting) data->ReleaseText(handle);
    EXPECT_FALSE(Traced("chat text"));
}

// The content mixes a script block, an img with onerror, a b tag with onclick, a quote followed by
// code, and a bracketed emoticon token. The script and img must appear escaped exactly as sent,
// the b tag must stay but lose its attribute, the quote must become &#39;, and the token must
// become a picture under /data/Emotions.
TEST_F(ChatRoom, PeerContentIsSanitisedAndEmoticonsBecomePictures) {
    Receive(kBob, 0, false, 0,
            "<script>alert(1)</script><img src=x onerror=alert(1)><b onclick=x>b</b>'); alert(1);//[微笑]");
    ASSERT_EQ(lines_.size(), 1u);
    const std::string& html = lines_[0].html;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << "shown as sent";
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_EQ(html.find("onclick"), std::string::npos);
    EXPECT_NE(html.find("<b>b</b>"), std::string::npos);
    EXPECT_NE(html.find("&#39;); alert(1);//"), std::string::npos);
    EXPECT_NE(html.find("/data/Emotions/weixiao.png\">"), std::string::npos) << html;
}

// Thanks codes are dash-separated. Worked example from the last receive below,
// "10002-10003-5-2-1": giver Bob, receiver Carol, gift 5, count 2, and a final 1 that hides the
// giver. A code whose giver field differs from the sender (10003 against 10002) is dropped with a
// trace. Lucky and blind-box codes (intent 1, leading 60 or 62) only leave a trace and write no
// line.
TEST_F(ChatRoom, ColourWordsThanksAndCodesAreCheckedBeforeTheyShow) {
    struct Case {
        const char* name;
        std::int32_t from;
        int intent, subType;
        std::string content;
        int kind;  // 0: nothing
        const char* contains;
        const char* traced;
    };
    const std::vector<Case> cases = {
        {"colour word", kBob, 0, 2, "jiayou.gif", 1, "/colorworld/jiayou.gif\"", nullptr},
        {"colour word not in the menu", kBob, 0, 2, "x.gif\"><script>", 0, nullptr, "colour word from:10002 not known"},
        {"colour word path", kBob, 0, 2, "../../etc/passwd", 0, nullptr, nullptr},
        {"thanks by the giver", kBob, 2, 0, "10002-10001-5-3-0", 2, "玫瑰&lt;b&gt;", nullptr},
        {"thanks again within a second", kBob, 2, 0, "10002-10001-5-3-0", 0, nullptr, nullptr},
        {"thanks in another's name", kBob, 2, 0, "10003-10001-5-3-0", 0, nullptr, "names giver:10003, dropped"},
        {"lucky code of the giver", kBob, 1, 0, "60-10002-5-500-1000-0", 0, nullptr, "stype:60 --->ZBLuckyInfo"},
        {"lucky code in another's name", kBob, 1, 0, "60-10003-5-500-1000-0", 0, nullptr, "names giver:10003"},
        {"blind box of the giver", kBob, 1, 0, "62-10002-7-1=2-10001-0", 0, nullptr, "stype:62 --->ZBBlindBox"},
    };
    for (const Case& c : cases) {
        lines_.clear();
        trace_.clear();
        Receive(c.from, 0, false, c.intent, c.content, c.subType);
        if (c.kind == 0) {
            EXPECT_TRUE(lines_.empty()) << c.name;
        } else {
            ASSERT_EQ(lines_.size(), 1u) << c.name;
            EXPECT_EQ(lines_[0].kind, c.kind) << c.name;
            EXPECT_NE(lines_[0].html.find(c.contains), std::string::npos) << c.name << ": " << lines_[0].html;
        }
        if (c.traced) EXPECT_TRUE(Traced(c.traced)) << c.name;
    }
    // A second later the next thanks shows again; anonymous thanks hide the giver.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    lines_.clear();
    Receive(kBob, 0, false, 2, "10002-10003-5-2-1");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].html.find("神秘人 送给carol(10003) 2 个玫瑰&lt;b&gt;"), std::string::npos) << lines_[0].html;
    // With HideColorWords on, a colour word that was shown earlier is written nowhere.
    GetSessionContext()->SetRoomOption(RoomOption::HideColorWords, true);
    lines_.clear();
    Receive(kBob, 0, false, 0, "jiayou.gif", 2);
    EXPECT_TRUE(lines_.empty()) << "colour words shielded";
}

// The greeting and the notice carry markup of their own, so every system line must escape them.
TEST_F(ChatRoom, SystemLinesEscapeWhatOthersWrote) {
    SessionContext* context = GetSessionContext();
    context->UpdateRoom(
        kRoom,
        [](RoomEntry& entry) {
            entry.greeting = u"欢迎<img src=x onerror=alert(1)>";
            entry.notice = u"<SCRIPT>alert(1)</SCRIPT> 看 http://lh.example/a?b=1&c=2 和 http://lh.example/a?b=1&c=2";
        },
        true);
    // ShowSelfWelcome writes two lines: the own join line in area 1, linked to Alice's id, then
    // the greeting in area 2, escaped inside a b element.
    room_.ShowSelfWelcome();
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].kind, 1);
    EXPECT_NE(lines_[0].html.find("durryid://10001"), std::string::npos) << "own join line: " << lines_[0].html;
    EXPECT_EQ(lines_[1].kind, 2);
    EXPECT_NE(lines_[1].html.find("悄悄对你说:<b>欢迎&lt;img src=x onerror=alert(1)&gt;</b>"), std::string::npos)
        << lines_[1].html;
    lines_.clear();
    room_.ShowRoomNotice();
    ASSERT_EQ(lines_.size(), 1u);
    const std::string& notice = lines_[0].html;
    // The uppercase script tag must come out lowercased, spaced and escaped, and nothing starting
    // with "<SCRIPT" may remain.
    EXPECT_NE(notice.find("&lt;s c r i p t &gt;"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("<SCRIPT"), std::string::npos);
    std::string link = "<a href=\"download://http://lh.example/a?b=1&amp;c=2\">";
    std::size_t first = notice.find(link);
    ASSERT_NE(first, std::string::npos) << notice;
    EXPECT_NE(notice.find(link, first + 1), std::string::npos) << "every occurrence of the address";

    lines_.clear();
    // WriteHint escapes its whole argument, so a caller cannot pass markup through it.
    room_.WriteHint("<b>提示</b>");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].kind, 2);
    EXPECT_NE(lines_[0].html.find("&lt;b&gt;提示&lt;/b&gt;"), std::string::npos) << lines_[0].html;
    lines_.clear();
    // Worked results: the first argument comes back as the flag, and type 20 writes its text
    // unwrapped. The third argument picks the area, so "horn" goes to area 4, while area 6 and an
    // empty text write nothing. That leaves three lines out of five calls.
    room_.WriteChat(1, "own", 2);
    room_.WriteChat(20, "raw", 1);
    room_.WriteChat(2, "horn", 4);
    room_.WriteChat(2, "nowhere", 6);
    room_.WriteChat(2, "", 1);
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[0].flag, 1);
    EXPECT_EQ(lines_[0].html, "<div class=fqcstyle>own</div>");
    EXPECT_EQ(lines_[1].html, "raw");
    EXPECT_EQ(lines_[2].kind, 4);

    lines_.clear();
    // A stealth member gets no join line, a throne holder's join line shows the king picture, and
    // HideInOutMsg suppresses join lines with a trace.
    MemberInfo hidden = User(kDave, "dave");
    hidden.stealth = true;
    room_._HintInMsg(hidden);
    EXPECT_TRUE(lines_.empty()) << "a hidden user has no join line";
    MemberInfo king = User(kDave, "dave");
    king.throne = 1;
    room_._HintInMsg(king);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].html.find("/chat/king.png"), std::string::npos) << lines_[0].html;
    context->SetRoomOption(RoomOption::HideInOutMsg, true);
    lines_.clear();
    room_._HintInMsg(User(kDave, "dave"));
    EXPECT_TRUE(lines_.empty());
    EXPECT_TRUE(Traced("CWndRoom::_HintInMsg check power shiledInOutMsg return"));
}
