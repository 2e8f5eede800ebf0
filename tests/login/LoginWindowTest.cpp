// The real login window against the real local service, typed at with key events sent to whatever widget has
// the focus. One service for the whole suite (login servers are registered once per process, as in the
// program); each test opens a fresh window over a dropped push channel.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <jsoncpp/json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/LoginHistory.h"
#include "config/ConfigFile.h"
#include "context/LoginIdentity.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "devservice/DevServiceFixture.h"
#include "dui/UIlib.h"
#include "http/CHttpWork.h"
#include "login/CMainLogin.h"
#include "platform/keyring.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "ui/CMYLabelUI.h"
#include "ui/CUICheckBox.h"
#include "ui/UIMessageBox.h"
#include "ui/UiSetup.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- Qt and the service, once per process ------------------------------------------------------------------------

class SuiteService : public lhdevtest::DevService {
  public:
    void SetArgs(std::vector<std::string> args) { extraArgs_ = std::move(args); }
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    int http() const { return httpPort_; }
    int push() const { return pushPort_; }
    Json::Value ControlPost(const std::string& path, const Json::Value& body) { return Control(path, body); }
    Json::Value ControlFetch(const std::string& path) { return ControlGet(path); }
    std::string Log() { return LogText(); }
};

std::unique_ptr<QApplication> g_app;
std::unique_ptr<SuiteService> g_service;
std::string g_program;

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

class LoginEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_login";
        static char* argv[] = {name, nullptr};
        g_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);

        char tmpl[] = "/tmp/lh-login-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_program = tmpl;
        CopyTree(LH_SKIN_DIR, g_program + "/skin");
        fs::create_directories(g_program + "/data");
        SetWorkingPaths(ComputeWorkingPaths(g_program + "/lh", g_program + "/docs"));

        g_service = std::make_unique<SuiteService>();
        g_service->Start();
        SessionContext* context = GetSessionContext();
        std::u16string api = platform::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(g_service->http()));
        context->SetProfileUrl(ProfileUrl::RequestApiUrl, api);
        context->SetProfileUrl(ProfileUrl::RequestApiUrl2, api);
        context->SetProfileUrl(ProfileUrl::RequestFileUrl, api);
        context->SetProfileUrl(ProfileUrl::IconUrl, api + u"/");
        context->loginServers[0] = {"127.0.0.1", g_service->push()};
        context->loginServers[1] = {};
        context->loginServers[2] = {};
        context->clientVersion = u"1.0.0";
        SetUpWindowLayer(context, g_program + "/skin");
    }
    void TearDown() override {
        GetClientHandler()->closeServer();
        if (g_service) g_service->Stop();
        g_service.reset();
        std::error_code ignored;
        fs::remove_all(g_program, ignored);
        // Windows of the process-wide layers (message boxes, drop-downs) may still own widgets: the application
        // object is left to the process exit rather than destroyed after Qt's thread storage is gone.
        (void)g_app.release();
    }
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LoginEnvironment);

// ---- helpers ----------------------------------------------------------------------------------------------------

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 8s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

void Settle(std::chrono::milliseconds span = 150ms) {
    WaitFor([] { return false; }, span);
}

// Real key events to whatever widget has the keyboard focus, as a keyboard would deliver them.
void Key(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A box that just closed hands the activation back to the form a moment later (the X server's round trip).
    WaitFor([] { return QApplication::focusWidget() != nullptr; }, 2s);
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &release);
    QApplication::processEvents();
}

void Type(const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
        int key =
            c.isDigit() ? Qt::Key_0 + c.digitValue() : (c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0);
        Key(key, QString(c));
    }
}

void Enter() { Key(Qt::Key_Return, "\r"); }
void Escape() { Key(Qt::Key_Escape, QString(QChar(0x1b))); }
void Tab() { Key(Qt::Key_Tab, "\t"); }

// Closes every message box that appears (confirming it) and remembers its text.
class BoxWatcher {
  public:
    BoxWatcher() {
        timer_.setInterval(40);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Sweep(); });
        timer_.start();
    }
    const std::vector<std::string>& Texts() const { return texts_; }
    std::string Last() const { return texts_.empty() ? std::string() : texts_.back(); }
    void Clear() { texts_.clear(); }
    std::function<void(dui::WindowImplBase*)> beforeClose;

  private:
    void Sweep() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible()) continue;
            auto* box = dynamic_cast<UIMessageBox*>(dui::WindowImplBase::FromWidget(widget));
            if (!box || box->IsClosed()) continue;
            dui::CControlUI* text = box->PaintManager().FindControl("MessageText");
            texts_.push_back(text ? text->GetText() : std::string());
            if (beforeClose) beforeClose(box);
            box->Close(1);
        }
    }
    QTimer timer_;
    std::vector<std::string> texts_;
};

std::string ScreenshotDir() {
    std::string dir = std::string(LH_BUILD_DIR) + "/screenshots";
    fs::create_directories(dir);
    return dir;
}

void Screenshot(dui::WindowImplBase* window, const std::string& name) {
    if (!window || !window->GetWidget()) return;
    window->PaintManager().DoLayout();
    QPixmap shot = window->GetWidget()->grab();
    shot.save(QString::fromStdString(ScreenshotDir() + "/login_" + name + ".png"));
}

