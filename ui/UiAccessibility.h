#pragma once
// Screen-reader access to the program's own controls: roles for its check box, tabs, tab strip, menu rows and
// image buttons, and the member list's rows as list items named "nickname(id)".

#include <QAccessibleWidget>
#include <cstdint>
#include <map>
#include <string>

class CMemberList1;

// Installs the describers and the member list's interface once; window set-up calls it.
void InstallUiAccessibility();

// A member row's name for readers.
std::string MemberRowAccessibleName(const std::string& nickname, std::int32_t userId);

// The member list: one list item per listed row, in the order shown.
class MemberListAccessible : public QAccessibleWidget {
  public:
    explicit MemberListAccessible(CMemberList1* list);
    ~MemberListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

  private:
    CMemberList1* List() const;
    // Row interfaces live as long as the list's, keyed by user id (a row keeps its interface when it moves).
    mutable std::map<std::int32_t, QAccessible::Id> rows_;
};
