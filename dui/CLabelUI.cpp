/*
 * Text-bearing controls: a label that draws its text, a button that adds pointer and key state,
 * and an option that adds a selected state on top of the button. The label keeps DrawText-style
 * flags, colours, font and padding; SetAttribute turns layout strings into those fields, and
 * PaintText picks a colour and passes it to PaintTextIn, which draws. The button's DoEvent moves
 * hot_ and pushed_ from mouse and key events, and its paint overrides choose colours and images
 * from that state before falling back to the label's. An option toggles or selects on activation;
 * selecting a grouped option deselects the others the paint manager lists for that group.
 */
#include "dui/CLabelUI.h"

#include <QPainter>

#include "dui/Accessibility.h"
#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"

namespace dui {

namespace {
// Plain substring search, case-sensitive, so one value can name several words and each match is
// applied in turn, e.g. "right bottom".
bool IsLower(const std::string& value, const char* word) { return value.find(word) != std::string::npos; }
}  // namespace

// Labels start as one line, vertically centred, horizontally left because DT_CENTER and DT_RIGHT
// are unset.
CLabelUI::CLabelUI() : textStyle_(DT_VCENTER | DT_SINGLELINE) {}

void* CLabelUI::GetInterface(const std::string& name) {
    if (name == "Label") return this;
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(unsigned style) {
    textStyle_ = style;
    Invalidate();
}
void CLabelUI::SetTextColor(std::uint32_t argb) {
    textColor_ = argb;
    Invalidate();
}
void CLabelUI::SetDisabledTextColor(std::uint32_t argb) {
    disabledTextColor_ = argb;
    Invalidate();
}
void CLabelUI::SetFont(int id) {
    font_ = id;
    Invalidate();
}
void CLabelUI::SetTextPadding(const Rect& rc) {
    textPadding_ = rc;
    Invalidate();
}
void CLabelUI::SetAutoCalcWidth(bool on) {
    autoCalcWidth_ = on;
    NeedParentUpdate();
}

Size CLabelUI::EstimateSize(Size available) {
    Size sz = CControlUI::EstimateSize(available);
    if (autoCalcWidth_) {
        Rect pad = GetTextPadding();
        // Only the width is replaced, with measured text width plus horizontal padding: text 40
        // wide with padding left 5 and right 5 gives cx 50; height stays as the base estimate.
        sz.cx = CRenderEngine::MeasureText(manager_, text_, font_).cx + pad.left + pad.right;
    }
    return sz;
}

void CLabelUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    Rect rc;
    if (name == "align") {
        // Each horizontal word clears the other two horizontal flags before setting its own, so a
        // later match in this order wins over an earlier one.
        if (IsLower(value, "left")) textStyle_ = (textStyle_ & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
        if (IsLower(value, "center")) textStyle_ = (textStyle_ & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
        if (IsLower(value, "right")) textStyle_ = (textStyle_ & ~(DT_LEFT | DT_CENTER)) | DT_RIGHT;
        // Top has no flag of its own; it is the absence of DT_BOTTOM and DT_VCENTER.
        if (IsLower(value, "top")) textStyle_ = textStyle_ & ~(DT_BOTTOM | DT_VCENTER);
        if (IsLower(value, "vcenter")) textStyle_ = (textStyle_ & ~DT_BOTTOM) | DT_VCENTER;
        if (IsLower(value, "bottom")) textStyle_ = (textStyle_ & ~DT_VCENTER) | DT_BOTTOM;
        Invalidate();
    } else if (name == "valign") {
        // Vertical flags are cleared first, so a value naming neither "center" nor "bottom" leaves
        // the text top-aligned.
        textStyle_ &= ~(DT_BOTTOM | DT_VCENTER);
        if (IsLower(value, "vcenter") || IsLower(value, "center")) textStyle_ |= DT_VCENTER;
        if (IsLower(value, "bottom")) textStyle_ |= DT_BOTTOM;
        Invalidate();
    } else if (name == "endellipsis") {
        SetTextStyle(ParseBool(value) ? textStyle_ | DT_END_ELLIPSIS : textStyle_ & ~DT_END_ELLIPSIS);
    } else if (name == "wordbreak" || name == "multiline") {
        // Word breaking and single-line drawing are kept mutually exclusive: turning one on turns
        // the other off.
        SetTextStyle(ParseBool(value) ? (textStyle_ | DT_WORDBREAK) & ~DT_SINGLELINE
                                      : (textStyle_ & ~DT_WORDBREAK) | DT_SINGLELINE);
    } else if (name == "font") {
        // An unparseable id becomes -1.
        SetFont(ParseInt(value, -1));
    } else if (name == "textcolor") {
        // A colour that fails to parse leaves the current one unchanged; the same holds for the
        // other colour and rect attributes below.
        if (ParseColor(value, &colour)) SetTextColor(colour);
    } else if (name == "disabledtextcolor") {
        if (ParseColor(value, &colour)) SetDisabledTextColor(colour);
    } else if (name == "textpadding") {
        if (ParseRect(value, &rc)) SetTextPadding(rc);
    } else if (name == "autocalcwidth") {
        SetAutoCalcWidth(ParseBool(value));
    } else if (name == "showhtml" || name == "autocalcheight" || name == "textrenderinghint" ||
               name == "enabledeffect" || name == "enabledstroke" || name == "enabledshadow") {
        // Plain text drawing only.
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

void CLabelUI::PaintTextIn(QPainter& painter, std::uint32_t colour) {
    if (text_.empty()) return;
    // Zero means no colour was set, so the text falls back to opaque black rather than being drawn
    // transparent.
    if (colour == 0) colour = 0xFF000000;
    CRenderEngine::DrawText(painter, manager_, rcItem_.Deflate(GetTextPadding()), text_, colour, font_, textStyle_);
}

void CLabelUI::PaintText(QPainter& painter) {
    std::uint32_t colour = textColor_;
    // A disabled label without its own disabled colour uses a fixed grey.
    if (!IsEnabled()) colour = disabledTextColor_ ? disabledTextColor_ : 0xFFA7A6AA;
    PaintTextIn(painter, colour);
}

// Word breaking without DT_SINGLELINE or DT_VCENTER: multi-line text starting at the top left.
CTextUI::CTextUI() { textStyle_ = DT_WORDBREAK; }

// ---------------------------------------------------------------------------------------------------------------

CButtonUI::CButtonUI() {
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    // Buttons are reached by Tab unless the layout says tabstop="false".
    tabStop_ = true;
}

void* CButtonUI::GetInterface(const std::string& name) {
    if (name == "Button") return this;
    return CLabelUI::GetInterface(name);
}

bool CButtonUI::Activate() {
    // No click is sent when the base activation refuses, and none without a paint manager even
    // though activation still counts as done.
    if (!CControlUI::Activate()) return false;
    if (manager_) manager_->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetNormalImage(const std::string& image) {
    normalImage_ = image;
    Invalidate();
}
void CButtonUI::SetHotImage(const std::string& image) {
    hotImage_ = image;
    Invalidate();
}
void CButtonUI::SetPushedImage(const std::string& image) {
    pushedImage_ = image;
    Invalidate();
}
void CButtonUI::SetHotBkColor(std::uint32_t argb) {
    hotBkColor_ = argb;
    Invalidate();
}
void CButtonUI::SetHotTextColor(std::uint32_t argb) {
    hotTextColor_ = argb;
    Invalidate();
}

void CButtonUI::SetEnabled(bool enabled) {
    // Disabling clears hover and press so the button is not left drawn hot or pressed.
    if (!enabled) hot_ = pushed_ = false;
    CLabelUI::SetEnabled(enabled);
}

// Branches that assign a field directly rely on the Invalidate at the end; attributes passed down
// return early because the label does its own invalidation.
void CButtonUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    if (name == "normalimage") {
        SetNormalImage(value);
    } else if (name == "hotimage") {
        SetHotImage(value);
    } else if (name == "pushedimage") {
        SetPushedImage(value);
    } else if (name == "focusedimage") {
        focusedImage_ = value;
    } else if (name == "disabledimage") {
        disabledImage_ = value;
    } else if (name == "foreimage") {
        foreImage_ = value;
    } else if (name == "hotforeimage") {
        hotForeImage_ = value;
    } else if (name == "pushedforeimage") {
        pushedForeImage_ = value;
    } else if (name == "hotbkcolor") {
        if (ParseColor(value, &colour)) SetHotBkColor(colour);
    } else if (name == "pushedbkcolor") {
        if (ParseColor(value, &colour)) pushedBkColor_ = colour;
    } else if (name == "disabledbkcolor") {
        if (ParseColor(value, &colour)) disabledBkColor_ = colour;
    } else if (name == "hottextcolor") {
        if (ParseColor(value, &colour)) SetHotTextColor(colour);
    } else if (name == "pushedtextcolor") {
        if (ParseColor(value, &colour)) pushedTextColor_ = colour;
    } else if (name == "focusedtextcolor") {
        if (ParseColor(value, &colour)) focusedTextColor_ = colour;
    } else {
        CLabelUI::SetAttribute(name, value);
        return;
    }
    Invalidate();
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A press counts only when enabled and inside the control; pushed_ then decides
            // whether the release activates.
            if (IsEnabled() && rcItem_.Contains(event.ptMouse)) {
                pushed_ = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            // While this control holds the capture, pushed_ follows whether the pointer is inside,
            // so dragging out shows the button released.
            if (manager_ && manager_->GetCapture() == this) {
                bool inside = rcItem_.Contains(event.ptMouse);
                if (inside != pushed_) {
                    pushed_ = inside;
                    Invalidate();
                }
            }
            return;
        case UIEVENT_BUTTONUP:
            // Activation needs both a press that started here and a release inside; releasing
            // outside only clears the pressed look.
            if (pushed_) {
                pushed_ = false;
                Invalidate();
                if (rcItem_.Contains(event.ptMouse)) Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                hot_ = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            hot_ = false;
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            // Space always activates; Return only when TakesReturn() allows it. Other keys go on
            // to the label's handling.
            if (event.chKey == VK_SPACE || (event.chKey == VK_RETURN && TakesReturn())) {
                event.handled = true;
                Activate();
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::PaintBkColor(QPainter& painter) {
    std::uint32_t colour = 0;
    // Priority is disabled, then pushed (falling back to the hot colour when no pushed colour is
    // set), then hot.
    if (!IsEnabled())
        colour = disabledBkColor_;
    else if (pushed_)
        colour = pushedBkColor_ ? pushedBkColor_ : hotBkColor_;
    else if (hot_)
        colour = hotBkColor_;
    // Any non-zero alpha byte counts as set: 0x00FF0000 is fully transparent and falls through to
    // the label background.
    if (colour > 0x00FFFFFF) {
        CRenderEngine::DrawColor(painter, rcItem_, colour, ScaleSize(borderRound_));
        return;
    }
    CLabelUI::PaintBkColor(painter);
}

void CButtonUI::PaintStatusImage(QPainter& painter) {
    bool drawn = false;
    if (!IsEnabled())
        drawn = DrawImage(painter, disabledImage_);
    else if (pushed_)
        drawn = DrawImage(painter, pushedImage_) || DrawImage(painter, hotImage_);
    else if (hot_)
        drawn = DrawImage(painter, hotImage_);
    else if (focused_)
        drawn = DrawImage(painter, focusedImage_);
    // The normal image is the fallback whenever the state image is empty or does not draw.
    if (!drawn) DrawImage(painter, normalImage_);
    // At most one foreground layer is drawn: pushed fore, else hot fore while hot or pushed, else
    // the plain fore image.
    if (pushed_ && DrawImage(painter, pushedForeImage_)) return;
    if ((hot_ || pushed_) && DrawImage(painter, hotForeImage_)) return;
    DrawImage(painter, foreImage_);
}

std::uint32_t CButtonUI::StateTextColor() const {
    // Zero colours count as unset and fall through to the next state, ending at the plain text
    // colour.
    if (!IsEnabled()) return disabledTextColor_ ? disabledTextColor_ : 0xFFA7A6AA;
    if (pushed_ && pushedTextColor_) return pushedTextColor_;
    if ((hot_ || pushed_) && hotTextColor_) return hotTextColor_;
    if (focused_ && focusedTextColor_) return focusedTextColor_;
    return textColor_;
}

void CButtonUI::PaintText(QPainter& painter) { PaintTextIn(painter, StateTextColor()); }

// ---------------------------------------------------------------------------------------------------------------

void* COptionUI::GetInterface(const std::string& name) {
    if (name == "Option") return this;
    return CButtonUI::GetInterface(name);
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // A grouped option only ever selects on activation, radio-style; an ungrouped one toggles like
    // a check box.
    if (!group_.empty())
        Selected(true);
    else
        Selected(!selected_);
    return true;
}

void COptionUI::SetGroup(const std::string& group) { group_ = group; }

void COptionUI::Selected(bool selected, bool notify) {
    // Returning on an unchanged state stops repeat notifications; deselecting the others calls
    // Selected(false), which never enters the group loop, so there is no recursion.
    if (selected_ == selected) return;
    selected_ = selected;
    if (selected_ && !group_.empty() && manager_) {
        for (CControlUI* other : manager_->GetOptionGroup(group_)) {
            // Every member the manager lists for the group is cast to COptionUI and deselected
            // with the same notify flag as this call.
            if (other != this) static_cast<COptionUI*>(other)->Selected(false, notify);
        }
    }
    if (notify && manager_) manager_->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    Invalidate();
    AccessibleStateChanged(this);
}

void COptionUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    if (name == "group") {
        SetGroup(value);
    } else if (name == "selected") {
        // Selection from the layout sends no "selectchanged" notification.
        Selected(ParseBool(value), false);
    } else if (name == "selectedimage") {
        selectedImage_ = value;
    } else if (name == "selectedhotimage") {
        selectedHotImage_ = value;
    } else if (name == "selectedforeimage") {
        selectedForeImage_ = value;
    } else if (name == "selectedtextcolor") {
        if (ParseColor(value, &colour)) selectedTextColor_ = colour;
    } else if (name == "selectedbkcolor") {
        if (ParseColor(value, &colour)) selectedBkColor_ = colour;
    } else {
        CButtonUI::SetAttribute(name, value);
        return;
    }
    Invalidate();
}

void COptionUI::PaintBkColor(QPainter& painter) {
    // The selected colour is used only when its alpha byte is non-zero; otherwise the button's
    // state colours apply.
    if (selected_ && selectedBkColor_ > 0x00FFFFFF) {
        CRenderEngine::DrawColor(painter, rcItem_, selectedBkColor_, ScaleSize(borderRound_));
        return;
    }
    CButtonUI::PaintBkColor(painter);
}

void COptionUI::PaintStatusImage(QPainter& painter) {
    if (selected_) {
        // The selected hot image is preferred while hot; if neither selected image draws, the
        // whole button painting runs instead, including its foreground images.
        bool drawn = (hot_ && DrawImage(painter, selectedHotImage_)) || DrawImage(painter, selectedImage_);
        if (drawn) {
            DrawImage(painter, selectedForeImage_);
            return;
        }
    }
    CButtonUI::PaintStatusImage(painter);
}

void COptionUI::PaintText(QPainter& painter) {
    // A selected but disabled option uses the button's disabled colour, not the selected colour.
    if (selected_ && selectedTextColor_ && IsEnabled()) {
        PaintTextIn(painter, selectedTextColor_);
        return;
    }
    CButtonUI::PaintText(painter);
}

}  // namespace dui
