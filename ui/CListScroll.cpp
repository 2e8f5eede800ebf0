/*
 * Vertical scroll bar for the member list, working in thumb pixels. The list reports its row count
 * and visible height, and Recompute derives the thumb length and the ratio of content pixels to
 * track pixels. Every thumb move passes through UpdateFirstRow, which turns the thumb top into a
 * row index and posts it to the notify window. Drags come either from the bar's own mouse events
 * or from the list forwarding pointer moves to DragTo.
 */
#include "ui/CListScroll.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "context/Messages.h"
#include "log/Log.h"
#include "ui/CMemberList1.h"

// At scale 1.5, rows are 45 pixels high and the bar is 16 pixels wide.
CListScroll::CListScroll(CMemberList1* owner, dui::WindowHandle notify, double scale)
    : owner_(owner),
      notify_(notify),
      scale_(scale),
      rowHeight_(static_cast<int>(30 * scale)),
      barWidth_(static_cast<int>(11 * scale)) {
    setObjectName(QString::number(kControlId));
}

void CListScroll::SetRowCount(int rows) {
    contentHeight_ = rows * rowHeight_;
    Recompute();
}

void CListScroll::SetVisibleHeight(int height) {
    visibleHeight_ = std::max(0, height);
    Recompute();
}

void CListScroll::Recompute() {
    const int oldTop = thumbTop_, oldLength = thumbLength_;
    if (contentHeight_ <= visibleHeight_ || visibleHeight_ <= 0) {
        thumbLength_ = 0;
        thumbTop_ = 0;
        ratio_ = 0;
    } else {
        // Thumb length is visible squared over content, at least 10 and at most the visible
        // height. Example: visible 300 over 30 rows of 30 (content 900) gives a thumb of 100, a
        // track of 200 and a ratio of 600/200 = 3.
        thumbLength_ =
            std::max(10, static_cast<int>(static_cast<long long>(visibleHeight_) * visibleHeight_ / contentHeight_));
        thumbLength_ = std::min(thumbLength_, visibleHeight_);
        int track = visibleHeight_ - thumbLength_;
        ratio_ = track > 0 ? static_cast<double>(contentHeight_ - visibleHeight_) / track : 0;
        thumbTop_ = std::clamp(thumbTop_, 0, track);
    }
    UpdateFirstRow();
    // The thumb follows the rows: painted with them, at the list's pace.
    if (thumbTop_ != oldTop || thumbLength_ != oldLength) {
        if (owner_)
            owner_->RequestPaint();
        else
            update();
    }
}

void CListScroll::UpdateFirstRow() {
    // A thumb top of 100 with ratio 3 is content offset 300, which is row 10 at 30-pixel rows.
    // With no thumb the ratio is 0, so the first row is 0.
    int first = rowHeight_ > 0 ? static_cast<int>(thumbTop_ * ratio_ / rowHeight_) : 0;
    bool atEnd = thumbLength_ > 0 && thumbTop_ == visibleHeight_ - thumbLength_;
    if (first != firstRow_) {
        firstRow_ = first;
        platform::PostMessage(notify_, WM_LIST_NOTIFY, 0, firstRow_);
    }
    // Posted on every call while the thumb sits at the bottom, even when the first row did not
    // change.
    if (atEnd) platform::PostMessage(notify_, WM_LIST_NOTIFY, 1, firstRow_);
}

void CListScroll::ScrollTo(int pos) {
    int track = std::max(0, visibleHeight_ - thumbLength_);
    thumbTop_ = thumbLength_ > 0 ? std::clamp(pos, 0, track) : 0;
    UpdateFirstRow();
    LogDebug(".......%d  %d \n", pos, firstRow_);
    update();
}

void CListScroll::DragTo(int y) {
    if (!pressed_) return;
    // Movement is relative to the last seen y, so the thumb keeps its offset under the pointer
    // instead of jumping to it.
    int dy = y - lastY_;
    lastY_ = y;
    if (dy == 0 || thumbLength_ == 0) return;
    int track = visibleHeight_ - thumbLength_;
    thumbTop_ = std::clamp(thumbTop_ + dy, 0, track);
    UpdateFirstRow();
    update();
}

void CListScroll::paintEvent(QPaintEvent*) {
    if (memory_.size() != size()) memory_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    memory_.fill(QColor(230, 230, 230));
    if (thumbLength_ > 0) {
        QPainter p(&memory_);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(178, 178, 178));
        const double d = 8 * scale_;
        const double x = (width() - d) / 2.0;
        const double top = thumbTop_, bottom = thumbTop_ + thumbLength_;
        // The thumb is drawn as a capsule: two circles of diameter d at the ends joined by a
        // rectangle. At scale 1, d is 8 and, in an 11-pixel bar, x is 1.5.
        p.drawEllipse(QRectF(x, top, d, d));
        p.drawEllipse(QRectF(x, bottom - d, d, d));
        if (bottom - top > d) p.drawRect(QRectF(x, top + d / 2, d, bottom - top - d));
    }
    QPainter painter(this);
    painter.drawImage(0, 0, memory_);
}

void CListScroll::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    lastY_ = static_cast<int>(event->position().y());
}

void CListScroll::mouseMoveEvent(QMouseEvent* event) { DragTo(static_cast<int>(event->position().y())); }

void CListScroll::mouseReleaseEvent(QMouseEvent*) { pressed_ = false; }
