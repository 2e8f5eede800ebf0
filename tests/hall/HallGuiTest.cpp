// The hall on a real X server against lh-devservice: a real mouse click on the lobby page joins a room, the tab's
// close box leaves it, and a dropped push channel brings the user back into his rooms.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "DevServiceFixture.h"
#include "app/ClanternhallApp.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "catalog/LoginHistory.h"
#include "config/ConfigFile.h"
#include "config/TConfig.h"
#include "context/LoginIdentity.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/CEditUI.h"
#include "hall/CDialogRoommm.h"
#include "hall/CRoomHall.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "login/CMainLogin.h"
#include "platform/keyring.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "shell/UiRunner.h"
#include "support/EventLoop.h"
#include "ui/CUIItemButton.h"
#include "ui/MenuStore.h"
#include "ui/UIMessageBox.h"
#include "ui/UITabButton.h"

using namespace testloop;

namespace {

constexpr int kAlice = 10001;

// The login form shown over the hall, when one is visible.
CMainLogin* VisibleLogin() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* login = dynamic_cast<CMainLogin*>(dui::WindowImplBase::FromWidget(widget))) return login;
    }
    return nullptr;
}

// Confirms every open message box; returns their texts.
std::vector<std::string> CloseMessageBoxes(const std::function<void(dui::WindowImplBase*)>& before = {}) {
    std::vector<std::string> texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        auto* box = dynamic_cast<UIMessageBox*>(dui::WindowImplBase::FromWidget(widget));
        if (!box || box->IsClosed()) continue;
        dui::CControlUI* text = box->PaintManager().FindControl("MessageText");
        texts.push_back(text ? text->GetText() : std::string());
        if (before) before(box);
        box->Close(1);
    }
    return texts;
}

// Closes the message boxes as they appear and keeps their texts.
class BoxWatcher {
  public:
    explicit BoxWatcher(std::function<void(dui::WindowImplBase*)> before = {}) : before_(std::move(before)) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (const std::string& text : CloseMessageBoxes(before_)) texts_.push_back(text);
        });
        timer_.start();
    }
    const std::vector<std::string>& Texts() const { return texts_; }

  private:
    std::function<void(dui::WindowImplBase*)> before_;
    QTimer timer_;
    std::vector<std::string> texts_;
};

// Start-up with the hall of the test: the login already happened, the hall is shown.
class HallOnlyRunner : public IUiRunner {
  public:
    explicit HallOnlyRunner(CRoomHall& hall) : hall_(hall) {}
    bool Prepare(const StartupInfo&) override { return true; }
    bool RunLogin() override { return true; }
    int RunHall() override {
        return RunHallSession(hall_, [] { return ShowLoginOverHall(); });
    }
    void Shutdown() override {}

  private:
    CRoomHall& hall_;
};

