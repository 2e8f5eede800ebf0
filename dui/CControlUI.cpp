/*
 * Implements the base control's state, layout properties, attribute parsing, invalidation and
 * layered painting. Setters store a value and then either repaint the control's rectangle through
 * Invalidate or ask for a new layout through NeedParentUpdate, which marks the parent and this
 * control and tells the paint manager. Sizes, padding and border widths are stored unscaled and
 * pass through the manager's Scale when read, falling back to the raw value while no manager is
 * attached. DoPaint clips to rcItem_ and calls the five Paint hooks in a fixed order, so a
 * subclass can override a single layer. SetAttribute maps layout attribute names onto these
 * setters.
 */
#include "dui/CControlUI.h"

#include <QPainter>

#include "dui/Accessibility.h"
#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "platform/trace.h"

namespace dui {

CControlUI::CControlUI() = default;

// Accessibility is told first, then the manager, when one is attached, is handed this control
// through ReapObjects; a detached control skips the manager step.
CControlUI::~CControlUI() {
    AccessibleControlGone(this);
    if (manager_) manager_->ReapObjects(this);
}

// Only "Control" matches here; subclasses such as CEditUI test their own name first and fall back
// up the chain to this.
void* CControlUI::GetInterface(const std::string& name) { return name == "Control" ? this : nullptr; }

void CControlUI::SetName(const std::string& name) { name_ = name; }

// Unchanged text returns early, so no repaint and no accessible-name event are raised.
void CControlUI::SetText(const std::string& text) {
    if (text_ == text) return;
    text_ = text;
    Invalidate();
    AccessibleNameChanged(this);
}

// The links are overwritten without any detach from a previous manager; DoInit runs only when init
// is set and a manager is given, which is where CEditUI creates its native editor.
void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    manager_ = manager;
    parent_ = parent;
    if (init && manager_) DoInit();
}

// The base control has no children, so the walk reduces to the visitor's answer for this control.
CControlUI* CControlUI::FindControl(const std::function<bool(CControlUI*)>& visit) {
    return visit(this) ? this : nullptr;
}

CControlUI* CControlUI::FindControlAt(Point pt) {
    // Hidden or mouse-disabled controls are never hit, even when the point lies inside rcItem_.
    if (!IsVisible() || !mouseEnabled_ || !rcItem_.Contains(pt)) return nullptr;
    return this;
}

// updateNeeded_ is cleared even when rc is unchanged. Both the old and the new rectangle are
// repainted so the area the control left is redrawn; nothing is invalidated when the rectangle
// stays the same, needInvalidate is false or no manager is attached.
void CControlUI::SetPos(const Rect& rc, bool needInvalidate) {
    Rect old = rcItem_;
    rcItem_ = rc;
    updateNeeded_ = false;
    if (needInvalidate && manager_ && old != rc) {
        manager_->Invalidate(old);
        manager_->Invalidate(rc);
    }
}

// The available size is ignored; the result is the scaled fixed size, where 0 in a dimension is
// the stretch case.
Size CControlUI::EstimateSize(Size) { return {GetFixedWidth(), GetFixedHeight()}; }

// Without a manager values come back unscaled, e.g. a fixed width of 100 reads as 100 before the
// control is attached.
int CControlUI::Scale(int v) const { return manager_ ? manager_->Scale(v) : v; }
Rect CControlUI::ScaleRect(const Rect& rc) const { return manager_ ? manager_->ScaleRect(rc) : rc; }

int CControlUI::GetFixedWidth() const { return Scale(fixed_.cx); }
int CControlUI::GetFixedHeight() const { return Scale(fixed_.cy); }
namespace {
// Sizes beyond any screen are layout mistakes; capping them keeps the layout sums from overflowing.
constexpr int kMaxSize = 1 << 20;
// Clamps into 0..1048576, e.g. -5 becomes 0 and 2000000 becomes 1048576.
int CapSize(int v) { return std::max(0, std::min(v, kMaxSize)); }
}  // namespace