// The screen under a window and its pop-ups (a dropped-down list is a window of its own).
void ScreenshotWith(dui::WindowImplBase* window, dui::WindowImplBase* popup, const std::string& name) {
    QRect area = window->GetWidget()->geometry();
    if (popup && popup->GetWidget() && popup->GetWidget()->isVisible())
        area = area.united(popup->GetWidget()->geometry());
    QApplication::processEvents();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    shot.save(QString::fromStdString(ScreenshotDir() + "/login_" + name + ".png"));
}

std::string TipText(CMainLogin& w) {
    dui::CControlUI* tip = w.PaintManager().FindControl("label_tip");
    return tip ? tip->GetText() : std::string();
}

std::string FocusName(CMainLogin& w) {
    dui::CControlUI* focus = w.PaintManager().GetFocus();
    return focus ? focus->GetName() : std::string();
}

class LoginWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_service) << "service did not start";
        // Every test starts from a dropped channel, an accepting service and no history or agreement.
        GetClientHandler()->closeServer();
        Json::Value accept;
        accept["accept"] = true;
        g_service->ControlPost("/control/accept", accept);
        for (const char* path : {"/open/login", "/open/sms/login"}) {
            Json::Value clear;
            clear["path"] = path;
            clear["clear"] = true;
            g_service->ControlPost("/control/fault", clear);
        }
        std::error_code ignored;
        fs::remove(g_program + "/data/history.mbb", ignored);
        WriteConfigString(kKeyProtocol, "1");
        GetSessionContext()->clientVersion = u"1.0.0";
    }
    void TearDown() override {
        if (window_ && !window_->IsClosed()) window_->Close(0);
        Settle(50ms);
        window_.reset();
    }

    CMainLogin& Open(int connectWaitMs = kConnectWaitMs, bool overHall = false, const LoginPrefill& prefill = {}) {
        window_ = std::make_unique<CMainLogin>();
        window_->SetOverHall(overHall);
        window_->SetPrefill(prefill.account, prefill.notice);
        window_->SetTerminate([this] { ++terminated_; });
        window_->SetConnectWaitMs(connectWaitMs);
        window_->Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        window_->CenterWindow();
        window_->ShowWindow(true);
        if (QWidget* widget = window_->GetWidget()) {
            widget->activateWindow();
            widget->raise();
        }
        EXPECT_TRUE(WaitFor([this] { return window_->HistoryLoaded(); })) << "history never arrived";
        WaitFor([this] { return QApplication::focusWidget() != nullptr; }, 3s);
        return *window_;
    }

    void SetText(const char* name, const std::string& text) {
        if (dui::CControlUI* c = window_->PaintManager().FindControl(name)) c->SetText(text);
    }

    // Types user and password as a user would: account, Enter, password, Enter.
    void TypeLogin(const std::string& user, const std::string& password) {
        ASSERT_EQ(FocusName(*window_), "edit_account");
        Type(user);
        Enter();
        ASSERT_EQ(FocusName(*window_), "edit_password");
        Type(password);
        Enter();
    }

    bool WaitOutcome(std::chrono::milliseconds timeout = 10s) {
        return WaitFor([this] { return window_->IsClosed() || (!window_->Busy() && window_->Progress() == 0); },
                       timeout);
    }

    std::unique_ptr<CMainLogin> window_;
    BoxWatcher boxes_;
    int terminated_ = 0;
};

// ---- password login end to end --------------------------------------------------------------------------------------

TEST_F(LoginWindowTest, AlicePasswordByKeyboardLogsInAndSavesHistoryWithoutPassword) {
    CMainLogin& w = Open();
    Screenshot(&w, "password");
    TypeLogin("alice", "lantern");
    if (WaitFor([&] { return w.IsClosed() || w.Progress() == kProgressSent; }, 5s) && !w.IsClosed())
        Screenshot(&w, "progress");
    ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << "tip: " << TipText(w) << "\n" << g_service->Log();
    EXPECT_TRUE(w.LoggedIn());
    EXPECT_EQ(GetSessionContext()->SelfUserId(), 10001);
    EXPECT_TRUE(boxes_.Texts().empty());
    // History: alice first, and the file holds no password bytes.
    ASSERT_FALSE(GetSessionContext()->loginHistory.empty());
    EXPECT_EQ(GetSessionContext()->loginHistory.front().account.str(), "alice");
    std::ifstream in(g_program + "/data/history.mbb", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 4 + kHistoryEntryBytes);
    EXPECT_EQ(bytes[0], 4);
    for (std::size_t i = 4 + 80; i < 4 + 112; ++i) EXPECT_EQ(bytes[i], 0) << "password byte " << i;
    EXPECT_EQ(bytes.find("lantern"), std::string::npos);
    // The catalog refresh (type 34) writes the four caches.
    std::string skin = g_program + "/skin";
    EXPECT_TRUE(WaitFor(
        [&] {
            return fs::exists(GiftCachePath(skin)) && fs::exists(CarCachePath(skin)) &&
                   fs::exists(LevelCachePath(skin)) && fs::exists(ThemeCachePath(skin));
        },
        20s));
}

// ---- refusals and faults ------------------------------------------------------------------------------------------

