// The window test programs start as the program does: instance slot first, InitBrowser, then the Qt application
// and the window layer on a scratch program folder whose skin and data are the build's (LH_TEST_FOLDER_NAME names a
// folder inside it to use instead). Pages from the program folder are trusted, as the program trusts them; the hall
// opens rooms on the real room page.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "browser/BrowserHost.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "hall/IRoomPage.h"
#include "platform/instance.h"
#include "room/CWndRoom.h"
#include "support/TestFiles.h"
#include "ui/CUIRightBottom.h"
#include "ui/MenuStore.h"
#include "ui/UiSetup.h"

namespace {

class WindowTestEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Descriptors handed down to this process (a death test's pipe) stay out of the service and browser
        // processes it starts: a helper still holding one would keep the parent waiting for its end.
        if (DIR* fds = opendir("/proc/self/fd")) {
            while (dirent* entry = readdir(fds)) {
                int fd = std::atoi(entry->d_name);
                if (fd > 2 && fd != dirfd(fds)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
            }
            closedir(fds);
        }
        ASSERT_GE(slot_.Acquire("lanternhall-browser"), 0);
        int multiThreaded = 0;
        ASSERT_TRUE(browser::InitBrowser(slot_.slot(), &multiThreaded));
        folder_ = std::make_unique<TempDir>();
        // LH_TEST_FOLDER_NAME puts the program one folder deeper, in a folder of that name (blanks, CJK, …), as a
        // user may install it.
        std::filesystem::path program = folder_->path();
        if (const char* name = std::getenv("LH_TEST_FOLDER_NAME"); name && *name) {
            program /= std::filesystem::u8path(name);
            std::filesystem::create_directories(program);
        }
        std::filesystem::create_symlink(LH_SKIN_DIR, program / "skin");
        std::filesystem::create_symlink(LH_DATA_DIR, program / "data");
        std::filesystem::create_directories(program / "docs");
        SetWorkingPaths(ComputeWorkingPaths((program / "lh").string(), (program / "docs").string()));
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(SetUpWindowLayer(GetSessionContext(), GetWorkingPaths().skinFolder));
        UseScreenDisplayInfo();
        GetSessionContext()->dpi = 96;
        browser::SetTrustedOrigins({GetWorkingPaths().programFolder});
        SetRoomPageFactory([] { return std::make_unique<CWndRoom>("room_center.xml"); });
    }
    void TearDown() override {
        SetRoomPageFactory(nullptr);
        CloseOpenPopupMenu();
        ReleaseCornerNotice();
        browser::ShutdownBrowser();
        app_.reset();
        folder_.reset();
    }

  private:
    platform::InstanceSlot slot_;
    int argc_ = 1;
    char* argv_[2] = {program_invocation_short_name, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<TempDir> folder_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WindowTestEnvironment);

}  // namespace
