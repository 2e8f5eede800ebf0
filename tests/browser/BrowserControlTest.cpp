// The browser control on the real engine with local pages: command URLs reach the host and are cancelled,
// ordinary navigations load, operations before the view exists wait in order, script runs in the page,
// browser 9021 fetches its third navigation, the page-side "test3" function, F12 and visibility.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "BrowserTestSupport.h"
#include "browser/BrowserHost.h"
#include "browser/CCefClientHandler.h"
#include "context/Messages.h"
#include "dui/UIRender.h"
#include "platform/fs.h"

using browsertest::HostWindow;
using browsertest::PageCommand;
using browsertest::PumpUntil;

namespace {

// Served from the trusted folder: two links carry command URLs, while the other two are ordinary
// relative links, one of them into a folder called game, so that a command word inside a path is
// tested as well.
const char kCommandPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>commands</title></head>
<body style="font-family:sans-serif;background:#fafafa"><h3 id="t">命令页</h3>
<a id="room" href="tryroom://Abc9">进入 Abc9</a> <a id="hide" href="tryhide://1001">隐身</a>
<a id="gamepath" href="game/index.html">game folder</a> <a id="next" href="next.html">next</a>
</body></html>)";

class BrowserControl : public ::testing::Test {
  protected:
    // Each test starts with an empty trace, a trusted folder registered as an origin that may send
    // commands and a foreign folder that is not registered; all pages are written before any
    // window opens.
    void SetUp() override {
        browsertest::ClearTrace();
        trusted_ = browsertest::TempFolder("trusted");
        foreign_ = browsertest::TempFolder("foreign");
        browser::SetTrustedOrigins({trusted_});
        commandsUrl_ = browsertest::WritePage(trusted_, "commands.html", kCommandPage);
        nextUrl_ = browsertest::WritePage(trusted_, "next.html", "<html><body><h3>next page</h3></body></html>");
        gameUrl_ =
            browsertest::WritePage(trusted_, "game/index.html", "<html><body><h3>game folder</h3></body></html>");
    }
    // Clearing the trusted origins keeps the next test from inheriting this test's folder.
    void TearDown() override { browser::SetTrustedOrigins({}); }

    // Opens a host window whose control loads url and waits until the page has loaded.
    void Open(HostWindow& window, const std::string& url) {
        // Browser() stays null until the window has been created with its layout; an ASSERT inside
        // this void helper only returns from Open, so callers carry on after a failed open.
        window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
        ASSERT_NE(window.Browser(), nullptr);
        window.Browser()->LoadURL(url);
        ASSERT_TRUE(window.WaitLoaded(url)) << url;
    }
    // The page navigates to target; waits for one more command at the host.
    bool Navigate(HostWindow& window, const std::string& target, size_t before) {
        // Setting location.href from script makes the engine treat it as a navigation started by
        // the page; before is the caller's command count, and the wait ends at the first extra
        // command or after 8 seconds.
        window.Evaluate(QString("location.href = %1; true").arg(Quote(target)));
        return PumpUntil([&] { return window.commands.size() > before; }, 8000);
    }
    // Backslashes are doubled first and quotes escaped second, so the text becomes one JavaScript
    // string literal: a\"b becomes "a\\\"b".
    static QString Quote(const std::string& text) {
        QString quoted = QString::fromStdString(text);
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        return "\"" + quoted + "\"";
    }
    // The URL the page currently shows, used to check that a command URL did not move the page.
    std::string PageUrl(HostWindow& window) {
        return window.Browser()->GetView()->page()->url().toString().toStdString();
    }

    std::string trusted_, foreign_, commandsUrl_, nextUrl_, gameUrl_;
};

