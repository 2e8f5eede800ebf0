// The hall's web pages and small windows: menu items that open pages, and the hall commands for the taskbar
// flash, floating windows, tab renames, the progress box, the layout rectangle and the corner notice's pages.
#include <QApplication>
#include <QWidget>

#include "browser/PageCommand.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CRoomHall.h"
#include "hall/CWaitProgress.h"
#include "hall/FloatingWindows.h"
#include "hall/WebWindows.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "push/CDataWork.h"
#include "ui/UITabButton.h"

bool CRoomHall::OnWebMenuCommand(const std::string& item) {
    SessionContext* context = GetSessionContext();
    if (item == "main_setting" || item == "center_web") {
        OpenBrowserPage(kBrowserCenter);
    } else if (item == "official_web") {
        // The system browser, without a shell, and only for a web address.
        browser::OpenDownloadAddress(context->UrlUtf8(ProfileUrl::OfficialUrl));
    } else if (item == "report_web") {
        OpenWebDialog("举报", context->UrlUtf8(ProfileUrl::ReportUrl) + CHttpWork::GetInstance()->Uuid(), 1027, 800);
    } else if (item == "main_agent_web") {
        OpenBrowserPage(kBrowserAgent);
    } else if (item != "useragreement") {
        return false;
    }
    return true;
}

bool CRoomHall::OnWebHallCommand(int subCode, dui::LPARAM value) {
    switch (subCode) {
        case HALL_CMD_FLASH:
            if (GetWidget() && !GetWidget()->isActiveWindow()) {
                LogPrint("%s flash hall", "CRoomHall::OnHallCommand");
                QApplication::alert(GetWidget());
            }
            return true;
        case HALL_CMD_HIDE_FLOATING:
            HideFloatingWindows();
            return true;
        case HALL_CMD_ROOM_RENAME:
            RenameRoomTab(static_cast<int>(value));
            return true;
        case HALL_CMD_WAIT_PROGRESS:
            ShowWaitProgress(static_cast<int>(value));
            return true;
        case HALL_CMD_STORE_LAYOUT:
            StoreLayoutRect();
            return true;
        case HALL_CMD_CORNER_ACTION:
            if (value == CORNER_ACTION_CENTER)
                OpenBrowserPage(kBrowserCenter);
            else if (value == CORNER_ACTION_MESSAGES)
                OpenBrowserPage(kBrowserMessages);
            return true;
        default:
            return false;
    }
}

void CRoomHall::RenameRoomTab(int slot) {
    CDataWork* data = GetSessionContext()->dataWork.load();
    PushRecord record;
    // Only read: the push dispatcher releases the record once this send has returned.
    if (!data || !data->GetRecord(slot, &record)) return;
    std::lock_guard<std::mutex> lock(tabLock_);
    if (tabBar_) tabBar_->SetTabText(std::to_string(record.payload.word1), record.payload.B());
}

void CRoomHall::StoreLayoutRect() {
    dui::CControlUI* main = m_pm.FindControl("mainlayout");
    if (!main || !GetWidget()) return;
    dui::Rect rc = main->GetPos();
    QPoint topLeft = GetWidget()->mapToGlobal(QPoint(rc.left, rc.top));
    GetSessionContext()->SetHallLayoutRect(
        {topLeft.x(), topLeft.y(), topLeft.x() + rc.right - rc.left, topLeft.y() + rc.bottom - rc.top});
}
