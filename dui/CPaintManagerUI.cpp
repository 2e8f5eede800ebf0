/*
 * Runs one window's control tree. It owns the root control, lays it out when marked dirty, paints
 * it with a keyboard focus ring, and turns the host widget's mouse, wheel and key input into
 * control events while tracking focus, hover and mouse capture. It also delivers notifications to
 * registered listeners, either at once or queued, passes keys through message filters, and drives
 * per-control timers with Qt timers. Pictures, shared font definitions, the resource path and
 * font-face substitutions live in one process-wide store, while each manager keeps its own fonts,
 * DPI and font cache. ReapObjects clears every reference a manager holds to a control that leaves
 * it.
 */
#include "dui/CPaintManagerUI.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "dui/Accessibility.h"
#include "dui/CLabelUI.h"
#include "dui/UIRender.h"
#include "platform/trace.h"

namespace dui {

namespace {

// The store behind the static resource calls; every manager reads the same pictures, shared fonts
// and face mappings.
struct SharedResources {
    std::string resourcePath;
    std::map<std::string, std::shared_ptr<const QImage>> images;
    std::set<std::string> missingTraced;
    std::map<int, TFontInfo> fonts;
    TFontInfo defaultFont{"微软雅黑", 12, false, false, false};
    std::map<std::string, std::string> faces;
};

// Built on first use, so it exists before any manager does.
SharedResources& Shared() {
    static SharedResources shared;
    return shared;
}

}  // namespace

// Links one control and timer id to its own QTimer; SetTimer and KillTimer look entries up by that
// pair.
struct CPaintManagerUI::TimerEntry {
    CControlUI* control = nullptr;
    UINT id = 0;
    QTimer* timer = nullptr;  // deleted later: a timer may be killed from its own handler
};

// guard_ is the context object for queued notifications and timers, so when the manager goes, Qt
// drops the calls and timers bound to it.
CPaintManagerUI::CPaintManagerUI() : guard_(std::make_unique<QObject>()) {}

CPaintManagerUI::~CPaintManagerUI() {
    // Accessibility hears of the manager's end first, then the timers stop so none fires into a
    // tree being torn down.
    AccessibleManagerGone(this);
    RemoveAllTimers();
    CControlUI* root = root_;
    // root_ is cleared before the tree is deleted, so anything reaching the manager during
    // teardown finds no root.
    root_ = nullptr;
    delete root;
    focus_ = hover_ = capture_ = nullptr;
}

// ---- shared ----

void CPaintManagerUI::SetResourcePath(const std::string& path) {
    // Backslashes become slashes and a trailing slash is added, so skins\dark becomes skins/dark/;
    // an empty path stays empty.
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!p.empty() && p.back() != '/') p += '/';
    Shared().resourcePath = p;
}

const std::string& CPaintManagerUI::GetResourcePath() { return Shared().resourcePath; }

std::string CPaintManagerUI::ResolvePath(const std::string& file) {
    std::string f = file;
    std::replace(f.begin(), f.end(), '\\', '/');
    // A path starting with a slash is taken as absolute; anything else is relative to the resource
    // path.
    if (!f.empty() && f[0] == '/') return f;
    return Shared().resourcePath + f;
}

std::shared_ptr<const QImage> CPaintManagerUI::GetImage(const std::string& file) {
    if (file.empty()) return nullptr;
    SharedResources& shared = Shared();
    std::string path = ResolvePath(file);
    // The cache key is the resolved path, so two spellings that resolve alike share one picture.
    auto it = shared.images.find(path);
    if (it != shared.images.end()) return it->second;
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
        // Pictures downloaded later (themes, avatars) may appear afterwards: misses are not cached.
        if (shared.missingTraced.insert(path).second)
            platform::TraceFormat("CPaintManagerUI::GetImage cannot read picture %s", path.c_str());
        // Each missing path is traced once until RemoveAllImages. Because the miss is not cached,
        // a later call may still load the file.
        return nullptr;
    }
    // Converted once and shared read-only between callers.
    auto picture = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    shared.images.emplace(path, picture);
    return picture;
}

// Drops one cached picture, so the next GetImage reads the file again.
void CPaintManagerUI::RemoveImage(const std::string& file) { Shared().images.erase(ResolvePath(file)); }

