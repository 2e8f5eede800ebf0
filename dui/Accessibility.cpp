/*
 * Bridges the dui control tree into Qt's accessibility framework. A window is exposed once
 * AccessibleManagerAttached has recorded its paint window in Hosts(); the Qt factory then wraps
 * that widget in a WindowAccessible, whose children are rebuilt from the live control tree on
 * every query. Controls without a role are flattened away, and edit controls with a native editor
 * are represented by that editor widget. Other controls get one ControlAccessible each, registered
 * with QAccessible and cached by control pointer in Ids() until AccessibleControlGone or
 * AccessibleManagerGone deletes it. Roles and states come from DescribeAccessible, which tries
 * added describers newest first and then the built-in rules.
 */
#include "dui/Accessibility.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "dui/CContainerUI.h"
#include "dui/CEditUI.h"
#include "dui/CLabelUI.h"
#include "dui/CListUI.h"
#include "dui/CPaintManagerUI.h"
#include "dui/CProgressUI.h"

namespace dui {

namespace {

// Kept in the order added; DescribeAccessible walks it backwards, so a describer added later
// overrides earlier ones.
std::vector<AccessibleDescriber>& Describers() {
    static std::vector<AccessibleDescriber> list;
    return list;
}

// Maps a paint window to its manager. Factory wraps only widgets found here, and HostOf requires
// the entry to point back to the same manager.
std::unordered_map<const QWidget*, CPaintManagerUI*>& Hosts() {
    static std::unordered_map<const QWidget*, CPaintManagerUI*> hosts;
    return hosts;
}

// Interfaces handed out for controls, by control; removed when the control or its window goes.
std::unordered_map<const CControlUI*, QAccessible::Id>& Ids() {
    static std::unordered_map<const CControlUI*, QAccessible::Id> ids;
    return ids;
}

// Built-in rules, tried in a fixed order where the first matching interface wins. Leaving role as
// NoRole means the control is not shown to readers, and CollectChildren then descends into it
// instead. Always returns true.
bool DescribeDuiControl(CControlUI* control, AccessibleInfo& info) {
    if (auto* option = static_cast<COptionUI*>(control->GetInterface("Option"))) {
        // An option with no group reads as a check box; one in a group reads as a radio button.
        info.role = option->GetGroup().empty() ? QAccessible::CheckBox : QAccessible::RadioButton;
        info.checkable = true;
        info.checked = option->IsSelected();
        return true;
    }
    if (auto* item = static_cast<IListItemUI*>(control->GetInterface("ListItem"))) {
        info.role = QAccessible::ListItem;
        info.selectable = true;
        info.selected = item->IsSelected();
        return true;
    }
    if (control->GetInterface("List") || control->GetInterface("Combo")) {
        info.role = control->GetInterface("Combo") ? QAccessible::ComboBox : QAccessible::List;
        // Only controls with this flag get children in ControlAccessible, and they become the
        // parent of the controls beneath them.
        info.itemsAsChildren = true;
        return true;
    }
    if (auto* edit = static_cast<CEditUI*>(control->GetInterface("Edit"))) {
        info.role = QAccessible::EditableText;
        (void)edit;
        return true;
    }
    if (control->GetInterface("RichEdit")) {
        info.role = QAccessible::EditableText;
        return true;
    }
    if (control->GetInterface("Button")) {
        // A picture on a button face the pointer passes through, with nothing to say, is decoration.
        bool silent =
            control->GetText().empty() && control->GetToolTip().empty() && control->GetAccessibleName().empty();
        // A button with no text, tooltip or accessible name and with mouse input disabled keeps
        // NoRole and is skipped.
        if (!silent || control->IsMouseEnabled()) info.role = QAccessible::Button;
        return true;
    }
    if (control->GetInterface("Progress")) {
        info.role = QAccessible::ProgressBar;
        return true;
    }
    if (control->GetInterface("Label") || control->GetInterface("Text")) {
        // A label with nothing to say is decoration.
        if (!control->GetText().empty() || !control->GetAccessibleName().empty()) info.role = QAccessible::StaticText;
        return true;
    }
    // A container keeps NoRole, so its visible children are lifted into its parent's list.
    if (control->GetInterface("Container")) return true;  // passed through
    // A bare control speaks only when the skin names it.
    if (!control->GetAccessibleName().empty() || !control->GetToolTip().empty()) info.role = QAccessible::Graphic;
    return true;
}

// The first text found under a control, for rows made of labels.
std::string FirstTextUnder(CControlUI* control) {
    std::string text;
    // The callback reports true once a visible descendant, not the control itself, has text; that
    // text is the result.
    control->FindControl([&](CControlUI* c) {
        if (c != control && c->IsVisible() && !c->GetText().empty()) text = c->GetText();
        return !text.empty();
    });
    return text;
}

// The controls a reader sees under parent, in layout order: visible ones with a role, with pass-through
// controls replaced by what they hold.
void CollectChildren(CControlUI* parent, std::vector<CControlUI*>& out) {
    auto* container = static_cast<CContainerUI*>(parent->GetInterface("Container"));
    // A control that is not a container adds nothing.
    if (!container) return;
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* child = container->GetItemAt(i);
        if (!child || !child->IsVisible()) continue;
        // The role is worked out afresh for each child on every walk; nothing is cached.
        AccessibleInfo info = DescribeAccessible(child);
        if (info.role != QAccessible::NoRole) {
            out.push_back(child);
        } else {
            CollectChildren(child, out);
        }
    }
}

// Yields the host only while Hosts() still maps the paint window to this control's manager. After
// the manager is detached this returns nullptr, which makes the control's interface invalid.
QWidget* HostOf(const CControlUI* control) {
    CPaintManagerUI* manager = control ? control->GetManager() : nullptr;
    if (!manager) return nullptr;
    QWidget* host = manager->GetPaintWindow();
    auto it = Hosts().find(host);
    return it != Hosts().end() && it->second == manager ? host : nullptr;
}

// The native editor that stands for an edit control, nullptr when the control draws itself.
QWidget* NativeOf(CControlUI* control) {
    if (auto* edit = static_cast<CEditUI*>(control->GetInterface("Edit"))) return edit->GetNativeEdit();
    if (auto* rich = static_cast<CRichEditUI*>(control->GetInterface("RichEdit"))) return rich->GetNativeEdit();
    return nullptr;
}

// An edit control with a native editor is represented by the editor widget's own Qt interface. The
// editor's accessible name is kept equal to AccessibleName, and it is set only when it differs.
QAccessibleInterface* InterfaceOfChild(CControlUI* control) {
    if (QWidget* native = NativeOf(control)) {
        QString name = QString::fromStdString(AccessibleName(control));
        if (native->accessibleName() != name) native->setAccessibleName(name);
        return QAccessible::queryAccessibleInterface(native);
    }
    return AccessibleFor(control);
}

// What readers see of a window: its native child widgets that no control stands for, then the controls.
std::vector<QAccessibleInterface*> WindowChildren(QWidget* host, const std::vector<QAccessibleInterface*>& natives) {
    std::vector<QAccessibleInterface*> children;
    auto it = Hosts().find(host);
    std::vector<CControlUI*> controls;
    // A hidden or missing root leaves only the native widgets.
    if (it != Hosts().end() && it->second->GetRoot() && it->second->GetRoot()->IsVisible()) {
        CControlUI* root = it->second->GetRoot();
        // A root with a role is the single control child; otherwise its flattened children are
        // used.
        if (DescribeAccessible(root).role != QAccessible::NoRole) {
            controls.push_back(root);
        } else {
            CollectChildren(root, controls);
        }
    }
    std::vector<QAccessibleInterface*> fromControls;
    for (CControlUI* c : controls) {
        if (QAccessibleInterface* iface = InterfaceOfChild(c)) fromControls.push_back(iface);
    }
    for (QAccessibleInterface* iface : natives) {
        // Editors of hidden controls are hidden widgets: readers do not see them either.
        auto* widget = iface ? qobject_cast<QWidget*>(iface->object()) : nullptr;
        if (!iface || (widget && !widget->isVisibleTo(host))) continue;
        // A native editor already placed through its control is dropped here, so it is listed
        // once.
        if (std::find(fromControls.begin(), fromControls.end(), iface) == fromControls.end()) children.push_back(iface);
    }
    // Native widgets come first, then the controls in layout order.
    children.insert(children.end(), fromControls.begin(), fromControls.end());
    return children;
}

// Interface for a registered host widget. Every query recomputes the child list, so indices always
// match the current tree, at the cost of a full walk per call.
class WindowAccessible : public QAccessibleWidget {
  public:
    explicit WindowAccessible(QWidget* host)
        : QAccessibleWidget(host, host->isWindow() ? QAccessible::Window : QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        auto children = Children();
        return index >= 0 && index < static_cast<int>(children.size()) ? children[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto children = Children();
        auto it = std::find(children.begin(), children.end(), child);
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        auto children = Children();
        // Searched from the end so that, where rectangles overlap, a control listed later wins
        // over a native widget and an earlier control.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if ((*it)->rect().contains(x, y)) return *it;
        }
        return nullptr;
    }

