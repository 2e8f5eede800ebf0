// The window layer without a display: layout sections, theming and the picker grid, message box results,
// the corner notice, popup menus and the skin panel base.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "UiEnvironment.h"
#include "config/ConfigFile.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "platform/machine.h"
#include "support/TestFiles.h"
#include "ui/CDialogBase.h"
#include "ui/CMYLabelUI.h"
#include "ui/CUIRightBottom.h"
#include "ui/CWndSkin.h"
#include "ui/DlgTheme.h"
#include "ui/LayoutSectionStore.h"
#include "ui/MenuStore.h"
#include "ui/UIMessageBox.h"

using namespace uitest;

namespace {

// A window registered on the test thread standing in for the hall: records what it is sent.
struct FakeHall {
    struct Message {
        platform::UINT msg;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };
    // Messages posted to hwnd wait in this dispatcher until a test calls Pump on it. Sent messages
    // arrive at once, as SkinPanelTest relies on.
    std::shared_ptr<platform::ManualDispatcher> dispatcher = std::make_shared<platform::ManualDispatcher>();
    std::vector<Message> received;
    platform::WindowHandle hwnd = 0;
    FakeHall() {
        // Each message delivered to the window is recorded and answered with 0.
        hwnd = platform::RegisterWindow(dispatcher, [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
            received.push_back({m, w, l});
            return platform::LRESULT{0};
        });
        // Code under test addresses the hall through the session context, so this object takes
        // that place while it lives.
        GetSessionContext()->hallWindow = hwnd;
    }
    ~FakeHall() {
        // hallWindow is cleared unconditionally, so two FakeHalls alive at once would leave it at
        // 0 when either is destroyed.
        GetSessionContext()->hallWindow = 0;
        platform::UnregisterWindow(hwnd);
    }
};

// A fixed 1920x1040 work area at scale 1 makes corner notice positions exact numbers. Tests
// install it with SetDisplayInfo, and the last such test clears it.
class TestDisplay : public platform::DisplayInfo {
  public:
    int WorkAreaWidth() const override { return 1920; }
    int WorkAreaHeight() const override { return 1040; }
    int ScreenWidth() const override { return 1920; }
    double DisplayScale() const override { return 1.0; }
};

class PlainDialog : public CDialogBase {
  public:
    PlainDialog() : CDialogBase("main_empty.xml") {}
    std::vector<std::string> commands;
    // Each WM_MENU_COMMAND is recorded as "name|userData|text". Other messages are left unhandled
    // and return 0.
    platform::LRESULT HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM,
                                          bool& handled) override {
        if (msg == WM_MENU_COMMAND) {
            // wParam carries the packet's address. The packet is read before returning, and
            // nothing from it is kept.
            auto* packet = reinterpret_cast<const MenuCommandPacket*>(wParam);
            commands.push_back(packet->NameUtf8() + "|" + packet->UserDataUtf8() + "|" + packet->TextUtf8());
            handled = true;
        }
        return 0;
    }
};

// ---------------------------------------------------------------------------------------------------------------

