/*
 * Owner-drawn member list. Every known member is held as a MemberRow in known_, and rows stored
 * apart go in rowOnly_. The listed subset is indexed by rows_, keyed by rank and placement and
 * pointing into those stores, with order_ as a lazily rebuilt flat copy for index lookups. Changes
 * end in RowsChanged, which resizes CListScroll and redraws; the bar posts WM_LIST_NOTIFY back
 * through hwnd_. Drawing is lazy and throttled: Redraw marks the bitmap stale, RequestPaint spaces
 * paints by their measured cost, and paintEvent draws only the visible rows into a device-pixel
 * bitmap.
 */
#include "ui/CMemberList1.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "dui/CPaintManagerUI.h"
#include "dui/QtDispatcher.h"
#include "log/Log.h"
#include "ui/CListScroll.h"
#include "ui/ControlMetrics.h"

namespace {

// Bits are tested in this order and the first hit wins, so 6 (2|4) gives prio.png. A value with
// none of the tested bits gives idb_video.png.
std::string SeatIconName(std::uint32_t bits) {
    if (bits & (1u | 32u)) return "public.png";
    if (bits & (2u | 16u)) return "prio.png";
    if (bits & 4u) return "vip.png";
    if (bits & 8u) return "phone.png";
    return "idb_video.png";
}

// Keeps what follows the last / or \, so "x\y/z.png" gives "z.png". A path with neither separator
// comes back whole.
std::string FileName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

std::int32_t CMemberList1::MemberRank(const MemberInfo& user) {
    // Throne values outrank everything. Owner and deputy admins come next, then a role-4 manager,
    // each at level plus an offset; otherwise the role's base applies, robots included. Examples:
    // role 5 at level 3 ranks 8005 but at level 1 only 5001, and role 4 at level 0 ranks 0.
    if (user.throne == 1) return 9999;
    if (user.throne == 2) return 9998;
    std::int32_t base;
    if (user.robot) {
        base = 1;
    } else if (user.role == 5) {
        base = user.level > 1 ? user.level + 8002 : 5001;
    } else if (user.role == 4) {
        base = user.level >= 1 ? user.level + 6001 : 0;
    } else if (user.role == 6) {
        base = user.level + 6;
    } else if (user.role == 3) {
        base = user.level + 3;
    } else {
        base = user.level + 2;
    }
    if (user.admin == kAdminOwner) return user.level + 7900;
    if (user.admin == kAdminDeputy) return user.level + 7800;
    if (user.admin == kAdminManager && user.role == 4) return user.level + 7501;
    return base;
}

int CMemberList1::FontHeightForDpi(int dpi) {
    // Thresholds are checked from the top, so exactly 240 DPI gives 34 and 96 DPI gives 22.
    if (dpi > 240) return 36;
    if (dpi >= 200) return 34;
    if (dpi >= 180) return 32;
    if (dpi >= 140) return 30;
    if (dpi >= 120) return 26;
    if (dpi >= 100) return 24;
    return 22;
}

CMemberList1::CMemberList1(IMemberListOwner* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setProperty(kMemberListMark, true);
    const int dpi = GetSessionContext()->dpi;
    scale_ = dpi / 96.0;
    fontHeight_ = FontHeightForDpi(dpi);
    font_ = ui::ControlFont(1);
    // The height counts the whole character cell, as the native font height does: about 1.32 em for this face.
    font_.setPixelSize(std::max(1, static_cast<int>(std::lround(fontHeight_ / 1.32))));
    font_.setWeight(QFont::Medium);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The scroll bar posts to this handle, and those messages return through HandleMessage.
    hwnd_ = platform::RegisterWindow(dui::GetUiDispatcher(), [this](dui::UINT msg, dui::WPARAM w, dui::LPARAM l) {
        return HandleMessage(msg, w, l);
    });
    scrollBar_ = new CListScroll(this, hwnd_, scale_);
    scrollBar_->setParent(this);
    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(200);
    // Every slot change restarts the single-shot timer, so hover repaints only after 200 ms
    // without another change.
    QObject::connect(&hoverTimer_, &QTimer::timeout, this, [this] { Redraw(); });
    paintTimer_.setSingleShot(true);
    // Performs the paint that RequestPaint held back, updating the list and its bar together.
    QObject::connect(&paintTimer_, &QTimer::timeout, this, [this] {
        update();
        scrollBar_->update();
    });
}

CMemberList1::~CMemberList1() {
    // The registered handler captures this, so the registration ends here, while the list still
    // exists.
    timers_.clear();
    platform::UnregisterWindow(hwnd_);
}

dui::LRESULT CMemberList1::HandleMessage(dui::UINT msg, dui::WPARAM, dui::LPARAM) {
    // Both kinds of notification just mark the bitmap stale; the new first row is read from the
    // bar when drawing.
    if (msg == WM_LIST_NOTIFY) Redraw();
    return 0;
}

// Row height and first row live in the scroll bar; the list keeps no copies to fall out of step.
int CMemberList1::RowHeight() const { return scrollBar_->RowHeight(); }
int CMemberList1::FirstRow() const { return scrollBar_->FirstRow(); }

std::shared_ptr<const QImage> CMemberList1::Icon(const std::string& path) {
    // A path already found missing returns nullptr without asking the image cache again.
    if (path.empty() || missingIcons_.count(path)) return nullptr;
    // Drawn larger than its size (high DPI or a scaling screen), a picture prefers its double-size copy.
    if (scale_ * devicePixelRatioF() > 1.25) {
        const std::size_t dot = path.find_last_of('.');
        const std::size_t slash = path.find_last_of("/\\");
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            const std::string large = path.substr(0, dot) + "@2x" + path.substr(dot);
            if (!missingIcons_.count(large)) {
                if (auto image = dui::CPaintManagerUI::GetImage(large)) return image;
                missingIcons_.insert(large);
            }
        }
    }
    auto image = dui::CPaintManagerUI::GetImage(path);
    // The shared cache retries missing pictures on every request; rows are drawn often, so remember the misses
    // until members are refreshed (an avatar or level icon may have been downloaded meanwhile).
    if (!image) missingIcons_.insert(path);
    return image;
}

