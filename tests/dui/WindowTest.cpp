// Windows on the offscreen platform: notifications, focus and keys, timers, modal results and messages from
// other threads.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <thread>

#include "dui/UIlib.h"

using namespace dui;

namespace {

// Skin markup returned by GetSkinFile: a 300 by 200 window whose top 30 pixels act as the caption.
// The first row is 30 high, so edit1, the first 24-high child below it, is placed at y 30 to 54,
// as the first test expects.
const char kLayout[] = R"(<Window size="300,200" caption="0,0,0,30">
  <VerticalLayout name="mainlayout" bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30"><Label name="label_title" text="title"/><Button name="btnclose" width="30"/></HorizontalLayout>
    <Edit name="edit1" height="24"/><Edit name="edit2" height="24"/><Label name="plain" height="20"/>
    <HorizontalLayout height="30">
      <Option name="opt1" group="g" width="50" selected="true"/><Option name="opt2" group="g" width="50"/>
      <Button name="btncommit" width="60"/><Button name="btncancel" width="60"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout></Window>)";

// Runs the event loop for at least ms milliseconds, in slices of up to 5 ms, whatever happens.
// Tests use it to show that nothing more arrives, such as a timer that was killed.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Pumps until pred holds or ms runs out (2000 by default). It then returns pred once more, so a
// condition met during the last slice still counts.
template <class Pred>
bool PumpUntil(Pred pred, int ms = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

// Window used by every WindowTest case. It records each notification as "type:name" and closes
// with result 1 on a btncommit click and 0 on a btncancel click. It answers user-range and timer
// messages with 7 and keeps them. Click drives the paint manager directly, so no native mouse
// event is involved.
class TestWindow : public WindowImplBase {
  public:
    std::string GetSkinFile() override { return kLayout; }
    std::string GetWindowClassName() const override { return "LANTERNLIVE"; }
    void Notify(TNotifyUI& msg) override {
        // A notification without a sender is still recorded, with an empty name after the colon.
        std::string name = msg.pSender ? msg.pSender->GetName() : "";
        seen.push_back(msg.sType + ":" + name);
        // These Close results are the values ShowModal returns in ModalResults. The notification
        // is still passed on to the base class afterwards.
        if (msg.sType == "click" && name == "btncommit") Close(1);
        if (msg.sType == "click" && name == "btncancel") Close(0);
        WindowImplBase::Notify(msg);
    }
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
        // The fixed answer 7 is what the cross-thread SendMessage test waits for. onUiThread is
        // only ever ANDed, so one delivery off the UI thread keeps it false for good.
        if (msg >= platform::WM_USER || msg == WM_TIMER) {
            messages.push_back({msg, wParam, lParam});
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
            handled = true;
            return 7;
        }
        return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
    }
    // ModalResults expects exactly one final message after the window manager closes the window.
    void OnFinalMessage(WindowHandle) override { finalMessages++; }
    CControlUI* Find(const char* name) { return m_pm.FindControl(name); }
    // Integer midpoint of the control's rectangle: edit1 at (0,30,300,54) gives (150,42). The
    // named control must exist, because the result of Find is dereferenced.
    Point Centre(const char* name) {
        Rect r = Find(name)->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Press and release at the same point, so the release lands on the pressed control. That is
    // the case that counts as a click.
    void Click(const char* name) {
        Point pt = Centre(name);
        m_pm.OnButtonDown(pt, false);
        m_pm.OnButtonUp(pt);
    }

    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<std::string> seen;
    std::vector<Message> messages;
    bool onUiThread = true;
    int finalMessages = 0;
};

TEST(WindowTest, FirstShowSendsWindowInitAndLaysOut) {
    TestWindow w;
    // WS_VISIBLE is masked out, so creation shows nothing and sends no windowinit yet. The first
    // ShowWindow does that.
    WindowHandle hwnd = w.Create(0, "登录", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0);
    ASSERT_NE(0u, hwnd);
    EXPECT_TRUE(w.seen.empty());
    EXPECT_EQ(300, w.GetWidget()->width());
    EXPECT_EQ("登录", w.GetWindowText());
    w.ShowWindow(true);
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ("windowinit:mainlayout", w.seen.front());
    EXPECT_EQ(Rect(0, 30, 300, 54), w.Find("edit1")->GetPos());
    // The hosted editor sits on the control, inside its text padding.
    QLineEdit* native = static_cast<CEditUI*>(w.Find("edit1"))->GetNativeEdit();
    ASSERT_NE(nullptr, native);
    EXPECT_TRUE(native->isVisible());
    // The editor is inset 4 pixels at the sides and 3 at the top and bottom. Its x of 4 and width
    // of 292 fill the 300 width; its y of 33 and height of 18 fill the span 30 to 54.
    EXPECT_EQ(QRect(4, 33, 292, 18), native->geometry());
    // A second show must not send windowinit again; the count below stays 1.
    w.ShowWindow(true);
    EXPECT_EQ(1, std::count(w.seen.begin(), w.seen.end(), "windowinit:mainlayout"));
}

TEST(WindowTest, ClicksFocusAndGroupsNotifyInOrder) {
    TestWindow w;
    w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    w.seen.clear();
    w.Click("opt2");
    // Focus comes before the click. The group then notifies the option that lost the selection
    // before the one that gained it.
    EXPECT_EQ((std::vector<std::string>{"setfocus:opt2", "click:opt2", "selectchanged:opt1", "selectchanged:opt2"}),
              w.seen);
    EXPECT_FALSE(static_cast<COptionUI*>(w.Find("opt1"))->IsSelected());
    EXPECT_TRUE(static_cast<COptionUI*>(w.Find("opt2"))->IsSelected());

    // A press that leaves the button before release is no click.
    w.seen.clear();
    w.PaintManager().OnButtonDown(w.Centre("btncommit"), false);
    // The release at (1,199) falls outside btncommit, in the bottom filler. Only the focus change
    // from the press is reported, and the window stays open.
    w.PaintManager().OnMouseMove({1, 199});
    w.PaintManager().OnButtonUp({1, 199});
    EXPECT_EQ((std::vector<std::string>{"killfocus:opt2", "setfocus:btncommit"}), w.seen);
    EXPECT_FALSE(w.IsClosed());

    // A disabled button takes no click.
    w.Find("btncancel")->SetEnabled(false);
    w.seen.clear();
    w.Click("btncancel");
    // Had the click gone through, Notify would also have closed the window through btncancel.
    EXPECT_TRUE(std::find(w.seen.begin(), w.seen.end(), "click:btncancel") == w.seen.end());
}

TEST(WindowTest, EditsNotifyTextChangesAndTabWalksThem) {
    TestWindow w;
    w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    auto* edit1 = static_cast<CEditUI*>(w.Find("edit1"));
    w.seen.clear();
    edit1->SetText("abc");
    EXPECT_EQ("abc", edit1->GetText());
    edit1->GetNativeEdit()->setText("abcd");  // typing
    EXPECT_EQ("abcd", edit1->GetText());
    // Both the program's SetText and typing into the native editor report textchanged, so there
    // are two entries.
    EXPECT_EQ((std::vector<std::string>{"textchanged:edit1", "textchanged:edit1"}), w.seen);

    edit1->SetAttribute("password", "true");
    EXPECT_EQ(QLineEdit::Password, edit1->GetNativeEdit()->echoMode());
    edit1->SetAttribute("password", "false");
    EXPECT_EQ(QLineEdit::Normal, edit1->GetNativeEdit()->echoMode());

    w.seen.clear();
    auto& pm = w.PaintManager();
    // Tab walks inputs, buttons and options in layout order, round; Shift+Tab walks back. Labels never.
    const std::vector<std::string> order{"btnclose", "edit1", "edit2", "opt1", "opt2", "btncommit", "btncancel"};
    std::vector<std::string> expected;
    std::string previous;
    // Builds the expected notifications: every move after the first kills the previous focus
    // before setting the new one.
    auto step = [&](const std::string& name) {
        if (!previous.empty()) expected.push_back("killfocus:" + previous);
        expected.push_back("setfocus:" + name);
        previous = name;
    };
    for (const std::string& name : order) {
        EXPECT_TRUE(pm.OnKeyDown(VK_TAB, false));
        ASSERT_NE(nullptr, pm.GetFocus());
        EXPECT_EQ(name, pm.GetFocus()->GetName());
        step(name);
    }
    // Tab past btncancel wraps round to btnclose. The true argument makes it Shift+Tab, which goes
    // back to btncancel.
    EXPECT_TRUE(pm.OnKeyDown(VK_TAB, false));
    EXPECT_EQ(w.Find("btnclose"), pm.GetFocus());
    step("btnclose");
    EXPECT_TRUE(pm.OnKeyDown(VK_TAB, true));
    EXPECT_EQ(w.Find("btncancel"), pm.GetFocus());
    step("btncancel");
    EXPECT_EQ(expected, w.seen);
    // A hidden input, a disabled button and a control the layout takes out of the walk are no tab stops.
    w.Find("edit1")->SetVisible(false);
    w.Find("btncommit")->SetEnabled(false);
    w.Find("btnclose")->SetAttribute("tabstop", "false");
    std::vector<std::string> left;
    // TabStops reflects the current visibility, enabled state and tabstop attribute without any
    // key being pressed.
    for (CControlUI* stop : pm.TabStops()) left.push_back(stop->GetName());
    EXPECT_EQ((std::vector<std::string>{"edit2", "opt1", "opt2", "btncancel"}), left);
}

TEST(WindowTest, FocusedControlsTakeSpaceAndReturnAndCtrlTabIsNoFocusWalk) {
    struct Case {
        const char* focus;
        int vk;
        std::vector<std::string> notifications;  // after the key
        const char* selectedOption;              // the group's selected option after the key
        bool closed;
    };
    const Case cases[] = {
        // A focused button takes Space and Return itself; Return does not also press the default button.
        {"btncancel", VK_SPACE, {"click:btncancel"}, "opt1", true},
        {"btncancel", VK_RETURN, {"click:btncancel"}, "opt1", true},
        {"btnclose", VK_SPACE, {"click:btnclose"}, "opt1", false},
        // Space selects a focused option; Return on an option stays the window's default key.
        {"opt2", VK_SPACE, {"click:opt2", "selectchanged:opt1", "selectchanged:opt2"}, "opt2", false},
        {"opt2", VK_RETURN, {"click:btncommit"}, "opt1", true},
        // Other keys on a button do nothing.
        {"btncancel", 'A', {}, "opt1", false},
    };
    // Each case gets a fresh window, so a close in one case cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.vk));
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
        w.Find(c.focus)->SetFocus();
        w.seen.clear();
        w.PaintManager().OnKeyDown(c.vk, false);
        EXPECT_EQ(c.notifications, w.seen);
        EXPECT_TRUE(static_cast<COptionUI*>(w.Find(c.selectedOption))->IsSelected());
        EXPECT_EQ(c.closed, w.IsClosed());
    }
    // Ctrl+Tab is left to the window's own handling: the focus stays.
    TestWindow w;
    w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    w.Find("edit2")->SetFocus();
    // The fourth argument marks Ctrl as held. A false return means the paint manager did not
    // consume the key.
    EXPECT_FALSE(w.PaintManager().OnKeyDown(VK_TAB, false, nullptr, true));
    EXPECT_EQ(w.Find("edit2"), w.PaintManager().GetFocus());
    // A message filter sees the modifiers with the key.
    struct Spy : IMessageFilterUI {
        std::vector<std::pair<WPARAM, LPARAM>> keys;
        // handled stays false, so the filter only watches and the key goes on to its normal
        // handling.
        LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
            if (msg == WM_KEYDOWN) keys.push_back({wParam, lParam});
            handled = false;
            return 0;
        }
    } spy;
    w.PaintManager().AddMessageFilter(&spy);
    w.PaintManager().OnKeyDown(VK_TAB, true, nullptr, true);
    w.PaintManager().OnKeyDown('W', false, nullptr, true);
    w.PaintManager().RemoveMessageFilter(&spy);
    // The filter receives the modifiers as MK_ flags in lParam: Shift+Ctrl+Tab gives both flags,
    // and Ctrl+W gives MK_CONTROL alone.
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{VK_TAB, MK_SHIFT | MK_CONTROL}, {'W', MK_CONTROL}}), spy.keys);
}

