/*
 * Checks the process helpers against real child processes. A copy of /bin/sleep named player.exe
 * is forked and executed so its executable name is known, then found by a case-insensitive name,
 * named, killed and reaped. Other tests cover zombies, ids that would address process groups, the
 * current process, and TerminateSelf, which a forked child calls so the parent can see its exit
 * status and whether atexit handlers ran. Lookups are retried in 5 ms steps, up to 400 times,
 * since a child only shows its new name once exec has run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

bool Contains(const std::vector<ProcessId>& ids, ProcessId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The child runs program with argv[0] set to its base name plus one argument; if exec fails it
// leaves through _exit(127), skipping the test framework's exit handlers. The parent gets the pid,
// or -1 if fork failed.
pid_t Spawn(const std::string& program, const char* arg) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), BaseName(program).c_str(), arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(ProcessTest, FindsAndEndsAProcessByExecutableNameIgnoringCase) {
    TempDir dir;
    std::string player = dir / "player.exe";
    ASSERT_TRUE(CopyFile("/bin/sleep", player));
    pid_t child = Spawn(player, "30");
    ASSERT_GT(child, 0);

    std::vector<ProcessId> found;
    // The child may still carry the test binary's name until exec completes, so the search is
    // repeated.
    for (int i = 0; i < 400 && !Contains(found, child); ++i) {
        found = FindProcessIds("PLAYER.EXE");
        if (!Contains(found, child)) usleep(5000);
    }
    ASSERT_TRUE(Contains(found, child));
    EXPECT_EQ(GetProcessExeName(child), "player.exe");
    // The whole file name must match; "player" without the extension finds nothing.
    EXPECT_FALSE(Contains(FindProcessIds("player"), child));

    EXPECT_TRUE(TerminateProcess(child));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died of SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(Contains(FindProcessIds("player.exe"), child));
    EXPECT_FALSE(TerminateProcess(child)) << "an ended, reaped process cannot be ended again";
}

// Kills the child without reaping it, leaving a zombie until the waitpid at the end, and expects
// the search to skip it.
TEST(ProcessTest, EndedButUnreapedProcessIsNotListed) {
    TempDir dir;
    std::string player = dir / "player.exe";
    ASSERT_TRUE(CopyFile("/bin/sleep", player));
    pid_t child = Spawn(player, "30");
    // Waits until exec has run so the kill hits player.exe and not the forked copy of the test.
    for (int i = 0; i < 400 && GetProcessExeName(child) != "player.exe"; ++i) usleep(5000);
    ASSERT_TRUE(TerminateProcess(child));
    for (int i = 0; i < 400 && Contains(FindProcessIds("player.exe"), child); ++i) usleep(5000);
    EXPECT_FALSE(Contains(FindProcessIds("player.exe"), child)) << "a zombie was listed";
    waitpid(child, nullptr, 0);
}

// For kill, 0 means the caller's process group, -1 every process the caller may signal, and a
// negative id a whole group; each must be refused. An empty name finds nothing.
TEST(ProcessTest, RefusesIdsThatAddressProcessGroups) {
    EXPECT_FALSE(TerminateProcess(0));
    EXPECT_FALSE(TerminateProcess(-1));
    EXPECT_FALSE(TerminateProcess(-getpgrp()));
    EXPECT_TRUE(FindProcessIds("").empty());
}

TEST(ProcessTest, CurrentProcess) {
    EXPECT_EQ(GetCurrentProcessId(), getpid());
    EXPECT_EQ(GetProcessExeName(getpid()), BaseName(GetModuleFileName()));
    // The upper-cased base name of the running binary still finds this process.
    EXPECT_TRUE(Contains(FindProcessIds(AsciiToUpper(BaseName(GetModuleFileName()))), getpid()));
}

// A global because the atexit handler is a lambda without captures and so cannot hold the
// descriptor itself.
int g_atexitMarker = -1;

TEST(ProcessTest, TerminateSelfExitsWithOneWithoutJoiningOrCleanup) {
    int fds[2];
    // The child keeps the write end and the parent the read end; read returns 0 only when every
    // writer has closed without writing.
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_atexitMarker = fds[1];
        // atexit handlers must not run: this one would write to the pipe.
        atexit([] { (void)!write(g_atexitMarker, "x", 1); });
        // A joinable thread still running: joining it would hang, destroying it would abort.
        static std::thread worker([] {
            for (;;) pause();
        });
        TerminateSelf();
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // TerminateSelf must end the process through a normal exit with status 1.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0) << "atexit handlers ran";
    close(fds[0]);
}

}  // namespace