const QImage& CMemberList1::RoundAvatar(const std::string& path, int diameter) {
    // The cache is keyed by path only: the diameter of the first request is kept. A missing
    // picture is cached as a null image until the caches are cleared.
    auto it = roundAvatars_.find(path);
    if (it != roundAvatars_.end()) return it->second;
    QImage round;
    if (auto image = Icon(path)) {
        // Cut once per picture: clipping every row to a circle on each drawing costs more than the rest of it.
        const qreal ratio = devicePixelRatioF();
        round = QImage(QSize(diameter, diameter) * ratio, QImage::Format_ARGB32_Premultiplied);
        round.setDevicePixelRatio(ratio);
        round.fill(Qt::transparent);
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, diameter, diameter));
        painter.setClipPath(circle);
        painter.drawImage(QRect(0, 0, diameter, diameter), *image);
    }
    return roundAvatars_.emplace(path, std::move(round)).first->second;
}

// ---- rows ----------------------------------------------------------------------------------------------------

MemberRow CMemberList1::MakeRow(const MemberInfo& user) const {
    MemberRow row;
    row.userId = user.userId;
    row.role = user.role;
    row.level = user.level;
    row.admin = user.admin;
    row.throne = user.throne;
    row.rank = MemberRank(user);
    row.robot = user.robot;
    row.stealth = user.stealth;
    row.nickname = user.nickname.str();
    // nicknameW is the UTF-16 copy that DrawRow paints; nickname stays UTF-8 for searching.
    row.nicknameW = QString::fromStdString(row.nickname).toStdU16String();
    return row;
}

bool CMemberList1::SelfIsManager() const {
    MemberInfo self;
    // Looks self up on every call; Relist and CountMembers call it once and pass the answer on.
    return owner_->FindMember(owner_->SelfUserId(), &self) && IsManager(self.admin);
}

bool CMemberList1::Listable(const MemberRow& row, int selfIsManager) const {
    // Only stealthy rows consult ListedFor. A selfIsManager of -1 means work it out now; 0 or 1 is
    // an answer the caller already has.
    if (!row.stealth) return true;
    return ListedFor(row.stealth, row.userId, owner_->SelfUserId(),
                     selfIsManager < 0 ? SelfIsManager() : selfIsManager == 1);
}

MemberRow* CMemberList1::StoreRow(const MemberRow& row) {
    // Bumps knownGeneration_, so CountMembers recounts. The row goes back into its known_ entry
    // when one exists, else into rowOnly_; the pointer returned is what rows_ may hold.
    ++knownGeneration_;
    auto it = known_.find(row.userId);
    if (it != known_.end()) return &(it->second = row);
    return &(rowOnly_[row.userId] = row);
}

MemberRow* CMemberList1::FindStored(std::int32_t userId) {
    auto known = known_.find(userId);
    if (known != known_.end()) return &known->second;
    auto apart = rowOnly_.find(userId);
    return apart == rowOnly_.end() ? nullptr : &apart->second;
}

