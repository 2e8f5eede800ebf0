// The web windows against the real local service on a real X server with the real browser engine: the reusable
// page windows and their timer, the one-off dialogs, the WeChat window's answers, the login window's pages, the
// game launcher, the progress box and the hall commands that open or hide these windows.
//
// One service for the whole process (the login servers are registered once per process, as in the program).
// Tests named LoginWeb* run as the login suite, the others as the hall suite.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "DevServiceFixture.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "config/ConfigFile.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/CProgressUI.h"
#include "hall/CDialogBrowser.h"
#include "hall/CRoomHall.h"
#include "hall/CWaitProgress.h"
#include "hall/CWndBrowser.h"
#include "hall/FloatingWindows.h"
#include "hall/WebWindows.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "login/CMainLogin.h"
#include "platform/child.h"
#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/text.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "ui/CUIItemButton.h"
#include "ui/MenuStore.h"
#include "ui/UITabButton.h"
#include "ui/UiSetup.h"

namespace {

namespace fs = std::filesystem;

// ---- the process: engine, Qt, window layer, one service ----------------------------------------------------------

class SuiteService : public lhdevtest::DevService {
  public:
    // Start and Stop call the fixture's own SetUp and TearDown, so the global environment can run
    // one service for the whole process instead of one per test.
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    // TestBody gets an empty body so the class can be created outside gtest's runner; nothing
    // calls it here.
    void TestBody() override {}
    // The HTTP and push ports are read only after Start; the environment builds g_base and the
    // first login server from them.
    int http() const { return httpPort_; }
    int push() const { return pushPort_; }
    // Log returns the service's log text, which the tests attach to failed waits as detail.
    std::string Log() { return LogText(); }
    // Fault posts a rule to the service's control path; the tests below give it a path pattern
    // with delay_ms and count, or with clear.
    void Fault(const Json::Value& body) { Control("/control/fault", body); }
};

// Created and started in WebEnvironment::SetUp and reset in its TearDown; WebWindows::SetUp
// asserts it exists before any test runs.
std::unique_ptr<SuiteService> g_service;
// There is no trailing slash, so page paths append directly, and address.substr(g_base.size())
// leaves only the path.
std::string g_base;  // http://127.0.0.1:<port>
// The temporary directory made by mkdtemp; it holds skin, data and player, and TearDown removes it
// with all of its contents.
std::string g_program;

// Guards g_traces, because the trace callback appends to it while tests read it.
std::mutex g_traceLock;
std::vector<std::string> g_traces;

// Returns a copy taken under the lock, so callers can loop over it without holding the lock while
// new lines arrive.
std::vector<std::string> Traces() {
    std::lock_guard<std::mutex> lock(g_traceLock);
    return g_traces;
}
// Searches every captured line for a substring; each test only sees its own lines because
// WebWindows::SetUp calls ClearTraces first.
bool HasTrace(const std::string& part) {
    for (const std::string& line : Traces())
        if (line.find(part) != std::string::npos) return true;
    return false;
}
// Called at the start of each test, so HasTrace cannot match a line left by an earlier test.
void ClearTraces() {
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_traces.clear();
}

// A global gtest environment: SetUp runs once before the first test and TearDown once after the
// last, and both follow a fixed order of steps.
class WebEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Every trace line is written to stderr and also kept in g_traces, where Traces and
        // HasTrace look for it.
        SetTraceOutput([](const std::string& line) {
            std::fputs(line.c_str(), stderr);
            std::lock_guard<std::mutex> lock(g_traceLock);
            g_traces.push_back(line);
        });
        // Acquire must return a non-negative value before the engine starts; InitBrowser then
        // takes the slot it holds.
        ASSERT_GE(slot_.Acquire("lanternhall-browser"), 0);
        int multiThreaded = 0;
        ASSERT_TRUE(browser::InitBrowser(slot_.slot(), &multiThreaded));
        // mkdtemp rewrites the XXXXXX in the array in place, so after success tmpl holds the
        // created directory's path; nullptr means it failed.
        char tmpl[] = "/tmp/lh-web-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_program = tmpl;
        fs::create_directories(g_program + "/skin");
        // The skin is copied recursively with overwrite, so the window layer reads its skin files
        // from inside the temporary program directory.
        fs::copy(LH_SKIN_DIR, g_program + "/skin", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(g_program + "/data");
        // The working paths are derived from g_program/lh and g_program/docs, so everything the
        // program writes stays under the temporary directory.
        SetWorkingPaths(ComputeWorkingPaths(g_program + "/lh", g_program + "/docs"));
        // argc_ and argv_ are members because QApplication keeps references to them for as long as
        // it lives.
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // Otherwise Qt quits the application when its last visible window closes, and the suite
        // closes page windows and forms all the time.
        QApplication::setQuitOnLastWindowClosed(false);
        // The hall opens rooms as the program does.
        SetRoomPageFactory([] { return std::make_unique<CWndRoom>("room_center.xml"); });

        // The service starts after Qt exists and before any profile URL is set, because each URL
        // embeds its HTTP port.
        g_service = std::make_unique<SuiteService>();
        g_service->Start();
        g_base = "http://127.0.0.1:" + std::to_string(g_service->http());
        SessionContext* context = GetSessionContext();
        // Each profile URL is the service base plus a path, converted to UTF-16 for
        // SessionContext.
        auto url = [&](ProfileUrl which, const std::string& path) {
            context->SetProfileUrl(which, platform::Utf8ToUtf16(g_base + path));
        };
        // Both API URLs are the bare base, so the HTTP worker's request paths land directly on the
        // service.
        url(ProfileUrl::RequestApiUrl, "");
        url(ProfileUrl::RequestApiUrl2, "");
        url(ProfileUrl::RequestFileUrl, "/files");
        url(ProfileUrl::IconUrl, "/files/");
        url(ProfileUrl::WwwPage, "/home/wnd/lobby/");
        // The pay path has no trailing slash, yet the page-table test expects
        // /home/wnd/pay/<uuid>/7, so the address builder adds the separator itself.
        url(ProfileUrl::PayPage, "/home/wnd/pay");
        url(ProfileUrl::RoomRankUrl, "/home/wnd/rank");
        url(ProfileUrl::ParkUrl, "/home/wnd/park");
        url(ProfileUrl::CenterRule, "/home/wnd/center/");
        url(ProfileUrl::SysnotifyUrl, "/home/wnd/notify/");
        url(ProfileUrl::AgentUrl, "/home/wnd/agent/");
        url(ProfileUrl::ForgetpwdUrl, "/home/wnd/forget/");
        url(ProfileUrl::ShopUrl, "/home/wnd/mall/");
        url(ProfileUrl::WxloginUrl, "/home/wnd/wxlogin/");
        url(ProfileUrl::ProtocolRule, "/home/wnd/protocol/");
        url(ProfileUrl::ReportUrl, "/home/wnd/report/");
        url(ProfileUrl::FerriesUrl, "/home/wnd/ferries/");
        // Only the first login server points at the service's push port; the other two are
        // emptied, so the login has a single server to reach.
        context->loginServers[0] = {"127.0.0.1", g_service->push()};
        context->loginServers[1] = {};
        context->loginServers[2] = {};
        context->clientVersion = u"1.0.0";
        context->serviceName = u"灯语";
        ASSERT_TRUE(SetUpWindowLayer(context, g_program + "/skin"));
        // The display info is taken from the screen, then dpi is forced to 96, the baseline at
        // which the table sizes (for example 1280x720) come out unscaled.
        UseScreenDisplayInfo();
        context->dpi = 96;
        // Passes the service base with a trailing slash to the browser layer's origin list before
        // any page window opens.
        browser::SetTrustedOrigins({g_base + "/"});
        // The HTTP worker uses the service for both of its addresses.
        CHttpWork::GetInstance()->Init(g_base, g_base);
    }
    // The order matters: windows close and the wait-progress slot and push connection are cleared
    // while the service still runs; then events are pumped; only then do the service, the engine
    // and the temporary directory go.
    void TearDown() override {
        CloseWebWindows();
        GetSessionContext()->SetDialog(DialogSlot::WaitProgress, nullptr);
        GetClientHandler()->closeServer();
        CloseOpenPopupMenu();
        // Lets the closes and deletions posted above run before the service and the engine they
        // may still call are stopped.
        QApplication::processEvents();
        if (g_service) g_service->Stop();
        g_service.reset();
        browser::ShutdownBrowser();
        // The error_code overload of remove_all does not throw, so a failed removal cannot abort
        // the teardown.
        std::error_code ignored;
        fs::remove_all(g_program, ignored);
        // Detached last, so no trace line can reach g_traces after the environment has finished.
        SetTraceOutput(nullptr);
        // Process-wide windows (message boxes) may still own widgets: the application goes with the process.
        (void)app_.release();
    }

  private:
    platform::InstanceSlot slot_;
    // argv_ ends with nullptr, as Qt expects, and name_ is a writable array because QApplication
    // takes char**.
    int argc_ = 1;
    char name_[20] = "test_web_windows";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WebEnvironment);

