#include "shell/UiRunner.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <cstdlib>

#include "catalog/CBackLoadData.h"
#include "context/SessionContext.h"
#include "dui/UIlib.h"
#include "hall/CRoomHall.h"
#include "hall/WebWindows.h"
#include "log/Log.h"
#include "login/CMainLogin.h"
#include "platform/machine.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "room/CWndRoom.h"
#include "shell/BrowserSetup.h"
#include "ui/CUIRightBottom.h"
#include "ui/MenuStore.h"
#include "ui/UIMessageBox.h"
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
    // The hall opens every room on the room page.
    SetRoomPageFactory([] { return std::make_unique<CWndRoom>("room_center.xml"); });
    QIcon icon(QString::fromStdString(info.paths.skinFolder + "/hall/logo.png"));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    // Avatars the push channel names but the avatar folder lacks come through the background loader.
    GetDataWork()->SetAvatarDownload([](const std::string& address, const std::string& localPath) {
        LogPrint("%s avatar download %s -> %s", kRoutine, address.c_str(), localPath.c_str());
        CBackLoadData::GetInstance()->AddJob(BACKLOAD_AVATAR, 0, address);
    });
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

int RunHallSession(CRoomHall& hall, const std::function<int()>& loginOverHall) {
    for (;;) {
        // Not a modal run: the hall hides to the tray and stays alive until it is closed or the session ends.
        while (!hall.IsClosed() && hall.EndResult() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        dui::UINT result = hall.IsClosed() ? 1 : hall.EndResult();
        LogPrint("%s::RunHall hall ended:%u", kRoutine, result);
        if (result != kHallResultRelogin && result != kHallResultSessionExpired) return 1;
        // Logged in elsewhere: the login window opens over the hidden hall. The service forgot the session: it
        // opens over the shown hall, whose rooms stay open. A new login brings the hall back.
        const int login = loginOverHall();
        if (login == kOverHallDismissed) {
            LogPrint("%s::RunHall login put away", kRoutine);
            hall.ShowWithoutSession();
            continue;
        }
        if (login != kOverHallLoggedIn) {
            LogPrint("%s::RunHall no new login", kRoutine);
            return 1;
        }
        hall.ResumeSession();
    }
}

int QtUiRunner::RunHall() {
    CRoomHall hall;
    hall.Create(0, "大厅",
                dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU | dui::WS_MINIMIZEBOX | dui::WS_MAXIMIZEBOX,
                dui::WS_EX_APPWINDOW);
    hall.SetIcon("hall/logo.png");
    SessionContext* context = GetSessionContext();
    double s = context->dpi / 96.0;
    bool wide = platform::GetDisplayInfo()->ScreenWidth() >= 1400;
    hall.ResizeClient(static_cast<int>(1170 * (wide ? s : 1.0)), static_cast<int>(750 * (wide ? s : 1.0)));
    hall.CenterWindow();
    hall.ShowWindow(true);
    // Over the hall, the login form's close box stops HTTP and ends the process itself.
    int exitCode = RunHallSession(hall, [&hall] {
        return ShowLoginOverHall({}, LoginPrefill{hall.ReloginAccount(), hall.ReloginNotice()});
    });
    context->hallWindow = 0;
    return exitCode;
}

void QtUiRunner::Shutdown() {
    CloseOpenPopupMenu();
    ReleaseCornerNotice();
    GetSessionContext()->SetDialog(DialogSlot::ThemePicker, nullptr);
    CloseWebWindows();
    ShutdownEmbeddedBrowser();
}