bool CMemberList1::HasRow(std::int32_t userId) const {
    const MemberRow* row = const_cast<CMemberList1*>(this)->FindStored(userId);
    return row && row->listed;
}

void CMemberList1::InsertRow(MemberRow* row, bool aboveEquals) {
    // Each insertion draws a fresh placement from one of two counters, decreasing for aboveEquals
    // and increasing otherwise. The counter used decides which side of its equal-rank rows the new
    // row lands on.
    row->placement = aboveEquals ? --topPlacement_ : ++bottomPlacement_;
    row->listed = true;
    rows_.emplace(RowKey{row->rank, row->placement}, row);
    orderStale_ = true;
}

bool CMemberList1::EraseRow(std::int32_t userId, MemberRow* removed) {
    MemberRow* row = FindStored(userId);
    if (!row || !row->listed) return false;
    // The row is erased by its key, which is why rank and placement must not change while it is
    // listed.
    rows_.erase(RowKey{row->rank, row->placement});
    row->listed = false;
    // Copied before the rowOnly_ erase below, which may destroy the very row being pointed at.
    if (removed) *removed = *row;
    rowOnly_.erase(userId);
    orderStale_ = true;
    return true;
}

void CMemberList1::DropRows() {
    // Flags are cleared through the pointers while rows_ still holds them. known_ entries survive;
    // rowOnly_ rows do not.
    for (auto& entry : rows_) entry.second->listed = false;
    rows_.clear();
    rowOnly_.clear();
    orderStale_ = true;
}

void CMemberList1::EnsureOrder() const {
    // The size check also catches changes to rows_ that did not mark the order stale.
    if (!orderStale_ && order_.size() == rows_.size()) return;
    order_.clear();
    order_.reserve(rows_.size());
    for (const auto& entry : rows_) order_.push_back(entry.second);
    orderStale_ = false;
}

const MemberRow* CMemberList1::RowAt(int index) const {
    EnsureOrder();
    // Any index out of range, including -1, gives nullptr.
    return index >= 0 && index < static_cast<int>(order_.size()) ? order_[index] : nullptr;
}

MemberRow* CMemberList1::MutableRowAt(int index) { return const_cast<MemberRow*>(RowAt(index)); }

int CMemberList1::RowIndexOf(std::int32_t userId) const {
    if (!HasRow(userId)) return -1;
    EnsureOrder();
    // A linear scan of the cached order; HasRow first rules out unlisted users without building
    // it.
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (order_[i]->userId == userId) return static_cast<int>(i);
    return -1;
}

std::vector<std::int32_t> CMemberList1::RowUserIds() const {
    std::vector<std::int32_t> ids;
    ids.reserve(rows_.size());
    for (const auto& entry : rows_) ids.push_back(entry.second->userId);
    return ids;
}

void CMemberList1::RowsChanged() {
    scrollBar_->SetRowCount(static_cast<int>(rows_.size()));
    Redraw();
}

bool CMemberList1::AddMemberRow(std::int32_t userId) {
    // A user already in known_ was handled before, whether listed or not, and is not added again.
    if (known_.count(userId)) return false;
    bool inserted = false;
    MemberRow row;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (HasRow(userId)) return false;
        MemberInfo user;
        if (!owner_->FindMember(userId, &user)) return false;
        row = MakeRow(user);
        // Recorded first: the row points at the known entry.
        auto [known, isNew] = known_.insert_or_assign(userId, row);
        ++knownGeneration_;
        if (isNew) LogPrint("AA user:%d into ctrl memberlist", userId);
        // In managers-only mode (managersOnly_ 1), a row with a negative admin is kept in known_
        // but not listed.
        if (Listable(row) && !(managersOnly_ == 1 && row.admin < 0)) {
            InsertRow(&known->second, true);
            if (IsManager(row.admin)) ++managerCount_;
            inserted = true;
        }
        // While batch_ is set, the scroll bar and drawing wait for SetBatch(false).
        if (!batch_) RowsChanged();
    }
    return inserted;
}

