/*
 * Backs the small button: the handle constructor finds the parent widget, the setters store
 * picture, state and source corners and repaint, and a left press flips state in toggle mode, then
 * posts WM_CTRL_NOTIFY.
 */
#include "ui/CSmallButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "context/Messages.h"
#include "dui/CPaintManagerUI.h"
#include "dui/WindowImplBase.h"

namespace {

// Gives nullptr when the handle maps to no window, so the button then has no parent widget.
QWidget* WidgetOf(dui::WindowHandle hwnd) {
    dui::WindowImplBase* window = dui::WindowImplBase::FromHandle(hwnd);
    return window ? window->GetWidget() : nullptr;
}

}  // namespace

CSmallButton::CSmallButton(dui::WindowHandle parent, int controlId, const dui::Rect& rc)
    : CSmallButton(WidgetOf(parent), parent, controlId) {
    setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
}

CSmallButton::CSmallButton(QWidget* parentWidget, dui::WindowHandle notifyWindow, int controlId)
    : QWidget(parentWidget), notifyWindow_(notifyWindow), controlId_(controlId) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CSmallButton::SetImage(const std::string& file) {
    image_ = dui::CPaintManagerUI::GetImage(file);
    update();
}

void CSmallButton::SetState(int state) {
    // Any nonzero value becomes 1, so state_ stays a valid index into sources_.
    state_ = state ? 1 : 0;
    update();
}

void CSmallButton::SetSourcePoints(QPoint normal, QPoint toggled) {
    sources_[0] = normal;
    sources_[1] = toggled;
    update();
}

void CSmallButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The state flips before the post, so a receiver reading State() sees the new value.
    if (toggleMode_ == 1) state_ = state_ ? 0 : 1;
    platform::PostMessage(notifyWindow_, WM_CTRL_NOTIFY, 0, controlId_);
    update();
}

void CSmallButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(219, 244, 250));
    if (!image_) return;
    // The cell has the widget's size: for a 20x20 button with toggled corner (20,0), picture
    // columns 20 to 39 are copied.
    QRect source(sources_[state_ ? 1 : 0], size());
    painter.drawImage(rect(), *image_, source);
}