// ---- helpers ----------------------------------------------------------------------------------------------------

bool PumpUntil(const std::function<bool()>& done, int ms = 15000) {
    // Same as halltest::PumpUntil, but with a 15 s default instead of 10 s; each pass processes
    // events for at most 10 ms.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // done is checked once more after the loop, so a condition that becomes true right at the
    // timeout still counts as success.
    return done();
}
// Runs the event loop for ms milliseconds, using a condition that is never true.
void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Returns an empty string when the control or its view is null, so waits on a destroyed control
// simply keep failing instead of crashing.
std::string ViewUrl(browser::CCefBrowserUI* control) {
    QWebEngineView* view = control ? control->GetView() : nullptr;
    return view ? view->url().toString().toStdString() : std::string();
}

// Needs both a finished load and the URL containing part; for example, "/1002" matches
// .../home/wnd/pay/<uuid>/1002.
bool WaitShown(browser::CCefBrowserUI* control, const std::string& part, int ms = 15000) {
    return PumpUntil(
        [&] { return control && control->IsPageLoaded() && ViewUrl(control).find(part) != std::string::npos; }, ms);
}

// Runs script in the control's page and waits for the answer.
QVariant Evaluate(browser::CCefBrowserUI* control, const QString& script) {
    // runJavaScript answers asynchronously, so the callback stores the value and raises done while
    // the event loop is pumped.
    QVariant result;
    bool done = false;
    control->GetView()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // If no answer comes within 10 s, result stays an invalid QVariant, which converts to false, 0
    // or an empty list.
    PumpUntil([&] { return done; }, 10000);
    return result;
}

// Clicks the element with that id once the page shows it.
bool ClickElement(browser::CCefBrowserUI* control, const std::string& id) {
    // The "!!" turns the element, or null, into a boolean the callback can return.
    QString find = QString::fromStdString("!!document.getElementById('" + id + "')");
    // Polls because the element may only appear after the page's own scripts run; gives up after
    // 10 s and returns false.
    if (!PumpUntil([&] { return Evaluate(control, find).toBool(); }, 10000)) return false;
    // The id is placed as text inside single quotes in the script, so ids given here must not
    // contain one.
    Evaluate(control, QString::fromStdString("document.getElementById('" + id + "').click()"));
    return true;
}

// A real mouse click on a named control of a window.
void ClickControl(dui::WindowImplBase* window, const char* name) {
    // An ASSERT inside a void helper returns only from the helper, but the test is still marked
    // failed.
    dui::CControlUI* control = window->PaintManager().FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    // The centre in window coordinates; a rectangle of left 10, right 30, top 0, bottom 20 gives
    // (20, 10).
    dui::Rect rc = control->GetPos();
    QPoint centre((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    // QTest delivers the click straight to the widget without moving the X pointer, so another
    // window's stacking cannot catch it; the XClick tests below cover that case.
    QTest::mouseClick(window->GetWidget(), Qt::LeftButton, Qt::NoModifier, centre);
    QApplication::processEvents();
}

// Returns an empty string when the skin has no label_title control.
std::string LabelTitle(dui::WindowImplBase* window) {
    dui::CControlUI* label = window->PaintManager().FindControl("label_title");
    return label ? label->GetText() : std::string();
}

void Screenshot(dui::WindowImplBase* window, const std::string& name) {
    QDir().mkpath(LH_SCREENSHOT_DIR);
    // The 500 ms pump gives the page time to paint before the screen is grabbed.
    Pump(500);
    QWidget* widget = window->GetWidget();
    // Grabs the whole screen (window 0) over the widget's rectangle, so whatever is drawn there is
    // what gets saved.
    QPixmap picture = widget->screen()->grabWindow(0, widget->x(), widget->y(), widget->width(), widget->height());
    picture.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Records what the login window would receive: HTTP results (taken from the worker) and hall commands.
class LoginStandIn : public dui::WindowImplBase {
  public:
    std::string GetSkinFile() override { return "dialog_empty.xml"; }
    std::string GetWindowClassName() const override { return "LhLoginStandIn"; }
    dui::LRESULT HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) override {
        // lParam carries a result id; TakeResult fills info only when the worker holds that id,
        // and only then is the pair (type, text) recorded.
        if (msg == WM_HTTP_RESPONSE) {
            tagRequestInfo info;
            if (CHttpWork::GetInstance()->TakeResult(static_cast<int>(lParam), &info))
                results.push_back({info.nType, info.data.szText.str()});
            handled = true;
        } else if (msg == WM_HALL_COMMAND && wParam == HALL_CMD_LOGIN_TEXT && lParam) {
            texts.push_back(*reinterpret_cast<const std::string*>(lParam));
            handled = true;
        }
        // Returns 0 for every message; handled marks only the two kinds of message it records.
        return 0;
    }
    // Stored in arrival order, so results[0] is the first answer the login window would have
    // received.
    std::vector<std::pair<int, std::string>> results;
    // The texts that arrived by the login-text hall command, in arrival order.
    std::vector<std::string> texts;
};

// The WeChat page's confirmation address for a user, as its scan page links it.
std::string WechatConfirmUrl(const std::string& user) {
    // A plain HTTP client that talks to the service directly, outside the browser.
    httplib::Client client("127.0.0.1", g_service->http());
    auto scan = client.Get(("/home/wnd/wxlogin/scan/" + user + "/").c_str());
    std::smatch match;
    // The page escapes & as &amp; inside href; a link ...callback/?code=ab12&amp;state=STATE is
    // returned as ...callback/?code=ab12&state=STATE.
    std::regex link(
        "href=\"(http://127\\.0\\.0\\.1:[0-9]+/home/wnd/wxlogin/callback/\\?code=[0-9a-f]+)&amp;state=STATE\"");
    // Returns an empty string when the request fails or the link is missing; callers assert that
    // it is not empty.
    if (!scan || !std::regex_search(scan->body, match, link)) return {};
    return match[1].str() + "&state=STATE";
}

// The base fixture for every test in the file: it sets a fixed identity, and between tests it
// closes every web window.
class WebWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_service);
        context_ = GetSessionContext();
        // The page addresses expected below come from these two values, for example the shop at
        // /home/wnd/mall/<uuid> and the centre at /home/wnd/center/client-42.
        CHttpWork::GetInstance()->SetUuid("0123456789abcdef0123456789abcdef");
        context_->SetClientToken("client-42");
        ClearTraces();
    }
    void TearDown() override {
        CloseWebWindows();
        Pump(100);
        // A zero handle means no login window, so later results are not routed to a window that no
        // longer exists.
        context_->loginWindow.store(0);
    }
    SessionContext* context_ = nullptr;
};

// ---- page table and service addresses ----------------------------------------------------------------------------

TEST_F(WebWindows, PageTableGivesEachKindItsTitleSizeAndAddress) {
    // The same uuid as SetUp sets, so the expected addresses can be written out in full.
    const std::string uuid = "0123456789abcdef0123456789abcdef";
    struct Row {
        int id;
        const char* title;
        int width, height;
        std::string address;
    };
    const Row rows[] = {
        {kBrowserWeChat, "微信登录", 320, 420, g_base + "/home/wnd/wxlogin/"},
        {kBrowserRecharge, "充值", 960, 720, g_base + "/home/wnd/pay/" + uuid + "/7"},
        {kBrowserRank, "排行榜", 480, 720, g_base + "/home/wnd/rank/" + uuid + "/7"},
        {kBrowserPark, "座驾", 480, 720, g_base + "/home/wnd/park/" + uuid},
        {kBrowserCenter, "个人中心", 1280, 720, g_base + "/home/wnd/center/client-42"},
        {kBrowserMessages, "消息", 800, 600, g_base + "/home/wnd/notify/client-42"},
        {kBrowserAgent, "家族管理", 1280, 720, g_base + "/home/wnd/agent/"},
        {kBrowserForgetPwd, "忘记密码", 1280, 720, g_base + "/home/wnd/forget/"},
        {kBrowserShop, "商店", 1280, 720, g_base + "/home/wnd/mall/" + uuid},
    };
    // SCOPED_TRACE adds the page id to every failure inside this loop iteration.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const BrowserPage* page = FindBrowserPage(row.id);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->title, row.title);
        EXPECT_EQ(page->width, row.width);
        EXPECT_EQ(page->height, row.height);
        // With the number 7: recharge and rank append the uuid and 7, park and shop append only
        // the uuid, centre and messages append the client token, and WeChat, agent and forgotten
        // password use their profile URL as it is.
        EXPECT_EQ(BrowserPageAddress(row.id, 7), row.address);
    }
    // An unknown id gives no table entry and an empty address, even through the one-argument call.
    EXPECT_EQ(FindBrowserPage(9022), nullptr);
    EXPECT_EQ(BrowserPageAddress(9022), "");
}

