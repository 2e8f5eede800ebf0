#pragma once
// Screen-reader access to windowless controls. A window's host widget answers Qt's accessibility queries with
// its controls as children, each with a role, a name (its text, else its tooltip, else the "accname"
// attribute), a state and its rectangle on screen. Hosted native editors keep Qt's own objects and take the
// same name. Controls that only arrange others (layouts, empty labels) are passed through: their children
// appear in their place. Lists and tab strips keep their items as their own children.
//
// UI thread only. Every hook below costs a lookup when no reader asked for the control.

#include <QAccessible>
#include <functional>
#include <string>

namespace dui {

class CControlUI;
class CPaintManagerUI;

struct AccessibleInfo {
    QAccessible::Role role = QAccessible::NoRole;
    std::string name;        // set to override the name rules
    bool checkable = false;  // check boxes, option buttons
    bool checked = false;
    bool selectable = false;  // list items, tabs
    bool selected = false;
    bool itemsAsChildren = false;  // lists, tab strips: the items under it are its children
};

// Describes one control; returns false to leave it to the next describer. Later describers are asked first,
// so a module that adds control kinds registers one for its own classes.
using AccessibleDescriber = std::function<bool(CControlUI* control, AccessibleInfo& info)>;
void AddAccessibleDescriber(AccessibleDescriber describer);

// What a reader is told about the control (NoRole: it is passed through).
AccessibleInfo DescribeAccessible(CControlUI* control);
// Its name by the rules above ("" when it has none).
std::string AccessibleName(CControlUI* control);

// Installs the interface factory once (the paint manager does it when a window gets its host widget).
void InstallAccessibility();
// The host widget of manager answers for its controls from now until AccessibleManagerGone.
void AccessibleManagerAttached(CPaintManagerUI* manager);
void AccessibleManagerGone(CPaintManagerUI* manager);
// The interface of a control, nullptr when it has no host widget. Owned by Qt's registry.
QAccessibleInterface* AccessibleFor(CControlUI* control);

// Events for readers.
void AccessibleControlGone(CControlUI* control);
void AccessibleFocusChanged(CControlUI* control);
void AccessibleStateChanged(CControlUI* control);
void AccessibleNameChanged(CControlUI* control);

}  // namespace dui
