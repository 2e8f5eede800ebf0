// The member list: rank of a member, ordering, filters, manager count, the stealth rule on every path that
// lists members, scrolling to a selected user, mouse hooks and the row look at 96 and 144 DPI.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <set>

#include "ControlHarness.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "ui/CListScroll.h"
#include "ui/CMemberList1.h"
#include "ui/UIMemberLists.h"

namespace {

// Builds a room record. The defaults give an ordinary member with no admin rights, no throne, not
// a robot, not hidden and an empty nickname.
MemberInfo Member(std::int32_t id, std::int32_t role, std::int32_t level, std::int32_t admin = kAdminNone,
                  std::int32_t throne = 0, bool robot = false, bool stealth = false, const char* nick = "") {
    MemberInfo m;
    m.userId = id;
    m.role = role;
    m.level = level;
    m.admin = admin;
    m.throne = throne;
    m.robot = robot;
    m.stealth = stealth;
    m.nickname.Set(nick);
    return m;
}

// The room side of the list. FindMember answers from the users map, and every callback is appended
// to calls as text, so tests can compare the exact order of select, menu, video and card requests.
class FakeRoom : public IMemberListOwner {
  public:
    // Returns false and leaves out untouched for an unknown id; the list then refuses the member,
    // as AddMemberRow(99) shows.
    bool FindMember(std::int32_t userId, MemberInfo* out) const override {
        auto it = users.find(userId);
        if (it == users.end()) return false;
        *out = it->second;
        return true;
    }
    std::int32_t SelfUserId() const override { return self; }
    void SelectMember(std::int32_t userId) override { calls.push_back("select " + std::to_string(userId)); }
    void ShowMemberRMeum(std::int32_t userId, dui::Point) override {
        calls.push_back("menu " + std::to_string(userId));
    }
    void OpenPrivateVideo(const std::string& userId) override { calls.push_back("video " + userId); }
    void ShowMemberCard(std::int32_t userId, int top) override {
        calls.push_back("card " + std::to_string(userId) + " at " + std::to_string(top));
    }
    void HideMemberCard() override { calls.push_back("hide card"); }
    // Inserts or replaces by user id, so a second Put for the same id overwrites the record.
    void Put(const MemberInfo& m) { users[m.userId] = m; }

