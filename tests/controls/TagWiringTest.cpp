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

// True when c is a T or derives from one; a null control gives false, because dynamic_cast of a
// null pointer yields null.
template <class T>
bool Is(dui::CControlUI* c) {
    return dynamic_cast<T*>(c) != nullptr;
}

TEST(TagWiring, EachLayoutTagMakesItsOwnControlInTheWindowsThatKnowIt) {
    RegisterCustomControls();
    // Written out here, not read from the tables: what each tag must make, and in which window bases.
    struct Case {
        const char* tag;  // as a layout may spell it
        // Whether kDialogControlTags is expected to know the tag.
        bool dialogs;
        // Whether kSkinControlTags is expected to know the tag.
        bool skins;
        // The class both lookups should return when they know the tag; an empty string stands for
        // an unknown tag.
        const char* className;
        // Type check for the created control; null skips creation and leaves only the table
        // lookups.
        bool (*made)(dui::CControlUI*);
    };
    // The "checkboxtm" and "CheckBoxTM" pair shows that lookup ignores case; "Cef" is found in
    // both tables but not created here; "Button" and "" are found in neither.
    const Case cases[] = {
        {"checkboxtm", true, true, "CUICheckBox", Is<CUICheckBox>},
        {"CheckBoxTM", true, true, "CUICheckBox", Is<CUICheckBox>},
        {"tabbar", true, false, "UIDTabBar", Is<UIDTabBar>},
        {"Buttonmy", true, true, "UIMYButton", Is<UIMYButton>},
        {"tabbutton", true, true, "UITabButton", Is<UITabButton>},
        {"userlist", true, false, "UIUserList", Is<UIUserList>},
        {"ItemButton", true, true, "CUIItemButton", Is<CUIItemButton>},
        {"CUIGiftItem", false, true, "CUIGiftItem", Is<CUIGiftItem>},
        {"UIMemberlist", false, true, "UIMemberList", Is<UIMemberList>},
        {"ItemLayout", false, true, "UIItemLayout", Is<UIItemLayout>},
        {"VideoLayout", false, true, "CVideoLayout", Is<CVideoLayout>},
        {"VLayout", false, true, "CUIVLayout", Is<CUIVLayout>},
        {"Cef", true, true, "CCefBrowserUI", nullptr},  // the browser layer registers its own
        {"Button", false, false, "", nullptr},          // the toolkit's own tags are not the program's
        {"", false, false, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag \"" << c.tag << "\"");
        // ClassForTag gives the empty string for a tag the table lacks, which is what the empty
        // className entries compare against.
        const std::string inDialogs = ClassForTag(kDialogControlTags, std::size(kDialogControlTags), c.tag);
        const std::string inSkins = ClassForTag(kSkinControlTags, std::size(kSkinControlTags), c.tag);
        EXPECT_EQ(inDialogs, c.dialogs ? c.className : "");
        EXPECT_EQ(inSkins, c.skins ? c.className : "");
        if (!c.made) continue;
        // unique_ptr deletes each created control at the end of its pass.
        std::unique_ptr<dui::CControlUI> control(CreateProgramControl(c.className, {}));
        EXPECT_TRUE(c.made(control.get())) << c.className;
    }
}

// A dialog built from inline layout text that uses the program's tags; Find looks controls up by
// name through the window's m_pm.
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
    // Creation counts as failed when it returns 0.
    ASSERT_NE(0u, dialog.Create(0, "tags", dui::UI_WNDSTYLE_DIALOG, 0));
    auto* check = dynamic_cast<CUICheckBox*>(dialog.Find("check"));
    ASSERT_NE(nullptr, check);
    EXPECT_TRUE(check->IsSelected());
    auto* strip = dynamic_cast<UITabButton*>(dialog.Find("strip"));
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(1u, strip->Tabs().size());
    // type="1" on the tabbutton reaches its ItemButton child as paint style 1.
    EXPECT_EQ(1, strip->Tabs()[0]->GetPaintStyle());
    EXPECT_TRUE(Is<UIMYButton>(dialog.Find("press")));
    EXPECT_TRUE(Is<UIDTabBar>(dialog.Find("bar")));
    EXPECT_TRUE(Is<UIUserList>(dialog.Find("users")));
    dialog.Close(0);
}

}  // namespace
