/*
 * Holds and lays out child controls and scrolls them vertically. A container owns its children: it
 * deletes them on removal unless told not to, and it passes manager, visibility and position down
 * to them. Each layout's SetPos measures the visible, non-floating children with EstimateSize,
 * where 0 means "fill what is left", and places them. The vertical and tile layouts then call
 * UpdateScrollRange and run again once when the scroll bar appears or disappears, because the bar
 * narrows ContentRect. Floating children skip the flow and are placed by SetFloatPos. Painting,
 * hit testing and the scroll bar's mouse handling all use the same ContentRect and scroll offset.
 */
#include "dui/CContainerUI.h"

#include <QPainter>
#include <algorithm>

#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"

namespace dui {

namespace {
// Bar width and shortest thumb in unscaled pixels; Scale is applied at each use.
constexpr int kScrollBarWidth = 8;
constexpr int kMinThumb = 20;

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

CContainerUI::CContainerUI() = default;

// Swapping into a local list first means items_ is already empty while the children are being
// deleted.
CContainerUI::~CContainerUI() {
    std::vector<CControlUI*> items;
    items.swap(items_);
    for (CControlUI* item : items) delete item;
}

void* CContainerUI::GetInterface(const std::string& name) {
    if (name == "Container") return this;
    return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[index];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(items_.begin(), items_.end(), control);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Moves an existing child to index. The count is unchanged, so index stays valid after the erase;
// for example, moving item 0 of [A,B,C] to 2 gives [B,C,A].
bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    int from = GetItemIndex(control);
    if (from < 0 || index < 0 || index >= GetCount()) return false;
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + index, control);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// An out-of-range index appends. With a manager the child is initialised through it; without one
// it still gets this container as parent. SetInternVisible makes a child added to a hidden
// container start hidden.
bool CContainerUI::AddAt(CControlUI* control, int index) {
    if (!control) return false;
    if (index < 0 || index > GetCount()) index = GetCount();
    items_.insert(items_.begin() + index, control);
    if (manager_)
        manager_->InitControls(control, this);
    else
        control->SetManager(nullptr, this, false);
    control->SetInternVisible(IsVisible());
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control, bool doNotDestroy) {
    int index = GetItemIndex(control);
    if (index < 0) return false;
    return RemoveAt(index, doNotDestroy);
}

// With doNotDestroy the child is handed to the manager's ReapObjects instead of being deleted, and
// the caller keeps it.
bool CContainerUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* control = GetItemAt(index);
    if (!control) return false;
    items_.erase(items_.begin() + index);
    if (doNotDestroy) {
        if (manager_) manager_->ReapObjects(control);
    } else {
        delete control;
    }
    NeedUpdate();
    Invalidate();
    return true;
}

// Also resets the scroll offset, since there is nothing left to scroll.
void CContainerUI::RemoveAll() {
    std::vector<CControlUI*> items;
    items.swap(items_);
    for (CControlUI* item : items) delete item;
    scrollY_ = 0;
    NeedUpdate();
    Invalidate();
}

void CContainerUI::SetInset(const Rect& rc) {
    inset_ = rc;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    childPadding_ = padding;
    NeedUpdate();
}

// Turning scrolling off clears offset, range and bar so the next layout uses the full width.
void CContainerUI::EnableScrollBar(bool vertical) {
    vscroll_ = vertical;
    if (!vscroll_) {
        scrollY_ = 0;
        scrollRange_ = 0;
        scrollBarShown_ = false;
    }
    NeedUpdate();
}

// Only cy is used and is clamped to [0, scrollRange_]. Children are placed with scrollY_
// subtracted, so a change needs a new layout as well as a repaint.
void CContainerUI::SetScrollPos(Size pos) {
    int y = Clamp(pos.cy, 0, scrollRange_);
    if (y == scrollY_) return;
    scrollY_ = y;
    NeedUpdate();
    Invalidate();
}

// One step is scrollStep_ scaled; SetScrollPos clamps at both ends.
void CContainerUI::LineUp() { SetScrollPos({0, scrollY_ - Scale(scrollStep_)}); }
void CContainerUI::LineDown() { SetScrollPos({0, scrollY_ + Scale(scrollStep_)}); }

// Uses the control's position from the last layout and scrolls just by the overflow. If the
// content area ends at 300 and the control's bottom is at 340, scrollY_ grows by 40.
void CContainerUI::EnsureVisible(CControlUI* control) {
    if (!control || scrollRange_ <= 0) return;
    Rect area = ContentRect();
    const Rect& r = control->GetPos();
    if (r.top < area.top)
        SetScrollPos({0, scrollY_ - (area.top - r.top)});
    else if (r.bottom > area.bottom)
        SetScrollPos({0, scrollY_ + (r.bottom - area.bottom)});
}

// Children are given the manager before the container itself.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    for (CControlUI* item : items_) item->SetManager(manager, this, init);
    CControlUI::SetManager(manager, parent, init);
}

