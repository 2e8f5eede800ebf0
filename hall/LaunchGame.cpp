// The external game, started for a room and waited for on a worker thread.
#include <string>

#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "hall/WebWindows.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "platform/child.h"
#include "platform/thread.h"

std::string GameProgramPath() { return GetWorkingPaths().programFolder + "/player/game.exe"; }

bool LaunchGame(int gameId) {
    SessionContext* context = GetSessionContext();
    // Set before the worker starts, so a second click while the first game starts finds it set.
    bool idle = false;
    if (!context->gameRunning.compare_exchange_strong(idle, true)) {
        LogPrint("%s game is running, room:%d not started", "LaunchGame", gameId);
        return false;
    }
    std::string parameters = "摩天轮#480#800#" + context->UrlUtf8(ProfileUrl::FerriesUrl) +
                             CHttpWork::GetInstance()->Uuid() + "/" + std::to_string(gameId);
    std::string program = GameProgramPath();
    platform::StartThread([context, program, parameters, gameId] {
        // One argument, no shell: nothing in the addresses or the uuid is read as a command.
        platform::ProcessId pid = platform::StartChildProcess(program, {parameters});
        if (pid < 0) {
            LogPrint("%s cannot start %s for room:%d", "LaunchGame", program.c_str(), gameId);
        } else {
            LogPrint("%s game started for room:%d", "LaunchGame", gameId);
            int code = platform::WaitChildProcess(pid);
            LogPrint("%s game of room:%d ended, code:%d", "LaunchGame", gameId, code);
        }
        context->gameRunning.store(false);
    }).detach();
    return true;
}
