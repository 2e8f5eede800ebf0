// Lists, the drop-down combo and the progress bar.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "dui/UIlib.h"

using namespace dui;

namespace {

struct Recorder : INotifyUI {
    std::vector<std::string> seen;
    void Notify(TNotifyUI& msg) override {
        // Entries read "type:sender:wParam,lParam", with an empty sender name when there is no
        // sender.
        seen.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : "") + ":" +
                       std::to_string(static_cast<long long>(msg.wParam)) + "," + std::to_string(msg.lParam));
    }
};

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(ListTest, SelectionNotifiesNewAndOldIndexAndFollowsRemovals) {
    CPaintManagerUI pm;
    pm.SetClientSize({200, 100});
    CDialogBuilder builder;
    CControlUI* root = builder.Create(R"(<List name="list" itemselectedbkcolor="#FF112233">
        <ListLabelElement name="a" text="A"/><ListLabelElement name="b" text="B"/>
        <ListContainerElement name="c" height="30"><Button name="inner" width="20"/></ListContainerElement>
        <ListLabelElement name="d" text="D"/></List>)",
                                      nullptr, &pm);
    ASSERT_NE(nullptr, root);
    pm.AttachDialog(root);
    pm.DoLayout();
    Recorder recorder;
    pm.AddNotifier(&recorder);
    auto* list = static_cast<CListUI*>(root);
    EXPECT_EQ(-1, list->GetCurSel());
    EXPECT_EQ(0xFF112233u, list->GetListInfo()->selectedBkColor);
    // Rows without a height get the default one; the container row keeps its own.
    EXPECT_EQ(24, pm.FindControl("a")->GetPos().Height());
    EXPECT_EQ(30, pm.FindControl("c")->GetPos().Height());

    // A click on a row selects it.
    Rect b = pm.FindControl("b")->GetPos();
    // A press and release at the same point inside row b make one click.
    pm.OnButtonDown({b.left + 5, b.top + 5}, false);
    pm.OnButtonUp({b.left + 5, b.top + 5});
    EXPECT_EQ(1, list->GetCurSel());
    EXPECT_TRUE(dynamic_cast<IListItemUI*>(pm.FindControl("b"))->IsSelected());
    EXPECT_TRUE(list->SelectItem(3));
    EXPECT_FALSE(dynamic_cast<IListItemUI*>(pm.FindControl("b"))->IsSelected());
    // An out-of-range index is refused and leaves the selection on row 3.
    EXPECT_FALSE(list->SelectItem(9));
    std::vector<std::string> selects;
    // rfind(prefix, 0) == 0 keeps only the entries that start with "itemselect".
    for (const auto& s : recorder.seen)
        if (s.rfind("itemselect", 0) == 0) selects.push_back(s);
    // wParam is the new index and lParam the old one; the first selection reports -1 as the old
    // index.
    EXPECT_EQ((std::vector<std::string>{"itemselect:list:1,-1", "itemselect:list:3,1"}), selects);
    EXPECT_NE(recorder.seen.end(), std::find(recorder.seen.begin(), recorder.seen.end(), "itemclick:b:0,0"));

    // Removing a row before the selection keeps the same row selected.
    list->Remove(pm.FindControl("a"));
    // Removing index 0 shifts every later row down, so the selected d moves from 3 to 2 and its
    // own index updates to match.
    EXPECT_EQ(2, list->GetCurSel());
    EXPECT_EQ(2, dynamic_cast<IListItemUI*>(pm.FindControl("d"))->GetIndex());
    list->Remove(pm.FindControl("d"));
    // Removing the selected row leaves the list with no selection.
    EXPECT_EQ(-1, list->GetCurSel());
}

class ComboWindow : public WindowImplBase {
  public:
    std::string GetSkinFile() override {
        return R"(<Window size="300,200"><VerticalLayout>
            <Combo name="ComboList" height="28" selectedid="1" dropboxsize="0,200">
              <ListContainerElement name="row0" height="30"><Label name="t0" text="13800000000"/>
                <Button name="btn_item" width="20" userdata="0"/></ListContainerElement>
              <ListLabelElement name="row1" text="13900000000"/>
              <ListLabelElement name="row2" text="13700000000"/>
            </Combo><Control/></VerticalLayout></Window>)";
    }
    std::string GetWindowClassName() const override { return "LANTERNLIVE"; }
    // Every message is recorded first. A click on a row's button then removes the whole row, which
    // is the button's parent container.
    void Notify(TNotifyUI& msg) override {
        recorder.Notify(msg);
        if (msg.sType == "click" && msg.pSender->GetName() == "btn_item") {
            auto* combo = static_cast<CComboUI*>(m_pm.FindControl("ComboList"));
            combo->Remove(msg.pSender->GetParent());
        }
    }
    Recorder recorder;
};

