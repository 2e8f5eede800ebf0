#pragma once
// The member list's own vertical scroll bar, a child window at the list's right edge. It maps the thumb
// position to the first visible row and posts WM_LIST_NOTIFY (wParam 0 changed, 1 reached the end; lParam the
// first row) to the list.

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "dui/UIDefs.h"

class CMemberList1;

class CListScroll : public QWidget {
  public:
    static constexpr int kControlId = 235142;

    CListScroll(CMemberList1* owner, dui::WindowHandle notify, double scale);

    int RowHeight() const { return rowHeight_; }
    int BarWidth() const { return barWidth_; }
    int ContentHeight() const { return contentHeight_; }
    int FirstRow() const { return firstRow_; }
    int ThumbTop() const { return thumbTop_; }
    int ThumbLength() const { return thumbLength_; }
    double Ratio() const { return ratio_; }
    bool HasThumb() const { return thumbLength_ > 0; }

    // The content is rows × row height; keeps the thumb inside the track.
    void SetRowCount(int rows);
    // The visible height changed (the list was resized).
    void SetVisibleHeight(int height);
    // Moves the thumb top to pos (clamped) and posts the change.
    void ScrollTo(int pos);
    void ScrollBy(int dy) { ScrollTo(thumbTop_ + dy); }
    // Dragging from the list or the bar itself, in list y coordinates.
    bool IsDragging() const { return pressed_; }
    void DragTo(int y);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Recompute();
    // Recomputes the first row from the thumb and tells the list when it changed or the thumb hit the end.
    void UpdateFirstRow();

    CMemberList1* owner_;
    dui::WindowHandle notify_;
    double scale_;
    int rowHeight_;
    int barWidth_;
    int contentHeight_ = 0;
    int visibleHeight_ = 0;
    int firstRow_ = 0;
    int thumbTop_ = 0;
    int thumbLength_ = 0;
    double ratio_ = 0;
    bool pressed_ = false;
    int lastY_ = 0;
    QImage memory_;
};
