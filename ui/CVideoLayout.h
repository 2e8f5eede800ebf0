#pragma once
// The place of a video seat: its background with the seat picture in the middle while no video covers it.

#include <QImage>
#include <memory>

#include "dui/CContainerUI.h"

class CVideoLayout : public dui::CHorizontalLayoutUI {
  public:
    CVideoLayout();
    std::string GetClass() const override { return "VideoLayout"; }
    void* GetInterface(const std::string& name) override;
    bool HasSeatPicture() const { return seat_ != nullptr; }
    // Where the seat picture goes, in window pixels.
    dui::Rect SeatPictureRect() const;
    void PaintBkImage(QPainter& painter) override;

  private:
    std::shared_ptr<const QImage> seat_;
};
