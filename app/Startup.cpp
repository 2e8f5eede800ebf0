#include "app/Startup.h"

#include <cstdlib>

#include "config/ConfigFile.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/fs.h"
#include "platform/process.h"

bool CreateResourceFolders() {
    std::string base = GetWorkingPaths().programFolder + "/";
    bool all = true;
    for (const char* folder : kResourceFolders) {
        // Failures are not fatal: a missing cache folder only means its files are fetched again.
        if (!platform::CreateDirectories(base + folder)) all = false;
    }
    return all;
}

bool SwapUpdater() {
    std::string folder = GetWorkingPaths().programFolder;
    std::string fresh = folder + "/" + kNewUpdaterName;
    if (!platform::FileExists(fresh)) return false;
    // The download is removed only once the updater holds its content; a failed copy keeps it for the next try.
    if (!platform::CopyFile(fresh, folder + "/" + kUpdaterName, true)) {
        LogPrint("%s copy %s failed", "SwapUpdater", kNewUpdaterName);
        return false;
    }
    platform::DeleteFile(fresh);
    return true;
}

void EnsureSystemRuntime() {
    // The C++ runtime comes with the system's packages, so there is nothing to copy beside the program.
    LogPrint("%s runtime libraries are provided by the system", "EnsureSystemRuntime");
}

bool RegisterImageOleControl() {
    // Rich edits here are the toolkit's own text documents, which show pictures without a separate control, so
    // there is no library to load and nothing to register. What remains of the step is its bookkeeping: once
    // "isregedit" is recorded, later starts skip it; when config.ini cannot be written it stays unset, and the
    // next start tries again, as after a failed registration.
    if (!WriteConfigString(kKeyIsRegEdit, "1")) {
        LogDebug("regedit com ctrl fail.");
        return false;
    }
    LogPrint("%s picture support is built into the rich edits", "RegisterImageOleControl");
    return true;
}

void MoveDefaultAvatars() {
    WorkingPaths paths = GetWorkingPaths();
    for (const char* name : kDefaultAvatars) {
        std::string from = paths.programFolder + "/" + name;
        if (!platform::FileExists(from)) continue;
        // Deleted only after a good copy, so a failed move never loses the picture.
        if (platform::CopyFile(from, paths.skinFolder + "/Head/" + name, true)) platform::DeleteFile(from);
    }
}

void TerminateSelf() { platform::TerminateSelf(); }
