// The chat test process as the program starts it: instance slot, InitBrowser, the Qt application and the window
// layer on a scratch program folder whose skin and data are the build's; the hall opens real room pages.
#include <gtest/gtest.h>

#include <QApplication>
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

// Runs once for the whole test process. SetUp takes an instance slot, starts the browser with it,
// points a scratch folder at the build's skin and data, sets the working paths, then makes the Qt
// application, the window layer and the room page factory in that order. TearDown undoes them,
// shutting the browser down before the application is destroyed and removing the folder last.
class ChatEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_GE(slot_.Acquire("lanternhall-browser"), 0);
        int multiThreaded = 0;
        // The browser is started with the slot number that Acquire got.
        ASSERT_TRUE(browser::InitBrowser(slot_.slot(), &multiThreaded));
        folder_ = std::make_unique<TempDir>();
        std::filesystem::create_symlink(LH_SKIN_DIR, folder_->path() / "skin");
        std::filesystem::create_symlink(LH_DATA_DIR, folder_->path() / "data");
        std::filesystem::create_directories(folder_->path() / "docs");
        SetWorkingPaths(ComputeWorkingPaths((folder_->path() / "lh").string(), (folder_->path() / "docs").string()));
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // Closing the last window between tests must not end the application.
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(SetUpWindowLayer(GetSessionContext(), GetWorkingPaths().skinFolder));
        UseScreenDisplayInfo();
        GetSessionContext()->dpi = 96;
        SetRoomPageFactory([] { return std::make_unique<CWndRoom>("room_center.xml"); });
    }
    void TearDown() override {
        SetRoomPageFactory(nullptr);
        CloseOpenPopupMenu();
        ReleaseCornerNotice();
        // The browser is shut down while the application still exists.
        browser::ShutdownBrowser();
        app_.reset();
        folder_.reset();
    }

  private:
    platform::InstanceSlot slot_;
    int argc_ = 1;
    char name_[16] = "chat_gui_tests";
    // argv_ points into name_. Qt needs argc and argv to stay valid for as long as the application
    // exists, so both are members that outlive app_.
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<TempDir> folder_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ChatEnvironment);

}  // namespace
