#pragma once
// The service's web pages inside the client: a reusable window per page kind (browser id), one-off web
// dialogs, and the external game. Every operation runs on the UI thread unless said otherwise.

#include <string>
#include <vector>

class CWndBrowser;
class CDialogBrowser;

// Browser ids: the page kinds of the reusable web windows.
inline constexpr int kBrowserWeChat = 9021;
inline constexpr int kBrowserRecharge = 9024;
inline constexpr int kBrowserRank = 9025;
inline constexpr int kBrowserPark = 9026;
inline constexpr int kBrowserCenter = 9032;
inline constexpr int kBrowserMessages = 9034;
inline constexpr int kBrowserAgent = 9035;
inline constexpr int kBrowserForgetPwd = 9036;
inline constexpr int kBrowserShop = 9037;

// One row of the page table: title, size at 96 DPI and how the address is made.
struct BrowserPage {
    int browserId;
    const char* title;
    int width;
    int height;
};
// The row of a browser id, nullptr for an id that is not a page kind.
const BrowserPage* FindBrowserPage(int browserId);
// The page's address from the server profile (with the uuid, the client token or the argument as the page
// kind asks); empty for an unknown id.
std::string BrowserPageAddress(int browserId, int argument = 0);

// Shows the page in the id's window (created on first use and kept for the process).
void OpenBrowser(int browserId, const std::string& title, const std::string& address, int width, int height);
// OpenBrowser with the page table's title, address and size.
void OpenBrowserPage(int browserId, int argument = 0);
// The id's window, nullptr before its first OpenBrowser.
CWndBrowser* FindBrowserWindow(int browserId);
// A new web dialog, centred on the screen at width × height (not scaled); it destroys itself when closed.
CDialogBrowser* OpenWebDialog(const std::string& title, const std::string& address, int width, int height);
// Web dialogs open now, oldest first.
std::vector<CDialogBrowser*> OpenWebDialogs();
// Destroys every web window and dialog with their browser controls (before the browser engine shuts down).
void CloseWebWindows();

// True when url is an http(s) address on a host of the server profile (same scheme, host and port as one of
// its addresses). The client itself fetches only such addresses for a page.
bool IsServiceAddress(const std::string& url);

// Starts the game for a room on a worker thread: "<program folder>/player/game.exe" with one argument, the
// text "摩天轮#480#800#<ferries_url><uuid>/<game id>". The session's game-running flag is set before the thread
// starts and cleared when the game ends (at once when it cannot be started). false, and nothing started, while
// a game runs already.
bool LaunchGame(int gameId);
// The game's program: "<program folder>/player/game.exe".
std::string GameProgramPath();