    std::map<std::int32_t, MemberInfo> users;
    // Id of the user viewing the list; SetUp puts a record with this id into the room.
    std::int32_t self = 1;
    std::vector<std::string> calls;
};

using Ids = std::vector<std::int32_t>;

struct ListFixture : ::testing::Test {
    FakeRoom room;
    std::unique_ptr<CMemberList1> list;
    // The DPI is in force only while the list is constructed. The resize event is sent by hand
    // because the widget is never shown, so the list still gets its w by h size.
    void Make(int dpi = 96, int w = 300, int h = 300) {
        ScopedDpi scoped(dpi);
        list = std::make_unique<CMemberList1>(&room);
        list->resize(w, h);
        QResizeEvent resize(list->size(), QSize());
        QApplication::sendEvent(list.get(), &resize);
    }
    void SetUp() override {
        room.Put(Member(1, 4, 1));  // the user himself, no manager
        Make();
    }
};

// Exact rank per kind of member. Rows are ordered by rank, highest first, so a king (9999) leads
// every owner and a plain robot (1) comes last.
TEST(MemberRank, Table) {
    struct Case {
        const char* what;
        MemberInfo m;
        std::int32_t rank;
    };
    const Case cases[] = {
        {"king", Member(2, 4, 3, kAdminOwner, 1), 9999},
        {"queen", Member(2, 4, 3, kAdminNone, 2), 9998},
        {"robot", Member(2, 4, 30, kAdminNone, 0, true), 1},
        {"robot owner", Member(2, 4, 30, kAdminOwner, 0, true), 7930},
        {"role 5 above level 1", Member(2, 5, 3), 8005},
        {"role 5 level 1", Member(2, 5, 1), 5001},
        {"role 4 level 0", Member(2, 4, 0), 0},
        {"role 4 level 2", Member(2, 4, 2), 6003},
        {"role 6", Member(2, 6, 1), 7},
        {"role 3", Member(2, 3, 2), 5},
        {"other role", Member(2, 1, 4), 6},
        {"owner", Member(2, 5, 3, kAdminOwner), 7903},
        {"deputy", Member(2, 4, 3, kAdminDeputy), 7803},
        {"manager role 4", Member(2, 4, 2, kAdminManager), 7503},
        {"manager role 5 keeps its base", Member(2, 5, 2, kAdminManager), 8004},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rank, CMemberList1::MemberRank(c.m)) << c.what;
}

TEST_F(ListFixture, KingAboveOwnersEqualRankLaterAboveEarlierRobotsLast) {
    room.Put(Member(10, 4, 2));                        // 6003
    room.Put(Member(11, 4, 2));                        // 6003, added later
    room.Put(Member(12, 4, 3, kAdminOwner));           // 7903
    room.Put(Member(13, 4, 3, kAdminManager));         // 7504
    room.Put(Member(14, 4, 0, kAdminNone, 1));         // king 9999
    room.Put(Member(15, 4, 20, kAdminNone, 0, true));  // robot 1
    // Added in a shuffled order and sorted on insertion. Of the two 6003 members, the later one,
    // 11, ends up above 10.
    for (int id : {10, 15, 12, 11, 13, 14}) EXPECT_TRUE(list->AddMemberRow(id)) << id;
    EXPECT_EQ((Ids{14, 12, 13, 11, 10, 15}), list->RowUserIds());
    EXPECT_FALSE(list->AddMemberRow(10)) << "already known";
    EXPECT_FALSE(list->AddMemberRow(99)) << "not in the room";
    // Owner 12 and manager 13 count as managers; king 14 has no admin rights and does not.
    EXPECT_EQ(2, list->ManagerCount());
    // Six known members: the viewer's own record is in the room but was never added as a row.
    EXPECT_EQ(6, list->KnownCount());
}

TEST_F(ListFixture, BatchPutsEqualRanksBelowAndRowOnlyLeavesKnownAlone) {
    for (int id : {20, 21, 22}) room.Put(Member(id, 4, 2));
    // In batch mode, a member of equal rank goes below the existing ones, so 20, 21 and 22 keep
    // their order, unlike single adds.
    list->SetBatch(true);
    EXPECT_TRUE(list->AddMemberRowBatch(20, false));
    EXPECT_TRUE(list->AddMemberRowBatch(21, false));
    EXPECT_FALSE(list->AddMemberRowBatch(21, false));
    // true adds the row only: 22 is listed but not recorded as known, hence KnownCount 2.
    EXPECT_TRUE(list->AddMemberRowBatch(22, true));
    list->SetBatch(false);
    EXPECT_EQ((Ids{20, 21, 22}), list->RowUserIds());
    EXPECT_EQ(2, list->KnownCount());
    // Once the batch ends, the scroll content covers exactly three rows.
    EXPECT_EQ(3 * list->RowHeight(), list->ScrollBar()->ContentHeight());
}

TEST_F(ListFixture, FilterByIdOrNicknameAndEmptyRestores) {
    room.Put(Member(12, 4, 1, kAdminNone, 0, false, false, "alpha"));
    room.Put(Member(345, 4, 2, kAdminNone, 0, false, false, "x12y"));
    room.Put(Member(7, 4, 3, kAdminManager, 0, false, false, "Bob"));
    room.Put(Member(31, 4, 4, kAdminNone, 0, false, false, "zed"));  // "3" + "1zed"... no "12"
    room.Put(Member(1200, 4, 5, kAdminOwner, 0, false, false, "carol"));
    for (int id : {12, 345, 7, 31, 1200}) list->AddMemberRow(id);
    struct Case {
        const char* text;
        int managersOnly;
        Ids expected;
    };
    // The text is matched against the id followed by the nickname, case-sensitively. "7Bob" finds
    // 7, "12" finds ids 12 and 1200 and the joined "345x12y", and "bob" finds nobody. An empty
    // text lists everyone; managersOnly 1 keeps admins only.
    const Case cases[] = {
        {"12", 0, {1200, 345, 12}},      {"Bob", 0, {7}},   {"bob", 0, {}},     {"7Bob", 0, {7}},
        {"", 0, {1200, 7, 31, 345, 12}}, {"12", 1, {1200}}, {"", 1, {1200, 7}},
    };
    for (const Case& c : cases) {
        list->SetManagersOnly(c.managersOnly);
        list->FilterMembers(c.text);
        EXPECT_EQ(c.expected, list->RowUserIds()) << "\"" << c.text << "\" managers " << c.managersOnly;
    }
    // The counts ignore both the search and the managers-only setting: 5 known members, 2 of them
    // admins.
    EXPECT_EQ(5, list->CountMembers(false));
    EXPECT_EQ(2, list->CountMembers(true));
}

TEST_F(ListFixture, ResortKeepsTheSearchResult) {
    room.Put(Member(70, 4, 5, kAdminNone, 0, false, false, "anna"));
    room.Put(Member(71, 4, 2, kAdminNone, 0, false, false, "ben"));
    room.Put(Member(72, 4, 1, kAdminNone, 0, false, false, "annabel"));
    for (int id : {70, 71, 72}) list->AddMemberRow(id);
    // Only nicknames containing "anna" stay listed: anna (70) and annabel (72).
    list->FilterMembers("anna");
    ASSERT_EQ((Ids{70, 72}), list->RowUserIds());
    struct Case {
        int userId;
        int admin;
        Ids expected;
    };
    const Case cases[] = {
        {71, kAdminOwner, {70, 72}},  // hidden by the search: a rank change does not list it
        {72, kAdminOwner, {72, 70}},  // shown: it moves up and stays
        {71, kAdminNone, {72, 70}},
    };
    for (const Case& c : cases) {
        // The room record changes before ResortMember, so the resort sees the new admin value.
        room.users[c.userId].admin = c.admin;
        list->ResortMember(c.userId);
        EXPECT_EQ(c.expected, list->RowUserIds()) << "user " << c.userId;
    }
    // Ending the search lists everybody again, and a resort then lists its member.
    list->FilterMembers("");
    // Without the search, the order is owner 72, then 70 at level 5, then 71 at level 2.
    EXPECT_EQ((Ids{72, 70, 71}), list->RowUserIds());
    room.users[71].admin = kAdminNone;
    list->ResortMember(71);
    // A resort of a listed member repositions it without adding a second row.
    EXPECT_EQ(3u, list->RowUserIds().size());
}

TEST_F(ListFixture, ManagerCountNeverNegative) {
    room.Put(Member(30, 4, 1, kAdminManager));
    room.Put(Member(31, 4, 1));
    list->AddMemberRow(30);
    list->AddMemberRow(31);
    // Only 30 is a manager, and ShowManagers returns 1 for the one manager it lists.
    EXPECT_EQ(1, list->ManagerCount());
    EXPECT_EQ(1, list->ShowManagers());
    list->ShowAll();
    // Removing the manager drops the count to 0; a second removal fails and leaves it at 0.
    EXPECT_TRUE(list->RemoveMemberRow(30));
    EXPECT_EQ(0, list->ManagerCount());
    EXPECT_FALSE(list->RemoveMemberRow(30));
    EXPECT_EQ(0, list->ManagerCount());
    // a manager listed without being counted (row-only batch) and then removed
    list->AddMemberRowBatch(30, true);
    // The row-only add never counted him, so removing his row must not decrement the count either.
    EXPECT_TRUE(list->RemoveMemberRow(30));
    EXPECT_EQ(0, list->ManagerCount());
    // removing a known user without a row drops only his known entry
    list->SetManagersOnly(1);
    // With managers only shown, 31 is known but has no row.
    list->ShowManagers();
    EXPECT_EQ(1, list->KnownCount());
    EXPECT_FALSE(list->RemoveMemberRow(31));
    EXPECT_EQ(0, list->KnownCount());
    list->ClearMembers();
    EXPECT_EQ(0, list->ManagerCount());
}

TEST_F(ListFixture, StealthRuleHoldsOnEveryPathThatListsMembers) {
    room.Put(Member(40, 4, 2, kAdminManager, 0, false, true, "ghost"));  // hidden manager
    room.Put(Member(41, 4, 2, kAdminNone, 0, false, false, "plain"));
    struct Path {
        const char* what;
        std::function<void(CMemberList1&)> run;
    };
    // Each path is one way a member reaches the rows: single add, batch add, row-only batch add,
    // showing all, showing managers, a search, and an empty search. Hidden manager 40 must come
    // out the same on each.
    const Path paths[] = {
        {"AddMemberRow", [](CMemberList1& l) { l.AddMemberRow(40), l.AddMemberRow(41); }},
        {"AddMemberRowBatch", [](CMemberList1& l) { l.AddMemberRowBatch(40, false), l.AddMemberRowBatch(41, false); }},
        {"AddMemberRowBatch row only",
         [](CMemberList1& l) { l.AddMemberRowBatch(40, true), l.AddMemberRowBatch(41, true); }},
        {"ShowAll",
         [](CMemberList1& l) { l.AddMemberRowBatch(40, false), l.AddMemberRowBatch(41, false), l.ShowAll(); }},
        {"ShowManagers", [](CMemberList1& l) { l.AddMemberRowBatch(40, false), l.ShowManagers(); }},
        {"FilterMembers",
         [](CMemberList1& l) { l.AddMemberRowBatch(40, false), l.AddMemberRowBatch(41, false), l.FilterMembers("4"); }},
        {"FilterMembers empty", [](CMemberList1& l) { l.AddMemberRowBatch(40, false), l.FilterMembers(""); }},
    };
    // The viewer's own admin value decides: hidden member 40 is listed only when the viewer is a
    // manager.
    for (int selfAdmin : {kAdminNone, kAdminManager}) {
        room.users[1].admin = selfAdmin;
        for (const Path& path : paths) {
            // Each path starts from an empty list, so rows left by the previous path don't count.
            list->ClearMembers();
            path.run(*list);
            bool listed = list->RowIndexOf(40) >= 0;
            EXPECT_EQ(selfAdmin == kAdminManager, listed) << path.what << " self admin " << selfAdmin;
        }
    }
    // the user himself is listed even when hidden
    room.users[1].admin = kAdminNone;
    room.users[1].stealth = true;
    list->ClearMembers();
    // The viewer's own record is listed although hidden; as the only row, it sits at index 0.
    EXPECT_TRUE(list->AddMemberRow(1));
    EXPECT_EQ(0, list->RowIndexOf(1));
}

TEST(MemberListDpi, RowHeightAndFontByDpi) {
    // The pairs fix the font steps: 96 gives 22, 140 and 144 both give 30, 200 and 240 both give
    // 34, and 241 gives 36.
    const std::pair<int, int> fonts[] = {{96, 22},  {100, 24}, {120, 26}, {140, 30}, {144, 30},
                                         {180, 32}, {200, 34}, {240, 34}, {241, 36}};
    for (auto [dpi, height] : fonts) EXPECT_EQ(height, CMemberList1::FontHeightForDpi(dpi)) << dpi;
    FakeRoom room;
    // Built under 144 DPI, the list must have a 45-pixel row, a 30-pixel font, a 16-pixel scroll
    // bar and a medium-weight row font.
    ScopedDpi dpi(144);
    CMemberList1 list(&room);
    EXPECT_EQ(45, list.RowHeight());
    EXPECT_EQ(30, list.FontHeight());
    EXPECT_EQ(16, list.ScrollBar()->BarWidth());
    EXPECT_EQ(QFont::Medium, list.RowFont().weight());
}

TEST_F(ListFixture, SelectUserScrollsHimIntoView) {
    list->SetBatch(true);
    for (int id = 100; id < 200; ++id) {
        // Level 1000 - id makes rank fall as id rises, so rows come in id order and 180 sits at
        // index 80.
        room.Put(Member(id, 4, 1000 - id));  // listed in id order
        list->AddMemberRowBatch(id, false);
    }
    list->SetBatch(false);
    // A hundred rows exceed the 300-pixel height, so there is a thumb and selecting a low row has
    // to scroll.
    ASSERT_TRUE(list->ScrollBar()->HasThumb());
    EXPECT_TRUE(list->SelectUser(180));
    const int index = list->RowIndexOf(180);
    EXPECT_EQ(80, index);
    // Number of whole rows that fit in 300 pixels. The selected row must lie between FirstRow and
    // FirstRow + slotCount - 1.
    const int slotCount = 300 / list->RowHeight();
    EXPECT_LE(list->FirstRow(), index);
    EXPECT_LT(index, list->FirstRow() + slotCount);
    EXPECT_TRUE(list->RowAt(index)->selected);
    // Selecting another user clears the previous row's flag and scrolls back to the top for row 0.
    EXPECT_TRUE(list->SelectUser(100));
    EXPECT_FALSE(list->RowAt(index)->selected);
    EXPECT_EQ(0, list->FirstRow());
    // An id without a row returns false.
    EXPECT_FALSE(list->SelectUser(5000));
    // the thumb never leaves its track
    list->ScrollBar()->ScrollTo(100000);
    // Scrolling far past the end clamps the thumb to the bottom of its 300-pixel track, and the
    // visible rows to the last row.
    EXPECT_EQ(300 - list->ScrollBar()->ThumbLength(), list->ScrollBar()->ThumbTop());
    EXPECT_LE(list->FirstRow() + slotCount, 100);
}

TEST_F(ListFixture, MouseSelectsOpensMenuVideoAndCard) {
    for (int id : {50, 51, 52}) {
        // Levels 50, 49 and 48 list users 50, 51 and 52 in that order, at slots 0, 1 and 2.
        room.Put(Member(id, 4, 100 - id));
        list->AddMemberRow(id);
    }
    const int rh = list->RowHeight();
    // Sends a mouse event straight to the list at a local point, with the matching global point.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QMouseEvent event(type, at, list->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &event);
    };
    // Points sit 5 pixels into a slot: rh + 5 is slot 1 and 2*rh + 5 is slot 2.
    send(QEvent::MouseButtonPress, Qt::LeftButton, {20, rh + 5});
    EXPECT_EQ(51, list->SelectedUser());
    EXPECT_EQ(1, list->CurrentRow());
    send(QEvent::MouseButtonPress, Qt::LeftButton, {20, rh + 5});  // already selected: no second call
    // A right press on slot 2 first selects 52, then asks for its menu.
    send(QEvent::MouseButtonPress, Qt::RightButton, {20, 2 * rh + 5});
    // Per the expected calls, a double click on slot 0 asks for a private video of 50 and selects
    // nobody.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, {20, 5});
    // At x 150 the pointer is inside the card band (x 120 to 260 at 96 DPI), so a card shows at
    // the slot top 2*rh. At x 50 it is outside, so the card hides.
    send(QEvent::MouseMove, Qt::NoButton, {150, 2 * rh + 5});
    send(QEvent::MouseMove, Qt::NoButton, {50, 2 * rh + 5});
    send(QEvent::MouseButtonPress, Qt::LeftButton, {20, 10 * rh});  // empty slot
    const std::vector<std::string> expected = {
        "select 51", "select 52", "menu 52", "video 50", "card 52 at " + std::to_string(2 * rh), "hide card"};
    EXPECT_EQ(expected, room.calls);
    // The hover stays on the slot of the last move, 2.
    EXPECT_EQ(2, list->HoverSlot());
}

