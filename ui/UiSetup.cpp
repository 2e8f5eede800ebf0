/*
 * Prepares the window layer: SetUpWindowLayer sets the skin folder as resource path, registers
 * fonts, custom controls and accessibility, then loads the compiled-in layout sections and menu
 * document. UseScreenDisplayInfo hands the platform layer the primary screen's sizes and scale.
 */
#include "ui/UiSetup.h"

#include <QGuiApplication>
#include <QScreen>

#include "dui/UIlib.h"
#include "log/Log.h"
#include "platform/machine.h"
#include "ui/CustomControls.h"
#include "ui/LayoutSectionStore.h"
#include "ui/MenuStore.h"
#include "ui/UiAccessibility.h"
#include "ui/UiResources.h"

namespace {

// Screen facts from the primary screen: the work area leaves out panels and docks.
class ScreenDisplayInfo : public platform::DisplayInfo {
  public:
    explicit ScreenDisplayInfo(QScreen* screen)
        : work_(screen->availableGeometry()),
          screen_(screen->geometry()),
          scale_(screen->logicalDotsPerInch() / 96.0) {}
    int WorkAreaWidth() const override { return work_.width(); }
    int WorkAreaHeight() const override { return work_.height(); }
    int ScreenWidth() const override { return screen_.width(); }
    double DisplayScale() const override { return scale_; }

  private:
    QRect work_;
    QRect screen_;
    double scale_;
};

}  // namespace

void UseScreenDisplayInfo() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        platform::SetDisplayInfo(std::make_shared<ScreenDisplayInfo>(screen));
}

void RegisterSharedFonts() {
    // Ids 100 to 200 in steps of 10 get size id / 10 (id 120 is 12), and each id + 1 gets the same
    // size with its first flag set.
    for (int id = 100; id <= 200; id += 10) {
        dui::CPaintManagerUI::AddSharedFont(id, {"微软雅黑", id / 10, false, false, false});
        dui::CPaintManagerUI::AddSharedFont(id + 1, {"微软雅黑", id / 10, true, false, false});
    }
    dui::CPaintManagerUI::AddSharedFont(kSharedUiFontId, {"微软雅黑", 18, false, false, false});
    dui::CPaintManagerUI::SetSharedDefaultFont({"微软雅黑", 12, false, false, false});
}

bool SetUpWindowLayer(SessionContext* context, const std::string& skinFolder) {
    dui::CPaintManagerUI::SetResourcePath(skinFolder + "/");
    RegisterSharedFonts();
    RegisterCustomControls();
    InstallUiAccessibility();
    bool ok = GetLayoutSectionStore().Load(lh::embedded::uiresources::Find(kLayoutSectionsResource));
    if (!ok) LogPrint("SetUpWindowLayer layout sections missing");
    // The menu loads even when the layout sections failed; either failure makes the result false.
    ok = LoadMenuDocument(context) && ok;
    return ok;
}
