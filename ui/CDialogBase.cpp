/*
 * Shared dialog plumbing. The theme helpers turn the session's DPI and the current ThemeRecord
 * into duilib attributes on named controls. CDialogBase builds its window from the layout file and
 * creates controls listed in kDialogControlTags. It runs OnDialogInit when the window initialises
 * and closes on the close button. ApplyTheme paints the main layout and three named buttons.
 */
#include "ui/CDialogBase.h"

#include <cstdio>

#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "platform/text.h"
#include "ui/ControlFactory.h"

namespace theme {

// Multiplies in 64 bits before dividing, so large sizes don't overflow. At 144 DPI, 31 becomes 46
// (46.5 truncated) and 28 becomes 42.
int Scaled(int v) { return static_cast<int>(static_cast<long long>(v) * GetSessionContext()->dpi / 96); }

void ApplyDpi(dui::CPaintManagerUI& pm) {
    int dpi = GetSessionContext()->dpi;
    if (dpi != 96) pm.SetDPI(dpi);
}

std::string ThemeImage(const std::u16string& image, int left, int top, int right, int bottom) {
    char text[1024];
    // snprintf cuts a longer result at 1023 characters rather than overrun the buffer.
    std::snprintf(text, sizeof text, "file='%s/res_theme/%s' dest='%d,%d,%d,%d'", GetWorkingPaths().skinFolder.c_str(),
                  platform::Utf16ToUtf8(image).c_str(), left, top, right, bottom);
    return text;
}

void ApplyMainLayout(dui::CPaintManagerUI& pm, bool pickerImage) {
    dui::CControlUI* main = pm.FindControl("mainlayout");
    if (!main) return;
    SessionContext* context = GetSessionContext();
    ThemeRecord current = context->CurrentTheme();
    std::u16string image = pickerImage ? current.pickerImage : current.mainImage;
    std::string colour = platform::Utf16ToUtf8(context->PrimaryColour());
    // A theme without a picture (the empty theme) leaves the layout's own background.
    std::string bkimage =
        image.empty() ? std::string() : ThemeImage(image, 0, 0, current.imageRight, current.imageBottom);
    // The picker sets the image before the colour, and the main layout sets the colour before the
    // image. Either attribute is left untouched when its value is empty.
    if (pickerImage) {
        if (!bkimage.empty()) main->SetAttribute("bkimage", bkimage);
        if (!colour.empty()) main->SetAttribute("bkcolor", colour);
    } else {
        if (!colour.empty()) main->SetAttribute("bkcolor", colour);
        if (!bkimage.empty()) main->SetAttribute("bkimage", bkimage);
    }
}

void ApplyButton(dui::CPaintManagerUI& pm, const std::string& name) {
    dui::CControlUI* button = pm.FindControl(name);
    if (!button) return;
    ThemeRecord current = GetSessionContext()->CurrentTheme();
    if (!current.button.empty()) button->SetAttribute("bkcolor", platform::Utf16ToUtf8(current.button));
    if (!current.buttonHot.empty()) button->SetAttribute("hotbkcolor", platform::Utf16ToUtf8(current.buttonHot));
}

}  // namespace theme

CDialogBase::CDialogBase(std::string layoutFile) : layoutFile_(std::move(layoutFile)) {}

dui::CControlUI* CDialogBase::CreateControl(const std::string& tag) {
    std::string className = ClassForTag(kDialogControlTags, std::size(kDialogControlTags), tag);
    // A tag absent from kDialogControlTags yields nullptr.
    if (className.empty()) return nullptr;
    // The browser control of a dialog has no host window of its own.
    return CreateProgramControl(className, {&m_pm, className == "CCefBrowserUI" ? 0 : GetHWND()});
}

void CDialogBase::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnDialogInit();
    } else if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "btnclose") {
        Close(1);
        return;
    }
    dui::WindowImplBase::Notify(msg);
}

void CDialogBase::OnDialogInit() {
    theme::ApplyDpi(m_pm);
    if (dui::CControlUI* caption = m_pm.FindControl("caption_text")) {
        char image[128];
        // The logo's top-left corner stays at 3,2 unscaled; only the far corner grows with DPI,
        // e.g. to 46,42 at 144 DPI.
        std::snprintf(image, sizeof image, "file='hall/logo.png' dest='3,2,%d,%d'", theme::Scaled(31),
                      theme::Scaled(28));
        caption->SetAttribute("bkimage", image);
    }
}

void CDialogBase::ApplyTheme() {
    theme::ApplyMainLayout(m_pm, false);
    // Buttons missing from the layout are skipped by theme::ApplyButton. Each name goes through
    // the virtual ApplyButtonTheme, so an override sees all three.
    ApplyButtonTheme("btncommit");
    ApplyButtonTheme("btncancel");
    ApplyButtonTheme("btnclose");
}

void CDialogBase::ApplyButtonTheme(const std::string& name) { theme::ApplyButton(m_pm, name); }
