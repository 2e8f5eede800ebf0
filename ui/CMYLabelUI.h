#pragma once
// A label that paints its text wrapped, black, 14 pixels (scaled) in the UI face, left-aligned.

#include <QFont>

#include "dui/UIlib.h"

class CMYLabelUI : public dui::CLabelUI {
  public:
    std::string GetClass() const override { return "MYLabelUI"; }
    void* GetInterface(const std::string& name) override;
    bool DoPaint(QPainter& painter, const dui::Rect& rcPaint) override;
    // Height of the text wrapped to width pixels, as DoPaint draws it.
    int TextHeight(int width) const;

  private:
    QFont TextFont() const;
};