TEST_F(LoginWindowTest, WrongPasswordShowsTheServiceTextInRedAndGivesTheFormBack) {
    CMainLogin& w = Open();
    TypeLogin("alice", "wrong");
    ASSERT_TRUE(WaitOutcome());
    Screenshot(&w, "refused");
    EXPECT_FALSE(w.IsClosed());
    EXPECT_EQ(TipText(w), "用户名或密码错误");
    dui::CControlUI* tip = w.PaintManager().FindControl("label_tip");
    auto* label = static_cast<dui::CLabelUI*>(tip->GetInterface("Label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTextColor(), 0xFFFF0000u);
    EXPECT_TRUE(w.PaintManager().FindControl("loginmainUI")->IsVisible());
    EXPECT_FALSE(w.PaintManager().FindControl("AnimationHLUI")->IsVisible());
    EXPECT_TRUE(w.PaintManager().FindControl("BtnLoginSubmit")->IsEnabled());
    // Focus back in the password field with its text selected: typing replaces it.
    EXPECT_EQ(FocusName(w), "edit_password");
    auto* edit = static_cast<dui::CEditUI*>(w.PaintManager().FindControl("edit_password")->GetInterface("Edit"));
    ASSERT_NE(edit->GetNativeEdit(), nullptr);
    EXPECT_EQ(edit->GetNativeEdit()->selectedText().toStdString(), "wrong");
    // The form is usable: the right password now logs in (the channel is still greeted, no reconnect needed).
    Type("lantern");
    Enter();
    ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << TipText(w);
    EXPECT_TRUE(w.LoggedIn());
}

struct FaultCase {
    const char* name;
    Json::Value fault;  // for /control/fault on /open/login
    std::string tip;
};

TEST_F(LoginWindowTest, LoginFaultsShowTheirTextsAndLeaveTheFormUsable) {
    auto fault = [](int status, int error, const char* msg) {
        Json::Value f;
        f["path"] = "/open/login";
        if (status) f["status"] = status;
        if (error) f["error"] = error;
        if (msg) f["msg"] = msg;
        return f;
    };
    const std::vector<FaultCase> cases = {
        {"service msg passes unchanged", fault(0, 7, "账号已冻结 <b>x</b>"), "账号已冻结 <b>x</b>"},
        {"bare 500", fault(500, 0, nullptr), kTextLoginFault},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_service->ControlPost("/control/fault", c.fault);
        CMainLogin& w = Open();
        SetText("edit_account", "alice");
        SetText("edit_password", "lantern");
        w.PaintManager().FindControl("edit_password")->SetFocus();
        Enter();
        ASSERT_TRUE(WaitOutcome());
        EXPECT_FALSE(w.IsClosed());
        EXPECT_EQ(TipText(w), c.tip);
        EXPECT_TRUE(w.PaintManager().FindControl("BtnLoginSubmit")->IsEnabled());
        Json::Value clear;
        clear["path"] = "/open/login";
        clear["clear"] = true;
        g_service->ControlPost("/control/fault", clear);
        window_->Close(0);
        Settle(50ms);
    }
}

TEST_F(LoginWindowTest, MissingInputsShowTheirBoxesAndSendNothing) {
    struct Case {
        const char* name;
        std::string account, password;
        bool agree;
        std::string box;
    };
    const std::vector<Case> cases = {
        {"empty password", "alice", "", true, "密码不能为空"},
        {"agreement unchecked", "alice", "lantern", false, "同意服务与条款，才能登录!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfigString(kKeyProtocol, c.agree ? "1" : "0");
        boxes_.Clear();
        CMainLogin& w = Open();
        SetText("edit_account", c.account);
        SetText("edit_password", c.password);
        w.PaintManager().FindControl("edit_password")->SetFocus();
        Enter();
        ASSERT_TRUE(WaitFor([&] { return !boxes_.Texts().empty(); }, 3s));
        EXPECT_EQ(boxes_.Last(), c.box);
        EXPECT_FALSE(w.Busy());
        EXPECT_FALSE(GetClientHandler()->IsConnected()) << "nothing may be sent";
        window_->Close(0);
        Settle(50ms);
    }
}

TEST_F(LoginWindowTest, RefusedConnectionOrSilentServerGivesTheFormBackWithServerFault) {
    Json::Value accept;
    accept["accept"] = false;
    g_service->ControlPost("/control/accept", accept);
    CMainLogin& w = Open(1500);
    TypeLogin("alice", "lantern");
    ASSERT_TRUE(WaitOutcome(15s));
    Screenshot(&w, "no_server");
    EXPECT_EQ(TipText(w), kTextServerFault);
    EXPECT_TRUE(w.PaintManager().FindControl("BtnLoginSubmit")->IsEnabled());
    EXPECT_EQ(FocusName(w), "edit_password");
}

// ---- version --------------------------------------------------------------------------------------------------------

TEST(LoginVersionTest, OnlyADottedNewerVersionCounts) {
    struct Case {
        const char* announced;
        const char* own;
        bool newer;
    } cases[] = {
        {"1.0.1", "1.0.0", true},    {"1.10.0", "1.9.9", true}, {"2", "1.9", true},   {"1.0.0", "1.0.0", false},
        {"1.0", "1.0.0", false},     {"0.9.0", "1.0.0", false}, {"", "1.0.0", false}, {"1.0.x", "1.0.0", false},
        {"1..0", "1.0.0", false},    {"1.0.", "0.1", false},    {"9.9.9", "", false}, {"-1.0", "0.1", false},
        {"99999999999", "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.announced, c.own), c.newer) << c.announced << " vs " << c.own;
}

TEST_F(LoginWindowTest, NewerAnnouncedVersionShowsNoticeWritesUpdateAndTerminates) {
    // The service announces 1.0.0; a client at 0.9.0 is the older one.
    GetSessionContext()->clientVersion = u"0.9.0";
    std::string noticeShot;
    boxes_.beforeClose = [](dui::WindowImplBase* box) { Screenshot(box, "update"); };
    CMainLogin& w = Open();
    TypeLogin("alice", "lantern");
    ASSERT_TRUE(WaitFor([&] { return terminated_ > 0; }, 10s)) << TipText(w);
    ASSERT_FALSE(boxes_.Texts().empty());
    EXPECT_EQ(boxes_.Last().rfind(kTextNewVersion, 0), 0u) << boxes_.Last();
    EXPECT_NE(boxes_.Last().find("1.0.0"), std::string::npos);
    EXPECT_NE(ReadConfigString(kKeyUpdate).find("lanternhall-1.0.0"), std::string::npos);
    EXPECT_FALSE(w.LoggedIn());
    EXPECT_EQ(w.Progress(), 0) << "no login may be sent";
}

// At 144 DPI the window is half as large again and still in the middle of the screen: placed before its DPI was
// known, it grows about its centre. The notice that a newer version exists shows all its lines.
TEST_F(LoginWindowTest, At144DpiTheFormIsCentredAndTheUpdateNoticeShowsWhole) {
    GetSessionContext()->dpi = 144;
    GetSessionContext()->clientVersion = u"0.9.0";
    std::string uncut;
    boxes_.beforeClose = [&uncut](dui::WindowImplBase* box) {
        auto* label = dynamic_cast<CMYLabelUI*>(box->PaintManager().FindControl("MessageText"));
        QWidget* widget = box->GetWidget();
        box->PaintManager().SetClientSize({widget->width(), widget->height()});
        box->PaintManager().DoLayout();
        if (label && label->TextHeight(label->GetPos().Width()) <= label->GetPos().Height()) uncut = label->GetText();
        widget->grab().save(QString::fromStdString(ScreenshotDir() + "/dpi144_update.png"));
    };
    CMainLogin& w = Open();
    QWidget* widget = w.GetWidget();
    EXPECT_EQ(144, w.PaintManager().GetDPI());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((widget->geometry().center() - screen.center()).manhattanLength(), 2)
        << "window " << widget->geometry().x() << "," << widget->geometry().y() << " " << widget->width() << "x"
        << widget->height();
    Settle(200ms);
    w.PaintManager().DoLayout();
    widget->grab().save(QString::fromStdString(ScreenshotDir() + "/dpi144_login.png"));
    TypeLogin("alice", "lantern");
    const bool ended = WaitFor([&] { return terminated_ > 0; }, 10s);
    GetSessionContext()->dpi = 96;
    ASSERT_TRUE(ended) << TipText(w);
    EXPECT_EQ(uncut.rfind(kTextNewVersion, 0), 0u) << "the notice was cut: " << boxes_.Last();
}

TEST_F(LoginWindowTest, OlderAnnouncedVersionIsConfirmedAndLogsIn) {
    GetSessionContext()->clientVersion = u"2.0.0";
    CMainLogin& w = Open();
    TypeLogin("alice", "lantern");
    ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << TipText(w) << g_service->Log();
    EXPECT_TRUE(w.LoggedIn());
    EXPECT_TRUE(w.VersionConfirmed());
    EXPECT_EQ(terminated_, 0);
}

// ---- keyboard -------------------------------------------------------------------------------------------------------

TEST_F(LoginWindowTest, StartFocusEnterAndTabFollowTheForm) {
    CMainLogin& w = Open();
    EXPECT_EQ(FocusName(w), "edit_account") << "no history: the account field is the first empty one";
    // Enter in the account field with the SMS panel visible does nothing.
    w.PaintManager().FindControl("btncode")->Activate();
    Settle();
    w.PaintManager().FindControl("edit_account")->SetFocus();
    Type("alice");
    Enter();
    Settle();
    EXPECT_EQ(FocusName(w), "edit_account");
    EXPECT_FALSE(w.Busy());
    EXPECT_EQ(w.Progress(), kProgressIdle) << "nothing was sent";
    EXPECT_TRUE(boxes_.Texts().empty()) << "no box asked for a code or a mobile";
    EXPECT_EQ(w.PaintManager().FindControl("edit_account")->GetText(), "alice");
    // Back to the password panel: Tab walks the visible fields and buttons only.
    w.PaintManager().FindControl("btncode")->Activate();
    Settle();
    w.PaintManager().FindControl("edit_account")->SetFocus();
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i) {
        Tab();
        order.push_back(FocusName(w));
    }
    EXPECT_EQ(order.front(), "edit_password");
    for (const std::string& name : order) {
        dui::CControlUI* c = w.PaintManager().FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(c->IsVisible()) << name;
        EXPECT_TRUE(c->IsEnabled()) << name;
        EXPECT_NE(name, "edit_smscode");
        EXPECT_NE(name, "btnsms");
    }
}

TEST_F(LoginWindowTest, WithHistoryTheLatestAccountIsSelectedAndFocusIsInThePassword) {
    // A history from an earlier run: two accounts, bob the most recent.
    std::vector<HistoryEntry> entries(2);
    entries[0].account.Set("bob");
    entries[0].avatar.Set("missing.png");
    entries[1].account.Set("alice");
    std::ofstream(g_program + "/data/history.mbb", std::ios::binary) << EncodeHistoryFile(entries);
    CMainLogin& w = Open();
    auto* combo = static_cast<dui::CComboUI*>(w.PaintManager().FindControl("ComboList")->GetInterface("Combo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(w.PaintManager().FindControl("edit_account")->GetText(), "bob");
    EXPECT_EQ(FocusName(w), "edit_password") << "no keyring here: the password is empty";
    EXPECT_EQ(w.PaintManager().FindControl("btnavatar")->GetBkImage(), kDefaultAvatarImage);
    if (!w.KeyringAvailable()) EXPECT_EQ(TipText(w), kTextNoKeyring);
    combo->DropDown();
    Settle();
    ScreenshotWith(&w, combo->GetDropWindow(), "history");
    // The list drops under the account row and stays over the form.
    QRect box = combo->GetDropWindow()->GetWidget()->geometry();
    QRect form = w.GetWidget()->geometry();
    EXPECT_TRUE(form.contains(box)) << "list " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                                    << " sticks out of the form " << form.x() << "," << form.y() << " " << form.width()
                                    << "x" << form.height();
    // Delete bob from its row: the entry leaves the file, the row goes after the click.
    dui::CControlUI* remove = nullptr;
    for (int i = 0; i < combo->GetCount(); ++i) {
        dui::CControlUI* row = combo->GetItemAt(i);
        if (row->GetUserData() == "bob") remove = w.PaintManager().FindSubControlByName(row, "btn_item");
    }
    ASSERT_NE(remove, nullptr);
    remove->Activate();
    ASSERT_TRUE(WaitFor([&] { return combo->GetCount() == 1; }, 3s));
    combo->CloseDropDown();
    ASSERT_EQ(GetSessionContext()->loginHistory.size(), 1u);
    EXPECT_EQ(GetSessionContext()->loginHistory.front().account.str(), "alice");
    std::vector<HistoryEntry> onDisk;
    {
        std::ifstream in(g_program + "/data/history.mbb", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(DecodeHistoryFile(bytes, kDefaultHistoryKey, &onDisk));
    }
    ASSERT_EQ(onDisk.size(), 1u) << "bob left the file";
    EXPECT_EQ(onDisk.front().account.str(), "alice");
    // Typing an account in the history selects it; one that is not shows the default avatar.
    w.PaintManager().FindControl("edit_account")->SetText("");
    w.PaintManager().FindControl("edit_account")->SetFocus();
    Type("nobody");
    EXPECT_EQ(w.PaintManager().FindControl("btnavatar")->GetBkImage(), kDefaultAvatarImage);
}

}  // namespace

namespace {

// ---- SMS ------------------------------------------------------------------------------------------------------------

TEST_F(LoginWindowTest, SmsCodeLoginAndASecondRequestRefused) {
    CMainLogin& w = Open();
    // Switch to the code panel and ask for a code for alice's mobile.
    w.PaintManager().FindControl("btncode")->Activate();
    Settle();
    EXPECT_EQ(w.PaintManager().FindControl("btncode")->GetText(), "密码登录");
    EXPECT_FALSE(w.PaintManager().FindControl("edit_input_pwd")->IsVisible());
    ASSERT_EQ(FocusName(w), "edit_account");
    Type("13800000001");
    // The code request is plain HTTP: no channel needed.
    w.PaintManager().FindControl("btnsms")->Activate();
    ASSERT_TRUE(WaitFor([&] { return !boxes_.Texts().empty(); }, 3s));
    EXPECT_EQ(boxes_.Last(), "请确定手机号码[13800000001]");
    // The answer comes back as the sent-code tip in its colour.
    ASSERT_TRUE(WaitFor([&] { return !TipText(w).empty() && TipText(w) != kTextNoKeyring; }, 8s));
    auto* tip = static_cast<dui::CLabelUI*>(w.PaintManager().FindControl("label_tip")->GetInterface("Label"));
    EXPECT_EQ(tip->GetTextColor(), 0xFFF59DF5u) << TipText(w);
    Screenshot(&w, "sms");
    std::string sentTip = TipText(w);
    // An immediate second request is refused by the service: its text, in red.
    w.PaintManager().FindControl("btnsms")->Activate();
    ASSERT_TRUE(WaitFor([&] { return TipText(w) != sentTip; }, 8s));
    EXPECT_EQ(tip->GetTextColor(), 0xFFFF0000u) << TipText(w);
    // The code from the service's control interface, typed into the focused code field, Enter logs in.
    Json::Value code = g_service->ControlFetch("/control/sms?mobile=13800000001");
    ASSERT_TRUE(code["code"].isString()) << code.toStyledString();
    ASSERT_EQ(FocusName(w), "edit_smscode");
    Type(code["code"].asString());
    Enter();
    ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << TipText(w);
    EXPECT_TRUE(w.LoggedIn());
    EXPECT_EQ(GetSessionContext()->SelfUserId(), 10001);
    EXPECT_EQ(w.Mode(), kLoginModeSms);
}

TEST_F(LoginWindowTest, SmsWithoutCodeOrMobileShowsItsBoxes) {
    CMainLogin& w = Open();
    w.PaintManager().FindControl("btncode")->Activate();
    Settle();
    // Empty mobile: the confirmation, then the empty-number box, focus back in the field.
    w.PaintManager().FindControl("btnsms")->Activate();
    ASSERT_TRUE(WaitFor([&] { return boxes_.Texts().size() >= 2; }, 3s));
    EXPECT_EQ(boxes_.Texts()[1], "手机号码不能为空!");
    EXPECT_EQ(FocusName(w), "edit_account");
    // Empty code: its box, nothing sent.
    SetText("edit_account", "13800000001");
    w.PaintManager().FindControl("edit_smscode")->SetFocus();
    Enter();
    ASSERT_TRUE(WaitFor([&] { return boxes_.Texts().size() >= 3; }, 3s));
    EXPECT_EQ(boxes_.Last(), "验证码不能为空");
    EXPECT_FALSE(w.Busy());
}

// ---- switch account ---------------------------------------------------------------------------------------------

TEST_F(LoginWindowTest, SwitchAccountOverTheHallReusesTheChannelAndCloseEnds) {
    {
        CMainLogin& first = Open();
        TypeLogin("alice", "lantern");
        ASSERT_TRUE(WaitFor([&] { return first.IsClosed(); }, 15s)) << TipText(first);
        window_.reset();
    }
    ASSERT_TRUE(WaitFor([] { return GetClientHandler()->Started() == 1; }, 5s)) << "channel never bound";
    // The hall is hidden; the form shows again over it and logs in on the same channel.
    Open(kConnectWaitMs, true);
    SetText("edit_account", "alice");
    SetText("edit_password", "lantern");
    window_->PaintManager().FindControl("edit_password")->SetFocus();
    Enter();
    EXPECT_EQ(window_->Progress(), kProgressSent) << "the login starts at once on the bound channel";
    ASSERT_TRUE(WaitFor([&] { return window_->IsClosed(); }, 15s)) << TipText(*window_);
    EXPECT_TRUE(window_->LoggedIn());
    EXPECT_EQ(GetSessionContext()->SelfUserId(), 10001);
    // Over the hall, "btnclose" stops HTTP and ends the process.
    Open(kConnectWaitMs, true);
    window_->PaintManager().FindControl("btnclose")->Activate();
    EXPECT_EQ(terminated_, 1);
    EXPECT_FALSE(CHttpWork::GetInstance()->IsRunning());
    CHttpWork::GetInstance()->Init(GetSessionContext()->UrlUtf8(ProfileUrl::RequestApiUrl),
                                   GetSessionContext()->UrlUtf8(ProfileUrl::RequestApiUrl2));
}

// Esc is never the close box: it cannot end the program. Over the hall it puts the form away (the hall comes
// back); the first form of a start stays open.
TEST_F(LoginWindowTest, EscNeverEndsTheProgram) {
    for (bool overHall : {false, true}) {
        SCOPED_TRACE(overHall ? "over the hall" : "at start");
        CMainLogin& w = Open(kConnectWaitMs, overHall);
        w.PaintManager().FindControl("edit_account")->SetFocus();
        const bool httpRunning = CHttpWork::GetInstance()->IsRunning();
        Escape();
        Settle();
        EXPECT_EQ(terminated_, 0);
        EXPECT_EQ(CHttpWork::GetInstance()->IsRunning(), httpRunning) << "HTTP was stopped";
        EXPECT_EQ(w.IsClosed(), overHall);
        EXPECT_EQ(w.Dismissed(), overHall);
        EXPECT_FALSE(w.LoggedIn());
        if (!w.IsClosed()) w.Close(0);
        Settle();
        window_.reset();
    }
}

// After the service forgot the session the form opens over the hall with the account and the reason; an older
// history entry of another account replaces neither, nor does the keyring hint, and the password is next.
TEST_F(LoginWindowTest, FormOverAnExpiredSessionKeepsTheAccountAndTheReasonAndLogsInWithThePassword) {
    {
        CMainLogin& first = Open();
        TypeLogin("alice", "lantern");
        ASSERT_TRUE(WaitFor([&] { return first.IsClosed(); }, 15s)) << TipText(first);
        window_.reset();
    }
    CurrentLoginIdentity() = LoginIdentity{};
    {
        // bob becomes the most recent account of the history
        CLoginHistory history = DefaultLoginHistory();
        std::vector<HistoryEntry> entries;
        history.Load(&entries);
        ASSERT_TRUE(history.Save(&entries, "bob", "bob", "", ""));
    }
    ASSERT_TRUE(WaitFor([] { return GetClientHandler()->Started() == 1; }, 5s)) << "channel never bound";
    CMainLogin& w = Open(kConnectWaitMs, true, LoginPrefill{"alice", "登录已失效，请重新登录"});
    Settle(300ms);
    EXPECT_EQ(w.PaintManager().FindControl("edit_account")->GetText(), "alice");
    EXPECT_EQ(TipText(w), "登录已失效，请重新登录");
    EXPECT_EQ(FocusName(w), "edit_password");
    Type("lantern");
    Enter();
    ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << TipText(w);
    EXPECT_TRUE(w.LoggedIn());
    EXPECT_EQ(CurrentLoginIdentity().account, "alice") << "what a later expiry logs in again with";
    EXPECT_EQ(CurrentLoginIdentity().mode, kLoginModePassword);
    CurrentLoginIdentity() = LoginIdentity{};
}

}  // namespace

namespace {

// ---- start without the network ------------------------------------------------------------------------------------

TEST_F(LoginWindowTest, CachedCatalogsAreReadAtStartWithoutTheService) {
    std::string skin = g_program + "/skin";
    if (!fs::exists(GiftCachePath(skin)) || !fs::exists(CarCachePath(skin))) {
        CMainLogin& first = Open();
        TypeLogin("alice", "lantern");
        ASSERT_TRUE(WaitFor([&] { return first.IsClosed(); }, 15s));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(GiftCachePath(skin)) && fs::exists(CarCachePath(skin)); }, 20s));
        window_.reset();
    }
    CHttpWork::GetInstance()->WaitIdle(10s);
    SessionContext* context = GetSessionContext();
    context->SetGiftCatalog({});
    context->SetCarCatalog({});
    context->SetLevelCatalog({});
    // The login server is away: the form still starts with every cached catalog.
    Json::Value accept;
    accept["accept"] = false;
    g_service->ControlPost("/control/accept", accept);
    Open();
    EXPECT_FALSE(context->CarCatalog().records.empty());
    EXPECT_FALSE(context->LevelCatalog().records.empty());
    EXPECT_FALSE(context->GiftCatalog().records.empty());
    EXPECT_GT(context->ThemeCount(), 0u);
}

// ---- a login server that takes the connection and never greets -------------------------------------------------
// Last in the file: it adds the silent server to the process's list, where the channel then points.

TEST_F(LoginWindowTest, SilentLoginServerTimesOutWithTimer1012AndGivesTheFormBack) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    GetClientHandler()->addServer("127.0.0.1", ntohs(address.sin_port));
    // The service refuses, so the channel rotates to the silent listener, whose backlog takes the connection.
    Json::Value accept;
    accept["accept"] = false;
    g_service->ControlPost("/control/accept", accept);
    CMainLogin& w = Open(800);
    TypeLogin("alice", "lantern");
    ASSERT_TRUE(WaitFor([&] { return GetClientHandler()->IsConnected(); }, 5s)) << "never reached the listener";
    EXPECT_TRUE(w.Busy());
    ASSERT_TRUE(WaitOutcome(10s));
    EXPECT_EQ(TipText(w), kTextServerFault);
    EXPECT_FALSE(GetClientHandler()->IsConnected()) << "the silent connection is dropped";
    EXPECT_TRUE(w.PaintManager().FindControl("BtnLoginSubmit")->IsEnabled());
    EXPECT_TRUE(w.PaintManager().FindControl("loginmainUI")->IsVisible());
    close(listener);
}

// ---- the version a login server announces, set on the service's command line ------------------------------------
// It adds a service of its own to the process's list, as the silent server does.

TEST_F(LoginWindowTest, ServiceAnnouncingANewerVersionEndsTheClientAndAnOlderOneLetsItLogIn) {
    struct Case {
        const char* version;
        bool newer;
    };
    for (const Case& c : {Case{"9.9.9", true}, Case{"0.9.0", false}}) {
        SCOPED_TRACE(c.version);
        SuiteService announcing;
        announcing.SetArgs({"--version", c.version});
        announcing.Start();
        ASSERT_GT(announcing.push(), 0);
        std::string api = "http://127.0.0.1:" + std::to_string(announcing.http());
        CHttpWork::GetInstance()->Init(api, api);
        GetClientHandler()->addServer("127.0.0.1", announcing.push());
        // The suite's service refuses, so the channel rotates to the announcing one.
        Json::Value accept;
        accept["accept"] = false;
        g_service->ControlPost("/control/accept", accept);
        terminated_ = 0;
        boxes_.Clear();
        WriteConfigString(kKeyUpdate, "");

        CMainLogin& w = Open();
        TypeLogin("alice", "lantern");
        if (c.newer) {
            ASSERT_TRUE(WaitFor([&] { return terminated_ > 0; }, 15s)) << TipText(w) << announcing.Log();
            ASSERT_FALSE(boxes_.Texts().empty());
            EXPECT_EQ(boxes_.Last().rfind(kTextNewVersion, 0), 0u) << boxes_.Last();
            EXPECT_NE(boxes_.Last().find("9.9.9"), std::string::npos);
            EXPECT_NE(ReadConfigString(kKeyUpdate).find("9.9.9"), std::string::npos)
                << "the address is only written down for the updater";
            EXPECT_EQ(w.Progress(), kProgressIdle) << "no login may be sent";
            EXPECT_FALSE(w.LoggedIn());
        } else {
            ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << TipText(w) << announcing.Log();
            EXPECT_TRUE(w.LoggedIn());
            EXPECT_TRUE(w.VersionConfirmed());
            EXPECT_EQ(terminated_, 0);
            EXPECT_TRUE(boxes_.Texts().empty());
        }
        window_.reset();
        GetClientHandler()->closeServer();
        announcing.Stop();
        std::string suiteApi = "http://127.0.0.1:" + std::to_string(g_service->http());
        CHttpWork::GetInstance()->Init(suiteApi, suiteApi);
    }
}

}  // namespace

namespace {

// ---- with a keyring (run under a private session bus with an unlocked keyring, see tests/login) ----------------

TEST_F(LoginWindowTest, KeyringRemembersThePasswordAndDeleteForgetsIt) {
    std::shared_ptr<platform::Keyring> keyring = platform::SystemKeyring();
    if (!keyring || !keyring->Available()) GTEST_SKIP() << "no keyring answers on this session bus";
    {
        CMainLogin& first = Open();
        EXPECT_NE(TipText(first), kTextNoKeyring);
        TypeLogin("alice", "lantern");
        ASSERT_TRUE(WaitFor([&] { return first.IsClosed(); }, 15s)) << TipText(first);
        window_.reset();
    }
    std::string secret;
    EXPECT_TRUE(keyring->Lookup("alice", &secret));
    EXPECT_EQ(secret, "lantern");
    std::ifstream in(g_program + "/data/history.mbb", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("lantern"), std::string::npos) << "the file never holds the password";
    // The next start offers alice with her password: focus goes past both filled fields to nothing empty.
    CMainLogin& w = Open();
    EXPECT_TRUE(w.KeyringAvailable());
    EXPECT_EQ(w.PaintManager().FindControl("edit_account")->GetText(), "alice");
    EXPECT_EQ(w.PaintManager().FindControl("edit_password")->GetText(), "lantern");
    // Delete: entry and secret go.
    auto* combo = static_cast<dui::CComboUI*>(w.PaintManager().FindControl("ComboList")->GetInterface("Combo"));
    ASSERT_EQ(combo->GetCount(), 1);
    w.PaintManager().FindSubControlByName(combo->GetItemAt(0), "btn_item")->Activate();
    ASSERT_TRUE(WaitFor([&] { return combo->GetCount() == 0; }, 3s));
    EXPECT_FALSE(keyring->Lookup("alice", &secret));
    EXPECT_TRUE(GetSessionContext()->loginHistory.empty());
}

// ---- keyboard only ------------------------------------------------------------------------------------------------

// Through the X keyboard alone (xdotool; no pointer event): account, Tab, password, Tab on to the agreement box,
// Space ticks it, Tab on to "登  录", Enter logs in.
TEST_F(LoginWindowTest, KeyboardOnlyTicksTheAgreementAndLogsInWithEnterOnTheButton) {
    WriteConfigString(kKeyProtocol, "0");
    CMainLogin& w = Open();
    ASSERT_EQ(FocusName(w), "edit_account");
    auto* agreement = static_cast<CUICheckBox*>(w.PaintManager().FindControl("option_tip")->GetInterface("UICheckBox"));
    ASSERT_NE(agreement, nullptr);
    ASSERT_FALSE(agreement->IsSelected());
    std::string window = std::to_string(w.GetWidget()->winId());
    auto x = [&](const std::string& arguments) {
        std::string command = "xdotool windowfocus --sync " + window + " " + arguments;
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        Settle(200ms);
    };
    x("type --delay 40 alice");
    x("key Tab");
    ASSERT_EQ(FocusName(w), "edit_password");
    x("type --delay 40 lantern");
    // Tab walks on through the show-password box to the agreement box.
    std::vector<std::string> walked;
    for (int i = 0; i < 5 && FocusName(w) != "option_tip"; ++i) {
        x("key Tab");
        walked.push_back(FocusName(w));
    }
    ASSERT_EQ(FocusName(w), "option_tip");
    EXPECT_EQ(walked, (std::vector<std::string>{"btn_pwdmm", "option_tip"}));
    EXPECT_TRUE(w.PaintManager().ShowsFocusRing());
    x("key space");
    EXPECT_TRUE(agreement->IsSelected()) << "Space ticks the focused box";
    EXPECT_EQ(ReadConfigString(kKeyProtocol), "1");
    for (int i = 0; i < 5 && FocusName(w) != "BtnLoginSubmit"; ++i) x("key Tab");
    ASSERT_EQ(FocusName(w), "BtnLoginSubmit");
    EXPECT_EQ(w.PaintManager().FocusRingRect(), w.PaintManager().FindControl("BtnLoginSubmit")->GetPos());
    {
        w.PaintManager().DoLayout();
        QPixmap shot = w.GetWidget()->grab();
        shot.save(QString::fromStdString(ScreenshotDir() + "/kbd_login_focus.png"));
    }
    x("key Return");
    ASSERT_TRUE(WaitFor([&] { return w.IsClosed(); }, 15s)) << "tip: " << TipText(w) << "\n" << g_service->Log();
    EXPECT_TRUE(w.LoggedIn());
    EXPECT_TRUE(boxes_.Texts().empty());
}

}  // namespace