TEST_F(BrowserControl, EveryCommandWordReachesTheHostWithTheArgumentAsWritten) {
    HostWindow window;
    Open(window, commandsUrl_);
    struct Case {
        const char* url;
        int code;
        const char* argument;
    };
    const Case cases[] = {
        {"tryroom://1234", PAGE_CMD_TRY_ROOM, "1234"},  // would be host 0.0.4.210 once parsed as an address
        {"tryroom://Abc9", PAGE_CMD_TRY_ROOM, "Abc9"},  // and lower-cased
        {"tryroom://", PAGE_CMD_TRY_ROOM, ""},
        {"durryid://10005", PAGE_CMD_MEMBER, "10005"},
        {"thanks://Bob", PAGE_CMD_THANKS, "Bob"},
        {"luckyinfo://lucky-7", PAGE_CMD_LUCKY_INFO, "lucky-7"},
        {"connvideo://7", PAGE_CMD_CONN_VIDEO, "7"},
        {"redpacket://rpA17", PAGE_CMD_RED_PACKET, "rpA17"},
        {"welcome://Alice", PAGE_CMD_WELCOME, "Alice"},
        {"game://", PAGE_CMD_GAME, ""},
        {"blindbox://Box1", PAGE_CMD_BLIND_BOX, "Box1"},
        {"tryhide://1001", PAGE_CMD_TRY_HIDE, "1001"},
        {"download://https://example.com/A.zip", PAGE_CMD_DOWNLOAD, "https://example.com/A.zip"},
        {"lockprivate://42", PAGE_CMD_LOCK_PRIVATE, "42"},
    };
    for (const Case& c : cases) {
        // Counting before each case keeps the exactly-one-more check independent of the cases
        // before it.
        size_t before = window.commands.size();
        ASSERT_TRUE(Navigate(window, c.url, before)) << c.url;
        ASSERT_EQ(window.commands.size(), before + 1) << c.url;
        EXPECT_EQ(window.commands.back().code, c.code) << c.url;
        EXPECT_EQ(window.commands.back().argument, c.argument) << c.url;
    }
    // Links the user clicks take the same way; the page stays where it is.
    size_t before = window.commands.size();
    window.Evaluate("document.getElementById('room').click(); true");
    ASSERT_TRUE(PumpUntil([&] { return window.commands.size() > before; }));
    EXPECT_EQ(window.commands.back().code, PAGE_CMD_TRY_ROOM);
    EXPECT_EQ(window.commands.back().argument, "Abc9");
    // Pumping for a while after the command gives a navigation that went ahead anyway time to
    // change the URL.
    browsertest::Pump(300);
    EXPECT_EQ(PageUrl(window), commandsUrl_);
    EXPECT_EQ(window.Evaluate("document.getElementById('t').textContent").toString(), "命令页");
    // all records every notification the host got, including ordinary navigations; any navigate
    // notification must be for the command page itself, so no command URL was also reported as a
    // navigation.
    for (const PageCommand& c : window.all) {
        if (c.code == PAGE_CMD_NAVIGATE) EXPECT_EQ(c.argument, commandsUrl_) << "a command went on as a navigation";
    }
    window.Screenshot("browser_commands");
    window.Close();
}

