#include "context/WorkingPaths.h"

#include <mutex>

#include "platform/fs.h"
#include "platform/text.h"

namespace {

std::mutex g_pathsMutex;
bool g_pathsSet = false;
WorkingPaths g_paths;

}  // namespace

WorkingPaths ComputeWorkingPaths(const std::string& moduleFileName, const std::string& userDocuments) {
    WorkingPaths paths;
    std::string::size_type slash = moduleFileName.rfind('/');
    if (slash == std::string::npos) {
        paths.programFolder = ".";
        paths.exeName = moduleFileName;
    } else {
        paths.programFolder = moduleFileName.substr(0, slash);
        paths.exeName = moduleFileName.substr(slash + 1);
    }
    if (paths.programFolder.empty()) paths.programFolder = "/";
    paths.programFolderW = platform::Utf8ToUtf16(paths.programFolder);
    paths.skinFolder = paths.programFolder + "/skin";
    paths.skinFolderW = platform::Utf8ToUtf16(paths.skinFolder);
    paths.documentsFolder = userDocuments + "/lantern/";
    return paths;
}

void SetWorkingPaths(const WorkingPaths& paths) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_paths = paths;
    g_pathsSet = true;
}

WorkingPaths GetWorkingPaths() {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    if (!g_pathsSet) {
        g_paths = ComputeWorkingPaths(platform::GetModuleFileName(), platform::GetDocumentsFolder());
        g_pathsSet = true;
    }
    return g_paths;
}

std::string ConfigIniPath() { return GetWorkingPaths().programFolder + "/config.ini"; }
