// Layout arithmetic of the containers, computed without a window.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "dui/UIlib.h"

using namespace dui;

namespace {

// The manager sits behind a unique_ptr so that Build can return Built by value while its address,
// and the control pointers it hands out, stay the same.
struct Built {
    std::unique_ptr<CPaintManagerUI> pm = std::make_unique<CPaintManagerUI>();
    CControlUI* Find(const std::string& name) const { return pm->FindControl(name); }
};

// DPI and client size are set before building and attaching, so the first DoLayout uses them.
// DoLayout still runs when the build failed; the EXPECT has already recorded that failure.
Built Build(const std::string& xml, Size client, int dpi = 96) {
    Built b;
    b.pm->SetDPI(dpi);
    b.pm->SetClientSize(client);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml, nullptr, b.pm.get());
    EXPECT_NE(nullptr, root) << xml;
    if (root) b.pm->AttachDialog(root);
    b.pm->DoLayout();
    return b;
}

::testing::AssertionResult At(const Built& b, const std::string& name, Rect expected) {
    // Returning an AssertionResult lets a failed check print both the actual and the expected
    // rectangle.
    CControlUI* c = b.Find(name);
    if (!c) return ::testing::AssertionFailure() << "no control " << name;
    Rect r = c->GetPos();
    if (r == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " at " << r.left << "," << r.top << "," << r.right << ","
                                         << r.bottom << " expected " << expected.left << "," << expected.top << ","
                                         << expected.right << "," << expected.bottom;
}

// expected holds only the controls worth checking; other children of the layout are not compared.
struct LayoutCase {
    const char* what;
    const char* xml;
    Size client;
    int dpi;
    std::map<std::string, Rect> expected;
};

// Worked case one: the inner area is 400-20 by 300-40 = 380x260. Three gaps of 5 cost 15, a takes
// 50, and c takes 30 plus 6+2 of vertical padding. That leaves 157 for b and d: b gets 78
// (75..153) and d gets 79 (201..280). c sits at 153+5+6 = 164, inset horizontally by 4 and 8.
const LayoutCase kCases[] = {
    {"vertical: fixed, stretch sharing the rest (remainder to the last), padding, inset, childpadding",
     R"(<VerticalLayout inset="10,20,10,20" childpadding="5">
          <Control name="a" height="50"/><Control name="b"/>
          <Control name="c" height="30" padding="4,6,8,2"/><Control name="d"/></VerticalLayout>)",
     {400, 300},
     96,
     {{"a", {10, 20, 390, 70}}, {"b", {10, 75, 390, 153}}, {"c", {14, 164, 382, 194}}, {"d", {10, 201, 390, 280}}}},
    {"horizontal: fixed widths, one stretch, padding moves a fixed-height child down",
     R"(<HorizontalLayout inset="2,2,2,2" childpadding="10">
          <Control name="a" width="100"/><Control name="b"/>
          <Control name="c" width="50" height="20" padding="0,5,0,0"/></HorizontalLayout>)",
     {400, 300},
     96,
     {{"a", {2, 2, 102, 298}}, {"b", {112, 2, 338, 298}}, {"c", {348, 7, 398, 27}}}},
    {"float: pos relative to the parent, others ignore it",
     R"(<VerticalLayout inset="5,5,5,5"><Control name="f" float="true" pos="30,40,130,90"/><Control name="s"/>
        </VerticalLayout>)",
     {400, 300},
     96,
     {{"f", {30, 40, 130, 90}}, {"s", {5, 5, 395, 295}}}},
    {"min and max clamp stretch controls",
     R"(<HorizontalLayout><Control name="a" maxwidth="50"/><Control name="b" minwidth="300"/></HorizontalLayout>)",
     {400, 100},
     96,
     {{"a", {0, 0, 50, 100}}, {"b", {50, 0, 350, 100}}}},
    {"tile: equal cells by columns, rows by the tallest child",
     R"(<TileLayout columns="3" childpadding="10" inset="5,5,5,5">
          <Control name="t0" height="40"/><Control name="t1" height="40"/><Control name="t2" height="40"/>
          <Control name="t3" height="40"/></TileLayout>)",
     {400, 300},
     96,
     {{"t0", {5, 5, 128, 45}}, {"t1", {138, 5, 261, 45}}, {"t2", {271, 5, 394, 45}}, {"t3", {5, 55, 128, 95}}}},
    {"tile: item size and a child padding that cancel out lay out without dividing by zero",
     R"(<TileLayout itemsize="5,10" childpadding="-5"><Control name="z0"/><Control name="z1"/></TileLayout>)",
     {100, 100},
     96,
     {{"z0", {0, 0, 5, 10}}, {"z1", {0, 0, 5, 10}}}},
    {"tab: every page fills the layout",
     R"(<TabLayout selectedid="1" inset="1,1,1,1"><Control name="p0"/><Control name="p1"/></TabLayout>)",
     {200, 100},
     96,
     {{"p1", {1, 1, 199, 99}}}},
    {"DPI 144 scales sizes, inset, padding and childpadding by 1.5",
     R"(<VerticalLayout inset="10,10,10,10" childpadding="4">
          <Control name="a" height="50" padding="2,0,0,0"/><Control name="b" width="100" height="20"/></VerticalLayout>)",
     {600, 450},
     144,
     {{"a", {18, 15, 585, 90}}, {"b", {15, 96, 165, 126}}}},
};

