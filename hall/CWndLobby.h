#pragma once
// The lobby: the service's room list, a web page in a browser control, shown as the hall's first tab. Its
// room links come back as page commands and become join commands posted to the hall.

#include "ui/CWndSkin.h"

namespace browser {
class CCefBrowserUI;
}

// The room id of a page's room link: decimal digits (a trailing "/" allowed) naming 1..2147483647; 0 for anything
// else, which the lobby refuses.
int LobbyRoomId(const char* argument);

class CWndLobby : public CWndSkin {
  public:
    explicit CWndLobby(platform::WindowHandle hall);

    void OnSkinInit(dui::TNotifyUI msg) override;
    platform::LRESULT HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                          bool& handled) override;
    void ActivateLobby(bool active);
    // Gives the keyboard to the page (its links are then reached by Tab).
    void FocusPage();
    browser::CCefBrowserUI* Browser() const { return browser_; }

  private:
    browser::CCefBrowserUI* browser_ = nullptr;
};
