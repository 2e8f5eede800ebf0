#pragma once
// A small native child window (the video windows' toggle): draws one cell of its picture and, when pressed,
// posts WM_CTRL_NOTIFY (wParam 0, lParam its control id) to the window it belongs to.

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <memory>

#include "dui/UIDefs.h"

class CSmallButton : public QWidget {
  public:
    // A child of the window with handle parent (its widget), placed at rc; hidden until shown.
    CSmallButton(dui::WindowHandle parent, int controlId, const dui::Rect& rc);
    // A child of a plain widget that posts to notifyWindow.
    CSmallButton(QWidget* parentWidget, dui::WindowHandle notifyWindow, int controlId);

    int ControlId() const { return controlId_; }
    void SetImage(const std::string& file);
    bool HasImage() const { return image_ != nullptr; }
    // 1 makes the button flip its state on each press.
    void SetToggleMode(int mode) { toggleMode_ = mode; }
    int State() const { return state_; }
    void SetState(int state);
    // Top-left corners in the picture of the normal and the toggled look.
    void SetSourcePoints(QPoint normal, QPoint toggled);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    dui::WindowHandle notifyWindow_ = 0;
    int controlId_ = 0;
    std::shared_ptr<const QImage> image_;
    int toggleMode_ = 0;
    int state_ = 0;
    QPoint sources_[2];
};