TEST_F(ListFixture, ClearRowsKillsTheRoomTimers) {
    // Load and refresh timers set at 600 and 30000 ms; ClearRows(true) must stop both.
    list->SetListTimer(CMemberList1::kTimerLoad, 600);
    list->SetListTimer(CMemberList1::kTimerRefresh, 30000);
    list->ClearRows(true);
    EXPECT_FALSE(list->HasListTimer(CMemberList1::kTimerLoad));
    EXPECT_FALSE(list->HasListTimer(CMemberList1::kTimerRefresh));
}

// The program's own skin folder for the time of a test: rows are drawn with the pictures that ship.
struct ShippedSkin {
    // A default member initialiser runs before the constructor body, so the old paths are saved
    // before being replaced. The destructor restores them.
    WorkingPaths old = GetWorkingPaths();
    ShippedSkin() {
        WorkingPaths paths = old;
        paths.skinFolder = LH_SOURCE_SKIN_DIR;
        SetWorkingPaths(paths);
    }
    ~ShippedSkin() { SetWorkingPaths(old); }
};

// The commonest opaque colour of a skin picture other than white: the colour that says the picture was drawn.
QRgb MainColour(const std::string& name) {
    QImage picture(QString::fromStdString(std::string(LH_SOURCE_SKIN_DIR) + "/" + name));
    std::map<QRgb, int> counts;
    // Converting to ARGB32 makes pixel() carry alpha for any source format.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // Only fully opaque, non-white pixels are counted.
            if (qAlpha(p) == 255 && p != qRgb(255, 255, 255)) ++counts[p];
        }
    QRgb best = 0;
    int most = 0;
    // std::map iterates in ascending QRgb order and only a strictly larger count wins, so a tie
    // goes to the smaller value. A picture with no counted pixel gives 0.
    for (auto [colour, n] : counts)
        if (n > most) best = colour, most = n;
    return best;
}