TEST(LayoutSectionTest, BuildsSectionsAndSkipsUnknownTags) {
    LayoutSectionStore store;
    // Two sections share the name First, and Bogus is not a known control tag.
    ASSERT_TRUE(store.Load(R"(<Window>
        <First><Label name="a" text="甲"/><Bogus name="x"><Label name="hidden"/></Bogus>
          <HorizontalLayout name="row" height="20"><Button name="b"/><Label name="c"/></HorizontalLayout>
          <Button name="d" tag="7"/></First>
        <First><Label name="second"/></First></Window>)"));
    EXPECT_EQ(2u, store.SectionCount());
    dui::CPaintManagerUI pm;
    auto* root = new dui::CVerticalLayoutUI;
    pm.AttachDialog(root);
    EXPECT_TRUE(store.BuildSection(root, "First"));
    // b and c are children of row, so the root holds only three controls.
    EXPECT_EQ(3, root->GetCount());  // a, row, d: the unknown tag and its child are skipped
    EXPECT_EQ("甲", pm.FindControl("a")->GetText());
    EXPECT_EQ(nullptr, pm.FindControl("x"));
    EXPECT_EQ(nullptr, pm.FindControl("hidden"));
    EXPECT_EQ(nullptr, pm.FindControl("second"));  // the first section of a name wins
    EXPECT_EQ(pm.FindControl("row"), pm.FindControl("c")->GetParent());
    // The tag attribute is read as a number.
    EXPECT_EQ(7u, pm.FindControl("d")->GetTag());

    auto* other = new dui::CVerticalLayoutUI;
    // other joins root's tree, so pm's dialog owns it.
    root->Add(other);
    EXPECT_FALSE(store.BuildSection(other, "first"));  // names are case-sensitive
    EXPECT_EQ(0, other->GetCount());
    // A root other than Window is refused with false, just as text that is not XML is.
    EXPECT_FALSE(store.Load("<Sections><A/></Sections>"));
    EXPECT_FALSE(store.Load("not xml"));
}

TEST(LayoutSectionTest, CompiledInDocumentHasEverySection) {
    // Every section that a window class loads by name must be present in the store built into the
    // program.
    for (const char* name : {"CWaitProgress", "CWndGiftInfo", "CWndMemberInfo", "CWndpzResult", "CUIRightBottom",
                             "CDlgVideo", "CWndLogout", "UIMessageBox", "DlgAbout", "DlgRoomLock"})
        EXPECT_TRUE(GetLayoutSectionStore().HasSection(name)) << name;
}

// ---------------------------------------------------------------------------------------------------------------

TEST(MenuTest, ItemsOfASection) {
    std::vector<MenuItem> tray = GetMenuItems("main_tray");
    // Seven items, with the separator at index 4.
    ASSERT_EQ(7u, tray.size());
    EXPECT_EQ("official_web", tray[0].name);
    EXPECT_EQ("访问官网", tray[0].text);
    EXPECT_TRUE(tray[4].IsSeparator());
    EXPECT_EQ("main_exit", tray[6].name);
    // Ids are consecutive within one call.
    for (std::size_t i = 1; i < tray.size(); ++i) EXPECT_EQ(tray[i - 1].id + 1, tray[i].id);
    // Items come back from the store disabled; callers set enabled themselves, as the later tests
    // do.
    EXPECT_FALSE(tray[0].enabled);
    // A second call hands out new ids above the previous call's last, so ids never repeat between
    // calls.
    EXPECT_GT(GetMenuItems("main_tray")[0].id, tray[6].id);  // a running number

    std::vector<MenuItem> system = GetMenuItems("main_systemmenu");
    ASSERT_EQ(3u, system.size());
    // Trailing spaces in an item's text are kept as stored.
    EXPECT_EQ("访问官网   ", system[0].text);
    EXPECT_EQ("用户协议  ", system[2].text);
    EXPECT_EQ(17u, GetMenuItems("room_member").size());
    EXPECT_TRUE(GetMenuItems("no_such_menu").empty());
    // Section names are case-sensitive.
    EXPECT_TRUE(GetMenuItems("Main_tray").empty());
}

TEST(MenuTest, PopupsOpenUpwards) {
    std::vector<MenuItem> tray = GetMenuItems("main_tray");
    // At 96 DPI, six rows of 30 and a separator of 10 make 190, so the menu's top is 800 - 190 =
    // 610. At 144 DPI the same parts grow to 45 and 15.
    EXPECT_EQ(610, PopupMenuTop(tray, 800, 96));
    EXPECT_EQ(800 - (6 * 45 + 15), PopupMenuTop(tray, 800, 144));
}

TEST(MenuTest, ChoiceReachesTheOwnerAsAPacketAndOnlyOnePopupIsOpen) {
    PlainDialog owner;
    owner.Create(0, "owner", dui::WS_POPUP | dui::WS_VISIBLE, 0);
    std::vector<MenuItem> items = GetMenuItems("main_tray");
    for (MenuItem& item : items) item.enabled = item.name != "report_web";
    items[5].checked = true;
    // The menu is shown at x 100 with its bottom at y 800, and carries the user data "room 12".
    ShowPopupMenu(&owner.PaintManager(), "room 12", items, 100, 800);
    dui::WindowImplBase* menu = GetOpenPopupMenu();
    ASSERT_NE(nullptr, menu);
    // 152 is the 150 width plus a border of 1 on each side. The 192 height is the 190 of rows and
    // separator plus the border, so the bottom lands at 802.
    EXPECT_EQ(dui::Rect(100, 610, 252, 802), menu->GetWindowRect());  // 150 wide, rows and a separator, border

    // A second ShowPopupMenu replaces the first, and GetOpenPopupMenu returns the new one.
    ShowPopupMenu(&owner.PaintManager(), "again", items, 50, 700);
    dui::WindowImplBase* second = GetOpenPopupMenu();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(50, second->GetWindowRect().left);

    // At the screen's right edge (a tray in the corner) the menu opens to the left of the pointer.
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    ShowPopupMenu(&owner.PaintManager(), "edge", items, screen.right() - 10, 700);
    dui::Rect edge = GetOpenPopupMenu()->GetWindowRect();
    // When the menu would run past the screen's right edge, it opens with its right edge at the
    // pointer: left = x - 152.
    EXPECT_EQ(screen.right() - 10 - 152, edge.left);
    EXPECT_LE(edge.right, screen.right() + 1);
    ShowPopupMenu(&owner.PaintManager(), "again", items, 50, 700);
    second = GetOpenPopupMenu();

    // The press on the disabled item sends nothing, so only one command is expected below.
    Click(second, "report_web");  // disabled: nothing
    Click(second, "changeskin");
    // The command reaches the owner through the event loop, so the test pumps until it lands.
    EXPECT_TRUE(PumpUntil([&] { return !owner.commands.empty(); }));
    ASSERT_EQ(1u, owner.commands.size());
    // The packet holds the item's name, the user data given to the last ShowPopupMenu, and the
    // item's text.
    EXPECT_EQ("changeskin|again|更换皮肤", owner.commands[0]);
    // Choosing an item also closes the popup through the event loop.
    EXPECT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() == nullptr; }));
}

