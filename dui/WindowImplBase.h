#pragma once
// A window built from an XML layout: one QWidget (top-level, popup or child) painted by its paint manager.
// The window registers a handle with the UI dispatcher, so PostMessage/SendMessage from any thread reach
// HandleMessage on the UI thread; the handle dies when the window is closed or destroyed.
//
// Life: Create builds the layout and calls InitWindow; the first time the window is shown the tree is laid
// out and "windowinit" is notified. Close(result) hides the window, ends a running ShowModal with that
// result, unregisters the handle and calls OnFinalMessage after the current event. The object itself belongs
// to whoever created it. Closing through the window manager is Close(0); hiding a modal window ends its loop
// with 0 as well.

#include <map>
#include <memory>
#include <string>

#include "dui/CPaintManagerUI.h"
#include "dui/UIDefs.h"

class QEventLoop;
class QTimer;
class QWidget;

namespace dui {

class DuiWidget;

class WindowImplBase : public INotifyUI, public IMessageFilterUI, public IDialogBuilderCallback {
  public:
    WindowImplBase();
    ~WindowImplBase() override;
    WindowImplBase(const WindowImplBase&) = delete;
    WindowImplBase& operator=(const WindowImplBase&) = delete;

    // ---- what subclasses describe ----
    virtual std::string GetSkinFolder() { return ""; }
    virtual std::string GetSkinFile() = 0;
    virtual std::string GetWindowClassName() const = 0;

    // ---- hooks ----
    // After the layout was built (the window is not shown yet).
    virtual void InitWindow() {}
    // After Close, once the event that closed the window is done; a window that owns itself may delete itself
    // here.
    virtual void OnFinalMessage(WindowHandle hwnd) { (void)hwnd; }
    void Notify(TNotifyUI& msg) override;
    // "closebtn" closes with 0, "minbtn" minimises, "maxbtn"/"restorebtn" toggle maximised.
    virtual void OnClick(TNotifyUI& msg);
    CControlUI* CreateControl(const std::string& className) override;
    // Every message of the handle, timers (WM_TIMER), keys (WM_KEYDOWN, non-zero = used), WM_SIZE and WM_CLOSE.
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // Return clicks the window's main button, Escape its cancel button; non-zero when one was clicked.
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM key);
    // Left button pressed at lParam (x, y); set handled to keep the toolkit from handling the press.
    virtual LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam, bool& handled);
    virtual void OnSize(int cx, int cy) {
        (void)cx;
        (void)cy;
    }

    // ---- the window ----
    // x, y of -1 leave the position to the system; cx, cy of 0 take the layout's size.
    WindowHandle Create(WindowHandle parent, const std::string& name, unsigned style, unsigned exStyle, int x = -1,
                        int y = -1, int cx = 0, int cy = 0);
    WindowHandle GetHWND() const { return hwnd_; }
    QWidget* GetWidget() const;
    bool IsWindowVisible() const;
    void ShowWindow(bool show = true, bool takeFocus = true);
    // Shows the window modal to the whole application and returns the Close result. Windows that take input
    // over a modal form (SetUsableOverModal) and are shown while it runs stay usable next to it.
    UINT ShowModal();
    // A window the user works with while a modal form runs (a page the form opened): shown during a modal run
    // it takes input like the form does, while everything else stays blocked. Off by default.
    void SetUsableOverModal(bool usable) { usableOverModal_ = usable; }
    // The innermost modal window running, nullptr when none.
    static WindowImplBase* RunningModal();
    bool IsModal() const { return modalLoop_ != nullptr; }
    void Close(UINT result = 1);
    bool IsClosed() const { return closed_; }
    // Centres on the owner window, or on the screen's work area when there is none.
    void CenterWindow();
    void ResizeClient(int cx, int cy);
    void MoveWindow(int x, int y, int cx, int cy);
    Rect GetWindowRect() const;
    // A point of the window's client area in screen coordinates (also for child windows).
    Point ClientToScreen(Point pt) const;
    void SetWindowText(const std::string& title);
    std::string GetWindowText() const;
    void SetIcon(const std::string& file);
    // Window timers: WM_TIMER with the id reaches HandleMessage every elapseMs until killed.
    bool SetTimer(UINT timerId, UINT elapseMs);
    bool KillTimer(UINT timerId);
    bool HasTimer(UINT timerId) const;
    void Minimize();
    void ToggleMaximize();

    CPaintManagerUI& PaintManager() { return m_pm; }
    // The window of a handle (UI thread), nullptr when it is not one of ours or is gone.
    static WindowImplBase* FromHandle(WindowHandle hwnd);
    // The window whose widget or paint manager this is (UI thread), nullptr when none.
    static WindowImplBase* FromWidget(const QWidget* widget);
    static WindowImplBase* FromPaintManager(const CPaintManagerUI* manager);
    // Default-button names tried by ResponseDefaultKeyEvent.
    virtual std::vector<std::string> DefaultButtonNames() const { return {"btncommit", "btnconfirm", "btnok"}; }
    virtual std::vector<std::string> CancelButtonNames() const { return {"btncancel", "btnclose", "closebtn"}; }

  protected:
    friend class DuiWidget;
    // The first show: layout and "windowinit".
    void EnsureInit();
    void Unregister();
    // A page shown while a modal form runs becomes transient for the form, so it takes input.
    void JoinRunningModal();
    // Puts the joined form back as the transient parent of a native window made anew.
    void ApplyModalOwner();

    std::unique_ptr<DuiWidget> widget_;
    CPaintManagerUI m_pm;  // after widget_: controls go before the widget that hosts their editors

  private:
    WindowHandle hwnd_ = 0;
    unsigned style_ = 0;
    unsigned exStyle_ = 0;
    bool inited_ = false;
    bool closed_ = false;
    UINT modalResult_ = 0;
    QEventLoop* modalLoop_ = nullptr;
    bool usableOverModal_ = false;
    WindowImplBase* joinedModal_ = nullptr;  // the modal form this page was shown over, while it runs
    std::map<UINT, QTimer*> timers_;
};

}  // namespace dui
