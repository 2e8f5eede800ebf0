/*
 * Maps layout tags to class names and class names to control factories. ClassForTag searches one
 * of the two tag tables case-insensitively. CreateProgramControl copies the registered factory out
 * under the mutex and calls it unlocked; when none is registered, it falls back to a toolkit
 * control from StandIn. A later registration for the same name replaces the earlier one.
 */
#include "ui/ControlFactory.h"

#include <QPainter>
#include <map>
#include <mutex>

#include "platform/text.h"

// Tables are searched in order, so the first case-insensitive match wins.
const ControlTag kDialogControlTags[7] = {
    {"checkboxtm", "CUICheckBox"},   {"Cef", "CCefBrowserUI"},     {"tabbar", "UIDTabBar"},
    {"Buttonmy", "UIMYButton"},      {"tabbutton", "UITabButton"}, {"userlist", "UIUserList"},
    {"ItemButton", "CUIItemButton"},
};

const ControlTag kSkinControlTags[10] = {
    {"Cef", "CCefBrowserUI"},         {"CUIGiftItem", "CUIGiftItem"}, {"tabbutton", "UITabButton"},
    {"UIMemberlist", "UIMemberList"}, {"Buttonmy", "UIMYButton"},     {"ItemLayout", "UIItemLayout"},
    {"ItemButton", "CUIItemButton"},  {"checkboxtm", "CUICheckBox"},  {"VideoLayout", "CVideoLayout"},
    {"VLayout", "CUIVLayout"},
};

namespace {

// Guards only the factory map; factories run outside it.
std::mutex g_mutex;

std::map<std::string, ControlFactory>& Factories() {
    // A function-local static, built on first use.
    static std::map<std::string, ControlFactory> factories;
    return factories;
}

// Until the program's check box lands: a filled square with a mark, text after it.
class StandInCheckBox : public dui::CCheckBoxUI {
  public:
    StandInCheckBox() {
        SetTextPadding({18, 0, 0, 0});
        textStyle_ = dui::DT_SINGLELINE | dui::DT_VCENTER | dui::DT_LEFT;
    }
    void PaintStatusImage(QPainter& painter) override {
        // With side 14 the mark runs through (3,7), (6,10) and (11,4) from the box's corner.
        int side = Scale(14);
        dui::Rect box{rcItem_.left, (rcItem_.top + rcItem_.bottom) / 2 - side / 2, 0, 0};
        box.right = box.left + side;
        box.bottom = box.top + side;
        // Fill and border colours follow the selection, with corners rounded by 4 scaled pixels.
        dui::CRenderEngine::DrawColor(painter, box, IsSelected() ? 0xFF268FE6 : 0xFFFFFFFF, {Scale(4), Scale(4)});
        dui::CRenderEngine::DrawBorder(painter, box, 1, IsSelected() ? 0xFF268FE6 : 0xFFB4C2CF, {Scale(4), Scale(4)});
        if (IsSelected()) {
            dui::CRenderEngine::DrawLine(painter, {box.left + side * 3 / 14, box.top + side / 2},
                                         {box.left + side * 6 / 14, box.top + side * 10 / 14}, 2, 0xFFFFFFFF);
            dui::CRenderEngine::DrawLine(painter, {box.left + side * 6 / 14, box.top + side * 10 / 14},
                                         {box.left + side * 11 / 14, box.top + side * 4 / 14}, 2, 0xFFFFFFFF);
        }
    }
};

dui::CControlUI* StandIn(const std::string& className) {
    if (className == "CUICheckBox") return new StandInCheckBox;
    // Any class name not listed here gives nullptr.
    if (className == "UIMYButton" || className == "CUIItemButton") return new dui::CButtonUI;
    if (className == "UIDTabBar" || className == "UITabButton" || className == "CVideoLayout")
        return new dui::CHorizontalLayoutUI;
    if (className == "UIUserList" || className == "UIMemberList") return new dui::CListUI;
    if (className == "UIItemLayout") return new dui::CTileLayoutUI;
    if (className == "CUIVLayout") return new dui::CVerticalLayoutUI;
    if (className == "CCefBrowserUI" || className == "CUIGiftItem") return new dui::CControlUI;
    return nullptr;
}

}  // namespace

void RegisterControlFactory(const std::string& className, ControlFactory factory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Factories()[className] = std::move(factory);
}

bool HasControlFactory(const std::string& className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Factories().count(className) != 0;
}

dui::CControlUI* CreateProgramControl(const std::string& className, const ControlContext& context) {
    ControlFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = Factories().find(className);
        // Copying the factory out lets it run without the lock, so it can itself register or query
        // factories without deadlocking the non-recursive mutex.
        if (it != Factories().end()) factory = it->second;
    }
    // An empty std::function tests false, so a registered empty factory falls through to StandIn
    // as well.
    if (factory) return factory(context);
    return StandIn(className);
}

std::string ClassForTag(const ControlTag* table, std::size_t count, const std::string& tag) {
    for (std::size_t i = 0; i < count; ++i)
        if (platform::AsciiEqualsNoCase(tag, table[i].tag)) return table[i].className;
    // An empty string means no entry matched.
    return {};
}
