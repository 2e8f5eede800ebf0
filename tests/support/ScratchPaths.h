#pragma once
// Tests that write config.ini, caches or resource folders run with a program folder of their own, so config.ini, the
// caches and the resource folders they write never touch the build tree.

#include <string>

#include "context/WorkingPaths.h"
#include "platform/fs.h"
#include "support/TestFiles.h"

inline const std::string& ScratchProgramFolder() {
    static TempDir dir;
    static const std::string folder = [] {
        std::string program = (dir.path() / "lh").string();
        platform::CreateDirectories(program + "/skin");
        SetWorkingPaths(ComputeWorkingPaths(program + "/lh", dir.path().string()));
        return program;
    }();
    return folder;
}