TEST_F(BrowserControl, OrdinaryNavigationsLoadAndReportCodeZero) {
    HostWindow window;
    Open(window, commandsUrl_);
    // A folder named like a command word is just a folder.
    window.Evaluate("document.getElementById('gamepath').click(); true");
    ASSERT_TRUE(window.WaitLoaded("/game/index.html"));
    EXPECT_EQ(PageUrl(window), gameUrl_);
    window.Evaluate(QString("location.href = %1; true").arg(Quote(nextUrl_)));
    ASSERT_TRUE(window.WaitLoaded("next.html"));
    EXPECT_TRUE(window.commands.empty());

    // Navigate notifications come in order and carry the full URL: first the page that was loaded,
    // then the game folder page, then next.html.
    std::vector<std::string> navigations;
    for (const PageCommand& c : window.all)
        if (c.code == PAGE_CMD_NAVIGATE) navigations.push_back(c.argument);
    ASSERT_GE(navigations.size(), 3u);
    EXPECT_EQ(navigations[0], commandsUrl_);
    EXPECT_EQ(navigations[1], gameUrl_);
    EXPECT_EQ(navigations[2], nextUrl_);
    // Code 1 came first, for the address the control was asked to load.
    ASSERT_FALSE(window.all.empty());
    EXPECT_EQ(window.all.front().code, PAGE_CMD_LOAD_URL);
    EXPECT_EQ(window.all.front().argument, commandsUrl_);
    EXPECT_TRUE(window.Browser()->IsPageLoaded());
    EXPECT_TRUE(browsertest::HasTrace("OnLoadEnd......"));

    // Failed loads and uncaught script errors go to the instance's log; the exception to the trace as well.
    window.Evaluate("setTimeout(function () { throw new Error('boom-in-page'); }, 0); true");
    ASSERT_TRUE(PumpUntil([] { return browsertest::HasTrace("boom-in-page"); }, 5000));
    EXPECT_TRUE(browsertest::HasTrace(">>>>>>>>>>>>>>>>CEF EXCEPTION START:"));
    // A file missing from the trusted folder makes the load fail; the log file must then hold both
    // the script error and the failed address.
    std::string missing = "file://" + trusted_ + "/missing.html";
    window.Browser()->LoadURL(missing);
    ASSERT_TRUE(PumpUntil([] { return browsertest::HasTrace("OnLoadError......"); }, 8000));
    std::string log;
    ASSERT_TRUE(platform::ReadFile(browser::GetBrowserLogPath(), log));
    EXPECT_NE(log.find("boom-in-page"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.html"), std::string::npos) << log;
    window.Close();
}

// The same command page, but from the unregistered folder: both a scripted navigation and a
// clicked link are refused, each with its own trace line, no command reaches the host and the page
// stays where it is.
TEST_F(BrowserControl, CommandsFromAForeignPageAreRefused) {
    std::string foreignUrl = browsertest::WritePage(foreign_, "foreign.html", kCommandPage);
    HostWindow window;
    Open(window, foreignUrl);
    window.Evaluate("location.href = 'tryroom://1234'; true");
    ASSERT_TRUE(PumpUntil([] { return browsertest::HasTrace("refused command 6"); }, 8000));
    window.Evaluate("document.getElementById('hide').click(); true");
    ASSERT_TRUE(PumpUntil([] { return browsertest::HasTrace("refused command 22"); }, 8000));
    // The extra pump gives a late command time to arrive before checking that none did.
    browsertest::Pump(200);
    EXPECT_TRUE(window.commands.empty());
    EXPECT_EQ(PageUrl(window), foreignUrl);
    window.Close();
}

// The frame's script first sets a flag on the parent's body and 50 ms later navigates itself to a
// command URL, so the test can tell that the frame's attempt really happened.
TEST_F(BrowserControl, CommandsFromAFrameAreDropped) {
    std::string outer = browsertest::WritePage(
        trusted_, "outer.html",
        "<html><body><h3>outer</h3><iframe srcdoc=\"<body>frame<script>setTimeout(function () {"
        " parent.document.body.dataset.tried = 1; location.href = 'tryroom://77'; }, 50);</script></body>\"></iframe>"
        "</body></html>");
    HostWindow window;
    Open(window, outer);
    // The engine either stops the frame's navigation itself or hands it over without its exact text; either
    // way no command may come of it.
    ASSERT_TRUE(PumpUntil([&] { return window.Evaluate("document.body.dataset.tried").toString() == "1"; }, 5000));
    // Waits 1.5 seconds after the flag for any command to arrive.
    browsertest::Pump(1500);
    EXPECT_TRUE(window.commands.empty());
    EXPECT_EQ(PageUrl(window), outer);
    window.Close();
}

// Clicks the focus proxy when the view has one, since that widget takes the view's input; the
// context-menu handler must be reached, yet no popup widget may be left open.
TEST_F(BrowserControl, RightClickShowsNoContextMenu) {
    HostWindow window;
    Open(window, commandsUrl_);
    QWebEngineView* view = window.Browser()->GetView();
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
    ASSERT_TRUE(PumpUntil([] { return browsertest::HasTrace("OnBeforeContextMenu......"); }, 5000));
    browsertest::Pump(200);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    window.Close();
}

// Sends a drag-enter straight to the view with a URL payload: a drag that offers LinkAction must
// be refused, while a copy-only drag is still accepted.
TEST_F(BrowserControl, DragsThatMayLinkAreRefused) {
    HostWindow window;
    Open(window, commandsUrl_);
    QWebEngineView* view = window.Browser()->GetView();
    auto drag = [&](Qt::DropActions actions) {
        QMimeData data;
        data.setUrls({QUrl("https://example.com/")});
        QDragEnterEvent event(QPoint(100, 100), actions, &data, Qt::LeftButton, Qt::NoModifier);
        // Starting unaccepted makes isAccepted reflect only the view's decision.
        event.setAccepted(false);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(drag(Qt::CopyAction | Qt::LinkAction));
    EXPECT_TRUE(drag(Qt::CopyAction)) << "other drags still reach the page";
    window.Close();
}

// The control is made by hand and added to the layout later: until then there is no view, and the
// two URL settings and the script wait as three pending operations.
TEST_F(BrowserControl, UrlsSetBeforeTheViewExistsLoadInOrder) {
    HostWindow window("", false);
    window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    auto* control = new browser::CCefBrowserUI(window.GetHWND(), 0);
    control->SetAttribute("url", commandsUrl_);
    control->SetAttribute("url", nextUrl_);
    control->ExecuteJavaScript("document.title = 'ran';");
    EXPECT_EQ(control->GetView(), nullptr);
    EXPECT_EQ(control->PendingOperations(), 3u);
    EXPECT_TRUE(window.all.empty());
    auto* body = static_cast<dui::CContainerUI*>(window.PaintManager().GetRoot());
    // Adding the control creates the view and runs the waiting operations in the order they were
    // made, so two load notifications arrive with the URLs as set and the second page is the one
    // that ends up loaded.
    ASSERT_TRUE(body->AddAt(control, 1));
    ASSERT_NE(control->GetView(), nullptr);
    EXPECT_EQ(control->PendingOperations(), 0u);
    ASSERT_GE(window.all.size(), 2u);
    EXPECT_EQ(window.all[0].code, PAGE_CMD_LOAD_URL);
    EXPECT_EQ(window.all[0].argument, commandsUrl_);
    EXPECT_EQ(window.all[1].code, PAGE_CMD_LOAD_URL);
    EXPECT_EQ(window.all[1].argument, nextUrl_);
    ASSERT_TRUE(window.WaitLoaded("next.html"));
    EXPECT_EQ(control->GetURL(), nextUrl_);
    EXPECT_EQ(control->GetView()->page()->url().toString().toStdString(), nextUrl_);
    window.Close();
}

TEST_F(BrowserControl, ExecuteJavaScriptChangesThePage) {
    HostWindow window;
    Open(window, commandsUrl_);
    window.Browser()->ExecuteJavaScript(
        "document.getElementById('t').textContent = 'changed by the host';"
        "document.body.style.background = 'rgb(40, 120, 200)';");
    ASSERT_TRUE(PumpUntil(
        [&] { return window.Evaluate("document.getElementById('t').textContent").toString() == "changed by the host"; },
        5000));
    EXPECT_EQ(window.Evaluate("getComputedStyle(document.body).backgroundColor").toString(), "rgb(40, 120, 200)");
    window.Screenshot("browser_script");
    window.Close();
}

// Scripts given to ExecuteJavaScriptWhenLoaded wait for a loaded page, whether they were queued
// before the view existed or after it existed without a page; 300 of them check that none is lost
// or reordered.
TEST_F(BrowserControl, ScriptsForThePageWaitForItsLoadAndAgainAfterAReloadOrACrash) {
    std::string page = browsertest::WritePage(
        trusted_, "lines.html",
        "<html><body><script>window.got = []; window.calls = 0;"
        "window.many = function (list) { ++window.calls; list.forEach(function (x) { window.got.push(x); }); };"
        "</script><h3>lines</h3></body></html>");
    HostWindow window("", false);
    window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    auto* control = new browser::CCefBrowserUI(window.GetHWND(), 0);
    // Queues one push for each number from from up to to, excluding to.
    auto add = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            control->ExecuteJavaScriptWhenLoaded("window.got.push(" + std::to_string(i) + ");");
    };
    // The window's own Evaluate talks to its layout control; this one is added by hand.
    auto evaluate = [&](const QString& script) {
        QVariant result;
        bool done = false;
        control->GetView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        PumpUntil([&] { return done; }, 5000);
        return result;
    };
    auto got = [&] { return evaluate("window.got ? window.got.join(',') : 'none'").toString().toStdString(); };
    // Builds the expected comma list, for example range(0, 3) gives "0,1,2", in the same form as
    // got's join.
    auto range = [](int from, int to) {
        std::string s;
        for (int i = from; i < to; ++i) s += (s.empty() ? "" : ",") + std::to_string(i);
        return s;
    };
    add(0, 150);  // before the view exists
    auto* body = static_cast<dui::CContainerUI*>(window.PaintManager().GetRoot());
    ASSERT_TRUE(body->AddAt(control, 1));
    add(150, 300);  // view, but no page yet
    // All 300 are still waiting: a view without a loaded page does not run them.
    EXPECT_EQ(control->PendingPageScripts(), 300u);
    control->LoadURL(page);
    ASSERT_TRUE(window.WaitLoaded("lines.html"));
    EXPECT_EQ(control->PendingPageScripts(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return got() == range(0, 300); }, 8000)) << "[" << got() << "]";

    // A new load: scripts wait for it rather than reach the page that is going away.
    window.loaded.clear();
    control->LoadURL(page);
    add(300, 310);
    ASSERT_TRUE(window.WaitLoaded("lines.html"));
    // Only 300 to 309 appear, because the new load started window.got again as an empty array.
    ASSERT_TRUE(PumpUntil([&] { return got() == range(300, 310); }, 8000)) << got();

    // The renderer dies: the control loads the page again and the scripts written meanwhile reach it.
    qint64 pid = control->GetView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    window.loaded.clear();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return !control->IsPageLoaded(); }, 8000));
    add(310, 320);
    ASSERT_TRUE(window.WaitLoaded("lines.html", 20000));
    ASSERT_TRUE(PumpUntil([&] { return got() == range(310, 320); }, 8000)) << got();
    EXPECT_TRUE(browsertest::HasTrace("CCefBrowserUI::OnRenderProcessGone"));

    // Batched calls: one page call per 200 arguments or per UI task, in order with the other scripts.
    window.loaded.clear();
    control->LoadURL(page);
    // 450 batched arguments at 200 per call, then a plain script, then one more batched argument;
    // the plain script ends the open batch, so 451 goes in a call of its own and got still lists 0
    // to 451 in order.
    for (int i = 0; i < 450; ++i) control->CallWhenLoadedBatched("window.many", std::to_string(i), 200);
    control->ExecuteJavaScriptWhenLoaded("window.got.push(450);");
    control->CallWhenLoadedBatched("window.many", "451", 200);
    ASSERT_TRUE(window.WaitLoaded("lines.html"));
    ASSERT_TRUE(PumpUntil([&] { return got() == range(0, 452); }, 8000)) << got();
    EXPECT_EQ(evaluate("window.calls").toInt(), 4) << "200 + 200 + 50, then the one after the script";
    window.Close();
}