class HallAgainstService : public lhdevtest::DevService {
  protected:
    void SetUp() override {
        extraArgs_ = {"--grace", "2"};
        DevService::SetUp();
        if (HasFatalFailure()) return;
        context_ = GetSessionContext();
        base_ = "http://127.0.0.1:" + std::to_string(httpPort_);
        context_->SetProfileUrl(ProfileUrl::WwwPage, platform::Utf8ToUtf16(base_ + "/"));
        // The login form over the hall sets the HTTP client up from these once per process.
        context_->SetProfileUrl(ProfileUrl::RequestApiUrl, platform::Utf8ToUtf16(base_));
        context_->SetProfileUrl(ProfileUrl::RequestApiUrl2, platform::Utf8ToUtf16(base_));
        context_->loginServers[0] = {"127.0.0.1", pushPort_};
        context_->loginServers[1] = {};
        context_->loginServers[2] = {};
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
        // A box nobody answers would stop the test: every question is answered yes and kept.
        hall_->SetAskFunction([this](const std::string&, const std::string& text, int) {
            asked_.push_back(text);
            return 1;
        });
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

    static void XClick(QPoint at, int times = 1, int button = 1) {
        // --sync waits for the pointer to move: a second click on the same spot starts from elsewhere.
        std::string command = "xdotool mousemove 0 0 mousemove --sync " + std::to_string(at.x()) + " " +
                              std::to_string(at.y()) + " click --repeat " + std::to_string(times) + " --delay 300 " +
                              std::to_string(button);
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    // Types through the X keyboard into the window (no window manager runs: focus it first).
    static void XType(QWidget* window, const std::string& text) {
        std::string id = std::to_string(window->winId());
        std::string command = "xdotool windowfocus --sync " + id + " type --delay 60 " + text;
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    static void XKey(QWidget* window, const std::string& key) {
        std::string command = "xdotool windowfocus --sync " + std::to_string(window->winId()) + " key " + key;
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    QPoint ControlCentre(const std::string& name) {
        dui::CControlUI* control = hall_->PaintManager().FindControl(name);
        if (!control) return {};
        dui::Rect rc = control->GetPos();
        return hall_->GetWidget()->mapToGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    }
    // The hall's icon in the tray, in screen pixels (asked of the X server: the icon window is embedded).
    static QRect TrayIconRect() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || std::string(widget->metaObject()->className()) != "QSystemTrayIconSys")
                continue;
            std::string command = "xdotool getwindowgeometry --shell " + std::to_string(widget->winId());
            FILE* out = popen(command.c_str(), "r");
            if (!out) return {};
            std::map<std::string, int> values;
            char line[128];
            while (std::fgets(line, sizeof line, out)) {
                std::string text(line);
                std::size_t eq = text.find('=');
                if (eq != std::string::npos) values[text.substr(0, eq)] = std::atoi(text.c_str() + eq + 1);
            }
            pclose(out);
            if (values["WIDTH"] > 0 && values["HEIGHT"] > 0)
                return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
        }
        return {};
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
    // A join as the lobby page asks for it (5134/6, stealth 5134/7), answered by the service.
    void JoinByMessage(int room, bool stealth) {
        platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, stealth ? HALL_CMD_JOIN_ROOM_EX : HALL_CMD_JOIN_ROOM,
                              room);
        ASSERT_TRUE(Eventually([&] { return InRoom(room, kAlice) && hall_->FindRoomPage(room); }, 5000)) << LogText();
    }
    static void ScreenshotOf(QWidget* widget, const std::string& name, bool withHall = false) {
        QDir().mkpath(LH_SCREENSHOT_DIR);
        QRect area = widget->geometry();
        if (withHall) area = area.adjusted(-300, -200, 300, 200);
        widget->screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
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
    std::vector<std::string> asked_;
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
    // The prompt has the keyboard: "1234" and Enter, typed through X to whatever has the focus, join.
    {
        CDialogRoommm* prompt = hall_->PasswordDialog();
        dui::CControlUI* focus = prompt->PaintManager().GetFocus();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->GetName(), "edit_password");
        XType(prompt->GetWidget(), "1234");
        ASSERT_TRUE(PumpUntil([&] { return focus->GetText() == "1234"; }, 3000)) << "the keys reached no field";
        Pump(300);  // the masked text painted before the shot
        QDir().mkpath(LH_SCREENSHOT_DIR);
        QWidget* dialog = prompt->GetWidget();
        dialog->screen()
            ->grabWindow(0, dialog->x(), dialog->y(), dialog->width(), dialog->height())
            .save(QString(LH_SCREENSHOT_DIR) + "/hall_password.png");
        XKey(dialog, "Return");
    }
    ASSERT_TRUE(Eventually([&] { return InRoom(1002, kAlice) && hall_->FindRoomPage(1002); }, 5000)) << LogText();
    EXPECT_FALSE(hall_->PasswordDialog()->IsWindowVisible());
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

    // A dropped channel: the page shows -1, then the hall reconnects, re-binds and re-joins every room once,
    // the locked one with its password and 1003 still in stealth.
    const int rooms[] = {1001, 1002, 1003};
    std::map<int, int> before;
    for (int room : rooms) before[room] = Joins(room, kAlice);
    auto drop = std::chrono::steady_clock::now();
    Drop();
    ASSERT_TRUE(PumpUntil([&] { return PageText(1001, "label_room_network").find("-1") != std::string::npos; }, 5000));
    Screenshot("hall_reconnecting");
    ASSERT_TRUE(Eventually([&] { return !InRoom(1001, kAlice); }, 6000)) << "grace 2 s";
    ASSERT_TRUE(Eventually([&] { return InRoom(1001, kAlice) && InRoom(1002, kAlice) && InRoom(1003, kAlice); }, 15000))
        << LogText();
    EXPECT_LE(std::chrono::steady_clock::now() - drop, std::chrono::seconds(15));
    ASSERT_TRUE(
        PumpUntil([&] { return PageText(1001, "label_room_network").find("重新进入: 1") != std::string::npos; }));
    Pump(1000);
    for (int room : rooms) EXPECT_EQ(Joins(room, kAlice), before[room] + 1) << room;
    EXPECT_TRUE(Stealthy(1003, kAlice));
    EXPECT_FALSE(Stealthy(1001, kAlice));
    EXPECT_EQ(hall_->Rebinds(), 1);
}

TEST_F(HallAgainstService, DropWhileConnectsAreRefusedFor15SecondsRejoinsWithin35) {
    JoinByMessage(1001, false);
    JoinByMessage(1003, true);
    std::map<int, int> before{{1001, Joins(1001, kAlice)}, {1003, Joins(1003, kAlice)}};
    Accept(false);
    auto drop = std::chrono::steady_clock::now();
    Drop();
    // The service turns connections away for 15 s; the hall keeps trying (10 s after the loss, then 20 s).
    PumpUntil([] { return false; }, 15000);
    Accept(true);
    ASSERT_TRUE(Eventually([&] { return InRoom(1001, kAlice) && InRoom(1003, kAlice); }, 21000)) << LogText();
    EXPECT_LE(std::chrono::steady_clock::now() - drop, std::chrono::seconds(35));
    Pump(1000);
    for (const auto& [room, joins] : before) EXPECT_EQ(Joins(room, kAlice), joins + 1) << room;
    EXPECT_TRUE(Stealthy(1003, kAlice));
    EXPECT_EQ(hall_->Rebinds(), 1);
    EXPECT_FALSE(hall_->HasTimer(kTimerReconnect)) << "a bound channel leaves no reconnect armed";
}

TEST_F(HallAgainstService, FirstJoinWithoutAnAnswerSaysSoAndTheRoomCanBeAskedForAgainAtOnce) {
    Json::Value fault;
    fault["path"] = "/open/room/wnd/join";
    fault["status"] = 500;  // a bare status: no answer the client can read
    fault["count"] = 1;
    Control("/control/fault", fault);
    hall_->RequestJoinRoom(1003, 0);
    auto failed = [&] { return std::count(asked_.begin(), asked_.end(), std::string("进入房间失败.")) == 1; };
    ASSERT_TRUE(PumpUntil(failed, 15000)) << LogText();
    EXPECT_EQ(hall_->FindRoomPage(1003), nullptr);
    EXPECT_FALSE(InRoom(1003, kAlice));
    // Asked for again straight away: the failed join no longer holds the room.
    hall_->RequestJoinRoom(1003, 0);
    ASSERT_TRUE(PumpUntil([&] { return hall_->FindRoomPage(1003) != nullptr; }, 15000)) << LogText();
    EXPECT_TRUE(InRoom(1003, kAlice));
    EXPECT_TRUE(failed()) << "one box for the one failure";
}

TEST_F(HallAgainstService, SecondLoginEndsTheSessionAndOpensTheLoginOverTheHiddenHall) {
    JoinByMessage(1001, false);
    JoinByMessage(1003, true);
    // The notice is the real box here.
    hall_->SetAskFunction(nullptr);
    BoxWatcher boxes([this](dui::WindowImplBase* box) { ScreenshotOf(box->GetWidget(), "hall_elsewhere", true); });
    Session second = Login("alice");
    ASSERT_FALSE(second.uuid.empty());

    // The program's own hall run: the login form comes over the hidden hall; it is closed without a login.
    auto loggedInElsewhere = std::chrono::steady_clock::now();
    bool overHiddenHall = false;
    int maxConnections = 0;
    bool channelUp = false;
    int exitCode = RunHallSession(*hall_, [&] {
        QTimer watch;
        watch.setInterval(500);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            CMainLogin* login = VisibleLogin();
            if (!login) return;
            overHiddenHall = overHiddenHall || !hall_->IsWindowVisible();
            maxConnections = std::max(maxConnections, ControlGet("/control/state")["connections"].asInt());
            channelUp = channelUp || GetClientHandler()->IsConnected();
            if (std::chrono::steady_clock::now() - loggedInElsewhere > std::chrono::seconds(25)) login->Close(0);
        });
        watch.start();
        return ShowLoginOverHall([] { ADD_FAILURE() << "nothing may end the process here"; });
    });
    EXPECT_EQ(exitCode, 1);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().front(), "您的帐号在异地登录,将被退出");
    EXPECT_TRUE(overHiddenHall);
    EXPECT_TRUE(hall_->SessionEnded());
    EXPECT_FALSE(InRoom(1001, kAlice));
    EXPECT_FALSE(InRoom(1003, kAlice));
    EXPECT_TRUE(hall_->OpenRooms().empty());
    EXPECT_EQ(maxConnections, 1) << "only the second login's connection: the hall never connected again";
    EXPECT_FALSE(channelUp);
    EXPECT_GE(std::chrono::steady_clock::now() - loggedInElsewhere, std::chrono::seconds(25));
    CHttpWork::GetInstance()->Init(base_, base_);
}