// Every picture a member row or a seat names ships at its size and at twice its size.
TEST(SkinPictures, RowAndSeatPicturesShipAtOneAndTwoTimes) {
    // Logical size of each picture; the @2x file must be exactly twice that size.
    const std::pair<const char*, QSize> pictures[] = {
        {"Head/idb_video.png", {16, 16}}, {"Head/public.png", {16, 16}},     {"Head/prio.png", {16, 16}},
        {"Head/vip.png", {16, 16}},       {"Head/phone.png", {16, 16}},      {"Head/kefu.gif", {26, 16}},
        {"Head/admin6.png", {26, 16}},    {"Head/male-small.png", {16, 16}}, {"Head/female-small.png", {16, 16}},
        {"Head/shizhu.png", {18, 16}},    {"Head/fushizhu.png", {18, 16}},   {"Head/guanli.png", {18, 16}},
        {"Head/phoneuser.gif", {16, 16}}, {"Head/king.gif", {16, 16}},       {"Head/queen.gif", {16, 16}},
        {"room/sitename.png", {100, 50}},
    };
    std::set<QRgb> colours;
    for (auto [name, size] : pictures) {
        SCOPED_TRACE(name);
        const std::string path = std::string(LH_SOURCE_SKIN_DIR) + "/" + name;
        const std::size_t dot = path.find_last_of('.');
        QImageReader one(QString::fromStdString(path));
        QImageReader two(QString::fromStdString(path.substr(0, dot) + "@2x" + path.substr(dot)));
        // a ".gif" must really be a GIF: readers that trust the name get nothing from a PNG in disguise
        EXPECT_EQ(QByteArray(path.substr(dot + 1).c_str()), one.format());
        const QImage small = one.read(), large = two.read();
        ASSERT_FALSE(small.isNull()) << one.errorString().toStdString();
        ASSERT_FALSE(large.isNull()) << two.errorString().toStdString();
        EXPECT_EQ(size, small.size());
        EXPECT_EQ(size * 2, large.size());
        EXPECT_TRUE(small.hasAlphaChannel());
        // Pixel (0,0) of the one-times picture must be fully transparent.
        EXPECT_EQ(0, qAlpha(small.convertToFormat(QImage::Format_ARGB32).pixel(0, 0))) << "corners are transparent";
        colours.insert(MainColour(name));
    }
    // Every main colour is distinct, so finding one in a row identifies which icon was drawn
    // there.
    EXPECT_EQ(std::size(pictures), colours.size()) << "each picture tells itself apart from the others";
}

