#pragma once
// One per window: owns the control tree, lays it out in the window's client area, paints it on the host
// widget, routes mouse and keys to controls, keeps focus and tab order, runs control timers, and sends
// notifications (by type string) to the window's listeners. Works without a host widget too (layout and
// notifications only), which is how the headless tests use it.
//
// Shared by all windows (UI thread only): the resource folder, the picture cache and the shared fonts.

#include <QFont>
#include <QImage>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dui/CControlUI.h"
#include "dui/UIDefs.h"

class QWidget;
class QObject;
class QTimer;

namespace dui {

// Sees window messages before the controls do (WindowImplBase is one).
class IMessageFilterUI {
  public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

struct TFontInfo {
    std::string face;
    int size = 12;  // pixel height at 96 DPI
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

class CPaintManagerUI {
  public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // ---- shared by every window ----
    // Folder that relative layout and picture names are read from, ending in "/".
    static void SetResourcePath(const std::string& path);
    static const std::string& GetResourcePath();
    // The picture named by file (relative to the resource folder unless absolute), loaded once and shared.
    // nullptr when it cannot be read (traced once per file).
    static std::shared_ptr<const QImage> GetImage(const std::string& file);
    static void RemoveImage(const std::string& file);
    static void RemoveAllImages();
    static std::string ResolvePath(const std::string& file);
    // Fonts every window knows by id.
    static void AddSharedFont(int id, const TFontInfo& font);
    static void SetSharedDefaultFont(const TFontInfo& font);
    // The installed face used for a face the machine lacks (the Windows CJK faces map to the installed CJK one).
    static std::string MapFontFace(const std::string& face);

    // ---- window ----
    void Init(QWidget* host);
    QWidget* GetPaintWindow() const { return host_; }
    // Client size used when there is no host widget.
    void SetClientSize(Size size);
    Size GetClientSize() const;
    Rect GetClientRect() const;

    // Takes ownership of root and attaches the whole tree.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return root_; }
    // Attaches a subtree built after the window was made (children added later call this through Add).
    void InitControls(CControlUI* control, CControlUI* parent);
    // Forgets everything that points at control (hover, focus, capture, timers, queued notifications).
    void ReapObjects(CControlUI* control);

    CControlUI* FindControl(const std::string& name) const;
    CControlUI* FindControl(Point pt) const;
    CControlUI* FindSubControlByName(CControlUI* parent, const std::string& name) const;

    // ---- layout and painting ----
    void NeedUpdate();
    bool IsUpdateNeeded() const { return updateNeeded_; }
    // Lays the tree out in the client rectangle now.
    void DoLayout();
    void Invalidate();
    void Invalidate(const Rect& rc);
    void Paint(QPainter& painter, const Rect& rcPaint);

    // ---- DPI ----
    void SetDPI(int dpi);
    int GetDPI() const { return dpi_; }
    int Scale(int v) const { return dpi_ == 96 ? v : static_cast<int>(static_cast<long long>(v) * dpi_ / 96); }
    Rect ScaleRect(const Rect& rc) const { return {Scale(rc.left), Scale(rc.top), Scale(rc.right), Scale(rc.bottom)}; }

    // ---- fonts ----
    void AddFont(int id, const TFontInfo& font);
    void SetDefaultFont(const TFontInfo& font);
    // The font with that id (window fonts first, then shared ones); the default font for -1 or an unknown id.
    QFont GetFont(int id) const;
    QFont GetDefaultFont() const;
    bool HasFont(int id) const;

    // ---- attributes of the <Window> element ----
    void SetInitSize(Size size) { initSize_ = size; }
    Size GetInitSize() const { return {Scale(initSize_.cx), Scale(initSize_.cy)}; }
    void SetCaptionRect(const Rect& rc) { caption_ = rc; }
    Rect GetCaptionRect() const { return ScaleRect(caption_); }
    void SetMinInfo(Size size) { minInfo_ = size; }
    Size GetMinInfo() const { return {Scale(minInfo_.cx), Scale(minInfo_.cy)}; }
    void SetSizeBox(const Rect& rc) { sizeBox_ = rc; }
    Rect GetSizeBox() const { return ScaleRect(sizeBox_); }
    // Default attributes per control class (tag), applied by the layout builder before the element's own.
    void AddDefaultAttributeList(const std::string& tag, const std::string& list);
    std::string GetDefaultAttributeList(const std::string& tag) const;
    // Sub-folder of the resource folder this window's layout lives in ("" = the resource folder).
    void SetSkinFolder(const std::string& folder) { skinFolder_ = folder; }
    const std::string& GetSkinFolder() const { return skinFolder_; }