TEST_F(HallAgainstService, TrayTogglesTheHallMenusOpenSystemCloseHidesAndExitLeavesEveryRoom) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray on this display: run under with-trayer.sh";
    QRect icon;
    ASSERT_TRUE(PumpUntil([&] { return !(icon = TrayIconRect()).isEmpty(); }, 5000)) << "the hall shows no tray icon";
    QPoint iconCentre = icon.center();

    // A click on the icon hides the hall, the next one brings it back.
    ASSERT_TRUE(hall_->IsWindowVisible());
    XClick(iconCentre);
    ASSERT_TRUE(PumpUntil([&] { return !hall_->IsWindowVisible(); }, 3000));
    XClick(iconCentre);
    ASSERT_TRUE(PumpUntil([&] { return hall_->IsWindowVisible(); }, 3000));

    // A right click opens the tray menu at the pointer.
    XClick(iconCentre, 1, 3);
    ASSERT_TRUE(PumpUntil([] { return GetOpenPopupMenu() && GetOpenPopupMenu()->IsWindowVisible(); }, 3000));
    dui::CControlUI* openmain = GetOpenPopupMenu()->PaintManager().FindControl("openmain");
    ASSERT_NE(openmain, nullptr);
    EXPECT_EQ(openmain->GetUserData(), "main_tray");
    EXPECT_NE(GetOpenPopupMenu()->PaintManager().FindControl("main_exit"), nullptr);
    {
        Pump(300);
        QRect area = GetOpenPopupMenu()->GetWidget()->geometry().united(icon).adjusted(-20, -20, 20, 20);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString(LH_SCREENSHOT_DIR) + "/hall_tray_menu.png");
    }
    CloseOpenPopupMenu();

    // The help button opens the system menu below it.
    XClick(ControlCentre("btnhelp"));
    ASSERT_TRUE(PumpUntil([] { return GetOpenPopupMenu() && GetOpenPopupMenu()->IsWindowVisible(); }, 3000));
    dui::CControlUI* official = GetOpenPopupMenu()->PaintManager().FindControl("official_web");
    ASSERT_NE(official, nullptr);
    EXPECT_EQ(official->GetUserData(), "main_systemmenu");
    {
        Pump(300);
        QRect hall = hall_->GetWidget()->geometry();
        QRect menu = GetOpenPopupMenu()->GetWidget()->geometry();
        QRect area = QRect(hall.right() - 500, hall.top(), 500, 360).united(menu);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString(LH_SCREENSHOT_DIR) + "/hall_system_menu.png");
    }
    CloseOpenPopupMenu();

    // The system close box sends the hall to the tray, leaving its rooms after the question.
    JoinByMessage(1001, false);
    asked_.clear();
    hall_->GetWidget()->close();
    ASSERT_TRUE(PumpUntil([&] { return !hall_->IsWindowVisible(); }, 3000));
    EXPECT_EQ(asked_, std::vector<std::string>{"确定退出房间吗？"});
    EXPECT_TRUE(Eventually([&] { return !InRoom(1001, kAlice); }, 3000));
    EXPECT_FALSE(hall_->IsClosed());
    EXPECT_EQ(TrayIconRect().isEmpty(), false) << "the client lives on in the tray";

    // Back from the tray, into two rooms, then "btnexit" and yes: out of every room within a second.
    XClick(TrayIconRect().center());
    ASSERT_TRUE(PumpUntil([&] { return hall_->IsWindowVisible(); }, 3000));
    Pump(1600);
    JoinByMessage(1001, false);
    JoinByMessage(1003, true);
    asked_.clear();
    XClick(ControlCentre("btnexit"));
    auto exitClicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return !asked_.empty(); }, 3000));
    EXPECT_EQ(asked_.front(), "确定要退出系统吗？");
    ASSERT_TRUE(Eventually([&] { return !InRoom(1001, kAlice) && !InRoom(1003, kAlice); }, 3000)) << LogText();
    EXPECT_LE(std::chrono::steady_clock::now() - exitClicked, std::chrono::seconds(1));
    EXPECT_TRUE(PumpUntil([&] { return hall_->IsClosed(); }, 5000));
    EXPECT_EQ(hall_->EndResult(), 1u);
}

