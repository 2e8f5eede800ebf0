// Attribute values: colours, rectangles, image strings, fonts, and what the layout builder does with tags.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <mutex>
#include <string>
#include <vector>

#include "dui/UIlib.h"
#include "platform/trace.h"

using namespace dui;

namespace {

// Each row gives a text, whether it must parse, and the ARGB it must yield. The leading '#' is
// optional ("FF000000" parses) and lowercase hex is accepted. The empty string, a bare '#',
// non-hex digits and a short value followed by junk are all refused.
TEST(AttributeTest, Colours) {
    struct {
        const char* text;
        bool ok;
        std::uint32_t argb;
    } cases[] = {
        {"#FF4998DA", true, 0xFF4998DA},
        {"#ffeeeef2", true, 0xFFEEEEF2},
        {"FF000000", true, 0xFF000000},
        {"#00FFFFFF", true, 0x00FFFFFF},
        {"", false, 0},
        {"#", false, 0},
        {"#zz112233", false, 0},
        {"#FF12 junk", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t argb = 0;
        // argb is only compared when the row should parse, so a refused text may leave any value
        // in it.
        EXPECT_EQ(c.ok, ParseColor(c.text, &argb)) << c.text;
        if (c.ok) EXPECT_EQ(c.argb, argb) << c.text;
    }
    // FormatColor always writes '#' and eight uppercase hex digits with alpha first, so 0xFF268FE6
    // becomes "#FF268FE6".
    EXPECT_EQ("#FF268FE6", FormatColor(0xFF268FE6));
}

TEST(AttributeTest, RectanglesSizesAndFlags) {
    Rect rc;
    // ParseRect takes left,top,right,bottom. With only two numbers ("5, 6") it fills left and top
    // and zeroes the rest, and it allows a space after a comma.
    ASSERT_TRUE(ParseRect("1,2,3,4", &rc));
    EXPECT_EQ(Rect(1, 2, 3, 4), rc);
    ASSERT_TRUE(ParseRect("5, 6", &rc));
    EXPECT_EQ(Rect(5, 6, 0, 0), rc);
    EXPECT_FALSE(ParseRect("none", &rc));
    Size size;
    ASSERT_TRUE(ParseSize("350,150", &size));
    EXPECT_EQ(350, size.cx);
    EXPECT_EQ(150, size.cy);
    // ParseBool ignores case ("TRUE") and accepts "1", but "yes" is false.
    EXPECT_TRUE(ParseBool("TRUE"));
    EXPECT_TRUE(ParseBool("1"));
    EXPECT_FALSE(ParseBool("yes"));
}

TEST(AttributeTest, ImageStrings) {
    TImageInfo info;
    // A bare path becomes the file, with no dest flag set.
    ASSERT_TRUE(ParseImageString("common/information.png", &info));
    EXPECT_EQ("common/information.png", info.file);
    EXPECT_FALSE(info.hasDest);

    // Keyed form: each key='value' sets one field, and dest also sets hasDest.
    ASSERT_TRUE(ParseImageString("file='hall/logo.png' dest='3,2,46,42'", &info));
    EXPECT_EQ("hall/logo.png", info.file);
    EXPECT_TRUE(info.hasDest);
    EXPECT_EQ(Rect(3, 2, 46, 42), info.dest);

    // Values may use double quotes as well as single ones, and numeric and boolean keys are parsed
    // into fade, hole and xtiled.
    ASSERT_TRUE(ParseImageString(
        "file=\"hall/close.png\" source='0,10,10,20' corner='2,2,2,2' fade='128' hole='true' xtiled='true'", &info));
    EXPECT_TRUE(info.hasSource);
    EXPECT_EQ(Rect(0, 10, 10, 20), info.source);
    EXPECT_EQ(Rect(2, 2, 2, 2), info.corner);
    EXPECT_EQ(128, info.fade);
    EXPECT_TRUE(info.hole);
    EXPECT_TRUE(info.xtiled);

    EXPECT_FALSE(ParseImageString("", &info));
    // A string with keys but no file is refused, as is the empty string.
    EXPECT_FALSE(ParseImageString("dest='1,1,2,2'", &info));
}

TEST(AttributeTest, ControlsTakeTheLayoutVocabulary) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The Default element holds a whole attribute string, with its quotes escaped as &quot;, that
    // is applied to every Button. Attributes on the Button tag itself are applied on top of it.
    CControlUI* root = builder.Create(
        R"(<Window size="350,150" caption="0,0,0,40">
             <Font id="120" name="微软雅黑" size="12"/><Font id="160" name="微软雅黑" size="16" bold="true"/>
             <Default name="Button" value="textcolor=&quot;#FFFFFFFF&quot; bkcolor=&quot;#FF268FE6&quot;"/>
             <VerticalLayout name="main" bkcolor="#FF4998DA" bordercolor="#FF000000" bordersize="1">
               <Button name="ok" text="确定" hotbkcolor="#FF5AADED" userdata="u1" tag="42" tooltip="tip"
                       bkimage="file='a.png' dest='1,1,10,10'" font="160" enabled="false"/>
               <Label name="t" text="x" font="120" textpadding="16,0,0,0" align="right" textcolor="#FF0A0A0A"/>
               <Edit name="e" password="true" maxchar="20"/>
               <Option name="o" group="g" selected="true"/>
             </VerticalLayout></Window>)",
        nullptr, &pm);
    ASSERT_NE(nullptr, root);
    pm.AttachDialog(root);
    EXPECT_EQ(350, pm.GetInitSize().cx);
    EXPECT_EQ(Rect(0, 0, 0, 40), pm.GetCaptionRect());
    EXPECT_EQ(0xFF4998DAu, pm.FindControl("main")->GetBkColor());

