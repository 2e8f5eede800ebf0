/*
 * Holds one process-wide WorkingPaths behind a mutex. SetWorkingPaths fills it at start-up; if
 * GetWorkingPaths comes first, it fills it from the running executable and the documents folder.
 * Both routes use ComputeWorkingPaths, which only splits the executable path.
 */
#include "context/WorkingPaths.h"

#include <mutex>

#include "platform/fs.h"
#include "platform/text.h"

namespace {

// Guards both the flag and the shared WorkingPaths; every read and write holds it.
std::mutex g_pathsMutex;
bool g_pathsSet = false;

// Never destroyed: process-wide threads that are not stopped before exit (the background downloads) may still
// read the paths while the static objects are being destroyed.
WorkingPaths& Paths() {
    static WorkingPaths* paths = new WorkingPaths;
    return *paths;
}

}  // namespace

WorkingPaths ComputeWorkingPaths(const std::string& moduleFileName, const std::string& userDocuments) {
    WorkingPaths paths;
    // Example: "/opt/app/run" splits into programFolder "/opt/app" and exeName "run", while a bare
    // "run" gets ".".
    std::string::size_type slash = moduleFileName.rfind('/');
    if (slash == std::string::npos) {
        paths.programFolder = ".";
        paths.exeName = moduleFileName;
    } else {
        paths.programFolder = moduleFileName.substr(0, slash);
        paths.exeName = moduleFileName.substr(slash + 1);
    }
    // An executable at the root, "/run", leaves an empty prefix, so the root itself is used.
    if (paths.programFolder.empty()) paths.programFolder = "/";
    paths.programFolderW = platform::Utf8ToUtf16(paths.programFolder);
    paths.skinFolder = paths.programFolder + "/skin";
    paths.skinFolderW = platform::Utf8ToUtf16(paths.skinFolder);
    paths.documentsFolder = userDocuments + "/lantern/";
    return paths;
}

void SetWorkingPaths(const WorkingPaths& paths) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    Paths() = paths;
    g_pathsSet = true;
}

WorkingPaths GetWorkingPaths() {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    if (!g_pathsSet) {
        Paths() = ComputeWorkingPaths(platform::GetModuleFileName(), platform::GetDocumentsFolder());
        g_pathsSet = true;
    }
    // Returns a copy, so callers keep no reference into the shared object once the lock is
    // released.
    return Paths();
}

std::string ConfigIniPath() { return GetWorkingPaths().programFolder + "/config.ini"; }
