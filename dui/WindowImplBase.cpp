/*
 * Implements the toolkit's window on one QWidget subclass per window: DuiWidget turns Qt paint,
 * resize, mouse, key, tooltip and close events into calls on the paint manager m_pm or on
 * HandleMessage. Create builds the widget, loads the layout into m_pm through CDialogBuilder and
 * registers a handle with the platform message layer, so posted messages come back through
 * HandleMessage. A process-wide map from handle to window serves lookups by handle, widget or
 * paint manager. ShowModal runs a nested QEventLoop and keeps a stack of running modals, and
 * windows shown during a run become transient for the innermost modal so they take input beside
 * it. Close hides and unregisters the window, then calls OnFinalMessage from a zero-delay timer.
 */
#include "dui/WindowImplBase.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "dui/CDialogBuilder.h"
#include "dui/QtDispatcher.h"
#include "dui/UIRender.h"
#include "platform/trace.h"

namespace dui {

namespace {

// Handle-to-window registry. Create adds an entry once a handle exists and Unregister removes it,
// so a window not yet created or already closed is not found by FromHandle, FromWidget or
// FromPaintManager.
std::map<WindowHandle, WindowImplBase*>& Windows() {
    static std::map<WindowHandle, WindowImplBase*> windows;
    return windows;
}

// The modal runs in progress, innermost last.
std::vector<WindowImplBase*>& ModalStack() {
    static std::vector<WindowImplBase*> stack;
    return stack;
}

// Maps Qt keys to the Windows virtual keys the controls expect. Digits and A to Z have the same
// codes in both schemes, so they pass through unchanged; any other key gives 0, which
// keyPressEvent hands back to QWidget.
int VirtualKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        default:
            if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
            return 0;
    }
}

}  // namespace