bool CMemberList1::AddMemberRowBatch(std::int32_t userId, bool rowOnly) {
    // Unlike AddMemberRow, this takes no lock, never calls RowsChanged, and places rows below
    // their equals. A rowOnly row goes through StoreRow and leaves the manager count and the log
    // alone.
    if (HasRow(userId)) return false;
    if (!rowOnly && known_.count(userId)) return false;
    MemberInfo user;
    if (!owner_->FindMember(userId, &user)) return false;
    MemberRow row = MakeRow(user);
    MemberRow* stored = rowOnly ? StoreRow(row) : &(known_[userId] = row);
    ++knownGeneration_;
    bool inserted = false;
    if (Listable(row)) {
        InsertRow(stored, false);
        inserted = true;
    }
    if (!rowOnly) {
        if (inserted && IsManager(row.admin)) ++managerCount_;
        if (!row.robot) LogPrint("BB user:%d into ctrl memberlist", userId);
    }
    return inserted;
}

bool CMemberList1::RemoveMemberRow(std::int32_t userId) {
    bool removed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        MemberRow row;
        if (EraseRow(userId, &row)) {
            removed = true;
            // Clamped so the manager count cannot drop below 0.
            if (IsManager(row.admin)) managerCount_ = std::max(0, managerCount_ - 1);
            // Only the row cursor resets; selectedUser_ keeps the id.
            if (selectedUser_ == userId) currentRow_ = -1;
            RowsChanged();
        }
    }
    // Erased after EraseRow has unlisted the row, because rows_ may point into this entry.
    if (known_.erase(userId)) {
        ++knownGeneration_;
        LogPrint("userid:%d delete ctrl memberlist", userId);
    }
    return removed;
}

void CMemberList1::ClearMembers() {
    LogPrint("%s begin", "CMemberList1::clear");
    // The picture caches go too, so pictures downloaded meanwhile are read again.
    missingIcons_.clear();
    roundAvatars_.clear();
    // Rows are dropped before known_ is cleared, since rows_ points into it.
    DropRows();
    known_.clear();
    ++knownGeneration_;
    managerCount_ = 0;  // nothing is listed any more
    hoverSlot_ = -1;
    currentRow_ = -1;
    RowsChanged();
}

void CMemberList1::ClearRows(bool resetScroll) {
    DropRows();
    if (resetScroll) {
        // Emptying the bar first zeroes the thumb; ScrollTo then posts row 0 if the first row
        // changed.
        scrollBar_->SetRowCount(0);
        scrollBar_->ScrollTo(0);
    }
    timers_.erase(kTimerLoad);
    timers_.erase(kTimerRefresh);
    Redraw();
}

void CMemberList1::UpdateItem(std::int32_t userId) {
    int index = RowIndexOf(userId);
    // Rows above the first visible one are skipped; any other listed row triggers a full redraw.
    if (index < 0 || index < FirstRow()) return;
    LogPrint("%s update member list item user:%d found", "CMemberList1::UpdateItem", userId);
    Redraw();
}

void CMemberList1::ResortMember(std::int32_t userId) {
    MemberRow* stored = FindStored(userId);
    if (!stored) return;
    MemberRow old = *stored;
    // EraseRow unlists the row and removes it if it lived in rowOnly_, so old is the only copy
    // left until StoreRow.
    const bool wasListed = EraseRow(userId);
    MemberInfo user;
    MemberRow row = old;
    // Rank and manager type are taken afresh: a manager change moves the row, and in managers-only mode the
    // user comes or goes with it.
    if (owner_->FindMember(userId, &user)) row = MakeRow(user);
    row.selected = old.selected;
    // A row that was neither listed nor known is never brought back, and an active search still
    // applies.
    const bool listNow = Listable(row) && !(managersOnly_ == 1 && row.admin < 0) &&
                         (wasListed || known_.count(userId)) && MatchesSearch(row);
    if (wasListed && IsManager(old.admin)) managerCount_ = std::max(0, managerCount_ - 1);
    // Stops before StoreRow when the user was neither listed nor known, so nothing is stored anew.
    if (!wasListed && !known_.count(userId)) return;
    MemberRow* kept = StoreRow(row);
    if (listNow) {
        // Re-inserted above its equals with a fresh placement, since the rank may have changed.
        InsertRow(kept, true);
        if (IsManager(row.admin)) ++managerCount_;
    }
    RowsChanged();
}

void CMemberList1::RefreshMemberUi(std::int32_t userId) {
    LogPrint("update member list ui userid:%d", userId);
    missingIcons_.clear();
    roundAvatars_.clear();
    int index = RowIndexOf(userId);
    // Only rows on screen get fresh data; the cleared caches still affect every row.
    if (index < 0 || index < FirstRow() || index >= FirstRow() + VisibleSlots()) return;
    LogPrint("update member list ui userid:%d found = true", userId);
    MemberInfo user;
    if (owner_->FindMember(userId, &user)) {
        MemberRow* row = MutableRowAt(index);
        MemberRow fresh = MakeRow(user);
        fresh.rank = row->rank;  // the place changes only through ResortMember
        // Placement stays as well: rows_ finds and erases the row by this pair.
        fresh.placement = row->placement;
        fresh.listed = row->listed;
        fresh.selected = row->selected;
        *row = fresh;
        ++knownGeneration_;
    }
    Redraw();
}

