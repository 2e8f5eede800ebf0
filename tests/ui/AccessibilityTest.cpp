// What a screen reader is told about our windows: roles, names, states and rectangles of the windowless
// controls, the tab strip and the member list's rows, read in-process through Qt's interfaces and, when an
// accessibility bus runs (tests/ui/with-atspi-bus.sh), from outside over AT-SPI with pyatspi.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "UiEnvironment.h"
#include "context/MemberInfo.h"
#include "dui/Accessibility.h"
#include "login/CMainLogin.h"
#include "ui/CMemberList1.h"
#include "ui/CUICheckBox.h"
#include "ui/CUIItemButton.h"
#include "ui/IMemberListOwner.h"
#include "ui/UITabButton.h"
#include "ui/UiAccessibility.h"

using namespace uitest;

namespace {

// One accessible object as it was during a walk: role, name, state and rect are copies taken at
// that moment, while iface is kept so a test can query the live object again after the controls
// change.
struct Node {
    QAccessible::Role role;
    std::string name;
    QAccessible::State state;
    QRect rect;
    QAccessibleInterface* iface;
};

// Depth-first and pre-order: each node is appended before its children, so the root comes first
// and every parent precedes its subtree. The depth check stops recursion after 21 levels. A failed
// ASSERT_NE returns only from this level of Walk, and the loop one level up goes on with the next
// sibling.
void Walk(QAccessibleInterface* iface, std::vector<Node>& out, int depth = 0) {
    if (!iface || depth > 20) return;
    out.push_back({iface->role(), iface->text(QAccessible::Name).toStdString(), iface->state(), iface->rect(), iface});
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        ASSERT_NE(nullptr, child) << "child " << i << " of " << iface->text(QAccessible::Name).toStdString();
        // Every child names its parent: readers walk both ways.
        EXPECT_EQ(iface, child->parent()) << child->text(QAccessible::Name).toStdString();
        // The index the parent reports must equal the position child(i) returned, so a reader that
        // reaches a child through its parent can place it among its siblings.
        EXPECT_EQ(i, iface->indexOfChild(child)) << child->text(QAccessible::Name).toStdString();
        Walk(child, out, depth + 1);
    }
}

std::vector<Node> Tree(QWidget* widget) {
    std::vector<Node> nodes;
    Walk(QAccessible::queryAccessibleInterface(widget), nodes);
    return nodes;
}

// Returns the first node in walk order that has exactly this role and name, or nullptr. The
// pointer points into nodes, so it is valid only while that vector lives unchanged.
const Node* Find(const std::vector<Node>& nodes, QAccessible::Role role, const std::string& name) {
    auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.role == role && n.name == name; });
    return it == nodes.end() ? nullptr : &*it;
}

// Roles print as their enum numbers, one line per node, for failure messages.
std::string Dump(const std::vector<Node>& nodes) {
    std::ostringstream out;
    for (const Node& n : nodes) out << "  role " << n.role << " \"" << n.name << "\"\n";
    return out.str();
}

// Turns the control's window-relative left, top, right and bottom into a screen rect; for example
// 20, 40, 120, 70 gives a 100 by 30 rect whose corner is the widget's point (20, 40) mapped to
// global coordinates.
QRect ScreenRect(dui::WindowImplBase* window, const std::string& name) {
    dui::Rect r = window->PaintManager().FindControl(name)->GetPos();
    return {window->GetWidget()->mapToGlobal(QPoint(r.left, r.top)), QSize(r.right - r.left, r.bottom - r.top)};
}

// Each test gets a new login window that is created, centred, shown and laid out, so controls have
// positions before the tree is read. TearDown runs the event loop between closing and destroying
// the window, and again after.
struct LoginFixture : ::testing::Test {
    std::unique_ptr<CMainLogin> login;
    void SetUp() override {
        login = std::make_unique<CMainLogin>();
        login->Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
        login->CenterWindow();
        login->ShowWindow(true, true);
        Pump(50);
        login->PaintManager().DoLayout();
    }
    void TearDown() override {
        login->Close(0);
        Pump(20);
        login.reset();
        Pump(20);
    }
    dui::CPaintManagerUI& Pm() { return login->PaintManager(); }
};

