#include "app/ClanternhallApp.h"

#include <cstdlib>
#include <mutex>

#include "app/Startup.h"
#include "config/ConfigFile.h"
#include "config/ServerProfile.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/trace.h"

namespace {

constexpr char kRoutine[] = "ClanternhallApp::InitInstance";

std::mutex g_runnerMutex;
std::shared_ptr<IUiRunner> g_runner;

}  // namespace

void RegisterUiRunner(std::shared_ptr<IUiRunner> runner) {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_runner = std::move(runner);
}

std::shared_ptr<IUiRunner> GetUiRunner() {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    return g_runner;
}

ClanternhallApp::ClanternhallApp(AppOptions options) : options_(std::move(options)) {}

bool ClanternhallApp::End() {
    if (options_.terminate) {
        options_.terminate();
        return false;
    }
    TerminateSelf();
}

bool ClanternhallApp::InitInstance() {
    // 1. Working paths and folders. Sockets need no start-up here.
    platform::SetTraceSink([](const std::string& line) { LogPrint("%s", line.c_str()); });
    std::string module =
        options_.programFolder.empty() ? platform::GetModuleFileName() : options_.programFolder + "/lh";
    std::string documents =
        options_.documentsFolder.empty() ? platform::GetDocumentsFolder() : options_.documentsFolder;
    WorkingPaths paths = ComputeWorkingPaths(module, documents);
    SetWorkingPaths(paths);
    // The browser-engine and TLS registry values have no counterpart: the embedded browser always renders with
    // its newest engine, and TLS versions are the TLS library's choice.
    LogPrint("%s program folder:%s browser engine and TLS settings need no registry values", kRoutine,
             paths.programFolder.c_str());
    platform::CreateDirectories(paths.documentsFolder);

    // 2. The media engine is linked into the program; only the default avatars move.
    MoveDefaultAvatars();

    // 3. Session context and server profile.
    SessionContext* context = GetSessionContext();
    LoadServerProfile(context);

    // 5. Crash reports.
    if (options_.installCrashHandler) platform::InstallCrashHandler();

    // 9. Rich-text picture support, registered once per installation.
    std::string registered = ReadConfigString(kKeyIsRegEdit);
    if (registered.empty() || std::atoi(registered.c_str()) != 1) RegisterImageOleControl();

    // 10.
    CreateResourceFolders();

    // 11. Every process holds its own browser instance slot for its lifetime.
    if (slot_.Acquire(kInstanceSlotName, platform::kInstanceSlotCount, options_.slotFolder) < 0) {
        LogPrint("%s no free browser instance slot", kRoutine);
        return End();
    }
    LogPrint("%s browser instance slot:%d", kRoutine, slot_.slot());

    // The toolkit steps (controls, graphics, skin folder, browser, icon) and the windows belong to the UI.
    std::shared_ptr<IUiRunner> runner = options_.uiRunner ? options_.uiRunner : GetUiRunner();
    if (!runner) {
        LogPrint("%s no user interface is linked into this program", kRoutine);
        return End();
    }
    StartupInfo info;
    info.paths = paths;
    info.instanceSlot = slot_.slot();
    if (!runner->Prepare(info)) {
        LogPrint("%s user interface set-up failed", kRoutine);
        return End();
    }

    // 13. Login, 14. hall.
    if (runner->RunLogin()) {
        int exitCode = runner->RunHall();
        LogPrint("%s hall ended, exit code:%d", kRoutine, exitCode);
    }

    // 15.
    runner->Shutdown();
    return End();
}