TEST_F(ListFixture, RowBackgroundsAndLookAt144Dpi) {
    ShippedSkin skin;
    // The viewer becomes an owner before Make, so the list draws for a manager viewer, which lets
    // the hidden member show.
    room.Put(Member(1, 4, 1, kAdminOwner, 0, false, false, "me"));
    Make(144, 450, 300);
    // Make's ScopedDpi ended when Make returned, so 144 DPI is set again for the adds and drawing
    // below.
    ScopedDpi dpi(144);
    room.Put(Member(60, 4, 5, kAdminNone, 1, false, false, "king"));
    room.Put(Member(61, 5, 3, kAdminDeputy, 0, false, false, "deputy"));
    room.Put(Member(62, 3, 2, kAdminNone, 0, false, true, "hidden"));
    room.Put(Member(63, 4, 1, kAdminNone, 0, true, false, "robot"));
    room.Put(Member(64, 1, 1, kAdminNone, 0, false, false, "guest"));
    for (int id : {1, 60, 61, 62, 63, 64}) list->AddMemberRow(id);
    list->SelectUser(61);
    const QImage& bitmap = list->Bitmap();
    SaveScreenshot(bitmap, "memberlist_144");
    const int rh = list->RowHeight();
    ASSERT_EQ(45, rh);
    // Background samples are taken 30 pixels from the right edge, 2 pixels into each row.
    const int x = bitmap.width() - 30;
    // rows: king 60, owner 1 (7901), deputy 61, hidden 62, guest 64, robot 63
    EXPECT_EQ((Ids{60, 1, 61, 62, 64, 63}), list->RowUserIds());
    // The king is row 0 and the viewer's own row is 1. The selected deputy in row 2 has the
    // selection colour, and row 3 matches row 1.
    EXPECT_EQ(qRgb(248, 248, 248), bitmap.pixel(x, 0 * rh + 2));
    EXPECT_EQ(qRgb(229, 240, 250), bitmap.pixel(x, 1 * rh + 2));
    EXPECT_EQ(qRgb(80, 178, 247), bitmap.pixel(x, 2 * rh + 2));
    EXPECT_EQ(qRgb(229, 240, 250), bitmap.pixel(x, 3 * rh + 2));
    // 6*rh + 5 lies below the six rows and must stay white.
    EXPECT_EQ(qRgb(255, 255, 255), bitmap.pixel(x, 6 * rh + 5)) << "below the last row";
    // the hidden user's nickname is drawn in green for the manager looking at him
    bool green = false;
    for (int px = 0; px < bitmap.width(); ++px)
        for (int py = 3 * rh; py < 4 * rh; ++py) green = green || bitmap.pixel(px, py) == qRgb(134, 245, 139);
    EXPECT_TRUE(green);
    // icons: the owner's manager icon in row 1, the king's throne icon in row 0, the customer-service icon in row 3
    auto rowHas = [&](int rowIndex, QRgb colour) {
        for (int px = 0; px < bitmap.width(); ++px)
            for (int py = rowIndex * rh; py < (rowIndex + 1) * rh; ++py)
                if (bitmap.pixel(px, py) == colour) return true;
        return false;
    };
    EXPECT_TRUE(rowHas(1, MainColour("Head/shizhu.png")));
    EXPECT_TRUE(rowHas(0, MainColour("Head/king.gif")));
    EXPECT_TRUE(rowHas(3, MainColour("Head/kefu.gif")));
    // The king's row must not carry the owner icon.
    EXPECT_FALSE(rowHas(0, MainColour("Head/shizhu.png")));
    EXPECT_TRUE(rowHas(2, MainColour("Head/fushizhu.png")));
    // gender: every member here is 0 but the king
    room.users[60].gender = 1;
    list->RefreshMemberUi(60);
    const QImage& again = list->Bitmap();
    auto rowHasIn = [&](const QImage& image, int rowIndex, QRgb colour) {
        for (int px = 0; px < image.width(); ++px)
            for (int py = rowIndex * rh; py < (rowIndex + 1) * rh; ++py)
                if (image.pixel(px, py) == colour) return true;
        return false;
    };
    EXPECT_TRUE(rowHasIn(again, 0, MainColour("Head/male-small.png")));
    EXPECT_FALSE(rowHasIn(again, 0, MainColour("Head/female-small.png")));
    EXPECT_TRUE(rowHasIn(again, 2, MainColour("Head/female-small.png")));
}

