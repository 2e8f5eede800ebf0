#include "shell/UiRunner.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>

#include "context/SessionContext.h"
#include "dui/UIlib.h"
#include "log/Log.h"
#include "login/CMainLogin.h"
#include "platform/machine.h"
#include "shell/BrowserSetup.h"
#include "ui/CUIRightBottom.h"
#include "ui/MenuStore.h"
#include "ui/UiSetup.h"

namespace {

constexpr char kRoutine[] = "QtUiRunner";

int g_argc = 1;
char g_name[] = "lh";
char* g_argv[] = {g_name, nullptr};

const bool kRegistered = [] {
    RegisterUiRunner(std::make_shared<QtUiRunner>());
    return true;
}();

}  // namespace

QtUiRunner::QtUiRunner() = default;
QtUiRunner::~QtUiRunner() = default;

bool QtUiRunner::Prepare(const StartupInfo& info) {
    // Qt cannot start without a display and would abort the process; stop start-up the ordinary way.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        LogPrint("%s::Prepare no display to show windows on", kRoutine);
        return false;
    }
    // The browser engine takes its settings before the Qt application exists.
    if (!PrepareEmbeddedBrowser(info.instanceSlot)) return false;
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    dui::GetUiDispatcher();

    UseScreenDisplayInfo();
    SessionContext* context = GetSessionContext();
    context->dpi = platform::ChooseUiDpi();

    if (!SetUpWindowLayer(context, info.paths.skinFolder)) LogPrint("%s::Prepare window layer incomplete", kRoutine);
    StartEmbeddedBrowser(info.paths, context);
    QIcon icon(QString::fromStdString(info.paths.skinFolder + "/hall/logo.png"));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    LogPrint("%s::Prepare dpi:%d skin:%s", kRoutine, context->dpi, info.paths.skinFolder.c_str());
    return true;
}

bool QtUiRunner::RunLogin() {
    CMainLogin login;
    login.Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
    login.SetIcon("hall/logo.png");
    login.CenterWindow();
    login.ShowModal();
    GetSessionContext()->loginWindow = 0;
    LogPrint("%s::RunLogin logged in:%d", kRoutine, login.LoggedIn() ? 1 : 0);
    return login.LoggedIn();
}

void QtUiRunner::RunHall() {
    // The hall arrives with its own window; no login succeeds before then.
}

void QtUiRunner::Shutdown() {
    CloseOpenPopupMenu();
    ReleaseCornerNotice();
    GetSessionContext()->SetDialog(DialogSlot::ThemePicker, nullptr);
    ShutdownEmbeddedBrowser();
}
