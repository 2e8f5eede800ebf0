/*
 * Sets up the window layer once for the whole test run and tears it down at the end. Set-up makes
 * a scratch folder with the build's skin linked in and an empty docs folder, and points the
 * working paths at it. It then creates the QApplication and sets up the window layer on the
 * session context at 96 DPI. Teardown closes the popup menu, the corner notice and the theme
 * dialog, and pumps events before destroying the application and then the folder. The free helpers
 * pump the event loop, find a visible top-level window by title, and click a named control through
 * its paint manager.
 */
#include "UiEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "support/TestFiles.h"
#include "ui/CUIRightBottom.h"
#include "ui/MenuStore.h"
#include "ui/UiSetup.h"

namespace uitest {

namespace {

// Borrowed from UiEnvironment::folder_, which owns the folder. It is null until SetUp runs, and
// ProgramFolder gives an empty string then.
TempDir* g_folder = nullptr;

// gtest runs SetUp before the first test and TearDown after the last. The environment is
// registered during static initialisation through kEnvironment below.
class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_ = std::make_unique<TempDir>();
        g_folder = folder_.get();
        // The skin is linked rather than copied, so tests read the build's skin files in place.
        // create_symlink throws if the link cannot be made.
        std::filesystem::create_symlink(LH_SKIN_DIR, folder_->path() / "skin");
        std::filesystem::create_directories(folder_->path() / "docs");
        // The paths are set before SetUpWindowLayer, which is given the skinFolder computed here.
        SetWorkingPaths(ComputeWorkingPaths((folder_->path() / "lh").string(), (folder_->path() / "docs").string()));
        // QApplication keeps references to argc and argv, so both are members that outlive app_.
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // Tests open and close many windows; without this, closing the last one would quit the
        // application.
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(SetUpWindowLayer(GetSessionContext(), GetWorkingPaths().skinFolder));
        // 96 DPI is the baseline that sizes are compared against; tests that change dpi set it
        // back to 96.
        GetSessionContext()->dpi = 96;
        if (QGuiApplication::platformName() != "offscreen") UseScreenDisplayInfo();
    }
    void TearDown() override {
        // Windows are released while the QApplication still exists. Pump(10) then lets queued
        // events and deferred deletions run before app_ is destroyed.
        CloseOpenPopupMenu();
        ReleaseCornerNotice();
        GetSessionContext()->SetDialog(DialogSlot::ThemePicker, nullptr);
        Pump(10);
        app_.reset();
        folder_.reset();
    }

  private:
    int argc_ = 1;
    char name_[16] = "test_ui";
    // argv_ ends with a null pointer, as main's argv does, and its first entry points at name_.
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<TempDir> folder_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

std::string ProgramFolder() { return g_folder ? g_folder->path().string() : std::string(); }

// Spins for ms milliseconds, processing events in slices of at most 5 ms. With ms of zero or less
// it returns at once without processing anything.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // done is evaluated once more after the loop, so a condition met during the last slice still
    // counts. done is called many times and must not have side effects the caller relies on.
    return done();
}

dui::WindowImplBase* FindWindow(const std::string& title) {
    // The first match in topLevelWidgets order wins. A visible widget with the title that is not a
    // dui window is skipped, and the search goes on.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowTitle().toStdString() != title) continue;
        if (dui::WindowImplBase* window = dui::WindowImplBase::FromWidget(widget)) return window;
    }
    return nullptr;
}

void Click(dui::WindowImplBase* window, const std::string& name) {
    dui::CPaintManagerUI& pm = window->PaintManager();
    // The layout runs first so that GetPos holds the control's current rectangle.
    pm.DoLayout();
    dui::CControlUI* control = pm.FindControl(name);
    // ASSERT_NE returns from Click only; the calling test carries on after a missing control.
    ASSERT_NE(nullptr, control) << name;
    dui::Rect r = control->GetPos();
    // Integer centre of the rectangle: for example, (10,20,30,40) gives (20,30).
    dui::Point pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    pm.OnButtonDown(pt, false);
    pm.OnButtonUp(pt);
}

}  // namespace uitest