void CMemberList1::Relist(const std::function<bool(const MemberRow&)>& keep) {
    DropRows();
    // Computed once for the whole pass instead of once per stealthy row.
    const int selfIsManager = SelfIsManager() ? 1 : 0;
    std::vector<MemberRow*> kept;
    kept.reserve(known_.size());
    for (auto& entry : known_)
        if (keep(entry.second) && Listable(entry.second, selfIsManager)) kept.push_back(&entry.second);
    // Re-added one by one below their equals, the rows end up by rank, then by user id: build that order
    // directly and append, which spares the tree a search per row.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MemberRow* a, const MemberRow* b) { return a->rank > b->rank; });
    for (MemberRow* row : kept) {
        row->placement = ++bottomPlacement_;
        row->listed = true;
        // Selection is restored from selectedUser_, where 0 means none.
        row->selected = row->userId == selectedUser_ && selectedUser_ != 0;
        rows_.emplace_hint(rows_.end(), RowKey{row->rank, row->placement}, row);
    }
    RowsChanged();
}

bool CMemberList1::MatchesSearch(const MemberRow& row) const {
    if (search_.empty()) return true;
    char digits[16];
    // The key is the decimal id followed by the nickname. Id 1234 with nickname "ab" gives
    // "1234ab", so the search "4a" matches across the two. 16 characters hold any int32.
    auto end = std::to_chars(digits, digits + sizeof digits, row.userId).ptr;
    return (std::string(digits, end) + row.nickname).find(search_) != std::string::npos;
}

int CMemberList1::ShowAll() {
    search_.clear();
    Relist([](const MemberRow&) { return true; });
    // Returns the count of every known member, whether listable or not.
    return static_cast<int>(known_.size());
}

int CMemberList1::ShowManagers() {
    search_.clear();
    Relist([](const MemberRow& row) { return IsManager(row.admin); });
    // In this mode the manager count is simply the number of listed rows.
    managerCount_ = static_cast<int>(rows_.size());
    return managerCount_;
}

int CMemberList1::CountMembers(bool managersFlag) const {
    // Counted under the stealth rule, as the rows are listed.
    const int selfIsManager = SelfIsManager() ? 1 : 0;
    // Recounts only when known_ changed (knownGeneration_) or self's manager status flipped since
    // the last count.
    if (counts_.generation != knownGeneration_ || counts_.selfIsManager != selfIsManager) {
        KnownCounts counts;
        counts.generation = knownGeneration_;
        counts.selfIsManager = selfIsManager;
        for (const auto& entry : known_) {
            if (!Listable(entry.second, selfIsManager)) continue;
            ++counts.members;
            // Managers here are rows with an admin of 0 or above.
            if (entry.second.admin >= 0) ++counts.managers;
        }
        counts_ = counts;
    }
    return managersFlag ? counts_.managers : counts_.members;
}

void CMemberList1::FilterMembers(const std::string& text) {
    if (text.empty()) {
        // An empty filter restores the full or the managers view; both clear search_.
        if (managersOnly_ == 0)
            ShowAll();
        else
            ShowManagers();
        return;
    }
    // Kept so that ResortMember applies the same filter to later changes.
    search_ = text;
    const bool managersMode = managersOnly_ != 0;
    std::string key;  // reused: the filter runs over every known member
    char digits[16];
    Relist([&](const MemberRow& row) {
        // Managers mode keeps only rows with an admin of 0 or above before matching.
        if (managersMode && row.admin < 0) return false;
        auto end = std::to_chars(digits, digits + sizeof digits, row.userId).ptr;
        key.assign(digits, end);
        key += row.nickname;
        return key.find(text) != std::string::npos;
    });
}

bool CMemberList1::SelectUser(std::int32_t userId) {
    int found = -1;
    EnsureOrder();
    for (std::size_t i = 0; i < order_.size(); ++i) {
        // Clears every other row's selection in the same pass.
        order_[i]->selected = order_[i]->userId == userId;
        if (order_[i]->selected) found = static_cast<int>(i);
    }
    if (found < 0) return false;
    selectedUser_ = userId;
    if (found >= FirstRow() && found < FirstRow() + VisibleSlots()) {
        Redraw();
    } else if (scrollBar_->Ratio() > 0) {
        scrollBar_->ScrollTo(static_cast<int>(found * RowHeight() / scrollBar_->Ratio()));
        Redraw();
    }
    return true;
}

