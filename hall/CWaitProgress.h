#pragma once
// The progress box: a small topmost box near the middle of the work area showing a percentage; it hides once
// the work is done (above 99). One per process, kept in the session context's window slot.

#include "ui/CDialogBase.h"

namespace dui {
class CProgressUI;
}

class CWaitProgress : public CDialogBase {
  public:
    CWaitProgress();

    void OnDialogInit() override;
    void ShowProgress(int percent);
    int Percent() const { return percent_; }
    dui::CProgressUI* Progress() const { return progress_; }

  private:
    void ShowPercent();

    int percent_ = 0;
    dui::CProgressUI* progress_ = nullptr;
};

// The process's progress box (created on first use) showing percent.
void ShowWaitProgress(int percent);
// The box, nullptr before its first use.
CWaitProgress* FindWaitProgress();
