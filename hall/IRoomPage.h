#pragma once
// What the hall needs of a room page. The hall reaches its pages only through this class; the room layer
// registers the factory that makes its pages, and until it does no room can be opened.
// Every call is made on the UI thread.

#include <functional>
#include <memory>
#include <string>

#include "dui/UIDefs.h"
#include "http/RequestInfo.h"
#include "platform/message.h"

// Network states a page is told about: the push channel's status, kRoomNetRejoined after a re-join, or
// kRoomNetOut when a re-join was refused or never answered (the service no longer counts the user in the room).
inline constexpr int kRoomNetRejoined = 3;
inline constexpr int kRoomNetOut = -3;

class IRoomPage {
  public:
    virtual ~IRoomPage() = default;

    // Creates the page's window as a hidden child of the hall.
    virtual bool CreatePage(platform::WindowHandle hall) = 0;
    virtual platform::WindowHandle GetHWND() const = 0;

    // The room the page shows or last showed; 0 for none.
    virtual int RoomId() const = 0;
    virtual void SetRoomId(int roomId) = 0;
    // A newly created page gets its initial state before its first room.
    virtual void InitRoomState() = 0;
    // The accepted join: the result record of the join request (message text, stealth, join kind).
    virtual void InitRoom(const tagRequestInfo& joinResult) = 0;
    // A re-join after a reconnect was accepted: the page resumes.
    virtual void ResumeRoom() = 0;
    // A re-join was refused (reason: the service's text) or never answered (empty reason): the page is out of
    // its room until a later re-join succeeds.
    virtual void RejoinFailed(const std::string& reason) = 0;
    // Push channel state: -1, -2, 0, 2.
    virtual void SetNetState(int state) = 0;
    // A text about the room from the service (refused request, error).
    virtual void ShowRoomText(const std::string& text) = 0;
    virtual void SetHighlight(bool on) = 0;
    virtual void ApplyTheme() = 0;

    // Leaving: stop timers, send the leave request, then give back what the room held.
    virtual void StopRoomTimers() = 0;
    virtual void OnNotifyExitRoom() = 0;
    virtual void ReleaseRoom() = 0;

    virtual void ShowPage(bool show) = 0;
    virtual void ActivatePage(bool active) = 0;
    virtual void MovePage(const dui::Rect& rc) = 0;
};

using RoomPageFactory = std::function<std::unique_ptr<IRoomPage>()>;
// The room layer points this at its page.
void SetRoomPageFactory(RoomPageFactory factory);
// A new page, nullptr while no factory is set.
std::unique_ptr<IRoomPage> CreateRoomPageObject();