// Browser id 9021 gives BROWSER_ID_FETCHED: its third navigation is passed to the fetch function
// instead of loading, the function's string reaches the host as a FETCHED command, and the page
// stays on the second page.
TEST_F(BrowserControl, Browser9021FetchesItsThirdNavigationInsteadOfLoadingIt) {
    std::string first = browsertest::WritePage(trusted_, "wx1.html", "<html><body>first</body></html>");
    std::string second = browsertest::WritePage(trusted_, "wx2.html", "<html><body>second</body></html>");
    std::string third = browsertest::WritePage(trusted_, "wx3.html", "<html><body>third</body></html>");
    HostWindow window("browserid=\"9021\"");
    window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    ASSERT_EQ(window.Browser()->GetBrowserId(), BROWSER_ID_FETCHED);
    std::vector<std::string> fetched;
    window.Browser()->SetFetchFunction([&](const std::string& url) {
        fetched.push_back(url);
        return std::string("wx:token-1");
    });
    window.Browser()->LoadURL(first);
    ASSERT_TRUE(window.WaitLoaded("wx1.html"));
    window.Evaluate(QString("location.href = %1; true").arg(Quote(second)));
    ASSERT_TRUE(window.WaitLoaded("wx2.html"));
    window.Evaluate(QString("location.href = %1; true").arg(Quote(third)));
    ASSERT_TRUE(window.WaitCommand(PAGE_CMD_FETCHED));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0], third);
    EXPECT_EQ(window.commands.back().argument, "wx:token-1");
    browsertest::Pump(300);
    EXPECT_EQ(PageUrl(window), second) << "the fetched page is not shown";
    // This browser's navigate notifications all carry an empty argument, and only two come, for
    // the first and the second page.
    int navigations = 0;
    for (const PageCommand& c : window.all) {
        if (c.code != PAGE_CMD_NAVIGATE) continue;
        ++navigations;
        EXPECT_EQ(c.argument, "");
    }
    EXPECT_EQ(navigations, 2);
    window.Close();
}

