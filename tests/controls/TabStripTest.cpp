// The tab strip: adding, selecting, renaming and removing tabs, the filler staying last, and the close box.

#include <gtest/gtest.h>

#include <functional>

#include "ControlHarness.h"
#include "ui/CUIItemButton.h"
#include "ui/UITabButton.h"

using namespace dui;

namespace {

struct Strip {
    UITabButton* strip = new UITabButton;
    // Must stay declared below strip: members are initialised in declaration order, so h is built
    // around a strip that already exists.
    Harness h;
    explicit Strip(int dpi = 96) : h(strip, {800, 40}, dpi) {}
    // Passes width 100 and the title "room " plus the name, then runs layout so that GetPos and
    // CloseBoxRect already reflect the new tab when a test reads them.
    CUIItemButton* Add(const std::string& name, bool closable = true) {
        CUIItemButton* tab = strip->AddTab(name, "room " + name, 100, closable);
        h.pm.DoLayout();
        return tab;
    }
    // Lists the strip's children in order and writes any child that is not a CUIItemButton as
    // "<filler>", so tests can check that the filler stays last.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < strip->GetCount(); ++i) {
            CControlUI* c = strip->GetItemAt(i);
            names.push_back(dynamic_cast<CUIItemButton*>(c) ? c->GetName() : "<filler>");
        }
        return names;
    }
};

using Names = std::vector<std::string>;

TEST(TabStrip, AddTabIsWidthPlus25BeforeTheFillerSelectedAndTagged) {
    Strip s;
    CUIItemButton* a = s.Add("0", false);
    CUIItemButton* b = s.Add("12");
    EXPECT_EQ((Names{"0", "12", "<filler>"}), s.Names());
    // Add passed 100; the strip stores 100 + 25 = 125 as the fixed width, and after layout the
    // laid-out rectangle is 125 wide as well.
    EXPECT_EQ(125, b->GetFixedWidth());
    EXPECT_EQ(125, b->GetPos().Width());
    // The second tab added carries tag 1.
    EXPECT_EQ(1u, b->GetTag());
    EXPECT_EQ("room 12", b->GetTitle());
    // every new tab starts selected; the caller picks the one it wants
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(a->IsClosable());
    EXPECT_TRUE(b->IsClosable());
}

// SelectTab matches names whatever their case, clears the other tabs and returns false for an
// unknown name; SelectFirst picks the first tab.
TEST(TabStrip, SelectTabSelectsExactlyTheNamedTabAnyCase) {
    Strip s;
    CUIItemButton* five = s.Add("5");
    CUIItemButton* six = s.Add("6");
    CUIItemButton* lobby = s.Add("Lobby");
    EXPECT_TRUE(s.strip->SelectTab("6"));
    EXPECT_FALSE(five->IsSelected());
    EXPECT_TRUE(six->IsSelected());
    EXPECT_FALSE(lobby->IsSelected());
    EXPECT_TRUE(s.strip->SelectTab("LOBBY"));
    EXPECT_TRUE(lobby->IsSelected());
    EXPECT_FALSE(six->IsSelected());
    // An unknown name still clears the earlier selection, so afterwards no tab is selected at all.
    EXPECT_FALSE(s.strip->SelectTab("7"));
    EXPECT_FALSE(five->IsSelected() || six->IsSelected() || lobby->IsSelected());
    s.strip->SelectFirst();
    EXPECT_TRUE(five->IsSelected());
    EXPECT_FALSE(six->IsSelected() || lobby->IsSelected());
}

TEST(TabStrip, RemoveTabsAndRoomTabsKeepLobbyAndFiller) {
    Strip s;
    s.Add("0", false);
    s.Add("12");
    s.Add("34");
    // Only the non-closable "0" tab and the filler survive here.
    s.strip->RemoveRoomTabs();
    EXPECT_EQ((Names{"0", "<filler>"}), s.Names());

    s.Add("56");
    EXPECT_FALSE(s.strip->RemoveTab("99"));
    EXPECT_TRUE(s.strip->RemoveTab("56"));
    // the filler has no name: removing "" must not take it, or later tabs would go in front
    EXPECT_FALSE(s.strip->RemoveTab(""));
    // A tab added after removals still lands before the filler, which shows the filler survived
    // the RemoveTab("") call.
    s.Add("78");
    EXPECT_EQ((Names{"0", "78", "<filler>"}), s.Names());
}