TEST(WindowTest, KeyboardFocusShowsARingUntilTheNextClickAndInputsShowTheirCaretInstead) {
    TestWindow w;
    w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    auto& pm = w.PaintManager();
    pm.DoLayout();
    // Paints the whole client area into an image through the paint manager, so the offscreen
    // platform needs no screen grab.
    auto render = [&] {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        pm.Paint(painter, Rect(0, 0, 300, 200));
        return image;
    };
    // Samples the middle of each edge. Right and bottom are exclusive, hence the minus 1. The
    // 0xFFFFFF mask compares colour only and ignores alpha.
    auto ringColourAt = [](const QImage& image, Rect rc) {
        QRgb ring = qRgb(0x10, 0x3A, 0x7A);
        // Every side of the rectangle carries the ring.
        return (image.pixel(rc.left, (rc.top + rc.bottom) / 2) & 0xFFFFFF) == (ring & 0xFFFFFF) &&
               (image.pixel(rc.right - 1, (rc.top + rc.bottom) / 2) & 0xFFFFFF) == (ring & 0xFFFFFF) &&
               (image.pixel((rc.left + rc.right) / 2, rc.top) & 0xFFFFFF) == (ring & 0xFFFFFF) &&
               (image.pixel((rc.left + rc.right) / 2, rc.bottom - 1) & 0xFFFFFF) == (ring & 0xFFFFFF);
    };
    Rect commit = w.Find("btncommit")->GetPos();
    // Focus given by a click or by the program shows no ring.
    w.Click("btncommit");
    EXPECT_FALSE(pm.ShowsFocusRing());
    EXPECT_FALSE(ringColourAt(render(), commit));
    // Walking there by keyboard does.
    w.Find("opt2")->SetFocus();
    pm.OnKeyDown(VK_TAB, false);
    ASSERT_EQ(w.Find("btncommit"), pm.GetFocus());
    EXPECT_TRUE(pm.ShowsFocusRing());
    EXPECT_EQ(commit, pm.FocusRingRect());
    EXPECT_TRUE(ringColourAt(render(), commit));
    EXPECT_FALSE(ringColourAt(render(), w.Find("btncancel")->GetPos()));
    // The ring follows the focus; an input gets none.
    pm.OnKeyDown(VK_TAB, false);
    EXPECT_TRUE(ringColourAt(render(), w.Find("btncancel")->GetPos()));
    EXPECT_FALSE(ringColourAt(render(), commit));
    w.Find("edit2")->SetFocus();
    // An input shows its caret, so the ring rectangle is empty while it holds the focus.
    EXPECT_TRUE(pm.FocusRingRect().IsEmpty());
    // A click ends it.
    pm.OnKeyDown(VK_TAB, false);
    ASSERT_EQ(w.Find("opt1"), pm.GetFocus());
    EXPECT_FALSE(pm.FocusRingRect().IsEmpty());
    w.Click("opt1");
    EXPECT_FALSE(pm.ShowsFocusRing());
    EXPECT_FALSE(ringColourAt(render(), w.Find("opt1")->GetPos()));
}