void CControlUI::SetFixedWidth(int cx) {
    // A negative width is ignored rather than clamped, so the previous value stays; ParseInt
    // results from the "width" attribute arrive here unchecked.
    if (cx < 0) return;
    fixed_.cx = CapSize(cx);
    NeedParentUpdate();
}
void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0) return;
    fixed_.cy = CapSize(cy);
    NeedParentUpdate();
}
int CControlUI::GetMinWidth() const { return Scale(min_.cx); }
int CControlUI::GetMaxWidth() const { return Scale(max_.cx); }
int CControlUI::GetMinHeight() const { return Scale(min_.cy); }
int CControlUI::GetMaxHeight() const { return Scale(max_.cy); }
void CControlUI::SetMinWidth(int v) {
    // Unlike SetFixedWidth, a negative value is clamped to 0 instead of being ignored; max_ starts
    // at 9999 in each dimension.
    min_.cx = CapSize(v);
    NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int v) {
    max_.cx = CapSize(v);
    NeedParentUpdate();
}
void CControlUI::SetMinHeight(int v) {
    min_.cy = CapSize(v);
    NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int v) {
    max_.cy = CapSize(v);
    NeedParentUpdate();
}
Rect CControlUI::GetPadding() const { return ScaleRect(padding_); }
void CControlUI::SetPadding(const Rect& rc) {
    padding_ = rc;
    NeedParentUpdate();
}
void CControlUI::SetFloat(bool on) {
    // Floating changes how the parent places this control, so the parent's layout must run again.
    float_ = on;
    NeedParentUpdate();
}
void CControlUI::SetFixedXY(const Rect& pos) {
    floatPos_ = pos;
    NeedParentUpdate();
}

void CControlUI::SetVisible(bool visible) {
    // The early return tests only the own flag. was and IsVisible combine the own and parent
    // flags, so OnVisibilityChanged fires only when what the window sees flips, e.g. hiding a
    // control whose parent is already hidden changes nothing visible. A control that becomes
    // hidden while focused gives the focus up.
    if (visible_ == visible) return;
    bool was = IsVisible();
    visible_ = visible;
    if (!IsVisible() && focused_ && manager_) manager_->SetFocus(nullptr);
    if (was != IsVisible()) OnVisibilityChanged();
    // visible_ has already changed, so when hiding, IsVisible is false here and no repaint is
    // requested; the parent update below reruns the layout.
    Invalidate();
    NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
    // No early return: the comparison of was with the new combined state keeps OnVisibilityChanged
    // to real changes, and neither a repaint nor a layout is requested.
    bool was = IsVisible();
    internVisible_ = visible;
    if (!IsVisible() && focused_ && manager_) manager_->SetFocus(nullptr);
    if (was != IsVisible()) OnVisibilityChanged();
}

void CControlUI::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Invalidate();
}

void CControlUI::SetFocus() {
    if (manager_) manager_->SetFocus(this);
}

// The base reacts only while visible and enabled; the result tells the caller whether the click
// did anything.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::SetBkColor(std::uint32_t argb) {
    bkColor_ = argb;
    Invalidate();
}
void CControlUI::SetBorderColor(std::uint32_t argb) {
    borderColor_ = argb;
    Invalidate();
}
void CControlUI::SetFocusBorderColor(std::uint32_t argb) {
    focusBorderColor_ = argb;
    Invalidate();
}
int CControlUI::GetBorderSize() const { return Scale(borderSize_); }
void CControlUI::SetBorderSize(int size) {
    // Clamped to 0..1000, and per-side widths are switched off, so a later single bordersize
    // overrides an earlier four-value one.
    borderSize_ = std::min(CapSize(size), 1000);
    borderSidesSet_ = false;
    Invalidate();
}
void CControlUI::SetBorderRound(Size round) {
    borderRound_ = round;
    Invalidate();
}
void CControlUI::SetBkImage(const std::string& image) {
    if (bkImage_ == image) return;
    bkImage_ = image;
    Invalidate();
}

