/*
 * Answers the "UIItemLayout" interface query, and after the tile layout handles each event it
 * sends "itemLayoutleave" when the mouse leaves.
 */
#include "ui/UIItemLayout.h"

#include "dui/CPaintManagerUI.h"

void* UIItemLayout::GetInterface(const std::string& name) {
    if (name == "UIItemLayout") return this;
    return CTileLayoutUI::GetInterface(name);
}

void UIItemLayout::DoEvent(dui::TEventUI& event) {
    CTileLayoutUI::DoEvent(event);
    if (event.Type == dui::UIEVENT_MOUSELEAVE && manager_)
        manager_->SendNotify(this, "itemLayoutleave", event.wParam, event.lParam);
}