void CMemberList1::SetBatch(bool batch) {
    batch_ = batch;
    // Leaving batch mode publishes the rows added meanwhile.
    if (!batch_) RowsChanged();
}

void CMemberList1::SetListTimer(unsigned id, int ms) {
    auto timer = std::make_unique<QTimer>();
    timer->start(ms);
    // A timer already under this id is replaced, and its unique_ptr is destroyed with it.
    timers_[id] = std::move(timer);
}

void CMemberList1::KillListTimer(unsigned id) { timers_.erase(id); }

bool CMemberList1::HasListTimer(unsigned id) const { return timers_.count(id) != 0; }

// ---- drawing ----------------------------------------------------------------------------------------------------

int CMemberList1::VisibleSlots() const {
    int rh = RowHeight();
    // Counts a partly shown bottom row: 100 pixels at 30 per row gives 4 slots.
    return rh > 0 ? (height() + rh - 1) / rh : 0;
}

int CMemberList1::SlotAt(int y) const {
    if (y < 0 || y >= height() || RowHeight() <= 0) return -1;
    return y / RowHeight();
}

void CMemberList1::Redraw() {
    // Drawn when the bitmap is next needed: a burst of additions costs one drawing, not one per row. A stale
    // bitmap has asked for its paint already.
    if (memoryStale_) return;
    memoryStale_ = true;
    RequestPaint();
}

void CMemberList1::RequestPaint() {
    constexpr qint64 kFrameMs = 16;
    if (paintTimer_.isActive()) return;
    constexpr qint64 kSlowestMs = 100;  // one slow paint (pictures read from disk) does not hold the next long
    // Waits four times the last paint's cost in milliseconds, kept between 16 and 100. A 10 ms
    // paint spaces paints 40 ms apart, so a request 15 ms after it waits 25 ms more.
    const qint64 gapMs = std::clamp(4 * paintCostNs_ / 1000000, kFrameMs, kSlowestMs);
    // Before the first paint, the elapsed time counts as a full gap, so the first request paints
    // at once.
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : gapMs;
    if (since >= gapMs) {
        update();
        scrollBar_->update();
    } else {
        paintTimer_.start(static_cast<int>(gapMs - since));
    }
}

const QImage& CMemberList1::Bitmap() {
    // Redraws when the bitmap is stale or when the size or pixel ratio has changed.
    if (memoryStale_ || !MemoryFits()) DrawRows();
    return memory_;
}

// The bitmap is drawn in device pixels: on a screen that scales by 2 a logical-size bitmap would be stretched and
// blurred. Painters on it still use logical coordinates.
bool CMemberList1::MemoryFits() const {
    const qreal ratio = devicePixelRatioF();
    return memory_.devicePixelRatio() == ratio && memory_.size() == (size().expandedTo(QSize(1, 1)) * ratio);
}

void CMemberList1::DrawRows() {
    if (!MemoryFits()) {
        const qreal ratio = devicePixelRatioF();
        memory_ = QImage(size().expandedTo(QSize(1, 1)) * ratio, QImage::Format_RGB32);
        memory_.setDevicePixelRatio(ratio);
    }
    memory_.fill(Qt::white);
    // Cleared before the early return below, so an empty or scrolled-past list is not drawn again
    // until the next Redraw.
    memoryStale_ = false;
    QPainter painter(&memory_);
    painter.setFont(font_);
    skin_ = ui::SkinFolder();  // once per drawing: finding the folder may read the file system
    const int rh = RowHeight();
    const int first = FirstRow();
    // Walks the tree to the first visible row instead of flattening every row: only a window's worth is drawn.
    if (first < 0 || first >= static_cast<int>(rows_.size())) return;
    auto it = rows_.begin();
    std::advance(it, first);
    for (int slot = 0, n = VisibleSlots(); slot < n && it != rows_.end(); ++slot, ++it)
        DrawRow(painter, *it->second, first + slot, QRect(0, slot * rh, width(), rh));
}