TEST(ListTest, TabReachesTheListUpDownWalkItsRowsAndReturnOpensTheSelectedOne) {
    CPaintManagerUI pm;
    pm.SetClientSize({200, 160});
    CDialogBuilder builder;
    CControlUI* root = builder.Create(R"(<VerticalLayout><Edit name="e" height="20"/>
        <List name="list"><ListLabelElement name="a" text="A"/><ListLabelElement name="b" text="B"/>
        <ListLabelElement name="c" text="C"/></List><List name="off" tabstop="false" height="20"/></VerticalLayout>)",
                                      nullptr, &pm);
    ASSERT_NE(nullptr, root);
    pm.AttachDialog(root);
    pm.DoLayout();
    Recorder recorder;
    pm.AddNotifier(&recorder);
    auto* list = static_cast<CListUI*>(pm.FindControl("list"));
    // The list is one stop (its rows are walked with the arrows); the layout can take a list out.
    std::vector<CControlUI*> stops = pm.TabStops();
    // The list with tabstop="false" is left out. The other list counts as one stop, not one stop
    // per row.
    EXPECT_EQ((std::vector<CControlUI*>{pm.FindControl("e"), list}), stops);
    pm.FindControl("e")->SetFocus();
    EXPECT_TRUE(pm.OnKeyDown(VK_TAB, false));
    ASSERT_EQ(list, pm.GetFocus());
    struct Step {
        int vk;
        int selected;
    };
    // Starting with no selection, Down selects row 0, then 1, then 2. A further Down stays at the
    // last row, and Up goes back to 1.
    for (Step step : {Step{VK_DOWN, 0}, Step{VK_DOWN, 1}, Step{VK_DOWN, 2}, Step{VK_DOWN, 2}, Step{VK_UP, 1}}) {
        EXPECT_TRUE(pm.OnKeyDown(step.vk, false));
        EXPECT_EQ(step.selected, list->GetCurSel());
    }
    // The selected row has the focus (and the ring); Return opens it.
    EXPECT_EQ(pm.FindControl("b"), pm.GetFocus());
    EXPECT_EQ(pm.FindControl("b")->GetPos(), pm.FocusRingRect());
    recorder.seen.clear();
    EXPECT_TRUE(pm.OnKeyDown(VK_RETURN, false));
    // Return on the focused row sends itemactivate with that row as the sender.
    EXPECT_EQ((std::vector<std::string>{"itemactivate:b:0,0"}), recorder.seen);
    // Tab and Shift+Tab from a row go on from the list's place (here both reach the input).
    EXPECT_TRUE(pm.OnKeyDown(VK_TAB, false));
    EXPECT_EQ(pm.FindControl("e"), pm.GetFocus());
    pm.FindControl("b")->SetFocus();
    // Shift+Tab is the second argument. With only two stops, backwards from the list also lands on
    // the input.
    EXPECT_TRUE(pm.OnKeyDown(VK_TAB, true));
    EXPECT_EQ(pm.FindControl("e"), pm.GetFocus());
    pm.RemoveNotifier(&recorder);
}