TEST_F(WebWindows, OnlyAddressesOnTheProfilesHostsCountAsTheService) {
    std::string port = std::to_string(g_service->http());
    struct Case {
        std::string url;
        bool service;
    };
    // HTTP in capitals passes; a different port, https, a different loopback host, a userinfo
    // prefix before an @, the base hidden in a query, file:, javascript: and the empty string all
    // fail.
    const Case cases[] = {
        {g_base + "/home/wnd/wxlogin/callback/?code=1&state=STATE", true},
        {"HTTP://127.0.0.1:" + port + "/x", true},
        {"http://127.0.0.1:" + (port == "1" ? std::string("2") : std::string("1")) + "/x", false},
        {"https://127.0.0.1:" + port + "/x", false},
        {"http://127.0.0.2:" + port + "/x", false},
        {"http://127.0.0.1:" + port + "@evil.example/x", false},
        {"http://evil.example/?u=http://127.0.0.1:" + port + "/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    // The URL is streamed into the message, so a failure names the case.
    for (const Case& c : cases) EXPECT_EQ(IsServiceAddress(c.url), c.service) << c.url;
}

// ---- reusable page windows ---------------------------------------------------------------------------------------

TEST_F(WebWindows, ShopOpenedTwiceIsTheSameWindowAndKeepsThePageItShows) {
    // The first opening creates the window and its control and starts loading the shop address at
    // once.
    OpenBrowserPage(kBrowserShop);
    CWndBrowser* shop = FindBrowserWindow(kBrowserShop);
    ASSERT_NE(shop, nullptr);
    browser::CCefBrowserUI* control = shop->Browser();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(shop->IsWindowVisible());
    EXPECT_EQ(LabelTitle(shop), "商店");
    EXPECT_EQ(shop->GetWindowText(), "商店");
    // At dpi 96 the window keeps the table's size, with no scaling.
    EXPECT_EQ(shop->GetWidget()->size(), QSize(1280, 720));
    ASSERT_TRUE(WaitShown(control, "/home/wnd/mall/0123456789abcdef")) << ViewUrl(control);
    Screenshot(shop, "web_browser");

    // The user moves on inside the shop; opening it again changes nothing of that.
    control->LoadURL(g_base + "/home/wnd/mall/elsewhere");
    ASSERT_TRUE(WaitShown(control, "/home/wnd/mall/elsewhere"));
    OpenBrowserPage(kBrowserShop);
    EXPECT_EQ(FindBrowserWindow(kBrowserShop), shop);
    EXPECT_EQ(shop->Browser(), control);
    // Reopening a visible window that still has its control does not arm the delayed-load timer.
    EXPECT_FALSE(shop->HasTimer(kTimerLoadAddress));
    // 1.5 s is longer than the roughly one-second delay the recharge test measures, so a delayed
    // reload would have shown by now.
    Pump(1500);
    EXPECT_NE(ViewUrl(control).find("/home/wnd/mall/elsewhere"), std::string::npos) << ViewUrl(control);
}

// Covers both ways recharge reacts to reopening: at once while its control lives, and through the
// timer after the close button has destroyed the control.
TEST_F(WebWindows, RechargeReopenedAfterCloseMakesANewControlThatLoadsASecondLater) {
    OpenBrowserPage(kBrowserRecharge, 1001);
    CWndBrowser* pay = FindBrowserWindow(kBrowserRecharge);
    ASSERT_NE(pay, nullptr);
    ASSERT_TRUE(WaitShown(pay->Browser(), "/home/wnd/pay/"));
    // Open while shown: the recharge page loads the new address at once.
    OpenBrowserPage(kBrowserRecharge, 1002);
    // A 5 s limit, tighter than the default, because this load needs no timer.
    ASSERT_TRUE(WaitShown(pay->Browser(), "/1002", 5000));

    // The close button hides the window and destroys the control, but the window object stays
    // registered; pay is used again below.
    ClickControl(pay, "btnclose");
    EXPECT_EQ(pay->Browser(), nullptr) << "the close button destroys the control";
    EXPECT_FALSE(pay->IsWindowVisible());

    // The clock starts before the reopening, so elapsed covers the whole time from opening to
    // loading.
    QElapsedTimer clock;
    clock.start();
    OpenBrowserPage(kBrowserRecharge, 1003);
    browser::CCefBrowserUI* fresh = pay->Browser();
    ASSERT_NE(fresh, nullptr);
    // The new control starts empty, and the window arms kTimerLoadAddress to load the address
    // later.
    EXPECT_TRUE(pay->HasTimer(kTimerLoadAddress));
    EXPECT_TRUE(pay->IsWindowVisible());
    Pump(600);
    // After 600 ms the timer has not fired yet.
    EXPECT_EQ(fresh->GetURL(), "") << "nothing loads before the timer";
    ASSERT_TRUE(PumpUntil([&] { return !fresh->GetURL().empty(); }, 3000));
    qint64 elapsed = clock.elapsed();
    // The load must come between 950 and 1800 ms, roughly one second plus room for event-loop
    // delay.
    EXPECT_GE(elapsed, 950);
    EXPECT_LE(elapsed, 1800);
    EXPECT_EQ(fresh->GetURL(), BrowserPageAddress(kBrowserRecharge, 1003));
    // The timer fires once and is gone after the load.
    EXPECT_FALSE(pay->HasTimer(kTimerLoadAddress));
    EXPECT_TRUE(WaitShown(fresh, "/1003"));
}

TEST_F(WebWindows, SystemCloseBlanksThePageAndKeepsTheControlAndReopeningShowsThePageAgain) {
    // A reload kind, a kind that loads its address and a kind that keeps its page: after the system's close
    // each shows its own page again when reopened, never the empty page the close left.
    for (int kind : {kBrowserForgetPwd, kBrowserRecharge, kBrowserShop}) {
        // Each kind gets its own trace tag, so a failure names the kind it happened in.
        SCOPED_TRACE("browser " + std::to_string(kind));
        OpenBrowserPage(kind, 1003);
        CWndBrowser* window = FindBrowserWindow(kind);
        ASSERT_NE(window, nullptr);
        browser::CCefBrowserUI* control = window->Browser();
        // Address holds the full URL; removing the g_base prefix leaves the path WaitShown looks
        // for, for example /home/wnd/pay/<uuid>/1003.
        const std::string address = window->Address();
        ASSERT_TRUE(WaitShown(control, address.substr(g_base.size())));

        // QWidget::close sends the window a close event; the window hides instead of being
        // destroyed.
        window->GetWidget()->close();  // the system's close command
        Pump(100);
        EXPECT_FALSE(window->IsWindowVisible());
        // Not closed and the same control: only the page inside was replaced with about:blank.
        EXPECT_FALSE(window->IsClosed());
        EXPECT_EQ(window->Browser(), control);
        // The blank page is checked by its URL, which must be exactly about:blank.
        EXPECT_TRUE(PumpUntil([&] { return ViewUrl(control) == "about:blank"; }, 5000)) << ViewUrl(control);

        OpenBrowserPage(kind, 1003);
        EXPECT_TRUE(window->IsWindowVisible());
        EXPECT_EQ(window->Browser(), control) << "the control is kept";
        // The control survived the close, so this reopening loads without arming the timer.
        EXPECT_FALSE(window->HasTimer(kTimerLoadAddress));
        EXPECT_TRUE(WaitShown(control, address.substr(g_base.size()))) << ViewUrl(control);

        // Opened again while it shows its page: each kind keeps its own rule.
        OpenBrowserPage(kind, 1003);
        // The pause gives any reload or reload-on-open time to start before the check.
        Pump(300);
        EXPECT_TRUE(WaitShown(control, address.substr(g_base.size()))) << ViewUrl(control);
    }
}

TEST_F(WebWindows, MaximiseButtonSwapsItsImages) {
    OpenBrowserPage(kBrowserAgent);
    CWndBrowser* agent = FindBrowserWindow(kBrowserAgent);
    ASSERT_NE(agent, nullptr);
    // dynamic_cast yields null if btnmax is not a button, which the next assertion reports.
    auto* button = dynamic_cast<dui::CButtonUI*>(agent->PaintManager().FindControl("btnmax"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetNormalImage(), "common/btn_max_normal.png");
    // Without a window manager the maximised state may never be confirmed; the button follows the request.
    ClickControl(agent, "btnmax");
    EXPECT_EQ(button->GetNormalImage(), "common/btn_restore_normal.png");
    // Only if the maximised state shows up within 2 s is the restore click checked.
    if (PumpUntil([&] { return agent->GetWidget()->isMaximized(); }, 2000)) {
        ClickControl(agent, "btnmax");
        EXPECT_EQ(button->GetNormalImage(), "common/btn_max_normal.png");
    }
}

// 144 is 1.5 times 96, so the rank table size of 480x720 becomes 720x1080.
TEST_F(WebWindows, WindowSizeFollowsTheSessionDpi) {
    context_->dpi = 144;
    OpenBrowserPage(kBrowserRank, 1001);
    // dpi is reset right after opening, so the size depends on the dpi at opening time only.
    context_->dpi = 96;
    CWndBrowser* rank = FindBrowserWindow(kBrowserRank);
    ASSERT_NE(rank, nullptr);
    EXPECT_EQ(rank->GetWidget()->size(), QSize(720, 1080));
}

// Pages zoom with the window's DPI, and keep the zoom over a new document: the page itself lays out at 2/3 of the
// window's width in CSS pixels at 144 DPI.
TEST_F(WebWindows, PagesZoomWithTheDpi) {
    context_->dpi = 144;
    OpenBrowserPage(kBrowserRank, 1001);
    context_->dpi = 96;
    CWndBrowser* rank = FindBrowserWindow(kBrowserRank);
    ASSERT_NE(rank, nullptr);
    browser::CCefBrowserUI* control = rank->Browser();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(WaitShown(control, "/home/wnd/rank/"));
    // 1.5 is 144/96; devicePixelRatio reports the same factor inside the page.
    EXPECT_DOUBLE_EQ(control->GetView()->zoomFactor(), 1.5);
    EXPECT_NEAR(Evaluate(control, "window.devicePixelRatio").toDouble(), 1.5, 0.01);
    // The page's own width in CSS pixels.
    const int cssWidth = Evaluate(control, "window.innerWidth").toInt();
    // For example, a view 720 px wide lays out 480 CSS px; the 2 px margin allows for rounding.
    EXPECT_NEAR(cssWidth, control->GetView()->width() / 1.5, 2);
    // Loading another document checks that the zoom is not reset on navigation.
    control->LoadURL(g_base + "/home/wnd/lottery/");
    ASSERT_TRUE(WaitShown(control, "/home/wnd/lottery/"));
    EXPECT_NEAR(Evaluate(control, "window.devicePixelRatio").toDouble(), 1.5, 0.01) << "a new document keeps it";
}

// ---- one-off dialogs -----------------------------------------------------------------------------------------------

TEST_F(WebWindows, WebDialogIsANewWindowPerOpeningAndGoesWhenClosed) {
    // Each call makes a new dialog with the given title, address and size.
    const std::string rules = g_base + "/home/wnd/lottery/";
    CDialogBrowser* first = OpenWebDialog("娱乐玩法规则", rules, 1280, 900);
    EXPECT_EQ(LabelTitle(first), "娱乐玩法规则");
    EXPECT_EQ(first->GetWindowText(), "娱乐玩法规则");
    EXPECT_EQ(first->GetWidget()->size(), QSize(1280, 900));
    ASSERT_NE(first->Browser(), nullptr);
    ASSERT_TRUE(WaitShown(first->Browser(), "/home/wnd/lottery/"));
    Screenshot(first, "web_dialog");

    // A second call with other arguments makes a distinct window, and both are listed.
    CDialogBrowser* second = OpenWebDialog("举报", g_base + "/home/wnd/report/x", 1027, 800);
    ASSERT_NE(first, second);
    EXPECT_EQ(OpenWebDialogs().size(), 2u);
    EXPECT_EQ(second->GetWidget()->size(), QSize(1027, 800));

    ClickControl(first, "btnclose");
    // The dialog leaves the list only after the close has been processed, hence the wait.
    EXPECT_TRUE(PumpUntil([&] { return OpenWebDialogs().size() == 1; }, 3000));
    EXPECT_EQ(OpenWebDialogs().front(), second);
}

// ---- the WeChat window ---------------------------------------------------------------------------------------------

TEST_F(WebWindows, WeChatConfirmationHandsTheFetchedTokenToTheLoginWindowAndCloses) {
    LoginStandIn login;
    // A hidden popup window that only receives messages.
    login.Create(0, "login", dui::WS_POPUP, 0);
    // Results and hall commands meant for the login window are routed to this handle.
    context_->loginWindow.store(login.GetHWND());

    OpenBrowserPage(kBrowserWeChat);
    CWndBrowser* wechat = FindBrowserWindow(kBrowserWeChat);
    ASSERT_NE(wechat, nullptr);
    EXPECT_EQ(wechat->GetWidget()->size(), QSize(320, 420));
    browser::CCefBrowserUI* control = wechat->Browser();
    ASSERT_TRUE(WaitShown(control, "/home/wnd/wxlogin/"));
    ASSERT_TRUE(ClickElement(control, "user_alice"));
    ASSERT_TRUE(WaitShown(control, "/home/wnd/wxlogin/scan/alice/"));
    ASSERT_TRUE(ClickElement(control, "confirm"));

    ASSERT_TRUE(PumpUntil([&] { return !login.results.empty(); }, 10000)) << g_service->Log();
    EXPECT_EQ(login.results[0].first, RESULT_WECHAT_TOKEN);
    // The result text is "wx:" followed by 32 hexadecimal digits.
    EXPECT_TRUE(std::regex_match(login.results[0].second, std::regex("wx:[0-9a-f]{32}"))) << login.results[0].second;
    // After handing over the token, the window destroys its control and hides.
    EXPECT_TRUE(PumpUntil([&] { return wechat->Browser() == nullptr && !wechat->IsWindowVisible(); }, 3000));
    // substr(3) drops the "wx:" prefix; no trace line may contain the 32 digits.
    for (const std::string& line : Traces())
        EXPECT_EQ(line.find(login.results[0].second.substr(3)), std::string::npos) << "token in clear: " << line;

    // The next opening starts the page afresh.
    OpenBrowserPage(kBrowserWeChat);
    ASSERT_TRUE(WaitShown(wechat->Browser(), "/home/wnd/wxlogin/"));
    // Reopening shows the start page without sending the first result again.
    EXPECT_EQ(login.results.size(), 1u);
}

TEST_F(WebWindows, WeChatPageIsNotFetchedFromAnotherHost) {
    LoginStandIn login;
    login.Create(0, "login", dui::WS_POPUP, 0);
    context_->loginWindow.store(login.GetHWND());
    OpenBrowserPage(kBrowserWeChat);
    CWndBrowser* wechat = FindBrowserWindow(kBrowserWeChat);
    browser::CCefBrowserUI* control = wechat->Browser();
    ASSERT_TRUE(WaitShown(control, "/home/wnd/wxlogin/"));
    ASSERT_TRUE(ClickElement(control, "user_alice"));
    ASSERT_TRUE(WaitShown(control, "/scan/alice/"));
    // The third navigation leaves the service: the client fetches nothing and nothing reaches the login.
    std::string elsewhere = "http://127.0.0.2:" + std::to_string(g_service->http()) + "/home/wnd/wxlogin/callback/";
    // Waits for the scan page's confirm element, so the navigation starts from a fully loaded scan
    // page.
    ASSERT_TRUE(PumpUntil([&] { return Evaluate(control, "!!document.getElementById('confirm')").toBool(); }));
    // The navigation is started by page script, not by a click.
    Evaluate(control, QString::fromStdString("location.href='" + elsewhere + "'"));
    // The refusal shows up only as this trace line.
    EXPECT_TRUE(PumpUntil([] { return HasTrace("not a service address"); }, 5000));
    // Extra time for a stray result to arrive before the list is checked as empty.
    Pump(300);
    EXPECT_TRUE(login.results.empty());
    // The view stays on the scan page, so the navigation never happened.
    EXPECT_NE(ViewUrl(control).find("/scan/alice/"), std::string::npos) << "the navigation was cancelled";
}

TEST_F(WebWindows, WeChatUrlMessageFetchesOnlyStateAddressesOfTheService) {
    LoginStandIn login;
    login.Create(0, "login", dui::WS_POPUP, 0);
    context_->loginWindow.store(login.GetHWND());
    OpenBrowserPage(kBrowserWeChat);
    CWndBrowser* wechat = FindBrowserWindow(kBrowserWeChat);
    ASSERT_TRUE(WaitShown(wechat->Browser(), "/home/wnd/wxlogin/"));

    // SendMessage is synchronous, so url's buffer lives for the whole handling; the pump
    // afterwards runs any follow-up work.
    auto send = [&](dui::WindowImplBase* window, const std::string& url) {
        // The address travels as a C string pointer in lParam.
        platform::SendMessage(window->GetHWND(), WM_WECHAT_URL, 0, reinterpret_cast<platform::LPARAM>(url.c_str()));
        Pump(200);
    };
    std::string confirm = WechatConfirmUrl("bob");
    ASSERT_FALSE(confirm.empty());
    // Drops the state parameter: ...?code=ab&state=STATE becomes ...?code=ab.
    std::string withoutState = confirm.substr(0, confirm.find("&state"));
    send(wechat, withoutState);
    // Carries a state parameter, but on a host that is not the service.
    std::string foreign = "http://127.0.0.2:" + std::to_string(g_service->http()) + "/x?state=STATE";
    send(wechat, foreign);
    // Neither address produced a login text.
    EXPECT_TRUE(login.texts.empty());
    // Ignoring an address does not close the window.
    EXPECT_TRUE(wechat->IsWindowVisible()) << "ignored addresses leave the window open";
    EXPECT_TRUE(HasTrace("not a service address"));

    // Another page kind does not take the message at all.
    OpenBrowserPage(kBrowserAgent);
    send(FindBrowserWindow(kBrowserAgent), confirm);
    EXPECT_TRUE(login.texts.empty());

    // The full address is accepted, and the login window receives the text after the first colon
    // of the answer "wx:<hex>".
    send(wechat, confirm);
    ASSERT_TRUE(PumpUntil([&] { return !login.texts.empty(); }, 5000));
    // Only the 32 hex digits arrive, without the "wx:" prefix.
    EXPECT_TRUE(std::regex_match(login.texts[0], std::regex("[0-9a-f]{32}"))) << "the text after the first colon";
    EXPECT_TRUE(PumpUntil([&] { return !wechat->IsWindowVisible(); }, 3000));
}

TEST_F(WebWindows, WeChatConfirmationIsFetchedWhileTheWindowsKeepRunning) {
    LoginStandIn login;
    login.Create(0, "login", dui::WS_POPUP, 0);
    context_->loginWindow.store(login.GetHWND());
    OpenBrowserPage(kBrowserWeChat);
    CWndBrowser* wechat = FindBrowserWindow(kBrowserWeChat);
    ASSERT_TRUE(WaitShown(wechat->Browser(), "/home/wnd/wxlogin/"));
    std::string confirm = WechatConfirmUrl("carol");
    ASSERT_FALSE(confirm.empty());
    // The service takes its time over the confirmation.
    Json::Value slow;
    // Delays the next callback request, and only one, by 4000 ms.
    slow["path"] = "/home/wnd/wxlogin/callback/*";
    slow["delay_ms"] = 4000;
    slow["count"] = 1;
    g_service->Fault(slow);

    // In 1000 ms a 50 ms timer ticks about 20 times; at least 10 ticks shows the event loop kept
    // running during the fetch.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    platform::SendMessage(wechat->GetHWND(), WM_WECHAT_URL, 0, reinterpret_cast<platform::LPARAM>(confirm.c_str()));
    // The windows run on while the answer is outstanding.
    Pump(1000);
    EXPECT_TRUE(login.texts.empty()) << "the answer came before the service gave it";
    EXPECT_TRUE(wechat->IsWindowVisible());
    // The tick count is what shows the windows kept running while the answer was outstanding.
    EXPECT_GE(ticks, 10) << "the windows stood still while the fetch waited";
    // 15 s leaves room for the 4 s delay.
    ASSERT_TRUE(PumpUntil([&] { return !login.texts.empty(); }, 15000));
    EXPECT_TRUE(std::regex_match(login.texts[0], std::regex("[0-9a-f]{32}")));
    EXPECT_TRUE(PumpUntil([&] { return !wechat->IsWindowVisible(); }, 3000));
    // clear removes the rule set above for this path pattern.
    Json::Value clear;
    clear["path"] = "/home/wnd/wxlogin/callback/*";
    clear["clear"] = true;
    g_service->Fault(clear);
}

// ---- the game ------------------------------------------------------------------------------------------------------

class Game : public WebWindows {
  protected:
    void SetUp() override {
        WebWindows::SetUp();
        fs::create_directories(g_program + "/player");
        args_ = g_program + "/player/args.txt";
        release_ = g_program + "/player/release";
        fs::remove(args_);
        fs::remove(release_);
    }
    void TearDown() override {
        std::ofstream(release_) << "go";
        // Waits up to 5 s; if a game were still running, the next test's launch would be refused.
        PumpUntil([] { return !GetSessionContext()->gameRunning.load(); }, 5000);
        fs::remove(GameProgramPath());
        WebWindows::TearDown();
    }
    // A stand-in game: writes its arguments, one per line, then waits for the test to let it end.
    void InstallGame() {
        // The script writes the argument count and then each argument to a .tmp file and moves it
        // into place, so args_ appears complete; then it polls every 50 ms until the release file
        // exists.
        std::ofstream(GameProgramPath()) << "#!/bin/sh\necho \"$#\" > '" << args_
                                         << ".tmp'\nfor a in \"$@\"; do echo \"$a\" >> '" << args_
                                         << ".tmp'; done\nmv '" << args_ << ".tmp' '" << args_ << "'\nwhile [ ! -e '"
                                         << release_ << "' ]; do sleep 0.05; done\n";
        // The script must be executable to be started as a program.
        chmod(GameProgramPath().c_str(), 0755);
    }
    std::string args_;
    std::string release_;
};

TEST_F(Game, RunsWithOneArgumentWhileTheFlagIsSetAndRefusesASecondStart) {
    InstallGame();
    // A uuid with shell syntax in it stays text.
    CHttpWork::GetInstance()->SetUuid("u1;touch pwned $(touch pwned2)");
    // true means the launch was accepted.
    ASSERT_TRUE(LaunchGame(1001));
    // The flag is already set when LaunchGame returns, before the worker has started the program.
    EXPECT_TRUE(context_->gameRunning.load()) << "set before the worker runs";
    // A second start is refused while the flag is set.
    EXPECT_FALSE(LaunchGame(1001)) << "one game at a time";
    ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(args_); }, 5000));
    std::string text;
    ASSERT_TRUE(platform::ReadFile(args_, text));
    // The count line reads 1, so the spaces, ';' and '$(...)' in the uuid stayed inside the single
    // argument: the title, 480, 800 and the ferries address with uuid and room, joined by '#'.
    EXPECT_EQ(text, "1\n摩天轮#480#800#" + g_base + "/home/wnd/ferries/u1;touch pwned $(touch pwned2)/1001\n");
    // None of the files the shell syntax names was created, in the player directory or the working
    // directory.
    EXPECT_FALSE(fs::exists(g_program + "/player/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    Pump(300);
    EXPECT_TRUE(context_->gameRunning.load()) << "true while the game runs";

    std::ofstream(release_) << "go";
    EXPECT_TRUE(PumpUntil([&] { return !context_->gameRunning.load(); }, 5000));
    // Removed so the second launch writes new arguments and stays blocked until TearDown releases
    // it.
    fs::remove(release_);
    fs::remove(args_);
    EXPECT_TRUE(LaunchGame(1002)) << "a new game once the first ended";
    EXPECT_TRUE(PumpUntil([&] { return platform::FileExists(args_); }, 5000));
}

// LaunchGame still accepts the start; the failure appears only after it.
TEST_F(Game, MissingProgramClearsTheFlagAtOnce) {
    fs::remove(GameProgramPath());
    // true even though no program file exists.
    ASSERT_TRUE(LaunchGame(1001));
    // The flag clears within 2 s, and the trace says the program could not start.
    EXPECT_TRUE(PumpUntil([&] { return !context_->gameRunning.load(); }, 2000));
    EXPECT_TRUE(PumpUntil([] { return HasTrace("cannot start"); }, 2000));
}

// ---- progress box --------------------------------------------------------------------------------------------------

TEST_F(WebWindows, ProgressBoxShowsThePercentageNearTheMiddleAndHidesWhenDone) {
    ShowWaitProgress(40);
    CWaitProgress* box = FindWaitProgress();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsWindowVisible());
    ASSERT_NE(box->Progress(), nullptr);
    // The bar's text is the value followed by a percent sign.
    EXPECT_EQ(box->Progress()->GetText(), "40%");
    EXPECT_EQ(box->Progress()->GetValue(), 40);
    QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Based on the available area's size only: on a 1920x1040 area the 230x60 box sits at (930,
    // 405).
    EXPECT_EQ(box->GetWidget()->geometry(), QRect(work.width() / 2 - 30, work.height() / 2 - 115, 230, 60));
    Screenshot(box, "wait_progress");

    // 100 hides the box but keeps the same window, whose text still updates.
    ShowWaitProgress(100);
    EXPECT_EQ(FindWaitProgress(), box) << "one box per process";
    EXPECT_FALSE(box->IsWindowVisible());
    EXPECT_EQ(box->Progress()->GetText(), "100%");
}

// ---- hall commands -------------------------------------------------------------------------------------------------

class HallWeb : public WebWindows {
  protected:
    void SetUp() override {
        WebWindows::SetUp();
        // One room in the catalog, serial 1001, which the join and rename steps below use.
        std::vector<RoomRecord> rooms(1);
        rooms[0].serial = 1001;
        rooms[0].name = "灯笼大厅";
        context_->SetRoomCatalog(rooms);
        hall_ = std::make_unique<CRoomHall>();
        // Requests are dropped, and every question the hall asks is answered with 1.
        hall_->SetRequestSink([](int, const tagRequestData&) {});
        hall_->SetAskFunction([](const std::string&, const std::string&, int) { return 1; });
        hall_->Create(0, "大厅", dui::WS_POPUP, 0);
        hall_->ShowWindow(true);
        // Commands are sent only after the tab bar exists.
        ASSERT_TRUE(PumpUntil([&] { return hall_->TabBar() != nullptr; }));
    }
    void TearDown() override {
        // The CDataWork a test registers lives on that test's stack, so the pointer is cleared
        // here.
        context_->dataWork.store(nullptr);
        hall_->Close(1);
        Pump(50);
        hall_.reset();
        WebWindows::TearDown();
    }
    // PostMessage returns at once; the 100 ms pump lets the hall handle the command.
    void Command(int sub, platform::LPARAM value) {
        platform::PostMessage(hall_->GetHWND(), WM_HALL_COMMAND, sub, value);
        Pump(100);
    }
    void Menu(const std::string& item) {
        // The shared packet is handed over as the message's owner, so it outlives this call until
        // the hall has handled it; WPARAM carries its raw pointer.
        auto packet = std::make_shared<MenuCommandPacket>(item, "", item);
        platform::PostMessageOwned(hall_->GetHWND(), WM_MENU_COMMAND, reinterpret_cast<platform::WPARAM>(packet.get()),
                                   0, packet);
        Pump(100);
    }
    std::unique_ptr<CRoomHall> hall_;
};

TEST_F(HallWeb, CornerNoticeAndMenuItemsOpenTheirPages) {
    // CORNER_ACTION_CENTER opens the centre page with the client token in its address.
    Command(HALL_CMD_CORNER_ACTION, CORNER_ACTION_CENTER);
    CWndBrowser* center = FindBrowserWindow(kBrowserCenter);
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->Title(), "个人中心");
    EXPECT_EQ(center->Address(), g_base + "/home/wnd/center/client-42");
    EXPECT_TRUE(center->IsWindowVisible());

    Command(HALL_CMD_CORNER_ACTION, CORNER_ACTION_MESSAGES);
    ASSERT_NE(FindBrowserWindow(kBrowserMessages), nullptr);
    EXPECT_EQ(FindBrowserWindow(kBrowserMessages)->Address(), g_base + "/home/wnd/notify/client-42");
    Command(HALL_CMD_CORNER_ACTION, 7);  // no page
    // An action without a page leaves the open windows as they were.
    EXPECT_EQ(FindBrowserWindow(kBrowserCenter), center);

    Menu("main_agent_web");
    ASSERT_NE(FindBrowserWindow(kBrowserAgent), nullptr);
    EXPECT_EQ(FindBrowserWindow(kBrowserAgent)->Title(), "家族管理");
    // Hides the centre page to see whether the next menu item shows it again.
    center->ShowWindow(false);
    // main_setting shows the hidden centre page again.
    Menu("main_setting");
    EXPECT_TRUE(center->IsWindowVisible());

    // report_web opens a one-off dialog whose address ends with the uuid.
    Menu("report_web");
    ASSERT_EQ(OpenWebDialogs().size(), 1u);
    CDialogBrowser* report = OpenWebDialogs().front();
    EXPECT_EQ(report->Title(), "举报");
    EXPECT_EQ(report->Address(), g_base + "/home/wnd/report/0123456789abcdef0123456789abcdef");
    EXPECT_EQ(report->GetWidget()->size(), QSize(1027, 800));
    // useragreement does not add another dialog here.
    Menu("useragreement");
    EXPECT_EQ(OpenWebDialogs().size(), 1u);
}

