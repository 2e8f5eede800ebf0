// The room's lines from the service's texts and the program's pictures, without pages: the picture addresses of
// join, chat, notice and colour-word lines, the service's word to the user, the marquee line and the periodic
// warning, as the room's line sink records them (area, kind, text).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/ChatHtml.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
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

// Every picture a line shows is a file address in the program folder, encoded so that a folder with blanks and
// CJK in its name stays one address; level icons are found under the file name of the catalog's address.
TEST_F(ChatSystemLines, PicturesAreEncodedFileAddressesInTheSkinFolder) {
    SessionContext* context = GetSessionContext();
    // The text table, the emoticons and the roots of pictures in peer content are read once per process: from the
    // real program folder, before the folder is renamed for the lines below.
    chat::GetChatTextTable();
    room_.ShowMarquee();
    const WorkingPaths saved = GetWorkingPaths();
    SetWorkingPaths(ComputeWorkingPaths("/opt/灯笼 大厅/lh", "/tmp/lh-docs"));
    const std::string skin = "file:///opt/%E7%81%AF%E7%AC%BC%20%E5%A4%A7%E5%8E%85/skin";
    Catalog<LevelRecord> levels;
    for (int level : {3, 5}) {
        LevelRecord record;
        record.role = 4;
        record.level = level;
        record.icon.Set("http://127.0.0.1:8080/files/level/level_4_" + std::to_string(level) + ".png");
        levels.records.push_back(record);
    }
    context->SetLevelCatalog(levels);
    context->UpdateRoom(
        kRoom, [](RoomEntry& entry) { entry.notice = u"本周活动"; }, true);
    MemberInfo bob = User(kBob, "bob");
    bob.level = 3;
    MemberInfo king = User(kCarol, "carol");
    king.level = 5;
    king.throne = 1;
    MemberInfo unlisted = User(kCarol, "carol");
    unlisted.level = 9;  // no icon in the catalog
    room_.AddMember(bob);
    room_.AddMember(unlisted);
    const std::string bobIcon = "<img class=\"lv\" src=\"" + skin + "/res_level/level_4_3.png\">";

    struct Case {
        const char* name;
        std::function<void()> write;
        int kind;
        std::vector<std::string> contains;
    };
    const std::vector<Case> cases = {
        {"join line", [&] { room_._HintInMsg(bob); }, 1, {bobIcon, "bob</a> 进入了房间"}},
        {"siege holder's join line",
         [&] { room_._HintInMsg(king); },
         1,
         {"<img class=\"crown\" src=\"" + skin + "/chat/king.png\">",
          "<img class=\"lv\" src=\"" + skin + "/res_level/level_4_5.png\">"}},
        {"public chat line",
         [&] { room_.WriteChatText(kBob, kCarol, false, "hi"); },
         1,
         {bobIcon, "<img class=\"lv\" src=\"\"><a class=\"name\" href=\"durryid://10003\">carol</a>"}},
        {"room notice", [&] { room_.ShowRoomNotice(); }, 1, {"src=\"" + skin + "/chat/notice.png\"", "本周活动"}},
        {"colour word",
         [&] { room_.WriteColorWord("jiayou.gif", kBob, 0); },
         1,
         {"<IMG src=\"" + skin + "/colorworld/jiayou.gif\">"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        c.write();
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_EQ(lines_[0].kind, c.kind);
        for (const std::string& part : c.contains)
            EXPECT_NE(lines_[0].html.find(part), std::string::npos) << part << "\n" << lines_[0].html;
        EXPECT_EQ(lines_[0].html.find("/opt/灯笼 大厅"), std::string::npos) << "an unencoded folder";
        EXPECT_EQ(lines_[0].html.find("http://127.0.0.1:8080"), std::string::npos) << "the catalog's address";
    }
    SetWorkingPaths(saved);
    context->SetLevelCatalog({});
    context->ResetRoom(kRoom);
}

// A refusal the service sends this user alone (105) is a hint in his own area, shown as text.
TEST_F(ChatSystemLines, TheServicesWordToTheUserGoesToHisOwnArea) {
    PushRecord record;
    record.kind = MSG_ROOM_MESSAGE;
    record.payload.SetA("您已被禁言<b>5</b>分钟");
    record.payload.SetD(std::to_string(kRoom));
    room_.OnRoomBroadcast(record);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].kind, 2) << "the own area";
    EXPECT_EQ(lines_[0].html,
              "<div class=fqcstyle><span class=\"hint\">您已被禁言&lt;b&gt;5&lt;/b&gt;分钟</span></div>");
    lines_.clear();
    room_.OnRoomBroadcast(PushRecord{});
    EXPECT_TRUE(lines_.empty()) << "nothing to say, no line";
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