// The service is killed and started again under the hall: on the same data (her session known), and on an empty
// data folder (her session unknown), where the remembered password or the login form over the hall logs her in
// again. Rooms, chat and the half-typed line stay; the login-elsewhere notice only comes with a login elsewhere.
class HallRestart : public HallAgainstService {
  protected:
    // Killed (-9) and started on the same ports, which the client knows; the data folder kept or emptied.
    void RestartService(bool emptyData) {
        const int http = httpPort_, push = pushPort_, control = controlPort_;
        KillService();
        if (emptyData) {
            std::error_code ignored;
            std::filesystem::remove_all(dataDir_ + "/data", ignored);
        }
        extraArgs_ = {"--grace",        "2",
                      "--http-port",    std::to_string(http),
                      "--push-port",    std::to_string(push),
                      "--control-port", std::to_string(control)};
        StartService();
        ASSERT_EQ(httpPort_, http);
        ASSERT_EQ(pushPort_, push);
    }
    dui::CRichEditUI* Input(int room) {
        auto* page = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room));
        return page ? dynamic_cast<dui::CRichEditUI*>(page->PaintManager().FindControl("chat_richedit")) : nullptr;
    }
    // Types at the end of the room's chat input with the X keyboard.
    void TypeInto(int room, const std::string& text) {
        auto* page = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(room));
        ASSERT_NE(page, nullptr);
        dui::CControlUI* input = page->PaintManager().FindControl("chat_richedit");
        ASSERT_NE(input, nullptr);
        dui::Rect rc = input->GetPos();
        XClick(page->GetWidget()->mapToGlobal(QPoint(rc.right - 10, rc.bottom - 6)));
        std::string command = "xdotool windowfocus --sync " + std::to_string(hall_->GetWidget()->winId()) +
                              " key End type --delay 40 '" + text + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
        Pump(300);
    }
    bool InBothRooms() { return InRoom(1001, kAlice) && InRoom(1003, kAlice); }
    // No box, no login form: what the user sees is the hall with its rooms.
    void ExpectNoDialog(const char* when) {
        EXPECT_TRUE(asked_.empty()) << when << ": " << (asked_.empty() ? "" : asked_.front());
        EXPECT_EQ(VisibleLogin(), nullptr) << when;
        EXPECT_TRUE(CloseMessageBoxes().empty()) << when;
        EXPECT_EQ(hall_->EndResult(), 0u) << when;
        EXPECT_TRUE(hall_->IsWindowVisible()) << when;
    }
    // Bob in the room again (his channel died with the service), then the rest of her line and Return reach him.
    void FinishLineToBob(int room, const std::string& half, const std::string& rest) {
        Session bob = Login("bob");
        Join(bob, room);
        TypeInto(room, rest);
        ASSERT_EQ(Input(room)->GetText(), half + rest);
        XKey(hall_->GetWidget(), "Return");
        ASSERT_TRUE(PumpUntil([&] { return Input(room)->GetText().empty(); }, 3000));
        bool reached = false;
        for (int i = 0; i < 20 && !reached; ++i) {
            auto frame = bob.push->Wait(106, -1, std::chrono::seconds(5));
            if (!frame) break;
            reached = frame->json["content"].asString().find(half + rest) != std::string::npos;
        }
        EXPECT_TRUE(reached) << "the line after the restart reaches bob\n" << LogText();
    }
    static double SecondsSince(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
};

