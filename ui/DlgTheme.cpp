/*
 * Builds and runs the theme picker on the generic dialog layout. On window init it sets the title,
 * hides the size buttons and fills the body once with one button per catalog theme in rows of
 * five; each button's tag holds the theme id, and its pointer is kept in buttons_. A click on one
 * of those buttons makes that theme the session skin, re-applies the dialog's layout, posts a
 * theme command to the hall window and writes the id to the config. ShowThemePicker keeps one
 * picker in the session's dialog slot and creates a new one only when that slot is empty or its
 * dialog is closed.
 */
#include "ui/DlgTheme.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <string>

#include "config/ConfigFile.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "platform/text.h"

DlgTheme::DlgTheme() : CDialogBase("dialog_normal.xml") {}

void DlgTheme::ApplyTheme() { theme::ApplyMainLayout(m_pm, true); }

// Collects the body's controls that are grid buttons, in the order the body's search visits them;
// the result is empty when there is no "wndbody".
std::vector<dui::CControlUI*> DlgTheme::GridButtons() const {
    std::vector<dui::CControlUI*> buttons;
    auto* body = dynamic_cast<dui::CContainerUI*>(const_cast<dui::CPaintManagerUI&>(m_pm).FindControl("wndbody"));
    if (!body) return buttons;
    body->FindControl([&](dui::CControlUI* c) {
        if (buttons_.count(c)) buttons.push_back(c);
        return false;
    });
    return buttons;
}

void DlgTheme::BuildGrid() {
    auto* body = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("wndbody"));
    if (!body) return;
    SessionContext* context = GetSessionContext();
    std::map<int, ThemeRecord> table = context->ThemeTable();
    int count = static_cast<int>(table.size());
    dui::CHorizontalLayoutUI* row = nullptr;
    for (int k = 1; k < count; ++k) {
        // Rows are opened by id, not by button count: k = 1, 6, 11 and 16 each start a row, so ids
        // 1–5 share the first row. A missing id still uses its slot in the row.
        if (k == 1 || (k - 1) % 5 == 0) {
            row = new dui::CHorizontalLayoutUI;
            row->SetAttribute("inset", "1,1,1,1");
            row->SetAttribute("height", "100");
            row->SetAttribute("childpadding", "2");
            body->Add(row);
        }
        auto it = table.find(k);
        if (it == table.end()) continue;  // ids with a gap leave a gap, not a blank button
        const ThemeRecord& record = it->second;
        auto* button = new dui::CButtonUI;
        button->SetAttribute("bordersize", "1");
        button->SetAttribute("bordercolor", "#FFFFFFFF");
        button->SetAttribute("focusbordercolor", "#FFFFFFFF");
        button->SetAttribute("bkcolor", platform::Utf16ToUtf8(record.primary));
        button->SetAttribute("width", "100");
        button->SetAttribute("height", "100");
        button->SetAttribute("tooltip", platform::Utf16ToUtf8(record.name));
        button->SetAttribute("font", "120");
        // OnThemeClick reads this tag back through GetTag as the theme id.
        button->SetAttribute("tag", std::to_string(record.id));
        button->SetAttribute("bkimage",
                             theme::ThemeImage(record.pickerImage, 1, 1, theme::Scaled(100), theme::Scaled(100)));
        row->Add(button);
        buttons_.insert(button);
    }
    body->Add(new dui::CControlUI);
    gridBuilt_ = true;
}

void DlgTheme::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnDialogInit();
        if (dui::CControlUI* title = m_pm.FindControl("label_title")) title->SetText("主题");
        // The picker is not a web window: no size buttons.
        for (const char* name : {"btnmax", "btnmin"})
            if (dui::CControlUI* c = m_pm.FindControl(name)) c->SetVisible(false);
        // gridBuilt_ stops a second init from adding a second set of rows.
        if (!gridBuilt_) BuildGrid();
        return;
    }
    if (msg.sType != dui::DUI_MSGTYPE_CLICK || !msg.pSender) return;
    if (msg.pSender->GetName() == "btnclose") {
        ShowWindow(false);
        return;
    }
    // Only the grid's buttons choose a theme: other buttons carry no theme id.
    if (buttons_.count(msg.pSender)) OnThemeClick(msg.pSender);
}

void DlgTheme::OnThemeClick(dui::CControlUI* button) {
    SessionContext* context = GetSessionContext();
    int id = static_cast<int>(button->GetTag());
    // Clicking the theme that is already current does nothing: no re-apply, message or config
    // write.
    if (id == context->SkinId()) return;
    context->SetSkinId(id);
    ApplyTheme();
    // The picker re-themes itself at once, while the hall only gets a posted command and reacts
    // when it handles that message.
    platform::PostMessage(context->hallWindow, WM_HALL_COMMAND, HALL_CMD_THEME, 0);
    WriteConfigString(kKeySkinId, std::to_string(id));
    LogPrint("DlgTheme::Notify skinid:%d", id);
}

void ShowThemePicker() {
    SessionContext* context = GetSessionContext();
    auto picker = context->DialogAs<DlgTheme>(DialogSlot::ThemePicker);
    if (!picker || picker->IsClosed()) {
        picker = std::make_shared<DlgTheme>();
        context->SetDialog(DialogSlot::ThemePicker, picker);
        picker->Create(0, "", dui::WS_POPUP, dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST);
    }
    // The size is scaled only once the grid exists: at 144 DPI it is 513*1.5 = 769 by 443*1.5 =
    // 664 after truncation, and before the grid is built it stays 513 by 443.
    double s = picker->GridBuilt() ? context->dpi / 96.0 : 1.0;
    int width = static_cast<int>(513 * s), height = static_cast<int>(443 * s);
    // Used when there is no primary screen.
    QRect screen(0, 0, 1920, 1080);
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry();
    picker->MoveWindow(screen.x() + (screen.width() - width) / 2, screen.y() + (screen.height() - height) / 2, width,
                       height);
    picker->ApplyTheme();
    picker->ShowModal();
}
