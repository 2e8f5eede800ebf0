/*
 * Supports the browser tests with a shared trace log, event pumping, a host window and local page
 * files. The trace sink that the environment installs feeds RecordTrace, and tests read the log
 * back through TraceLines, HasTrace and ClearTrace, all under one mutex. HostWindow builds its
 * layout as XML text, creates the browser control for the Cef tag, binds it to its native window,
 * and records every page command message it receives. The Wait and Evaluate helpers keep
 * processing Qt events until their condition holds or time runs out, so engine callbacks reach the
 * window while a test waits.
 */
#include "BrowserTestSupport.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "context/Messages.h"

namespace browsertest {

namespace {

std::mutex& TraceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace

// Shares the mutex with TraceLines and ClearTrace, so a line recorded while a test reads or clears
// the log is neither lost nor torn.
void RecordTrace(const std::string& line) {
    std::lock_guard<std::mutex> lock(TraceMutex());
    Lines().push_back(line);
}

// Returns a copy, so callers such as HasTrace scan it without holding the lock.
std::vector<std::string> TraceLines() {
    std::lock_guard<std::mutex> lock(TraceMutex());
    return Lines();
}

bool HasTrace(const std::string& part) {
    for (const std::string& line : TraceLines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

void ClearTrace() {
    std::lock_guard<std::mutex> lock(TraceMutex());
    Lines().clear();
}

// Handles events for the whole period and never returns early, with each call waiting at most 10
// ms.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

HostWindow::HostWindow(std::string cefAttributes, bool withControl) {
    layout_ =
        "<Window size=\"800,600\"><VerticalLayout bkcolor=\"#FFE8EEF4\">"
        "<Label name=\"title\" height=\"40\" text=\"browser host\"/>";
    // Without the control the layout has no Cef tag, so browser_ stays null and Browser(),
    // Evaluate and InitWindow see no control.
    if (withControl) layout_ += "<Cef name=\"browser\" " + cefAttributes + "/>";
    layout_ += "<Control name=\"bottom\" height=\"20\"/></VerticalLayout></Window>";
}

dui::CControlUI* HostWindow::CreateControl(const std::string& className) {
    if (className == "Cef") {
        browser_ = new browser::CCefBrowserUI;
        return browser_;
    }
    return nullptr;
}

void HostWindow::InitWindow() {
    // Binds the control to the native window handle once the window exists.
    if (browser_) browser_->SetHostWindow(GetHWND());
}

dui::LRESULT HostWindow::HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) {
    if (msg != WM_PAGE_COMMAND) return 0;
    handled = true;
    // A null lParam gives an empty argument; otherwise lParam is read as a C string.
    PageCommand command{static_cast<int>(wParam), lParam ? reinterpret_cast<const char*>(lParam) : ""};
    all.push_back(command);
    if (command.code == PAGE_CMD_PAGE_LOADED) loaded.push_back(command.argument);
    // Every message goes to all, the load-finished code also goes to loaded, and only codes above
    // PAGE_CMD_PAGE_LOADED go to commands.
    if (command.code > PAGE_CMD_PAGE_LOADED) commands.push_back(command);
    if (onCommand) onCommand(command);
    return 0;
}

// Matches a substring against every load seen so far, so a load recorded before the call also
// satisfies it.
bool HostWindow::WaitLoaded(const std::string& urlPart, int ms) {
    return PumpUntil(
        [&] {
            for (const std::string& url : loaded)
                if (url.find(urlPart) != std::string::npos) return true;
            return false;
        },
        ms);
}

// Any earlier command with the code counts too, so tests read commands.back() for the latest
// argument.
bool HostWindow::WaitCommand(int code, int ms) {
    return PumpUntil(
        [&] {
            for (const PageCommand& c : commands)
                if (c.code == code) return true;
            return false;
        },
        ms);
}

QVariant HostWindow::Evaluate(const QString& script, int ms) {
    QVariant result;
    bool done = false;
    QWebEngineView* view = browser_ ? browser_->GetView() : nullptr;
    // With no control or view, and also on timeout, the result is an empty QVariant.
    if (!view) return result;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    PumpUntil([&] { return done; }, ms);
    return result;
}

void HostWindow::Screenshot(const std::string& name) {
    QDir().mkpath(LH_SCREENSHOT_DIR);
    Pump(300);  // let the engine paint its last frame
    QWidget* widget = GetWidget();
    QPixmap picture;
    // Grabs from the screen first and falls back to rendering the widget when that gives no image.
    if (QScreen* screen = widget->screen()) picture = screen->grabWindow(widget->winId());
    if (picture.isNull()) picture = widget->grab();
    picture.save(QString::fromStdString(std::string(LH_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// The same per-process folder that the environment removes in TearDown.
std::string TempFolder(const std::string& name) {
    std::string path = QDir::tempPath().toStdString() + "/lh-browser-test-" + std::to_string(getpid()) + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

std::string WritePage(const std::string& folder, const std::string& name, const std::string& html) {
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    std::ofstream(folder + "/" + name) << html;
    return "file://" + folder + "/" + name;
}

}  // namespace browsertest