// Each branch that parses its value leaves the property untouched when parsing fails; integer
// attributes pass ParseInt's result straight to their setters.
void CControlUI::SetAttribute(const std::string& name, const std::string& value) {
    Rect rc;
    std::uint32_t colour = 0;
    if (name == "pos") {
        if (ParseRect(value, &rc)) {
            floatPos_ = rc;
            // pos sets both the float position and the fixed size, e.g. "10,20,110,70" gives a
            // 100x50 fixed size; inverted edges give 0, the stretch case.
            fixed_ = {std::max(0, rc.right - rc.left), std::max(0, rc.bottom - rc.top)};
            NeedParentUpdate();
        }
    } else if (name == "padding") {
        if (ParseRect(value, &rc)) SetPadding(rc);
    } else if (name == "bkcolor" || name == "bkcolor1") {
        if (ParseColor(value, &colour)) SetBkColor(colour);
    } else if (name == "bkcolor2") {
        // The second and third gradient stops are stored without a repaint, unlike bkcolor.
        if (ParseColor(value, &colour)) bkColor2_ = colour;
    } else if (name == "bkcolor3") {
        if (ParseColor(value, &colour)) bkColor3_ = colour;
    } else if (name == "bordercolor") {
        if (ParseColor(value, &colour)) SetBorderColor(colour);
    } else if (name == "focusbordercolor") {
        if (ParseColor(value, &colour)) SetFocusBorderColor(colour);
    } else if (name == "bordersize") {
        // A comma selects the per-side form, e.g. "1,0,1,2" for left, top, right, bottom widths;
        // otherwise one width applies to every side. A comma-separated value that does not parse
        // as a rectangle falls through to ParseInt.
        if (value.find(',') != std::string::npos && ParseRect(value, &rc)) {
            borderSides_ = rc;
            borderSidesSet_ = true;
            Invalidate();
        } else {
            SetBorderSize(ParseInt(value));
        }
    } else if (name == "borderround") {
        Size round;
        if (ParseSize(value, &round)) SetBorderRound(round);
    } else if (name == "bkimage") {
        SetBkImage(value);
    } else if (name == "width") {
        SetFixedWidth(ParseInt(value));
    } else if (name == "height") {
        SetFixedHeight(ParseInt(value));
    } else if (name == "minwidth") {
        SetMinWidth(ParseInt(value));
    } else if (name == "minheight") {
        SetMinHeight(ParseInt(value));
    } else if (name == "maxwidth") {
        SetMaxWidth(ParseInt(value));
    } else if (name == "maxheight") {
        SetMaxHeight(ParseInt(value));
    } else if (name == "name") {
        SetName(value);
    } else if (name == "text") {
        SetText(value);
    } else if (name == "tooltip") {
        SetToolTip(value);
    } else if (name == "accname") {
        SetAccessibleName(value);
    } else if (name == "userdata") {
        SetUserData(value);
    } else if (name == "tag") {
        SetTag(static_cast<std::uintptr_t>(ParseInt(value)));
    } else if (name == "enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == "mouse") {
        SetMouseEnabled(ParseBool(value));
    } else if (name == "keyboard") {
        SetKeyboardEnabled(ParseBool(value));
    } else if (name == "tabstop") {
        // Written directly to the field, with no repaint or layout request.
        tabStop_ = ParseBool(value);
    } else if (name == "visible") {
        SetVisible(ParseBool(value));
    } else if (name == "float") {
        SetFloat(ParseBool(value));
    } else if (name == "cursor" || name == "shortcut" || name == "menu" || name == "virtualwnd") {
        // Windows-only look and feel; nothing to do here.
    } else {
        // Unknown names are only traced, with the control's class, so a misspelt attribute changes
        // nothing.
        platform::TraceFormat("CControlUI::SetAttribute %s: unknown attribute %s=\"%s\"", GetClass().c_str(),
                              name.c_str(), value.c_str());
    }
}

// Reads name="value" pairs, e.g. a='1' b="x y" gives two SetAttribute calls. Parsing stops at the
// first pair with no '=', no quote right after '=' or no closing quote; pairs before it are still
// applied. A value may contain the other quote character but not its own.
void CControlUI::ApplyAttributeList(const std::string& list) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && list[pos] == ' ') ++pos;
        std::size_t eq = list.find('=', pos);
        if (eq == std::string::npos) break;
        std::string name = list.substr(pos, eq - pos);
        std::size_t q = eq + 1;
        if (q >= list.size() || (list[q] != '"' && list[q] != '\'')) break;
        char quote = list[q];
        std::size_t close = list.find(quote, q + 1);
        if (close == std::string::npos) break;
        SetAttribute(name, list.substr(q + 1, close - q - 1));
        pos = close + 1;
    }
}

void CControlUI::Invalidate() {
    // Hidden or detached controls request no repaint.
    if (manager_ && IsVisible()) manager_->Invalidate(rcItem_);
}

