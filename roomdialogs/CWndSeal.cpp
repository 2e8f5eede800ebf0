/*
 * Shows a modal picker of the seal pictures for one target user and sends the chosen seal. The
 * skin's Seal folder is listed for .bmp files, which become tiles in a grid built when the dialog
 * starts. A single click marks one tile selected; a double click, reported by the tile subclass,
 * confirms it. Confirming builds a seal request with nValue1 1, the room id, the target and the
 * tile's name as the seal. It goes to the given sink, or else to the session's HTTP worker, and
 * the dialog closes with 1, while the close button closes it with 0; Pick returns that code.
 */
#include "roomdialogs/CWndSeal.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "ui/CUIGiftItem.h"

namespace {

// A gift tile that also reports a double click as "itemdbclick", which is what confirms a seal.
class CSealItem : public CUIGiftItem {
  public:
    CSealItem() : CUIGiftItem(1) {}
    void DoEvent(dui::TEventUI& event) override {
        CUIGiftItem::DoEvent(event);
        // The base tile handles the event first; the double-click notice is only sent once the
        // tile has a manager to send through.
        if (event.Type == dui::UIEVENT_DBLCLICK && manager_)
            manager_->SendNotify(this, "itemdbclick", event.wParam, event.lParam);
    }
};

constexpr int kTileWidth = 74;
constexpr int kTileHeight = 42;

}  // namespace

CWndSeal::CWndSeal(int roomId, std::string targetAccount, RequestSink sink)
    : CDialogBase("main_empty.xml"), roomId_(roomId), target_(std::move(targetAccount)), sink_(std::move(sink)) {}

unsigned CWndSeal::Pick(dui::WindowHandle owner, int roomId, const std::string& targetAccount, RequestSink sink) {
    CWndSeal picker(roomId, targetAccount, std::move(sink));
    picker.Create(owner, "CWndSeal", 0, 0);
    picker.CenterWindow();
    return picker.ShowModal();
}

std::vector<std::string> CWndSeal::SealFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder give an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // The extension match is case-sensitive, so a ".BMP" file is skipped.
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".bmp") continue;
        names.push_back(entry.path().filename().string());
    }
    // Sorting by name gives the grid the same order on every run.
    std::sort(names.begin(), names.end());
    return names;
}

void CWndSeal::OnDialogInit() {
    CDialogBase::OnDialogInit();
    if (dui::CControlUI* title = m_pm.FindControl("label_title")) title->SetText("选择印章");
    // Without a "wndbody" container grid_ stays null, and Notify, TileNames and SelectedTile treat
    // that as an empty picker.
    auto* body = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("wndbody"));
    if (body) {
        auto* grid = new dui::CTileLayoutUI;
        grid->SetName("seal_grid");
        grid->SetItemSize({kTileWidth, kTileHeight});
        grid->SetChildPadding(15);
        grid->SetInset({15, 15, 15, 15});
        grid->EnableScrollBar(true);
        const std::string folder = GetWorkingPaths().skinFolder + "/Seal";
        for (const std::string& name : SealFiles(folder)) {
            auto* tile = new CSealItem;
            // The file name is the tile's name, which Confirm later sends as the seal.
            tile->SetName(name);
            tile->SetFixedWidth(kTileWidth);
            tile->SetFixedHeight(kTileHeight);
            tile->SetImage(folder + "/" + name);
            tile->SetToolTip(name);
            grid->Add(tile);
        }
        body->Add(grid);
        grid_ = grid;
    }
    ApplyTheme();
}

void CWndSeal::Notify(dui::TNotifyUI& msg) {
    // Only tiles of the grid are handled here, so gift notices from other controls go on to the
    // base dialog.
    if (msg.pSender && grid_ && msg.pSender->GetParent() == grid_) {
        if (msg.sType == "giftclick") {
            SelectTile(msg.pSender);
            return;
        }
        if (msg.sType == "itemdbclick") {
            Confirm(msg.pSender);
            return;
        }
    }
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "btnclose") {
        Close(0);
        return;
    }
    CDialogBase::Notify(msg);
}

void CWndSeal::SelectTile(dui::CControlUI* tile) {
    // Every tile is reset except the given one, so at most one is selected at a time.
    for (int i = 0; i < grid_->GetCount(); ++i)
        if (auto* item = dynamic_cast<CUIGiftItem*>(grid_->GetItemAt(i)))
            item->SetState(item == tile ? CUIGiftItem::kSelected : CUIGiftItem::kNormal);
}

void CWndSeal::Confirm(dui::CControlUI* tile) {
    SelectTile(tile);
    tagRequestData data;
    data.nValue1 = 1;
    data.szSerial.Set(std::to_string(roomId_));
    data.szParam.Set(target_);
    data.szText.Set(tile->GetName());
    LogPrint("%s room:%d user:%s seal:%s", "CWndSeal::Confirm", roomId_, target_.c_str(), tile->GetName().c_str());
    // The sink takes priority; the HTTP worker is used only when no sink was given.
    if (sink_) {
        sink_(REQ_ROOM_SEAL, data);
    } else if (CHttpWork* http = GetSessionContext()->httpWork.load()) {
        http->PostTask(REQ_ROOM_SEAL, data);
    }
    Close(1);
}

std::vector<std::string> CWndSeal::TileNames() const {
    std::vector<std::string> names;
    if (!grid_) return names;
    for (int i = 0; i < grid_->GetCount(); ++i) names.push_back(grid_->GetItemAt(i)->GetName());
    return names;
}

std::string CWndSeal::SelectedTile() const {
    if (!grid_) return {};
    for (int i = 0; i < grid_->GetCount(); ++i)
        if (auto* item = dynamic_cast<CUIGiftItem*>(grid_->GetItemAt(i)))
            if (item->GetState() == CUIGiftItem::kSelected) return item->GetName();
    return {};
}
