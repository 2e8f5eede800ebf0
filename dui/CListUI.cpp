/*
 * Implements the list and combo controls and their rows. Each row, whether a text line or a
 * container, keeps its state in IListItemUI and passes mouse and key events through
 * HandleItemEvent. That handler asks the row's owner (a CListUI or CComboUI, seen through
 * IListOwnerUI) to select it, and sends item notifications to the owner's manager. Both owners
 * keep curSel_ in step with inserts and removals, and after each change they renumber every row's
 * index and owner. The combo keeps the rows in its own item list. While dropped down it lends them
 * to a popup CComboWnd, whose paint manager lays them out, paints and hit-tests them, and the
 * combo takes them back when the popup hides.
 */
#include "dui/CListUI.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "dui/WindowImplBase.h"

namespace dui {

namespace {
// Row height in unscaled pixels, used when a text row's own estimate has no height;
// CListLabelElementUI::EstimateSize scales it by DPI.
constexpr int kDefaultItemHeight = 24;
}  // namespace

// Each recognised name returns true even when its value fails to parse, so the owner treats it as
// consumed and the previous setting stays in place.
bool TListInfoUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    Rect rc;
    if (name == "itemfont") {
        font = ParseInt(value, -1);
    } else if (name == "itemalign") {
        // Only the horizontal alignment bits are replaced; the vertical and single-line bits are
        // kept. A value naming neither "center" nor "right" leaves none of the three set after the
        // clear.
        textStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (value.find("center") != std::string::npos) textStyle |= DT_CENTER;
        if (value.find("right") != std::string::npos) textStyle |= DT_RIGHT;
    } else if (name == "itemtextpadding") {
        if (ParseRect(value, &rc)) textPadding = rc;
    } else if (name == "itemtextcolor") {
        if (ParseColor(value, &colour)) textColor = colour;
    } else if (name == "itembkcolor") {
        if (ParseColor(value, &colour)) bkColor = colour;
    } else if (name == "itemselectedtextcolor") {
        if (ParseColor(value, &colour)) selectedTextColor = colour;
    } else if (name == "itemselectedbkcolor") {
        if (ParseColor(value, &colour)) selectedBkColor = colour;
    } else if (name == "itemhottextcolor") {
        if (ParseColor(value, &colour)) hotTextColor = colour;
    } else if (name == "itemhotbkcolor") {
        if (ParseColor(value, &colour)) hotBkColor = colour;
    } else if (name == "itemdisabledtextcolor") {
        if (ParseColor(value, &colour)) disabledTextColor = colour;
    } else if (name == "itemshowhtml" || name == "itemlinecolor" || name == "itemendellipsis" ||
               name == "itemselectedimage" || name == "itemhotimage" || name == "itemimage") {
        // Plain rows: no pictures or markup per row.
    } else {
        // Unknown names go back to the caller, which tries its own attributes next.
        return false;
    }
    return true;
}

bool IListItemUI::HandleItemEvent(CControlUI* self, TEventUI& event) {
    // Notifications go to the owner's manager rather than the row's, because a combo's rows sit
    // under the popup window's manager while they are clicked.
    CPaintManagerUI* notify = owner_ ? owner_->GetNotifyManager() : nullptr;
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            // A disabled row swallows the press without selecting or notifying.
            if (!self->IsEnabled()) return true;
            // Selection goes through the owner, so it can unselect the previous row and update
            // curSel_; the row's selected_ changes only through the owner's call to Select.
            if (owner_) owner_->SelectItem(index_, true);
            if (notify) notify->SendNotify(self, DUI_MSGTYPE_ITEMCLICK);
            return true;
        case UIEVENT_DBLCLICK:
            if (self->IsEnabled() && notify) notify->SendNotify(self, DUI_MSGTYPE_ITEMACTIVATE);
            return true;
        case UIEVENT_MOUSEENTER:
            hot_ = true;
            self->Invalidate();
            return true;
        case UIEVENT_MOUSELEAVE:
            hot_ = false;
            self->Invalidate();
            return true;
        case UIEVENT_KEYDOWN:
            // Moves relative to the owner's current selection, not this row's index. At either end
            // the owner rejects the out-of-range index (curSel_ 0 plus Up gives -1), so the
            // selection stays put while the key is still marked handled.
            if (owner_ && (event.chKey == VK_UP || event.chKey == VK_DOWN)) {
                int next = owner_->GetCurSel() + (event.chKey == VK_UP ? -1 : 1);
                owner_->SelectItem(next, true);
                event.handled = true;
                return true;
            }
            // Return on a focused row opens it, as a double click does.
            if (event.chKey == VK_RETURN && self->IsEnabled()) {
                if (notify) notify->SendNotify(self, DUI_MSGTYPE_ITEMACTIVATE);
                event.handled = true;
                return true;
            }
            // Other keys fall through to the row's base class.
            return false;
        default:
            return false;
    }
}