TEST(TabStrip, SetTabTextAppendsTheNameInBrackets) {
    Strip s;
    CUIItemButton* tab = s.Add("12");
    // The title becomes the text followed by the name in brackets, so "Night Hall" on tab "12"
    // gives "Night Hall(12)"; an unknown name returns false and changes nothing.
    EXPECT_TRUE(s.strip->SetTabText("12", "Night Hall"));
    EXPECT_EQ("Night Hall(12)", tab->GetTitle());
    EXPECT_FALSE(s.strip->SetTabText("13", "x"));
}

// On a closable tab, a click in the close box raises delete_room and neither selects the tab nor
// raises tabchange; on a non-closable tab, the same spot behaves like any other click.
TEST(TabStrip, CloseBoxSendsDeleteRoomOnlyForClosableTabs) {
    Strip s;
    CUIItemButton* lobby = s.Add("0", false);
    CUIItemButton* room = s.Add("12", true);
    s.strip->SelectTab("0");
    // The room must start unselected so that the absence of tabchange:12 after the click is
    // meaningful.
    ASSERT_FALSE(room->IsSelected());

    Rect box = room->CloseBoxRect();
    // Clicking 2 pixels in from the box's top-left corner keeps the point inside the box.
    s.h.Click({box.left + 2, box.top + 2});
    EXPECT_EQ(1, s.h.Count("delete_room:12"));
    EXPECT_EQ(0, s.h.Count("tabchange:12"));
    EXPECT_FALSE(room->IsSelected());
    EXPECT_TRUE(lobby->IsSelected());

    // the same spot on the lobby tab selects it
    s.strip->SelectTab("12");
    box = lobby->CloseBoxRect();
    s.h.Click({box.left + 2, box.top + 2});
    EXPECT_EQ(0, s.h.Count("delete_room:0"));
    EXPECT_EQ(1, s.h.Count("tabchange:0"));
    EXPECT_EQ(1, s.h.Count("click:0"));
    EXPECT_TRUE(lobby->IsSelected());
    EXPECT_FALSE(room->IsSelected());

    // elsewhere on a closable tab it selects too
    s.h.Click(Harness::Centre(room));
    EXPECT_EQ(1, s.h.Count("tabchange:12"));
    EXPECT_TRUE(room->IsSelected());
}

// Only the two tabs are tab stops, in order, and the filler is not one; Space and Return each
// select the focused tab through tabchange without touching the close box.
TEST(TabStrip, TabsAreTabStopsAndSpaceOrReturnOpensTheFocusedOne) {
    Strip s;
    CUIItemButton* lobby = s.Add("0", false);
    CUIItemButton* room = s.Add("12", true);
    s.strip->SelectTab("0");
    std::vector<CControlUI*> stops = s.h.pm.TabStops();
    EXPECT_EQ((std::vector<CControlUI*>{lobby, room}), stops);
    for (int vk : {VK_SPACE, VK_RETURN}) {
        SCOPED_TRACE(vk);
        // Selection and the recorded events are reset on each pass, so each count of 1 belongs to
        // this key alone.
        s.strip->SelectTab("0");
        s.h.seen.clear();
        room->SetFocus();
        EXPECT_TRUE(s.h.pm.OnKeyDown(vk, false));
        EXPECT_EQ(1, s.h.Count("tabchange:12"));
        EXPECT_EQ(0, s.h.Count("delete_room:12"));
        EXPECT_TRUE(room->IsSelected());
        EXPECT_FALSE(lobby->IsSelected());
    }
}

// Add leaves the new tab selected, so its close box reacts: hot with the pointer 1 pixel inside
// it, cool again at the tab's centre.
TEST(TabStrip, CloseBoxGoesHotUnderThePointerOfTheSelectedTab) {
    Strip s;
    CUIItemButton* room = s.Add("12");
    Rect box = room->CloseBoxRect();
    s.h.pm.OnMouseMove({box.left + 1, box.top + 1});
    EXPECT_TRUE(room->IsCloseHot());
    s.h.pm.OnMouseMove(Harness::Centre(room));
    EXPECT_FALSE(room->IsCloseHot());
}

