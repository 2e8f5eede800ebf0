#pragma once
// A progress bar (value between min and max, drawn as a coloured or pictured part of the control) and an
// animated picture (a GIF, or any picture format with frames, played with its own frame delays).

#include <QImage>
#include <vector>

#include "dui/CLabelUI.h"

namespace dui {

class CProgressUI : public CLabelUI {
  public:
    CProgressUI();
    std::string GetClass() const override { return "ProgressUI"; }
    void* GetInterface(const std::string& name) override;
    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    int GetValue() const { return value_; }
    void SetMinValue(int v);
    void SetMaxValue(int v);
    // Clamped to [min, max].
    void SetValue(int v);
    bool IsHorizontal() const { return horizontal_; }
    // The part of the control that shows the value.
    Rect GetForeRect() const;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void PaintStatusImage(QPainter& painter) override;

  private:
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    bool horizontal_ = true;
    std::string foreImage_;
    std::uint32_t foreColor_ = 0xFF268FE6;
};

class CGifAnimUI : public CControlUI {
  public:
    static constexpr unsigned kFrameTimer = 0x6A1F;
    std::string GetClass() const override { return "GifAnimUI"; }
    void* GetInterface(const std::string& name) override;
    // Loads the frames of the picture (the "bkimage" attribute) and starts playing when autoplay is on.
    void SetBkImage(const std::string& file);
    int GetFrameCount() const { return static_cast<int>(frames_.size()); }
    int GetCurrentFrame() const { return current_; }
    void PlayGif();
    void PauseGif();
    void StopGif();
    void DoInit() override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkImage(QPainter& painter) override;

  private:
    void LoadFrames();
    void ScheduleNext();
    std::string file_;
    std::vector<QImage> frames_;
    std::vector<int> delays_;
    int current_ = 0;
    bool autoPlay_ = true;
    bool autoSize_ = false;
    bool playing_ = false;
};

}  // namespace dui