void CMemberList1::DrawRow(QPainter& painter, const MemberRow& row, int index, const QRect& rect) {
    const int slot = index - FirstRow();
    // Selection beats hover, and hover beats the alternating stripes.
    QColor background = row.selected         ? QColor(80, 178, 247)
                        : slot == hoverSlot_ ? QColor(247, 237, 214)
                        : index % 2 == 0     ? QColor(248, 248, 248)
                                             : QColor(229, 240, 250);
    painter.fillRect(rect, background);
    const bool kindA = row.role == 3 || row.role == 4 || row.role == 6;
    const bool kindB = row.role == 5;
    // Roles other than 3, 4, 5 and 6 get only the background.
    if (!kindA && !kindB) return;

    MemberInfo user;
    // Without member data, the row's own fields fill in; avatar, gender, seal and platform keep
    // MemberInfo's defaults.
    if (!owner_->FindMember(row.userId, &user)) {
        user.userId = row.userId;
        user.role = row.role;
        user.level = row.level;
        user.admin = row.admin;
        user.throne = row.throne;
        user.robot = row.robot;
        user.stealth = row.stealth;
    }
    const std::string& skin = skin_;
    const double s = scale_;
    const int gap = static_cast<int>(2 * s);
    const int iconSize = static_cast<int>(16 * s);
    const int iconTop = rect.top() + static_cast<int>(8 * s);
    int x = 3;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // x advances by the column width even when the picture is missing, so later columns keep their
    // places.
    auto drawIcon = [&](const std::string& path, int width, int columnWidth) {
        if (auto image = Icon(path)) painter.drawImage(QRect(x, iconTop, width, iconSize), *image);
        x += columnWidth + gap;
    };

    if (kindA) {
        const int d = static_cast<int>(28 * s);
        // Only the avatar's file name is used, under AvatarRoot()/avatars. An empty avatar or root
        // falls back to the default picture.
        std::string avatar = user.avatar.empty() || owner_->AvatarRoot().empty()
                                 ? skin + "/main/defaults.png"
                                 : owner_->AvatarRoot() + "/avatars/" + FileName(user.avatar.str());
        const QImage& round = RoundAvatar(avatar, d);
        if (!round.isNull()) painter.drawImage(x, rect.top() + (rect.height() - d) / 2, round);
        x += d + gap;
        drawIcon(skin + "/Head/" + SeatIconName(owner_->SeatBits(user)), iconSize, static_cast<int>(17 * s));
    }
    std::string roleIcon;
    if (row.role == 3) roleIcon = skin + "/Head/kefu.gif";
    if (row.role == 6) roleIcon = skin + "/Head/admin6.png";
    if (row.role == 4 || row.role == 5) roleIcon = owner_->LevelIcon(row.role, row.level);
    drawIcon(roleIcon, static_cast<int>(26 * s), static_cast<int>(26 * s));
    drawIcon(skin + (user.gender == 0 ? "/Head/female-small.png" : "/Head/male-small.png"), iconSize, iconSize);
    // Indexed by admin, so whenever IsManager holds, admin must be 0, 1 or 2.
    static const char* const kManagerIcons[] = {"/Head/shizhu.png", "/Head/fushizhu.png", "/Head/guanli.png"};
    if (IsManager(row.admin))
        drawIcon(skin + kManagerIcons[row.admin], static_cast<int>(18 * s), static_cast<int>(18 * s));
    if (!user.seal.empty()) {
        // The extension is replaced: seal "rose.gif" draws /Seal/rose_2.png after an extra
        // 30-pixel (scaled) gap.
        std::string seal = user.seal;
        std::size_t dot = seal.find_last_of('.');
        if (dot != std::string::npos) seal.resize(dot);
        x += static_cast<int>(30 * s);
        drawIcon(skin + "/Seal/" + seal + "_2.png", static_cast<int>(46 * s), static_cast<int>(46 * s));
    }

    QColor nameColour;
    // Robots are red when their admin is 0 or above. Stealthy members are green. Others are red
    // unless both level and admin are negative.
    if (row.robot)
        nameColour = row.admin >= 0 ? QColor(255, 0, 0) : QColor(0, 0, 0);
    else if (row.stealth)
        nameColour = QColor(134, 245, 139);
    else
        nameColour = (row.level < 0 && row.admin < 0) ? QColor(0, 0, 0) : QColor(255, 0, 0);
    const int nameWidth = static_cast<int>(80 * s);
    painter.setPen(nameColour);
    QString name = QString::fromStdU16String(row.nicknameW);
    painter.drawText(QRect(x, rect.top(), nameWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, nameWidth));
    x += nameWidth + gap;

    // Past 300 scaled pixels of width, the id column moves right by 10 and widens from 50 to 70.
    const bool wide = width() > static_cast<int>(300 * s);
    if (wide) x += static_cast<int>(10 * s);
    const int idWidth = static_cast<int>((wide ? 70 : 50) * s);
    painter.setPen(QColor(144, 147, 147));
    painter.drawText(QRect(x, rect.top(), idWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(QString::number(row.userId), Qt::ElideRight, idWidth));
    x += idWidth + gap;
    if (user.platform >= 1) drawIcon(skin + "/Head/phoneuser.gif", iconSize, iconSize);
    if (row.throne == 1) drawIcon(skin + "/Head/king.gif", iconSize, iconSize);
    if (row.throne == 2) drawIcon(skin + "/Head/queen.gif", iconSize, iconSize);
}

void CMemberList1::resizeEvent(QResizeEvent*) {
    // The bar covers the right edge at full height from y 0, so list and bar share y coordinates.
    scrollBar_->setGeometry(width() - scrollBar_->BarWidth(), 0, scrollBar_->BarWidth(), height());
    scrollBar_->SetVisibleHeight(height());
    // Dropping the bitmap makes DrawRows allocate one of the new size.
    memory_ = QImage();
    Redraw();
}

void CMemberList1::paintEvent(QPaintEvent*) {
    QElapsedTimer cost;
    cost.start();
    const QImage& bitmap = Bitmap();
    QPainter painter(this);
    painter.drawImage(0, 0, bitmap);
    // This paint's cost sets the spacing of the next ones in RequestPaint.
    paintCostNs_ = cost.nsecsElapsed();
    sincePaint_.start();
}

// ---- mouse ------------------------------------------------------------------------------------------------------

bool CMemberList1::SelectRowAt(int index) {
    MemberRow* row = MutableRowAt(index);
    if (!row) return false;
    // Clicking the already selected row neither notifies the owner nor redraws.
    if (!row->selected) {
        selectedUser_ = row->userId;
        // order_ is current here because MutableRowAt went through EnsureOrder.
        for (MemberRow* other : order_) other->selected = other == row;
        owner_->SelectMember(row->userId);
        currentRow_ = index;
        Redraw();
    }
    return true;
}

void CMemberList1::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    // A drag begun on the bar continues while the pointer crosses the list, since both use the
    // same y.
    if (scrollBar_->IsDragging()) scrollBar_->DragTo(pt.y());
    int slot = SlotAt(pt.y());
    if (slot != hoverSlot_) {
        hoverSlot_ = slot;
        hoverTimer_.start();
    }
    const MemberRow* row = slot >= 0 ? RowAt(FirstRow() + slot) : nullptr;
    // The card shows over the name and number columns, which grow with the DPI.
    if (row && pt.x() >= static_cast<int>(120 * scale_) && pt.x() <= static_cast<int>(260 * scale_))
        owner_->ShowMemberCard(row->userId, slot * RowHeight());
    else
        owner_->HideMemberCard();
}

