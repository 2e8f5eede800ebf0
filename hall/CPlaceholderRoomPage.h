#pragma once
// The room page the hall shows until the room layer registers its own: the join answer (room name and id,
// the service's message, stealth, member count) and the network state. Leaving sends the leave request.

#include <string>

#include "hall/IRoomPage.h"
#include "ui/CWndSkin.h"

class CPlaceholderRoomPage : public CWndSkin, public IRoomPage {
  public:
    CPlaceholderRoomPage();

    bool CreatePage(platform::WindowHandle hall) override;
    platform::WindowHandle GetHWND() const override { return CWndSkin::GetHWND(); }
    int RoomId() const override { return roomId_; }
    void SetRoomId(int roomId) override { roomId_ = roomId; }
    void InitRoomState() override;
    void InitRoom(const tagRequestInfo& joinResult) override;
    void ResumeRoom() override;
    void SetNetState(int state) override;
    void ShowRoomText(const std::string& text) override;
    void SetHighlight(bool on) override { highlight_ = on; }
    void ApplyTheme() override {}
    void StopRoomTimers() override {}
    void OnNotifyExitRoom() override;
    void ReleaseRoom() override;
    void ShowPage(bool show) override;
    void ActivatePage(bool active) override { active_ = active; }
    void MovePage(const dui::Rect& rc) override;

    void OnSkinInit(dui::TNotifyUI msg) override;
    int Rejoins() const { return rejoins_; }
    int NetState() const { return netState_; }

  private:
    void SetLabel(const std::string& name, const std::string& text);
    void Refresh();

    int roomId_ = 0;
    std::string name_;
    std::string message_;
    std::string tip_;
    bool stealth_ = false;
    int members_ = -1;
    int netState_ = 0;
    int rejoins_ = 0;
    bool highlight_ = false;
    bool active_ = false;
};
