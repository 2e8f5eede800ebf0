/*
 * A corner notice kept in a function-local static unique_ptr. ShowCornerNotice creates the window
 * on first use and reuses it afterwards; ReleaseCornerNotice destroys it. Show builds the layout
 * section once, places the window at the bottom-right of the work area, sets the text, and drives
 * the close button and dots timer by type. The timer appends 1 to 9 dots to the stored text.
 * Closing only hides the window and stops the timer, and the detail button posts the current type
 * to the hall window.
 */
#include "ui/CUIRightBottom.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "ui/CDialogBase.h"
#include "ui/LayoutSectionStore.h"

namespace {

std::unique_ptr<CUIRightBottom>& Slot() {
    static std::unique_ptr<CUIRightBottom> notice;
    return notice;
}

}  // namespace

dui::Rect CornerNoticeRect(int workWidth, int workHeight, int dpi) {
    // Example at 144 dpi on a 1920x1040 work area: the notice is 450x195 at
    // (1468,845)-(1918,1040), 2 pixels in from the right. Integer division truncates at other
    // DPIs.
    const int width = 300 * dpi / 96, height = 130 * dpi / 96;
    return {workWidth - width - 2, workHeight - height, workWidth - 2, workHeight};
}

std::string CUIRightBottom::GetWindowClassName() const { return kWindowClassName; }

void CUIRightBottom::InitWindow() {
    // A tool window: never in the task bar.
    if (GetWidget()) GetWidget()->setWindowFlag(Qt::Tool, true);
}

void CUIRightBottom::Show(const std::string& text, int type) {
    // The build runs only on the first Show. The flag is set even when the build fails, and then
    // the button and text pointers stay null and later steps skip them.
    if (!sectionsBuilt_) {
        theme::ApplyDpi(m_pm);
        auto* main = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("mainlayout"));
        if (main && GetLayoutSectionStore().BuildSection(main, "CUIRightBottom")) {
            closeButton_ = m_pm.FindControl("button_close");
            textControl_ = m_pm.FindControl("label_text");
        }
        sectionsBuilt_ = true;
    }
    text_ = text;
    type_ = type;
    int width = 0, height = 0;
    platform::GetWorkAreaSize(width, height);
    dui::Rect place = CornerNoticeRect(width, height, GetSessionContext()->dpi);
    MoveWindow(place.left, place.top, place.Width(), place.Height());
    // The close button is shown for plain and stop, hidden for wait, and left as it was for any
    // other type.
    if (closeButton_) {
        if (type == kCornerTypePlain || type == kCornerTypeStop)
            closeButton_->SetVisible(true);
        else if (type == kCornerTypeWait)
            closeButton_->SetVisible(false);
    }
    if (textControl_) textControl_->SetText(text);
    // Wait resets the count to one dot and starts the timer with an interval of 200; stop kills
    // it; other types leave a running timer alone.
    if (type == kCornerTypeWait) {
        dots_ = 1;
        SetTimer(kCornerDotsTimer, 200);
    } else if (type == kCornerTypeStop) {
        KillTimer(kCornerDotsTimer);
    } else if (type == kCornerTypeCenter || type == kCornerTypeMessages) {
        // The detail row is shown for types 41 and 42 and never hidden here, so it stays visible
        // for later notices.
        if (dui::CControlUI* row = m_pm.FindControl("layout_detail")) row->SetVisible(true);
    }
    ShowWindow(true, false);
    ApplyPrimaryColour(platform::Utf16ToUtf8(GetSessionContext()->PrimaryColour()));
}

void CUIRightBottom::ApplyPrimaryColour(const std::string& colour) {
    colour_ = colour;
    // An empty colour is stored but applied to nothing, so the previous colours remain.
    if (colour.empty()) return;
    if (textControl_) textControl_->SetAttribute("textcolor", colour);
    if (dui::CControlUI* main = m_pm.FindControl("mainlayout")) main->SetAttribute("bordercolor", colour);
}

platform::LRESULT CUIRightBottom::HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM,
                                                      bool& handled) {
    if (msg == dui::WM_TIMER && wParam == kCornerDotsTimer) {
        // The count cycles 1..9: after 9 it returns to 1. For example, "Wait" shows "Wait."
        // through "Wait.........".
        dots_ = dots_ + 1 >= 10 ? 1 : dots_ + 1;
        if (textControl_) textControl_->SetText(text_ + std::string(dots_, '.'));
        handled = true;
    } else if (msg == dui::WM_CLOSE) {
        // Closing the notice only hides it: it serves every later notice.
        KillTimer(kCornerDotsTimer);
        ShowWindow(false);
        handled = true;
    }
    return 0;
}

void CUIRightBottom::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::string& name = msg.pSender->GetName();
        // Matching by name as well as by pointer still closes the notice when the section build
        // recorded no button.
        if (msg.pSender == closeButton_ || name == "button_close") {
            KillTimer(kCornerDotsTimer);
            ShowWindow(false);
        } else if (name == "btn_return") {
            ShowWindow(false);
        } else if (name == "btn_detail") {
            // The type is posted to the hall window; the notice itself stays shown.
            platform::PostMessage(GetSessionContext()->hallWindow, WM_HALL_COMMAND, HALL_CMD_CORNER_ACTION, type_);
        }
    }
    // Every notification, handled here or not, also goes to the base window.
    dui::WindowImplBase::Notify(msg);
}

CUIRightBottom* GetCornerNotice() { return Slot().get(); }

void ShowCornerNotice(const std::string& text, int type) {
    std::unique_ptr<CUIRightBottom>& notice = Slot();
    if (!notice) {
        notice = std::make_unique<CUIRightBottom>();
        notice->Create(0, "", dui::WS_POPUP, dui::WS_EX_TOOLWINDOW);
    }
    notice->Show(text, type);
}

void ShowCornerNoticeFormat(int type, const char* format, ...) {
    // vsnprintf truncates output past 2047 bytes and still ends the buffer with a terminator.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The system code page is UTF-8 here: no conversion.
    ShowCornerNotice(text, type);
}

void ApplyCornerNoticeTheme() {
    if (CUIRightBottom* notice = GetCornerNotice())
        notice->ApplyPrimaryColour(platform::Utf16ToUtf8(GetSessionContext()->PrimaryColour()));
}

// After this, the next ShowCornerNotice creates and builds a fresh window.
void ReleaseCornerNotice() { Slot().reset(); }