TEST_F(HallWeb, ProgressRenameLayoutAndFloatingWindowCommands) {
    // 25: the progress box.
    Command(HALL_CMD_WAIT_PROGRESS, 30);
    ASSERT_NE(FindWaitProgress(), nullptr);
    EXPECT_TRUE(FindWaitProgress()->IsWindowVisible());
    EXPECT_EQ(FindWaitProgress()->Progress()->GetText(), "30%");
    Command(HALL_CMD_WAIT_PROGRESS, 100);
    EXPECT_FALSE(FindWaitProgress()->IsWindowVisible());

    // 10: a pushed rename of an open room renames its tab; the record is released.
    hall_->RequestJoinRoom(1001, 0);
    tagRequestData joined;
    joined.szSerial.Set("1001");
    // The result is posted to the hall with the room's serial, 1001, as its id.
    CHttpWork::GetInstance()->PostResult(REQ_ROOM_JOIN, joined, hall_->GetHWND(), 1001);
    ASSERT_TRUE(PumpUntil([&] { return hall_->TabBar()->FindTab("1001") != nullptr; }));
    // Lives on the stack; TearDown clears the context's pointer to it.
    CDataWork data(context_);
    context_->dataWork.store(&data);
    // The pushed JSON carries serial 1001 and the new name.
    data.ProgressMessage(R"({"msgType":101,"subType":5,"serial":1001,"name":"蓝色大厅","lock":false})");
    Pump(100);
    // The tab title becomes "name(serial)", here 蓝色大厅(1001).
    EXPECT_EQ(hall_->TabBar()->FindTab("1001")->GetTitle(), "蓝色大厅(1001)");
    // No record stays held once the message has been handled.
    EXPECT_EQ(data.HeldRecords(), 0);

    // 28: the main layout's rectangle on the screen.
    hall_->MoveWindow(40, 30, 1000, 700);
    Pump(100);
    Command(HALL_CMD_STORE_LAYOUT, 0);
    dui::Rect main = hall_->PaintManager().FindControl("mainlayout")->GetPos();
    QPoint origin = hall_->GetWidget()->mapToGlobal(QPoint(main.left, main.top));
    // The global top-left of mainlayout plus its width and height gives the right and bottom
    // edges.
    std::array<int, 4> expected{origin.x(), origin.y(), origin.x() + main.right - main.left,
                                origin.y() + main.bottom - main.top};
    EXPECT_EQ(context_->HallLayoutRect(), expected);
    // mainlayout spans the whole width of the 1000 px window.
    EXPECT_EQ(expected[2] - expected[0], 1000);

    // 9: registered floating windows hide; one that is gone is forgotten.
    ShowWaitProgress(50);
    // The wait-progress box is registered as a floating window.
    RegisterFloatingWindow(FindWaitProgress()->GetHWND());
    {
        // Destroyed at the end of this block, so a registered handle points to a window that no
        // longer exists.
        LoginStandIn gone;
        gone.Create(0, "gone", dui::WS_POPUP, 0);
        RegisterFloatingWindow(gone.GetHWND());
    }
    // Hides the registered box and skips the handle whose window is gone.
    Command(HALL_CMD_HIDE_FLOATING, 0);
    EXPECT_FALSE(FindWaitProgress()->IsWindowVisible());
}