void IListItemUI::PaintItemBk(CControlUI* self, QPainter& painter) {
    // A row with no owner paints no state background.
    TListInfoUI* info = owner_ ? owner_->GetListInfo() : nullptr;
    if (!info) return;
    std::uint32_t colour = info->bkColor;
    // Selection wins over hover, and hover shows only on an enabled row.
    if (selected_)
        colour = info->selectedBkColor;
    else if (hot_ && self->IsEnabled())
        colour = info->hotBkColor;
    CRenderEngine::DrawColor(painter, self->GetPos(), colour);
}

// ---------------------------------------------------------------------------------------------------------------

void* CListLabelElementUI::GetInterface(const std::string& name) {
    // Answers to both the shared item name and its own class name.
    if (name == "ListItem" || name == "ListLabelElement") return this;
    return CLabelUI::GetInterface(name);
}

// Only the row's look changes here; the owner keeps curSel_ and sends the notification.
void CListLabelElementUI::Select(bool selected) {
    selected_ = selected;
    Invalidate();
}

Size CListLabelElementUI::EstimateSize(Size available) {
    Size sz = CLabelUI::EstimateSize(available);
    // A zero height becomes 24 scaled pixels, so a row never collapses to nothing.
    if (sz.cy == 0) sz.cy = Scale(kDefaultItemHeight);
    return sz;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    // Item behaviour is tried first, and only events it leaves unused reach the label's own
    // handling.
    if (HandleItemEvent(this, event)) return;
    CLabelUI::DoEvent(event);
}

void CListLabelElementUI::PaintBkColor(QPainter& painter) {
    // The state colour goes down first; the base then paints the control's own background colour
    // over it.
    PaintItemBk(this, painter);
    CLabelUI::PaintBkColor(painter);
}

void CListLabelElementUI::PaintText(QPainter& painter) {
    // Without an owner the row paints as a plain label.
    TListInfoUI* info = owner_ ? owner_->GetListInfo() : nullptr;
    if (!info) {
        CLabelUI::PaintText(painter);
        return;
    }
    // The row's own text colour overrides the list's, and state colours override both; a disabled
    // row always takes the list's disabled colour. Example: a selected row whose list has
    // selectedTextColor 0 falls through to the hot check, and if it is not hot keeps the normal
    // colour.
    std::uint32_t colour = textColor_ ? textColor_ : info->textColor;
    if (!IsEnabled())
        colour = info->disabledTextColor;
    else if (selected_ && info->selectedTextColor)
        colour = info->selectedTextColor;
    else if (hot_ && info->hotTextColor)
        colour = info->hotTextColor;
    // A font id below zero means the row has none of its own, so the list's item font is used.
    int font = font_ >= 0 ? font_ : info->font;
    // A padding equal to a default-constructed Rect counts as unset and takes the list's padding,
    // scaled here because the info keeps unscaled values.
    Rect pad = textPadding_ == Rect() ? ScaleRect(info->textPadding) : GetTextPadding();
    // Draws with the list's text style, not the label's own.
    CRenderEngine::DrawText(painter, manager_, rcItem_.Deflate(pad), text_, colour, font, info->textStyle);
}