// Depth-first, pre-order: the container is tested before its children, in item order.
CControlUI* CContainerUI::FindControl(const std::function<bool(CControlUI*)>& visit) {
    if (visit(this)) return this;
    for (CControlUI* item : items_) {
        if (CControlUI* found = item->FindControl(visit)) return found;
    }
    return nullptr;
}

// A point on the shown scroll bar belongs to the container itself. With mouseChild_ off no child
// can be hit. Floating children are tried everywhere inside rcItem_, others only inside the
// content area, so a child scrolled under the bar is not hit. With no hit the container answers
// only if mouseEnabled_.
CControlUI* CContainerUI::FindControlAt(Point pt) {
    if (!IsVisible() || !rcItem_.Contains(pt)) return nullptr;
    if (scrollBarShown_ && ScrollBarRect().Contains(pt)) return this;
    if (mouseChild_) {
        Rect clip = scrollBarShown_ ? ContentRect() : rcItem_;
        // Later children paint over earlier ones, floating ones over all: look from the top down.
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            if (!(*it)->IsFloat()) continue;
            if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
        }
        if (clip.Contains(pt)) {
            for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
                if ((*it)->IsFloat()) continue;
                if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
            }
        }
    }
    return mouseEnabled_ ? this : nullptr;
}

// The bar's width is taken off only while the bar is shown, which is why a layout must run again
// when it toggles.
Rect CContainerUI::ContentRect() const {
    Rect rc = rcItem_.Deflate(GetInset());
    if (scrollBarShown_) rc.right -= Scale(kScrollBarWidth);
    return rc;
}

// Example: content 500 high in 300 available gives range 200, and scrollY_ is clamped into
// [0,200]. The result is true only when the bar's shown state flips.
bool CContainerUI::UpdateScrollRange(int contentHeight, int availableHeight) {
    if (!vscroll_) {
        scrollRange_ = 0;
        scrollY_ = 0;
        return false;
    }
    scrollRange_ = std::max(0, contentHeight - availableHeight);
    scrollY_ = Clamp(scrollY_, 0, scrollRange_);
    bool show = scrollRange_ > 0;
    if (show == scrollBarShown_) return false;
    scrollBarShown_ = show;
    return true;
}

// The track runs the full inset height along the right edge, inside the inset.
Rect CContainerUI::ScrollBarRect() const {
    Rect inset = GetInset();
    return {rcItem_.right - inset.right - Scale(kScrollBarWidth), rcItem_.top + inset.top, rcItem_.right - inset.right,
            rcItem_.bottom - inset.bottom};
}

// Thumb length is h*h/(h+range), at least the scaled minimum and at most h. With h=200 and
// range=200 it is 100; at scrollY_=100 its top is bar.top+(200-100)*100/200 = bar.top+50. The long
// long math keeps the products from overflowing int.
Rect CContainerUI::ScrollThumbRect() const {
    Rect bar = ScrollBarRect();
    int h = bar.Height();
    if (h <= 0 || scrollRange_ <= 0) return bar;
    int len = std::max(Scale(kMinThumb), static_cast<int>(static_cast<long long>(h) * h / (h + scrollRange_)));
    len = std::min(len, h);
    int top = bar.top + static_cast<int>(static_cast<long long>(h - len) * scrollY_ / scrollRange_);
    return {bar.left + 1, top, bar.right - 1, top + len};
}

