// The windows' layout tags create the program's own controls once they are registered.

#include <gtest/gtest.h>

#include <QWidget>

#include "ControlHarness.h"
#include "ui/CDialogBase.h"
#include "ui/CUICheckBox.h"
#include "ui/CUIGiftItem.h"
#include "ui/CUIItemButton.h"
#include "ui/CUIVLayout.h"
#include "ui/CVideoLayout.h"
#include "ui/CWndSkin.h"
#include "ui/ControlFactory.h"
#include "ui/CustomControls.h"
#include "ui/UIDTabBar.h"
#include "ui/UIItemLayout.h"
#include "ui/UIMYButton.h"
#include "ui/UIMemberLists.h"
#include "ui/UITabButton.h"

namespace {

template <class T>
bool Is(dui::CControlUI* c) {
    return dynamic_cast<T*>(c) != nullptr;
}

bool MadeAs(const std::string& className, dui::CControlUI* c) {
    static const std::map<std::string, bool (*)(dui::CControlUI*)> kChecks = {
        {"CUICheckBox", Is<CUICheckBox>},   {"UIDTabBar", Is<UIDTabBar>},         {"UIMYButton", Is<UIMYButton>},
        {"UITabButton", Is<UITabButton>},   {"CUIItemButton", Is<CUIItemButton>}, {"UIUserList", Is<UIUserList>},
        {"UIMemberList", Is<UIMemberList>}, {"CUIGiftItem", Is<CUIGiftItem>},     {"UIItemLayout", Is<UIItemLayout>},
        {"CVideoLayout", Is<CVideoLayout>}, {"CUIVLayout", Is<CUIVLayout>},
    };
    auto it = kChecks.find(className);
    return it != kChecks.end() && it->second(c);
}

TEST(TagWiring, EveryTagOfBothTablesMakesTheProgramControl) {
    RegisterCustomControls();
    struct Table {
        const char* what;
        const ControlTag* tags;
        std::size_t count;
    };
    for (Table table : {Table{"dialog", kDialogControlTags, std::size(kDialogControlTags)},
                        Table{"skin", kSkinControlTags, std::size(kSkinControlTags)}}) {
        for (std::size_t i = 0; i < table.count; ++i) {
            std::string className = ClassForTag(table.tags, table.count, table.tags[i].tag);
            if (className == "CCefBrowserUI") continue;  // the browser layer registers its own
            std::unique_ptr<dui::CControlUI> control(CreateProgramControl(className, {}));
            EXPECT_TRUE(MadeAs(className, control.get())) << table.what << " tag " << table.tags[i].tag;
        }
    }
}

class TagDialog : public CDialogBase {
  public:
    TagDialog()
        : CDialogBase(R"(<Window size="400,200"><VerticalLayout name="mainlayout">
            <checkboxtm name="check" height="24" selected="true"/>
            <tabbutton name="strip" height="30" type="1"><ItemButton name="a" text="A" width="60"/></tabbutton>
            <Buttonmy name="press" height="20"/><tabbar name="bar" height="20"/><userlist name="users"/>
          </VerticalLayout></Window>)") {}
    dui::CControlUI* Find(const char* name) { return m_pm.FindControl(name); }
};

TEST(TagWiring, DialogLayoutBuildsTheControls) {
    RegisterCustomControls();
    TagDialog dialog;
    ASSERT_NE(0u, dialog.Create(0, "tags", dui::UI_WNDSTYLE_DIALOG, 0));
    auto* check = dynamic_cast<CUICheckBox*>(dialog.Find("check"));
    ASSERT_NE(nullptr, check);
    EXPECT_TRUE(check->IsSelected());
    auto* strip = dynamic_cast<UITabButton*>(dialog.Find("strip"));
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(1u, strip->Tabs().size());
    EXPECT_EQ(1, strip->Tabs()[0]->GetPaintStyle());
    EXPECT_TRUE(Is<UIMYButton>(dialog.Find("press")));
    EXPECT_TRUE(Is<UIDTabBar>(dialog.Find("bar")));
    EXPECT_TRUE(Is<UIUserList>(dialog.Find("users")));
    dialog.Close(0);
}

}  // namespace