TEST(LayoutTest, ContainersPlaceTheirChildren) {
    // Tile case: (390 - 2*10) / 3 = 123 per column, so t1 starts at 5+123+10 = 138, and t3 wraps
    // to 45+10 = 55. In the DPI case every number is multiplied by 1.5, so a's top is 15 and b's
    // top is 90+6.
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Built b = Build(c.xml, c.client, c.dpi);
        for (const auto& [name, rect] : c.expected) EXPECT_TRUE(At(b, name, rect));
    }
}

TEST(LayoutTest, TabLayoutShowsOnlyTheSelectedPageAndNotifiesTheChange) {
    Built b = Build(R"(<TabLayout name="tabs" selectedid="1"><Control name="p0"/><Control name="p1"/>
                       <Control name="p2"/></TabLayout>)",
                    {200, 100});
    auto* tabs = static_cast<CTabLayoutUI*>(b.Find("tabs"));
    // selectedid picks the initial page, and every other page is hidden.
    EXPECT_EQ(1, tabs->GetCurSel());
    EXPECT_FALSE(b.Find("p0")->IsVisible());
    EXPECT_TRUE(b.Find("p1")->IsVisible());

    struct Recorder : INotifyUI {
        std::vector<std::string> seen;
        void Notify(TNotifyUI& msg) override {
            // Each message is recorded as "type:wParam,lParam". For tabselect that is new,old, so
            // moving from 1 to 2 gives "tabselect:2,1".
            seen.push_back(msg.sType + ":" + std::to_string(msg.wParam) + "," + std::to_string(msg.lParam));
        }
    } recorder;
    b.pm->AddNotifier(&recorder);
    EXPECT_TRUE(tabs->SelectItem(2));
    // An index past the last page is refused and sends no notification.
    EXPECT_FALSE(tabs->SelectItem(3));
    EXPECT_TRUE(b.Find("p2")->IsVisible());
    EXPECT_FALSE(b.Find("p1")->IsVisible());
    EXPECT_EQ(std::vector<std::string>{"tabselect:2,1"}, recorder.seen);

    // Removing the selected page selects its neighbour.
    tabs->Remove(b.Find("p2"));
    // p2 was the last page, so the selection falls back to index 1.
    EXPECT_EQ(1, tabs->GetCurSel());
    EXPECT_TRUE(b.Find("p1")->IsVisible());
}

TEST(LayoutTest, HiddenChildrenTakeNoSpaceAndHidingAContainerHidesItsChildren) {
    Built b = Build(R"(<VerticalLayout><Control name="a" height="40" visible="false"/>
                       <VerticalLayout name="box" height="50"><Label name="inner"/></VerticalLayout>
                       <Control name="b"/></VerticalLayout>)",
                    {100, 200});
    // The invisible "a" takes no height, so box starts at 0 and b fills from 50 to 200.
    EXPECT_TRUE(At(b, "box", {0, 0, 100, 50}));
    EXPECT_TRUE(At(b, "b", {0, 50, 100, 200}));
    b.Find("box")->SetVisible(false);
    // Hiding a container makes its children report themselves invisible, without changing their
    // own flags.
    EXPECT_FALSE(b.Find("inner")->IsVisible());
    // Changing visibility only marks the layout dirty; positions move on the next DoLayout.
    EXPECT_TRUE(b.pm->IsUpdateNeeded());
    b.pm->DoLayout();
    EXPECT_TRUE(At(b, "b", {0, 0, 100, 200}));
    b.Find("box")->SetVisible(true);
    EXPECT_TRUE(b.Find("inner")->IsVisible());
}

TEST(LayoutTest, ScrollingContainerShowsABarAndMovesItsChildren) {
    Built b = Build(R"(<VerticalLayout name="list" vscrollbar="true">
                       <Control name="c0" height="80"/><Control name="c1" height="80"/>
                       <Control name="c2" height="80"/></VerticalLayout>)",
                    {100, 200});
    auto* list = static_cast<CContainerUI*>(b.Find("list"));
    // Three rows of 80 make 240 of content in a 200-high view, so the scroll range is 40.
    EXPECT_EQ(40, list->GetScrollRange().cy);
    // The bar takes its width from the content.
    EXPECT_LT(b.Find("c0")->GetPos().right, 100);
    list->SetScrollPos({0, 30});
    b.pm->DoLayout();
    EXPECT_EQ(-30, b.Find("c0")->GetPos().top);
    // Scroll positions are clamped to the range, so 500 becomes 40.
    list->SetScrollPos({0, 500});
    EXPECT_EQ(40, list->GetScrollPos().cy);
}

TEST(LayoutTest, HitTestingFindsTheTopmostVisibleControl) {
    Built b = Build(R"(<VerticalLayout><HorizontalLayout height="50"><Button name="b1" width="40"/>
                       <Label name="l1" mouse="false"/></HorizontalLayout>
                       <Control name="under"/><Button name="over" float="true" pos="10,60,50,100"/></VerticalLayout>)",
                    {200, 200});
    // The button wins at its own point because it lies above its container.
    EXPECT_EQ(b.Find("b1"), b.pm->FindControl(Point{10, 10}));
    // A label that ignores the mouse lets the click reach its container.
    EXPECT_EQ("HorizontalLayoutUI", b.pm->FindControl(Point{100, 10})->GetClass());
    // The float button comes after "under" among the siblings and is hit first where the two
    // overlap. Once it is hidden, the hit falls through to "under".
    EXPECT_EQ(b.Find("over"), b.pm->FindControl(Point{20, 70}));
    EXPECT_EQ(b.Find("under"), b.pm->FindControl(Point{120, 70}));
    b.Find("over")->SetVisible(false);
    EXPECT_EQ(b.Find("under"), b.pm->FindControl(Point{20, 70}));
}

}  // namespace