// A screen that scales by 2: the bitmap has twice the pixels and the rows land at their logical places.
TEST_F(ListFixture, BitmapCarriesTheScreensPixelRatio) {
    struct DoubleRatioList : CMemberList1 {
        using CMemberList1::CMemberList1;
        // Makes the widget report a device pixel ratio of 2. The scaled metric is 2 times
        // devicePixelRatioFScale, the factor Qt applies to scaled ratios.
        int metric(PaintDeviceMetric m) const override {
            if (m == PdmDevicePixelRatio) return 2;
            if (m == PdmDevicePixelRatioScaled) return 2 * static_cast<int>(devicePixelRatioFScale());
            return CMemberList1::metric(m);
        }
    };
    auto sharp = std::make_unique<DoubleRatioList>(&room);
    sharp->resize(300, 200);
    QResizeEvent resize(sharp->size(), QSize());
    QApplication::sendEvent(sharp.get(), &resize);
    room.Put(Member(90, 4, 1, kAdminNone, 0, false, false, "a"));
    room.Put(Member(91, 4, 1, kAdminNone, 0, false, false, "b"));
    sharp->AddMemberRow(90);
    sharp->AddMemberRow(91);
    const QImage& bitmap = sharp->Bitmap();
    // A 300x200 widget gives a 600x400 bitmap tagged with ratio 2.
    EXPECT_EQ(QSize(600, 400), bitmap.size());
    EXPECT_EQ(2.0, bitmap.devicePixelRatio());
    const int rh = sharp->RowHeight();
    // Logical point (270, y) is device pixel (540, 2y).
    EXPECT_EQ(qRgb(248, 248, 248), bitmap.pixel(2 * 270, 2 * 2));
    EXPECT_EQ(qRgb(229, 240, 250), bitmap.pixel(2 * 270, 2 * (rh + 2)));
    // 2*(2*rh) - 2 is two device pixels above the end of row 1; the next check is two pixels below
    // it, in the empty area.
    EXPECT_EQ(qRgb(229, 240, 250), bitmap.pixel(2 * 270, 2 * (2 * rh) - 2));
    EXPECT_EQ(qRgb(255, 255, 255), bitmap.pixel(2 * 270, 2 * (2 * rh) + 2)) << "below the last row";
}

