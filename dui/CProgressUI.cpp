/*
 * Two controls live here: a progress bar that keeps its value inside the min..max range and paints
 * the filled share of its rectangle, and an animated picture control that reads every frame of a
 * file with QImageReader and steps through them on a manager timer. The animation loads frames
 * only once a manager is attached, in SetBkImage or DoInit. Each timer tick moves to the next
 * frame, repaints and arms the timer again with that frame's delay.
 */
#include "dui/CProgressUI.h"

#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "platform/trace.h"

namespace dui {

CProgressUI::CProgressUI() { textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

void* CProgressUI::GetInterface(const std::string& name) {
    if (name == "Progress") return this;
    return CLabelUI::GetInterface(name);
}

void CProgressUI::SetMinValue(int v) {
    // Calling SetValue with the stored value clamps it again into the new range.
    min_ = v;
    SetValue(value_);
    Invalidate();
}

void CProgressUI::SetMaxValue(int v) {
    max_ = v;
    SetValue(value_);
    Invalidate();
}

void CProgressUI::SetValue(int v) {
    // Taking the smaller and larger bound makes a reversed range still clamp, e.g. min 100, max 0,
    // SetValue(150) stores 100.
    int lo = std::min(min_, max_), hi = std::max(min_, max_);
    value_ = std::max(lo, std::min(v, hi));
    Invalidate();
}

Rect CProgressUI::GetForeRect() const {
    Rect r = rcItem_;
    // An empty or reversed range gives a zero-width rectangle, so PaintStatusImage draws nothing.
    if (max_ <= min_) return {r.left, r.top, r.left, r.bottom};
    // 64-bit math keeps width times part from overflowing; e.g. width 200, min 0, max 100, value
    // 30 gives right = left + 60.
    long long span = max_ - min_;
    long long part = value_ - min_;
    if (horizontal_) {
        r.right = r.left + static_cast<int>(r.Width() * part / span);
    } else {
        // Vertical bars fill upward from the bottom edge.
        r.top = r.bottom - static_cast<int>(r.Height() * part / span);
    }
    return r;
}

void CProgressUI::SetAttribute(const std::string& name, const std::string& value) {
    std::uint32_t colour = 0;
    if (name == "min") {
        SetMinValue(ParseInt(value));
    } else if (name == "max") {
        SetMaxValue(ParseInt(value, 100));
    } else if (name == "value") {
        SetValue(ParseInt(value));
    } else if (name == "hor") {
        horizontal_ = ParseBool(value);
    } else if (name == "foreimage") {
        foreImage_ = value;
    } else if (name == "forecolor") {
        if (ParseColor(value, &colour)) foreColor_ = colour;
    } else if (name == "isstretchfore") {
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

void CProgressUI::PaintStatusImage(QPainter& painter) {
    Rect fore = GetForeRect();
    if (fore.IsEmpty()) return;
    painter.save();
    // The clip keeps whatever DrawImage or DrawColor paints inside the filled part; the colour is
    // used only when the image is not drawn.
    painter.setClipRect(ToQRect(fore), Qt::IntersectClip);
    if (!DrawImage(painter, foreImage_)) CRenderEngine::DrawColor(painter, fore, foreColor_);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------------------------

void* CGifAnimUI::GetInterface(const std::string& name) {
    if (name == "GifAnim") return this;
    return CControlUI::GetInterface(name);
}

void CGifAnimUI::SetBkImage(const std::string& file) {
    TImageInfo info;
    // Only the file part of an image attribute string is kept.
    file_ = ParseImageString(file, &info) ? info.file : file;
    frames_.clear();
    delays_.clear();
    current_ = 0;
    // Without a manager the frames load later, in DoInit.
    if (manager_) LoadFrames();
    Invalidate();
}

void CGifAnimUI::LoadFrames() {
    // Frames already loaded are kept, so DoInit after SetBkImage does not read the file twice.
    if (file_.empty() || !frames_.empty()) return;
    std::string path = CPaintManagerUI::ResolvePath(file_);
    QImageReader reader(QString::fromStdString(path));
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        frames_.push_back(frame);
        int delay = reader.nextImageDelay();
        // Frames with no positive delay play for 100 ms.
        delays_.push_back(delay > 0 ? delay : 100);
        // A reader without animation yields just the first frame; reading also stops at 1000
        // frames.
        if (!reader.supportsAnimation() || frames_.size() >= 1000) break;
    }
    if (frames_.empty()) {
        platform::TraceFormat("CGifAnimUI::LoadFrames cannot read picture %s", path.c_str());
        return;
    }
    if (autoSize_) {
        SetFixedWidth(frames_[0].width());
        SetFixedHeight(frames_[0].height());
    }
    if (autoPlay_) PlayGif();
}

void CGifAnimUI::ScheduleNext() {
    // A single frame or a paused control arms no timer, so it stays still.
    if (!manager_ || !playing_ || frames_.size() < 2) return;
    manager_->SetTimer(this, kFrameTimer, static_cast<UINT>(delays_[current_]));
}

void CGifAnimUI::PlayGif() {
    playing_ = true;
    ScheduleNext();
}

void CGifAnimUI::PauseGif() {
    playing_ = false;
    if (manager_) manager_->KillTimer(this, kFrameTimer);
}

void CGifAnimUI::StopGif() {
    PauseGif();
    current_ = 0;
    Invalidate();
}

void CGifAnimUI::DoInit() { LoadFrames(); }

void CGifAnimUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "bkimage") {
        SetBkImage(value);
    } else if (name == "autoplay") {
        autoPlay_ = ParseBool(value);
    } else if (name == "autosize") {
        autoSize_ = ParseBool(value);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

void CGifAnimUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
        if (frames_.empty()) return;
        // The index wraps, e.g. with 3 frames frame 2 is followed by frame 0.
        current_ = (current_ + 1) % static_cast<int>(frames_.size());
        Invalidate();
        ScheduleNext();
        return;
    }
    CControlUI::DoEvent(event);
}

void CGifAnimUI::PaintBkImage(QPainter& painter) {
    if (frames_.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The current frame is stretched to the whole control rectangle.
    painter.drawImage(ToQRect(rcItem_), frames_[current_]);
    painter.restore();
}

}  // namespace dui
