// The hall on a real X server against lh-devservice: a real mouse click on the lobby page joins a room, the tab's
// close box leaves it, and a dropped push channel brings the user back into his rooms.
#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <cstdlib>
#include <map>

#include "DevServiceFixture.h"
#include "HallTestSupport.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CDialogRoommm.h"
#include "hall/CRoomHall.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "ui/CUIItemButton.h"
#include "ui/UITabButton.h"

using namespace halltest;

namespace {

constexpr int kAlice = 10001;

class HallAgainstService : public lhdevtest::DevService {
  protected:
    void SetUp() override {
        extraArgs_ = {"--grace", "2"};
        DevService::SetUp();
        if (HasFatalFailure()) return;
        context_ = GetSessionContext();
        base_ = "http://127.0.0.1:" + std::to_string(httpPort_);
        context_->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base_ + "/"));
        browser::SetTrustedOrigins({base_ + "/"});

        // A logged-in session as the login window leaves it: push channel bound, HTTP login, room catalog.
        context_->ClearClientToken();
        ClientHandler* push = GetClientHandler();
        push->addServer("127.0.0.1", pushPort_);
        push->startConnect(0);
        ASSERT_TRUE(PumpUntil([&] { return !context_->ClientToken().empty(); }));
        CHttpWork* work = CHttpWork::GetInstance();
        work->Init(base_, base_);
        work->OnUserLogin_Request(REQ_USER_LOGIN, work->BuildLogin("alice", "lantern", 0));
        ASSERT_FALSE(work->Uuid().empty()) << LogText();
        ASSERT_TRUE(work->Request_RoomGetBatchRoom());

        hall_ = std::make_unique<CRoomHall>();
        hall_->Create(0, "大厅", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        hall_->ResizeClient(1170, 750);
        hall_->CenterWindow();
        hall_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby() && hall_->Lobby()->Browser(); }));
        ASSERT_TRUE(PumpUntil([&] { return hall_->Lobby()->Browser()->IsPageLoaded(); }, 20000));
    }
    void TearDown() override {
        if (hall_) hall_->Close(1);
        Pump(100);
        hall_.reset();
        DevService::TearDown();
    }

    QVariant Evaluate(const QString& script) {
        QVariant out;
        bool done = false;
        hall_->Lobby()->Browser()->GetView()->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        PumpUntil([&] { return done; });
        return out;
    }

    // Screen position of the centre of an element of the lobby page.
    QPoint PagePoint(const std::string& selector) {
        QString script = QString(
                             "(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                             "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                             .arg(QString::fromStdString(selector));
        QVariantList xy = Evaluate(script).toList();
        if (xy.size() != 2) return {};
        return hall_->Lobby()->Browser()->GetView()->mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt()));
    }

    static void XClick(QPoint at, int times = 1) {
        std::string command = "xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                              " click --repeat " + std::to_string(times) + " --delay 300 1";
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    QPoint CloseBoxOf(const std::string& tab) {
        CUIItemButton* button = hall_->TabBar()->FindTab(tab);
        if (!button) return {};
        dui::Rect box = button->CloseBoxRect();
        return hall_->GetWidget()->mapToGlobal(QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2));
    }

    bool InRoom(int room, int account) {
        Json::Value state = ControlGet("/control/state");
        for (const Json::Value& m : state["rooms"][std::to_string(room)]["members"])
            if (m.asInt64() == account) return true;
        return false;
    }
    int Joins(int room, int account) {
        Json::Value state = ControlGet("/control/state");
        return state["rooms"][std::to_string(room)]["joins"][std::to_string(account)].asInt();
    }
    bool Stealthy(int room, int account) {
        Json::Value state = ControlGet("/control/state");
        for (const Json::Value& m : state["rooms"][std::to_string(room)]["stealth"])
            if (m.asInt64() == account) return true;
        return false;
    }
    QPoint TabCentre(const std::string& name) {
        CUIItemButton* button = hall_->TabBar()->FindTab(name);
        if (!button) return {};
        dui::Rect rc = button->GetPos();
        return hall_->GetWidget()->mapToGlobal(QPoint(rc.left + 20, (rc.top + rc.bottom) / 2));
    }
    bool Eventually(const std::function<bool()>& condition, int ms) { return PumpUntil(condition, ms); }

    std::string PageText(int room, const std::string& label) {
        auto* page = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room));
        if (!page) return {};
        dui::CControlUI* control = page->PaintManager().FindControl(label);
        return control ? control->GetText() : std::string();
    }

    void Screenshot(const std::string& name) {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        Pump(400);
        QWidget* widget = hall_->GetWidget();
        QPixmap picture = widget->screen()->grabWindow(0, widget->x(), widget->y(), widget->width(), widget->height());
        picture.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

    SessionContext* context_ = nullptr;
    std::string base_;
    std::unique_ptr<CRoomHall> hall_;
};