    // ---- notifications ----
    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void SendNotify(TNotifyUI& msg, bool async = false);
    void SendNotify(CControlUI* control, const std::string& type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool async = false);
    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);
    // Runs the message filters; true when one handled the message.
    bool FilterMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // ---- focus ----
    CControlUI* GetFocus() const { return focus_; }
    void SetFocus(CControlUI* control);
    // Moves the focus to the next (or previous) visible, enabled tab stop in layout order; false when there is
    // none. Moving the focus by keyboard turns the focus ring on until the next click.
    bool SetNextTabControl(bool forward = true);
    // True while the focused control shows the toolkit's focus ring (the focus was last moved by keyboard).
    bool ShowsFocusRing() const { return focusRing_ && focus_ != nullptr; }
    // The rectangle the focus ring is drawn on (empty when none is shown).
    Rect FocusRingRect() const;
    std::vector<CControlUI*> TabStops() const;

    // ---- input, from the host widget (window pixels) ----
    void OnMouseMove(Point pt);
    void OnMouseLeave();
    void OnButtonDown(Point pt, bool doubleClick);
    void OnButtonUp(Point pt);
    void OnRightButtonDown(Point pt);
    void OnRightButtonUp(Point pt);
    void OnWheel(Point pt, int delta);
    // A key pressed in the window or in a hosted editor (source; the focused control when nullptr), with Ctrl
    // held when ctrl. The message filters see it first (WM_KEYDOWN, lParam MK_SHIFT | MK_CONTROL), then Tab
    // walks the tab stops (Ctrl+Tab does not), then the target control, then the window's default keys unless
    // the control used the key. true when something used it.
    bool OnKeyDown(int vk, bool shift, CControlUI* source = nullptr, bool ctrl = false);
    CControlUI* GetHover() const { return hover_; }
    CControlUI* GetCapture() const { return capture_; }
    void SetCapture(CControlUI* control) { capture_ = control; }
    void ReleaseCapture() { capture_ = nullptr; }
    // Default key handling of the window (Return, Escape), after the controls had the key.
    void SetDefaultKeyHandler(std::function<bool(int vk)> handler) { defaultKeys_ = std::move(handler); }

    // ---- control timers: UIEVENT_TIMER to the control every elapseMs ----
    bool SetTimer(CControlUI* control, UINT timerId, UINT elapseMs);
    bool KillTimer(CControlUI* control, UINT timerId);
    void KillTimer(CControlUI* control);
    void RemoveAllTimers();
    bool HasTimer(CControlUI* control, UINT timerId) const;

    // Option groups: the selected option of a group unselects the others.
    std::vector<CControlUI*> GetOptionGroup(const std::string& group) const;

  private:
    struct TimerEntry;
    void DeliverQueuedNotifications();

    QWidget* host_ = nullptr;
    std::unique_ptr<QObject> guard_;  // context of posted work; gone with the manager
    CControlUI* root_ = nullptr;
    Size clientSize_;
    bool updateNeeded_ = true;
    int dpi_ = 96;
    std::map<int, TFontInfo> fonts_;
    TFontInfo defaultFont_;
    bool hasDefaultFont_ = false;
    std::map<int, QFont> fontCache_;
    Size initSize_;
    Rect caption_;
    Rect sizeBox_;
    Size minInfo_;
    std::map<std::string, std::string> defaultAttributes_;
    std::string skinFolder_;
    std::vector<INotifyUI*> notifiers_;
    std::vector<IMessageFilterUI*> filters_;
    std::vector<TNotifyUI> asyncNotifications_;
    CControlUI* focus_ = nullptr;
    bool focusRing_ = false;
    CControlUI* hover_ = nullptr;
    CControlUI* capture_ = nullptr;
    std::function<bool(int)> defaultKeys_;
    std::vector<std::unique_ptr<TimerEntry>> timers_;
};

}  // namespace dui
