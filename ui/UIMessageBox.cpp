/*
 * Builds and runs the themed modal message box. Each public routine goes through RunBox, which
 * configures a UIMessageBox on the stack, creates it hidden, centres it and blocks in ShowModal.
 * The window-init notification then applies buttons, icon, texts, colour and DPI, and grows the
 * window to fit the message. A click closes the box with 1 for confirm and 0 for the close and
 * cancel buttons.
 */
#include "ui/UIMessageBox.h"

#include <QWidget>
#include <algorithm>

#include "context/SessionContext.h"
#include "platform/text.h"
#include "ui/CDialogBase.h"
#include "ui/CMYLabelUI.h"
#include "ui/UiResources.h"

namespace {

constexpr char kLayout[] = "dialog_message.xml";

// The skin's layout, or the compiled-in message window when the skin lacks it.
std::string MessageLayout() {
    std::string path = dui::CPaintManagerUI::ResolvePath(kLayout);
    // Opening the file only tests that it exists; the relative name is returned, not the resolved
    // path.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return kLayout;
    }
    // The fallback is the compiled-in document's text itself, not a file name.
    return std::string(lh::embedded::uiresources::Find(kMessageWindowResource));
}

int RunBox(platform::WindowHandle owner, const std::string& title, const std::string& text, int mode, int icon,
           unsigned style, unsigned exStyle) {
    UIMessageBox box;
    box.SetButtonMode(mode);
    // A negative icon leaves the layout's icon image untouched, since iconGiven_ stays false.
    if (icon >= 0) box.UseIcon(icon);
    box.SetTitle(title);
    box.SetMessage(text);
    // Created without WS_VISIBLE so it can be centred before ShowModal shows it.
    box.Create(owner, "messagebox", style & ~dui::WS_VISIBLE, exStyle);
    box.CenterWindow();
    return static_cast<int>(box.ShowModal());
}

}  // namespace

UIMessageBox::UIMessageBox() = default;

std::string UIMessageBox::GetWindowClassName() const { return kWindowClassName; }

std::string UIMessageBox::GetSkinFile() { return MessageLayout(); }

const char* UIMessageBox::IconImage(int kind) {
    switch (kind) {
        case kWarning:
            return "common/warring.png";
        case kError:
            return "common/error.png";
        default:
            return "common/information.png";
    }
}

dui::CControlUI* UIMessageBox::CreateControl(const std::string& tag) {
    if (tag == "MyLabel") return new CMYLabelUI;
    return nullptr;
}

void UIMessageBox::SetTitle(const std::string& title) {
    // Also stored, because InitMessageBox reapplies the stored text at window init, which covers
    // calls made before Create, when no label exists yet.
    if (title.empty()) return;
    title_ = title;
    if (dui::CControlUI* label = m_pm.FindControl("label_title")) label->SetText(title);
}

void UIMessageBox::SetMessage(const std::string& text) {
    if (text.empty()) return;
    text_ = text;
    if (dui::CControlUI* label = m_pm.FindControl("MessageText")) label->SetText(text);
}

void UIMessageBox::InitMessageBox() {
    theme::ApplyDpi(m_pm);
    closeButton_ = m_pm.FindControl("closebtn");
    dui::CControlUI* confirm = m_pm.FindControl("btnconfirm");
    dui::CControlUI* cancel = m_pm.FindControl("btncancel");
    if (mode_ == 1) {
        if (confirm) confirm->SetVisible(true);
        if (cancel) cancel->SetVisible(true);
    } else if (mode_ == 0) {
        if (confirm) confirm->SetVisible(true);
        if (cancel) cancel->SetVisible(false);
    }
    if (iconGiven_)
        if (dui::CControlUI* icon = m_pm.FindControl("btn_icon")) icon->SetAttribute("bkimage", IconImage(icon_));
    if (!title_.empty())
        if (dui::CControlUI* label = m_pm.FindControl("label_title")) label->SetText(title_);
    if (!text_.empty())
        if (dui::CControlUI* label = m_pm.FindControl("MessageText")) label->SetText(text_);
    SessionContext* context = GetSessionContext();
    std::string primary = platform::Utf16ToUtf8(context->PrimaryColour());
    // An empty primary colour keeps the layout's background colour.
    if (dui::CControlUI* main = m_pm.FindControl("mainlayout"))
        if (!primary.empty()) main->SetAttribute("bkcolor", primary);
    theme::ApplyButton(m_pm, "btnconfirm");
    theme::ApplyButton(m_pm, "btncancel");
    // Runs last, once the message text is on the label, since it measures the label's wrapped
    // height.
    FitMessage();
}