// The host closes the browser from inside its own navigation callback; the QPointer lets the test
// see that the view still exists during the callback and is deleted afterwards from the event
// loop.
TEST_F(BrowserControl, HostClosingTheBrowserFromANavigationKeepsTheViewUntilTheCallbackReturns) {
    std::string first = browsertest::WritePage(trusted_, "cl1.html", "<html><body>first</body></html>");
    std::string second = browsertest::WritePage(trusted_, "cl2.html", "<html><body>second</body></html>");
    HostWindow window;
    window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    window.Browser()->LoadURL(first);
    ASSERT_TRUE(window.WaitLoaded("cl1.html"));
    QPointer<QWebEngineView> view = window.Browser()->GetView();
    ASSERT_FALSE(view.isNull());
    bool closed = false;
    bool aliveInCallback = false;
    window.onCommand = [&](const PageCommand& c) {
        // Reacts only once, and only to the navigation toward cl2.html.
        if (closed || c.code != PAGE_CMD_NAVIGATE || c.argument.find("cl2.html") == std::string::npos) return;
        closed = true;
        // The page's navigation is still being decided while the host closes.
        window.Browser()->GetClientHandler()->CloseBrowser();
        aliveInCallback = !view.isNull();
    };
    window.Evaluate(QString("location.href = %1; true").arg(Quote(second)));
    ASSERT_TRUE(PumpUntil([&] { return closed; }, 8000));
    EXPECT_TRUE(aliveInCallback) << "the view was deleted inside the navigation callback";
    EXPECT_TRUE(PumpUntil([&] { return view.isNull(); }, 8000)) << "the view is never deleted";
    window.onCommand = nullptr;
    window.Close();
}

