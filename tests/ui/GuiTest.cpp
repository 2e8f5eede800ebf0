// The windows on a real X server: real clicks and keys through xdotool, one screenshot per window under
// build/screenshots/, and the lh program itself showing its login window and ending when it is closed.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "UiEnvironment.h"
#include "XWindows.h"
#include "config/ConfigFile.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "login/CMainLogin.h"
#include "support/TestFiles.h"
#include "ui/CUICheckBox.h"
#include "ui/CUIRightBottom.h"
#include "ui/DlgTheme.h"
#include "ui/MenuStore.h"
#include "ui/UIMessageBox.h"

extern char** environ;

using namespace uitest;

namespace {

// Only DISPLAY being set is checked, not whether a server answers on it.
bool HaveDisplay() { return std::getenv("DISPLAY") != nullptr; }
// std::system returns 0 only when the shell's command -v finds xdotool.
bool HaveXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

#define REQUIRE_X()                                                         \
    if (!HaveDisplay()) GTEST_SKIP() << "no X server (run under xvfb-run)"; \
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed (scripts/install-deps)"

// Output is discarded; the command must exit with 0, and on failure the full command line is
// printed.
void Xdo(const std::string& args) {
    std::string command = "xdotool " + args + " > /dev/null 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
}

// Lays out first so positions are current, then takes the integer midpoint; for example, left 10
// and right 31 give x 20. Returns QPoint(0, 0) when no control has that name.
QPoint CentreOf(dui::WindowImplBase* window, const std::string& name) {
    window->PaintManager().DoLayout();
    dui::CControlUI* control = window->PaintManager().FindControl(name);
    EXPECT_NE(nullptr, control) << name;
    if (!control) return {};
    dui::Rect r = control->GetPos();
    return window->GetWidget()->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// A real click on a control by its name.
void ClickByName(dui::WindowImplBase* window, const std::string& name) {
    QPoint at = CentreOf(window, name);
    // --sync makes xdotool wait until the pointer has moved before it clicks.
    Xdo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    Pump(50);
}

void Screenshot(const QRect& area, const std::string& name) {
    QDir().mkpath(LH_SCREENSHOT_DIR);
    // Window id 0 makes grabWindow grab from the whole screen, limited to the given area.
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(shot.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name))) << name;
}

void Screenshot(dui::WindowImplBase* window, const std::string& name) {
    // The frame geometry includes the window's decorations, so the picture shows the whole window.
    Pump(150);
    Screenshot(window->GetWidget()->frameGeometry(), name);
}

void Focus(dui::WindowImplBase* window) {
    // The widget's winId is passed as the X window id to focus.
    Xdo("windowfocus --sync " + std::to_string(window->GetWidget()->winId()));
    Pump(50);
}

// ShowModal runs its own event loop, so the checks run from a timer firing 100 ms into that loop
// and end by clicking close, which makes ShowModal return 0. checked shows the timer body really
// ran.
TEST(GuiTest, LoginWindowTakesKeysAndClosesWithFalse) {
    REQUIRE_X();
    CMainLogin login;
    login.Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
    login.CenterWindow();
    bool checked = false;
    QTimer::singleShot(100, [&] {
        Pump(100);
        Focus(&login);
        dui::CPaintManagerUI& pm = login.PaintManager();
        // Focus starts in the first empty input; Tab walks to the password.
        EXPECT_EQ(pm.FindControl("edit_account"), pm.GetFocus());
        Xdo("type --delay 20 13800138000");
        EXPECT_TRUE(PumpUntil([&] { return pm.FindControl("edit_account")->GetText() == "13800138000"; }));
        Xdo("key Tab");
        EXPECT_TRUE(PumpUntil([&] { return pm.FindControl("edit_password") == pm.GetFocus(); }));
        Xdo("type --delay 20 secret");
        EXPECT_TRUE(PumpUntil([&] { return pm.FindControl("edit_password")->GetText() == "secret"; }));
        EXPECT_TRUE(static_cast<dui::CEditUI*>(pm.FindControl("edit_password"))->IsPasswordMode());
        // The agreement box is the program's check box: each click turns it over and the choice is saved.
        auto* agreement = dynamic_cast<CUICheckBox*>(pm.FindControl("option_tip"));
        EXPECT_NE(agreement, nullptr) << "option_tip is not a check box";
        if (agreement) {
            const bool before = agreement->IsSelected();
            // Two clicks: the first flips the box and the second flips it back, and each time the
            // saved protocol key must read "1" or "0" to match.
            for (bool expected : {!before, before}) {
                ClickByName(&login, "option_tip");
                EXPECT_TRUE(PumpUntil([&] { return agreement->IsSelected() == expected; }));
                EXPECT_EQ(expected ? "1" : "0", ReadConfigString(kKeyProtocol));
            }
            // Whatever its start, the box ends selected.
            if (!agreement->IsSelected()) ClickByName(&login, "option_tip");
            EXPECT_TRUE(agreement->IsSelected());
        }
        Screenshot(&login, "login.png");
        checked = true;
        ClickByName(&login, "btnclose");
    });
    EXPECT_EQ(0u, login.ShowModal());
    EXPECT_TRUE(checked);
    EXPECT_FALSE(login.LoggedIn());
}

