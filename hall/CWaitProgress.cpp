/*
 * Drives the process-wide progress box. ShowWaitProgress looks the box up in the session context's
 * wait-progress slot, and creates and stores it on first use. ShowProgress then records the
 * percentage, places and shows the window, and refreshes the progress control. ShowPercent does
 * nothing while progress_ is still null, that is, before OnDialogInit has found the control.
 */
#include "hall/CWaitProgress.h"

#include <memory>

#include "context/SessionContext.h"
#include "dui/CProgressUI.h"
#include "platform/machine.h"
#include "ui/LayoutSectionStore.h"

CWaitProgress::CWaitProgress() : CDialogBase("dialog_empty.xml") {}

void CWaitProgress::OnDialogInit() {
    CDialogBase::OnDialogInit();
    if (auto* main = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("mainlayout")))
        GetLayoutSectionStore().BuildSection(main, "CWaitProgress");
    progress_ = dynamic_cast<dui::CProgressUI*>(m_pm.FindControl("progress"));
    // Paints whatever percent_ holds at this point, which is 0 for a box that has not yet been
    // given a percentage.
    ShowPercent();
}

void CWaitProgress::ShowPercent() {
    if (!progress_) return;
    progress_->SetText(std::to_string(percent_) + "%");
    progress_->SetValue(percent_);
}

void CWaitProgress::ShowProgress(int percent) {
    percent_ = percent;
    std::shared_ptr<platform::DisplayInfo> display = platform::GetDisplayInfo();
    // The 230 by 60 box has its left edge 30 px left of the work area's centre and its top 115 px
    // above it; a 1920 by 1040 work area puts it at (930, 405).
    MoveWindow(display->WorkAreaWidth() / 2 - 30, display->WorkAreaHeight() / 2 - 115, 230, 60);
    ShowWindow(true, false);
    ShowPercent();
    // The box is shown and filled first and then hidden at once for 100 or more, so a final call
    // ends the display.
    if (percent > 99) ShowWindow(false);
}

CWaitProgress* FindWaitProgress() {
    return GetSessionContext()->DialogAs<CWaitProgress>(DialogSlot::WaitProgress).get();
}

void ShowWaitProgress(int percent) {
    CWaitProgress* box = FindWaitProgress();
    if (!box) {
        auto created = std::make_shared<CWaitProgress>();
        // No owner: the box is kept for the process and must not go with a hall window.
        created->Create(0, "", dui::WS_POPUP | dui::WS_CLIPSIBLINGS | dui::WS_CLIPCHILDREN,
                        dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST);
        // box is a raw pointer into created, whose shared pointer is handed to the session slot on
        // the next line.
        box = created.get();
        GetSessionContext()->SetDialog(DialogSlot::WaitProgress, created);
    }
    box->ShowProgress(percent);
}
