// The room's lines from the service's texts, without pages: a join line with a welcome effect, the marquee line and
// the periodic warning, as the room's line sink records them (area, kind, text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/SessionContext.h"
#include "log/Log.h"
#include "room/CWndRoom.h"

namespace {

constexpr std::int32_t kAlice = 10001, kBob = 10002, kCarol = 10003;
constexpr int kRoom = 1001;

struct Line {
    int kind;
    int flag;
    std::string html;
};

MemberInfo User(std::int32_t id, const std::string& nick) {
    MemberInfo user;
    user.userId = id;
    user.role = 4;
    user.nickname.Set(nick);
    return user;
}

class ChatSystemLines : public ::testing::Test {
  protected:
    void SetUp() override {
        SessionContext* context = GetSessionContext();
        context->UpdateSelfUser([](SelfUser& self) { self.userId = kAlice; });
        for (int i = 0; i < kRoomOptionCount; ++i) context->SetRoomOption(static_cast<RoomOption>(i), false);
        context->UpdateServiceConfig([](ServiceConfig& c) {
            c.sysWarning = "谨防<b>诈骗</b>";
            c.roomMarquee = "<b>欢迎</b><img src=x onerror=alert(1)><script>alert(2)</script>";
            c.welcomes = {{1, "贵宾<驾到>"}, {2, "烟花"}};
        });
        room_.SetRoomId(kRoom);
        room_.AddMember(User(kAlice, "alice"));
        room_.SetChatLineSink([this](int kind, int flag, const std::string& html) {
            lines_.push_back({kind, flag, html});
        });
        SetTraceOutput([this](const std::string& line) { trace_.push_back(line); });
    }
    void TearDown() override {
        SetTraceOutput(nullptr);
        GetSessionContext()->UpdateServiceConfig([](ServiceConfig& c) { c = ServiceConfig{}; });
    }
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

TEST_F(ChatSystemLines, AJoinLineShowsTheWelcomeEffectTheUserCarries) {
    const std::string welcome = "<div class=fqcstyle><span class=\"welcome\">贵宾&lt;驾到&gt;</span></div>";
    struct Case {
        const char* name;
        MemberInfo user;
        int welcomeId;
        std::string equals;    // the whole line, when set
        std::string contains;  // a part of it otherwise; both empty: no line
        const char* traced;
    };
    MemberInfo king = User(kCarol, "carol");
    king.throne = 1;
    MemberInfo hidden = User(kCarol, "carol");
    hidden.stealth = true;
    const std::vector<Case> cases = {
        {"known effect", User(kBob, "bob"), 1, welcome, "", nullptr},
        // The effect stays in the list: the next user with the same one shows it too.
        {"the same effect again", User(kCarol, "carol"), 1, welcome, "", nullptr},
        {"unknown effect: the plain join line", User(kBob, "bob<i>"), 9, "", "durryid://10002\">bob&lt;i&gt;</a>",
         "CWndRoom::_HintInMsg welcome id:9 not known, plain join line"},
        {"no effect", User(kBob, "bob"), 0, "", "durryid://10002\">bob</a> 进入了房间", nullptr},
        {"a siege holder keeps his own line", king, 2, "", "/chat/king.png", nullptr},
        {"a hidden user has none", hidden, 1, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        trace_.clear();
        room_._HintInMsg(c.user, c.welcomeId);
        if (c.equals.empty() && c.contains.empty()) {
            EXPECT_TRUE(lines_.empty());
            continue;
        }
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_EQ(lines_[0].kind, 1) << "the public area";
        if (!c.equals.empty()) EXPECT_EQ(lines_[0].html, c.equals);
        if (!c.contains.empty()) EXPECT_NE(lines_[0].html.find(c.contains), std::string::npos) << lines_[0].html;
        if (c.traced) EXPECT_TRUE(Traced(c.traced));
        if (!c.traced) EXPECT_FALSE(Traced("not known"));
    }
}

TEST_F(ChatSystemLines, TheMarqueeAndTheWarningReachTheirPagesCleaned) {
    room_.ShowMarquee();
    room_.ShowPeriodicHint();
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].kind, 5) << "the marquee strip of the chat page";
    EXPECT_EQ(lines_[0].html,
              "<div class=fqcstyle><b>欢迎</b>&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;alert(2)&lt;/script&gt;"
              "</div>");
    EXPECT_EQ(lines_[1].kind, 4) << "the horn page";
    EXPECT_EQ(lines_[1].html, "<div class=fqcstyle><span class=\"hint\">谨防&lt;b&gt;诈骗&lt;/b&gt;</span></div>");

    // Without texts from the service nothing is written.
    GetSessionContext()->UpdateServiceConfig([](ServiceConfig& c) {
        c.sysWarning.clear();
        c.roomMarquee.clear();
    });
    lines_.clear();
    room_.ShowMarquee();
    room_.ShowPeriodicHint();
    EXPECT_TRUE(lines_.empty());
}
