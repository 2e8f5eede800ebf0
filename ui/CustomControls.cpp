#include "ui/CustomControls.h"

#include "ui/CUICheckBox.h"
#include "ui/CUIGiftItem.h"
#include "ui/CUIItemButton.h"
#include "ui/CUIVLayout.h"
#include "ui/CVideoLayout.h"
#include "ui/ControlFactory.h"
#include "ui/UIDTabBar.h"
#include "ui/UIItemLayout.h"
#include "ui/UIMYButton.h"
#include "ui/UIMemberLists.h"
#include "ui/UITabButton.h"

namespace {

// Builds a factory for any default-constructible control type T; the lambda captures nothing, so
// every call makes a fresh T.
template <class T>
ControlFactory Make() {
    return [](const ControlContext&) -> dui::CControlUI* { return new T; };
}

}  // namespace

void RegisterCustomControls() {
    RegisterControlFactory("CUICheckBox", Make<CUICheckBox>());
    RegisterControlFactory("UIDTabBar", Make<UIDTabBar>());
    RegisterControlFactory("UIMYButton", Make<UIMYButton>());
    RegisterControlFactory("UITabButton", Make<UITabButton>());
    RegisterControlFactory("CUIItemButton", Make<CUIItemButton>());
    RegisterControlFactory("UIUserList", Make<UIUserList>());
    RegisterControlFactory("UIMemberList", Make<UIMemberList>());
    RegisterControlFactory("UICustomList", Make<UICustomList>());
    RegisterControlFactory("CUIGiftItem", Make<CUIGiftItem>());
    RegisterControlFactory("UIItemLayout", Make<UIItemLayout>());
    RegisterControlFactory("CVideoLayout", Make<CVideoLayout>());
    RegisterControlFactory("CUIVLayout", Make<CUIVLayout>());
}
