// Start-up: resource folders, updater swap, picture-support bookkeeping, instance slots and the hand-over to
// the user interface; the real program without a user interface.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ClanternhallApp.h"
#include "app/Startup.h"
#include "config/ConfigFile.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/instance.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Walks the whole tree below root and keeps only folders, each as a path relative to root (for
// example "skin/res_car"), so a test can compare the complete set of created folders with an
// expected list; plain files never appear in the result.
std::set<std::string> FoldersUnder(const fs::path& root) {
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) folders.insert(fs::relative(entry.path(), root).string());
    }
    return folders;
}

// Collects trace lines for the length of a test.
class TraceCapture {
  public:
    // The sink appends each trace line under the mutex, so lines written from other threads cannot
    // interleave with a concurrent Contains; lines are joined with no separator between them.
    TraceCapture() {
        SetTraceOutput([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_ += line;
        });
    }
    // Clearing the sink with nullptr on destruction stops later trace output from calling into a
    // destroyed capture.
    ~TraceCapture() { SetTraceOutput(nullptr); }
    // Searches the whole concatenated text, so one check covers every line captured since
    // construction.
    bool Contains(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.find(s) != std::string::npos;
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

// Stands in for the user interface: each call is appended to calls in order, so a test can check
// the exact sequence the app drove, and Prepare keeps a copy of the StartupInfo it was handed.
class FakeUi : public IUiRunner {
  public:
    bool Prepare(const StartupInfo& info) override {
        calls.push_back("prepare");
        this->info = info;
        return prepareResult;
    }
    bool RunLogin() override {
        calls.push_back("login");
        return loginResult;
    }
    int RunHall() override {
        calls.push_back("hall");
        // The hall's return value is fixed at 1 for every test.
        return 1;
    }
    void Shutdown() override { calls.push_back("shutdown"); }

    // prepareResult false makes Prepare report failure; loginResult defaults to false, so unless a
    // test changes it the hall is never run.
    bool prepareResult = true;
    bool loginResult = false;
    StartupInfo info;
    std::vector<std::string> calls;
};

// A program folder, a documents folder and a slot folder of their own for each test.
class StartupTest : public ::testing::Test {
  protected:
    // Creates the program and slot folders inside the temporary folder and points the working
    // paths at prog/lh and docs, so functions such as CreateResourceFolders that read those paths
    // act only inside this test's folder.
    void SetUp() override {
        fs::create_directories(program());
        fs::create_directories(slots());
        SetWorkingPaths(ComputeWorkingPaths((program() / "lh").string(), (dir.path() / "docs").string()));
    }
    fs::path program() const { return dir.path() / "prog"; }
    fs::path slots() const { return dir.path() / "slots"; }

    // terminate only counts calls instead of ending the test process, and the crash handler stays
    // uninstalled, so InitInstance can run repeatedly in one process.
    AppOptions Options(std::shared_ptr<IUiRunner> ui) {
        AppOptions options;
        options.programFolder = program().string();
        options.documentsFolder = (dir.path() / "docs").string();
        options.slotFolder = slots().string();
        options.uiRunner = std::move(ui);
        options.terminate = [this] { ++terminated; };
        options.installCrashHandler = false;
        return options;
    }

    TempDir dir;
    int terminated = 0;
};

}  // namespace

TEST_F(StartupTest, CreateResourceFoldersMakesExactlyTheList) {
    EXPECT_TRUE(CreateResourceFolders());
    EXPECT_EQ((std::set<std::string>{"data", "update", "skin", "skin/avatars", "skin/res_theme", "skin/res_room",
                                     "skin/res_gift", "skin/res_car", "skin/res_level"}),
              FoldersUnder(program()));
    EXPECT_TRUE(CreateResourceFolders());  // existing folders are fine

    // A level that is a file stops that path only.
    fs::remove_all(program() / "skin");
    // With skin a plain file, creating skin and its sub-folders fails and the result is false, yet
    // data and update must still exist afterwards.
    WriteFile(program() / "skin", "not a folder");
    EXPECT_FALSE(CreateResourceFolders());
    EXPECT_TRUE(fs::is_directory(program() / "data"));
    EXPECT_TRUE(fs::is_directory(program() / "update"));
}

// One row per combination of an existing update.exe and a fresh update_tm.exe; after every call
// update_tm.exe is gone, and update.exe holds the fresh content when there was one, otherwise the
// old content or nothing.
TEST_F(StartupTest, SwapUpdaterLeavesOnlyTheNewUpdater) {
    struct Case {
        const char* name;
        const char* updater;  // nullptr: absent
        const char* fresh;
        bool swapped;
        const char* updaterAfter;
    } cases[] = {
        {"new only", nullptr, "v2", true, "v2"},
        {"both", "v1", "v2", true, "v2"},
        {"nothing", nullptr, nullptr, false, nullptr},
        {"old only", "v1", nullptr, false, "v1"},
    };
    for (const Case& c : cases) {
        // Both files are removed first because the previous row may have left update.exe behind.
        fs::remove(program() / "update.exe");
        fs::remove(program() / "update_tm.exe");
        if (c.updater) WriteFile(program() / "update.exe", c.updater);
        if (c.fresh) WriteFile(program() / "update_tm.exe", c.fresh);
        EXPECT_EQ(c.swapped, SwapUpdater()) << c.name;
        EXPECT_FALSE(fs::exists(program() / "update_tm.exe")) << c.name;
        if (c.updaterAfter) {
            EXPECT_EQ(c.updaterAfter, ReadAll(program() / "update.exe")) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(program() / "update.exe")) << c.name;
        }
    }
}