// The card band covers the name and number columns, which are half as wide again at 144 DPI.
TEST_F(ListFixture, CardBandFollowsTheDpi) {
    room.Put(Member(95, 4, 1, kAdminNone, 0, false, false, "a"));
    struct Case {
        int dpi, x;
        bool card;
    } cases[] = {{96, 119, false},  {96, 120, true},  {96, 260, true},  {96, 261, false},
                 {144, 150, false}, {144, 180, true}, {144, 390, true}, {144, 391, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, x " << c.x);
        // Each case rebuilds the list at its DPI, with one row at slot 0.
        Make(c.dpi, 500, 300);
        list->AddMemberRow(95);
        room.calls.clear();
        QMouseEvent move(QEvent::MouseMove, QPointF(c.x, 5), QPointF(c.x, 5), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.get(), &move);
        // A move in row 0 makes exactly one call: a card at top 0 inside the band, a hide outside
        // it.
        ASSERT_EQ(1u, room.calls.size());
        EXPECT_EQ(c.card ? "card 95 at 0" : "hide card", room.calls[0]);
    }
}

// Smooth wheels send fractions of a notch; they scroll once they add up to one, and a turn back starts afresh.
TEST_F(ListFixture, WheelStepsUnderANotchAddUp) {
    for (int id = 100; id < 160; ++id) {
        room.Put(Member(id, 4, 1));
        list->AddMemberRow(id);
    }
    // Sends one vertical wheel step and returns the thumb position; 120 is one notch.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.get(), &event);
        return list->ScrollBar()->ThumbTop();
    };
    const int top = list->ScrollBar()->ThumbTop();
    // -40 twice adds up to -80, still under a notch, so nothing moves; the third step makes -120.
    EXPECT_EQ(top, wheel(-40));
    EXPECT_EQ(top, wheel(-40));
    const int down = wheel(-40);
    EXPECT_GT(down, top) << "three thirds of a notch scroll like one";
    // -119 is one short of a notch, so nothing moves.
    EXPECT_EQ(down, wheel(-119));
    // A positive step after a negative remainder discards the remainder. +60 and +59 sum to 119,
    // so only the +1 completing 120 scrolls back up to the start.
    EXPECT_EQ(down, wheel(60)) << "turning back drops the part notch going down";
    EXPECT_EQ(down, wheel(59));
    EXPECT_EQ(top, wheel(1));
    // -240 is two notches and scrolls at once.
    EXPECT_GT(wheel(-240), down) << "two notches at once";
}

}  // namespace