void CPaintManagerUI::RemoveAllImages() {
    Shared().images.clear();
    Shared().missingTraced.clear();
}

// Shared fonts serve every manager that has no font of its own under that id.
void CPaintManagerUI::AddSharedFont(int id, const TFontInfo& font) { Shared().fonts[id] = font; }

void CPaintManagerUI::SetSharedDefaultFont(const TFontInfo& font) { Shared().defaultFont = font; }

std::string CPaintManagerUI::MapFontFace(const std::string& face) {
    SharedResources& shared = Shared();
    auto it = shared.faces.find(face);
    if (it != shared.faces.end()) return it->second;
    // Without a GUI application the font database cannot be asked, so the face comes back
    // unchanged and nothing is cached.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return face;
    std::string mapped = face;
    QStringList families = QFontDatabase::families();
    // An installed face is kept as it is.
    if (!families.contains(QString::fromStdString(face))) {
        static const char* const kCjkFaces[] = {"微软雅黑",        "宋体",   "黑体",  "新宋体", "楷体",
                                                "Microsoft YaHei", "SimSun", "SimHei"};
        static const char* const kInstalled[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC",
                                                 "Droid Sans Fallback", "AR PL UMing CN"};
        bool cjk = std::any_of(std::begin(kCjkFaces), std::end(kCjkFaces), [&](const char* f) { return face == f; });
        // Only the listed faces and an empty face are substituted, by the first installed
        // candidate in list order; if none is installed, the face is kept.
        if (cjk || face.empty()) {
            for (const char* candidate : kInstalled) {
                if (families.contains(QString::fromUtf8(candidate))) {
                    mapped = candidate;
                    break;
                }
            }
        }
    }
    // Both results, mapped or not, are cached, so the font database is asked once per face.
    shared.faces[face] = mapped;
    return mapped;
}

// ---- window ----

void CPaintManagerUI::Init(QWidget* host) {
    // Registers with accessibility; the destructor pairs this with AccessibleManagerGone.
    host_ = host;
    AccessibleManagerAttached(this);
}

void CPaintManagerUI::SetClientSize(Size size) {
    clientSize_ = size;
    NeedUpdate();
}

Size CPaintManagerUI::GetClientSize() const {
    // With a host, the host's live size wins; clientSize_ serves only without one.
    if (host_) return {host_->width(), host_->height()};
    return clientSize_;
}

Rect CPaintManagerUI::GetClientRect() const {
    Size size = GetClientSize();
    return {0, 0, size.cx, size.cy};
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (!root) return false;
    // Attaching a different root deletes the old tree; attaching the same root again keeps it and
    // only initialises it again.
    if (root_ && root_ != root) {
        CControlUI* old = root_;
        root_ = nullptr;
        delete old;
    }
    root_ = root;
    InitControls(root, nullptr);
    NeedUpdate();
    return true;
}

void CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
    if (control) control->SetManager(this, parent, true);
}

// Called when a control leaves this manager. It forgets the control as focus, hover, capture and
// root, stops its timers and drops its queued notifications, so none of these reaches it later.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
    if (focus_ == control) focus_ = nullptr;
    if (hover_ == control) hover_ = nullptr;
    if (capture_ == control) capture_ = nullptr;
    if (root_ == control) root_ = nullptr;
    KillTimer(control);
    asyncNotifications_.erase(std::remove_if(asyncNotifications_.begin(), asyncNotifications_.end(),
                                             [&](const TNotifyUI& m) { return m.pSender == control; }),
                              asyncNotifications_.end());
}

CControlUI* CPaintManagerUI::FindControl(const std::string& name) const {
    if (!root_ || name.empty()) return nullptr;
    // The first match in the tree's search order wins; an empty name matches nothing.
    return root_->FindControl([&](CControlUI* c) { return c->GetName() == name; });
}

CControlUI* CPaintManagerUI::FindControl(Point pt) const { return root_ ? root_->FindControlAt(pt) : nullptr; }

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const std::string& name) const {
    if (!parent || name.empty()) return nullptr;
    return parent->FindControl([&](CControlUI* c) { return c->GetName() == name; });
}

// ---- layout and painting ----

