/*
 * Tests InstanceSlot, which claims the lowest free index among numbered lock files named prefix +
 * index + ".lock" in a folder. A slot stays held until Release, destruction of its holder, or the
 * death of its process. The tests hold slots through several objects, through a forked child that
 * reports its slot over a pipe, and across an exec, then call Acquire again to see which index is
 * free. Each test uses its own TempDir, except the last, which uses the runtime folder under a
 * per-process name and deletes its lock file afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

// Slot files are named by appending the index and .lock to this prefix, as the file check in the
// first test shows.
const char kName[] = "lanternhall_cef_cache_";

// Forks a child that takes a slot, reports it through a pipe and waits to be killed.
pid_t ForkSlotHolder(const std::string& folder, int& childSlot) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    // The child closes its read end, keeps the slot object alive and pauses forever, so the lock
    // stays held until the parent kills it.
    if (pid == 0) {
        close(fds[0]);
        InstanceSlot slot;
        int taken = slot.Acquire(kName, kInstanceSlotCount, folder);
        (void)!write(fds[1], &taken, sizeof taken);
        for (;;) pause();
    }
    close(fds[1]);
    // -2 means no answer. It remains if the read comes up short, for example when the child died
    // before writing.
    childSlot = -2;
    if (read(fds[0], &childSlot, sizeof childSlot) != sizeof childSlot) childSlot = -2;
    close(fds[0]);
    return pid;
}

TEST(InstanceSlotTest, SlotsAreTakenLowestFirstAndReused) {
    TempDir dir;
    InstanceSlot first, second, third;
    // The first two acquires take 0 and 1. After first releases, third gets 0 again because the
    // lowest free index wins.
    EXPECT_EQ(first.Acquire(kName, kInstanceSlotCount, dir.path()), 0);
    EXPECT_EQ(second.Acquire(kName, kInstanceSlotCount, dir.path()), 1);
    EXPECT_EQ(second.slot(), 1);
    first.Release();
    EXPECT_EQ(first.slot(), -1);
    EXPECT_EQ(third.Acquire(kName, kInstanceSlotCount, dir.path()), 0);
    EXPECT_TRUE(FileExists(dir / "lanternhall_cef_cache_0.lock"));

    // A move hands over the held slot. The source then reports -1, but the lock is not given up,
    // so a fresh acquire skips 0 and 1 and gets 2.
    InstanceSlot moved(std::move(second));
    EXPECT_EQ(moved.slot(), 1);
    EXPECT_EQ(second.slot(), -1);
    InstanceSlot probe;
    EXPECT_EQ(probe.Acquire(kName, kInstanceSlotCount, dir.path()), 2) << "a moved slot stays held";
}

TEST(InstanceSlotTest, AllSlotsTakenGivesMinusOne) {
    TempDir dir;
    std::vector<std::unique_ptr<InstanceSlot>> held;
    for (int n = 0; n < kInstanceSlotCount; ++n) {
        held.push_back(std::make_unique<InstanceSlot>());
        ASSERT_EQ(held.back()->Acquire(kName, kInstanceSlotCount, dir.path()), n);
    }
    InstanceSlot extra;
    EXPECT_EQ(extra.Acquire(kName, kInstanceSlotCount, dir.path()), -1);
    // Destroying one holder frees its index, and the next acquire takes that index rather than a
    // higher one.
    held[57].reset();
    EXPECT_EQ(extra.Acquire(kName, kInstanceSlotCount, dir.path()), 57);
}

TEST(InstanceSlotTest, SlotOfADeadProcessIsFree) {
    TempDir dir;
    int childSlot = -2;
    pid_t child = ForkSlotHolder(dir.path(), childSlot);
    ASSERT_GT(child, 0);
    ASSERT_EQ(childSlot, 0);

    InstanceSlot mine;
    EXPECT_EQ(mine.Acquire(kName, kInstanceSlotCount, dir.path()), 1) << "a second instance gets slot 1";
    // After SIGKILL and reaping, slot 0 is free again even though the child never called Release.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    InstanceSlot after;
    EXPECT_EQ(after.Acquire(kName, kInstanceSlotCount, dir.path()), 0) << "the killed process kept its slot";
}

TEST(InstanceSlotTest, StartedProgramsDoNotInheritTheSlot) {
    TempDir dir;
    InstanceSlot mine;
    ASSERT_EQ(mine.Acquire(kName, kInstanceSlotCount, dir.path()), 0);
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Until exec the child shares our descriptor; the point is what happens after it.
    for (int i = 0; i < 400 && GetProcessExeName(child) != "sleep"; ++i) usleep(5000);
    ASSERT_EQ(GetProcessExeName(child), "sleep");
    // Once our own slot is released, only the exec'd program could still hold slot 0, so getting 0
    // again shows it inherited nothing.
    mine.Release();
    InstanceSlot again;
    EXPECT_EQ(again.Acquire(kName, kInstanceSlotCount, dir.path()), 0) << "the started program holds our slot";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(InstanceSlotTest, RefusesNamesThatLeaveTheFolder) {
    TempDir dir;
    InstanceSlot slot;
    // A name that climbs out of the folder, an empty name and a slot count of zero each fail with
    // -1.
    EXPECT_EQ(slot.Acquire("../escape", kInstanceSlotCount, dir.path()), -1);
    EXPECT_EQ(slot.Acquire("", kInstanceSlotCount, dir.path()), -1);
    EXPECT_EQ(slot.Acquire("x", 0, dir.path()), -1);
}

TEST(InstanceSlotTest, DefaultFolderIsThePrivateRuntimeFolder) {
    std::string folder = GetRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(DirectoryExists(folder));
    InstanceSlot slot;
    // The pid in the name keeps runs that share the runtime folder from colliding. The
    // two-argument Acquire uses the default folder.
    std::string name = "lh_test_" + std::to_string(getpid()) + "_";
    EXPECT_EQ(slot.Acquire(name, 2), 0);
    EXPECT_TRUE(FileExists(folder + "/" + name + "0.lock"));
    slot.Release();
    DeleteFile(folder + "/" + name + "0.lock");
}

}  // namespace
