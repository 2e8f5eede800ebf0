#include "ui/UiSetup.h"

#include "dui/UIlib.h"
#include "log/Log.h"
#include "ui/LayoutSectionStore.h"
#include "ui/MenuStore.h"
#include "ui/UiResources.h"

void RegisterSharedFonts() {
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
    bool ok = GetLayoutSectionStore().Load(lh::embedded::uiresources::Find(kLayoutSectionsResource));
    if (!ok) LogPrint("SetUpWindowLayer layout sections missing");
    ok = LoadMenuDocument(context) && ok;
    return ok;
}
