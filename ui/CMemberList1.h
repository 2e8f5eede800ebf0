#pragma once
// The room's member list: a native child window with one row per listed member, ordered by rank, drawn into
// one memory bitmap and copied on paint, with its own scroll bar. `known` holds every member handed to the
// list; `rows` only those listed now (filters, managers-only mode and the stealth rule decide).
//
// UI thread only; the lock keeps AddMemberRow and RemoveMemberRow apart as their callers expect.

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "context/MemberInfo.h"
#include "dui/UIDefs.h"
#include "ui/IMemberListOwner.h"
#include "ui/MemberRow.h"

class CListScroll;

// Set on every member list, so the accessibility factory finds lists without a type query.
inline constexpr char kMemberListMark[] = "lhMemberList";

class CMemberList1 : public QWidget {
  public:
    static constexpr unsigned kTimerLoad = 1010;     // armed by the room once its members are loaded
    static constexpr unsigned kTimerRefresh = 1011;  // armed by the room
    static constexpr unsigned kTimerHover = 1013;    // redraws the hover band after the pointer settled

    explicit CMemberList1(IMemberListOwner* owner, QWidget* parent = nullptr);
    ~CMemberList1() override;
    // The handle the scroll bar posts WM_LIST_NOTIFY to.
    dui::WindowHandle GetHWND() const { return hwnd_; }

    // Sort key of a member: throne, then role and level, then manager type.
    static std::int32_t MemberRank(const MemberInfo& user);
    // Font height (the whole character cell) for a DPI.
    static int FontHeightForDpi(int dpi);

    bool AddMemberRow(std::int32_t userId);
    bool AddMemberRowBatch(std::int32_t userId, bool rowOnly);
    bool RemoveMemberRow(std::int32_t userId);
    void ClearMembers();
    void UpdateItem(std::int32_t userId);
    void ResortMember(std::int32_t userId);
    void RefreshMemberUi(std::int32_t userId);
    int ShowAll();
    int ShowManagers();
    int CountMembers(bool managersFlag) const;
    void FilterMembers(const std::string& text);
    bool SelectUser(std::int32_t userId);
    void ClearRows(bool resetScroll);

    // While set, additions neither recompute the scroll range nor repaint; clearing it does both once.
    void SetBatch(bool batch);
    bool IsBatch() const { return batch_; }
    void SetManagersOnly(int managersOnly) { managersOnly_ = managersOnly; }
    int ManagersOnly() const { return managersOnly_; }

    // Timers the room arms; the list only keeps and kills them.
    void SetListTimer(unsigned id, int ms);
    void KillListTimer(unsigned id);
    bool HasListTimer(unsigned id) const;

    // ---- state, for the room and the tests ----
    std::vector<std::int32_t> RowUserIds() const;
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int KnownCount() const { return static_cast<int>(known_.size()); }
    int ManagerCount() const { return managerCount_; }
    int HoverSlot() const { return hoverSlot_; }
    std::int32_t SelectedUser() const { return selectedUser_; }
    int CurrentRow() const { return currentRow_; }
    // Index of the user's row, -1 when he is not listed.
    int RowIndexOf(std::int32_t userId) const;
    const MemberRow* RowAt(int index) const;
    int RowHeight() const;
    int FirstRow() const;
    double Scale() const { return scale_; }
    const QFont& RowFont() const { return font_; }
    int FontHeight() const { return fontHeight_; }
    CListScroll* ScrollBar() const { return scrollBar_; }
    // The memory bitmap with the rows drawn as they are now.
    const QImage& Bitmap();
    // Asks for a paint of the list and its scroll bar, paced: at once when the last paint is a frame old, else
    // when it is (and never more often than a few times what the last paint cost). A burst of changes, each
    // handled in its own turn of the event loop (joins sent one by one), costs a paint per frame, not per change.
    void RequestPaint();
    // Row slot under a point in list pixels, -1 outside.
    int SlotAt(int y) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // Rows are ordered by rank (higher first), then by placement: AddMemberRow puts a row above its equals,
    // the batch insert below them. Keeping the order in a tree makes a burst of inserts cost n log n.
    struct RowKey {
        std::int32_t rank;
        std::int64_t placement;
        bool operator<(const RowKey& o) const { return rank != o.rank ? rank > o.rank : placement < o.placement; }
    };