TEST(ListTest, ComboDropsItsRowsDownAndForwardsRowButtons) {
    ComboWindow w;
    w.Create(0, "combo", UI_WNDSTYLE_DIALOG, 0, 100, 100);
    auto* combo = static_cast<CComboUI*>(w.PaintManager().FindControl("ComboList"));
    ASSERT_NE(nullptr, combo);
    EXPECT_EQ(1, combo->GetCurSel());
    // The combo's text shows the selected row, here row1 via selectedid.
    EXPECT_EQ("13900000000", combo->GetText());

    ASSERT_TRUE(combo->DropDown());
    EXPECT_TRUE(combo->IsDroppedDown());
    WindowImplBase* drop = combo->GetDropWindow();
    ASSERT_NE(nullptr, drop);
    EXPECT_TRUE(drop->GetWidget()->isVisible());
    // dropboxsize has width 0, so the box takes the combo's width. Its height is what the test
    // expects: the rows (30 for row0, 24 for each label row) plus 2, not the 200 that was asked
    // for.
    EXPECT_EQ(combo->GetPos().Width(), drop->GetWidget()->width());
    EXPECT_EQ(30 + 24 + 24 + 2, drop->GetWidget()->height());
    drop->PaintManager().DoLayout();
    CControlUI* row2 = w.PaintManager().FindControl("row2");
    // While the box is open, its rows are managed by the drop window's paint manager. After it
    // closes they go back to the combo's window, as checked below.
    EXPECT_EQ(&drop->PaintManager(), row2->GetManager());

    // Choosing a row in the drop-down selects it and closes the drop-down after the click.
    Rect r = row2->GetPos();
    drop->PaintManager().OnButtonDown({r.left + 3, r.top + 3}, false);
    drop->PaintManager().OnButtonUp({r.left + 3, r.top + 3});
    EXPECT_EQ(2, combo->GetCurSel());
    // The box closes after the click rather than inside it, so the event loop must run before
    // IsDroppedDown turns false.
    Pump(20);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(&w.PaintManager(), row2->GetManager());
    EXPECT_NE(w.recorder.seen.end(),
              std::find(w.recorder.seen.begin(), w.recorder.seen.end(), "itemselect:ComboList:2,1"));

    // A button inside a row speaks to the combo's window, which may remove the row.
    ASSERT_TRUE(combo->DropDown());
    drop->PaintManager().DoLayout();
    Rect del = w.PaintManager().FindControl("btn_item")->GetPos();
    drop->PaintManager().OnButtonDown({del.left + 2, del.top + 2}, false);
    drop->PaintManager().OnButtonUp({del.left + 2, del.top + 2});
    EXPECT_NE(w.recorder.seen.end(), std::find(w.recorder.seen.begin(), w.recorder.seen.end(), "click:btn_item:0,0"));
    // The row the button sat in (row0) is gone. The selection moves from 2 to 1 with row2, and the
    // text follows it.
    EXPECT_EQ(2, combo->GetCount());
    EXPECT_EQ(nullptr, w.PaintManager().FindControl("row0"));
    EXPECT_EQ(1, combo->GetCurSel());
    EXPECT_EQ("13700000000", combo->GetText());
    EXPECT_FALSE(combo->IsDroppedDown());
}

// A narrow combo at the right end of an edit row with a box wider than the room right of it.
class EdgeComboWindow : public WindowImplBase {
  public:
    std::string GetSkinFile() override {
        return R"(<Window size="300,200"><VerticalLayout><HorizontalLayout height="28" inset="20,0,20,0">
            <Control/><Combo name="ComboList" width="30" dropboxsize="200,100">
              <ListLabelElement name="row0" text="alice"/></Combo></HorizontalLayout><Control/>
            </VerticalLayout></Window>)";
    }
    std::string GetWindowClassName() const override { return "LANTERNLIVE"; }
};

TEST(ListTest, ComboBoxWiderThanTheRoomRightOfItEndsAtTheCombosRightEdge) {
    // The window is 300 wide with an inset of 20, so the 30-wide combo ends 20 px from the right
    // edge. That is too little room for a 200-wide box.
    EdgeComboWindow w;
    w.Create(0, "edge", UI_WNDSTYLE_DIALOG, 0, 100, 100);
    w.PaintManager().DoLayout();
    auto* combo = static_cast<CComboUI*>(w.PaintManager().FindControl("ComboList"));
    ASSERT_NE(nullptr, combo);
    ASSERT_TRUE(combo->DropDown());
    QRect box = combo->GetDropWindow()->GetWidget()->geometry();
    // The combo's bottom-right corner in screen coordinates. The box hangs from this point: it
    // starts at the combo's bottom and ends flush with its right edge.
    QPoint comboRight = w.GetWidget()->mapToGlobal(QPoint(combo->GetPos().right, combo->GetPos().bottom));
    EXPECT_EQ(200, box.width());
    EXPECT_EQ(comboRight.x(), box.x() + box.width()) << "the box ends where the combo ends";
    EXPECT_EQ(comboRight.y(), box.y());
    // The box is closed before w goes out of scope.
    combo->CloseDropDown();
}

TEST(ListTest, ProgressClampsAndFillsItsShare) {
    CProgressUI progress;
    progress.SetAttribute("min", "0");
    progress.SetAttribute("max", "200");
    progress.SetAttribute("value", "50");
    progress.SetPos({10, 0, 110, 10});
    // 50 of 0..200 is a quarter of the 100-wide bar, so the fill ends at 10+25 = 35.
    EXPECT_EQ(Rect(10, 0, 35, 10), progress.GetForeRect());
    progress.SetValue(500);
    // Values are clamped to min..max in both directions, as the next check with -3 shows too.
    EXPECT_EQ(200, progress.GetValue());
    EXPECT_EQ(Rect(10, 0, 110, 10), progress.GetForeRect());
    progress.SetValue(-3);
    EXPECT_EQ(0, progress.GetValue());
    progress.SetAttribute("hor", "false");
    progress.SetValue(100);
    // With hor set to false the fill grows upwards: half of 10 in height gives top 5 and bottom
    // 10.
    EXPECT_EQ(Rect(10, 5, 110, 10), progress.GetForeRect());
}

}  // namespace