void CPaintManagerUI::NeedUpdate() {
    // Layout waits for the next Paint; here the host repaint is only requested.
    updateNeeded_ = true;
    if (host_) host_->update();
}

void CPaintManagerUI::DoLayout() {
    updateNeeded_ = false;
    // The root always takes the whole client area.
    if (root_) root_->SetPos(GetClientRect(), false);
}

void CPaintManagerUI::Invalidate() {
    if (host_) host_->update();
}

void CPaintManagerUI::Invalidate(const Rect& rc) {
    // Empty rectangles are ignored rather than repainting everything.
    if (host_ && !rc.IsEmpty()) host_->update(ToQRect(rc));
}

void CPaintManagerUI::Paint(QPainter& painter, const Rect& rcPaint) {
    // Layout happens lazily here, so many NeedUpdate calls cost a single layout.
    if (updateNeeded_) DoLayout();
    if (root_) root_->DoPaint(painter, rcPaint);
    Rect ring = FocusRingRect();
    if (!ring.IsEmpty() && !rcPaint.Intersect(ring).IsEmpty()) {
        // A solid dark ring on the control's edge, two pixels at 96 DPI (seen on light and on blue buttons).
        QColor colour(0x10, 0x3A, 0x7A);
        // Example: with Scale(2) at 2, a 30 by 3 ring gives min(2, 15, 1) = 1, so the ring is one
        // pixel thick and the four bars never cross each other.
        int t = std::max(1, std::min({Scale(2), ring.Width() / 2, ring.Height() / 2}));
        painter.fillRect(QRect(ring.left, ring.top, ring.Width(), t), colour);
        painter.fillRect(QRect(ring.left, ring.bottom - t, ring.Width(), t), colour);
        painter.fillRect(QRect(ring.left, ring.top, t, ring.Height()), colour);
        painter.fillRect(QRect(ring.right - t, ring.top, t, ring.Height()), colour);
    }
}

Rect CPaintManagerUI::FocusRingRect() const {
    // Text inputs show their caret instead.
    if (!ShowsFocusRing() || !focus_->IsVisible() || focus_->GetInterface("Edit")) return {};
    Rect rc = focus_->GetPos();
    // Kept inside the parents' area so that a row scrolled half out of its list does not paint over others.
    for (CControlUI* parent = focus_->GetParent(); parent && !rc.IsEmpty(); parent = parent->GetParent())
        rc = rc.Intersect(parent->GetPos());
    return rc;
}

// ---- DPI ----

void CPaintManagerUI::SetDPI(int dpi) {
    // Zero, negative or unchanged values do nothing. The font cache is cleared because pixel sizes
    // depend on DPI.
    if (dpi <= 0 || dpi == dpi_) return;
    int old = dpi_;
    dpi_ = dpi;
    fontCache_.clear();
    if (host_ && host_->isWindow() && !host_->isMaximized()) {
        // Grows or shrinks about its centre: a window centred before the change stays centred.
        const QRect before = host_->geometry();
        // Example: 800 by 600 going from 96 to 144 becomes 1200 by 900, and the window moves by
        // (800 - 1200) / 2 = -200 on x, clamped so it never starts left of or above 0. Maximised
        // windows and child widgets keep their geometry.
        host_->resize(host_->width() * dpi / old, host_->height() * dpi / old);
        // Only a window already placed or shown is moved; one not yet positioned keeps its default
        // placement.
        if (host_->testAttribute(Qt::WA_Moved) || host_->isVisible())
            host_->move(std::max(0, before.x() + (before.width() - host_->width()) / 2),
                        std::max(0, before.y() + (before.height() - host_->height()) / 2));
    }
    NeedUpdate();
}

// ---- fonts ----

void CPaintManagerUI::AddFont(int id, const TFontInfo& font) {
    fonts_[id] = font;
    // Only that id's cached font is dropped.
    fontCache_.erase(id);
}

void CPaintManagerUI::SetDefaultFont(const TFontInfo& font) {
    defaultFont_ = font;
    hasDefaultFont_ = true;
    // -1 is the cache slot for the default font.
    fontCache_.erase(-1);
}

// True for ids set on this manager or shared; the default font does not count.
bool CPaintManagerUI::HasFont(int id) const { return fonts_.count(id) || Shared().fonts.count(id); }