// Painted after the children so it lies over them.
void CContainerUI::PaintScrollBar(QPainter& painter) {
    if (!scrollBarShown_) return;
    CRenderEngine::DrawColor(painter, ScrollBarRect(), 0x14000000);
    CRenderEngine::DrawColor(painter, ScrollThumbRect(), 0x70000000, {Scale(6), Scale(6)});
}

// Every visible non-floating child fills the whole content area less its own padding; they
// overlap.
void CContainerUI::SetPos(const Rect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    Rect area = ContentRect();
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            SetFloatPos(item);
            continue;
        }
        item->SetPos(area.Deflate(item->GetPadding()), false);
    }
}

// Offsets come from the child's fixed position, scaled, relative to rcItem_'s top-left corner, so
// inset and scrolling are ignored. A fixed width or height of 0 takes the size of that position
// rectangle: pos (10,20,60,40) gives a box 50 wide and 20 tall. Negative sizes become 0.
void CContainerUI::SetFloatPos(CControlUI* child) {
    Rect pos = ScaleRect(child->GetFixedXY());
    int w = child->GetFixedWidth();
    int h = child->GetFixedHeight();
    if (w == 0) w = pos.right - pos.left;
    if (h == 0) h = pos.bottom - pos.top;
    Rect r{rcItem_.left + pos.left, rcItem_.top + pos.top, 0, 0};
    r.right = r.left + std::max(0, w);
    r.bottom = r.top + std::max(0, h);
    child->SetPos(r, false);
}

// Children are told only when this container's effective visibility actually changed.
void CContainerUI::SetVisible(bool visible) {
    bool was = IsVisible();
    CControlUI::SetVisible(visible);
    if (was != IsVisible())
        for (CControlUI* item : items_) item->SetInternVisible(IsVisible());
}

