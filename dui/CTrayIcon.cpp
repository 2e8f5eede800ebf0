/*
 * Puts a window's notification-area icon on QSystemTrayIcon and turns the icon's activations into
 * messages posted to the owner window, so the window handles tray clicks through its ordinary
 * message handling. CreateTrayIcon hands out this Qt implementation, and CursorPos reads the
 * pointer's screen position from Qt.
 */
#include "dui/CTrayIcon.h"

#include <QCursor>
#include <QIcon>
#include <QSystemTrayIcon>

#include "platform/message.h"

namespace dui {
namespace {

constexpr LPARAM kLeftButtonUp = 514;
constexpr LPARAM kRightButtonUp = 517;

class QtTrayIcon : public ITrayIcon {
  public:
    QtTrayIcon(WindowHandle owner, UINT message) : owner_(owner), message_(message) {
        // The lambda captures this, but the connection belongs to icon_, a member, so Qt drops it
        // when the object goes. Trigger and DoubleClick both post lParam 514 and Context posts
        // 517, always with wParam 0.
        QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            // A double click is two left releases, as the notification area reports it on other systems.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                platform::PostMessage(owner_, message_, 0, kLeftButtonUp);
            else if (reason == QSystemTrayIcon::Context)
                platform::PostMessage(owner_, message_, 0, kRightButtonUp);
        });
    }
    bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void Show(const std::string& iconFile, const std::string& tooltip) override {
        if (!Available()) return;
        QIcon icon(QString::fromStdString(iconFile));
        // A file that does not load as an icon falls back to a theme icon rather than leaving the
        // tray entry without a picture.
        icon_.setIcon(icon.isNull() ? QIcon::fromTheme("applications-internet") : icon);
        icon_.setToolTip(QString::fromStdString(tooltip));
        icon_.show();
    }
    void Hide() override { icon_.hide(); }
    bool IsShown() const override { return icon_.isVisible(); }

  private:
    WindowHandle owner_;
    UINT message_;
    QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<ITrayIcon> CreateTrayIcon(WindowHandle owner, UINT notifyMessage) {
    return std::make_unique<QtTrayIcon>(owner, notifyMessage);
}

Point CursorPos() {
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

}  // namespace dui
