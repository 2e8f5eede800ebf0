#pragma once
// Start-up steps that stand on their own; each works on the program folder of the working paths.

#include <string>

// Folders under the program folder for downloads and caches, created at every start.
inline constexpr const char* kResourceFolders[] = {"data/",           "update/",        "skin/avatars/",
                                                   "skin/res_theme/", "skin/res_room/", "skin/res_gift/",
                                                   "skin/res_car/",   "skin/res_level/"};
inline constexpr char kUpdaterName[] = "update.exe";
inline constexpr char kNewUpdaterName[] = "update_tm.exe";
inline constexpr const char* kDefaultAvatars[] = {"male-small.png", "female-small.png"};
inline constexpr char kInstanceSlotName[] = "lanternhall-browser";

// Creates every missing level of each resource folder; a path stops at the first level that can neither be
// found nor made. Returns whether all of them exist afterwards.
bool CreateResourceFolders();

// Replaces update.exe by a downloaded update_tm.exe. Returns true when it did.
bool SwapUpdater();

// Makes sure the runtime libraries the program needs are present.
void EnsureSystemRuntime();

// Registers the rich-text picture support; records "isregedit" = "1" in config.ini when that succeeded.
bool RegisterImageOleControl();

// Moves the default avatar pictures shipped beside the program into skin/Head.
void MoveDefaultAvatars();

// Ends the current process at once with exit code 1; worker threads are not joined.
[[noreturn]] void TerminateSelf();