TEST(GuiTest, MessageBoxAnswersByItsButtons) {
    REQUIRE_X();
    // For each button, a timer waits for the message box and clicks that button; AskUser must
    // return 1 for confirm and 0 for cancel. Only the confirm run takes a screenshot.
    for (const char* button : {"btnconfirm", "btncancel"}) {
        QTimer::singleShot(100, [button] {
            dui::WindowImplBase* box = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (box = FindWindow("messagebox")) != nullptr; }));
            if (std::string(button) == "btnconfirm") Screenshot(box, "message_box.png");
            ClickByName(box, button);
        });
        int result = AskUser(0, "确认", "确定退出房间吗？", 1);
        EXPECT_EQ(std::string(button) == "btnconfirm" ? 1 : 0, result) << button;
    }
}

TEST(GuiTest, CornerNoticeShowsInTheCornerAndHidesOnBack) {
    REQUIRE_X();
    ShowCornerNotice("您有一条新的系统消息，请点击查看", kCornerTypeCenter);
    CUIRightBottom* notice = GetCornerNotice();
    ASSERT_NE(nullptr, notice);
    QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The notice sits at the work area's width minus 302 and height minus 130; for example, a 1920
    // by 1040 work area gives (1618, 910).
    EXPECT_EQ(QPoint(work.width() - 302, work.height() - 130), notice->GetWidget()->pos());
    Screenshot(notice, "corner_notice.png");
    ClickByName(notice, "btn_return");
    EXPECT_TRUE(PumpUntil([&] { return !notice->IsWindowVisible(); }));
}

TEST(GuiTest, ThemePickerChangesTheTheme) {
    REQUIRE_X();
    SessionContext* context = GetSessionContext();
    const char16_t* colours[] = {u"#FFE05A5A", u"#FF3CB371", u"#FF8A63D2", u"#FFF0A030", u"#FF2FA3A0", u"#FF5A6E8A"};
    // Six themes with ids and indexes 1 to 6 are stored, and the skin starts at 0 so that a change
    // can be seen.
    for (int id = 1; id <= 6; ++id) {
        ThemeRecord t = DefaultThemeRecord();
        t.id = id;
        t.index = id;
        t.name = u"主题";
        t.primary = colours[id - 1];
        t.pickerImage = u"";
        context->PutTheme(t);
    }
    context->SetSkinId(0);
    int before = context->SkinId();
    QTimer::singleShot(150, [&] {
        auto picker = context->DialogAs<DlgTheme>(DialogSlot::ThemePicker);
        ASSERT_TRUE(picker);
        ASSERT_TRUE(PumpUntil([&] { return picker->IsWindowVisible() && picker->GridBuilt(); }));
        Screenshot(picker.get(), "theme_picker.png");
        std::vector<dui::CControlUI*> buttons = picker->GridButtons();
        ASSERT_EQ(6u, buttons.size());
        // The second grid button must select skin id 2. ShowThemePicker returns only after the
        // timer's click on close, and the skin is set back to 0 at the end.
        dui::Rect r = buttons[1]->GetPos();
        QPoint at = picker->GetWidget()->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Xdo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
        EXPECT_TRUE(PumpUntil([&] { return context->SkinId() == 2; }));
        ClickByName(picker.get(), "btnclose");
    });
    ShowThemePicker();
    EXPECT_NE(before, context->SkinId());
    EXPECT_EQ(2, context->SkinId());
    context->SetSkinId(0);
}

