#pragma once
// Start-up and shutdown of the embedded browser engine (QtWebEngine) for this process, the per-instance
// folder, the pages the client trusts, and handing work to the UI thread.
//
// QtWebEngine runs its own helper processes, so this program is never one of them: InitBrowser only prepares
// the engine. It must run before the Qt application object exists (the engine's attributes, switches and
// URL schemes are fixed then); the browser profile itself is made on first use, on the UI thread.

#include <functional>
#include <string>
#include <vector>

class QWebEngineProfile;

namespace browser {

// "<per-user private folder>/lanternhall/cef_cache_<slot>" (no trailing "/"), empty for a slot outside 0..101
// or when the user has no private folder.
std::string BrowserInstancePath(int instanceSlot);
// Creates the instance folder (mode 0700) and returns its path; empty when it cannot be had.
std::string PrepareBrowserInstanceFolder(int instanceSlot);

// Prepares the engine for the process's instance slot (taken by start-up, not here): the per-instance folder
// and its log "<folder>_cef.log", locale zh-CN, the engine switches, the command-URL schemes. The out flag
// says the engine runs its own threads (always 1), so start-up keeps its own window loop. false when the
// slot is invalid, the folder cannot be made, or it was already called.
bool InitBrowser(int instanceSlot, int* multiThreadedMessageLoop = nullptr);
// Deletes the browser profile; every browser control must be gone before. Safe to call more than once.
void ShutdownBrowser();
bool IsBrowserInitialized();
// The instance folder chosen by InitBrowser (empty before).
const std::string& GetBrowserInstancePath();
// The engine switches InitBrowser hands to Chromium (for the trace and for tests).
std::vector<std::string> BrowserSwitches();
// The engine's error log of this instance, "<instance folder>_cef.log": failed loads and script errors of the
// pages. The engine itself writes its own diagnostics to standard error only.
std::string GetBrowserLogPath();
void WriteBrowserLog(const std::string& line);

// The one profile of this instance (created on first use on the UI thread; the Qt application must exist).
QWebEngineProfile* GetBrowserProfile();

// Pages allowed to send page commands: local files under one of the folders and pages of one of the hosts.
// Entries are absolute folder paths ("/opt/lh/bin") or web addresses whose scheme, host and port are kept
// ("http://127.0.0.1:8080/..." trusts http://127.0.0.1:8080). Replaces the previous list.
void SetTrustedOrigins(const std::vector<std::string>& entries);
// True when a page at this address (its main-frame document) may send page commands.
bool IsTrustedPageUrl(const std::string& url);

// Runs task on the UI thread: at once when called there, otherwise queued to the UI thread's event loop.
// A task queued after the application is gone is dropped.
void RunOnUIThread(std::function<void()> task);

}  // namespace browser
