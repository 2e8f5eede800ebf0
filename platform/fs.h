#pragma once
// Files, folders and paths the core needs. Paths are UTF-8 with "/" separators.

#include <cstdint>
#include <string>

namespace platform {

// Full path of the running executable ("/opt/lh/bin/lh").
std::string GetModuleFileName();
// The user's documents folder (XDG documents dir, else $HOME/Documents when it exists, else $HOME), no
// trailing "/".
std::string GetDocumentsFolder();
// The user's runtime folder for locks ($XDG_RUNTIME_DIR, else /tmp/lanternhall-<uid>, else when that name is
// taken by someone else $HOME/.cache/lanternhall), created on demand and private to the user; empty when none
// can be had.
std::string GetRuntimeFolder();
// The system temporary folder ($TMPDIR when it names a folder, else /tmp), no trailing "/".
std::string GetTempFolder();

bool FileExists(const std::string& path);  // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);
// Creates one folder level; true when it exists afterwards.
bool CreateDirectory(const std::string& path);
// Creates every missing level; stops at the first level that can neither be found nor made.
bool CreateDirectories(const std::string& path);
// Copies (overwriting when asked) in chunks; false on any failure, leaving no partial target behind.
bool CopyFile(const std::string& from, const std::string& to, bool overwrite = true);
bool DeleteFile(const std::string& path);
// Renames a file or folder; fails when the target exists. Across file systems a file is copied, then deleted.
bool MoveFile(const std::string& from, const std::string& to);
// Writes the whole content to path atomically: temporary file in the same folder, flush, rename.
bool WriteFileAtomic(const std::string& path, const std::string& content);
// The same for files with personal data: the new file is readable and writable by its owner only (0600),
// whatever the file it replaces allowed.
bool WritePrivateFileAtomic(const std::string& path, const std::string& content);
bool ReadFile(const std::string& path, std::string& content);

// The part before the last "/" ("." when there is none, "/" for a file in the root).
std::string DirName(const std::string& path);
// The part after the last "/".
std::string BaseName(const std::string& path);

}  // namespace platform