// For each case, checks role, exact name and rect against the skin control. Then every visible
// operable node must be named. The history combo box keeps its name while giving its text as its
// value. The typed password appears in no object's name.
TEST_F(LoginFixture, LoginWindowShowsEveryInputByRoleAndName) {
    std::vector<Node> nodes = Tree(login->GetWidget());
    struct Case {
        QAccessible::Role role;
        const char* name;
        const char* control;  // whose rectangle the object must have
    };
    const Case cases[] = {
        {QAccessible::EditableText, "手机号 / 帐号", "edit_account"},
        {QAccessible::EditableText, "请输入密码", "edit_password"},
        {QAccessible::CheckBox, "我已阅读并同意", "option_tip"},
        {QAccessible::CheckBox, "显示密码", "btn_pwdmm"},  // an image, named by its tooltip
        {QAccessible::Button, "登  录", "BtnLoginSubmit"},
        {QAccessible::Button, "《服务和条款》", "button_tip"},
        {QAccessible::Button, "关闭", "btnclose"},
    };
    for (const Case& c : cases) {
        const Node* node = Find(nodes, c.role, c.name);
        ASSERT_NE(nullptr, node) << c.name << " not found in\n" << Dump(nodes);
        QRect control = ScreenRect(login.get(), c.control);
        if (c.role == QAccessible::EditableText) {
            // The native editor sits inside the control's frame.
            EXPECT_TRUE(control.contains(node->rect) && !node->rect.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(control, node->rect) << c.name;
        }
        EXPECT_FALSE(node->state.invisible) << c.name;
    }
    // Nothing a user can operate is left for a reader to call "button" alone.
    for (const Node& n : nodes) {
        bool operable = n.role == QAccessible::Button || n.role == QAccessible::CheckBox ||
                        n.role == QAccessible::EditableText || n.role == QAccessible::ComboBox;
        // Only visible nodes are checked here; the layout test below also covers controls that are
        // hidden.
        if (operable && !n.state.invisible) EXPECT_FALSE(n.name.empty()) << "unnamed role " << n.role;
    }
    // A drop-down is called by what it is for, and says its choice as its value.
    const Node* history = Find(nodes, QAccessible::ComboBox, "历史帐号");
    ASSERT_NE(nullptr, history) << Dump(nodes);
    Pm().FindControl("ComboList")->SetText("13800138000");
    // history->iface is queried live, so it reports the text set just above, while Node fields
    // stay snapshots from the walk.
    EXPECT_EQ("历史帐号", history->iface->text(QAccessible::Name).toStdString());
    EXPECT_EQ("13800138000", history->iface->text(QAccessible::Value).toStdString());
    // The password input says so (readers then do not echo it), and never speaks what was typed.
    static_cast<dui::CEditUI*>(Pm().FindControl("edit_password"))->SetText("secret");
    // The tree is walked again because the names in nodes were copied before the password was
    // typed.
    nodes = Tree(login->GetWidget());
    const Node* password = Find(nodes, QAccessible::EditableText, "请输入密码");
    ASSERT_NE(nullptr, password);
    EXPECT_TRUE(password->state.passwordEdit);
    // Every name is scanned, not only the password node's, so the typed text may surface through
    // no object.
    for (const Node& n : nodes) EXPECT_EQ(std::string::npos, n.name.find("secret")) << n.name;
    // Hidden controls are not shown to readers at all (the code input of the other login mode).
    EXPECT_EQ(nullptr, Find(nodes, QAccessible::EditableText, "请输入验证码")) << Dump(nodes);
}

TEST_F(LoginFixture, StatesFollowTheControls) {
    auto* box = static_cast<CUICheckBox*>(Pm().FindControl("option_tip"));
    auto* submit = Pm().FindControl("BtnLoginSubmit");
    // Tree returns a temporary vector, so only the iface pointer is kept, read before that vector
    // is destroyed at the end of the statement.
    QAccessibleInterface* boxIface = Find(Tree(login->GetWidget()), QAccessible::CheckBox, "我已阅读并同意")->iface;
    QAccessibleInterface* submitIface = Find(Tree(login->GetWidget()), QAccessible::Button, "登  录")->iface;

    // The two interfaces are queried live after each change below, so every check sees the
    // control's current state without a new walk.
    EXPECT_TRUE(boxIface->state().checkable);
    EXPECT_FALSE(boxIface->state().checked);
    Click(login.get(), "option_tip");
    EXPECT_TRUE(box->IsSelected());
    EXPECT_TRUE(boxIface->state().checked);
    // Setting the selection in code rather than by a click must change the reported state just the
    // same.
    box->SetSelected(false);
    EXPECT_FALSE(boxIface->state().checked);

    // The toggle action of a reader does what a click does.
    auto* actions = boxIface->actionInterface();
    ASSERT_NE(nullptr, actions);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    EXPECT_FALSE(submitIface->state().disabled);
    submit->SetEnabled(false);
    EXPECT_TRUE(submitIface->state().disabled);
    // A disabled button offers readers no action at all.
    EXPECT_TRUE(submitIface->actionInterface()->actionNames().isEmpty());
    submit->SetEnabled(true);

    EXPECT_FALSE(submitIface->state().focused);
    Pm().SetFocus(submit);
    // Focus can be refused, so the focused state is checked only when the paint manager really
    // moved focus to the button.
    if (Pm().GetFocus() == submit) EXPECT_TRUE(submitIface->state().focused);
}

// The attributes pile up on one control, so each row shows a higher source taking over. An empty
// accname gives an empty name, then accname gives the name, then a tooltip overrides accname, and
// then text overrides both.
TEST_F(LoginFixture, NameIsTheTextElseTheTooltipElseTheSkinName) {
    // The avatar is a picture with neither text nor tooltip: readers skip it until the skin names it.
    dui::CControlUI* avatar = Pm().FindControl("btnavatar");
    ASSERT_NE(nullptr, avatar);
    QAccessibleInterface* iface = dui::AccessibleFor(avatar);
    ASSERT_NE(nullptr, iface);
    struct Step {
        const char* attribute;
        const char* value;
        const char* name;
    };
    const Step steps[] = {
        {"accname", "", ""},
        {"accname", "头像", "头像"},
        {"tooltip", "更换头像", "更换头像"},
        {"text", "我", "我"},
    };
    for (const Step& s : steps) {
        avatar->SetAttribute(s.attribute, s.value);
        EXPECT_EQ(s.name, iface->text(QAccessible::Name).toStdString()) << s.attribute << "=" << s.value;
    }
}

// The button joins the login button's own row so it becomes part of the live tree. The id taken
// while it existed must stop resolving once it is removed, and a fresh walk must no longer find
// it.
TEST_F(LoginFixture, InterfaceOfADestroyedControlIsGone) {
    auto* extra = new dui::CButtonUI;
    extra->SetText("临时");
    auto* row = static_cast<dui::CContainerUI*>(Pm().FindControl("BtnLoginSubmit")->GetParent());
    ASSERT_TRUE(row->Add(extra));
    Pm().DoLayout();
    QAccessibleInterface* iface = dui::AccessibleFor(extra);
    ASSERT_NE(nullptr, iface);
    QAccessible::Id id = QAccessible::uniqueId(iface);
    ASSERT_TRUE(row->Remove(extra));
    EXPECT_EQ(nullptr, QAccessible::accessibleInterface(id));
    EXPECT_EQ(nullptr, Find(Tree(login->GetWidget()), QAccessible::Button, "临时"));
}

// ---- tab strip and member list, in a window of their own ----

class TabWindow : public dui::WindowImplBase {
  public:
    // A bare host window; the fixture fills its wndbody container.
    std::string GetSkinFile() override { return "main_empty.xml"; }
    std::string GetWindowClassName() const override { return "AccessibilityTestWindow"; }
};

// An in-memory member source for CMemberList1. FindMember copies the entry with a matching id into
// out, or returns false and leaves out untouched. The other callbacks do nothing, and SelfUserId
// is 1, an id none of the added members has.
class FakeRoom : public IMemberListOwner {
  public:
    bool FindMember(std::int32_t userId, MemberInfo* out) const override {
        for (const MemberInfo& m : users) {
            if (m.userId == userId) {
                *out = m;
                return true;
            }
        }
        return false;
    }
    std::int32_t SelfUserId() const override { return 1; }
    void SelectMember(std::int32_t) override {}
    void ShowMemberRMeum(std::int32_t, dui::Point) override {}
    void OpenPrivateVideo(const std::string&) override {}
    void ShowMemberCard(std::int32_t, int) override {}
    void HideMemberCard() override {}
    void Add(std::int32_t id, std::int32_t level, const char* nick) {
        MemberInfo m;
        m.userId = id;
        // Every member gets the same role, so only level sets their order in the list.
        m.role = 4;
        m.level = level;
        m.nickname.Set(nick);
        users.push_back(m);
    }
    std::vector<MemberInfo> users;
};

struct RoomFixture : ::testing::Test {
    TabWindow window;
    FakeRoom room;
    UITabButton* strip = nullptr;
    CMemberList1* list = nullptr;  // a child of the window's widget
    void SetUp() override {
        InstallUiAccessibility();
        window.Create(0, "房间", dui::WS_POPUP | dui::WS_CAPTION, 0);
        auto* body = static_cast<dui::CContainerUI*>(window.PaintManager().FindControl("wndbody"));
        ASSERT_NE(nullptr, body);
        strip = new UITabButton;
        strip->SetFixedHeight(30);
        body->Add(strip);
        // Three tabs, the middle one selected; the members are added with levels 3, 2 and 1, in
        // the order the list shows them.
        strip->AddTab("0", "大厅", 60, false);
        strip->AddTab("1001", "一号房", 80, true);
        strip->AddTab("1002", "二号房", 80, true);
        strip->SelectTab("1001");
        room.Add(2, 3, "小明");
        room.Add(3, 2, "Ann");
        room.Add(4, 1, "老王");
        list = new CMemberList1(&room, window.GetWidget());
        // The list occupies 200 by 180 at (10, 100) of the window's widget, and the row rectangles
        // below are computed from it.
        list->setGeometry(10, 100, 200, 180);
        for (const MemberInfo& m : room.users) list->AddMemberRow(m.userId);
        window.ShowWindow(true, false);
        Pump(50);
        window.PaintManager().DoLayout();
    }
    void TearDown() override {
        window.Close(0);
        Pump(20);
    }
};

TEST_F(RoomFixture, TabsAreTabsOfTheirStripAndSelectedFollowsTheStrip) {
    std::vector<Node> nodes = Tree(window.GetWidget());
    const Node* tabList = Find(nodes, QAccessible::PageTabList, "");
    ASSERT_NE(nullptr, tabList) << Dump(nodes);
    ASSERT_EQ(3, tabList->iface->childCount());
    const char* names[] = {"大厅", "一号房", "二号房"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* tab = tabList->iface->child(i);
        EXPECT_EQ(QAccessible::PageTab, tab->role());
        // Only the first size() bytes of the name are compared, so a name that carries more after
        // the tab's title still passes.
        EXPECT_EQ(names[i], tab->text(QAccessible::Name).toStdString().substr(0, std::string(names[i]).size()));
        EXPECT_EQ(i == 1, tab->state().selected) << names[i];
    }
    strip->SelectTab("1002");
    EXPECT_FALSE(tabList->iface->child(1)->state().selected);
    EXPECT_TRUE(tabList->iface->child(2)->state().selected);
    strip->RemoveTab("1001");
    // The count is read again from the same tab-list interface, which must follow the strip after
    // a removal: 3 tabs become 2.
    EXPECT_EQ(2, tabList->iface->childCount());
}

TEST_F(RoomFixture, MemberRowsAreListItemsNamedNicknameAndId) {
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(nullptr, listIface);
    EXPECT_EQ(QAccessible::List, listIface->role());
    ASSERT_EQ(3, listIface->childCount());
    // Rows in the order shown (by rank: level 3, 2, 1), each in its slot on screen.
    const char* names[] = {"小明(2)", "Ann(3)", "老王(4)"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = listIface->child(i);
        EXPECT_EQ(QAccessible::ListItem, row->role());
        EXPECT_EQ(names[i], row->text(QAccessible::Name).toStdString());
        EXPECT_EQ(listIface, row->parent());
        EXPECT_EQ(i, listIface->indexOfChild(row));
        // Row i spans y from i times RowHeight to (i+1) times RowHeight across the full list
        // width; for example, with RowHeight 30, row 2 covers y 60 to 90 of the list. childAt at
        // that rect's centre must give the same row back.
        QRect expected(list->mapToGlobal(QPoint(0, i * list->RowHeight())), QSize(list->width(), list->RowHeight()));
        EXPECT_EQ(expected, row->rect()) << names[i];
        EXPECT_EQ(row, listIface->childAt(expected.center().x(), expected.center().y())) << names[i];
    }
    // The row of a member who leaves goes; the others move up and keep their names.
    QAccessibleInterface* ann = listIface->child(1);
    list->SelectUser(3);
    EXPECT_TRUE(ann->state().selected);
    list->RemoveMemberRow(2);
    ASSERT_EQ(2, listIface->childCount());
    EXPECT_EQ(ann, listIface->child(0));
    EXPECT_EQ("Ann(3)", listIface->child(0)->text(QAccessible::Name).toStdString());
}

// ---- every layout of ours ----

class LayoutWindow : public dui::WindowImplBase {
  public:
    explicit LayoutWindow(std::string file) : file_(std::move(file)) {}
    std::string GetSkinFile() override { return file_; }
    std::string GetWindowClassName() const override { return "AccessibilityLayoutWindow"; }

  private:
    std::string file_;
};

// Each layout is loaded in turn, and every control is described; those with an operable role must
// have a name. operable counts them across all layouts, and the final check above 40 keeps the
// test from passing when nothing is recognised.
TEST(LayoutNames, EveryOperableControlOfEveryLayoutHasAName) {
    const char* layouts[] = {"main_login.xml",     "main_empty.xml",    "room_hall.xml",
                             "room_center.xml",    "room_panel.xml",    "room_face.xml",
                             "dialog_message.xml", "dialog_normal.xml", "dialog_empty.xml"};
    int operable = 0;  // the check is empty when nothing is described
    for (const char* file : layouts) {
        LayoutWindow window(file);
        window.Create(0, file, dui::WS_POPUP, 0);
        ASSERT_NE(nullptr, window.PaintManager().GetRoot()) << file;
        // Hidden controls too: code shows them later.
        window.PaintManager().GetRoot()->FindControl([&](dui::CControlUI* c) {
            QAccessible::Role role = dui::DescribeAccessible(c).role;
            const QAccessible::Role kinds[] = {
                QAccessible::Button,   QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::EditableText,
                QAccessible::ComboBox, QAccessible::PageTab,  QAccessible::List,        QAccessible::ListItem};
            if (std::find(std::begin(kinds), std::end(kinds), role) == std::end(kinds)) return false;
            ++operable;
            EXPECT_FALSE(dui::AccessibleName(c).empty())
                << file << ": \"" << c->GetName() << "\" (" << c->GetClass() << ", role " << role << ") has no name";
            // Returning false keeps FindControl searching, so the predicate visits every control
            // and serves only as a walk.
            return false;
        });
        window.Close(0);
        Pump(10);
    }
    EXPECT_GT(operable, 40);
}

// ---- over the bus, as a screen reader sees it ----

// The bus tests run only where with-atspi-bus.sh set up a bus; there Qt's bridge must come up.
bool WantAtSpi() { return std::getenv("DISPLAY") && std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"); }

// Skips when no bus was set up; otherwise the test fails unless QAccessible becomes active within
// 5000 ms. Being a macro, GTEST_SKIP and ASSERT_TRUE return from the test that uses it.
#define REQUIRE_ATSPI()                                                                                \
    if (!WantAtSpi()) GTEST_SKIP() << "no accessibility bus (run through tests/ui/with-atspi-bus.sh)"; \
    ASSERT_TRUE(PumpUntil([] { return QAccessible::isActive(); }, 5000)) << "the bridge did not start"

// The reader's view of this process: one "depth<TAB>role<TAB>name<TAB>states" line per object.
std::vector<std::string> ReadOverBus() {
    // Runs atspi_tree.py with this process's pid and keeps each line with its first tab-separated
    // field cut off, so lines start with role, tab, name. A line without a tab is kept whole: find
    // gives npos, and npos + 1 wraps to 0.
    QProcess reader;
    reader.start("/usr/bin/python3", {QStringLiteral(LH_TESTS_DIR "/ui/atspi_tree.py"), QString::number(getpid())});
    // The bridge answers from this thread's event loop, so pump while the reader asks.
    PumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000);
    EXPECT_EQ(0, reader.exitCode()) << reader.readAllStandardError().toStdString();
    std::vector<std::string> lines;
    std::istringstream in(reader.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('\t') + 1));
    return lines;
}

