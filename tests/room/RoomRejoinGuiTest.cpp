// Reconnects as a user lives through them, on a real X server against lh-devservice on free ports: alice's hall
// and room page in this process, bob as a push client of the service in the same room. The service drops alice's
// channel again and again; her chat keeps one join line and one notice, each re-join adds one short line. A line
// she types (real keys) while the service turns her away stays in her input with a hint, and Return after the
// re-join sends it to bob once.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <cstdlib>
#include <optional>

#include "DevServiceFixture.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CRoomHall.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "support/EventLoop.h"

namespace {

constexpr int kAlice = 10001;
constexpr int kRoom = 1001;
constexpr int kDrops = 5;

void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
bool PumpUntil(const std::function<bool()>& done, int ms = 10000, int every = 10) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= ms) return false;
        PumpFor(every);
    }
    return true;
}
bool XRun(const std::string& command) { return std::system(command.c_str()) == 0; }
bool XClick(QPoint at) {
    return XRun("xdotool mousemove 0 0 mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                " click 1");
}
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class RoomRejoinAgainstService : public lhdevtest::DevService {
  protected:
    void SetUp() override {
        DevService::SetUp();
        if (HasFatalFailure()) return;
        // Quick cycles, so five drops fit in a test; the order of the steps is the program's.
        saved_ = GetHallDelays();
        GetHallDelays().reconnectAfterLostMs = 300;
        GetHallDelays().reconnectAfterFailMs = 1000;

        SessionContext* context = GetSessionContext();
        std::string base = "http://127.0.0.1:" + std::to_string(httpPort_);
        context->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base + "/"));
        browser::SetTrustedOrigins({base + "/"});
        context->ClearClientToken();
        ClientHandler* push = GetClientHandler();
        push->addServer("127.0.0.1", pushPort_);
        push->startConnect(0);
        ASSERT_TRUE(PumpUntil([&] { return !context->ClientToken().empty(); }, 15000)) << LogText();
        CHttpWork* work = CHttpWork::GetInstance();
        work->Init(base, base);
        work->OnUserLogin_Request(REQ_USER_LOGIN, work->BuildLogin("alice", "lantern", 0));
        ASSERT_FALSE(work->Uuid().empty()) << LogText();
        ASSERT_TRUE(work->Request_RoomGetBatchRoom());

        hall_ = std::make_unique<CRoomHall>();
        hall_->Create(0, "大厅", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        hall_->MoveWindow(0, 0, 1170, 750);
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby() && hall_->Lobby()->Browser(); }));
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby()->Browser()->IsPageLoaded(); }, 30000));
    }
    void TearDown() override {
        if (hall_) hall_->Close(1);
        PumpFor(100);
        hall_.reset();
        if (ClientHandler* push = GetSessionContext()->clientHandler.load()) push->closeServer();
        GetHallDelays() = saved_;
        DevService::TearDown();
    }

    // A real click on the room's button of the lobby page; the page is there once its chat page is ready.
    void JoinThroughLobby(int room) {
        QString script = QString(
                             "(function(){var e=document.querySelector('#room%1 a.btn');if(!e)return null;"
                             "var r=e.getBoundingClientRect();"
                             "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                             .arg(room);
        QWebEngineView* view = hall_->Lobby()->Browser()->GetView();
        QVariantList xy = testloop::RunPageScript(view, script).toList();
        ASSERT_EQ(xy.size(), 2) << "no lobby button for " << room;
        ASSERT_TRUE(XClick(view->mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt()))));
        ASSERT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(room) != nullptr; }, 15000)) << LogText();
        page_ = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room));
        ASSERT_NE(page_, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return page_->BrowserReady(); }, 20000));
    }

    std::string ChatText() {
        if (!page_ || !page_->ChatBrowser() || !page_->ChatBrowser()->GetView()) return {};
        return testloop::RunPageScript(page_->ChatBrowser()->GetView(), "document.body ? document.body.innerText : ''")
            .toString()
            .toStdString();
    }
    int ChatCount(const std::string& part) { return Occurrences(ChatText(), part); }
    bool ChatCountIs(const std::string& part, int n, int ms = 10000) {
        return PumpUntil([&] { return ChatCount(part) == n; }, ms, 100);
    }
    std::string Label(const std::string& name) const {
        dui::CControlUI* control = page_ ? page_->PaintManager().FindControl(name) : nullptr;
        return control ? control->GetText() : "";
    }
    QPoint PageControlPoint(const std::string& name) const {
        dui::CControlUI* control = page_->PaintManager().FindControl(name);
        if (!control) return {};
        dui::Rect rc = control->GetPos();
        return page_->GetWidget()->mapToGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    }
    // Keys go to the focused X window; without a window manager it is given focus first.
    void FocusChatInput() {
        ASSERT_TRUE(XRun("xdotool windowfocus --sync " + std::to_string(hall_->GetWidget()->winId())));
        ASSERT_TRUE(XClick(PageControlPoint("chat_richedit")));
        ASSERT_TRUE(PumpUntil([&] {
            dui::CControlUI* focus = page_->PaintManager().GetFocus();
            return focus && focus->GetName() == "chat_richedit";
        }));
    }

    void Drop() {
        Json::Value v;
        v["user"] = kAlice;
        Control("/control/drop", v);
    }
    void Accept(bool on) {
        Json::Value v;
        v["accept"] = on;
        Control("/control/accept", v);
    }
    bool Rejoined(int times, int ms) {
        return PumpUntil([&] { return page_->Rejoins() == times && page_->NetState() == kRoomNetRejoined; }, ms);
    }

    void Screenshot(const std::string& name) {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        PumpFor(300);  // the last repaint reaches the screen
        QWidget* widget = hall_->GetWidget();
        QRect area = widget->geometry();
        widget->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

    HallDelays saved_;
    std::unique_ptr<CRoomHall> hall_;
    CWndRoom* page_ = nullptr;
};

