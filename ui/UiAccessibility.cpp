/*
 * Connects the program's controls to Qt accessibility. InstallUiAccessibility registers
 * DescribeUiControl, which fills role and state per control, with the toolkit's accessibility
 * layer, and a Qt factory that gives the member list widget a MemberListAccessible. That interface
 * creates one MemberRowAccessible per user id on demand, registers it with Qt and keeps its id in
 * rows_, so a row keeps its interface when it moves. Rows look up their index by user id on each
 * call, so a user who left reports invalid.
 */
#include "ui/UiAccessibility.h"

#include <QPointer>
#include <QWindow>

#include "dui/Accessibility.h"
#include "ui/CMemberList1.h"
#include "ui/CUICheckBox.h"
#include "ui/CUIItemButton.h"
#include "ui/UITabButton.h"

namespace {

bool DescribeUiControl(dui::CControlUI* control, dui::AccessibleInfo& info) {
    // Tests run in order and the first match wins, interfaces before class names; false when none
    // matches.
    if (auto* box = static_cast<CUICheckBox*>(control->GetInterface("UICheckBox"))) {
        info.role = QAccessible::CheckBox;
        info.checkable = true;
        info.checked = box->IsSelected();
        return true;
    }
    if (auto* tab = static_cast<CUIItemButton*>(control->GetInterface("UIItemButton"))) {
        info.role = QAccessible::PageTab;
        info.selectable = true;
        info.selected = tab->IsSelected();
        // A tab without text is named by its title; otherwise the name is left as it is.
        if (tab->GetText().empty()) info.name = tab->GetTitle();
        return true;
    }
    if (control->GetInterface("UITabButton")) {
        info.role = QAccessible::PageTabList;
        info.itemsAsChildren = true;
        return true;
    }
    const std::string kind = control->GetClass();
    if (kind == "MenuElementUI") {
        // A menu row without text is a separator line.
        info.role = control->GetText().empty() ? QAccessible::Separator : QAccessible::MenuItem;
        return true;
    }
    if (kind == "UIMYButton") {
        info.role = QAccessible::Button;
        return true;
    }
    return false;
}

class MemberRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MemberRowAccessible(CMemberList1* list, std::int32_t userId) : list_(list), userId_(userId) {}

    bool isValid() const override { return list_ && Index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        // Only the Name text is given; other kinds come back empty.
        const MemberRow* row = isValid() ? list_->RowAt(Index()) : nullptr;
        if (!row || t != QAccessible::Name) return {};
        std::string nickname = row->nickname;
        // When the UTF-8 nickname is empty the UTF-16 one is converted.
        if (nickname.empty()) nickname = QString::fromStdU16String(row->nicknameW).toStdString();
        return QString::fromStdString(MemberRowAccessibleName(nickname, row->userId));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // slot is the position among the shown rows: with FirstRow 10 and index 13 the row sits 3
        // rows down, at y = 3 × RowHeight; rows above the first shown get no rectangle.
        int slot = Index() - list_->FirstRow();
        if (slot < 0) return {};
        int height = list_->RowHeight();
        QRect local(0, slot * height, list_->width(), height);
        // A row below the visible area gets an empty rectangle, which state() reports as invisible
        // and offscreen.
        if (!list_->rect().intersects(local)) return {};
        return {list_->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = list_->SelectedUser() == userId_;
        // Focused only when the row is the selected user and the list widget has keyboard focus.
        s.focused = s.selected && list_->hasFocus();
        s.invisible = rect().isEmpty();
        s.offscreen = s.invisible;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList{}; }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction()) list_->SelectUser(userId_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Looked up on every call because rows move as the list changes; -1 when the list is gone or
    // the user is no longer listed.
    int Index() const { return list_ ? list_->RowIndexOf(userId_) : -1; }

    // QPointer turns null when the list widget is destroyed, which makes isValid false.
    QPointer<CMemberList1> list_;
    std::int32_t userId_;
};

// Qt asks for every object it meets, those of the browser engine too, which carry no type information: the list
// is recognised by the mark its constructor sets, never by dynamic_cast.
QAccessibleInterface* MemberListFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(kMemberListMark).toBool()) return nullptr;
    return new MemberListAccessible(static_cast<CMemberList1*>(widget));
}

}  // namespace

std::string MemberRowAccessibleName(const std::string& nickname, std::int32_t userId) {
    return nickname + "(" + std::to_string(userId) + ")";
}

void InstallUiAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    dui::InstallAccessibility();
    dui::AddAccessibleDescriber(&DescribeUiControl);
    QAccessible::installFactory(&MemberListFactory);
}

MemberListAccessible::MemberListAccessible(CMemberList1* list) : QAccessibleWidget(list, QAccessible::List) {}

MemberListAccessible::~MemberListAccessible() {
    // Releases every row interface that child() registered.
    for (const auto& [userId, id] : rows_) QAccessible::deleteAccessibleInterface(id);
}

CMemberList1* MemberListAccessible::List() const { return static_cast<CMemberList1*>(widget()); }

int MemberListAccessible::childCount() const { return List() ? List()->RowCount() : 0; }

QAccessibleInterface* MemberListAccessible::child(int index) const {
    CMemberList1* list = List();
    const MemberRow* row = list ? list->RowAt(index) : nullptr;
    if (!row) return nullptr;
    auto it = rows_.find(row->userId);
    // Reuses the interface already registered for this user, whatever its index is now.
    if (it != rows_.end()) return QAccessible::accessibleInterface(it->second);
    auto* iface = new MemberRowAccessible(list, row->userId);
    // Qt holds the registered interface; the destructor deletes it through the stored id.
    rows_[row->userId] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

int MemberListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    CMemberList1* list = List();
    if (!list) return -1;
    for (const auto& [userId, id] : rows_) {
        // Finds the user behind the interface, then returns that user's current index, -1 once
        // they are no longer listed.
        if (QAccessible::accessibleInterface(id) == child) return list->RowIndexOf(userId);
    }
    return -1;
}

QAccessibleInterface* MemberListAccessible::childAt(int x, int y) const {
    CMemberList1* list = List();
    if (!list) return nullptr;
    QPoint local = list->mapFromGlobal(QPoint(x, y));
    // The shown slot under the point is offset by FirstRow to get the row index; points outside
    // the widget give no child.
    int slot = list->rect().contains(local) ? list->SlotAt(local.y()) : -1;
    return slot >= 0 ? child(list->FirstRow() + slot) : nullptr;
}