// Lookup order is the cache, this manager's fonts, the shared fonts, this manager's default if
// set, then the shared default. The result is cached under the requested id, so an unknown id
// caches the default.
QFont CPaintManagerUI::GetFont(int id) const {
    auto cached = fontCache_.find(id);
    if (cached != fontCache_.end()) return cached->second;
    const TFontInfo* info = nullptr;
    auto own = fonts_.find(id);
    if (own != fonts_.end()) {
        info = &own->second;
    } else {
        auto shared = Shared().fonts.find(id);
        if (shared != Shared().fonts.end()) info = &shared->second;
    }
    if (!info) info = hasDefaultFont_ ? &defaultFont_ : &Shared().defaultFont;
    QFont font(QString::fromStdString(MapFontFace(info->face)));
    // Sizes are pixel sizes scaled by DPI, never below 1.
    font.setPixelSize(std::max(1, Scale(info->size)));
    font.setBold(info->bold);
    font.setUnderline(info->underline);
    font.setItalic(info->italic);
    // The cache is filled from a const method; filling it never changes what the method returns.
    const_cast<CPaintManagerUI*>(this)->fontCache_[id] = font;
    return font;
}

QFont CPaintManagerUI::GetDefaultFont() const { return GetFont(-1); }

void CPaintManagerUI::AddDefaultAttributeList(const std::string& tag, const std::string& list) {
    // A later call for the same tag replaces the earlier list.
    defaultAttributes_[tag] = list;
}

std::string CPaintManagerUI::GetDefaultAttributeList(const std::string& tag) const {
    auto it = defaultAttributes_.find(tag);
    return it == defaultAttributes_.end() ? std::string() : it->second;
}

