#pragma once
// The notice in the bottom-right corner of the work area: one window for the life of the process, reused by
// every notice. Type 1 animates dots (please wait), 2 stops them, 41 and 42 offer "view" and "back".

#include <string>

#include "dui/UIlib.h"

inline constexpr int kCornerTypePlain = 0;
inline constexpr int kCornerTypeWait = 1;
inline constexpr int kCornerTypeStop = 2;
inline constexpr int kCornerTypeCenter = 41;
inline constexpr int kCornerTypeMessages = 42;
inline constexpr unsigned kCornerDotsTimer = 30;

class CUIRightBottom : public dui::WindowImplBase {
  public:
    std::string GetWindowClassName() const override;
    std::string GetSkinFile() override { return "dialog_empty.xml"; }
    std::string GetSkinFolder() override { return "skin/"; }
    void InitWindow() override;
    void Notify(dui::TNotifyUI& msg) override;
    platform::LRESULT HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                          bool& handled) override;

    void Show(const std::string& text, int type);
    // The theme broadcast: text colour of the notice and border of its frame.
    void ApplyPrimaryColour(const std::string& colour);
    int GetType() const { return type_; }
    int GetDotCount() const { return dots_; }
    const std::string& GetNoticeText() const { return text_; }

  private:
    dui::CControlUI* closeButton_ = nullptr;
    dui::CControlUI* textControl_ = nullptr;
    bool sectionsBuilt_ = false;
    int type_ = 0;
    int dots_ = 1;
    std::string text_;
    std::string colour_;
};

void ShowCornerNotice(const std::string& text, int type);
void ShowCornerNoticeFormat(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The notice window, nullptr before the first notice.
CUIRightBottom* GetCornerNotice();
// Re-applies the primary colour of the current theme (the hall's theme broadcast).
void ApplyCornerNoticeTheme();
// Destroys the notice window (tests, and before the toolkit goes).
void ReleaseCornerNotice();
// Where the notice goes on a work area of that size, its own size scaled to the DPI.
dui::Rect CornerNoticeRect(int workWidth, int workHeight, int dpi = 96);