void* CListContainerElementUI::GetInterface(const std::string& name) {
    if (name == "ListItem" || name == "ListContainerElement") return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CListContainerElementUI::Select(bool selected) {
    selected_ = selected;
    Invalidate();
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (HandleItemEvent(this, event)) return;
    CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::PaintBkColor(QPainter& painter) {
    PaintItemBk(this, painter);
    CHorizontalLayoutUI::PaintBkColor(painter);
}

// ---------------------------------------------------------------------------------------------------------------

CListUI::CListUI() {
    // Rows taller than the list scroll vertically.
    EnableScrollBar(true);
    // Tab reaches the list; Up and Down then walk its rows.
    tabStop_ = true;
}

void* CListUI::GetInterface(const std::string& name) {
    if (name == "List" || name == "IListOwner") return this;
    return CVerticalLayoutUI::GetInterface(name);
}

// Runs after every insert or removal, so each row knows its position and owner, which
// HandleItemEvent and PaintItemBk rely on. Children that are not list items are skipped but still
// take an index slot.
void CListUI::Reindex() {
    for (int i = 0; i < GetCount(); ++i) {
        if (auto* item = dynamic_cast<IListItemUI*>(items_[i])) {
            item->SetIndex(i);
            item->SetOwner(this);
        }
    }
}

bool CListUI::AddAt(CControlUI* control, int index) {
    int before = GetCount();
    if (!CVerticalLayoutUI::AddAt(control, index)) return false;
    // Example: with curSel_ 2 among five rows, inserting at 1 pushes the old row 2 to 3, so
    // curSel_ becomes 3. With "selectedid" 3 set on an empty list, curSel_ is never below before
    // while rows 0 to 2 arrive, so nothing shifts, and the fourth row lands at 3 and is selected
    // below.
    int at = GetItemIndex(control);
    // A selection given before the rows existed ("selectedid") lands on its row when that row arrives.
    if (curSel_ >= 0 && curSel_ < before && at <= curSel_) ++curSel_;
    Reindex();
    // Only the arriving row is selected here; an existing row that shifted onto curSel_ already
    // carries its selected flag.
    if (at == curSel_)
        if (auto* item = dynamic_cast<IListItemUI*>(control)) item->Select(true);
    return true;
}

bool CListUI::RemoveAt(int index, bool doNotDestroy) {
    if (!CVerticalLayoutUI::RemoveAt(index, doNotDestroy)) return false;
    // Example with curSel_ 3: removing row 3 clears the selection to -1, removing row 1 moves it
    // to 2, and removing row 5 leaves it. No notification is sent for either change.
    if (index == curSel_)
        curSel_ = -1;
    else if (index < curSel_)
        --curSel_;
    Reindex();
    return true;
}

void CListUI::RemoveAll() {
    // The selection is cleared before the base empties the rows.
    curSel_ = -1;
    CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SelectItem(int index, bool takeFocus) {
    // Reselecting the current row succeeds without notifying, scrolling or moving focus.
    if (index == curSel_) return true;
    int old = curSel_;
    if (index < 0 || index >= GetCount()) return false;
    auto* item = dynamic_cast<IListItemUI*>(GetItemAt(index));
    // Hidden or disabled rows, and children that are not list items, cannot be selected, so
    // keyboard moves stop at them rather than skipping over them.
    if (!item || !GetItemAt(index)->IsVisible() || !GetItemAt(index)->IsEnabled()) return false;
    // Only when GetItemAt(old) yields a list item is it unselected; with no previous selection,
    // old is -1.
    if (auto* previous = dynamic_cast<IListItemUI*>(GetItemAt(old))) previous->Select(false);
    curSel_ = index;
    item->Select(true);
    // Scrolls the row into view before focusing it.
    EnsureVisible(GetItemAt(index));
    if (takeFocus) GetItemAt(index)->SetFocus();
    // wParam is the new index and lParam the previous one, -1 when there was none.
    if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, index, old);
    return true;
}

void CListUI::SetAttribute(const std::string& name, const std::string& value) {
    // "item..." attributes restyle every row, so the whole list repaints.
    if (info_.SetAttribute(name, value)) {
        Invalidate();
        return;
    }
    // These names are accepted and ignored.
    if (name == "header" || name == "headerbkimage" || name == "multiexpanding") return;
    CVerticalLayoutUI::SetAttribute(name, value);
}

void CListUI::DoEvent(TEventUI& event) {
    // Arrow keys on the focused list itself move from curSel_. With no selection, Down tries row 0
    // and Up tries -1, which fails.
    if (event.Type == UIEVENT_KEYDOWN && (event.chKey == VK_UP || event.chKey == VK_DOWN)) {
        SelectItem(curSel_ + (event.chKey == VK_UP ? -1 : 1), true);
        event.handled = true;
        return;
    }
    // Return on a focused list opens its selected row, as a double click does.
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN && curSel_ >= 0 && curSel_ < GetCount()) {
        // The sender is the selected row, the same sender a double click on that row produces.
        if (manager_) manager_->SendNotify(GetItemAt(curSel_), DUI_MSGTYPE_ITEMACTIVATE);
        event.handled = true;
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// The drop-down's body: shows the combo's items without owning them.
class CComboBodyUI : public CVerticalLayoutUI {
  public:
    // Copies the combo's row pointers and moves each row under the popup's manager, with this body
    // as parent, and marks it visible inside the popup.
    void Borrow(const std::vector<CControlUI*>& items, CPaintManagerUI* manager) {
        items_ = items;
        for (CControlUI* item : items_) {
            item->SetManager(manager, this, false);
            item->SetInternVisible(true);
        }
        NeedUpdate();
    }
    // Drops the pointers without touching the rows, which still belong to the combo.
    void GiveBack() { items_.clear(); }
    // Clearing before the base destructor runs means the base teardown never sees the borrowed
    // rows.
    ~CComboBodyUI() override { items_.clear(); }
};

}  // namespace

class CComboWnd : public WindowImplBase {
  public:
    explicit CComboWnd(CComboUI* owner) : owner_(owner) {}
    // Destroying the popup returns any lent rows to the combo first.
    ~CComboWnd() override { GiveBack(); }
    std::string GetSkinFile() override {
        // The body's top and bottom inset of one pixel each make up the 2 that DropDown starts its
        // height from.
        return R"(<ComboBody name="combo_body" bkcolor="#FFFFFFFF" bordercolor="#FFB4B4B4" bordersize="1"
                   inset="1,1,1,1" vscrollbar="true"/>)";
    }
    std::string GetWindowClassName() const override { return "ComboWnd"; }
    CControlUI* CreateControl(const std::string& name) override {
        return name == "ComboBody" ? new CComboBodyUI : nullptr;
    }
    void Show(const QRect& global) {
        auto* body = static_cast<CComboBodyUI*>(m_pm.GetRoot());
        // Rows are lent once per showing; while they are lent, a second Show only moves and shows
        // the window.
        if (body && !lent_) {
            body->Borrow(owner_->items_, &m_pm);
            lent_ = true;
        }
        GetWidget()->setGeometry(global);
        ShowWindow(true);
        // Layout runs first so that the selected row has a position to scroll to.
        if (CControlUI* selected = owner_->GetItemAt(owner_->GetCurSel())) {
            m_pm.DoLayout();
            body->EnsureVisible(selected);
        }
    }
    void Hide() {
        ShowWindow(false);
        GiveBack();
    }
    // Controls inside the rows (a delete button) speak to the combo's window.
    void Notify(TNotifyUI& msg) override {
        // The popup's own init message is not forwarded, so the combo's window hears only messages
        // from the rows.
        if (msg.sType == DUI_MSGTYPE_WINDOWINIT) return;
        if (CPaintManagerUI* target = owner_->GetManager()) target->SendNotify(msg);
    }
    LRESULT HandleCustomMessage(UINT msg, WPARAM, LPARAM, bool& handled) override {
        // Closing the popup only hides it; the window object stays for the next drop-down.
        if (msg == WM_CLOSE) {
            Hide();
            handled = true;
        }
        return 0;
    }
    LRESULT ResponseDefaultKeyEvent(WPARAM key) override {
        // Escape and Return both close the popup and keep the current selection.
        if (key == VK_ESCAPE || key == VK_RETURN) {
            Hide();
            return 1;
        }
        return 0;
    }
    bool IsLent() const { return lent_; }

  private:
    // Order matters. The body drops its pointers, then the popup's manager forgets each row
    // (focus, hover, capture, timers, queued notifications) so it holds no reference, and only
    // then does each row rejoin the combo's manager with the combo as parent.
    void GiveBack() {
        if (!lent_) return;
        lent_ = false;
        if (auto* body = static_cast<CComboBodyUI*>(m_pm.GetRoot())) body->GiveBack();
        for (CControlUI* item : owner_->items_) {
            m_pm.ReapObjects(item);
            item->SetManager(owner_->GetManager(), owner_, false);
        }
        // The combo lays out again now that its rows are back.
        owner_->NeedUpdate();
    }
    CComboUI* owner_;
    bool lent_ = false;
};

// The combo is a tab stop; Space and the arrow keys then act on it.
CComboUI::CComboUI() { tabStop_ = true; }

CComboUI::~CComboUI() {
    // The drop-down hands the items back before they go.
    drop_.reset();
}

void* CComboUI::GetInterface(const std::string& name) {
    if (name == "Combo" || name == "IListOwner") return this;
    return CContainerUI::GetInterface(name);
}

void CComboUI::Reindex() {
    for (int i = 0; i < GetCount(); ++i) {
        if (auto* item = dynamic_cast<IListItemUI*>(items_[i])) {
            item->SetIndex(i);
            item->SetOwner(this);
        }
    }
}

bool CComboUI::AddAt(CControlUI* control, int index) {
    // Adding a row while dropped down first takes the rows back, so the popup never shows a list
    // that is changing.
    CloseDropDown();
    int before = GetCount();
    if (!CContainerUI::AddAt(control, index)) return false;
    int at = GetItemIndex(control);
    // The same selection shift as CListUI::AddAt, so a "selectedid" given before the rows exist
    // lands on its row.
    if (curSel_ >= 0 && curSel_ < before && at <= curSel_) ++curSel_;
    Reindex();
    if (at == curSel_)
        if (auto* item = dynamic_cast<IListItemUI*>(control)) item->Select(true);
    return true;
}

bool CComboUI::RemoveAt(int index, bool doNotDestroy) {
    // A row may remove itself from its own click handler: give the rows back to the combo first.
    if (IsDroppedDown()) static_cast<CComboWnd*>(drop_.get())->Hide();
    // Hide returns the rows before the base removes one of them.
    if (!CContainerUI::RemoveAt(index, doNotDestroy)) return false;
    if (index == curSel_)
        curSel_ = -1;
    else if (index < curSel_)
        --curSel_;
    Reindex();
    // The combo's face shows the selected row's text, which may have changed.
    Invalidate();
    return true;
}

void CComboUI::RemoveAll() {
    CloseDropDown();
    curSel_ = -1;
    CContainerUI::RemoveAll();
}

// Unlike the list, any item row may be chosen, even a hidden or disabled one, and the focus
// argument is ignored. Reselecting the current row still closes the drop-down but sends no
// notification.
bool CComboUI::SelectItem(int index, bool) {
    if (index < 0 || index >= GetCount()) return false;
    auto* item = dynamic_cast<IListItemUI*>(GetItemAt(index));
    if (!item) return false;
    int old = curSel_;
    if (auto* previous = dynamic_cast<IListItemUI*>(GetItemAt(old))) previous->Select(false);
    curSel_ = index;
    item->Select(true);
    Invalidate();
    // The close is queued with the popup's widget as its context, so it is dropped if that widget
    // goes first.
    if (IsDroppedDown()) {
        // Let the click that chose the row finish before the rows go back.
        QTimer::singleShot(0, drop_->GetWidget(), [this] { CloseDropDown(); });
    }
    if (manager_ && old != index) manager_->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, index, old);
    return true;
}