TEST(WindowTest, AnInputFocusedBeforeItsFirstLayoutHasTheKeyboardOnceShown) {
    // A section added after the window opened (a prompt's body) is focused before the layout places it.
    TestWindow w;
    w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    auto* body = static_cast<CContainerUI*>(w.Find("mainlayout"));
    auto* added = new CEditUI;
    added->SetName("edit_password");
    added->SetAttribute("height", "24");
    // Index 1 puts the new edit right after the title row. It has no position yet when SetFocus
    // runs.
    ASSERT_TRUE(body->AddAt(added, 1));
    added->SetFocus();
    EXPECT_EQ(added, w.PaintManager().GetFocus());
    w.PaintManager().DoLayout();
    ASSERT_NE(nullptr, added->GetNativeEdit());
    EXPECT_TRUE(added->GetNativeEdit()->isVisible());
    // After the layout the native editor must hold Qt focus. Otherwise keys typed into the window
    // would reach nothing.
    EXPECT_EQ(added->GetNativeEdit(), w.GetWidget()->focusWidget()) << "typed keys would reach no field";
    // Focus moved on stays where it went.
    w.Find("edit1")->SetFocus();
    // A later layout must not pull Qt focus back to the edit focused earlier.
    w.PaintManager().DoLayout();
    EXPECT_EQ(static_cast<CEditUI*>(w.Find("edit1"))->GetNativeEdit(), w.GetWidget()->focusWidget());
}

