#pragma once
// The folders the process works in, computed once at start-up and read by every layer (the log file, config.ini,
// the catalogs, the skin). Until start-up sets them, they are derived from the running executable.

#include <string>

struct WorkingPaths {
    std::string programFolder;  // folder of the executable, UTF-8, no trailing "/"
    std::u16string programFolderW;
    std::string exeName;     // file name of the executable
    std::string skinFolder;  // programFolder + "/skin"
    std::u16string skinFolderW;
    std::string documentsFolder;  // the user's documents folder + "/lantern/"
};

// Derives every path from the executable's full path and the user's documents folder.
WorkingPaths ComputeWorkingPaths(const std::string& moduleFileName, const std::string& userDocuments);

void SetWorkingPaths(const WorkingPaths& paths);
// The paths set at start-up, or those of the running executable when start-up has not set them yet.
WorkingPaths GetWorkingPaths();

// "%s/config.ini" in the program folder.
std::string ConfigIniPath();