// With no valid selection the combo shows its own text.
std::string CComboUI::GetText() const {
    CControlUI* selected = GetItemAt(curSel_);
    return selected ? selected->GetText() : text_;
}

bool CComboUI::DropDown() {
    // Nothing drops down without a host window or rows, or while the combo is disabled.
    if (!manager_ || !manager_->GetPaintWindow() || GetCount() == 0 || !IsEnabled()) return false;
    if (!drop_) {
        drop_ = std::make_unique<CComboWnd>(this);
        // Created once at a placeholder size and reused; Show sets the real geometry.
        drop_->Create(0, "", WS_POPUP, WS_EX_POPUPMENU | WS_EX_TOOLWINDOW, 0, 0, 10, 10);
        // The popup scales as the combo's own window does.
        drop_->PaintManager().SetDPI(manager_->GetDPI());
    }
    // Row heights are estimated at the combo's width. Example: three visible rows of 24 give 2 +
    // 72 = 74, which a scaled drop box height of 150 leaves alone, while ten such rows (242) are
    // cut to 150 and the body scrolls.
    int height = 2;
    for (CControlUI* item : items_)
        if (item->IsOwnVisible()) height += item->EstimateSize({rcItem_.Width(), 0}).cy;
    Size box = GetDropBoxSize();
    if (box.cy > 0) height = std::min(height, box.cy);
    // A drop box width of zero or less means the combo's own width.
    int width = box.cx > 0 ? box.cx : rcItem_.Width();
    // A box wider than the room right of the combo ends at the combo's right edge instead, so it stays over
    // its own window (a narrow combo at the end of an edit row drops its list under the whole row).
    int left = rcItem_.left;
    int windowWidth = manager_->GetPaintWindow()->width();
    // Example: in a window 400 wide, with the combo from 300 to 380 and a box 200 wide, 300 + 200
    // overflows, so left becomes min(380, 400) - 200 = 180 and the box ends under the combo's
    // right edge. It never starts left of 0.
    if (left + width > windowWidth) left = std::max(0, std::min(rcItem_.right, windowWidth) - width);
    // The popup is top-level, so the point below the combo's bottom-left is converted to screen
    // coordinates.
    QPoint at = manager_->GetPaintWindow()->mapToGlobal(QPoint(left, rcItem_.bottom));
    static_cast<CComboWnd*>(drop_.get())->Show(QRect(at.x(), at.y(), width, height));
    manager_->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
    return true;
}