TEST_F(HallWeb, FlashOnlyWhenTheHallIsNotTheActiveWindow) {
    QApplication::setActiveWindow(hall_->GetWidget());
    Pump(100);
    // Checked only when activation worked; without a window manager it may not.
    if (hall_->GetWidget()->isActiveWindow()) {
        Command(HALL_CMD_FLASH, 0);
        EXPECT_FALSE(HasTrace("flash hall"));
    }
    // Hidden and with no active window, the flash command must act.
    hall_->ShowWindow(false);
    QApplication::setActiveWindow(nullptr);
    Pump(100);
    Command(HALL_CMD_FLASH, 0);
    EXPECT_TRUE(HasTrace("flash hall"));
}

TEST_F(HallWeb, ExitEndsOnlyThePlayersThisClientStarted) {
    std::string player = g_program + "/player/player.exe";
    fs::create_directories(g_program + "/player");
    // /bin/sleep copied under the name player.exe, so it runs with that process name.
    ASSERT_TRUE(platform::CopyFile("/bin/sleep", player));
    chmod(player.c_str(), 0755);
    // Another program's player of the same name: its parent exits at once, so it is not the client's child.
    int fds[2];
    // The pipe carries the grandchild's pid back to the test process.
    ASSERT_EQ(pipe(fds), 0);
    pid_t helper = fork();
    // The helper starts player.exe as its own child, reports the pid, and exits, so the player is
    // no longer a child of this process.
    if (helper == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execl(player.c_str(), "player.exe", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The return value is read and then ignored.
        ssize_t ignored = write(fds[1], &grandchild, sizeof grandchild);
        (void)ignored;
        _exit(0);
    }
    pid_t foreign = 0;
    // Blocks until the helper has written the grandchild's pid.
    ASSERT_EQ(read(fds[0], &foreign, sizeof foreign), static_cast<ssize_t>(sizeof foreign));
    close(fds[0]);
    close(fds[1]);
    // Reaps the helper so it leaves no zombie.
    waitpid(helper, nullptr, 0);
    // This copy is a direct child of the client, started through the platform layer.
    platform::ProcessId own = platform::StartChildProcess(player, {"30"});
    ASSERT_GT(own, 0);
    // Waits until the platform sees at least one player.exe among this process's children.
    ASSERT_TRUE(PumpUntil([] { return !platform::FindChildProcesses("player.exe").empty(); }, 3000));

    // main_exit ends child players named player.exe and closes the hall.
    Menu("main_exit");
    // A process ended by SIGKILL (9) reports 128 + 9 = 137.
    EXPECT_EQ(platform::WaitChildProcess(own), 128 + SIGKILL);
    // kill with signal 0 sends nothing and returns 0 only while the process exists.
    EXPECT_EQ(kill(foreign, 0), 0) << "another program's player.exe keeps running";
    // Ends the other program's player, since no one else will.
    kill(foreign, SIGKILL);
    EXPECT_TRUE(HasTrace("delete process name:player.exe"));
    EXPECT_TRUE(PumpUntil([&] { return hall_->IsClosed(); }, 3000));
}

// ---- the login window's pages (login suite) ------------------------------------------------------------------------

class LoginWeb : public WebWindows {
  protected:
    void SetUp() override {
        WebWindows::SetUp();
        // Closes the push connection and clears the token, so each login starts from nothing.
        GetClientHandler()->closeServer();
        context_->ClearClientToken();
        // Writes the protocol key as "1" before the form is created and reads its configuration.
        WriteConfigProtocol();
        window_ = std::make_unique<CMainLogin>();
        // The form gets an empty terminate callback, so its terminate step does nothing in the
        // test process.
        window_->SetTerminate([] {});
        window_->Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        window_->CenterWindow();
        window_->ShowWindow(true);
        // Clicks are sent only after the form has loaded its history.
        ASSERT_TRUE(PumpUntil([&] { return window_->HistoryLoaded(); }, 8000));
    }
    void TearDown() override {
        // Closes the form only if a login has not already closed it.
        if (window_ && !window_->IsClosed()) window_->Close(0);
        Pump(50);
        window_.reset();
        WebWindows::TearDown();
    }
    static void WriteConfigProtocol();
    // Logged in means the form closed within 15 s and reports LoggedIn.
    bool WaitLoggedIn() {
        return PumpUntil([&] { return window_->IsClosed(); }, 15000) && window_->LoggedIn();
    }
    std::unique_ptr<CMainLogin> window_;
};

// Writes kKeyProtocol through the config file layer.
void LoginWeb::WriteConfigProtocol() { WriteConfigString(kKeyProtocol, "1"); }

TEST_F(LoginWeb, WeChatButtonOpensThePageAndAliceConfirmedLogsInAsAlice) {
    ClickControl(window_.get(), "btonLoginWX");
    CWndBrowser* wechat = FindBrowserWindow(kBrowserWeChat);
    ASSERT_NE(wechat, nullptr);
    EXPECT_TRUE(wechat->IsWindowVisible());
    EXPECT_EQ(LabelTitle(wechat), "微信登录");
    browser::CCefBrowserUI* control = wechat->Browser();
    ASSERT_TRUE(WaitShown(control, "/home/wnd/wxlogin/"));
    Screenshot(wechat, "login_wechat");
    ASSERT_TRUE(ClickElement(control, "user_alice"));
    ASSERT_TRUE(WaitShown(control, "/scan/alice/"));
    ASSERT_TRUE(ClickElement(control, "confirm"));
    ASSERT_TRUE(WaitLoggedIn()) << g_service->Log();
    EXPECT_EQ(window_->Mode(), kLoginModeWeChat);
    EXPECT_EQ(context_->SelfUserId(), 10001);
    EXPECT_FALSE(wechat->IsWindowVisible());
    // Neither the token nor the session's uuid appears in clear.
    for (const std::string& line : Traces()) EXPECT_FALSE(std::regex_search(line, std::regex("[0-9a-f]{32}"))) << line;
}

TEST_F(LoginWeb, ATokenResultOrTokenTextLogsInInWeChatMode) {
    // Kind 10 in the result ring, as the WeChat window stores it; then sub-command 11 with the text after the
    // colon, as the WeChat address message hands it over.
    struct Case {
        const char* how;
        const char* user;
        int id;
    };
    // The first case closes the form by logging in, so the second case needs a new form.
    for (const Case& c : {Case{"result 10", "dave", 10004}, Case{"sub-command 11", "erin", 10005}}) {
        SCOPED_TRACE(c.how);
        // The first letter of how picks the case: 's' for the sub-command, 'r' for the result.
        if (c.how[0] == 's') {
            window_ = std::make_unique<CMainLogin>();
            window_->SetTerminate([] {});
            window_->Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
            window_->ShowWindow(true);
            ASSERT_TRUE(PumpUntil([&] { return window_->HistoryLoaded(); }, 8000));
        }
        // The token is fetched directly from the service, bypassing the WeChat window.
        std::string confirm = WechatConfirmUrl(c.user);
        ASSERT_FALSE(confirm.empty());
        httplib::Client client("127.0.0.1", g_service->http());
        auto answer = client.Get(confirm.substr(g_base.size()).c_str());
        // rfind with position 0 tests whether the body starts with "wx:".
        ASSERT_TRUE(answer && answer->body.rfind("wx:", 0) == 0);
        if (c.how[0] == 'r') {
            tagRequestData data;
            data.szText.Set(answer->body);
            // Posts the whole body, "wx:" included, as a RESULT_WECHAT_TOKEN result, using the
            // same value as its id.
            CHttpWork::GetInstance()->PostResult(RESULT_WECHAT_TOKEN, data, window_->GetHWND(), RESULT_WECHAT_TOKEN);
        } else {
            // Drops the three characters of "wx:"; the shared string is the message's owner and
            // lives until the form has handled it.
            auto text = std::make_shared<std::string>(answer->body.substr(3));
            platform::PostMessageOwned(window_->GetHWND(), WM_HALL_COMMAND, HALL_CMD_LOGIN_TEXT,
                                       reinterpret_cast<platform::LPARAM>(text.get()), text);
        }
        ASSERT_TRUE(WaitLoggedIn()) << g_service->Log();
        EXPECT_EQ(window_->Mode(), kLoginModeWeChat);
        EXPECT_EQ(context_->SelfUserId(), c.id);
        // The connection and token are reset so the next case logs in afresh.
        GetClientHandler()->closeServer();
        context_->ClearClientToken();
    }
}

// ---- real pointer input while the form runs modal, as the program runs it ---------------------------------------

// A window behind the form, as the hall is when the form opens over it: counts the presses it is given.
class WindowBehind : public dui::WindowImplBase {
  public:
    // An empty skin: the window only needs to catch presses.
    std::string GetSkinFile() override { return "dialog_empty.xml"; }
    std::string GetWindowClassName() const override { return "LhWindowBehind"; }
    // Counts each left button press and marks it handled.
    dui::LRESULT OnLButtonDown(dui::WPARAM, dui::LPARAM, bool& handled) override {
        ++presses;
        handled = true;
        return 0;
    }
    // Stays 0 while a modal form blocks the window.
    int presses = 0;
};

// Clicks through the X pointer (no window manager runs: what is under the pointer gets the click).
void XClick(QPoint at) {
    // The pointer leaves first, so a second click on the same spot is a new one.
    std::string command =
        "xdotool mousemove 0 0 mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    // std::system returns 0 only when xdotool succeeds.
    ASSERT_EQ(0, std::system(command.c_str())) << command;
}
// Button 5 is the X wheel-down button; each notch is a click, with 80 ms between clicks.
void XWheelDown(QPoint at, int notches) {
    // No --sync: it waits for the pointer to move, and the pointer may already be there.
    std::string command = "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                          " sleep 0.1 click --repeat " + std::to_string(notches) + " --delay 80 5";
    // A failed xdotool run fails the test with the full command line.
    ASSERT_EQ(0, std::system(command.c_str())) << command;
}

// Unlike ClickControl's point, this one is in screen coordinates, as xdotool needs.
QPoint ControlPoint(dui::WindowImplBase* window, const char* name) {
    dui::CControlUI* control = window->PaintManager().FindControl(name);
    // A missing control gives a null point, which callers reject with isNull.
    if (!control) return {};
    dui::Rect rc = control->GetPos();
    // For example, a control from (10, 0) to (30, 20) in a window at (200, 100) gives (220, 110).
    return window->GetWidget()->mapToGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
}

// The screen point of the middle of a page element, once the page shows it.
QPoint ElementPoint(browser::CCefBrowserUI* control, const std::string& id) {
    QString find = QString::fromStdString("!!document.getElementById('" + id + "')");
    if (!PumpUntil([&] { return Evaluate(control, find).toBool(); }, 10000)) return {};
    // The element's centre in viewport CSS pixels, rounded; it is mapped to the screen without
    // scaling, so it matches only while the page's zoom is 1, as at the environment's dpi of 96.
    QVariantList xy =
        Evaluate(control,
                 QString::fromStdString("(function(){var r=document.getElementById('" + id +
                                        "').getBoundingClientRect();"
                                        "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()"))
            .toList();
    // Anything other than exactly two numbers gives a null point.
    if (xy.size() != 2) return {};
    // Maps the viewport point through the view's widget into screen coordinates.
    return control->GetView()->mapToGlobal(QPoint(xy[0].toInt(), xy[1].toInt()));
}

// Grabs a given screen rectangle, so a screenshot can cover several windows at once.
void ScreenshotArea(QRect area, const std::string& name) {
    QDir().mkpath(LH_SCREENSHOT_DIR);
    Pump(500);
    // Grabs from the primary screen at the rectangle's screen position.
    QPixmap picture = QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    picture.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Runs the login form modal, as the program shows it, while real X pointer input is sent.
class LoginWebModal : public LoginWeb {
  protected:
    // Runs the steps while the form runs modal (as the program shows it), or beside the form shown plainly.
    // The form ends once the steps are done.
    void RunWithForm(bool modal, const std::function<void()>& steps) {
        if (!modal) {
            steps();
            return;
        }
        // ran lives on this stack frame, which stays in place because ShowModal does not return
        // until the form closes.
        bool ran = false;
        // A zero-delay timer runs the steps once ShowModal's own event loop is running.
        QTimer::singleShot(0, [&] {
            steps();
            ran = true;
            // Closing the form ends the modal loop, so ShowModal returns even when the steps did
            // not log in.
            if (!window_->IsClosed()) window_->Close(0);
        });
        // Blocks here until the form closes.
        window_->ShowModal();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(window_->IsModal());
    }
    // Builds, centres and shows a fresh form the same way LoginWeb::SetUp does.
    void NewForm() {
        window_ = std::make_unique<CMainLogin>();
        window_->SetTerminate([] {});
        window_->Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        window_->CenterWindow();
        window_->ShowWindow(true);
        ASSERT_TRUE(PumpUntil([&] { return window_->HistoryLoaded(); }, 8000));
    }
};

TEST_F(LoginWebModal, TheWeChatPageTakesRealClicksWhetherOrNotTheFormRunsModal) {
    // The page window is kept between rounds, as the program keeps it: the second modal run shows it again.
    int round = 0;
    // Two modal rounds, so the kept page window is shown again under a modal form, then one round
    // without modal.
    for (bool modal : {true, true, false}) {
        SCOPED_TRACE(testing::Message() << "round " << ++round << (modal ? ", form modal" : ", form not modal"));
        // A successful round closes the form, so each later round builds a new one.
        if (window_->IsClosed()) NewForm();
        // Behind the form, away from it and from the page.
        WindowBehind behind;
        // At (10, 10), 200x120, away from the centred form.
        behind.Create(0, "behind", dui::WS_POPUP, 0, 10, 10, 200, 120);
        // Shown without taking focus.
        behind.ShowWindow(true, false);
        Pump(200);
        RunWithForm(modal, [&] {
            XClick(ControlPoint(window_.get(), "btonLoginWX"));
            CWndBrowser* wechat = nullptr;
            ASSERT_TRUE(PumpUntil([&] {
                wechat = FindBrowserWindow(kBrowserWeChat);
                return wechat && wechat->IsWindowVisible();
            })) << "the WeChat button took no click";
            browser::CCefBrowserUI* control = wechat->Browser();
            ASSERT_TRUE(WaitShown(control, "/home/wnd/wxlogin/"));
            QPoint alice = ElementPoint(control, "user_alice");
            ASSERT_FALSE(alice.isNull());
            XClick(alice);
            ASSERT_TRUE(WaitShown(control, "/scan/alice/", 8000)) << "the page took no click on Alice";
            // Only the first round saves a picture.
            if (round == 1) ScreenshotArea(window_->GetWidget()->frameGeometry(), "login_wechat_click");

            // While the form runs modal the window behind it stays blocked; without a modal run it is not.
            XClick(behind.GetWidget()->mapToGlobal(QPoint(100, 60)));
            Pump(300);
            // One press counts only when the form is not modal.
            EXPECT_EQ(behind.presses, modal ? 0 : 1);

            QPoint confirm = ElementPoint(control, "confirm");
            ASSERT_FALSE(confirm.isNull());
            XClick(confirm);
            ASSERT_TRUE(WaitLoggedIn()) << g_service->Log();
            EXPECT_EQ(window_->Mode(), kLoginModeWeChat);
            EXPECT_EQ(context_->SelfUserId(), 10001);
            EXPECT_FALSE(wechat->IsWindowVisible());
        });
        // Closes the window behind and resets the connection and token before the next round.
        behind.Close(0);
        GetClientHandler()->closeServer();
        context_->ClearClientToken();
        Pump(100);
    }
}

TEST_F(LoginWebModal, TermsAndForgottenPasswordPagesTakeClicksWheelAndCloseOverTheModalForm) {
    // The page counts the presses it gets and is made tall enough to scroll.
    const QString prepare = QStringLiteral(
        "window.lhClicks=0;document.addEventListener('mousedown',function(){window.lhClicks++;});"
        "var lhTall=document.createElement('div');lhTall.style.height='3000px';document.body.appendChild(lhTall);"
        "true");
    // The terms page opens from the form while it runs modal.
    RunWithForm(true, [&] {
        XClick(ControlPoint(window_.get(), "button_tip"));
        ASSERT_TRUE(PumpUntil([] { return OpenWebDialogs().size() == 1u; }, 5000)) << "the terms link took no click";
        CDialogBrowser* terms = OpenWebDialogs().front();
        ASSERT_TRUE(WaitShown(terms->Browser(), "/home/wnd/protocol/"));
        // The script returns true, which shows it ran before the clicks are counted.
        ASSERT_TRUE(Evaluate(terms->Browser(), prepare).toBool());
        QWebEngineView* view = terms->Browser()->GetView();
        QPoint inside = view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2));
        // The middle of the page's view, in screen coordinates.
        XClick(inside);
        // Exactly one mousedown reached the page.
        EXPECT_TRUE(PumpUntil([&] { return Evaluate(terms->Browser(), "window.lhClicks").toInt() == 1; }, 5000));
        // Five wheel notches over the page must scroll it.
        XWheelDown(inside, 5);
        // The scroll is read back from the page as window.scrollY.
        EXPECT_TRUE(PumpUntil([&] { return Evaluate(terms->Browser(), "window.scrollY").toInt() > 0; }, 5000))
            << "the terms page did not scroll by the wheel";
        // The close button of the dialog itself, not of the page.
        XClick(ControlPoint(terms, "btnclose"));
        EXPECT_TRUE(PumpUntil([] { return OpenWebDialogs().empty(); }, 5000)) << "the terms close button took no click";

        // The forgotten-password window is a reusable page window, so closing it hides it instead
        // of removing it.
        XClick(ControlPoint(window_.get(), "btn_forgetpwd"));
        CWndBrowser* forget = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            forget = FindBrowserWindow(kBrowserForgetPwd);
            return forget && forget->IsWindowVisible();
        })) << "the forgotten password link took no click";
        ASSERT_TRUE(WaitShown(forget->Browser(), "/home/wnd/forget/"));
        ASSERT_TRUE(Evaluate(forget->Browser(), prepare).toBool());
        view = forget->Browser()->GetView();
        XClick(view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2)));
        EXPECT_TRUE(PumpUntil([&] { return Evaluate(forget->Browser(), "window.lhClicks").toInt() == 1; }, 5000));
        XClick(ControlPoint(forget, "btnclose"));
        EXPECT_TRUE(PumpUntil([&] { return !forget->IsWindowVisible(); }, 5000))
            << "the page's close button took no click";

        // The form itself still takes clicks: the WeChat page opens from it.
        XClick(ControlPoint(window_.get(), "btonLoginWX"));
        EXPECT_TRUE(PumpUntil([] {
            CWndBrowser* wechat = FindBrowserWindow(kBrowserWeChat);
            return wechat && wechat->IsWindowVisible();
        }));
    });
}