// ---- notifications ----

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    // Null and duplicate listeners are ignored, so each listener hears a message once.
    if (notifier && std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end())
        notifiers_.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
    // A queued message is copied and delivered on a later event-loop turn; without an application
    // it goes out at once.
    if (async && QCoreApplication::instance()) {
        asyncNotifications_.push_back(msg);
        QTimer::singleShot(0, guard_.get(), [this] { DeliverQueuedNotifications(); });
        return;
    }
    // Iterates over a copy so that listeners may add or remove listeners while handling. One
    // removed meanwhile is skipped, and one added meanwhile waits for the next message.
    std::vector<INotifyUI*> notifiers = notifiers_;
    for (INotifyUI* notifier : notifiers) {
        if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) continue;
        notifier->Notify(msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::string& type, WPARAM wParam, LPARAM lParam,
                                 bool async) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::DeliverQueuedNotifications() {
    std::vector<TNotifyUI> queued;
    // The queue is swapped out first, so messages queued during delivery wait for their own turn
    // instead of extending this loop.
    queued.swap(asyncNotifications_);
    for (TNotifyUI& msg : queued) SendNotify(msg, false);
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (filter && std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) filters_.push_back(filter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

bool CPaintManagerUI::FilterMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Iterates over a copy as for notifiers. The first filter that sets handled stops the walk and
    // supplies the result.
    std::vector<IMessageFilterUI*> filters = filters_;
    for (IMessageFilterUI* filter : filters) {
        bool handled = false;
        LRESULT r = filter->MessageHandler(msg, wParam, lParam, handled);
        if (handled) {
            if (result) *result = r;
            return true;
        }
    }
    return false;
}

// ---- focus ----

void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == focus_) return;
    // A control of another manager, or a hidden or disabled one, is refused; null clears focus.
    if (control && (control->GetManager() != this || !control->IsVisible() || !control->IsEnabled())) return;
    CControlUI* old = focus_;
    // The old ring's area repaints before focus moves and the new one's after, so both places
    // redraw.
    if (old && focusRing_) Invalidate(FocusRingRect());
    focus_ = control;
    if (focus_ && focusRing_) Invalidate(FocusRingRect());
    if (old) {
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        // The kill-focus event carries the new focus, or null, as its sender.
        event.pSender = control;
        old->DoEvent(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    // The old control's handler may move focus elsewhere, so the set-focus event and notification
    // go out only if this control still has focus.
    if (control && focus_ == control) {
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = control;
        control->DoEvent(event);
        SendNotify(control, DUI_MSGTYPE_SETFOCUS);
        AccessibleFocusChanged(control);
    }
}

std::vector<CControlUI*> CPaintManagerUI::TabStops() const {
    std::vector<CControlUI*> stops;
    if (!root_) return stops;
    // The predicate always returns false, so the search visits the whole tree and collects the
    // stops in its visiting order.
    root_->FindControl([&](CControlUI* c) {
        if (c->IsVisible() && c->IsEnabled() && c->IsKeyboardEnabled() && c->IsTabStop()) stops.push_back(c);
        return false;
    });
    return stops;
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
    std::vector<CControlUI*> stops = TabStops();
    if (stops.empty()) return false;
    int n = static_cast<int>(stops.size());
    // A focused list row counts as its list's place in the walk.
    CControlUI* place = focus_;
    while (place && std::find(stops.begin(), stops.end(), place) == stops.end()) place = place->GetParent();
    // If neither the focus nor any of its parents is a stop, index is -1.
    auto it = std::find(stops.begin(), stops.end(), place);
    int index = it == stops.end() ? -1 : static_cast<int>(it - stops.begin());
    // Example with four stops: forward from 3 wraps to 0 and backward from 0 wraps to 3; with no
    // place, forward starts at 0 and backward at 3.
    int next = index < 0 ? (forward ? 0 : n - 1) : (forward ? (index + 1) % n : (index - 1 + n) % n);
    // Keyboard navigation turns the ring on; a mouse press turns it off again in OnButtonDown.
    if (!focusRing_) {
        focusRing_ = true;
        Invalidate(FocusRingRect());
    }
    // SetFocus may refuse, which the check below notices.
    SetFocus(stops[next]);
    // A windowless control takes keys through the window's widget (an input hands the keyboard back itself).
    if (host_ && focus_ == stops[next] && !focus_->GetInterface("Edit") && !host_->hasFocus())
        host_->setFocus(Qt::TabFocusReason);
    return true;
}

// ---- input ----

namespace {
void Send(CControlUI* control, int type, Point pt, int key = 0) {
    TEventUI event;
    event.Type = type;
    event.pSender = control;
    event.ptMouse = pt;
    event.chKey = key;
    control->DoEvent(event);
}
}  // namespace

void CPaintManagerUI::OnMouseMove(Point pt) {
    // While a control holds capture, it alone gets the moves and hover does not change.
    if (capture_) {
        Send(capture_, UIEVENT_MOUSEMOVE, pt);
        return;
    }
    CControlUI* hit = FindControl(pt);
    if (hit != hover_) {
        CControlUI* old = hover_;
        hover_ = hit;
        if (old) Send(old, UIEVENT_MOUSELEAVE, pt);
        // The leave handler may change hover_, so enter and move go out only if the hit control is
        // still the hovered one.
        if (hit && hover_ == hit) Send(hit, UIEVENT_MOUSEENTER, pt);
    }
    if (hit && hover_ == hit) Send(hit, UIEVENT_MOUSEMOVE, pt);
}

void CPaintManagerUI::OnMouseLeave() {
    // A captured drag keeps its hover until release.
    if (capture_) return;
    CControlUI* old = hover_;
    hover_ = nullptr;
    if (old) Send(old, UIEVENT_MOUSELEAVE, {-1, -1});
}

void CPaintManagerUI::OnButtonDown(Point pt, bool doubleClick) {
    // A mouse press hides the focus ring until Tab brings it back.
    if (focusRing_) {
        Invalidate(FocusRingRect());
        focusRing_ = false;
    }
    CControlUI* hit = FindControl(pt);
    if (!hit) return;
    // A disabled control is still sent the press but does not take focus.
    if (hit->IsEnabled()) SetFocus(hit);
    // The focus change may have removed the control.
    hit = FindControl(pt);
    if (!hit) return;
    // The pressed control captures the mouse, so the release reaches it even when it happens
    // outside.
    capture_ = hit;
    Send(hit, doubleClick ? UIEVENT_DBLCLICK : UIEVENT_BUTTONDOWN, pt);
}

void CPaintManagerUI::OnButtonUp(Point pt) {
    CControlUI* control = capture_;
    // Capture ends before BUTTONUP is sent; a release with no capture sends nothing.
    capture_ = nullptr;
    if (control) Send(control, UIEVENT_BUTTONUP, pt);
}

// Right buttons and the wheel go to the control under the pointer, ignoring capture and focus.
void CPaintManagerUI::OnRightButtonDown(Point pt) {
    if (CControlUI* hit = FindControl(pt)) Send(hit, UIEVENT_RBUTTONDOWN, pt);
}

void CPaintManagerUI::OnRightButtonUp(Point pt) {
    if (CControlUI* hit = FindControl(pt)) Send(hit, UIEVENT_RBUTTONUP, pt);
}

void CPaintManagerUI::OnWheel(Point pt, int delta) {
    // The wheel is reduced to a direction: 1 for a positive delta, -1 otherwise, zero included.
    if (CControlUI* hit = FindControl(pt)) Send(hit, UIEVENT_SCROLLWHEEL, pt, delta > 0 ? 1 : -1);
}

bool CPaintManagerUI::OnKeyDown(int vk, bool shift, CControlUI* source, bool ctrl) {
    LRESULT result = 0;
    unsigned state = (shift ? MK_SHIFT : 0u) | (ctrl ? MK_CONTROL : 0u);
    // Filters see every key first, Tab included, and may consume it.
    if (FilterMessage(WM_KEYDOWN, static_cast<WPARAM>(vk), static_cast<LPARAM>(state), &result)) return true;
    if (vk == VK_TAB) {
        // Ctrl+Tab belongs to the window (tabbed pages), never to the focus walk.
        if (ctrl) return false;
        // Shift+Tab walks backward.
        SetNextTabControl(!shift);
        return true;
    }
    // A given source takes the key ahead of the focus.
    CControlUI* target = source ? source : focus_;
    if (target) {
        TEventUI event;
        event.Type = UIEVENT_KEYDOWN;
        event.pSender = target;
        event.chKey = vk;
        event.wKeyState = state;
        target->DoEvent(event);
        if (event.handled) return true;
    }
    // Keys that no control used go to the window's default handler.
    if (defaultKeys_ && defaultKeys_(vk)) return true;
    // With a target, the key counts as handled even when unused.
    return target != nullptr;
}

// ---- timers ----

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT timerId, UINT elapseMs) {
    // A Qt application is needed; without one nothing is scheduled.
    if (!control || !QCoreApplication::instance()) return false;
    for (auto& entry : timers_) {
        if (entry->control == control && entry->id == timerId) {
            // Setting an existing control and id again restarts that timer with the new interval
            // instead of adding a second one.
            entry->timer->start(static_cast<int>(elapseMs));
            return true;
        }
    }
    auto entry = std::make_unique<TimerEntry>();
    entry->control = control;
    entry->id = timerId;
    // Parented to guard_, so every timer goes with the manager.
    entry->timer = new QTimer(guard_.get());
    QObject::connect(entry->timer, &QTimer::timeout, guard_.get(), [this, control, timerId] {
        // A timeout that arrives after its entry was removed is ignored.
        if (!HasTimer(control, timerId)) return;
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = control;
        event.wParam = timerId;
        control->DoEvent(event);
    });
    entry->timer->start(static_cast<int>(elapseMs));
    timers_.push_back(std::move(entry));
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT timerId) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if ((*it)->control == control && (*it)->id == timerId) {
            (*it)->timer->stop();
            (*it)->timer->deleteLater();
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if ((*it)->control == control) {
            (*it)->timer->stop();
            (*it)->timer->deleteLater();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    for (auto& entry : timers_) {
        entry->timer->stop();
        entry->timer->deleteLater();
    }
    timers_.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* control, UINT timerId) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const auto& e) { return e->control == control && e->id == timerId; });
}

// Every COptionUI in the tree carrying the group name, in search order; an empty group has no
// members.
std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const std::string& group) const {
    std::vector<CControlUI*> members;
    if (!root_ || group.empty()) return members;
    root_->FindControl([&](CControlUI* c) {
        auto* option = dynamic_cast<COptionUI*>(c);
        if (option && option->GetGroup() == group) members.push_back(c);
        return false;
    });
    return members;
}

}  // namespace dui