// A line matches when it starts with roleAndName plus a tab, so the name must match in full; for
// example "page tab list\t" matches only a tab list with an empty name. Given a state, that text
// must also occur somewhere in the rest of the line.
bool Has(const std::vector<std::string>& lines, const std::string& roleAndName, const std::string& state = "") {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (line.rfind(roleAndName + "\t", 0) != 0) return false;
        return state.empty() || line.substr(roleAndName.size() + 1).find(state) != std::string::npos;
    });
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += "  " + l + "\n";
    return all;
}

TEST_F(LoginFixture, ReaderOnTheBusSeesTheLoginWindow) {
    REQUIRE_ATSPI();
    std::vector<std::string> lines = ReadOverBus();
    const char* expected[] = {"text\t手机号 / 帐号", "password text\t请输入密码", "check box\t我已阅读并同意",
                              "push button\t登  录"};
    for (const char* e : expected) EXPECT_TRUE(Has(lines, e)) << e << " not in\n" << Joined(lines);
    // Before any toggle the box must not be reported as checked.
    EXPECT_FALSE(Has(lines, "check box\t我已阅读并同意", "checked"));

    // Space on the focused box toggles it; here the control's own toggle stands for the key.
    static_cast<CUICheckBox*>(Pm().FindControl("option_tip"))->SetSelected(true);
    lines = ReadOverBus();
    EXPECT_TRUE(Has(lines, "check box\t我已阅读并同意", "checked")) << Joined(lines);
}