// Always passed down, because the parent's state changed even if this control's own flag did not.
void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (CControlUI* item : items_) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetAttribute(const std::string& name, const std::string& value) {
    Rect rc;
    if (name == "inset") {
        if (ParseRect(value, &rc)) SetInset(rc);
    } else if (name == "childpadding") {
        // Padding is kept within ±10000.
        SetChildPadding(std::max(-10000, std::min(ParseInt(value), 10000)));
    } else if (name == "vscrollbar") {
        EnableScrollBar(ParseBool(value));
    } else if (name == "scrollstepsize") {
        // A step below 1 is raised to 1.
        scrollStep_ = std::max(1, ParseInt(value, 30));
    } else if (name == "mousechild") {
        SetMouseChildEnabled(ParseBool(value));
    } else if (name == "hscrollbar" || name == "childalign" || name == "childvalign" || name == "autodestroy" ||
               name == "delayeddestroy") {
        // Content never scrolls sideways here; children keep their own alignment.
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

// While the bar is shown it takes presses on it: a press on the thumb starts a drag, a press above
// or below pages by one content height. These events return early, so the base class never sees
// them.
void CContainerUI::DoEvent(TEventUI& event) {
    if (scrollBarShown_) {
        switch (event.Type) {
            case UIEVENT_BUTTONDOWN:
            case UIEVENT_DBLCLICK:
                if (ScrollBarRect().Contains(event.ptMouse)) {
                    Rect thumb = ScrollThumbRect();
                    if (thumb.Contains(event.ptMouse)) {
                        dragStartY_ = event.ptMouse.y;
                        dragStartScroll_ = scrollY_;
                    } else if (event.ptMouse.y < thumb.top) {
                        SetScrollPos({0, scrollY_ - ContentRect().Height()});
                    } else {
                        SetScrollPos({0, scrollY_ + ContentRect().Height()});
                    }
                    return;
                }
                break;
            case UIEVENT_MOUSEMOVE:
                // dragStartY_ is -1 when no drag is running. Mouse travel maps to scroll by
                // range/track: with track 100 and range 200, a 10-pixel move scrolls 20.
                if (dragStartY_ >= 0) {
                    Rect bar = ScrollBarRect();
                    int track = bar.Height() - ScrollThumbRect().Height();
                    if (track > 0)
                        SetScrollPos({0, dragStartScroll_ +
                                             static_cast<int>(static_cast<long long>(event.ptMouse.y - dragStartY_) *
                                                              scrollRange_ / track)});
                    return;
                }
                break;
            case UIEVENT_BUTTONUP:
                if (dragStartY_ >= 0) {
                    dragStartY_ = -1;
                    return;
                }
                break;
            default:
                break;
        }
    }
    // Positive chKey scrolls up. Wheel events are taken only when there is something to scroll;
    // otherwise they reach the base class.
    if (event.Type == UIEVENT_SCROLLWHEEL && scrollRange_ > 0) {
        if (event.chKey > 0)
            LineUp();
        else
            LineDown();
        return;
    }
    CControlUI::DoEvent(event);
}

// Order: own background, images and text; then non-floating children clipped to the content area,
// stopping early if one returns false; then floating children without the content clip; then the
// bar and border on top. Both save calls are matched so the caller's clip comes back unchanged.
bool CContainerUI::DoPaint(QPainter& painter, const Rect& rcPaint) {
    Rect visible = rcPaint.Intersect(rcItem_);
    if (visible.IsEmpty()) return true;
    painter.save();
    painter.setClipRect(ToQRect(rcItem_), Qt::IntersectClip);
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintText(painter);
    painter.save();
    Rect clip = scrollBarShown_ ? ContentRect() : rcItem_;
    painter.setClipRect(ToQRect(clip), Qt::IntersectClip);
    for (CControlUI* item : items_) {
        if (!item->IsVisible() || item->IsFloat()) continue;
        if (!item->DoPaint(painter, visible.Intersect(clip))) break;
    }
    painter.restore();
    for (CControlUI* item : items_) {
        if (!item->IsVisible() || !item->IsFloat()) continue;
        item->DoPaint(painter, visible);
    }
    PaintScrollBar(painter);
    PaintBorder(painter);
    painter.restore();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

void* CVerticalLayoutUI::GetInterface(const std::string& name) {
    if (name == "VerticalLayout") return this;
    return CContainerUI::GetInterface(name);
}

// Two passes at most: the second runs only when UpdateScrollRange reports that the bar toggled and
// ContentRect changed width.
void CVerticalLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    for (int pass = 0; pass < 2; ++pass) {
        Rect area = ContentRect();
        Size available{area.Width(), area.Height()};
        int adjustables = 0, fixedTotal = 0, count = 0;
        for (CControlUI* item : items_) {
            if (!item->IsVisible() || item->IsFloat()) continue;
            Size sz = item->EstimateSize(available);
            Rect pad = item->GetPadding();
            // A height of 0 marks the child as adjustable, sharing the spare height; fixed heights
            // are counted after clamping to min/max.
            if (sz.cy == 0)
                ++adjustables;
            else
                fixedTotal += Clamp(sz.cy, item->GetMinHeight(), item->GetMaxHeight());
            fixedTotal += pad.top + pad.bottom;
            ++count;
        }
        int childPadding = GetChildPadding();
        if (count > 1) fixedTotal += (count - 1) * childPadding;
        int spare = std::max(0, available.cy - fixedTotal);
        // Spare height is split evenly and the remainder goes to the last adjustable child. With
        // 61 spare and 3 adjustables each gets 20 and the last gets 21. Negative spare is treated
        // as 0.
        int expand = adjustables ? spare / adjustables : 0;
        int remain = adjustables ? spare - expand * adjustables : 0;
        // Children start above the area by the scroll offset, so scrolling moves them up.
        int top = area.top - scrollY_;
        int y = top;
        int seen = 0;
        for (CControlUI* item : items_) {
            if (!item->IsVisible()) continue;
            if (item->IsFloat()) {
                SetFloatPos(item);
                continue;
            }
            Rect pad = item->GetPadding();
            Size sz = item->EstimateSize(available);
            int cy = sz.cy;
            if (cy == 0) {
                ++seen;
                cy = expand + (seen == adjustables ? remain : 0);
            }
            cy = Clamp(cy, item->GetMinHeight(), item->GetMaxHeight());
            // A width of 0 fills the row less padding, and no width may exceed that room.
            int room = std::max(0, available.cx - pad.left - pad.right);
            int cx = sz.cx == 0 ? room : sz.cx;
            cx = std::min(Clamp(cx, item->GetMinWidth(), item->GetMaxWidth()), room);
            Rect r{area.left + pad.left, y + pad.top, area.left + pad.left + cx, y + pad.top + cy};
            item->SetPos(r, false);
            y += pad.top + cy + pad.bottom + childPadding;
        }
        // y has one childPadding too many after the last child, which is taken off here to get the
        // content height.
        int content = count ? y - childPadding - top : 0;
        if (!UpdateScrollRange(content, available.cy)) break;
    }
}

void* CHorizontalLayoutUI::GetInterface(const std::string& name) {
    if (name == "HorizontalLayout") return this;
    return CContainerUI::GetInterface(name);
}

// Same scheme as the vertical layout along x. There is no scrolling, so one pass is enough, and
// overflowing children simply run past the right edge.
void CHorizontalLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    Rect area = ContentRect();
    Size available{area.Width(), area.Height()};
    int adjustables = 0, fixedTotal = 0, count = 0;
    for (CControlUI* item : items_) {
        if (!item->IsVisible() || item->IsFloat()) continue;
        Size sz = item->EstimateSize(available);
        Rect pad = item->GetPadding();
        if (sz.cx == 0)
            ++adjustables;
        else
            fixedTotal += Clamp(sz.cx, item->GetMinWidth(), item->GetMaxWidth());
        fixedTotal += pad.left + pad.right;
        ++count;
    }
    int childPadding = GetChildPadding();
    if (count > 1) fixedTotal += (count - 1) * childPadding;
    int spare = std::max(0, available.cx - fixedTotal);
    int expand = adjustables ? spare / adjustables : 0;
    int remain = adjustables ? spare - expand * adjustables : 0;
    int x = area.left;
    int seen = 0;
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            SetFloatPos(item);
            continue;
        }
        Rect pad = item->GetPadding();
        Size sz = item->EstimateSize(available);
        int cx = sz.cx;
        if (cx == 0) {
            ++seen;
            cx = expand + (seen == adjustables ? remain : 0);
        }
        cx = Clamp(cx, item->GetMinWidth(), item->GetMaxWidth());
        // Cross axis: a height of 0 fills the area less padding, and heights are capped by that
        // room.
        int room = std::max(0, available.cy - pad.top - pad.bottom);
        int cy = sz.cy == 0 ? room : sz.cy;
        cy = std::min(Clamp(cy, item->GetMinHeight(), item->GetMaxHeight()), room);
        Rect r{x + pad.left, area.top + pad.top, x + pad.left + cx, area.top + pad.top + cy};
        item->SetPos(r, false);
        x += pad.left + cx + pad.right + childPadding;
    }
}