// Only main-frame navigations count toward the third: three iframes loading with the first page
// must not make the next page a fetch. Each host LoadURL then starts the count again, checked over
// two rounds.
TEST_F(BrowserControl, Browser9021CountsOnlyItsMainFrameAndStartsAgainOnEachLoad) {
    browsertest::WritePage(trusted_, "wzsub.html", "<html><body>frame</body></html>");
    std::string framed =
        browsertest::WritePage(trusted_, "wz1.html",
                               "<html><body><iframe src='wzsub.html'></iframe><iframe src='wzsub.html'></iframe>"
                               "<iframe src='wzsub.html'></iframe></body></html>");
    std::string second = browsertest::WritePage(trusted_, "wz2.html", "<html><body>second</body></html>");
    std::string third = browsertest::WritePage(trusted_, "wz3.html", "<html><body>third</body></html>");
    HostWindow window("browserid=\"9021\"");
    window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    std::vector<std::string> fetched;
    window.Browser()->SetFetchFunction([&](const std::string& url) {
        fetched.push_back(url);
        return std::string("wx:token-3");
    });
    // Three frames load with the first page; the page's next navigation is still only the second.
    window.Browser()->LoadURL(framed);
    ASSERT_TRUE(window.WaitLoaded("wz1.html"));
    ASSERT_TRUE(PumpUntil([&] { return window.Evaluate("frames.length").toInt() == 3; }, 8000));
    window.loaded.clear();
    window.Evaluate(QString("location.href = %1; true").arg(Quote(second)));
    ASSERT_TRUE(window.WaitLoaded("wz2.html")) << "fetched: " << fetched.size();
    EXPECT_TRUE(fetched.empty());
    // A load of the host's own starts the count again, whatever the last page did.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fetched.clear();
        // Commands and loads from the previous round are cleared so the waits below can only be
        // satisfied by this round.
        window.commands.clear();
        window.loaded.clear();
        window.Browser()->LoadURL(framed);
        ASSERT_TRUE(window.WaitLoaded("wz1.html"));
        window.loaded.clear();
        window.Evaluate(QString("location.href = %1; true").arg(Quote(second)));
        ASSERT_TRUE(window.WaitLoaded("wz2.html"));
        window.Evaluate(QString("location.href = %1; true").arg(Quote(third)));
        ASSERT_TRUE(window.WaitCommand(PAGE_CMD_FETCHED));
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_EQ(fetched[0], third);
    }
    window.Close();
}