TEST_F(StartupTest, DefaultAvatarsMoveIntoTheSkin) {
    fs::create_directories(program() / "skin" / "Head");
    WriteFile(program() / "male-small.png", "male");
    // Only male-small.png exists at this point, so female-small.png must not show up in skin/Head;
    // a missing source picture is skipped rather than created.
    MoveDefaultAvatars();
    EXPECT_FALSE(fs::exists(program() / "male-small.png"));
    EXPECT_EQ("male", ReadAll(program() / "skin" / "Head" / "male-small.png"));
    EXPECT_FALSE(fs::exists(program() / "skin" / "Head" / "female-small.png"));

    // Without the target folder the copy fails and the picture stays where it was.
    fs::remove_all(program() / "skin");
    WriteFile(program() / "female-small.png", "female");
    MoveDefaultAvatars();
    EXPECT_EQ("female", ReadAll(program() / "female-small.png"));
}

// isregedit=1 is the only row that skips registration; a value of 0, an empty value, a missing key
// and a missing config.ini all register. In every row the recorded value reads back as "1"
// afterwards.
TEST_F(StartupTest, RegistersPictureSupportUnlessRecorded) {
    struct Case {
        const char* ini;  // nullptr: no config.ini
        bool registers;
    } cases[] = {
        {"[default]\nisregedit=1\n", false},
        {"[default]\nisregedit=0\n", true},
        {"[default]\nisregedit=\n", true},
        {"[default]\nskinid=2\n", true},
        {nullptr, true},
    };
    for (const Case& c : cases) {
        fs::remove(program() / "config.ini");
        if (c.ini) WriteFile(program() / "config.ini", c.ini);
        // A fresh capture per row, so Contains sees only this row's trace.
        TraceCapture trace;
        auto ui = std::make_shared<FakeUi>();
        ClanternhallApp app(Options(ui));
        // InitInstance returns false on every path these tests take, including the one that runs
        // the hall, so the tests judge start-up by the calls and files instead.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(c.registers, trace.Contains("RegisterImageOleControl")) << (c.ini ? c.ini : "no file");
        EXPECT_EQ("1", ReadConfigString(kKeyIsRegEdit)) << (c.ini ? c.ini : "no file");
    }
}

