// State machines and attributes of the self-drawn controls: gift tile, check box, press button, tile grid,
// bordered layout and the small native toggle button.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <memory>

#include "ControlHarness.h"
#include "context/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/CUICheckBox.h"
#include "ui/CUIGiftItem.h"
#include "ui/CUIVLayout.h"
#include "ui/UIItemLayout.h"
#include "ui/UIMYButton.h"

using namespace dui;

namespace {

// Puts one control into a vertical layout with room around it, so the mouse can leave it.
template <class T>
struct One {
    // Fields initialise in declaration order: control first, then the harness built around the
    // layout Wrap returns.
    T* control;
    Harness h;
    // The harness window is 300x200 whatever the DPI.
    explicit One(T* c, int dpi = 96) : control(c), h(Wrap(c), {300, 200}, dpi) {}
    static CControlUI* Wrap(T* c) {
        // The name "it" makes the control's notifications count as "kind:it".
        c->SetName("it");
        auto* root = new CHorizontalLayoutUI;
        root->SetInset({20, 20, 20, 20});
        root->Add(c);
        auto* rest = new CControlUI;
        rest->SetName("rest");
        root->Add(rest);
        // With the 20-pixel inset and fixed width 100, the control spans x 20 to 120. The "rest"
        // control takes the space to its right.
        c->SetFixedWidth(100);
        return root;
    }
    Point Inside() const { return Harness::Centre(control); }
    // (250, 100) falls in the "rest" control, so moving there leaves the tested control.
    Point Outside() const { return {250, 100}; }
};

TEST(GiftTile, HotOnFirstMoveNormalOnLeaveSelectedStaysAfterLeave) {
    One<CUIGiftItem> t(new CUIGiftItem);
    struct Step {
        const char* what;
        int action;  // 0 move inside, 1 move outside, 2 click inside
        int state;
        const char* notification;
        int count;
    };
    // By the test name, state 1 is hot, 0 normal and 2 selected. count is the running total of
    // that notification since the start, so an unchanged count means none was sent.
    const Step steps[] = {
        {"first move", 0, 1, "giftmove:it", 1},       {"second move", 0, 1, "giftmove:it", 1},
        {"leave", 1, 0, "giftleave:it", 1},           {"move again", 0, 1, "giftmove:it", 2},
        {"click", 2, 2, "giftclick:it", 1},           {"leave after click", 1, 2, "giftleave:it", 2},
        {"move after click", 0, 2, "giftmove:it", 3},
    };
    for (const Step& step : steps) {
        if (step.action == 0) t.h.pm.OnMouseMove(t.Inside());
        if (step.action == 1) t.h.pm.OnMouseMove(t.Outside());
        if (step.action == 2) t.h.Click(t.Inside());
        EXPECT_EQ(step.state, t.control->GetState()) << step.what;
        EXPECT_EQ(step.count, t.h.Count(step.notification)) << step.what;
    }
}

TEST(GiftTile, ColoursAndMissingPicture) {
    CUIGiftItem tile;
    tile.SetColors("#FF112233", "#80445566");
    EXPECT_EQ(0xFF112233u, tile.GetHotColor());
    EXPECT_EQ(0x80445566u, tile.GetSelectedColor());
    // Parsing stops at the first non-hex character, so "#FF12zz" yields 0xFF12, and an empty
    // string yields 0.
    tile.SetColors("#FF12zz", "");
    EXPECT_EQ(0xFF12u, tile.GetHotColor());
    EXPECT_EQ(0u, tile.GetSelectedColor());
    tile.SetImage("/nonexistent/gift.png");
    EXPECT_FALSE(tile.HasImage());
}

TEST(CheckBox, ToggleOnPressReportsItemSelectThenClick) {
    One<CUICheckBox> c(new CUICheckBox);
    c.h.Click(c.Inside());
    EXPECT_TRUE(c.control->IsSelected());
    c.h.Click(c.Inside());
    EXPECT_FALSE(c.control->IsSelected());
    EXPECT_EQ(2, c.h.Count("itemselect:it"));
    EXPECT_EQ(2, c.h.Count("click:it"));
    // Index of the first occurrence of an entry in the harness log; comparing two indexes proves
    // that itemselect precedes click.
    auto first = [&](const std::string& entry) {
        return std::find(c.h.seen.begin(), c.h.seen.end(), entry) - c.h.seen.begin();
    };
    EXPECT_LT(first("itemselect:it"), first("click:it"));
}

TEST(CheckBox, SpaceTogglesTheFocusedBoxLikeAPressAndReturnIsLeftToTheWindow) {
    One<CUICheckBox> c(new CUICheckBox);
    // The box is the only tab stop, so a single Tab must focus it.
    EXPECT_EQ((std::vector<CControlUI*>{c.control}), c.h.pm.TabStops());
    EXPECT_TRUE(c.h.pm.OnKeyDown(VK_TAB, false));
    ASSERT_EQ(c.control, c.h.pm.GetFocus());
    // Clearing the log isolates the notifications of the Space press.
    c.h.seen.clear();
    EXPECT_TRUE(c.h.pm.OnKeyDown(VK_SPACE, false));
    EXPECT_TRUE(c.control->IsSelected());
    EXPECT_EQ((std::vector<std::string>{"itemselect:it", "click:it"}), c.h.seen);
    c.h.pm.OnKeyDown(VK_SPACE, false);
    EXPECT_FALSE(c.control->IsSelected());
    c.h.seen.clear();
    // Return is not consumed as a toggle: the state stays and nothing is notified.
    c.h.pm.OnKeyDown(VK_RETURN, false);
    EXPECT_FALSE(c.control->IsSelected());
    EXPECT_TRUE(c.h.seen.empty());
    // A disabled box does not change.
    c.control->SetEnabled(false);
    c.h.pm.OnKeyDown(VK_SPACE, false);
    EXPECT_FALSE(c.control->IsSelected());
    // The log was last cleared before Return, so 0 here means the disabled Space sent nothing.
    EXPECT_EQ(0, c.h.Count("itemselect:it"));
}

TEST(CheckBox, Attributes) {
    CUICheckBox box;
    // Defaults: 16 pixels of left text padding, left-aligned text, and the fill colour the paint
    // test samples.
    EXPECT_EQ(16, box.GetTextPadding().left);
    EXPECT_EQ(DT_LEFT, box.GetTextStyle() & (DT_CENTER | DT_RIGHT));
    EXPECT_EQ(0xFFF264D3u, box.GetFillColor());
    struct Case {
        const char* value;
        bool selected;
    };
    // Only the word true selects, in any case. "yes" and "1" clear a previous selection rather
    // than keep it, as the TRUE-then-yes order shows.
    for (Case c : {Case{"TRUE", true}, Case{"yes", false}, Case{"true", true}, Case{"1", false}}) {
        box.SetAttribute("selected", c.value);
        EXPECT_EQ(c.selected, box.IsSelected()) << c.value;
    }
    box.SetAttribute("fillcolor", "#FF00FF00");
    // linecolor sets the mark colour read by GetMarkColor.
    box.SetAttribute("linecolor", "#FF0000FF");
    EXPECT_EQ(0xFF00FF00u, box.GetFillColor());
    EXPECT_EQ(0xFF0000FFu, box.GetMarkColor());
}

TEST(PressButton, PressTogglesAndMovesReportOnlyWhileUp) {
    One<UIMYButton> b(new UIMYButton);
    // While the button is up, a move inside reports once. After a click presses it, moves inside
    // report nothing more, yet leaving is still reported; a second click releases it.
    b.h.pm.OnMouseMove(b.Inside());
    EXPECT_EQ(1, b.h.Count("mybuttonmove:it"));
    b.h.Click(b.Inside());
    EXPECT_TRUE(b.control->IsPressed());
    EXPECT_EQ(1, b.h.Count("click:it"));
    b.h.pm.OnMouseMove(b.Inside());
    EXPECT_EQ(1, b.h.Count("mybuttonmove:it"));
    b.h.pm.OnMouseMove(b.Outside());
    EXPECT_EQ(1, b.h.Count("mybuttonleave:it"));
    b.h.Click(b.Inside());
    EXPECT_FALSE(b.control->IsPressed());
}

TEST(ItemLayout, ReportsMouseLeave) {
    One<UIItemLayout> l(new UIItemLayout);
    l.h.pm.OnMouseMove(l.Inside());
    l.h.pm.OnMouseMove(l.Outside());
    EXPECT_EQ(1, l.h.Count("itemLayoutleave:it"));
}

TEST(BorderedLayout, BorderTypeNeedsFourValues) {
    CUIVLayout layout;
    layout.SetAttribute("bordertype", "1,0,1,1");
    EXPECT_EQ((std::vector<int>{1, 0, 1, 1}), std::vector<int>(layout.GetBorderFlags(), layout.GetBorderFlags() + 4));
    // A value with three entries is rejected as a whole, and the previous four flags stay.
    layout.SetAttribute("bordertype", "0,1,0");
    EXPECT_EQ((std::vector<int>{1, 0, 1, 1}), std::vector<int>(layout.GetBorderFlags(), layout.GetBorderFlags() + 4));
    layout.SetAttribute("linecolor", "#FFFF0000");
    EXPECT_EQ(0xFFFF0000u, layout.GetLineColor());
}

TEST(SmallButton, PressPostsControlNotifyAndTogglesInToggleMode) {
    std::vector<std::pair<WPARAM, LPARAM>> received;
    // Registers a callback window on the UI dispatcher; only WM_CTRL_NOTIFY messages are recorded.
    WindowHandle target = platform::RegisterWindow(GetUiDispatcher(), [&](UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_CTRL_NOTIFY) received.push_back({w, l});
        return LRESULT(0);
    });
    QWidget parent;
    // 4711 is the id given to the button, and it comes back as the message's LPARAM.
    CSmallButton button(&parent, target, 4711);
    button.setGeometry(0, 0, 20, 20);
    // In toggle mode 1, each press flips the state between 0 and 1.
    button.SetToggleMode(1);
    auto press = [&] {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    press();
    EXPECT_EQ(1, button.State());
    press();
    EXPECT_EQ(0, button.State());
    QElapsedTimer timer;
    timer.start();
    while (received.size() < 2 && timer.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(2u, received.size());
    // The first notification carries WPARAM 0.
    EXPECT_EQ(0u, received[0].first);
    EXPECT_EQ(4711, received[0].second);
    // Unregistered before the second button, which is given no target window (handle 0).
    platform::UnregisterWindow(target);

    CSmallButton plain(&parent, 0, 1);
    // In mode 0, a press leaves the state at 0.
    plain.SetToggleMode(0);
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&plain, &event);
    EXPECT_EQ(0, plain.State());
}

}  // namespace
