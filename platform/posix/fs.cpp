/*
 * Implements the file-system helpers on POSIX: it locates the home, documents, runtime and
 * temporary folders, tests and creates paths, and reads, copies, moves, deletes and replaces
 * files. Whole-file writes never change a file in place. WriteTemp fills a hidden temporary file
 * beside the target, made by CreateTempBeside, and flushes it to disk. Only then is it renamed
 * over the target, or, for copies without overwrite, renamed only if the target is absent through
 * RenameNoReplace. SyncFolderOf then makes the rename durable. UniqueFd's members are defined
 * here, and each descriptor opened in this file is held in one so early returns close it.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/text.h"

namespace platform {
namespace {

// HOME wins when set and non-empty; otherwise the password-database entry for the real user id is
// used, and the result is empty when neither gives a folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// A lone "/" is kept: "///" becomes "/" and "/a//" becomes "/a".
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents" (only "$HOME/..." or an
// absolute path are valid there).
std::string XdgDocumentsFolder(const std::string& home) {
    // XDG_CONFIG_HOME, when set, replaces ~/.config as the folder holding user-dirs.dirs.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string config = (configHome && *configHome) ? configHome : home + "/.config";
    std::string text;
    if (!ReadFile(config + "/user-dirs.dirs", text)) return {};
    for (std::string& line : SplitLines(text)) {
        const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::size_t close = line.rfind('"');
        if (close == std::string::npos || close < prefix.size()) continue;
        std::string value = line.substr(prefix.size(), close - prefix.size());
        // With home /home/u, "$HOME/Docs/" becomes "/home/u/Docs" after the strip below. A
        // relative value is skipped and the search continues on later lines.
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        if (value.empty() || value[0] != '/') continue;
        return StripTrailingSlashes(value);
    }
    return {};
}

// Read from /proc because umask() can only report the mask by setting it; 022 is assumed when the
// file or field is missing.
mode_t CurrentUmask() {
    std::string status;
    if (ReadFile("/proc/self/status", status)) {
        std::size_t at = status.find("Umask:");
        // The field is octal text such as "Umask:\t0077"; strtoul skips the leading tab.
        if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
    }
    return 022;
}

// A folder that is ours alone: owned by us, not writable by others.
bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    // lstat, so a symbolic link to a folder is refused even when its target would qualify.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool EnsurePrivateFolder(const std::string& path) {
    // An existing folder is accepted only if it passes the ownership and permission check, so one
    // made beforehand by another user is refused.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(path);
}

// Repeats until every byte is written, resuming after partial writes and interrupted calls.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder entry itself so a rename or new file inside it survives a power loss; failing
// to open the folder is ignored.
void SyncFolderOf(const std::string& path) {
    UniqueFd dir(open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) fsync(dir.get());
}

// Renames from over to unless to exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    // Atomic where kernel and file system support it; EINVAL or ENOSYS means they do not, and the
    // check-then-rename below runs instead.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    struct stat st;
    // lstat, so even a dangling link at to counts as taken.
    if (lstat(to.c_str(), &st) == 0) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

// A new temporary file beside path; returns its descriptor and name.
UniqueFd CreateTempBeside(const std::string& path, std::string& tempPath) {
    // The temporary file goes in the same folder so the later rename stays on one file system, and
    // its name starts with a dot: /data/a.ini gives /data/.a.ini.XXXXXX. For /x the folder part is
    // dropped so the name does not start with "//".
    std::string dir = DirName(path);
    tempPath = (dir == "/" ? std::string() : dir) + "/." + BaseName(path) + ".XXXXXX";
    std::vector<char> name(tempPath.begin(), tempPath.end());
    name.push_back('\0');
    // mkostemp fills in the X's in place, so tempPath is reread from the buffer; on failure it
    // still holds the template.
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    tempPath.assign(name.data());
    return fd;
}

// Writes content through a temporary file beside path; on success the temporary file is complete and on
// disk, ready to be renamed. mode is applied to the new file.
bool WriteTemp(const std::string& path, const std::string& content, mode_t mode, std::string& tempPath) {
    UniqueFd fd = CreateTempBeside(path, tempPath);
    if (!fd) return false;
    // The mode is set before any data, since mkostemp creates the file owner-only; fsync puts the
    // content on disk before a rename can expose it.
    bool ok = fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), content.data(), content.size()) && fsync(fd.get()) == 0;
    // close can report a write error of its own, so its result counts as well.
    ok = fd.Close() && ok;
    if (!ok) unlink(tempPath.c_str());
    return ok;
}

mode_t ModeForReplacing(const std::string& path) {
    struct stat st;
    // Replacing keeps the existing file's permission bits (stat follows links to their target). A
    // new file gets 0666 less the umask, e.g. 0644 under umask 022.
    if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

}  // namespace

bool UniqueFd::Close() {
    // fd_ is cleared before close, so neither a second Close nor the destructor can close a number
    // that was since reused.
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

std::string GetModuleFileName() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither terminates nor reports truncation; a result that fills the buffer may
        // be cut short, so the buffer doubles and the link is read again.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetDocumentsFolder() {
    // Order: the XDG documents entry, then ~/Documents if it is a folder, then home itself; the
    // result is empty only when there is no home.
    std::string home = StripTrailingSlashes(HomeFolder());
    if (home.empty()) return {};
    std::string xdg = XdgDocumentsFolder(home);
    if (!xdg.empty()) return xdg;
    if (DirectoryExists(home + "/Documents")) return home + "/Documents";
    return home;
}

std::string GetRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Taken only when it is absolute and passes IsPrivateFolder.
    if (runtime && *runtime && runtime[0] == '/' && IsPrivateFolder(StripTrailingSlashes(runtime)))
        return StripTrailingSlashes(runtime);
    // A fixed name in /tmp can be squatted by another user; such a folder is never used for our locks.
    std::string tmp = "/tmp/lanternhall-" + std::to_string(getuid());
    // Next a per-user folder in /tmp named by uid, then one under ~/.cache; each must be newly
    // created or already private, otherwise the result is empty.
    if (EnsurePrivateFolder(tmp)) return tmp;
    std::string home = StripTrailingSlashes(HomeFolder());
    if (home.empty()) return {};
    std::string cache = home + "/.cache";
    CreateDirectory(cache);
    std::string own = cache + "/lanternhall";
    if (EnsurePrivateFolder(own)) return own;
    return {};
}

std::string GetTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when it names an existing folder; otherwise /tmp.
    if (tmp && *tmp && DirectoryExists(tmp)) return StripTrailingSlashes(tmp);
    return "/tmp";
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a regular file counts as a file.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const std::string& path) {
    if (path.empty()) return false;
    // mkdir's 0777 is reduced by the umask; an existing path counts as success only when it is a
    // folder.
    if (mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && DirectoryExists(path);
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string trimmed = StripTrailingSlashes(path);
    // Creates each level from the top: "/a/b/c/" is trimmed to "/a/b/c" and tries "/a", "/a/b",
    // "/a/b/c". The leading slash is skipped so the first level is not empty.
    std::size_t pos = trimmed[0] == '/' ? 1 : 0;
    for (;;) {
        std::size_t slash = trimmed.find('/', pos);
        std::string level = trimmed.substr(0, slash);
        // A level ending in '/' comes from a doubled slash ("a//b" yields "a/") and is skipped,
        // since "a" was just handled.
        if (!level.empty() && level.back() != '/' && !DirectoryExists(level) && !CreateDirectory(level)) return false;
        if (slash == std::string::npos) return true;
        pos = slash + 1;
    }
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
    UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    struct stat st;
    // Checked on the opened descriptor, so the file tested is the one that is read.
    if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // An early refusal; without overwrite, the final RenameNoReplace still declines a target that
    // appears meanwhile.
    if (!overwrite && access(to.c_str(), F_OK) == 0) return false;

    std::string tempPath;
    UniqueFd out = CreateTempBeside(to, tempPath);
    if (!out) return false;
    // The copy takes the source's permission bits.
    bool ok = fchmod(out.get(), st.st_mode & 07777) == 0;
    std::vector<char> chunk(1 << 20);
    while (ok) {
        ssize_t n = read(in.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(out.get(), chunk.data(), static_cast<std::size_t>(n));
    }
    ok = ok && fsync(out.get()) == 0;
    ok = out.Close() && ok;
    // The rename is the only step that touches to, so on any failure the target is unchanged and
    // the temporary file is removed.
    if (ok) ok = overwrite ? rename(tempPath.c_str(), to.c_str()) == 0 : RenameNoReplace(tempPath, to);
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolderOf(to);
    return true;
}

bool DeleteFile(const std::string& path) {
    struct stat st;
    // lstat, so a symbolic link is removed itself rather than followed; folders are refused.
    if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    if (RenameNoReplace(from, to)) return true;
    // Only a cross-device rename falls back to copy-then-delete, and that copy never overwrites.
    if (errno != EXDEV) return false;
    if (!FileExists(from)) return false;
    if (!CopyFile(from, to, false)) return false;
    return DeleteFile(from);
}

namespace {

bool ReplaceWith(const std::string& path, const std::string& content, mode_t mode) {
    if (path.empty()) return false;
    std::string tempPath;
    if (!WriteTemp(path, content, mode, tempPath)) return false;
    // rename swaps path in one step, so readers see the old or the new content, never a partial
    // file.
    if (rename(tempPath.c_str(), path.c_str()) != 0) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& content) {
    return !path.empty() && ReplaceWith(path, content, ModeForReplacing(path));
}

bool WritePrivateFileAtomic(const std::string& path, const std::string& content) {
    // Always 0600, whatever mode an existing file had.
    return ReplaceWith(path, content, 0600);
}

bool ReadFile(const std::string& path, std::string& content) {
    // content is emptied first, so a failed read never leaves partial data behind.
    content.clear();
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            return false;
        }
        if (n == 0) return true;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string DirName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    // "a" gives ".", "/a" gives "/", "/a/b" gives "/a".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    // Text after the last slash: "/a/b" gives "b" and "a/" gives an empty string.
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