TEST_F(StartupTest, HandsOverToTheUserInterfaceWithItsInstanceSlot) {
    // Holding slot 0 in the test process forces the app onto the next free slot, which it must
    // both keep and pass to the user interface.
    platform::InstanceSlot first;
    ASSERT_EQ(0, first.Acquire(kInstanceSlotName, platform::kInstanceSlotCount, slots().string()));

    auto ui = std::make_shared<FakeUi>();
    ui->loginResult = true;
    {
        ClanternhallApp app(Options(ui));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(1, app.instanceSlot());  // a second instance gets slot 1
        EXPECT_EQ(1, ui->info.instanceSlot);
        EXPECT_EQ(program().string(), ui->info.paths.programFolder);
        // The documents folder handed over is docs/lantern with a trailing slash, and that folder
        // is created before the hand-over.
        EXPECT_EQ((dir.path() / "docs" / "lantern").string() + "/", ui->info.paths.documentsFolder);
        EXPECT_TRUE(fs::is_directory(dir.path() / "docs" / "lantern"));
        EXPECT_EQ((std::vector<std::string>{"prepare", "login", "hall", "shutdown"}), ui->calls);
        // terminate runs once per InitInstance; the counter belongs to the fixture, so it keeps
        // counting across the three apps in this test.
        EXPECT_EQ(1, terminated);
    }

    // Without a login the hall is never created.
    auto noLogin = std::make_shared<FakeUi>();
    ClanternhallApp app(Options(noLogin));
    app.InitInstance();
    EXPECT_EQ((std::vector<std::string>{"prepare", "login", "shutdown"}), noLogin->calls);

    auto failing = std::make_shared<FakeUi>();
    failing->prepareResult = false;
    ClanternhallApp failed(Options(failing));
    failed.InitInstance();
    // A failed Prepare ends start-up at once: no login, no hall and no Shutdown call.
    EXPECT_EQ(std::vector<std::string>{"prepare"}, failing->calls);
    EXPECT_EQ(3, terminated);
}

TEST_F(StartupTest, WithEverySlotTakenStartupEndsWithoutAWindow) {
    // Takes every slot in order, each getting its own index from 0 up, so the app finds none free:
    // it calls terminate once, never touches the user interface and reports slot -1.
    std::vector<platform::InstanceSlot> held(platform::kInstanceSlotCount);
    for (int i = 0; i < platform::kInstanceSlotCount; ++i) {
        ASSERT_EQ(i, held[i].Acquire(kInstanceSlotName, platform::kInstanceSlotCount, slots().string()));
    }
    auto ui = std::make_shared<FakeUi>();
    ClanternhallApp app(Options(ui));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(1, terminated);
    EXPECT_TRUE(ui->calls.empty());
    EXPECT_EQ(-1, app.instanceSlot());
}

// Runs the real program in a child shell. env -i leaves only PATH, HOME and XDG_RUNTIME_DIR, with
// both folders inside the test folder, so the user's own home is not touched; stderr goes to a
// file that is read back for the trace.
TEST_F(StartupTest, ProgramWithoutUserInterfaceEndsWithExitCodeOne) {
    fs::path home = dir.path() / "home";
    fs::path run = dir.path() / "run";
    fs::create_directories(home);
    fs::create_directories(run);
    // The program is copied into prog as lh and made executable for its owner, and the checks
    // below then look for config.ini and the resource folders under prog.
    fs::copy_file(LH_PROGRAM_PATH, program() / "lh");
    fs::permissions(program() / "lh", fs::perms::owner_all);

    std::string command = "cd '" + dir.path().string() + "' && env -i PATH=/usr/bin:/bin HOME='" + home.string() +
                          "' XDG_RUNTIME_DIR='" + run.string() + "' '" + (program() / "lh").string() +
                          "' 2> stderr.txt";
    int status = std::system(command.c_str());
    // std::system returns a wait status; WIFEXITED rules out an end by signal before WEXITSTATUS
    // reads the exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));

    std::string trace = ReadAll(dir.path() / "stderr.txt");
    EXPECT_NE(std::string::npos, trace.find("ClanternhallApp::InitInstance no user interface is linked")) << trace;
    EXPECT_NE(std::string::npos, ReadAll(program() / "config.ini").find("isregedit=1"));
    for (const char* folder : kResourceFolders) EXPECT_TRUE(fs::is_directory(program() / folder)) << folder;
    // The lantern folder is accepted in either place under HOME.
    EXPECT_TRUE(fs::is_directory(home / "Documents" / "lantern") || fs::is_directory(home / "lantern"));
}
