#pragma once
// The room password prompt for a locked room. One per process, hidden rather than destroyed; "btncommit" (or
// Enter) hands the typed password to the hall, which sends the join; "btncancel", "btnclose" (or Esc) hide it.

#include <functional>
#include <string>

#include "ui/CDialogBase.h"

class CDialogRoommm : public CDialogBase {
  public:
    using Commit = std::function<void(int roomId, const std::string& password, bool stealth)>;

    CDialogRoommm();
    void Notify(dui::TNotifyUI& msg) override;
    void OnDialogInit() override;
    std::vector<std::string> DefaultButtonNames() const override { return {"btncommit"}; }
    std::vector<std::string> CancelButtonNames() const override { return {"btncancel", "btnclose"}; }

    // Shows the prompt for the room; the stealth choice of the join that asked is kept for the join it sends.
    void OpenRoomPassword(int roomId, bool stealth, Commit commit);
    int RoomId() const { return roomId_; }

  private:
    void Submit();
    void FocusPassword();

    int roomId_ = 0;
    bool stealth_ = false;
    bool built_ = false;
    Commit commit_;
};