class MenuOwner : public dui::WindowImplBase {
  public:
    std::string GetSkinFile() override { return "main_empty.xml"; }
    std::string GetWindowClassName() const override { return "LANTERNLIVE"; }
    // WM_MENU_COMMAND carries a pointer to a MenuCommandPacket in wParam; the chosen item's name
    // is kept for the test to check.
    platform::LRESULT HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM,
                                          bool& handled) override {
        if (msg == WM_MENU_COMMAND) {
            chosen = reinterpret_cast<const MenuCommandPacket*>(wParam)->NameUtf8();
            handled = true;
        }
        return 0;
    }
    std::string chosen;
};

TEST(GuiTest, PopupMenuPostsTheChoice) {
    REQUIRE_X();
    MenuOwner owner;
    owner.Create(0, "menu owner", dui::WS_POPUP | dui::WS_VISIBLE, 0, 200, 200, 400, 300);
    Pump(100);
    std::vector<MenuItem> items = GetMenuItems("main_tray");
    for (MenuItem& item : items) item.enabled = true;
    // Marking items[3] needs the main_tray menu to have at least four items.
    items[3].checked = true;
    ShowPopupMenu(&owner.PaintManager(), "tray", items, 520, 700);
    dui::WindowImplBase* menu = GetOpenPopupMenu();
    ASSERT_NE(nullptr, menu);
    EXPECT_TRUE(PumpUntil([&] { return menu->IsWindowVisible(); }));
    // The menu's top is expected 190 pixels above the y given to ShowPopupMenu.
    EXPECT_EQ(700 - 190, menu->GetWidget()->y());
    QPoint hover = CentreOf(menu, "openmain");
    // The pointer rests on openmain so the screenshot is taken with it there.
    Xdo("mousemove --sync " + std::to_string(hover.x()) + " " + std::to_string(hover.y()));
    Screenshot(menu, "popup_menu.png");
    ClickByName(menu, "changeskin");
    EXPECT_TRUE(PumpUntil([&] { return owner.chosen == "changeskin"; }));
    EXPECT_TRUE(PumpUntil([&] { return GetOpenPopupMenu() == nullptr; }));
}

// ---- the program ----

TEST(GuiTest, ProgramShowsTheLoginWindowAndEndsWithOneWhenItIsClosed) {
    // Only a display is needed here, since the window is found and closed without xdotool.
    if (!HaveDisplay()) GTEST_SKIP() << "no X server";
    TempDir dir;
    std::filesystem::path program = dir.path() / "bin";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(dir.path() / "home");
    // The program is copied into a folder of its own with skin linked beside it, and HOME points
    // to an empty folder, so what it writes under HOME stays in the temporary folder.
    std::filesystem::copy_file(LH_PROGRAM, program / "lh");
    std::filesystem::create_directory_symlink(LH_SKIN_DIR, program / "skin");
    std::string lh = (program / "lh").string();
    std::string home = "HOME=" + (dir.path() / "home").string();
    std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    std::string xauth = std::string("XAUTHORITY=") + (std::getenv("XAUTHORITY") ? std::getenv("XAUTHORITY") : "");
    char* argv[] = {lh.data(), nullptr};
    // The child gets only these four variables; XAUTHORITY is empty when the test has none.
    char* envp[] = {home.data(), display.data(), xauth.data(), const_cast<char*>("QT_QPA_PLATFORM=xcb"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, lh.c_str(), nullptr, nullptr, argv, envp));

    XTopLevel window;
    bool shown = false;
    auto start = std::chrono::steady_clock::now();
    // Checks every 100 ms for up to 15 s for a viewable top-level window with the login title.
    while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        shown = FindViewableTopLevel("登录", &window);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(shown) << "no window titled 登录 within 15 s";
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_GT(window.width, 300);
        Screenshot(QRect(window.x, window.y, window.width, window.height), "lh_login.png");
        // The window is closed through the X protocol, as a window manager's close would do.
        EXPECT_TRUE(SendDeleteWindow(window.id));
    }

    int status = 0;
    pid_t done = 0;
    start = std::chrono::steady_clock::now();
    // Waits up to 15 s for the program to end; if it has not, it is killed and reaped before the
    // test fails, so no child is left running.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "lh did not end after its login window was closed";
    }
    ASSERT_TRUE(WIFEXITED(status));
    // Closing the login window without logging in must end the program with exit code 1.
    EXPECT_EQ(1, WEXITSTATUS(status));
}

}  // namespace