TEST_F(RoomRejoinAgainstService, DropsKeepTheChatCleanAndALineTypedWhileDownGoesOnceAfterTheRejoin) {
    Session bob = Login("bob");
    Join(bob, kRoom);
    JoinThroughLobby(kRoom);
    ASSERT_TRUE(ChatCountIs("房间公告", 1)) << ChatText();
    ASSERT_TRUE(ChatCountIs("进入了房间", 1)) << ChatText();

    for (int i = 1; i <= kDrops; ++i) {
        Drop();
        ASSERT_TRUE(Rejoined(i, 20000)) << "drop " << i << ", state " << page_->NetState() << "\n" << LogText();
        ASSERT_TRUE(ChatCountIs("已重新进入房间", i)) << "drop " << i << ":\n" << ChatText();
    }
    PumpFor(1500);  // what a first join would write comes 800 ms after the member load
    std::string chat = ChatText();
    EXPECT_EQ(Occurrences(chat, "进入了房间"), 1) << chat;
    EXPECT_EQ(Occurrences(chat, "房间公告"), 1) << chat;
    EXPECT_EQ(Occurrences(chat, "已重新进入房间"), kDrops) << chat;
    EXPECT_NE(Label("label_room_network").find("已重新进入房间"), std::string::npos);
    Screenshot("room_rejoined");
    EXPECT_TRUE(PumpUntil([&] { return Label("label_room_network").empty(); }, kRejoinTextMs + 3000))
        << "the header's re-join text clears: " << Label("label_room_network");

    // The service turns her away: a line typed and sent meanwhile stays in her input, with the hint.
    Accept(false);
    Drop();
    ASSERT_TRUE(PumpUntil([&] { return page_->NetState() < 0; }, 10000));
    FocusChatInput();
    ASSERT_TRUE(XRun("xdotool type --delay 40 'back soon 42'"));
    ASSERT_TRUE(PumpUntil([&] { return Label("chat_richedit") == "back soon 42"; })) << Label("chat_richedit");
    ASSERT_TRUE(XRun("xdotool key Return"));
    ASSERT_TRUE(ChatCountIs("消息未发送", 1)) << ChatText();
    EXPECT_EQ(Label("chat_richedit"), "back soon 42") << "the line stays in the input";
    Screenshot("room_down_hint");
    PumpFor(1000);
    EXPECT_TRUE(bob.push->Silent(106, std::chrono::milliseconds(300))) << "nothing reached bob";

    // Accepted again and re-joined: Return sends the kept line, and bob receives it once.
    Accept(true);
    ASSERT_TRUE(Rejoined(kDrops + 1, 30000)) << "state " << page_->NetState() << "\n" << LogText();
    FocusChatInput();
    ASSERT_TRUE(XRun("xdotool key Return"));
    // Alice's page sends from this thread's event loop: it runs while bob's frames are awaited.
    std::optional<lhdevtest::Frame> line;
    PumpUntil([&] { return (line = bob.push->Wait(106, -1, std::chrono::milliseconds(5))).has_value(); }, 10000);
    ASSERT_TRUE(line) << LogText();
    EXPECT_NE(line->json["content"].asString().find("back soon 42"), std::string::npos) << line->body;
    PumpFor(2000);
    EXPECT_TRUE(bob.push->Silent(106, std::chrono::milliseconds(300))) << "the line reached bob more than once";
    EXPECT_TRUE(PumpUntil([&] { return Label("chat_richedit").empty(); })) << Label("chat_richedit");
    EXPECT_EQ(ChatCount("消息未发送"), 1);
}

}  // namespace