TEST(MenuTest, KeysWalkChooseAndCloseAnOpenPopup) {
    PlainDialog owner;
    owner.Create(0, "owner", dui::WS_POPUP | dui::WS_VISIBLE, 0);
    std::vector<MenuItem> items = GetMenuItems("main_tray");
    for (MenuItem& item : items) item.enabled = item.name != "report_web";
    // &K marks K as this item's key letter.
    for (MenuItem& item : items)
        if (item.name == "changeskin") item.text = "更换皮肤(&K)";
    std::vector<std::string> enabled;
    for (const MenuItem& item : items)
        if (item.enabled && !item.IsSeparator()) enabled.push_back(item.name);
    ASSERT_GE(enabled.size(), 4u);
    auto focused = [] {
        dui::CControlUI* focus = GetOpenPopupMenu()->PaintManager().GetFocus();
        return focus ? focus->GetName() : std::string();
    };
    // Keys go straight to the popup's paint manager. The result tells whether the key was handled.
    auto key = [](int vk) { return GetOpenPopupMenu()->PaintManager().OnKeyDown(vk, false); };

    // Down and Up walk the enabled items (the disabled one and the separator are skipped), round both ways;
    // Return chooses the focused item.
    CloseOpenPopupMenu();
    ShowPopupMenu(&owner.PaintManager(), "keys", items, 100, 800);
    ASSERT_NE(nullptr, GetOpenPopupMenu());
    // Trace: the first Down focuses enabled[0], so nothing has focus when the popup opens. The
    // next Down gives [1]. Two Ups reach [0] and then wrap to the last item. Two Downs wrap to [0]
    // and then reach [1].
    EXPECT_TRUE(key(dui::VK_DOWN));
    EXPECT_EQ(enabled[0], focused());
    key(dui::VK_DOWN);
    EXPECT_EQ(enabled[1], focused());
    key(dui::VK_UP);
    key(dui::VK_UP);
    EXPECT_EQ(enabled.back(), focused());
    key(dui::VK_DOWN);
    key(dui::VK_DOWN);
    EXPECT_EQ(enabled[1], focused());
    EXPECT_TRUE(key(dui::VK_RETURN));
    EXPECT_TRUE(PumpUntil([&] { return !owner.commands.empty(); }));
    ASSERT_EQ(1u, owner.commands.size());
    // Only the start of the command is compared: the name, "|", the 4 characters of "keys" and
    // "|", which make 6 characters after the name. The text after that is not checked.
    EXPECT_EQ(enabled[1] + "|keys|", owner.commands[0].substr(0, enabled[1].size() + 6));
    EXPECT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() == nullptr; }));

    // The marked letter chooses its item at once, in either case of the text.
    ShowPopupMenu(&owner.PaintManager(), "letter", items, 100, 800);
    // A letter that no item marks is not handled and leaves the popup open.
    EXPECT_FALSE(key('Q'));  // no item is marked Q: nothing
    EXPECT_NE(nullptr, GetOpenPopupMenu());
    // K matches the &K mark, and changeskin is chosen at once, without Return.
    EXPECT_TRUE(key('K'));
    EXPECT_TRUE(PumpUntil([&] { return owner.commands.size() == 2; }));
    // The text carries the & mark exactly as given.
    EXPECT_EQ("changeskin|letter|更换皮肤(&K)", owner.commands.back());
    EXPECT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() == nullptr; }));

    // Esc closes it without a choice, through the window's real key path too.
    ShowPopupMenu(&owner.PaintManager(), "escape", items, 100, 800);
    key(dui::VK_DOWN);
    // Escape is handled and closes the popup without sending any command.
    EXPECT_TRUE(key(dui::VK_ESCAPE));
    EXPECT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() == nullptr; }));
    ShowPopupMenu(&owner.PaintManager(), "escape", items, 100, 800);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The same close is done again through a real Qt key event sent to the popup's widget.
    QApplication::sendEvent(GetOpenPopupMenu()->GetWidget(), &press);
    EXPECT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() == nullptr; }));
    // Extra pumping lets any late command arrive before counting. Two commands means neither
    // Escape chose anything.
    Pump(50);
    EXPECT_EQ(2u, owner.commands.size());
}