TEST(WindowTest, ReturnAndEscapeDriveTheMainAndCancelButtons) {
    {
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
        w.Find("edit1")->SetFocus();
        w.seen.clear();
        EXPECT_TRUE(w.PaintManager().OnKeyDown(VK_RETURN, false));
        // The focused edit is told about Return first; then the default button is clicked, which
        // closes the window with 1.
        EXPECT_EQ((std::vector<std::string>{"return:edit1", "click:btncommit"}), w.seen);
        EXPECT_TRUE(w.IsClosed());
    }
    {
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
        // Escape clicks btncancel, so the window closes through Notify.
        w.PaintManager().OnKeyDown(VK_ESCAPE, false);
        EXPECT_TRUE(std::find(w.seen.begin(), w.seen.end(), "click:btncancel") != w.seen.end());
        EXPECT_TRUE(w.IsClosed());
    }
}

TEST(WindowTest, ControlTimersTickUntilKilledAndWindowTimersArriveAsMessages) {
    struct Ticker : CControlUI {
        int ticks = 0;
        void DoEvent(TEventUI& event) override {
            // Only timer events with id 30 are counted.
            if (event.Type == UIEVENT_TIMER && event.wParam == 30) ++ticks;
        }
    };
    TestWindow w;
    w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    auto* ticker = new Ticker;
    static_cast<CContainerUI*>(w.Find("mainlayout"))->Add(ticker);
    auto& pm = w.PaintManager();
    ASSERT_TRUE(pm.SetTimer(ticker, 30, 10));
    EXPECT_TRUE(PumpUntil([&] { return ticker->ticks >= 3; }));
    EXPECT_TRUE(pm.KillTimer(ticker, 30));
    int ticks = ticker->ticks;
    // 60 ms would hold several 10 ms ticks, so an unchanged count shows the timer stopped.
    Pump(60);
    EXPECT_EQ(ticks, ticker->ticks);
    // A control that goes away takes its timers with it.
    pm.SetTimer(ticker, 30, 5);
    static_cast<CContainerUI*>(w.Find("mainlayout"))->Remove(ticker);
    EXPECT_FALSE(pm.HasTimer(ticker, 30));
    // Gives a surviving 5 ms timer the chance to fire after the removal.
    Pump(30);

    ASSERT_TRUE(w.SetTimer(1001, 10));
    // Window timers arrive through HandleCustomMessage as WM_TIMER carrying the timer id in
    // wParam.
    EXPECT_TRUE(PumpUntil([&] { return w.messages.size() >= 2; }));
    EXPECT_TRUE(w.KillTimer(1001));
    EXPECT_EQ(WM_TIMER, w.messages[0].msg);
    EXPECT_EQ(1001u, w.messages[0].wParam);
}

