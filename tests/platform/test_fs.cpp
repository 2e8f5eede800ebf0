/*
 * Checks the platform file helpers against a fresh TempDir each time. The helpers covered are
 * directory creation, copying, atomic writes, reads, moves, deletes, path splitting and the user
 * folders. Several checks count folder entries afterwards, so a helper that leaves a temporary
 * file behind fails the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

// Counts the direct entries of a folder, not recursively, so the tests can see whether a temporary
// file was left beside the targets.
std::size_t CountEntries(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(FsTest, CreateDirectoriesMakesEveryLevelAndStopsAtAFile) {
    TempDir dir;
    // A trailing slash, no trailing slash and a doubled slash are all accepted, and every missing
    // level is made.
    for (const char* sub : {"data/", "skin/res_gift/", "skin/res_car", "a//b/"})
        EXPECT_TRUE(CreateDirectories(dir / sub)) << sub;
    EXPECT_TRUE(DirectoryExists(dir / "skin/res_gift"));
    EXPECT_TRUE(DirectoryExists(dir / "a/b"));
    EXPECT_TRUE(CreateDirectories(dir / "skin/res_gift/"));  // already there

    ASSERT_TRUE(WriteFileAtomic(dir / "file", "x"));
    // A regular file in the path makes creation fail, and no level below it is made;
    // CreateDirectory on that file fails as well.
    EXPECT_FALSE(CreateDirectories(dir / "file/below/deeper"));
    EXPECT_FALSE(DirectoryExists(dir / "file/below"));
    EXPECT_FALSE(CreateDirectory(dir / "file"));
}

TEST(FsTest, CopyFileOverwritesOnlyWhenAskedAndLeavesNoPartialTarget) {
    TempDir dir;
    std::string from = dir / "update_tm.exe", to = dir / "update.exe";
    // 3 << 20 is 3 MiB, so the copy takes several chunks; the single 'z' at 12345 shows up any
    // chunk written twice or in the wrong place.
    std::string big(3 << 20, 'n');  // several chunks
    big[12345] = 'z';
    ASSERT_TRUE(WriteFileAtomic(from, big));
    ASSERT_EQ(chmod(from.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFileAtomic(to, "old"));

    // With overwrite off, an existing target is refused and keeps its old content.
    EXPECT_FALSE(CopyFile(from, to, false));
    std::string content;
    ASSERT_TRUE(ReadFile(to, content));
    EXPECT_EQ(content, "old");

    EXPECT_TRUE(CopyFile(from, to, true));
    ASSERT_TRUE(ReadFile(to, content));
    EXPECT_EQ(content, big);
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the copy keeps the program's mode";

    EXPECT_FALSE(CopyFile(dir / "missing", dir / "target"));
    EXPECT_FALSE(FileExists(dir / "target"));
    EXPECT_FALSE(CopyFile(from, dir / "nofolder/target"));
    // Only the source and the overwritten target remain, so the failed copies left no partial or
    // temporary file.
    EXPECT_EQ(CountEntries(dir.path()), 2u) << "a temporary file was left behind";
}

TEST(FsTest, WriteReadDeleteMove) {
    TempDir dir;
    std::string path = dir / "history.mbb";
    // The content may hold a NUL byte; the second write replaces the first, and the count of 1
    // shows no temporary file is left.
    EXPECT_TRUE(WriteFileAtomic(path, std::string("a\0b", 3)));
    EXPECT_TRUE(WriteFileAtomic(path, "second"));
    std::string content;
    ASSERT_TRUE(ReadFile(path, content));
    EXPECT_EQ(content, "second");
    EXPECT_EQ(CountEntries(dir.path()), 1u);
    // A failed read leaves the output string empty.
    EXPECT_FALSE(ReadFile(dir / "missing", content));
    EXPECT_TRUE(content.empty());

    ASSERT_TRUE(WriteFileAtomic(dir / "other", "o"));
    // Unlike a plain rename, MoveFile refuses a destination that already exists.
    EXPECT_FALSE(MoveFile(path, dir / "other")) << "moving onto an existing file must fail";
    EXPECT_TRUE(MoveFile(path, dir / "moved"));
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(FileExists(dir / "moved"));

    EXPECT_TRUE(DeleteFile(dir / "moved"));
    EXPECT_FALSE(DeleteFile(dir / "moved"));
    ASSERT_TRUE(CreateDirectory(dir / "sub"));
    // DeleteFile refuses a directory, and FileExists reports false for one.
    EXPECT_FALSE(DeleteFile(dir / "sub"));
    EXPECT_FALSE(FileExists(dir / "sub"));
}

TEST(FsTest, Paths) {
    EXPECT_EQ(DirName("/opt/lh/bin/lh"), "/opt/lh/bin");
    // A name directly under the root keeps "/", and a bare name gives ".".
    EXPECT_EQ(DirName("/lh"), "/");
    EXPECT_EQ(DirName("lh"), ".");
    EXPECT_EQ(BaseName("/opt/lh/bin/lh"), "lh");
    EXPECT_EQ(BaseName("lh"), "lh");

    std::string module = GetModuleFileName();
    EXPECT_EQ(module.front(), '/');
    // The module path is absolute and names the test binary, test_platform.
    EXPECT_EQ(BaseName(module), "test_platform");
    EXPECT_TRUE(DirectoryExists(GetDocumentsFolder()));
    EXPECT_TRUE(DirectoryExists(GetTempFolder()));
    std::string runtime = GetRuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    struct stat st;
    ASSERT_EQ(stat(runtime.c_str(), &st), 0);
    // The runtime folder must have no group or other permission bits.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the runtime folder must be private";
}

TEST(FsTest, DocumentsFolderFollowsUserDirs) {
    TempDir home;
    ASSERT_TRUE(CreateDirectories(home / ".config"));
    ASSERT_TRUE(WriteFileAtomic(home / ".config/user-dirs.dirs", "# xdg\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    // HOME and XDG_CONFIG_HOME are saved and restored before any EXPECT runs, so a failed check
    // does not leave the environment changed.
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    const char* savedConfig = getenv("XDG_CONFIG_HOME");
    std::string savedConfigValue = savedConfig ? savedConfig : "";
    setenv("HOME", home.path().c_str(), 1);
    // With XDG_CONFIG_HOME unset, the lookup reads $HOME/.config/user-dirs.dirs.
    unsetenv("XDG_CONFIG_HOME");
    // $HOME inside the entry expands to the temporary home, giving home/Dokumente even though that
    // folder does not exist.
    std::string fromUserDirs = GetDocumentsFolder();
    ASSERT_TRUE(DeleteFile(home / ".config/user-dirs.dirs"));
    // With no user-dirs file and no Documents folder, the home folder itself is returned; once
    // Documents exists, it is chosen.
    std::string withoutDocuments = GetDocumentsFolder();
    ASSERT_TRUE(CreateDirectory(home / "Documents"));
    std::string withDocuments = GetDocumentsFolder();
    setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig) setenv("XDG_CONFIG_HOME", savedConfigValue.c_str(), 1);

    EXPECT_EQ(fromUserDirs, home / "Dokumente");
    EXPECT_EQ(withoutDocuments, home.path());
    EXPECT_EQ(withDocuments, home / "Documents");
}

}  // namespace