TEST_F(HallAgainstService, LobbyClickJoinsTabCloseLeavesAndADropRejoins) {
    Screenshot("hall_lobby");
    EXPECT_EQ(hall_->TabBar()->FindTab("0")->GetTitle(), "首页");

    // Two clicks 0.3 s apart: one join request.
    QPoint enter = PagePoint("#room1001 a.btn");
    ASSERT_FALSE(enter.isNull());
    XClick(enter, 2);
    ASSERT_TRUE(Eventually([&] { return InRoom(1001, kAlice); }, 5000)) << LogText();
    ASSERT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(1001) != nullptr; }));
    CUIItemButton* tab = hall_->TabBar()->FindTab("1001");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetTitle(), "灯笼大厅(1001)");
    EXPECT_TRUE(tab->IsSelected());
    EXPECT_EQ(hall_->CurrentRoomId(), 1001);
    // The room page shows the room it joined.
    EXPECT_EQ(PageText(1001, "label_room_name"), "灯笼大厅");
    EXPECT_EQ(PageText(1001, "label_room_id"), "ID: 1001");
    EXPECT_EQ(PageText(1001, "label_room_stealth"), "");
    Pump(1000);
    EXPECT_EQ(Joins(1001, kAlice), 1) << "the second click within 1.5 s must not join again";
    Screenshot("hall_room");

    // "隐身进入" of 1003 joins in stealth.
    XClick(TabCentre("0"));
    ASSERT_TRUE(PumpUntil([&] { return hall_->CurrentRoomId() == 0; }));
    Pump(300);
    XClick(PagePoint("#room1003 a.hide"));
    ASSERT_TRUE(Eventually([&] { return InRoom(1003, kAlice) && hall_->FindRoomPage(1003); }, 5000)) << LogText();
    EXPECT_TRUE(Stealthy(1003, kAlice));
    EXPECT_EQ(PageText(1003, "label_room_stealth"), "隐身进入");

    // 1002 is locked: the prompt opens.
    XClick(TabCentre("0"));
    ASSERT_TRUE(PumpUntil([&] { return hall_->CurrentRoomId() == 0; }));
    Pump(300);
    XClick(PagePoint("#room1002 a.btn"));
    ASSERT_TRUE(PumpUntil([&] { return hall_->PasswordDialog() && hall_->PasswordDialog()->IsWindowVisible(); }));
    Pump(300);
    {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        QWidget* dialog = hall_->PasswordDialog()->GetWidget();
        dialog->screen()
            ->grabWindow(0, dialog->x(), dialog->y(), dialog->width(), dialog->height())
            .save(QString(LH_SCREENSHOT_DIR) + "/hall_password.png");
    }
    hall_->PasswordDialog()->ShowWindow(false);
    XClick(TabCentre("1001"));
    ASSERT_TRUE(PumpUntil([&] { return hall_->CurrentRoomId() == 1001; }));

    // The close box and the confirmation leave the room.
    int asked = 0;
    hall_->SetAskFunction([&](const std::string& title, const std::string& text, int) {
        ++asked;
        EXPECT_EQ(title, "确认");
        EXPECT_EQ(text, "确定退出房间吗？");
        return 1;
    });
    XClick(CloseBoxOf("1001"));
    ASSERT_TRUE(Eventually([&] { return !InRoom(1001, kAlice); }, 2000)) << LogText();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(PumpUntil([&] { return hall_->GetWindowText() == "大厅"; }));
    EXPECT_EQ(hall_->TabBar()->FindTab("1001"), nullptr);

    // The recycled page forgot its room: joining again works.
    Pump(1600);
    XClick(PagePoint("#room1001 a.btn"));
    ASSERT_TRUE(Eventually([&] { return InRoom(1001, kAlice) && hall_->FindRoomPage(1001); }, 5000)) << LogText();
    EXPECT_EQ(Joins(1001, kAlice), 2);

    // A dropped channel: the page shows -1, then the hall reconnects, re-binds and re-joins every room once.
    const int rooms[] = {1001, 1003};
    std::map<int, int> before;
    for (int room : rooms) before[room] = Joins(room, kAlice);
    Control("/control/drop", [] {
        Json::Value v;
        v["user"] = kAlice;
        return v;
    }());
    ASSERT_TRUE(PumpUntil([&] { return PageText(1001, "label_room_network").find("-1") != std::string::npos; }, 5000));
    Screenshot("hall_reconnecting");
    ASSERT_TRUE(Eventually([&] { return !InRoom(1001, kAlice); }, 6000)) << "grace 2 s";
    ASSERT_TRUE(Eventually([&] { return InRoom(1001, kAlice); }, 15000)) << LogText();
    ASSERT_TRUE(
        PumpUntil([&] { return PageText(1001, "label_room_network").find("重新进入: 1") != std::string::npos; }));
    Pump(1000);
    EXPECT_EQ(Joins(1001, kAlice), 3);
    EXPECT_EQ(hall_->Rebinds(), 1);
}

}  // namespace