TEST(MenuTest, PacketFieldsSitAtTheirOffsetsAndAreCut) {
    // The packet is one char16_t array. The name starts at index 0, the user data at 256 and the
    // text at 1280, and each field ends with a zero.
    MenuCommandPacket packet("name", std::string(2000, 'u'), "文字");
    EXPECT_EQ(u'n', packet.data[0]);
    EXPECT_EQ(0, packet.data[4]);
    EXPECT_EQ(u'u', packet.data[256]);
    // The user data field spans 1024 units, from 256 to 1279. The 2000 'u' characters are cut to
    // 1023, which leaves one unit for the ending zero.
    EXPECT_EQ(1023u, packet.UserData().size());
    EXPECT_EQ(u'文', packet.data[1280]);
    EXPECT_EQ("文字", packet.TextUtf8());
}

// ---------------------------------------------------------------------------------------------------------------

// The notice's own size follows the DPI; it still sits 2 px from the right of the work area, on its bottom.
TEST(CornerNoticeTest, SizeFollowsTheDpi) {
    struct Case {
        int dpi;
        dui::Rect place;
    } cases[] = {{96, {1618, 910, 1918, 1040}},
                 {120, {1543, 878, 1918, 1040}},
                 {144, {1468, 845, 1918, 1040}},
                 {192, {1318, 780, 1918, 1040}}};
    for (const Case& c : cases) EXPECT_EQ(c.place, CornerNoticeRect(1920, 1040, c.dpi)) << c.dpi;

    FakeHall hall;
    platform::SetDisplayInfo(std::make_shared<TestDisplay>());
    // Releasing first makes the next ShowCornerNotice create the window anew while dpi is 144.
    ReleaseCornerNotice();
    SessionContext* context = GetSessionContext();
    context->dpi = 144;
    ShowCornerNotice("您有新消息,请点击查看详情", kCornerTypeMessages);
    // dpi is set back at once; the notice keeps the DPI it was made with, as GetDPI shows.
    context->dpi = 96;
    CUIRightBottom* notice = GetCornerNotice();
    ASSERT_NE(nullptr, notice);
    const dui::Rect place = CornerNoticeRect(1920, 1040, 144);
    // 450x195 is 300x130 scaled by 144/96.
    EXPECT_EQ(QRect(place.left, place.top, 450, 195), notice->GetWidget()->geometry());
    EXPECT_EQ(144, notice->PaintManager().GetDPI());
    QDir().mkpath(LH_SCREENSHOT_DIR);
    // The picture is written to the screenshot folder for inspection; nothing compares it.
    notice->GetWidget()->grab().save(QString(LH_SCREENSHOT_DIR) + "/dpi144_notice.png");
    ReleaseCornerNotice();
}