// The fetch function blocks until the test sets the promise, at most 20 seconds; meanwhile the
// page must still answer script and no FETCHED command may arrive, and the function must have run
// off the UI thread.
TEST_F(BrowserControl, Browser9021FetchesOnAWorkerWhileThePageAndTheWindowsKeepRunning) {
    std::string first = browsertest::WritePage(trusted_, "wy1.html", "<html><body>first</body></html>");
    std::string second = browsertest::WritePage(trusted_, "wy2.html", "<html><body>second</body></html>");
    std::string third = browsertest::WritePage(trusted_, "wy3.html", "<html><body>third</body></html>");
    HostWindow window("browserid=\"9021\"");
    window.Create(0, "browser host", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    // A service that answers only when the test lets it.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<bool> onUiThread{true};
    const std::thread::id ui = std::this_thread::get_id();
    // answered is captured by value, so the function holds its own copy of the shared future.
    window.Browser()->SetFetchFunction([&, answered](const std::string&) {
        onUiThread = std::this_thread::get_id() == ui;
        started = true;
        answered.wait_for(std::chrono::seconds(20));
        return std::string("wx:token-2");
    });
    window.Browser()->LoadURL(first);
    ASSERT_TRUE(window.WaitLoaded("wy1.html"));
    window.Evaluate(QString("location.href = %1; true").arg(Quote(second)));
    ASSERT_TRUE(window.WaitLoaded("wy2.html"));
    window.Evaluate(QString("location.href = %1; true").arg(Quote(third)));
    ASSERT_TRUE(PumpUntil([&] { return started.load(); }, 10000));
    // The fetch waits; the page still runs script and the host has no answer yet.
    EXPECT_EQ(window.Evaluate("6 * 7").toInt(), 42);
    for (const PageCommand& c : window.all) EXPECT_NE(c.code, PAGE_CMD_FETCHED);
    answer.set_value();
    ASSERT_TRUE(window.WaitCommand(PAGE_CMD_FETCHED));
    EXPECT_EQ(window.commands.back().argument, "wx:token-2");
    EXPECT_FALSE(onUiThread.load()) << "the fetch ran on the UI thread";
    EXPECT_EQ(PageUrl(window), second) << "the fetched page is not shown";
    window.Close();
}

// The page calls test3 with five values of different kinds; the message handler receives one
// message named test3 whose arguments keep their types, with null arriving as monostate, and no
// host command results.
TEST_F(BrowserControl, PageFunctionTest3HandsTypedArgumentsOver) {
    HostWindow window;
    Open(window, commandsUrl_);
    window.Evaluate("test3('text', 5, 1.5, true, null); true");
    auto& handler = window.Browser()->GetProcessMessageHandler();
    ASSERT_TRUE(PumpUntil([&] { return handler.ReceivedCount() == 1; }, 8000));
    const browser::ProcessMessage& message = handler.LastMessage();
    EXPECT_EQ(message.name, "test3");
    ASSERT_EQ(message.arguments.size(), 5u);
    EXPECT_EQ(std::get<std::string>(message.arguments[0]), "text");
    EXPECT_EQ(std::get<int>(message.arguments[1]), 5);
    EXPECT_DOUBLE_EQ(std::get<double>(message.arguments[2]), 1.5);
    EXPECT_EQ(std::get<bool>(message.arguments[3]), true);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(message.arguments[4]));
    EXPECT_TRUE(window.commands.empty());
    // The bridge lives in the control's own script world: the page can neither see nor call it.
    EXPECT_EQ(window.Evaluate("typeof qt + '/' + typeof QWebChannel").toString(), "undefined/undefined");
    window.Close();
}