// The same two pages, opened by QTest clicks with the form shown plainly.
TEST_F(LoginWeb, TermsAndForgottenPasswordPagesOpenFromTheForm) {
    ClickControl(window_.get(), "button_tip");
    ASSERT_EQ(OpenWebDialogs().size(), 1u);
    CDialogBrowser* terms = OpenWebDialogs().front();
    EXPECT_EQ(terms->Title(), "服务和条款");
    EXPECT_EQ(LabelTitle(terms), "服务和条款");
    EXPECT_EQ(terms->Address(), g_base + "/home/wnd/protocol/");
    // The terms dialog is 640x800.
    EXPECT_EQ(terms->GetWidget()->size(), QSize(640, 800));
    ASSERT_TRUE(WaitShown(terms->Browser(), "/home/wnd/protocol/"));
    Screenshot(terms, "login_terms");

    ClickControl(window_.get(), "btn_forgetpwd");
    CWndBrowser* forget = FindBrowserWindow(kBrowserForgetPwd);
    ASSERT_NE(forget, nullptr);
    EXPECT_EQ(LabelTitle(forget), "忘记密码");
    EXPECT_EQ(forget->GetWidget()->size(), QSize(1280, 720));
    ASSERT_TRUE(WaitShown(forget->Browser(), "/home/wnd/forget/"));
    Screenshot(forget, "login_forgetpwd");
    // Opening these pages leaves the form open.
    EXPECT_FALSE(window_->IsClosed());
}

}  // namespace