TEST(CornerNoticeTest, PlacementDotsAndRows) {
    FakeHall hall;
    platform::SetDisplayInfo(std::make_shared<TestDisplay>());
    // Without a dpi argument, the rectangle is the 96 DPI one.
    EXPECT_EQ(dui::Rect(1618, 910, 1918, 1040), CornerNoticeRect(1920, 1040));
    ShowCornerNotice("正在连接", kCornerTypeWait);
    CUIRightBottom* notice = GetCornerNotice();
    ASSERT_NE(nullptr, notice);
    EXPECT_EQ(QRect(1618, 910, 300, 130), notice->GetWidget()->geometry());
    dui::CPaintManagerUI& pm = notice->PaintManager();
    dui::CControlUI* text = pm.FindControl("label_text");
    ASSERT_NE(nullptr, text);
    // A wait notice hides its close button and starts the dots timer.
    EXPECT_FALSE(pm.FindControl("button_close")->IsVisible());
    EXPECT_TRUE(notice->HasTimer(kCornerDotsTimer));
    EXPECT_TRUE(PumpUntil([&] { return notice->GetDotCount() >= 3; }));
    // The timer appends the dots, so the text is the message followed by as many dots as
    // GetDotCount reports.
    EXPECT_EQ("正在连接" + std::string(notice->GetDotCount(), '.'), text->GetText());

    // A plain notice keeps the dots running and shows the close button again.
    ShowCornerNotice("已连接", kCornerTypePlain);
    EXPECT_TRUE(notice->HasTimer(kCornerDotsTimer));
    EXPECT_TRUE(pm.FindControl("button_close")->IsVisible());
    // Stop ends the timer and shows the text with no dots.
    ShowCornerNotice("完成", kCornerTypeStop);
    EXPECT_FALSE(notice->HasTimer(kCornerDotsTimer));
    EXPECT_EQ("完成", text->GetText());

    // The view/back row: shown by 41, left visible by a later plain notice.
    EXPECT_FALSE(pm.FindControl("layout_detail")->IsVisible());
    ShowCornerNotice("您有新消息", kCornerTypeCenter);
    EXPECT_TRUE(pm.FindControl("layout_detail")->IsVisible());
    ShowCornerNotice("普通", kCornerTypePlain);
    EXPECT_TRUE(pm.FindControl("layout_detail")->IsVisible());
    ShowCornerNotice("您有新消息", kCornerTypeMessages);
    // The view button posts WM_HALL_COMMAND with the corner action and the notice's type. The post
    // waits until the hall's dispatcher is pumped, and the notice stays up.
    Click(notice, "btn_detail");
    hall.dispatcher->Pump();
    ASSERT_EQ(1u, hall.received.size());
    EXPECT_EQ(WM_HALL_COMMAND, hall.received[0].msg);
    EXPECT_EQ(static_cast<platform::WPARAM>(HALL_CMD_CORNER_ACTION), hall.received[0].wParam);
    EXPECT_EQ(kCornerTypeMessages, hall.received[0].lParam);
    EXPECT_TRUE(notice->IsWindowVisible());

    // The theme colour goes to the text and the frame.
    ApplyCornerNoticeTheme();
    EXPECT_EQ(0xFF4998DAu, pm.FindControl("mainlayout")->GetBorderColor());

    ShowCornerNotice("请稍候", kCornerTypeWait);
    Click(notice, "button_close");  // hidden while the close button is hidden: nothing
    EXPECT_TRUE(notice->IsWindowVisible());
    ShowCornerNotice("请稍候", kCornerTypePlain);
    Click(notice, "button_close");
    // Closing hides the window and stops the dots timer.
    EXPECT_FALSE(notice->IsWindowVisible());
    EXPECT_FALSE(notice->HasTimer(kCornerDotsTimer));
    ShowCornerNotice("再来", kCornerTypePlain);
    EXPECT_EQ(notice, GetCornerNotice());  // one window, reused
    // The return button hides the notice as well.
    Click(notice, "btn_return");
    EXPECT_FALSE(notice->IsWindowVisible());
    // Clears the test display info so that it does not carry into later tests.
    platform::SetDisplayInfo(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------

// Clicks a button of the message box once it is up.
void AnswerMessageBox(const std::string& button) {
    // The answer is queued 20 ms ahead because the routine under test blocks in its own loop until
    // the box closes, and the timer fires inside that loop. "wm" closes the widget directly
    // instead of clicking a button.
    QTimer::singleShot(20, [button] {
        dui::WindowImplBase* box = FindWindow("messagebox");
        if (!box) return;
        if (button == "wm")
            box->GetWidget()->close();
        else
            Click(box, button);
    });
}

TEST(MessageBoxTest, ResultsOfTheRoutines) {
    struct {
        int mode;
        const char* answer;
        int result;
    } cases[] = {{1, "btnconfirm", 1}, {1, "btncancel", 0}, {1, "btnclose", 0}, {1, "wm", 0}, {0, "btnconfirm", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        AnswerMessageBox(c.answer);
        EXPECT_EQ(c.result, AskUser(0, "确认", "确定退出房间吗？", c.mode));
    }
}

TEST(MessageBoxTest, ModeTitleTextAndIcon) {
    bool checked = false;
    // The checks run inside the box's modal loop, so ShowErrorNotice returns only after the click
    // at the end. checked proves that the timer ran.
    QTimer::singleShot(20, [&] {
        dui::WindowImplBase* box = FindWindow("messagebox");
        ASSERT_NE(nullptr, box);
        dui::CPaintManagerUI& pm = box->PaintManager();
        EXPECT_EQ("提示", pm.FindControl("label_title")->GetText());
        EXPECT_EQ("出错了", pm.FindControl("MessageText")->GetText());
        EXPECT_EQ("MYLabelUI", pm.FindControl("MessageText")->GetClass());
        EXPECT_TRUE(pm.FindControl("btnconfirm")->IsVisible());
        EXPECT_FALSE(pm.FindControl("btncancel")->IsVisible());
        EXPECT_EQ("common/error.png", pm.FindControl("btn_icon")->GetBkImage());
        EXPECT_EQ(0xFF4998DAu, pm.FindControl("mainlayout")->GetBkColor());
        checked = true;
        Click(box, "btnconfirm");
    });
    ShowErrorNotice("出错了");
    EXPECT_TRUE(checked);
}

// ---------------------------------------------------------------------------------------------------------------

ThemeRecord Theme(int id, const char16_t* primary) {
    ThemeRecord t;
    t.id = id;
    // The name ends in the id's digit. This holds only for ids 0 to 9, since a single character is
    // added to u'0'.
    t.name = u"主题" + std::u16string(1, static_cast<char16_t>(u'0' + id));
    t.primary = primary;
    t.button = u"#FF112233";
    t.buttonHot = u"#FF445566";
    t.pickerImage = u"pick.png";
    t.mainImage = u"main.png";
    // imageRight and imageBottom become the corner of the main picture's dest, as in
    // dest='0,0,1040,300'.
    t.imageRight = 1040;
    t.imageBottom = 300;
    return t;
}

// Each test starts from the built-in theme alone and leaves the shared context's table and skin as it found them.
class ThemeTest : public testing::Test {
  protected:
    void SetUp() override {
        SessionContext* context = GetSessionContext();
        // Copies are kept for TearDown. The table is then emptied, leaving only the built-in
        // theme, and the skin id is set to 0.
        savedTable_ = context->ThemeTable();
        savedSkin_ = context->SkinId();
        context->SetThemeTable({});
        context->SetSkinId(0);
    }
    void TearDown() override {
        GetSessionContext()->SetThemeTable(savedTable_);
        GetSessionContext()->SetSkinId(savedSkin_);
    }
    static void PutSixThemes() {
        const char16_t* colours[] = {u"#FFE05A5A", u"#FF3CB371", u"#FF8A63D2",
                                     u"#FFF0A030", u"#FF2FA3A0", u"#FF5A6E8A"};
        // Ids 1 to 6; id - 1 indexes the colours, so theme 3 gets the third colour.
        for (int id = 1; id <= 6; ++id) GetSessionContext()->PutTheme(Theme(id, colours[id - 1]));
    }

  private:
    std::map<int, ThemeRecord> savedTable_;
    int savedSkin_ = 0;
};

// One entry per child of wndbody: the child count of a horizontal row, or -1 for any other child,
// such as the filler.
std::vector<int> RowSizes(DlgTheme& picker) {
    std::vector<int> rows;
    auto* body = static_cast<dui::CContainerUI*>(picker.PaintManager().FindControl("wndbody"));
    for (int i = 0; i < body->GetCount(); ++i) {
        auto* row = dynamic_cast<dui::CHorizontalLayoutUI*>(body->GetItemAt(i));
        rows.push_back(row ? row->GetCount() : -1);
    }
    return rows;
}

TEST_F(ThemeTest, OnlyTheDefaultGivesAnEmptyGrid) {
    DlgTheme picker;
    picker.Create(0, "", dui::WS_POPUP | dui::WS_VISIBLE, 0);
    EXPECT_TRUE(picker.GridBuilt());
    EXPECT_EQ(std::vector<int>{-1}, RowSizes(picker));  // the filler only
    EXPECT_EQ("主题", picker.PaintManager().FindControl("label_title")->GetText());
}

TEST_F(ThemeTest, GridRowsClicksAndTheSavedChoice) {
    FakeHall hall;
    SessionContext* context = GetSessionContext();
    PutSixThemes();
    DlgTheme picker;
    picker.Create(0, "", dui::WS_POPUP | dui::WS_VISIBLE, 0);
    // Six themes make a row of five and a row of one, followed by the filler.
    EXPECT_EQ((std::vector<int>{5, 1, -1}), RowSizes(picker));
    std::vector<dui::CControlUI*> buttons = picker.GridButtons();
    ASSERT_EQ(6u, buttons.size());
    // The tag holds the theme id; the third button is theme 3 with the third colour.
    EXPECT_EQ(3u, buttons[2]->GetTag());
    EXPECT_EQ(0xFF8A63D2u, buttons[2]->GetBkColor());
    EXPECT_EQ("主题3", buttons[2]->GetToolTip());
    // At 96 DPI the picker picture gets dest 1,1,100,100; the 144 DPI test expects 150 for the
    // same corner.
    EXPECT_EQ("file='" + GetWorkingPaths().skinFolder + "/res_theme/pick.png' dest='1,1,100,100'",
              buttons[2]->GetBkImage());

    // The layout runs first so that GetPos is current. The press lands 5 px inside the button's
    // top-left corner.
    picker.PaintManager().DoLayout();
    dui::Rect r = buttons[2]->GetPos();
    picker.PaintManager().OnButtonDown({r.left + 5, r.top + 5}, false);
    picker.PaintManager().OnButtonUp({r.left + 5, r.top + 5});
    // The click sets the skin id, writes it to the config as text, and posts HALL_CMD_THEME to the
    // hall.
    EXPECT_EQ(3, context->SkinId());
    EXPECT_EQ("3", ReadConfigString(kKeySkinId));
    hall.dispatcher->Pump();
    ASSERT_EQ(1u, hall.received.size());
    EXPECT_EQ(static_cast<platform::WPARAM>(HALL_CMD_THEME), hall.received[0].wParam);
    // The picker shows its own picture of the new theme.
    EXPECT_NE(std::string::npos, picker.PaintManager().FindControl("mainlayout")->GetBkImage().find("pick.png"));

    // The current theme again: nothing changes, nothing is posted.
    picker.PaintManager().OnButtonDown({r.left + 5, r.top + 5}, false);
    picker.PaintManager().OnButtonUp({r.left + 5, r.top + 5});
    hall.dispatcher->Pump();
    // Still one message after pumping.
    EXPECT_EQ(1u, hall.received.size());

    Click(&picker, "btnclose");
    // The close button hides the picker without closing it.
    EXPECT_FALSE(picker.IsWindowVisible());
    EXPECT_FALSE(picker.IsClosed());
    context->SetSkinId(0);
}

TEST_F(ThemeTest, Dpi144ScalesTheLogoAndThePickerPictures) {
    SessionContext* context = GetSessionContext();
    PutSixThemes();
    // DPI is taken when the window is created. It is set back right after, and the picker keeps
    // 144.
    context->dpi = 144;
    DlgTheme picker;
    picker.Create(0, "", dui::WS_POPUP | dui::WS_VISIBLE, 0);
    context->dpi = 96;
    EXPECT_EQ(144, picker.PaintManager().GetDPI());
    // The logo's dest rectangle comes out already scaled for 144 DPI.
    EXPECT_EQ("file='hall/logo.png' dest='3,2,46,42'", picker.PaintManager().FindControl("caption_text")->GetBkImage());
    std::vector<dui::CControlUI*> buttons = picker.GridButtons();
    ASSERT_FALSE(buttons.empty());
    // 100 at 96 DPI times 1.5 gives 150.
    EXPECT_NE(std::string::npos, buttons[0]->GetBkImage().find("dest='1,1,150,150'"));
    // Sizes from the layout scale with the window.
    EXPECT_EQ(150, buttons[0]->GetFixedWidth());
}

TEST_F(ThemeTest, MissingSkinIdLeavesTheLayoutsOwnLook) {
    SessionContext* context = GetSessionContext();
    PutSixThemes();
    // 7 plus the theme count lies past every id in the table, so no theme matches the skin id.
    context->SetSkinId(7 + static_cast<int>(context->ThemeCount()));
    PlainDialog dialog;
    dialog.Create(0, "d", dui::WS_POPUP, 0);
    dui::CControlUI* main = dialog.PaintManager().FindControl("mainlayout");
    std::uint32_t own = main->GetBkColor();
    std::string ownImage = main->GetBkImage();
    // When no theme matches the skin id, ApplyTheme leaves the colour and image the layout loaded.
    dialog.ApplyTheme();
    EXPECT_EQ(own, main->GetBkColor());
    EXPECT_EQ(ownImage, main->GetBkImage());

    context->SetSkinId(2);
    dialog.ApplyTheme();
    // Theme 2's primary colour becomes the background; the main image takes its dest from
    // imageRight and imageBottom.
    EXPECT_EQ(0xFF3CB371u, main->GetBkColor());
    EXPECT_EQ("file='" + GetWorkingPaths().skinFolder + "/res_theme/main.png' dest='0,0,1040,300'", main->GetBkImage());
    auto* close = static_cast<dui::CButtonUI*>(dialog.PaintManager().FindControl("btnclose"));
    // The close button takes its colours from the theme's button and buttonHot.
    EXPECT_EQ(0xFF112233u, close->GetBkColor());
    EXPECT_EQ(0xFF445566u, close->GetHotBkColor());
    context->SetSkinId(0);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(LabelTest, MyLabelWrapsItsText) {
    dui::CPaintManagerUI pm;
    auto* label = new CMYLabelUI;
    label->SetText("这是一段很长的提示文字，需要在标签里自动换行显示出来才行");
    pm.AttachDialog(label);
    // 120 px is far narrower than the text on one line, so it must wrap.
    pm.SetClientSize({120, 80});
    pm.DoLayout();
    QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    pm.Paint(painter, {0, 0, 120, 80});
    painter.end();
    // Counts pixels darker than grey 100 in rows from..to, across the full width. More than 20 is
    // taken as text on those rows.
    auto darkRows = [&](int from, int to) {
        int dark = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 120; ++x) dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_GT(darkRows(0, 18), 20);
    EXPECT_GT(darkRows(20, 40), 20);  // a second line
}

// A word longer than the line (an address, a long Latin word) breaks where it must instead of running out of
// the label, which clips it.
TEST(LabelTest, MyLabelBreaksWordsLongerThanTheLine) {
    // Each text is a long unbroken run, which needs three lines at 120 px only if it is broken
    // inside words.
    const char* const texts[] = {
        "http://www.example.com/downloads/lanternhall-setup-latest.exe",
        "Pneumonoultramicroscopicsilicovolcanoconiosis",
        "see https://updates.example.org/a/very/long/path/to/the/new/version",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        dui::CPaintManagerUI pm;
        auto* label = new CMYLabelUI;
        label->SetText(text);
        pm.AttachDialog(label);
        pm.SetClientSize({120, 80});
        pm.DoLayout();
        QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        pm.Paint(painter, {0, 0, 120, 80});
        painter.end();
        auto dark = [&](int from, int to) {
            int n = 0;
            for (int y = from; y < to; ++y)
                for (int x = 0; x < 120; ++x) n += qGray(image.pixel(x, y)) < 100;
            return n;
        };
        EXPECT_GT(dark(20, 40), 20) << "the rest of the word goes on a second line";
        EXPECT_GT(dark(40, 60), 20) << "and a third";
    }
}

// The message window grows to the lines its message needs (the new-version notice with its address), about its
// centre; a short message keeps the layout's size. At 96 and 144 DPI.
TEST(MessageBoxTest, GrowsToFitALongMessage) {
    // The message has three lines: the text, a version line and a long address.
    const std::string notice = std::string("发现有新的版本，需要升级。") + "\n" + "1.2.0 (2026-12-01)\n" +
                               "https://downloads.example.com/lanternhall/releases/lanternhall-1.2.0-setup.exe";
    struct Case {
        int dpi;
        std::string text;
        bool grows;
    } cases[] = {{96, "短消息", false}, {96, notice, true}, {144, "短消息", false}, {144, notice, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi: " << c.text);
        SessionContext* context = GetSessionContext();
        context->dpi = c.dpi;
        UIMessageBox box;
        box.SetButtonMode(0);
        box.SetMessage(c.text);
        box.Create(0, "messagebox", dui::WS_POPUP, dui::WS_EX_TOOLWINDOW);
        // The centre is taken after centring but before showing. The box may grow when shown, and
        // must stay within 2 px of this point.
        box.CenterWindow();
        const QPoint centre = box.GetWidget()->geometry().center();
        box.ShowWindow(true);
        // dpi is set back once the box has been created; the box keeps its own.
        context->dpi = 96;
        QApplication::processEvents();
        QWidget* widget = box.GetWidget();
        // 350x150 at 96 DPI, scaled by dpi/96: for example, 525x225 at 144.
        const QSize layoutSize = QSize(350, 150) * c.dpi / 96;
        EXPECT_EQ(layoutSize.width(), widget->width());
        if (c.grows)
            EXPECT_GT(widget->height(), layoutSize.height());
        else
            EXPECT_EQ(layoutSize.height(), widget->height());
        EXPECT_LE((widget->geometry().center() - centre).manhattanLength(), 2) << "stays centred";
        dui::CPaintManagerUI& pm = box.PaintManager();
        // The paint manager is sized to the widget so that the label's rectangle matches what is
        // shown.
        pm.SetClientSize({widget->width(), widget->height()});
        pm.DoLayout();
        auto* label = dynamic_cast<CMYLabelUI*>(pm.FindControl("MessageText"));
        ASSERT_NE(nullptr, label);
        const dui::Rect r = label->GetPos();
        // The text's height at the label's width must fit within the label's height.
        EXPECT_LE(label->TextHeight(r.Width()), r.Height()) << "every line shows";
        if (c.dpi == 144 && c.grows) {
            QDir().mkpath(LH_SCREENSHOT_DIR);
            widget->grab().save(QString(LH_SCREENSHOT_DIR) + "/dpi144_message.png");
        }
        box.Close(0);
    }
}

// ---------------------------------------------------------------------------------------------------------------

class TestPanel : public CWndSkin {
  public:
    // A panel on main_empty.xml tied to a host window. It records each mouse-down it receives.
    explicit TestPanel(platform::WindowHandle host) : CWndSkin(host, "main_empty.xml") {}
    void OnSkinMouseDown(platform::WPARAM, int x, int y) override { downs.push_back({x, y}); }
    std::vector<dui::Point> downs;
};

TEST(SkinPanelTest, PressesReachTheHostFirst) {
    FakeHall host;
    TestPanel panel(host.hwnd);
    panel.Create(0, "panel", dui::WS_POPUP | dui::WS_VISIBLE, 0, 0, 0, 300, 200);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 120), QPointF(40, 120), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once. The host receives WM_THEME_NOTIFY carrying the point packed by
    // MakeLParam, and OnSkinMouseDown receives the same point.
    QApplication::sendEvent(panel.GetWidget(), &press);
    ASSERT_EQ(1u, host.received.size());  // sent: handled on the spot
    EXPECT_EQ(WM_THEME_NOTIFY, host.received[0].msg);
    EXPECT_EQ(dui::MakeLParam(40, 120), host.received[0].lParam);
    ASSERT_EQ(1u, panel.downs.size());
    EXPECT_EQ(40, panel.downs[0].x);
    EXPECT_EQ(120, panel.downs[0].y);
}

}  // namespace