void CComboUI::CloseDropDown() {
    if (drop_) static_cast<CComboWnd*>(drop_.get())->Hide();
}

// "Dropped down" means the rows are lent, not merely that the popup window exists.
bool CComboUI::IsDroppedDown() const { return drop_ && static_cast<CComboWnd*>(drop_.get())->IsLent(); }

WindowImplBase* CComboUI::GetDropWindow() const { return drop_.get(); }

void CComboUI::ReclaimItems() { CloseDropDown(); }

bool CComboUI::Activate() {
    // The base decides whether activation is allowed; only then does the popup toggle.
    if (!CControlUI::Activate()) return false;
    if (IsDroppedDown())
        CloseDropDown();
    else
        DropDown();
    return true;
}

CControlUI* CComboUI::FindControlAt(Point pt) {
    // Rows are never hit-tested inside the combo. Every point in it belongs to the combo, so
    // clicks reach the combo's DoEvent.
    if (!IsVisible() || !rcItem_.Contains(pt)) return nullptr;
    return this;
}

void CComboUI::SetPos(const Rect& rc, bool needInvalidate) {
    // The rows are laid out by the drop-down, not inside the combo.
    CControlUI::SetPos(rc, needInvalidate);
}

void CComboUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    Rect rc;
    Size size;
    // "item..." names style the rows and are consumed first.
    if (info_.SetAttribute(name, value)) return;
    if (name == "dropboxsize") {
        if (ParseSize(value, &size)) dropBox_ = size;
    } else if (name == "textpadding") {
        if (ParseRect(value, &rc)) textPadding_ = rc;
    } else if (name == "font") {
        font_ = ParseInt(value, -1);
    } else if (name == "textcolor") {
        if (ParseColor(value, &colour)) textColor_ = colour;
    } else if (name == "normalimage") {
        normalImage_ = value;
    } else if (name == "hotimage") {
        hotImage_ = value;
    } else if (name == "pushedimage") {
        pushedImage_ = value;
    } else if (name == "disabledimage") {
        disabledImage_ = value;
    } else if (name == "selectedid") {
        // Kept even with no rows yet; AddAt selects that row when it arrives.
        curSel_ = ParseInt(value, -1);
    } else if (name == "dropbox" || name == "itemshowhtml" || name == "vscrollbar") {
        // The drop-down always scrolls when its rows do not fit.
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A press or a double click toggles the popup at once, not on release.
            if (IsEnabled()) {
                pushed_ = true;
                Invalidate();
                Activate();
            }
            return;
        case UIEVENT_BUTTONUP:
            pushed_ = false;
            Invalidate();
            return;
        case UIEVENT_MOUSEENTER:
            hot_ = true;
            Invalidate();
            return;
        case UIEVENT_MOUSELEAVE:
            hot_ = false;
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            if (event.chKey == VK_UP || event.chKey == VK_DOWN) {
                // Up and Down select without dropping down; at either end the out-of-range index
                // is rejected.
                SelectItem(curSel_ + (event.chKey == VK_UP ? -1 : 1));
                return;
            }
            // Space toggles the drop-down, while Return is left to the base and the window.
            if (event.chKey == VK_SPACE) {
                Activate();
                return;
            }
            break;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

bool CComboUI::DoPaint(QPainter& painter, const Rect& rcPaint) {
    // Nothing is drawn when the dirty area misses the combo.
    if (rcPaint.Intersect(rcItem_).IsEmpty()) return true;
    painter.save();
    painter.setClipRect(ToQRect(rcItem_), Qt::IntersectClip);
    PaintBkColor(painter);
    PaintBkImage(painter);
    bool drawn = false;
    // A state picture that fails to draw falls back to the normal one.
    if (!IsEnabled())
        drawn = DrawImage(painter, disabledImage_);
    else if (pushed_)
        drawn = DrawImage(painter, pushedImage_);
    else if (hot_)
        drawn = DrawImage(painter, hotImage_);
    if (!drawn && !DrawImage(painter, normalImage_)) {
        // No pictures: a small arrow on the right says this drops down.
        int s = Scale(4);
        // The triangle points down, 2s wide and about s tall, centred 10 scaled pixels left of the
        // right edge. The default right text padding of 20 keeps the text clear of it.
        int cx = rcItem_.right - Scale(10), cy = (rcItem_.top + rcItem_.bottom) / 2;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(0xFF808080));
        QPoint arrow[3] = {QPoint(cx - s, cy - s / 2), QPoint(cx + s, cy - s / 2), QPoint(cx, cy + s / 2 + 1)};
        painter.drawPolygon(arrow, 3);
        painter.restore();
    }
    std::string text = GetText();
    CControlUI* selected = GetItemAt(curSel_);
    if (selected) text = selected->GetText();
    // Disabled text takes the item info's disabled colour. The text is always one line, centred
    // vertically and cut with an ellipsis.
    CRenderEngine::DrawText(painter, manager_, rcItem_.Deflate(ScaleRect(textPadding_)), text,
                            IsEnabled() ? textColor_ : info_.disabledTextColor, font_,
                            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    PaintBorder(painter);
    painter.restore();
    return true;
}

}  // namespace dui