    MemberRow MakeRow(const MemberInfo& user) const;
    static bool IsManager(std::int32_t admin) { return admin >= 0 && admin <= 2; }
    // The stealth rule: a hidden user other than oneself is listed only for a manager.
    bool Listable(const MemberRow& row, int selfIsManager = -1) const;
    bool MatchesSearch(const MemberRow& row) const;  // true while no search is active
    bool SelfIsManager() const;
    // Keeps the row's data: in the user's known entry, or apart for a user the list does not know.
    MemberRow* StoreRow(const MemberRow& row);
    void InsertRow(MemberRow* row, bool aboveEquals);
    // The member's data whether listed or not; nullptr when the list has none.
    MemberRow* FindStored(std::int32_t userId);
    bool HasRow(std::int32_t userId) const;
    // Unlists every row.
    void DropRows();
    bool EraseRow(std::int32_t userId, MemberRow* removed = nullptr);
    void RowsChanged();
    // Re-lists known members that pass keep, by rank.
    void Relist(const std::function<bool(const MemberRow&)>& keep);
    MemberRow* MutableRowAt(int index);
    void EnsureOrder() const;
    void Redraw();
    std::shared_ptr<const QImage> Icon(const std::string& path);
    const QImage& RoundAvatar(const std::string& path, int diameter);
    bool MemoryFits() const;
    void DrawRows();
    void DrawRow(QPainter& painter, const MemberRow& row, int index, const QRect& rect);
    bool SelectRowAt(int index);
    int VisibleSlots() const;
    dui::LRESULT HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam);

    IMemberListOwner* owner_;
    dui::WindowHandle hwnd_ = 0;
    CListScroll* scrollBar_ = nullptr;
    double scale_ = 1.0;
    int fontHeight_ = 22;
    QFont font_;
    QImage memory_;
    bool memoryStale_ = true;
    std::string skin_;
    std::unordered_set<std::string> missingIcons_;
    std::unordered_map<std::string, QImage> roundAvatars_;  // avatars cut to the row's circle

    int hoverSlot_ = -1;
    int wheelRemainder_ = 0;  // wheel movement short of a notch
    int managerCount_ = 0;
    int managersOnly_ = 0;
    std::string search_;  // the active search text, empty when none
    std::int32_t selectedUser_ = 0;
    int currentRow_ = -1;
    bool batch_ = false;

    // Rows point at the members' data instead of copying it, so re-listing (filters, ShowAll) moves no text.
    std::map<RowKey, MemberRow*> rows_;
    std::map<std::int32_t, MemberRow> known_;
    std::map<std::int32_t, MemberRow> rowOnly_;  // rows of users not in known
    std::int64_t topPlacement_ = 0;
    std::int64_t bottomPlacement_ = 0;
    mutable std::vector<MemberRow*> order_;
    mutable bool orderStale_ = false;
    // CountMembers walks every known member; the header asks for both counts on each refresh, so both are kept
    // until a known entry changes (or the user's own manager type, which decides the stealth rule).
    std::uint64_t knownGeneration_ = 1;
    struct KnownCounts {
        std::uint64_t generation = 0;
        int selfIsManager = -1;
        int members = 0;
        int managers = 0;
    };
    mutable KnownCounts counts_;

    std::mutex lock_;
    QTimer hoverTimer_;
    QTimer paintTimer_;
    QElapsedTimer sincePaint_;
    qint64 paintCostNs_ = 0;
    std::map<unsigned, std::unique_ptr<QTimer>> timers_;
};