// Events captured by Record. They are kept in a global because installUpdateHandler takes a plain
// function pointer, which cannot capture state.
struct SeenEvent {
    QAccessible::Event type;
    QAccessibleInterface* iface;
    bool checkedChanged;
};
std::vector<SeenEvent> g_seen;
void Record(QAccessibleEvent* event) {
    bool checked = false;
    // Only StateChanged events carry changedStates, so the cast is guarded by the event type.
    if (event->type() == QAccessible::StateChanged)
        checked = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    g_seen.push_back({event->type(), event->accessibleInterface(), checked});
}

TEST_F(LoginFixture, ReaderOnTheBusHearsFocusAndCheckChanges) {
    REQUIRE_ATSPI();
    dui::CControlUI* submit = Pm().FindControl("BtnLoginSubmit");
    auto* box = static_cast<CUICheckBox*>(Pm().FindControl("option_tip"));
    g_seen.clear();
    // Record replaces the current handler only while the focus and check changes happen, and the
    // previous handler is restored before counting.
    QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&Record);
    Pm().SetFocus(submit);
    bool focused = Pm().GetFocus() == submit;
    box->SetSelected(true);
    Click(login.get(), "option_tip");  // the pointer's toggle is heard too
    QAccessible::installUpdateHandler(previous);

    auto count = [&](QAccessible::Event type, dui::CControlUI* control, bool checked) {
        QAccessibleInterface* iface = dui::AccessibleFor(control);
        return std::count_if(g_seen.begin(), g_seen.end(), [&](const SeenEvent& e) {
            return e.type == type && e.iface == iface && (!checked || e.checkedChanged);
        });
    };
    if (focused) EXPECT_EQ(1, count(QAccessible::Focus, submit, false));
    // SetSelected(true) and the click each flip the checked state, so two checked changes are
    // expected, and the click leaves the box unselected.
    EXPECT_EQ(2, count(QAccessible::StateChanged, box, true));
    EXPECT_FALSE(box->IsSelected());
}

TEST_F(RoomFixture, ReaderOnTheBusSeesTabsAndMemberRows) {
    REQUIRE_ATSPI();
    std::vector<std::string> lines = ReadOverBus();
    EXPECT_TRUE(Has(lines, "page tab list\t")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "page tab\t大厅")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "page tab\t一号房", "selected")) << Joined(lines);
    for (const char* row : {"list item\t小明(2)", "list item\tAnn(3)", "list item\t老王(4)"})
        EXPECT_TRUE(Has(lines, row)) << row << " not in\n" << Joined(lines);
}

}  // namespace
