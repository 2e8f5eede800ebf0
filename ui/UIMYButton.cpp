/*
 * A toggle button: each button-down flips the pressed state, repaints and sends a click, while
 * hover-move notifications reach the owner only when the button is up.
 */
#include "ui/UIMYButton.h"

#include "dui/CPaintManagerUI.h"

void* UIMYButton::GetInterface(const std::string& name) {
    if (name == "UIMYButton") return this;
    return CControlUI::GetInterface(name);
}

void UIMYButton::SetPressed(bool pressed) {
    if (pressed_ == pressed) return;
    pressed_ = pressed;
    Invalidate();
}

void UIMYButton::DoEvent(dui::TEventUI& event) {
    switch (event.Type) {
        case dui::UIEVENT_MOUSEMOVE:
            if (!pressed_) {
                if (manager_) manager_->SendNotify(this, "mybuttonmove", event.wParam, event.lParam);
            } else {
                Invalidate();
            }
            break;
        case dui::UIEVENT_MOUSELEAVE:
            if (manager_) manager_->SendNotify(this, "mybuttonleave", event.wParam, event.lParam);
            break;
        case dui::UIEVENT_BUTTONDOWN:
            // Flips rather than sets, so a second press releases it; the click is sent after the
            // change, so handlers read the new IsPressed.
            pressed_ = !pressed_;
            Invalidate();
            if (manager_) manager_->SendNotify(this, dui::DUI_MSGTYPE_CLICK, event.wParam, event.lParam);
            break;
        default:
            break;
    }
    CControlUI::DoEvent(event);
}
