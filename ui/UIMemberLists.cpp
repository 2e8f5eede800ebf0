/*
 * Sends "memberitemleave" once the vertical layout has handled a mouse-leave event.
 */
#include "ui/UIMemberLists.h"

#include "dui/CPaintManagerUI.h"

void UICustomList::DoEvent(dui::TEventUI& event) {
    CVerticalLayoutUI::DoEvent(event);
    if (event.Type == dui::UIEVENT_MOUSELEAVE && manager_)
        manager_->SendNotify(this, "memberitemleave", event.wParam, event.lParam);
}
