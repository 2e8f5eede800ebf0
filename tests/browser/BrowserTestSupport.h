// A host window with one browser control, the page commands it received, local test pages and screenshots.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "browser/CCefBrowserUI.h"
#include "dui/UIlib.h"

namespace browsertest {

struct PageCommand {
    int code;
    std::string argument;
};

// The instance slot and folder the test process runs with (taken by the environment).
int TestInstanceSlot();

template <class Pred>
bool PumpUntil(Pred pred, int ms = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}
void Pump(int ms);

// Trace lines of the process since the last Clear (the environment installs the sink).
std::vector<std::string> TraceLines();
bool HasTrace(const std::string& part);
void ClearTrace();

class HostWindow : public dui::WindowImplBase {
  public:
    // The layout holds <Cef name="browser"> with the given extra attributes when withControl.
    explicit HostWindow(std::string cefAttributes = "", bool withControl = true);
    std::string GetSkinFile() override { return layout_; }
    std::string GetWindowClassName() const override { return "LhBrowserHost"; }
    dui::CControlUI* CreateControl(const std::string& className) override;
    void InitWindow() override;
    dui::LRESULT HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) override;

    browser::CCefBrowserUI* Browser() const { return browser_; }
    // Commands received with a code other than 0, 1 and 2 (those are kept in navigations / loads / loaded).
    std::vector<PageCommand> commands;
    std::vector<PageCommand> all;                       // every WM_PAGE_COMMAND in order
    std::function<void(const PageCommand&)> onCommand;  // called for each WM_PAGE_COMMAND as it arrives
    std::vector<std::string> loaded;
    bool WaitLoaded(const std::string& urlPart, int ms = 15000);
    bool WaitCommand(int code, int ms = 10000);
    // Runs script in the page and waits for its result.
    QVariant Evaluate(const QString& script, int ms = 10000);
    void Screenshot(const std::string& name);

  private:
    std::string layout_;
    browser::CCefBrowserUI* browser_ = nullptr;
};

// Writes a page into a folder (created on demand) and returns its file:// address.
std::string WritePage(const std::string& folder, const std::string& name, const std::string& html);
// A fresh folder under the test's temporary area.
std::string TempFolder(const std::string& name);

}  // namespace browsertest