// The one QWidget of a window: paints the control tree and feeds it mouse, keys and size changes.
class DuiWidget : public QWidget {
  public:
    // Mouse tracking delivers moves without a pressed button, which hover needs; ClickFocus lets
    // the widget take keys once clicked.
    DuiWidget(WindowImplBase* owner, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), owner_(owner) {
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    // Cleared by ~WindowImplBase, and every handler checks it, so events that arrive while the
    // window is being destroyed are ignored.
    WindowImplBase* owner_;

  protected:
    // Truncates Qt's fractional coordinates toward zero to whole pixels.
    Point At(const QPointF& p) const { return {static_cast<int>(p.x()), static_cast<int>(p.y())}; }

    void paintEvent(QPaintEvent* event) override {
        if (!owner_) return;
        QPainter painter(this);
        owner_->m_pm.Paint(painter, FromQRect(event->rect()));
    }
    void resizeEvent(QResizeEvent*) override {
        if (!owner_) return;
        owner_->m_pm.DoLayout();
        // Layout runs before WM_SIZE, so OnSize sees controls already placed at the new size.
        // lParam packs width low and height high, so 800×600 gives 0x02580320.
        owner_->HandleMessage(WM_SIZE, 0, MakeLParam(width(), height()));
    }
    void showEvent(QShowEvent*) override {
        // The first show lays out the controls and sends windowinit; EnsureInit ignores later
        // shows.
        if (owner_) owner_->EnsureInit();
    }
    void hideEvent(QHideEvent* event) override {
        // A modal window the program hid (not closed) ends its loop too; minimising is no reason to.
        if (event->spontaneous()) return;
        // exit(0) leaves modalResult_ at the 0 that ShowModal set.
        if (owner_ && owner_->modalLoop_ && !owner_->closed_) owner_->modalLoop_->exit(0);
    }
    void closeEvent(QCloseEvent* event) override {
        // Qt's close is always refused here. The request goes through WM_CLOSE, so
        // HandleCustomMessage can claim it; otherwise Close(0) hides and finishes the window.
        event->ignore();
        if (owner_ && !owner_->closed_) owner_->HandleMessage(WM_CLOSE, 0, 0);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!owner_) return;
        Point pt = At(event->position());
        if (event->button() == Qt::RightButton) {
            owner_->m_pm.OnRightButtonDown(pt);
            return;
        }
        if (event->button() != Qt::LeftButton) return;
        bool handled = false;
        // OnLButtonDown may close or destroy the window. The QPointer becomes null if the widget
        // was deleted and owner_ becomes null if the window object went, so the code below is
        // skipped in either case.
        QPointer<DuiWidget> alive(this);
        owner_->OnLButtonDown(1, MakeLParam(pt.x, pt.y), handled);
        if (handled || !alive || !owner_) return;
        // Only top-level widgets drag. A press in the caption band on empty space or on a
        // caption-transparent control moves the window, through the system move when the platform
        // offers it, otherwise by tracking in mouseMoveEvent.
        if (isWindow() && InCaption(pt)) {
            CControlUI* hit = owner_->m_pm.FindControl(pt);
            if (!hit || hit->IsCaptionTransparent()) {
                if (!(windowHandle() && windowHandle()->startSystemMove())) {
                    dragging_ = true;
                    // dragOffset_ is the press point relative to the frame's top-left, so moving
                    // to the global position minus the offset keeps the grabbed point under the
                    // pointer.
                    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
                }
                return;
            }
        }
        owner_->m_pm.OnButtonDown(pt, false);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (!owner_ || event->button() != Qt::LeftButton) return;
        // A double click reaches the paint manager as a button down flagged as double, without the
        // OnLButtonDown call or the caption check.
        owner_->m_pm.OnButtonDown(At(event->position()), true);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!owner_) return;
        // The release that ends a manual drag is swallowed, so the control under the pointer gets
        // no button up.
        if (dragging_) {
            dragging_ = false;
            return;
        }
        if (event->button() == Qt::LeftButton)
            owner_->m_pm.OnButtonUp(At(event->position()));
        else if (event->button() == Qt::RightButton)
            owner_->m_pm.OnRightButtonUp(At(event->position()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!owner_) return;
        if (dragging_) {
            move(event->globalPosition().toPoint() - dragOffset_);
            return;
        }
        owner_->m_pm.OnMouseMove(At(event->position()));
    }
    void leaveEvent(QEvent*) override {
        if (owner_) owner_->m_pm.OnMouseLeave();
    }
    void wheelEvent(QWheelEvent* event) override {
        // angleDelta().y() is passed as it is, typically 120 per wheel notch.
        if (owner_) owner_->m_pm.OnWheel(At(event->position()), event->angleDelta().y());
    }
    void keyPressEvent(QKeyEvent* event) override {
        int vk = VirtualKey(event->key());
        // Keys without a virtual key go to QWidget, which passes them on to the parent widget.
        if (!owner_ || vk == 0) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Backtab arrives as its own key, so it counts as shifted even when the modifier is not
        // reported.
        bool shift = (event->modifiers() & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab;
        bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
        // Used or not, the key stops here: a child window's keys must not reach the window around it.
        owner_->m_pm.OnKeyDown(vk, shift, nullptr, ctrl);
    }
    // Tab walks the controls, not Qt's widget chain.
    bool focusNextPrevChild(bool) override { return false; }
    bool event(QEvent* event) override {
        // Qt makes a window's native window anew when a web view joins it; a transient parent set on the old
        // one is lost, the page's or (for a modal form made anew) its pages'.
        if (event->type() == QEvent::WinIdChange && owner_) {
            // Both this window and every window joined to it as a modal get their transient parent
            // reapplied, since either side's native window may be the new one.
            for (auto& [hwnd, window] : Windows())
                if (window == owner_ || window->joinedModal_ == owner_) window->ApplyModalOwner();
        }
        // Tooltips come from the control under the pointer rather than from the widget, and
        // returning true stops QWidget's own tooltip handling.
        if (event->type() == QEvent::ToolTip && owner_) {
            auto* help = static_cast<QHelpEvent*>(event);
            CControlUI* hit = owner_->m_pm.FindControl(At(help->pos()));
            if (hit && !hit->GetToolTip().empty())
                QToolTip::showText(help->globalPos(), QString::fromStdString(hit->GetToolTip()), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

  private:
    bool InCaption(Point pt) const {
        Rect caption = owner_->m_pm.GetCaptionRect();
        // caption.right is a margin from the right edge, not a coordinate. With a caption of
        // 0,0,100,32 on a 500-wide window, x from 0 to 399 and y from 0 to 31 count as caption.
        return pt.y >= caption.top && pt.y < caption.bottom && pt.x >= caption.left && pt.x < width() - caption.right;
    }
    bool dragging_ = false;
    QPoint dragOffset_;
};

WindowImplBase::WindowImplBase() = default;

// Removes this window from all shared state: the modal stack, other windows' joinedModal_
// pointers, the widget's back pointer, the handle registry, the timers, and the paint manager's
// notifier and filter lists. deleteLater leaves the timer deletion to the event loop.
WindowImplBase::~WindowImplBase() {
    auto& modals = ModalStack();
    modals.erase(std::remove(modals.begin(), modals.end(), this), modals.end());
    for (auto& [hwnd, window] : Windows())
        if (window->joinedModal_ == this) window->joinedModal_ = nullptr;
    if (widget_) widget_->owner_ = nullptr;
    Unregister();
    for (auto& [id, timer] : timers_) timer->deleteLater();
    timers_.clear();
    m_pm.RemoveNotifier(this);
    m_pm.RemoveMessageFilter(this);
}

QWidget* WindowImplBase::GetWidget() const { return widget_.get(); }

WindowImplBase* WindowImplBase::FromHandle(WindowHandle hwnd) {
    auto it = Windows().find(hwnd);
    return it == Windows().end() ? nullptr : it->second;
}

WindowImplBase* WindowImplBase::FromWidget(const QWidget* widget) {
    // Linear search over the registered windows, so a window is found only between Create and
    // Unregister.
    for (auto& [hwnd, window] : Windows())
        if (window->GetWidget() == widget) return window;
    return nullptr;
}

WindowImplBase* WindowImplBase::FromPaintManager(const CPaintManagerUI* manager) {
    for (auto& [hwnd, window] : Windows())
        if (&window->m_pm == manager) return window;
    return nullptr;
}

void WindowImplBase::Unregister() {
    // joinedModal_ is cleared even for a window that never got a handle.
    joinedModal_ = nullptr;
    if (!hwnd_) return;
    platform::UnregisterWindow(hwnd_);
    Windows().erase(hwnd_);
}

// Default builder callback; returning nullptr leaves unknown tags to the toolkit.
CControlUI* WindowImplBase::CreateControl(const std::string&) { return nullptr; }

WindowHandle WindowImplBase::Create(WindowHandle parent, const std::string& name, unsigned style, unsigned exStyle,
                                    int x, int y, int cx, int cy) {
    // A second Create returns the existing handle and changes nothing.
    if (widget_) return hwnd_;
    style_ = style;
    exStyle_ = exStyle;
    WindowImplBase* parentWindow = FromHandle(parent);
    QWidget* parentWidget = parentWindow ? parentWindow->GetWidget() : nullptr;
    Qt::WindowFlags flags;
    // WS_CHILD embeds the widget only when parent is a registered window; otherwise it becomes a
    // frameless top-level window. WS_EX_POPUPMENU gives a Qt popup, which closes on a click
    // outside. Everything else becomes a frameless Window, or a Tool with WS_EX_TOOLWINDOW, kept
    // on top with WS_EX_TOPMOST.
    if ((style & WS_CHILD) && parentWidget) {
        flags = Qt::Widget;
    } else if (exStyle & WS_EX_POPUPMENU) {
        flags = Qt::Popup | Qt::FramelessWindowHint;
    } else {
        flags = ((exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint;
        if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    }
    widget_ = std::make_unique<DuiWidget>(this, parentWidget, flags);
    widget_->setWindowTitle(QString::fromStdString(name));
    widget_->setObjectName(QString::fromStdString(GetWindowClassName()));
    // The manager is bound to the widget and given the skin folder before the layout is built, so
    // building and image lookups can use both.
    m_pm.Init(widget_.get());
    m_pm.SetSkinFolder(GetSkinFolder());

    CDialogBuilder builder;
    // this is the builder callback, so a CreateControl override supplies controls for custom tags.
    CControlUI* root = builder.Create(GetSkinFile(), this, &m_pm);
    if (!root) {
        // A window without its layout still exists (and closes) so that callers keep working.
        platform::TraceFormat("WindowImplBase::Create %s: layout %s could not be built", GetWindowClassName().c_str(),
                              GetSkinFile().c_str());
        root = new CControlUI;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    m_pm.AddMessageFilter(this);
    // Keys the controls leave unused fall to ResponseDefaultKeyEvent, and a nonzero result counts
    // as handled.
    m_pm.SetDefaultKeyHandler([this](int vk) { return ResponseDefaultKeyEvent(static_cast<WPARAM>(vk)) != 0; });

    Size size = m_pm.GetInitSize();
    // If either size is missing, both come from the layout's initial size, falling back to 400 by
    // 300 where the layout gives none. A call with 0,0 and a layout size of 640,0 gives 640×300.
    if (cx <= 0 || cy <= 0) {
        cx = size.cx > 0 ? size.cx : 400;
        cy = size.cy > 0 ? size.cy : 300;
    }
    Size minimum = m_pm.GetMinInfo();
    if (minimum.cx > 0 || minimum.cy > 0) widget_->setMinimumSize(minimum.cx, minimum.cy);
    widget_->resize(cx, cy);
    // Only -1,-1 leaves placement to the system; any other pair moves the window, with negative
    // coordinates raised to 0.
    if (x != -1 || y != -1) widget_->move(x < 0 ? 0 : x, y < 0 ? 0 : y);

    // Registration comes after the layout and size are in place, so messages posted to the handle
    // reach a built window and are handled through the UI dispatcher.
    hwnd_ = platform::RegisterWindow(GetUiDispatcher(), [this](UINT msg, WPARAM wParam, LPARAM lParam) {
        return HandleMessage(msg, wParam, lParam);
    });
    Windows()[hwnd_] = this;
    // InitWindow runs before the first show; windowinit follows on that show through EnsureInit.
    InitWindow();
    if (style & WS_VISIBLE) ShowWindow(true);
    return hwnd_;
}

void WindowImplBase::EnsureInit() {
    // Layout runs before windowinit, so windowinit handlers see placed controls.
    if (inited_) return;
    inited_ = true;
    m_pm.DoLayout();
    m_pm.SendNotify(m_pm.GetRoot(), DUI_MSGTYPE_WINDOWINIT);
}

bool WindowImplBase::IsWindowVisible() const { return widget_ && widget_->isVisible(); }

void WindowImplBase::ShowWindow(bool show, bool takeFocus) {
    if (!widget_ || closed_) return;
    if (!show) {
        widget_->hide();
        return;
    }
    // Joining a running modal first lets the window take input beside that modal instead of being
    // blocked.
    JoinRunningModal();
    // WA_ShowWithoutActivating is set only for this show and cleared afterwards, so later shows
    // activate as usual.
    if (!takeFocus) widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    widget_->show();
    widget_->raise();
    if (takeFocus && widget_->isWindow()) widget_->activateWindow();
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

WindowImplBase* WindowImplBase::RunningModal() { return ModalStack().empty() ? nullptr : ModalStack().back(); }

void WindowImplBase::JoinRunningModal() {
    // Only windows that opted in through usableOverModal_, are top-level without a parent widget
    // and run no modal loop themselves join a modal.
    if (!usableOverModal_ || !widget_ || !widget_->isWindow() || widget_->parentWidget() || modalLoop_) return;
    // Qt blocks every window but the innermost modal one and the windows it is an ancestor of, counting
    // transient parents. A page shown over the form becomes transient for it, so it takes input next to the
    // form while the windows behind the form stay blocked. It is not made a child: pages outlive the form.
    WindowImplBase* modal = RunningModal();
    // A window already joined to the innermost modal skips the hide and the new transient parent.
    if (!modal || modal == joinedModal_) return;
    joinedModal_ = modal;
    // Qt settles whether a window is blocked when it is shown, so one already on screen is shown anew.
    if (widget_->isVisible()) widget_->hide();
    ApplyModalOwner();
}

void WindowImplBase::ApplyModalOwner() {
    if (!widget_ || !joinedModal_ || !joinedModal_->widget_) return;
    QWindow* window = widget_->windowHandle();
    QWindow* owner = joinedModal_->widget_->windowHandle();
    // Does nothing until both native windows exist; the WinIdChange handler calls it again when
    // one is recreated.
    if (window && owner && window->transientParent() != owner) window->setTransientParent(owner);
}

UINT WindowImplBase::ShowModal() {
    // After Close this returns the result given to Close.
    if (!widget_ || closed_) return modalResult_;
    // A nested ShowModal on the same window returns 0 at once instead of starting a second loop.
    if (modalLoop_) return 0;
    modalResult_ = 0;
    if (widget_->isWindow()) {
        // Qt takes a new modality only when the window is shown.
        if (widget_->isVisible()) widget_->hide();
        widget_->setWindowModality(Qt::ApplicationModal);
    }
    QEventLoop loop;
    modalLoop_ = &loop;
    ModalStack().push_back(this);
    ShowWindow(true);
    // The loop runs only if the show left the window visible and open; a window closed during the
    // show, for example from a windowinit handler, returns at once. Close ends the loop with its
    // result, and a hide by the program ends it with 0.
    if (widget_->isVisible() && !closed_) loop.exec();
    // After the loop, the stack entry, the modality and the joins made during the run are undone.
    modalLoop_ = nullptr;
    auto& modals = ModalStack();
    modals.erase(std::remove(modals.begin(), modals.end(), this), modals.end());
    if (widget_) widget_->setWindowModality(Qt::NonModal);
    // The pages shown over this run are plain windows again.
    QWindow* own = widget_ ? widget_->windowHandle() : nullptr;
    for (auto& [hwnd, window] : Windows()) {
        if (window->joinedModal_ != this) continue;
        window->joinedModal_ = nullptr;
        QWindow* handle = window->widget_ ? window->widget_->windowHandle() : nullptr;
        // The transient parent is removed only if it still points at this window.
        if (handle && own && handle->transientParent() == own) handle->setTransientParent(nullptr);
    }
    return modalResult_;
}

void WindowImplBase::Close(UINT result) {
    if (closed_ || !widget_) return;
    // closed_ is set first, so the hideEvent that hide() triggers does not also exit the loop;
    // later ShowWindow, SetTimer and Close calls then do nothing.
    closed_ = true;
    modalResult_ = result;
    // The handle is copied before Unregister, so OnFinalMessage still receives it.
    WindowHandle hwnd = hwnd_;
    for (auto& [id, timer] : timers_) timer->deleteLater();
    timers_.clear();
    widget_->hide();
    if (modalLoop_) modalLoop_->exit(static_cast<int>(result));
    Unregister();
    // OnFinalMessage runs from the event loop after the current handler returns. The widget is the
    // call's context, so Qt drops the call if the widget is destroyed first.
    QTimer::singleShot(0, widget_.get(), [this, hwnd] { OnFinalMessage(hwnd); });
}

void WindowImplBase::CenterWindow() {
    if (!widget_) return;
    QRect area;
    QWidget* owner = widget_->parentWidget();
    // A top-level window with a parent widget centres over that parent's top-level frame; any
    // other window centres on the primary screen's available area. Negative results are raised to
    // 0, so a 900-wide window over a 600-wide area at 0 gets x 0 instead of -150.
    if (owner && widget_->isWindow()) {
        area = owner->window()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isEmpty()) return;
    int x = area.left() + (area.width() - widget_->width()) / 2;
    int y = area.top() + (area.height() - widget_->height()) / 2;
    widget_->move(std::max(0, x), std::max(0, y));
}

void WindowImplBase::ResizeClient(int cx, int cy) {
    if (widget_) widget_->resize(cx, cy);
}

void WindowImplBase::MoveWindow(int x, int y, int cx, int cy) {
    if (!widget_) return;
    widget_->setGeometry(x, y, cx, cy);
}

Rect WindowImplBase::GetWindowRect() const {
    if (!widget_) return {};
    // geometry() excludes the window frame, so this is the client area.
    QRect r = widget_->geometry();
    return FromQRect(r);
}

Point WindowImplBase::ClientToScreen(Point pt) const {
    if (!widget_) return pt;
    QPoint global = widget_->mapToGlobal(QPoint(pt.x, pt.y));
    return {global.x(), global.y()};
}

void WindowImplBase::SetWindowText(const std::string& title) {
    if (widget_) widget_->setWindowTitle(QString::fromStdString(title));
}

std::string WindowImplBase::GetWindowText() const {
    return widget_ ? widget_->windowTitle().toStdString() : std::string();
}

void WindowImplBase::SetIcon(const std::string& file) {
    if (!widget_) return;
    // ResolvePath turns the name into a path first; a file that gives a null icon leaves the
    // current icon in place.
    QIcon icon(QString::fromStdString(CPaintManagerUI::ResolvePath(file)));
    if (!icon.isNull()) widget_->setWindowIcon(icon);
}

bool WindowImplBase::SetTimer(UINT timerId, UINT elapseMs) {
    if (!widget_ || closed_) return false;
    auto it = timers_.find(timerId);
    // Setting an id that exists restarts that timer with the new interval instead of adding a
    // second timer.
    if (it != timers_.end()) {
        it->second->start(static_cast<int>(elapseMs));
        return true;
    }
    auto* timer = new QTimer(widget_.get());
    // The timeout checks that the map still holds this exact timer, so a timer that is no longer
    // in the map delivers no WM_TIMER.
    QObject::connect(timer, &QTimer::timeout, widget_.get(), [this, timerId, timer] {
        auto found = timers_.find(timerId);
        if (found == timers_.end() || found->second != timer) return;
        HandleMessage(WM_TIMER, timerId, 0);
    });
    timers_[timerId] = timer;
    timer->start(static_cast<int>(elapseMs));
    return true;
}

bool WindowImplBase::KillTimer(UINT timerId) {
    auto it = timers_.find(timerId);
    if (it == timers_.end()) return false;
    it->second->stop();
    // deleteLater instead of delete, since KillTimer may be called from inside that timer's own
    // WM_TIMER handling.
    it->second->deleteLater();
    timers_.erase(it);
    return true;
}

bool WindowImplBase::HasTimer(UINT timerId) const { return timers_.count(timerId) != 0; }

void WindowImplBase::Minimize() {
    if (widget_) widget_->showMinimized();
}

void WindowImplBase::ToggleMaximize() {
    if (!widget_) return;
    if (widget_->isMaximized())
        widget_->showNormal();
    else
        widget_->showMaximized();
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    // Only click notifications get default handling here.
    if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::string& name = msg.pSender->GetName();
    // Buttons are recognised by their layout names: closebtn closes with result 0, minbtn
    // minimises, and maxbtn and restorebtn both toggle maximise.
    if (name == "closebtn")
        Close(0);
    else if (name == "minbtn")
        Minimize();
    else if (name == "maxbtn" || name == "restorebtn")
        ToggleMaximize();
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = HandleCustomMessage(msg, wParam, lParam, handled);
    // A handled WM_KEYDOWN always returns 1, so MessageHandler counts the key as used whatever the
    // override returned.
    if (handled) return msg == WM_KEYDOWN ? 1 : result;
    switch (msg) {
        case WM_CLOSE:
            Close(static_cast<UINT>(wParam));
            return 0;
        case WM_SIZE:
            // GetXLParam and GetYLParam sign-extend 16 bits, and masking with 0xFFFF brings sizes
            // back to 0..65535, so a 40000-pixel width stays positive.
            OnSize(GetXLParam(lParam) & 0xFFFF, GetYLParam(lParam) & 0xFFFF);
            return 0;
        default:
            return 0;
    }
}

LRESULT WindowImplBase::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (msg == WM_KEYDOWN) {
        // As a message filter, only key downs go through HandleMessage; every other message is
        // left unhandled.
        handled = HandleMessage(msg, wParam, lParam) != 0;
        return handled ? 1 : 0;
    }
    handled = false;
    return 0;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM key) {
    std::vector<std::string> names;
    // Return looks for the default-button names and Escape for the cancel names. The first
    // visible, enabled match is activated and no later name is tried, so its Activate result
    // decides.
    if (key == VK_RETURN)
        names = DefaultButtonNames();
    else if (key == VK_ESCAPE)
        names = CancelButtonNames();
    for (const std::string& name : names) {
        CControlUI* button = m_pm.FindControl(name);
        if (button && button->IsVisible() && button->IsEnabled()) return button->Activate() ? 1 : 0;
    }
    return 0;
}

LRESULT WindowImplBase::OnLButtonDown(WPARAM, LPARAM, bool& handled) {
    // By default no left press is claimed, so the caption drag and control handling in DuiWidget
    // always follow.
    handled = false;
    return 0;
}

}  // namespace dui