void CControlUI::NeedUpdate() {
    updateNeeded_ = true;
    if (manager_) manager_->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
    // The parent is marked first so a size change of this control reaches the parent's layout,
    // then this control is marked too.
    if (parent_) parent_->NeedUpdate();
    NeedUpdate();
}

void CControlUI::DoEvent(TEventUI& event) {
    // Focus events only flip focused_ and repaint, so the focus border follows; timer and
    // context-menu events become notifications; wheel events climb to the parent; all other events
    // are dropped.
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            focused_ = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            focused_ = false;
            Invalidate();
            return;
        case UIEVENT_TIMER:
            if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            return;
        case UIEVENT_CONTEXTMENU:
            if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            return;
        case UIEVENT_SCROLLWHEEL:
            if (parent_) parent_->DoEvent(event);
            return;
        default:
            return;
    }
}

bool CControlUI::DoPaint(QPainter& painter, const Rect& rcPaint) {
    // Controls outside rcPaint are skipped. save and restore keep the clip local to this control,
    // and the order puts the border above text and images. The base always returns true, so it
    // never stops the paint pass.
    if (rcPaint.Intersect(rcItem_).IsEmpty()) return true;
    painter.save();
    painter.setClipRect(ToQRect(rcItem_), Qt::IntersectClip);
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintText(painter);
    PaintBorder(painter);
    painter.restore();
    return true;
}

void CControlUI::PaintBkColor(QPainter& painter) {
    // A colour counts as set only when its alpha byte is nonzero, which is what > 0x00FFFFFF
    // tests. With a third stop the rectangle splits at half height, e.g. top 0 and height 41 split
    // at 20, and each half gets its own vertical gradient.
    if (bkColor2_ > 0x00FFFFFF) {
        if (bkColor3_ > 0x00FFFFFF) {
            Rect top = rcItem_, bottom = rcItem_;
            top.bottom = bottom.top = rcItem_.top + rcItem_.Height() / 2;
            CRenderEngine::DrawGradient(painter, top, bkColor_, bkColor2_, true);
            CRenderEngine::DrawGradient(painter, bottom, bkColor2_, bkColor3_, true);
        } else {
            CRenderEngine::DrawGradient(painter, rcItem_, bkColor_, bkColor2_, true);
        }
        return;
    }
    // Solid fill with scaled corner rounding, used when no second stop is set.
    CRenderEngine::DrawColor(painter, rcItem_, bkColor_, ScaleSize(borderRound_));
}

void CControlUI::PaintBkImage(QPainter& painter) { DrawImage(painter, bkImage_); }

void CControlUI::PaintStatusImage(QPainter&) {}

void CControlUI::PaintText(QPainter&) {}

void CControlUI::PaintBorder(QPainter& painter) {
    // The focus colour wins only while focused and only when its alpha is nonzero.
    std::uint32_t colour = (focused_ && focusBorderColor_ > 0x00FFFFFF) ? focusBorderColor_ : borderColor_;
    if (colour <= 0x00FFFFFF) return;
    // Per-side widths draw up to four filled strips inside rcItem_ with square corners; rounding
    // and GetBorderSize apply only to the single-width path below.
    if (borderSidesSet_) {
        Rect s = ScaleRect(borderSides_);
        const Rect& r = rcItem_;
        if (s.left > 0) CRenderEngine::DrawColor(painter, {r.left, r.top, r.left + s.left, r.bottom}, colour);
        if (s.top > 0) CRenderEngine::DrawColor(painter, {r.left, r.top, r.right, r.top + s.top}, colour);
        if (s.right > 0) CRenderEngine::DrawColor(painter, {r.right - s.right, r.top, r.right, r.bottom}, colour);
        if (s.bottom > 0) CRenderEngine::DrawColor(painter, {r.left, r.bottom - s.bottom, r.right, r.bottom}, colour);
        return;
    }
    CRenderEngine::DrawBorder(painter, rcItem_, GetBorderSize(), colour, ScaleSize(borderRound_));
}

bool CControlUI::DrawImage(QPainter& painter, const std::string& image) {
    // An empty string draws nothing and returns false without calling the renderer.
    if (image.empty()) return false;
    return CRenderEngine::DrawImageString(painter, manager_, rcItem_, image);
}

}  // namespace dui