void CMemberList1::mousePressEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    int slot = SlotAt(pt.y());
    if (slot < 0) return;
    int index = FirstRow() + slot;
    if (event->button() == Qt::LeftButton) {
        SelectRowAt(index);
    } else if (event->button() == Qt::RightButton) {
        // The menu opens only on an existing row, which the press also selects.
        if (!SelectRowAt(index)) return;
        QPoint global = event->globalPosition().toPoint();
        owner_->ShowMemberRMeum(RowAt(index)->userId, {global.x(), global.y()});
    }
}

void CMemberList1::mouseReleaseEvent(QMouseEvent*) {}

void CMemberList1::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    int slot = SlotAt(event->position().toPoint().y());
    const MemberRow* row = slot >= 0 ? RowAt(FirstRow() + slot) : nullptr;
    if (row) owner_->OpenPrivateVideo(std::to_string(row->userId));
}

void CMemberList1::wheelEvent(QWheelEvent* event) {
    // Touch pads and smooth wheels send steps under one notch (120): they add up to whole notches.
    const int delta = event->angleDelta().y();
    // Reversing direction discards the unfinished part of a notch.
    if ((delta > 0 && wheelRemainder_ < 0) || (delta < 0 && wheelRemainder_ > 0)) wheelRemainder_ = 0;
    wheelRemainder_ += delta;
    // Three steps of 40 make one notch of 120, which moves the thumb up 10 pixels. Integer
    // division truncates toward zero, so the remainder keeps its sign.
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0) scrollBar_->ScrollBy(-10 * notches);
    Redraw();
}

void CMemberList1::leaveEvent(QEvent*) {
    // A slot of -1 matches no row, so no row shows hover.
    hoverSlot_ = -1;
    Redraw();
    owner_->HideMemberCard();
}