TEST(TabStrip, CloseBoxCoolsWhenThePointerLeavesTheTab) {
    // Straight from the close box to wherever the pointer goes next: another tab, the empty strip, outside the
    // window, or the tab losing its selection.
    const std::function<void(Strip&, CUIItemButton*, CUIItemButton*)> leaves[] = {
        [](Strip& s, CUIItemButton*, CUIItemButton* other) { s.h.pm.OnMouseMove(Harness::Centre(other)); },
        [](Strip& s, CUIItemButton*, CUIItemButton*) {
            // A point near the right end of the 800-pixel strip, well past two tabs of 125 pixels
            // each.
            s.h.pm.OnMouseMove({790, 20});
        },
        [](Strip& s, CUIItemButton*, CUIItemButton*) { s.h.pm.OnMouseLeave(); },
        [](Strip&, CUIItemButton* room, CUIItemButton*) { room->SetSelected(false); },
    };
    // Counts the passes for SCOPED_TRACE so a failure shows which way of leaving, 0 to 3 in the
    // order of leaves, went wrong.
    int way = 0;
    for (const auto& leave : leaves) {
        SCOPED_TRACE(way++);
        // A fresh strip on each pass keeps the hot state of one pass from carrying into the next.
        Strip s;
        CUIItemButton* other = s.Add("11");
        CUIItemButton* room = s.Add("12");
        // Add has already selected it; setting it again states the precondition that the close box
        // goes hot only on the selected tab.
        room->SetSelected(true);
        Rect box = room->CloseBoxRect();
        s.h.pm.OnMouseMove({box.left + 1, box.top + 1});
        ASSERT_TRUE(room->IsCloseHot());
        leave(s, room, other);
        EXPECT_FALSE(room->IsCloseHot());
    }
}

TEST(TabStrip, CloseBoxIsTwelvePixelsAt144Dpi) {
    Strip s(144);
    CUIItemButton* room = s.Add("12");
    Rect box = room->CloseBoxRect();
    EXPECT_EQ(12, box.Width());
    EXPECT_EQ(12, box.Height());
    // At 144 dpi the box is 12 by 12, with its left edge 19 pixels in from the tab's right edge
    // and its top 6 pixels below the tab's top.
    EXPECT_EQ(room->GetPos().right - 19, box.left);
    EXPECT_EQ(room->GetPos().top + 6, box.top);
}

TEST(TabStrip, TypeIsCopiedToTabsAndLayoutTabsGoBeforeTheFiller) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // Maps the two tag names to new controls and returns nullptr for any other tag.
    struct Factory : IDialogBuilderCallback {
        CControlUI* CreateControl(const std::string& tag) override {
            if (tag == "UITabButton") return new UITabButton;
            if (tag == "UIItemButton") return new CUIItemButton;
            return nullptr;
        }
    } factory;
    CControlUI* root = builder.Create(
        R"(<UITabButton name="strip" selectedid="1"><UIItemButton name="a" text="A"/><UIItemButton name="b" text="B"/></UITabButton>)",
        &factory, &pm);
    ASSERT_NE(nullptr, root);
    auto* strip = dynamic_cast<UITabButton*>(root);
    ASSERT_NE(nullptr, strip);
    // Two layout tabs plus the filler appended after them, so index 2 is not a tab; selectedid="1"
    // selects the second tab (index 1) and leaves the first unselected.
    ASSERT_EQ(3, strip->GetCount());
    EXPECT_EQ(nullptr, dynamic_cast<CUIItemButton*>(strip->GetItemAt(2)));
    auto tabs = strip->Tabs();
    ASSERT_EQ(2u, tabs.size());
    EXPECT_FALSE(tabs[0]->IsSelected());
    EXPECT_TRUE(tabs[1]->IsSelected());
    // Setting type after the tabs exist reaches those tabs, and AddTab gives later tabs the same
    // paint style.
    strip->SetAttribute("type", "1");
    EXPECT_EQ(1, tabs[0]->GetPaintStyle());
    EXPECT_EQ(1, strip->AddTab("c", "C", 50, false)->GetPaintStyle());
    // Built outside a Harness, so the test deletes the root itself.
    delete root;
}

}  // namespace