TEST(WindowTest, ModalResults) {
    {
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0);
        // The single-shot fires inside ShowModal's own loop, and the argument of the Close it
        // triggers becomes the modal result.
        QTimer::singleShot(10, [&] { w.Click("btncommit"); });
        EXPECT_EQ(1u, w.ShowModal());
    }
    {
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0);
        QTimer::singleShot(10, [&] { w.Click("btncancel"); });
        EXPECT_EQ(0u, w.ShowModal());
    }
    {
        // Closed by the window manager: same as cancel.
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0);
        // A close from the window manager gives result 0, as cancel does. OnFinalMessage follows
        // only once the loop has been pumped.
        QTimer::singleShot(10, [&] { w.GetWidget()->close(); });
        EXPECT_EQ(0u, w.ShowModal());
        EXPECT_TRUE(w.IsClosed());
        Pump(20);
        EXPECT_EQ(1, w.finalMessages);
    }
    {
        // Hidden while modal: the loop ends, the window stays usable.
        TestWindow w;
        w.Create(0, "t", UI_WNDSTYLE_DIALOG & ~WS_VISIBLE, 0);
        // Hiding ends the loop with 0 but leaves the window open. A second ShowModal on it then
        // returns the 5 passed to Close.
        QTimer::singleShot(10, [&] { w.ShowWindow(false); });
        EXPECT_EQ(0u, w.ShowModal());
        EXPECT_FALSE(w.IsClosed());
        QTimer::singleShot(10, [&] { w.Close(5); });
        EXPECT_EQ(5u, w.ShowModal());
    }
}