  private:
    std::vector<QAccessibleInterface*> Children() const {
        std::vector<QAccessibleInterface*> natives;
        // The base class's own children are the host's native child widgets.
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) natives.push_back(QAccessibleWidget::child(i));
        return WindowChildren(widget(), natives);
    }
};

// Interface for one control. host_ is a QPointer, so a destroyed host reads as null; control_ is
// dereferenced only while isValid() holds.
class ControlAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    ControlAccessible(QWidget* host, CControlUI* control) : host_(host), control_(control) {}

    // Becomes false once the control's entry leaves Ids() or its manager is no longer the host's.
    bool isValid() const override { return host_ && Ids().count(control_) && HostOf(control_) == host_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return host_ ? host_->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override {
        if (!isValid()) return nullptr;
        // The nearest ancestor that lists items as children is the parent; other containers are
        // flattened away, matching CollectChildren, so otherwise the host window is the parent.
        for (CControlUI* p = control_->GetParent(); p; p = p->GetParent()) {
            if (DescribeAccessible(p).itemsAsChildren) return AccessibleFor(p);
        }
        return QAccessible::queryAccessibleInterface(host_.data());
    }
    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        auto children = Children();
        return index >= 0 && index < static_cast<int>(children.size()) ? InterfaceOfChild(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto children = Children();
        for (size_t i = 0; i < children.size(); ++i) {
            if (InterfaceOfChild(children[i]) == child) return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (CControlUI* c : Children()) {
            QAccessibleInterface* iface = InterfaceOfChild(c);
            if (iface && iface->rect().contains(x, y)) return iface;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name:
                return QString::fromStdString(AccessibleName(control_));
            case QAccessible::Description:
                // The tooltip is given as the description only when it is not already serving as
                // the name.
                if (control_->GetToolTip() != AccessibleName(control_))
                    return QString::fromStdString(control_->GetToolTip());
                return {};
            case QAccessible::Value:
                // A combo's text is the current choice; AccessibleName prefers its tooltip or
                // accessible name.
                if (control_->GetInterface("Combo")) return QString::fromStdString(control_->GetText());
                return {};
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        // The control's position is relative to the host, so it is mapped to screen coordinates; a
        // hidden control gets an empty rect.
        if (!isValid() || !control_->IsVisible()) return {};
        const Rect& r = control_->GetPos();
        QPoint topLeft = host_->mapToGlobal(QPoint(r.left, r.top));
        return {topLeft, QSize(r.right - r.left, r.bottom - r.top)};
    }
    QAccessible::Role role() const override {
        return isValid() ? DescribeAccessible(control_).role : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        AccessibleInfo info = DescribeAccessible(control_);
        CPaintManagerUI* manager = control_->GetManager();
        s.disabled = !control_->IsEnabled();
        s.invisible = !control_->IsVisible() || !host_->isVisible();
        // Buttons, checkable controls, tabs and list items count as focusable even when they are
        // not tab stops.
        s.focusable = control_->IsTabStop() || info.role == QAccessible::Button || info.checkable ||
                      info.role == QAccessible::PageTab || info.role == QAccessible::ListItem;
        s.focused = manager && manager->GetFocus() == control_;
        s.checkable = info.checkable;
        s.checked = info.checked;
        s.selectable = info.selectable;
        s.selected = info.selected;
        s.hotTracked = false;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // ---- actions: what a click does ----
    QStringList actionNames() const override {
        if (!isValid() || !control_->IsEnabled()) return {};
        AccessibleInfo info = DescribeAccessible(control_);
        // A checkable control offers only toggle; a button, tab, list item or menu item offers
        // press. An invalid or disabled control offers nothing.
        if (info.checkable) return {toggleAction()};
        if (info.role == QAccessible::Button || info.role == QAccessible::PageTab ||
            info.role == QAccessible::ListItem || info.role == QAccessible::MenuItem)
            return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        // Activate runs only for a name listed by actionNames, so a disabled control ignores
        // requests.
        if (isValid() && actionNames().contains(name)) control_->Activate();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    std::vector<CControlUI*> Children() const {
        std::vector<CControlUI*> children;
        if (isValid() && DescribeAccessible(control_).itemsAsChildren) CollectChildren(control_, children);
        return children;
    }

    QPointer<QWidget> host_;
    CControlUI* control_;
};

// Returning nullptr for any widget outside Hosts() lets Qt use its default interface for it.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && Hosts().count(widget)) return new WindowAccessible(widget);
    return nullptr;
}

QAccessibleInterface* CachedFor(const CControlUI* control) {
    auto it = Ids().find(control);
    // Returns nullptr when the control was never exposed.
    return it == Ids().end() ? nullptr : QAccessible::accessibleInterface(it->second);
}

}  // namespace

// A describer added later is tried before earlier ones and before the built-in rules.
void AddAccessibleDescriber(AccessibleDescriber describer) { Describers().push_back(std::move(describer)); }

AccessibleInfo DescribeAccessible(CControlUI* control) {
    AccessibleInfo info;
    if (!control) return info;
    auto& describers = Describers();
    // The first describer that returns true decides; info is shared across all the describers
    // tried.
    for (auto it = describers.rbegin(); it != describers.rend(); ++it) {
        if ((*it)(control, info)) return info;
    }
    DescribeDuiControl(control, info);
    return info;
}

// Name order: a describer's name first. Edits use tooltip, then accessible name, then prompt text;
// combos use tooltip, then accessible name, then text. Other controls use text (never for rich
// edits), then tooltip, then accessible name, and list items finally take the first text beneath
// them.
std::string AccessibleName(CControlUI* control) {
    if (!control) return {};
    AccessibleInfo info = DescribeAccessible(control);
    if (!info.name.empty()) return info.name;
    // An editor's text is what the user typed (a password, perhaps): never its name.
    if (auto* edit = static_cast<CEditUI*>(control->GetInterface("Edit"))) {
        if (!control->GetToolTip().empty()) return control->GetToolTip();
        if (!control->GetAccessibleName().empty()) return control->GetAccessibleName();
        return edit->GetPromptText();
    }
    // A drop-down list's text is the choice made, said as its value.
    if (control->GetInterface("Combo")) {
        if (!control->GetToolTip().empty()) return control->GetToolTip();
        if (!control->GetAccessibleName().empty()) return control->GetAccessibleName();
        return control->GetText();
    }
    if (!control->GetInterface("RichEdit") && !control->GetText().empty()) return control->GetText();
    if (!control->GetToolTip().empty()) return control->GetToolTip();
    if (!control->GetAccessibleName().empty()) return control->GetAccessibleName();
    if (info.role == QAccessible::ListItem) return FirstTextUnder(control);
    return {};
}

void InstallAccessibility() {
    // Only the first call installs the factory.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&Factory);
}

void AccessibleManagerAttached(CPaintManagerUI* manager) {
    if (!manager || !manager->GetPaintWindow()) return;
    InstallAccessibility();
    // Attaching another manager to the same window replaces the earlier mapping.
    Hosts()[manager->GetPaintWindow()] = manager;
}

// Each remaining key in Ids() is dereferenced here, so the manager's controls must still exist
// when this runs.
void AccessibleManagerGone(CPaintManagerUI* manager) {
    for (auto it = Hosts().begin(); it != Hosts().end();) {
        it = it->second == manager ? Hosts().erase(it) : std::next(it);
    }
    for (auto it = Ids().begin(); it != Ids().end();) {
        if (it->first->GetManager() == manager) {
            QAccessible::Id id = it->second;
            // The entry is removed before the interface is deleted, so CachedFor never finds the
            // dead id.
            it = Ids().erase(it);
            QAccessible::deleteAccessibleInterface(id);
        } else {
            ++it;
        }
    }
}

// Creates the interface on first request and registers it with QAccessible, which keeps it until
// deleteAccessibleInterface. Returns nullptr when the control's manager has no registered window.
QAccessibleInterface* AccessibleFor(CControlUI* control) {
    if (QAccessibleInterface* cached = CachedFor(control)) return cached;
    QWidget* host = HostOf(control);
    if (!host) return nullptr;
    auto* iface = new ControlAccessible(host, control);
    Ids()[control] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

// Does nothing for a control that was never exposed.
void AccessibleControlGone(CControlUI* control) {
    auto it = Ids().find(control);
    if (it == Ids().end()) return;
    QAccessible::Id id = it->second;
    Ids().erase(it);
    QAccessible::deleteAccessibleInterface(id);
}

void AccessibleFocusChanged(CControlUI* control) {
    // The interface is created on demand, but only while an assistive client is active.
    if (!control || !QAccessible::isActive() || NativeOf(control)) return;  // editors tell of their own focus
    if (QAccessibleInterface* iface = AccessibleFor(control)) {
        QAccessibleEvent event(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleStateChanged(CControlUI* control) {
    if (!control || !QAccessible::isActive()) return;
    if (QAccessibleInterface* iface = AccessibleFor(control)) {
        // Both checked and selected are reported as changed, whichever one actually changed.
        QAccessible::State changed;
        changed.checked = true;
        changed.selected = true;
        QAccessibleStateChangeEvent event(iface, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleNameChanged(CControlUI* control) {
    // Only controls already exposed get a name event; no interface is created for it.
    if (QAccessibleInterface* iface = CachedFor(control)) {
        if (!QAccessible::isActive()) return;
        QAccessibleEvent event(iface, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace dui
