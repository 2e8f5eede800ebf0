#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

TEST(CrashTest, ReportNamePattern) {
    EXPECT_EQ(CrashReportName(2024, 3, 7, 9, 5, 1), "core_2024-03-07_09:05:01.dmp");
    EXPECT_EQ(CrashReportName(2024, 12, 31, 23, 59, 59), "core_2024-12-31_23:59:59.dmp");
}

volatile int* g_nowhere = nullptr;

// The handler reads the precise clock; time() reads the coarse one, which can still show the previous second
// for a few milliseconds after the precise clock has moved on.
std::time_t PreciseNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// Recursion that cannot be turned into a loop: each level keeps a frame of its own until the stack runs out.
[[gnu::noinline]] int Recurse(int depth) {
    volatile char frame[2048];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return Recurse(depth + 1) + frame[0];
}

enum class Fault { kSegfault, kAbort, kStackOverflowOnStartedThread };

struct CrashCase {
    Fault fault;
    int signal;
    const char* line;
};

class CrashReportTest : public ::testing::TestWithParam<CrashCase> {};

// A child installs the handler in a fresh folder and crashes; the report must be there, named by the local
// time, and the child must still die of its signal.
TEST_P(CrashReportTest, FatalSignalWritesReportAndEndsTheProcess) {
    const CrashCase& c = GetParam();
    TempDir dir;
    std::time_t before = PreciseNow();
    pid_t child = fork();
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (chdir(dir.path().c_str()) != 0) _exit(2);
        InstallCrashHandler();
        if (c.fault == Fault::kSegfault) {
            *g_nowhere = 1;
        } else if (c.fault == Fault::kStackOverflowOnStartedThread) {
            std::thread worker = StartThread([] { Recurse(0); });
            worker.join();
        } else {
            std::abort();
        }
        _exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::time_t after = PreciseNow();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(core_\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2}\.dmp)"))) << names[0];
    bool timeMatches = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        if (names[0] == CrashReportName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                        local.tm_min, local.tm_sec))
            timeMatches = true;
    }
    EXPECT_TRUE(timeMatches) << names[0] << " is not the local time of the crash";

    std::string report;
    ASSERT_TRUE(ReadFile(dir / names[0], report));
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    EXPECT_NE(report.find("\nbacktrace:\n"), std::string::npos);
    EXPECT_NE(report.find("test_platform"), std::string::npos) << "backtrace or modules should name the program";
    std::size_t modules = report.find("\nmodules:\n");
    ASSERT_NE(modules, std::string::npos);
    EXPECT_TRUE(std::regex_search(report.substr(modules), std::regex(R"([0-9a-f]+-[0-9a-f]+ r-xp .*test_platform)")))
        << "module list lacks the executable";
    if (c.fault == Fault::kSegfault) EXPECT_NE(report.find("address: 0x0\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(dir / names[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
}

// A link planted under the report's name (the name is predictable: the time of the crash) must not make the
// dying process truncate and overwrite the file it points to.
TEST(CrashTest, ALinkUnderTheReportNameIsNotFollowed) {
    TempDir dir;
    std::string victim = dir / "victim.txt";
    ASSERT_TRUE(WriteFileAtomic(victim, "KEEP"));
    ASSERT_EQ(mkdir((dir / "run").c_str(), 0700), 0);
    pid_t child = fork();
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (chdir((dir / "run").c_str()) != 0) _exit(2);
        umask(0);
        InstallCrashHandler();
        // Links for every second the crash below can fall in.
        std::time_t now = PreciseNow();
        for (std::time_t t = now - 1; t <= now + 5; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            std::string name = CrashReportName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                               local.tm_min, local.tm_sec);
            if (symlink(victim.c_str(), name.c_str()) != 0) _exit(4);
        }
        *g_nowhere = 1;
        _exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string content;
    ASSERT_TRUE(ReadFile(victim, content));
    EXPECT_TRUE(content == "KEEP") << "the linked file was written: " << content.substr(0, 60);
    for (const auto& entry : std::filesystem::directory_iterator(dir / "run"))
        EXPECT_TRUE(entry.is_symlink()) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashReportTest,
                         ::testing::Values(CrashCase{Fault::kSegfault, SIGSEGV, "signal: 11 (SIGSEGV)\n"},
                                           CrashCase{Fault::kAbort, SIGABRT, "signal: 6 (SIGABRT)\n"},
                                           CrashCase{Fault::kStackOverflowOnStartedThread, SIGSEGV,
                                                     "signal: 11 (SIGSEGV)\n"}));

}  // namespace