TEST(WindowTest, MessagesFromOtherThreadsArriveOnTheUiThreadAndStopAtClose) {
    TestWindow w;
    WindowHandle hwnd = w.Create(0, "t", UI_WNDSTYLE_DIALOG, 0);
    std::atomic<platform::LRESULT> sent{0};
    std::thread worker([&] {
        // Five posts, then a blocking send that returns the 7 from HandleCustomMessage. Because
        // the posts come first, messages holds wParam 0 to 4 in order, with the send sixth.
        for (int i = 0; i < 5; ++i) platform::PostMessage(hwnd, platform::WM_USER + 1, i, -i);
        sent = platform::SendMessage(hwnd, platform::WM_USER + 2, 9, 9);
    });
    // 7 is non-zero, so this waits for the UI thread to answer the send.
    EXPECT_TRUE(PumpUntil([&] { return sent.load() != 0; }));
    worker.join();
    EXPECT_EQ(7, sent.load());
    ASSERT_EQ(6u, w.messages.size());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<WPARAM>(i), w.messages[i].wParam);
    EXPECT_TRUE(w.onUiThread);
    EXPECT_EQ(&w, WindowImplBase::FromHandle(hwnd));

    // After Close the handle is invalid: posting fails and FromHandle no longer finds the object.
    w.Close(0);
    EXPECT_FALSE(platform::IsWindow(hwnd));
    EXPECT_FALSE(platform::PostMessage(hwnd, platform::WM_USER + 1, 0, 0));
    EXPECT_EQ(nullptr, WindowImplBase::FromHandle(hwnd));
}

TEST(WindowTest, ChildWindowsLiveInsideTheirParent) {
    TestWindow parent;
    WindowHandle hParent = parent.Create(0, "p", UI_WNDSTYLE_DIALOG, 0, -1, -1, 500, 400);
    TestWindow child;
    // A child-style window is not a top-level window. Its geometry of 10,20 at 100 by 80 is
    // relative to the parent widget.
    child.Create(hParent, "c", UI_WNDSTYLE_CHILD, 0, 10, 20, 100, 80);
    EXPECT_EQ(parent.GetWidget(), child.GetWidget()->parentWidget());
    EXPECT_FALSE(child.GetWidget()->isWindow());
    EXPECT_EQ(QRect(10, 20, 100, 80), child.GetWidget()->geometry());
}

}  // namespace

namespace {

// A window placed (centred) before its DPI is known grows or shrinks about its centre, not from its corner.
TEST(WindowDpi, ResizeForTheDpiKeepsThePlacedWindowsCentre) {
    // Case one is 400 by 200 at (500,300), centred on (700,400). From 96 to 144 DPI it scales by
    // 1.5 to 600 by 300, and keeping the centre puts it at (400,250). Case three doubles to 800 by
    // 400; centred it would start at (-180,-90), so it ends at (0,0).
    struct Case {
        const char* what;
        QRect before;
        bool placed;
        int from, to;
        QRect after;
    } cases[] = {
        {"grows about its centre", {500, 300, 400, 200}, true, 96, 144, {400, 250, 600, 300}},
        {"shrinks about its centre", {400, 250, 600, 300}, true, 144, 96, {500, 300, 400, 200}},
        {"stays on the screen near its corner", {20, 10, 400, 200}, true, 96, 192, {0, 0, 800, 400}},
        {"never placed: left where the system puts it", {0, 0, 400, 200}, false, 96, 144, {0, 0, 600, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        if (c.placed)
            host.setGeometry(c.before);
        else
            host.resize(c.before.size());
        CPaintManagerUI pm;
        pm.Init(&host);
        pm.SetDPI(c.from);
        // Placed again after the first SetDPI, so the starting geometry is exactly c.before
        // whatever Init and that first DPI did to it.
        if (c.placed) host.setGeometry(c.before);
        pm.SetDPI(c.to);
        EXPECT_EQ(c.after, host.geometry());
    }
}

}  // namespace