// window.open makes a visible top-level view showing next.html, found by scanning the top-level
// widgets; closing the browser must hide it at once and delete it once the event loop runs.
TEST_F(BrowserControl, PopupsOpenInAWindowOfTheirOwn) {
    HostWindow window;
    Open(window, commandsUrl_);
    window.Evaluate("window.open('next.html', '_blank', 'width=400,height=300'); true");
    QWebEngineView* popup = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* view = qobject_cast<QWebEngineView*>(widget);
            if (view && view->isVisible() && view->url().toString().endsWith("next.html")) popup = view;
        }
        return popup != nullptr;
    }));
    // The QPointer turns null when the popup is deleted, so it can be checked after CloseBrowser
    // without touching a freed widget.
    QPointer<QWebEngineView> alive(popup);
    window.Close();
    window.Browser()->GetClientHandler()->CloseBrowser();
    // Hidden at once, deleted once the event loop runs again.
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()) << "popups close with their browser";
    EXPECT_TRUE(PumpUntil([&] { return alive.isNull(); })) << "popups go with their browser";
}

// On the UI thread the task runs before RunOnUIThread returns; from a worker thread it is queued
// and runs on the UI thread only when the event loop is pumped.
TEST(RunOnUIThread, RunsAtOnceOnTheUiThreadAndQueuesFromOthers) {
    std::vector<int> order;
    browser::RunOnUIThread([&] { order.push_back(1); });
    EXPECT_EQ(order, std::vector<int>{1});
    std::atomic<bool> onUiThread{false};
    std::thread worker([&] {
        browser::RunOnUIThread([&] {
            onUiThread = QThread::currentThread() == qApp->thread();
            order.push_back(2);
        });
    });
    worker.join();
    // The worker has already finished, yet its task has not run.
    EXPECT_EQ(order.size(), 1u) << "queued until the UI thread's loop runs";
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }, 3000));
    EXPECT_TRUE(onUiThread);
}

TEST_F(BrowserControl, F12OpensTheDeveloperToolsInAWindowTitledTool) {
    HostWindow window;
    Open(window, commandsUrl_);
    QWebEngineView* view = window.Browser()->GetView();
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    // F12 sent to the widget that takes the view's input must open a visible developer tools view
    // titled "Tool".
    QTest::keyClick(target, Qt::Key_F12);
    QWebEngineView* tools = window.Browser()->GetClientHandler()->GetDevToolsView();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->windowTitle(), "Tool");
    EXPECT_TRUE(tools->isVisible());
    window.Close();
}

// The view's geometry must match the control's position both at first and after the client area is
// resized to 640 by 420, staying 40 pixels from the top.
TEST_F(BrowserControl, TheViewFollowsTheControlsRectangleAndVisibility) {
    HostWindow window;
    Open(window, commandsUrl_);
    browser::CCefBrowserUI* control = window.Browser();
    QWebEngineView* view = control->GetView();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), dui::ToQRect(control->GetPos()));
    window.ResizeClient(640, 420);
    ASSERT_TRUE(PumpUntil([&] { return view->geometry().width() == 640; }, 3000));
    EXPECT_EQ(view->geometry(), dui::ToQRect(control->GetPos()));
    EXPECT_EQ(view->geometry().top(), 40) << "below the 40-pixel title row";
    // SetVisible, SetInternVisible and HideBrowser each hide the view; SetInternVisible(true)
    // comes before HideBrowser so that only HideBrowser is being tested there.
    control->SetVisible(false);
    EXPECT_FALSE(view->isVisible());
    control->SetVisible(true);
    EXPECT_TRUE(view->isVisible());
    control->SetInternVisible(false);
    EXPECT_FALSE(view->isVisible());
    control->SetInternVisible(true);
    control->HideBrowser();
    EXPECT_FALSE(view->isVisible());
    control->ShowBrowser();
    EXPECT_TRUE(view->isVisible());
    window.Close();
}

}  // namespace