void* CTileLayoutUI::GetInterface(const std::string& name) {
    if (name == "TileLayout") return this;
    return CContainerUI::GetInterface(name);
}

// Columns are kept within 1..1000.
void CTileLayoutUI::SetColumns(int columns) {
    columns_ = std::max(1, std::min(columns, 1000));
    NeedUpdate();
}

void CTileLayoutUI::SetItemSize(Size size) {
    itemSize_ = size;
    NeedUpdate();
}

void CTileLayoutUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "columns") {
        SetColumns(ParseInt(value, 1));
    } else if (name == "itemsize") {
        Size size;
        if (ParseSize(value, &size)) SetItemSize(size);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

// Two passes for the same scroll bar reason as the vertical layout.
void CTileLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    for (int pass = 0; pass < 2; ++pass) {
        Rect area = ContentRect();
        int gap = GetChildPadding();
        Size item = GetItemSize();
        int columns = columns_;
        // With an item width set, as many cells as fit are used. Width 310, gap 10 and cell 90
        // give (310+10)/(90+10) = 3 columns. Otherwise columns_ cells share the width equally.
        if (item.cx > 0) columns = std::max(1, (area.Width() + gap) / std::max(1, item.cx + gap));
        int cellW = item.cx > 0 ? item.cx : std::max(0, (area.Width() - (columns - 1) * gap) / columns);
        std::vector<CControlUI*> visible;
        for (CControlUI* c : items_) {
            if (!c->IsVisible()) continue;
            if (c->IsFloat()) {
                SetFloatPos(c);
                continue;
            }
            visible.push_back(c);
        }
        int top = area.top - scrollY_;
        int y = top;
        for (std::size_t start = 0; start < visible.size(); start += columns) {
            std::size_t end = std::min(visible.size(), start + columns);
            int rowH = item.cy;
            // Without a fixed item height a row is as tall as its tallest child plus padding, and
            // square (cellW) when none reports a height.
            if (rowH <= 0) {
                for (std::size_t i = start; i < end; ++i) {
                    Rect pad = visible[i]->GetPadding();
                    int h = visible[i]->EstimateSize({cellW, area.Height()}).cy;
                    rowH = std::max(rowH, h + pad.top + pad.bottom);
                }
                if (rowH <= 0) rowH = cellW;
            }
            for (std::size_t i = start; i < end; ++i) {
                CControlUI* c = visible[i];
                Rect pad = c->GetPadding();
                int x = area.left + static_cast<int>(i - start) * (cellW + gap);
                Size sz = c->EstimateSize({cellW, rowH});
                // A child's own estimated size wins; 0 fills the cell less padding.
                int w = sz.cx ? sz.cx : cellW - pad.left - pad.right;
                int h = sz.cy ? sz.cy : rowH - pad.top - pad.bottom;
                c->SetPos({x + pad.left, y + pad.top, x + pad.left + std::max(0, w), y + pad.top + std::max(0, h)},
                          false);
            }
            y += rowH + gap;
        }
        int content = visible.empty() ? 0 : y - gap - top;
        if (!UpdateScrollRange(content, area.Height())) break;
    }
}