namespace {

TEST_F(ListFixture, ResortAndRefreshFollowTheRoomRecord) {
    room.Put(Member(70, 4, 5, kAdminNone, 0, false, false, "anna"));
    room.Put(Member(71, 4, 2, kAdminNone, 0, false, false, "ben"));
    list->AddMemberRow(70);
    list->AddMemberRow(71);
    EXPECT_EQ((Ids{70, 71}), list->RowUserIds());
    room.users[71].admin = kAdminOwner;
    // The owner rank moves 71 above 70 and adds one manager.
    list->ResortMember(71);
    EXPECT_EQ((Ids{71, 70}), list->RowUserIds());
    EXPECT_EQ(1, list->ManagerCount());
    room.users[71].admin = kAdminNone;
    list->ResortMember(71);
    // A second resort after the demotion must not count the manager off twice.
    list->ResortMember(71);
    EXPECT_EQ((Ids{70, 71}), list->RowUserIds());
    EXPECT_EQ(0, list->ManagerCount());

    room.users[70].nickname.Set("anna2");
    room.users[70].level = 1;  // would rank lower, but a refresh does not move the row
    // A refresh redraws the row from the room record: the new nickname shows, and the row stays at
    // index 0.
    list->RefreshMemberUi(70);
    EXPECT_EQ(u"anna2", list->RowAt(0)->nicknameW);
    EXPECT_EQ(70, list->RowAt(0)->userId);
}

TEST_F(ListFixture, TraceLines) {
    std::vector<std::string> lines;
    // Trace output goes into lines and is reset to null before the checks.
    SetTraceOutput([&](const std::string& line) { lines.push_back(line); });
    room.Put(Member(80, 4, 1));
    room.Put(Member(81, 4, 1, kAdminNone, 0, true));  // robot
    room.Put(Member(82, 4, 1));
    list->AddMemberRow(80);
    list->AddMemberRowBatch(81, false);
    list->AddMemberRowBatch(82, false);
    list->RemoveMemberRow(80);
    list->ClearMembers();
    SetTraceOutput(nullptr);
    auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    // AA marks a single add and BB a batch add; a robot added in a batch writes no BB line.
    EXPECT_TRUE(has("AA user:80 into ctrl memberlist"));
    EXPECT_FALSE(has("BB user:81 into ctrl memberlist")) << "robots join quietly";
    EXPECT_TRUE(has("BB user:82 into ctrl memberlist"));
    EXPECT_TRUE(has("userid:80 delete ctrl memberlist"));
    EXPECT_TRUE(has("CMemberList1::clear begin"));
}

// Joins sent one by one each take a turn of the event loop: the list paints at frame pace, not once per join,
// and the last change is painted all the same.
TEST_F(ListFixture, ChangesInSeparateLoopTurnsPaintAtFramePaceAndTheLastIsPainted) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    // The list is shown, and the test waits up to 3 s for a first paint, so later counts start
    // from a painted state.
    list->show();
    list->installEventFilter(&counter);
    QElapsedTimer shown;
    shown.start();
    while (counter.paints == 0 && shown.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GT(counter.paints, 0) << "a shown list paints";

    constexpr int kJoins = 200;
    // Records are put in the room first, so the timed loop covers only AddMemberRow and one loop
    // turn per join.
    for (int id = 100; id < 100 + kJoins; ++id) room.Put(Member(id, 4, id % 7));
    counter.paints = 0;
    int paintsBeforeLast = 0;
    QElapsedTimer burst;
    burst.start();
    for (int id = 100; id < 100 + kJoins; ++id) {
        list->AddMemberRow(id);
        // Paints seen before this join's loop turn; after the last iteration, it holds the count
        // before the final turn.
        paintsBeforeLast = counter.paints;
        QApplication::processEvents();  // one turn, as one sent join gets
    }
    const qint64 ms = burst.elapsed();
    // At most one paint per 16 ms plus 2: a 1000 ms burst may paint at most 64 times.
    EXPECT_LE(counter.paints, ms / 16 + 2) << kJoins << " changes in " << ms << " ms";
    QElapsedTimer settle;
    settle.start();
    // Waits up to 1 s for a paint after the final join, proving the last change is not dropped.
    while (counter.paints == paintsBeforeLast && settle.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GT(counter.paints, paintsBeforeLast) << "the last change is painted";
    EXPECT_EQ(kJoins, list->RowCount());
    // The filter is removed before counter, a local object, goes out of scope.
    list->removeEventFilter(&counter);
}

TEST(CustomList, ReportsMouseLeaveAsMemberItemLeave) {
    auto* root = new dui::CHorizontalLayoutUI;
    auto* list = new UICustomList;
    list->SetName("members");
    list->SetFixedWidth(100);
    root->Add(list);
    root->Add(new dui::CControlUI);
    Harness h(root, {300, 100});
    // Moves into the list at x 50, then out to x 250 in the other control. One leave must be
    // reported under the list's name.
    h.pm.OnMouseMove({50, 50});
    h.pm.OnMouseMove({250, 50});
    EXPECT_EQ(1, h.Count("memberitemleave:members"));
}

}  // namespace
