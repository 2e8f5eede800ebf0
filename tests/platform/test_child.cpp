// Programs the client starts itself: an argument list reaches the program verbatim (no shell reads it), a
// program that cannot run is reported, and ending children by name never reaches another's process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/child.h"
#include "platform/fs.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

// Writes a /bin/sh script and marks it 0755 so StartChildProcess can run it; returns the script's
// path.
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
}

TEST(ChildProcessTest, ArgumentsReachTheProgramVerbatimAndTheExitCodeComesBack) {
    TempDir dir;
    std::string out = dir / "args.txt";
    std::string program =
        WriteScript(dir, "echo-args", "for a in \"$@\"; do echo \"[$a]\"; done > '" + out + "'\nexit 7\n");
    // The argument holds ";", "$(...)" and "#". If any shell read it, one of the two touch
    // commands would create a file, so the checks below would fail.
    const std::string tricky = "x; touch '" + (dir / "pwned") + "' $(touch " + (dir / "pwned2") + ") #";
    ProcessId pid = StartChildProcess(program, {tricky});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitChildProcess(pid), 7);
    std::string text;
    ASSERT_TRUE(ReadFile(out, text));
    EXPECT_EQ(text, "[" + tricky + "]\n") << "one argument, unchanged";
    EXPECT_FALSE(FileExists(dir / "pwned"));
    EXPECT_FALSE(FileExists(dir / "pwned2"));
    // The first wait reaped the child, so waiting for it again gives -1.
    EXPECT_EQ(WaitChildProcess(pid), -1) << "a child is waited for once";
}

TEST(ChildProcessTest, AProgramThatCannotRunIsReportedAndLeavesNothingToWaitFor) {
    TempDir dir;
    std::string notExecutable = dir / "plain.txt";
    std::ofstream(notExecutable) << "text";
    // A missing file, a file without execute permission and an empty path are each refused with
    // -1.
    for (const std::string& program : {dir / "missing.exe", notExecutable, std::string()}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(StartChildProcess(program, {"a"}), -1);
    }
    EXPECT_EQ(WaitChildProcess(getpid()), -1) << "not a child";
}

TEST(ChildProcessTest, EndingByNameReachesOnlyOurOwnChildren) {
    TempDir dir;
    std::string player = dir / "player.exe";
    ASSERT_TRUE(CopyFile("/bin/sleep", player));
    chmod(player.c_str(), 0755);

    // Another program's player: started by a helper that exits at once, so it is not our child.
    int fds[2];
    // The helper forks a grandchild that runs the player, sends its pid through the pipe and
    // exits. Once the helper is reaped, the player keeps running under the same name but is not
    // our child.
    ASSERT_EQ(pipe(fds), 0);
    pid_t helper = fork();
    if (helper == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execl(player.c_str(), "player.exe", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        ssize_t ignored = write(fds[1], &grandchild, sizeof grandchild);
        (void)ignored;
        _exit(0);
    }
    pid_t foreign = 0;
    ASSERT_EQ(read(fds[0], &foreign, sizeof foreign), static_cast<ssize_t>(sizeof foreign));
    close(fds[0]);
    close(fds[1]);
    waitpid(helper, nullptr, 0);

    ProcessId own = StartChildProcess(player, {"30"});
    ASSERT_GT(own, 0);
    // Polls for up to 400 × 5 ms = 2 s until our own player shows up under its name.
    for (int i = 0; i < 400 && FindChildProcesses("player.exe").empty(); ++i) usleep(5000);
    // The name match ignores case, and only our child is listed, not the foreign player.
    EXPECT_EQ(FindChildProcesses("PLAYER.EXE"), std::vector<ProcessId>{own});

    EXPECT_EQ(TerminateChildProcesses("Player.exe"), std::vector<ProcessId>{own});
    // A child killed by SIGKILL reports 128 + 9 = 137.
    EXPECT_EQ(WaitChildProcess(own), 128 + SIGKILL);
    EXPECT_EQ(kill(foreign, 0), 0) << "the other program's player still runs";
    // Our player was already reaped, so a second pass finds nothing to end.
    EXPECT_TRUE(TerminateChildProcesses("player.exe").empty());
    kill(foreign, SIGKILL);
}

}  // namespace