void* CTabLayoutUI::GetInterface(const std::string& name) {
    if (name == "TabLayout") return this;
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// Inserting at or before the selected item shifts curSel_ so the same child stays selected. A
// curSel_ at or past the count (set by "selectedid" before the children exist) is left alone, and
// the child that arrives at that index is the one shown. The first child added with no selection
// becomes selected.
bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!control) return false;
    if (index < 0 || index > GetCount()) index = GetCount();
    if (curSel_ >= index && curSel_ < GetCount()) ++curSel_;
    if (!CContainerUI::AddAt(control, index)) return false;
    if (curSel_ < 0) curSel_ = index;
    control->SetVisible(index == curSel_);
    return true;
}

// When the selected child goes, the one now at its index (or the new last one) is selected and
// shown. With 3 children and the selection at 2 removed, child 1 is shown. Removing an earlier
// child moves curSel_ down by one.
bool CTabLayoutUI::Remove(CControlUI* control, bool doNotDestroy) {
    int index = GetItemIndex(control);
    if (index < 0) return false;
    if (!CContainerUI::RemoveAt(index, doNotDestroy)) return false;
    if (GetCount() == 0) {
        curSel_ = -1;
    } else if (index == curSel_) {
        curSel_ = std::min(curSel_, GetCount() - 1);
        GetItemAt(curSel_)->SetVisible(true);
    } else if (index < curSel_) {
        --curSel_;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    curSel_ = -1;
    CContainerUI::RemoveAll();
}

// Hides every other child. The notification is sent only when the selection actually changes.
bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    int old = curSel_;
    curSel_ = index;
    for (int i = 0; i < GetCount(); ++i) items_[i]->SetVisible(i == index);
    NeedUpdate();
    Invalidate();
    if (manager_ && old != index) manager_->SendNotify(this, DUI_MSGTYPE_TABSELECT, index, old);
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

// Each visible child fills the content area less its padding; SelectItem leaves only one of them
// visible.
void CTabLayoutUI::SetPos(const Rect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    Rect area = ContentRect();
    for (CControlUI* item : items_) {
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            SetFloatPos(item);
            continue;
        }
        item->SetPos(area.Deflate(item->GetPadding()), false);
    }
}

void CTabLayoutUI::SetAttribute(const std::string& name, const std::string& value) {
    // An index that does not exist yet is stored as is, and AddAt shows the child when it is added
    // at that index.
    if (name == "selectedid") {
        int index = ParseInt(value);
        if (index >= 0 && index < GetCount())
            SelectItem(index);
        else
            curSel_ = index;  // children are added after the attributes
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

}  // namespace dui
