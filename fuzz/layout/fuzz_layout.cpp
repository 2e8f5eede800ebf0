// Feeds arbitrary text to the layout builder and lays the result out: it must never crash, whatever the
// elements, attribute values (colours, rectangles, image strings, fonts) and nesting.

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dui/UIlib.h"
#include "platform/trace.h"

// Font lookups for new face names fill fontconfig's and Qt's font caches, which live until the process ends:
// not leaks of the toolkit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libQt6Gui\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_layout";
        static char* argv[] = {name, nullptr};
        platform::SetTraceSink(nullptr);
        auto* made = new QGuiApplication(argc, argv);
        // The font database loads once and keeps what it loaded: do it here, not inside a fuzz input (where
        // the leak check would count it).
        dui::CRenderEngine::MeasureText(nullptr, "字", -1);
        dui::CPaintManagerUI warm;
        warm.GetFont(-1);
        return made;
    }();
    (void)app;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.empty() || text[0] != '<') text.insert(0, "<");  // never a file name
    dui::CPaintManagerUI pm;
    dui::CDialogBuilder builder;
    dui::CControlUI* root = builder.Create(text, nullptr, &pm);
    if (!root) return 0;
    pm.AttachDialog(root);
    for (int dpi : {96, 144}) {
        pm.SetDPI(dpi);
        for (dui::Size size : {dui::Size{0, 0}, dui::Size{320, 240}, dui::Size{4000, 3000}}) {
            pm.SetClientSize(size);
            pm.DoLayout();
        }
    }
    pm.FindControl(dui::Point{10, 10});
    pm.SetNextTabControl(true);
    return 0;
}
