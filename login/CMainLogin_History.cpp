// The account history in "ComboList": read off the UI thread (the keyring may not answer for seconds), filled
// under the fill guard, saved after a password login, deleted by a row's "btn_item".

#include <memory>
#include <thread>

#include "catalog/LoginHistory.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "login/CMainLogin.h"
#include "platform/fs.h"
#include "platform/keyring.h"

namespace {

// Private message: the history read on its thread; the payload is a LoadedHistory.
constexpr platform::UINT WM_LOGIN_HISTORY_LOADED = 5300;

// The payload passed from the loader thread to the UI thread. keyring is true only when
// SystemKeyring returned a keyring that reports itself available.
struct LoadedHistory {
    std::vector<HistoryEntry> entries;
    bool keyring = false;
};

// Takes the text after the last '/' or '\\', or the whole path when there is neither, so
// "skin/a/b.png" gives "b.png". SaveHistory stores only this name, and AvatarImageOf looks it up
// again under the avatars folder.
std::string FileNameOf(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The thread captures only the window handle, not the form. Its result comes back as
// WM_LOGIN_HISTORY_LOADED, and HandleHistoryMessage passes it to OnHistoryLoaded on the UI thread.
void CMainLogin::LoadHistoryAsync() {
    platform::WindowHandle hwnd = GetHWND();
    std::thread([hwnd] {
        auto loaded = std::make_shared<LoadedHistory>();
        CLoginHistory history = DefaultLoginHistory();
        history.Load(&loaded->entries);
        std::shared_ptr<platform::Keyring> keyring = platform::SystemKeyring();
        loaded->keyring = keyring && keyring->Available();
        // wParam carries only the address. The object is kept alive by the shared_ptr handed over
        // with the message.
        auto wParam = reinterpret_cast<platform::WPARAM>(loaded.get());
        // Dropped with its payload when the form closed meanwhile.
        platform::PostMessageOwned(hwnd, WM_LOGIN_HISTORY_LOADED, wParam, 0, std::move(loaded));
    }).detach();
}

// wParam must be the LoadedHistory posted by LoadHistoryAsync, so this is meant only for messages
// IsHistoryMessage accepts. A zero wParam does nothing.
platform::LRESULT CMainLogin::HandleHistoryMessage(platform::WPARAM wParam) {
    const auto* loaded = reinterpret_cast<const LoadedHistory*>(wParam);
    if (loaded) OnHistoryLoaded(loaded->entries, loaded->keyring);
    return 0;
}

bool CMainLogin::IsHistoryMessage(platform::UINT msg) { return msg == WM_LOGIN_HISTORY_LOADED; }

// The merge must come before FillComboList and SelectHistory, because both read
// context->loginHistory.
void CMainLogin::OnHistoryLoaded(const std::vector<HistoryEntry>& entries, bool keyring) {
    SessionContext* context = GetSessionContext();
    // A login saved while the file was being read is already in the list: keep it on top.
    context->loginHistory = MergeLoadedHistory(context->loginHistory, entries);
    historyLoaded_ = true;
    keyringAvailable_ = keyring;
    FillComboList();
    // The reason the form opened over the hall outweighs the keyring hint.
    if (!keyring && notice_.empty()) ShowTip(kTextNoKeyring);
    // The most recent account is offered unless the user has started typing one.
    if (!context->loginHistory.empty() && !userTyped_ && ControlText("edit_account").empty() && !busy_) {
        // Fills the account, password and avatar from the newest entry.
        SelectHistory(context->loginHistory.front().account.str(), true);
        FocusFirstEmpty();
    }
}

// Names that are empty, contain '/', or are "." or ".." are refused, so a stored name can only
// point directly into skinFolder/avatars. A refused name or a missing file gives
// kDefaultAvatarImage.
std::string CMainLogin::AvatarImageOf(const HistoryEntry& entry) const {
    std::string name = entry.avatar.str();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return kDefaultAvatarImage;
    std::string path = GetWorkingPaths().skinFolder + "/avatars/" + name;
    return platform::FileExists(path) ? path : kDefaultAvatarImage;
}

// Does nothing when "ComboList" is missing or is not a combo. Otherwise every row is rebuilt from
// context->loginHistory, in list order, with fillGuard_ held true throughout.
void CMainLogin::FillComboList() {
    auto* combo = Find("ComboList") ? static_cast<dui::CComboUI*>(Find("ComboList")->GetInterface("Combo")) : nullptr;
    if (!combo) return;
    fillGuard_ = true;
    combo->RemoveAll();
    for (const HistoryEntry& entry : GetSessionContext()->loginHistory) {
        auto* row = new dui::CListContainerElementUI;
        row->SetFixedHeight(36);
        // RemoveHistoryItem finds a row again by this account.
        row->SetUserData(entry.account.str());
        row->SetAttribute("inset", "6,4,6,4");
        row->SetAttribute("childpadding", "8");
        auto* avatar = new dui::CControlUI;
        avatar->SetFixedWidth(28);
        avatar->SetAttribute("bkimage", AvatarImageOf(entry));
        avatar->SetMouseEnabled(false);
        auto* label = new dui::CLabelUI;
        label->SetText(entry.account.str());
        label->SetAttribute("font", "140");
        label->SetAttribute("textcolor", "#FF333333");
        label->SetMouseEnabled(false);
        // The button named "btn_item" carries the account to delete. Its two images are the top
        // and bottom 10×10 cells of hall/close.png.
        auto* remove = new dui::CButtonUI;
        remove->SetName("btn_item");
        remove->SetUserData(entry.account.str());
        remove->SetFixedWidth(10);
        remove->SetAttribute("padding", "0,9,0,9");
        remove->SetAttribute("normalimage", "file='hall/close.png' source='0,0,10,10'");
        remove->SetAttribute("hotimage", "file='hall/close.png' source='0,10,10,20'");
        row->Add(avatar);
        row->Add(label);
        row->Add(remove);
        combo->Add(row);
    }
    fillGuard_ = false;
}

// An empty account never matches, and with duplicate accounts the last one wins. With no match
// only the avatar is reset and the edits are left as they are.
void CMainLogin::SelectHistory(const std::string& account, bool fillAccount) {
    const HistoryEntry* match = nullptr;
    for (const HistoryEntry& entry : GetSessionContext()->loginHistory)
        if (!account.empty() && entry.account.str() == account) match = &entry;
    dui::CControlUI* avatar = Find("btnavatar");
    if (!match) {
        if (avatar) avatar->SetAttribute("bkimage", kDefaultAvatarImage);
        return;
    }
    fillGuard_ = true;
    if (fillAccount) SetControlText("edit_account", match->account.str());
    SetControlText("edit_password", match->password);
    if (avatar) avatar->SetAttribute("bkimage", AvatarImageOf(*match));
    fillGuard_ = false;
}

// Removes the entry from the stored history and from the in-memory list. The combo row is removed
// later, through HALL_CMD_HISTORY_DELETED, which reaches RemoveHistoryItem.
void CMainLogin::DeleteHistory(const std::string& account) {
    if (account.empty()) return;
    CLoginHistory history = DefaultLoginHistory();
    history.Delete(&GetSessionContext()->loginHistory, account);
    LogPrint("delete item success.");
    // The row holds the button being clicked: it goes once this click has returned.
    auto payload = std::make_shared<std::string>(account);
    auto lParam = reinterpret_cast<platform::LPARAM>(payload.get());
    platform::PostMessageOwned(GetHWND(), WM_HALL_COMMAND, HALL_CMD_HISTORY_DELETED, lParam, std::move(payload));
}

// Removes only the first row whose user data equals account. Once the list is empty, the drop-down
// is closed.
void CMainLogin::RemoveHistoryItem(const std::string& account) {
    auto* combo = Find("ComboList") ? static_cast<dui::CComboUI*>(Find("ComboList")->GetInterface("Combo")) : nullptr;
    if (!combo) return;
    for (int i = 0; i < combo->GetCount(); ++i) {
        if (combo->GetItemAt(i)->GetUserData() == account) {
            combo->RemoveAt(i);
            break;
        }
    }
    if (combo->GetCount() == 0) combo->CloseDropDown();
}

// Stores account_ and secret_ with the nickname and only the avatar's file name. OnLoginSucceeded
// calls this only after a password login and clears secret_ afterwards.
void CMainLogin::SaveHistory() {
    SelfUser self = GetSessionContext()->GetSelfUser();
    CLoginHistory history = DefaultLoginHistory();
    history.Save(&GetSessionContext()->loginHistory, account_, self.nickname, secret_, FileNameOf(self.avatarPath));
}