TEST_F(HallRestart, ServiceRestartsBringHerBackIntoBothRoomsWithHerTypedLine) {
    // As the login form leaves it after a password login: the account, and with a keyring its password.
    CurrentLoginIdentity() = LoginIdentity{"alice", 0};
    WriteConfigString(kKeyProtocol, "1");
    std::shared_ptr<platform::Keyring> keyring = platform::SystemKeyring();
    const bool haveKeyring = keyring && keyring->Available();
    CLoginHistory history = DefaultLoginHistory();
    std::vector<HistoryEntry> entries;
    ASSERT_TRUE(history.Save(&entries, "alice", "alice", "lantern", ""));
    JoinByMessage(1001, false);
    JoinByMessage(1003, false);
    const int room = hall_->CurrentRoomId();
    ASSERT_TRUE(room == 1001 || room == 1003);
    std::vector<double> back;

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("restart " + std::to_string(round));
        const std::string half = "line" + std::to_string(round) + "-typed-before";
        TypeInto(room, half);
        ASSERT_EQ(Input(room)->GetText(), half);
        auto killed = std::chrono::steady_clock::now();
        RestartService(false);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Eventually([&] { return InBothRooms(); }, 30000)) << LogText();
        back.push_back(SecondsSince(killed));
        EXPECT_LE(back.back(), 30.0);
        Pump(500);
        ExpectNoDialog("same data");
        EXPECT_EQ(Input(room)->GetText(), half) << "the half-typed line stays in the input";
        EXPECT_EQ(hall_->AutoLogins(), 0) << "a known session needs no new login";
        FinishLineToBob(room, half, "_and_after");
        ASSERT_FALSE(HasFatalFailure());
    }

    // An empty data folder: her session is unknown. The keyring's password logs her in again by itself.
    const std::string half = "typed-before-the-data-was-lost";
    TypeInto(room, half);
    if (haveKeyring) {
        auto killed = std::chrono::steady_clock::now();
        RestartService(true);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Eventually([&] { return InBothRooms(); }, 30000)) << LogText();
        back.push_back(SecondsSince(killed));
        EXPECT_LE(back.back(), 30.0);
        Pump(500);
        ExpectNoDialog("remembered password");
        EXPECT_EQ(hall_->AutoLogins(), 1);
        EXPECT_EQ(Input(room)->GetText(), half);
    } else {
        std::fprintf(stderr, "no keyring on this session bus: the automatic login after lost data is not run\n");
    }
    Screenshot("restart_back");

    // Without a remembered password the form comes over the shown hall with her account and the reason; the
    // password and Enter bring her back into both rooms. Then bob's client logs in as alice: only now the
    // login-elsewhere notice.
    ASSERT_TRUE(history.Delete(&entries, "alice"));
    auto killed = std::chrono::steady_clock::now();
    RestartService(true);
    ASSERT_FALSE(HasFatalFailure());
    std::string formAccount, formTip;
    bool hallShownUnderForm = false, typed = false, loggedInElsewhere = false;
    double backAfterForm = -1;
    int forms = 0;
    Session elsewhere;
    QTimer script;
    script.setInterval(300);
    QObject::connect(&script, &QTimer::timeout, [&] {
        CMainLogin* login = VisibleLogin();
        if (login && !typed && login->HistoryLoaded()) {
            typed = true;
            formAccount = login->PaintManager().FindControl("edit_account")->GetText();
            formTip = login->PaintManager().FindControl("label_tip")->GetText();
            hallShownUnderForm = hall_->IsWindowVisible() && hall_->OpenRooms().size() == 2;
            Pump(800);  // the form painted on the screen before the shot
            ScreenshotOf(login->GetWidget(), "restart_expired_form", true);
            XType(login->GetWidget(), "lantern");
            XKey(login->GetWidget(), "Return");
            return;
        }
        if (typed && !login && !loggedInElsewhere && InBothRooms()) {
            backAfterForm = SecondsSince(killed);
            EXPECT_TRUE(asked_.empty()) << "no notice before the login elsewhere: " << asked_.front();
            EXPECT_EQ(Input(room)->GetText(), half);
            loggedInElsewhere = true;
            elsewhere = Login("alice");
        }
    });
    script.start();
    // Stops a run that goes wrong instead of waiting for ever.
    QTimer::singleShot(90000, [&] {
        if (CMainLogin* login = VisibleLogin()) login->Close(0);
        hall_->EndHall(1);
    });
    int exitCode = RunHallSession(*hall_, [&]() -> int {
        if (++forms > 1) return kOverHallNoLogin;  // the form after the login elsewhere is not answered
        return ShowLoginOverHall([] { ADD_FAILURE() << "nothing may end the process here"; },
                                 LoginPrefill{hall_->ReloginAccount(), hall_->ReloginNotice()});
    });
    script.stop();
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(typed) << "the login form never showed over the hall\n" << LogText();
    EXPECT_EQ(formAccount, "alice");
    EXPECT_EQ(formTip, "登录已失效，请重新登录");
    EXPECT_TRUE(hallShownUnderForm) << "the hall and its rooms stay shown under the form";
    EXPECT_GE(backAfterForm, 0.0) << "back in both rooms after the form's login";
    ASSERT_TRUE(loggedInElsewhere);
    EXPECT_EQ(asked_, std::vector<std::string>{"您的帐号在异地登录,将被退出"});
    EXPECT_EQ(forms, 2);
    for (std::size_t i = 0; i < back.size(); ++i)
        std::fprintf(stderr, "restart %zu: back in both rooms after %.1f s\n", i + 1, back[i]);
    std::fprintf(stderr, "empty data, login form: back in both rooms %.1f s after the kill\n", backAfterForm);
    CurrentLoginIdentity() = LoginIdentity{};
    CHttpWork::GetInstance()->Init(base_, base_);
}