void UIMessageBox::FitMessage() {
    auto* label = dynamic_cast<CMYLabelUI*>(m_pm.FindControl("MessageText"));
    QWidget* widget = GetWidget();
    if (!label || !widget || text_.empty()) return;
    const int dpi = m_pm.GetDPI();
    auto scaled = [dpi](int v) { return v * dpi / 96; };
    // The window's fixed parts: a 1 px frame, the text's 80 + 20 px side insets, the 40 px title, 14 + 6 px above
    // and below the text, the 30 px button row and the 10 px under it.
    const int textWidth = widget->width() - 2 - scaled(80 + 20);
    const int room = widget->height() - 1 - scaled(40 + 14 + 6 + 30 + 10);
    const int needed = label->TextHeight(textWidth);
    // At 96 dpi in a 400 × 200 window: textWidth = 400 - 2 - 100 = 298 and room = 200 - 1 - 100 =
    // 99, so a message needing 130 px gives grow = 31.
    if (needed <= room) return;
    // Grows about its centre, as it was placed.
    const int grow = needed - room;
    const QRect place = widget->geometry();
    // The top moves up by half the growth, clamped at 0, and the height grows by all of it: in the
    // example a top at 300 becomes 285 and the height 231.
    widget->setGeometry(place.x(), std::max(0, place.y() - grow / 2), place.width(), place.height() + grow);
}

void UIMessageBox::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        InitMessageBox();
        return;
    }
    if (msg.sType != dui::DUI_MSGTYPE_CLICK || !msg.pSender) return;
    const std::string& name = msg.pSender->GetName();
    // Every close or cancel name yields 0; only the confirm button yields 1, the value AskUser
    // tests.
    if (name == "btnclose" || name == "btncancel" || name == "closebtn")
        Close(0);
    else if (name == "btnconfirm")
        Close(1);
}

void ShowNotice(platform::WindowHandle owner, const std::string& text) {
    // Keeps the layout's icon and, unlike the error and info notices, is not topmost.
    RunBox(owner, "提示", text, 0, -1, dui::WS_POPUP | dui::WS_CLIPCHILDREN, dui::WS_EX_TOOLWINDOW);
}

void ShowElsewhereLoginNotice() {
    RunBox(GetSessionContext()->hallWindow, "提示", "您的帐号在异地登录,将被退出", 0, -1,
           dui::WS_POPUP | dui::WS_CLIPCHILDREN, dui::WS_EX_TOOLWINDOW);
}

int AskUser(platform::WindowHandle owner, const std::string& title, const std::string& text, int mode) {
    if (!owner) owner = GetSessionContext()->hallWindow;
    // Any modal result other than 1 is folded to 0.
    return RunBox(owner, title, text, mode, UIMessageBox::kInformation, dui::WS_POPUP | dui::WS_VISIBLE,
                  dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST) == 1
               ? 1
               : 0;
}

void ShowErrorNotice(const std::string& text) {
    RunBox(GetSessionContext()->hallWindow, "提示", text, 0, UIMessageBox::kError, dui::WS_POPUP | dui::WS_VISIBLE,
           dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST);
}

void ShowInfoNotice(platform::WindowHandle owner, const std::string& text) {
    RunBox(owner, "提示", text, 0, UIMessageBox::kInformation, dui::WS_POPUP | dui::WS_VISIBLE,
           dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST);
}