    auto* ok = static_cast<CButtonUI*>(pm.FindControl("ok"));
    EXPECT_EQ("确定", ok->GetText());
    EXPECT_EQ(0xFF268FE6u, ok->GetBkColor());  // from the class defaults
    EXPECT_EQ(0xFFFFFFFFu, ok->GetTextColor());
    EXPECT_EQ(0xFF5AADEDu, ok->GetHotBkColor());
    EXPECT_EQ("u1", ok->GetUserData());
    EXPECT_EQ(42u, ok->GetTag());
    EXPECT_EQ("tip", ok->GetToolTip());
    EXPECT_EQ("file='a.png' dest='1,1,10,10'", ok->GetBkImage());
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_EQ(160, ok->GetFont());

    auto* label = static_cast<CLabelUI*>(pm.FindControl("t"));
    EXPECT_EQ(Rect(16, 0, 0, 0), label->GetTextPadding());
    EXPECT_TRUE(label->GetTextStyle() & DT_RIGHT);
    EXPECT_TRUE(static_cast<CEditUI*>(pm.FindControl("e"))->IsPasswordMode());
    EXPECT_TRUE(static_cast<COptionUI*>(pm.FindControl("o"))->IsSelected());

    // Fonts by id, scaled with the DPI, "微软雅黑" drawn with the installed CJK face.
    QFont f120 = pm.GetFont(120);
    EXPECT_EQ(12, f120.pixelSize());
    EXPECT_TRUE(pm.GetFont(160).bold());
    EXPECT_EQ(QString("WenQuanYi Micro Hei"), QFontInfo(f120).family());
    // Fonts and paddings are stored in 96-DPI units and scaled on read: 12 * 144 / 96 = 18 px, and
    // a padding of 16 becomes 24.
    pm.SetDPI(144);
    EXPECT_EQ(18, pm.GetFont(120).pixelSize());
    EXPECT_EQ(Rect(24, 0, 0, 0), label->GetTextPadding());
}

TEST(AttributeTest, UnknownTagIsSkippedWithItsChildrenAndTraced) {
    // Static storage lets the captureless lambda reach these after registration. The mutex
    // serialises appends from whichever thread emits a trace.
    static std::mutex mutex;
    static std::vector<std::string> lines;
    platform::SetTraceSink([](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    struct Callback : IDialogBuilderCallback {
        CControlUI* CreateControl(const std::string& name) override {
            // Returning nullptr for every other name leaves built-in tags to the builder, while an
            // unknown tag such as Bogus is dropped.
            return name == "MyLabel" ? new CLabelUI : nullptr;
        }
    } callback;
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(R"(<VerticalLayout><Bogus name="x"><Label name="inner"/></Bogus>
                                          <MyLabel name="mine"/><Label name="after"/></VerticalLayout>)",
                                      &callback, &pm);
    // The sink is cleared right after building, before any ASSERT can return early, so later tests
    // do not write into lines.
    platform::SetTraceSink(nullptr);
    ASSERT_NE(nullptr, root);
    pm.AttachDialog(root);
    EXPECT_EQ(nullptr, pm.FindControl("x"));
    EXPECT_EQ(nullptr, pm.FindControl("inner"));
    EXPECT_NE(nullptr, pm.FindControl("mine"));
    EXPECT_NE(nullptr, pm.FindControl("after"));
    bool traced = false;
    // Any captured line containing the message counts, whatever else it carries.
    for (const auto& line : lines) traced |= line.find("unknown control tag Bogus") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST(AttributeTest, BadLayoutsBuildNothing) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // An unclosed Label is malformed XML. A string without '<' is treated as a file path, and this
    // one does not exist.
    EXPECT_EQ(nullptr, builder.Create("<VerticalLayout><Label></VerticalLayout>", nullptr, &pm));
    EXPECT_EQ(nullptr, builder.Create("no_such_layout.xml", nullptr, &pm));
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<VerticalLayout>";
    for (int i = 0; i < 100; ++i) deep += "</VerticalLayout>";
    // Nesting 100 containers deep is refused as a whole rather than built partway.
    EXPECT_EQ(nullptr, builder.Create(deep, nullptr, &pm));
}

}  // namespace