// The process's end, in a child process of its own: the login form's close box over the hidden hall ends it
// with exit code 1, and so does the program's run when the form is closed without a new login.
using HallExitDeathTest = HallAgainstService;

TEST_F(HallExitDeathTest, NoNewLoginAfterTheSessionEndedElsewhereEndsTheProcessWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto endElsewhere = [this](bool closeBox) {
        static Session second;
        second = Login("alice");
        static QTimer watch;
        watch.setInterval(200);
        QObject::connect(&watch, &QTimer::timeout, [this, closeBox] {
            CloseMessageBoxes();
            CMainLogin* login = VisibleLogin();
            if (!login) return;
            watch.stop();
            // The process ends without tearing the test down: its service goes first.
            int status = 0;
            StopService(&status);
            std::error_code ignored;
            std::filesystem::remove_all(dataDir_, ignored);
            if (closeBox)
                login->PaintManager().FindControl("btnclose")->Activate();
            else
                login->Close(0);
        });
        watch.start();
    };
    EXPECT_EXIT(
        {
            endElsewhere(true);
            RunHallSession(*hall_, [] { return ShowLoginOverHall(); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "windowinit over hall:1");
    EXPECT_EXIT(
        {
            endElsewhere(false);
            auto runner = std::make_shared<HallOnlyRunner>(*hall_);
            AppOptions options;
            options.programFolder = GetWorkingPaths().programFolder;
            options.documentsFolder = GetWorkingPaths().programFolder + "/docs";
            options.uiRunner = runner;
            options.installCrashHandler = false;
            ClanternhallApp app(options);
            app.InitInstance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "hall ended, exit code:1");
}

// Keyboard only, through the X keyboard (no pointer event): Ctrl+Tab gives the lobby page the keyboard, Tab
// and Return on a room's link join it, Tab reaches the chat options button, Return opens the menu
// and Esc closes it, Ctrl+Tab / Ctrl+Shift+Tab switch tabs, a typed line goes out with Return, Ctrl+W leaves.
TEST_F(HallAgainstService, KeyboardOnlyJoinMenuTabsAndALine) {
    Session bob = Login("bob");
    Join(bob, 1001);
    QWidget* window = hall_->GetWidget();
    auto key = [&](const std::string& keys) {
        std::string command = "xdotool key --delay 80 " + keys;
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        Pump(150);
    };
    auto focusName = [](dui::WindowImplBase* w) {
        dui::CControlUI* focus = w->PaintManager().GetFocus();
        return focus ? focus->GetName() : std::string();
    };
    std::string focusWindow = "xdotool windowfocus --sync " + std::to_string(window->winId());
    ASSERT_EQ(0, std::system(focusWindow.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return window->isActiveWindow(); }, 3000));

    // Ctrl+Tab with the lobby as the only tab hands the keyboard to its page.
    key("ctrl+Tab");
    QWebEngineView* lobby = hall_->Lobby()->Browser()->GetView();
    ASSERT_TRUE(PumpUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == lobby || lobby->isAncestorOf(focus));
    }));
    int presses = 0;
    auto activeLink = [&] { return Evaluate("document.activeElement.getAttribute('href') || ''").toString(); };
    while (activeLink() != "tryroom://1001" && presses++ < 20) key("Tab");
    ASSERT_EQ(activeLink().toStdString(), "tryroom://1001");
    key("Return");
    ASSERT_TRUE(Eventually([&] { return InRoom(1001, kAlice) && hall_->FindRoomPage(1001); }, 8000)) << LogText();
    auto* room = dynamic_cast<CWndRoom*>(hall_->FindRoomPage(1001));
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(hall_->CurrentRoomId(), 1001);

    // The chat options button by keyboard; Return opens its menu, Down walks it, Esc closes it choosing nothing.
    ASSERT_TRUE(PumpUntil([&] { return focusName(room) == "chat_richedit"; }, 5000)) << focusName(room);
    presses = 0;
    // Shift+Tab walks back from the input through the chat tool row to the button.
    while (focusName(room) != "btnToolmenu" && presses++ < 80) key("shift+Tab");
    ASSERT_EQ(focusName(room), "btnToolmenu");
    auto options = [] {
        std::vector<bool> on;
        for (const RoomMenuItem& item : kRoomMenuItems) on.push_back(GetSessionContext()->RoomOptionOn(item.option));
        return on;
    };
    std::vector<bool> before = options();
    key("Return");
    ASSERT_TRUE(PumpUntil([] { return GetOpenPopupMenu() && GetOpenPopupMenu()->IsWindowVisible(); }));
    key("Down Down");
    dui::CControlUI* chosen = GetOpenPopupMenu()->PaintManager().GetFocus();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetName(), GetMenuItems("room_chatinput")[1].name);
    ScreenshotOf(GetOpenPopupMenu()->GetWidget(), "kbd_menu", true);
    key("Escape");
    ASSERT_TRUE(PumpUntil([] { return GetOpenPopupMenu() == nullptr; }));
    EXPECT_EQ(before, options()) << "Esc chose nothing";
    EXPECT_TRUE(room->IsWindowVisible()) << "Esc on the menu closes only the menu";

    // Ctrl+Tab to the lobby and Ctrl+Shift+Tab back, wherever the keyboard is in the hall.
    key("ctrl+Tab");
    ASSERT_TRUE(PumpUntil([&] { return hall_->CurrentRoomId() == 0; }));
    EXPECT_TRUE(hall_->TabBar()->FindTab("0")->IsSelected());
    Screenshot("kbd_tabs");
    key("ctrl+shift+Tab");
    ASSERT_TRUE(PumpUntil([&] { return hall_->CurrentRoomId() == 1001; }));
    EXPECT_TRUE(hall_->TabBar()->FindTab("1001")->IsSelected());

    // Back in the room its input has the keyboard: a typed line goes out with Return.
    ASSERT_TRUE(PumpUntil([&] { return focusName(room) == "chat_richedit"; }, 5000)) << focusName(room);
    std::string type = "xdotool type --delay 40 'typed by keyboard'";
    ASSERT_EQ(0, std::system(type.c_str()));
    Pump(200);
    key("Return");
    bool heard = false;
    for (int i = 0; i < 20 && !heard; ++i) {
        auto frame = bob.push->Wait(106);
        if (!frame) break;
        heard = frame->json["content"].asString().find("typed by keyboard") != std::string::npos;
    }
    EXPECT_TRUE(heard) << "bob never got the line";

    // Ctrl+W asks to leave the room of the current tab (answered yes here) and leaves it.
    asked_.clear();
    key("ctrl+w");
    ASSERT_TRUE(Eventually([&] { return !InRoom(1001, kAlice) && !hall_->FindRoomPage(1001); }, 8000));
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_EQ(hall_->CurrentRoomId(), 0);
}

}  // namespace
