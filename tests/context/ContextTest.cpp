// The session context: one instance, shared maps under concurrent use, red packets, profile fields, theme rules
// and the message numbers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/Messages.h"
#include "context/PushPayload.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Builds a MemberInfo with only the id and nickname set, so every other field keeps its default;
// the concurrency test relies on level starting from that default when it expects exactly 1 after
// one increment.
MemberInfo User(int id, const std::string& nickname) {
    MemberInfo user;
    user.userId = id;
    user.nickname.Set(nickname);
    return user;
}

// Concatenates piece the given number of times; with "灯" (three UTF-8 bytes) or "é" (two) it makes
// strings whose byte length is a known multiple, so the truncation tests can predict where a
// whole-character cut lands.
std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

}  // namespace

// GetSessionContext must hand out the same pointer from the main thread and from eight threads
// racing on their first call.
TEST(SessionContext, IsOneObjectForTheProcess) {
    SessionContext* first = GetSessionContext();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, GetSessionContext());
    std::vector<SessionContext*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector sized beforehand, so the threads share no
    // writes and the vector never reallocates under them.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = GetSessionContext(); });
    for (auto& t : threads) t.join();
    for (SessionContext* s : seen) EXPECT_EQ(first, s);
    EXPECT_EQ(65001, first->codePage);
}

// The first context is built before any config.ini exists and must fall back to skin 0 and the
// built-in theme; the second is built after the file is written, so construction itself must read
// skinid.
TEST(SessionContext, ConstructionReadsSkinIdAndChoosesDpi) {
    TempDir dir;
    // Both working paths sit inside the temporary directory, so the skin folder and config.ini
    // looked up by the context resolve there too.
    SetWorkingPaths(ComputeWorkingPaths((dir.path() / "lh").string(), (dir.path() / "docs").string()));
    {
        SessionContext context;
        EXPECT_EQ(0, context.SkinId());
        EXPECT_EQ(u"#FF4998DA", context.CurrentTheme().primary);
        // The default background lies under a skin folder beside the "lh" directory rather than
        // inside it.
        EXPECT_EQ(platform::Utf8ToUtf16((dir.path() / "skin" / "hall" / "mainbk.png").string()),
                  context.DefaultBackgroundPath());
        EXPECT_TRUE(context.RoomIds().empty());
        // No login server host is filled in by construction; the index 2 shows the table has at
        // least three entries.
        EXPECT_EQ("", context.loginServers[2].host);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes
    // config.ini before the next context reads it.
    std::ofstream(dir.path() / "config.ini") << "[default]\nskinid=3\n";
    SessionContext context;
    EXPECT_EQ(3, context.SkinId());
}

// A display stub returning fixed numbers so each test case decides the width and scale the context
// sees; the height is not varied.
class FixedDisplay : public platform::DisplayInfo {
  public:
    FixedDisplay(int screenWidth, double scale) : screenWidth_(screenWidth), scale_(scale) {}
    int WorkAreaWidth() const override { return screenWidth_; }
    int WorkAreaHeight() const override { return 1000; }
    int ScreenWidth() const override { return screenWidth_; }
    double DisplayScale() const override { return scale_; }

  private:
    int screenWidth_;
    double scale_;
};

// The cases show that width alone can change the outcome: 2560 px at 100 % expects 150, while 1920
// px at 100 % expects 96 and at 150 % expects 144.
TEST(SessionContext, DpiComesFromTheDisplayItIsBuiltOn) {
    struct Case {
        int screenWidth;
        double scale;
        int dpi;
    };
    const Case cases[] = {{2560, 1.0, 150}, {1920, 1.5, 144}, {1920, 1.0, 96}};
    for (const Case& c : cases) {
        // The display must be installed before the context is built, since dpi is chosen during
        // construction and not read again later.
        platform::SetDisplayInfo(std::make_shared<FixedDisplay>(c.screenWidth, c.scale));
        SessionContext context;
        EXPECT_EQ(c.dpi, context.dpi) << c.screenWidth << " px at " << c.scale * 100 << " %";
    }
    // Replaces the last FixedDisplay with nullptr so contexts built by later tests do not pick up
    // the stub.
    platform::SetDisplayInfo(nullptr);
}

// Themes 1 to 3 are added beside the built-in theme 0; an id with no record yields an empty theme
// instead of falling back to theme 0.
TEST(SessionContext, ThemeOfTheSkinIdNeedsAnIdBelowTheTableSize) {
    SessionContext context;
    for (int id = 1; id <= 3; ++id) {
        ThemeRecord theme;
        theme.id = id;
        // Appends the digit for id to "#FF00000", giving "#FF000001" to "#FF000003", so each theme
        // has a colour that tells it apart.
        theme.primary = u"#FF00000" + std::u16string(1, static_cast<char16_t>(u'0' + id));
        context.PutTheme(theme);
    }
    context.SetSkinId(2);
    EXPECT_EQ(u"#FF000002", context.CurrentTheme().primary);
    context.SetSkinId(7);  // keys 0..3 only
    // Looking up id 7 returns a default ThemeRecord, and PrimaryColour follows the same empty
    // result.
    EXPECT_EQ(u"", context.CurrentTheme().primary);
    EXPECT_EQ(u"", context.PrimaryColour());
    EXPECT_EQ(4u, context.ThemeCount());  // reading never adds a record

    // A catalog theme replaces one with the same id.
    ThemeRecord replacement;
    replacement.id = 2;
    replacement.primary = u"#FFABCDEF";
    // Putting id 2 again overwrites the stored record, so the count stays at 4 and the new colour
    // wins.
    context.PutTheme(replacement);
    context.SetSkinId(2);
    EXPECT_EQ(u"#FFABCDEF", context.PrimaryColour());
    EXPECT_EQ(4u, context.ThemeCount());

    ThemeRecord builtIn;
    // The built-in theme 0 keeps its fixed image bounds and main image after the catalog puts
    // around it.
    ASSERT_TRUE(context.FindTheme(0, &builtIn));
    EXPECT_EQ(1040, builtIn.imageRight);
    EXPECT_EQ(300, builtIn.imageBottom);
    EXPECT_EQ(u"mainbk.png", builtIn.mainImage);
}

// Each profile URL field holds at most 255 UTF-16 units; an over-long value makes SetProfileUrl
// return false yet still stores its first 255 units.
TEST(SessionContext, ProfileUrlFieldsHoldAt255Units) {
    SessionContext context;
    EXPECT_TRUE(context.SetProfileUrl(ProfileUrl::RequestApiUrl, u"http://127.0.0.1:8080"));
    // UrlUtf8 converts the stored UTF-16 value back to UTF-8; an ASCII value comes out byte for
    // byte.
    EXPECT_EQ("http://127.0.0.1:8080", context.UrlUtf8(ProfileUrl::RequestApiUrl));
    EXPECT_FALSE(context.SetProfileUrl(ProfileUrl::LotteryRuleUrl, std::u16string(400, u'x')));
    EXPECT_EQ(255u, context.Url(ProfileUrl::LotteryRuleUrl).size());
    EXPECT_TRUE(context.SetProfileUrl(ProfileUrl::LotteryRuleUrl, u"short"));  // a shorter value leaves no tail
    EXPECT_EQ(u"short", context.Url(ProfileUrl::LotteryRuleUrl));
    // A field that was never set reads as empty.
    EXPECT_EQ(u"", context.Url(ProfileUrl::WwwPage));
}

// Eight threads each handle 500 users with ids 1 to 4000, spread over five rooms by id % 5 + 1,
// and every change goes through the context's own update calls so no increment, member or seat may
// be lost.
TEST(SessionContext, DirectoryAndRoomsStayConsistentUnderConcurrentUse) {
    SessionContext context;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    constexpr int kRooms = 5;
    // Rooms must exist before the threads start: AddRoomMember fails for a room that was never
    // opened, as the reset test shows.
    for (int room = 1; room <= kRooms; ++room) context.SetRoomWindow(room, 1000 + room);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&context, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Thread t takes ids t*500+1 to t*500+500, so no two threads touch the same user;
                // rooms, however, are shared by all threads.
                int id = t * kPerThread + i + 1;
                int room = id % kRooms + 1;
                context.PutUser(User(id, "u" + std::to_string(id)));
                ASSERT_TRUE(context.AddRoomMember(room, User(id, "m")));
                // UpdateUser and UpdateRoom run the lambda on the stored entry and return false
                // when the id is unknown, so each edit is applied where it is kept and not to a
                // copy read earlier.
                ASSERT_TRUE(context.UpdateUser(id, [](MemberInfo& u) { u.level += 1; }));
                ASSERT_TRUE(context.UpdateRoom(room, [id](RoomEntry& r) {
                    PushPayload seat;
                    seat.word0 = SEAT_PUBLIC;
                    seat.SetA(std::to_string(id));
                    r.seats.push_back(seat);
                }));
                // Removing every even id from its room leaves half the members while the seats
                // pushed for those ids stay.
                if (id % 2 == 0) ASSERT_TRUE(context.RemoveRoomMember(room, id));
                MemberInfo found;
                ASSERT_TRUE(context.FindUser(id, &found));
                // Level 1 means the directory entry this thread put was incremented exactly once
                // and not replaced by another thread's write.
                ASSERT_EQ(1, found.level);
                ASSERT_EQ(1000 + room, static_cast<int>(context.RoomWindow(room)));
                // Each of the 4000 iterations adds one coin to the shared self user; the final
                // total checks that no increment was lost to a race.
                context.UpdateSelfUser([](SelfUser& self) { self.coins += 1; });
            }
        });
    }
    for (auto& t : threads) t.join();

    // Every distinct id put must still be in the directory afterwards.
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kPerThread), context.UserCount());
    std::size_t members = 0, seats = 0;
    for (int room = 1; room <= kRooms; ++room) {
        RoomEntry entry;
        ASSERT_TRUE(context.CopyRoom(room, &entry));
        members += entry.members.size();
        seats += entry.seats.size();
        for (const auto& member : entry.members) EXPECT_EQ(1, member.first % 2);  // even ids were removed
    }
    // 4000 members added minus the 2000 even ids removed leaves 2000 across the five rooms.
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kPerThread / 2), members);
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kPerThread), seats);
    EXPECT_EQ(kThreads * kPerThread, context.GetSelfUser().coins);
}

// A room that was never opened has window 0 and rejects member adds and plain updates; UpdateRoom
// with true as its third argument creates the entry first.
TEST(SessionContext, RoomResetEmptiesListsAndKeepsTheEntry) {
    SessionContext context;
    EXPECT_EQ(0u, context.RoomWindow(9));  // not open: no window
    EXPECT_FALSE(context.AddRoomMember(9, User(1, "a")));
    EXPECT_FALSE(context.UpdateRoom(9, [](RoomEntry&) {}));
    ASSERT_TRUE(context.UpdateRoom(
        9,
        [](RoomEntry& r) {
            r.window = 77;
            r.name = "大厅";
            r.greeting = u"欢迎";
            r.locked = true;
            r.managers.emplace_back();
            r.blacklist.emplace_back();
            r.seats.emplace_back();
            r.siege.word0 = 9;
        },
        true));
    ASSERT_TRUE(context.AddRoomMember(9, User(1, "a")));
    // ResetRoom clears the window, member, seat, manager and blacklist lists and the siege
    // payload, but keeps the entry itself and its name.
    context.ResetRoom(9);
    RoomEntry entry;
    ASSERT_TRUE(context.CopyRoom(9, &entry));
    EXPECT_EQ(0u, entry.window);
    EXPECT_TRUE(entry.members.empty() && entry.seats.empty() && entry.managers.empty() && entry.blacklist.empty());
    EXPECT_EQ(0, entry.siege.word0);
    EXPECT_EQ("大厅", entry.name);
    // Only room 9 was created, so the id list holds that one room after the reset.
    EXPECT_EQ(std::vector<std::int32_t>{9}, context.RoomIds());
}

// A red packet is stored on announcement with amount "0", then marked grabbed with the amount as
// text; unknown ids make every call return false, and FindRedPacket accepts nullptr when only
// existence is asked.
TEST(SessionContext, RedPacketListFollowsAnnouncementAndGrab) {
    SessionContext context;
    RedPacketEntry packet;
    packet.id = 501;
    packet.state = RED_PACKET_ANNOUNCED;
    packet.account.Set("10086");
    packet.category.Set("lucky");
    packet.nickname.Set(Repeat("灯", 30));  // 90 bytes into a 64-byte field
    context.AddRedPacket(packet);

    RedPacketEntry stored;
    ASSERT_TRUE(context.FindRedPacket(501, &stored));
    // Before any grab the amount reads "0".
    EXPECT_EQ("0", stored.amount.str());
    // 21 characters take 63 bytes; a 22nd would need 66, over the 64-byte field, so the cut falls
    // on a character boundary.
    EXPECT_EQ(Repeat("灯", 21), stored.nickname.str());  // 63 bytes: whole characters only

    // The amount is above the 32-bit range and must come back as the full decimal text.
    EXPECT_TRUE(context.SetRedPacketGrabbed(501, 12345678901LL));
    ASSERT_TRUE(context.FindRedPacket(501, &stored));
    EXPECT_EQ(RED_PACKET_GRABBED, stored.state);
    EXPECT_EQ("12345678901", stored.amount.str());
    EXPECT_FALSE(context.SetRedPacketGrabbed(999, 1));
    EXPECT_FALSE(context.SetRedPacketState(999, RED_PACKET_REFUSED));
    EXPECT_FALSE(context.FindRedPacket(999, nullptr));

    // Lanes announce and grab at the same time.
    std::vector<std::thread> threads;
    // Four threads add ids 1000 to 1999, each marking its own packet refused right after adding
    // it; with packet 501 that makes 1001 entries, each id once.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&context, t] {
            for (int i = 0; i < 250; ++i) {
                RedPacketEntry p;
                p.id = 1000 + t * 250 + i;
                p.state = RED_PACKET_ANNOUNCED;
                context.AddRedPacket(p);
                // The state change follows the add in the same thread, so it always finds the
                // entry it targets.
                context.SetRedPacketState(p.id, RED_PACKET_REFUSED);
            }
        });
    }
    for (auto& t : threads) t.join();
    auto all = context.RedPackets();
    EXPECT_EQ(1001u, all.size());
    std::set<int> ids;
    for (const auto& p : all) {
        ids.insert(p.id);
        if (p.id >= 1000) EXPECT_EQ(RED_PACKET_REFUSED, p.state);
    }
    // The set size equals the list size, so no id appears twice.
    EXPECT_EQ(1001u, ids.size());
}

// Red packets repeated or beyond the limit: one entry per packet, the latest ones kept.
TEST(SessionContext, RedPacketListKeepsOneEntryPerPacketAndOnlyTheLatest) {
    // AddRedPacket with an id already listed refreshes the entry in place: nickname from the new
    // packet, state and amount kept from the grab.
    SessionContext context;
    RedPacketEntry packet;
    packet.id = 7;
    packet.state = RED_PACKET_ANNOUNCED;
    packet.nickname.Set("first");
    context.AddRedPacket(packet);
    ASSERT_TRUE(context.SetRedPacketGrabbed(7, 30));
    packet.nickname.Set("again");
    context.AddRedPacket(packet);  // the same announcement delivered again
    ASSERT_EQ(context.RedPackets().size(), 1u);
    RedPacketEntry stored;
    ASSERT_TRUE(context.FindRedPacket(7, &stored));
    EXPECT_EQ(stored.nickname.str(), "again");
    EXPECT_EQ(stored.state, RED_PACKET_GRABBED) << "a repeat does not undo the grab";
    EXPECT_EQ(stored.amount.str(), "30");

    // Ids 100 onwards run limit plus 50 past the limit, so the oldest 50 and packet 7 are dropped;
    // the front is always 100 + total - limit, which is 150 whatever the limit is.
    const int total = static_cast<int>(SessionContext::kRedPacketLimit) + 50;
    for (int id = 100; id < 100 + total; ++id) {
        packet.id = id;
        context.AddRedPacket(packet);
    }
    std::vector<RedPacketEntry> all = context.RedPackets();
    ASSERT_EQ(all.size(), SessionContext::kRedPacketLimit);
    // The list is ordered oldest first, so the newest id sits at the back.
    EXPECT_EQ(all.back().id, 100 + total - 1);
    EXPECT_EQ(all.front().id, 100 + total - static_cast<int>(SessionContext::kRedPacketLimit));
    EXPECT_FALSE(context.FindRedPacket(7, nullptr));
    EXPECT_FALSE(context.FindRedPacket(100, nullptr));
}

// The directory forgets the users put longest ago once it is over its limit, never the self user or anyone in a
// room.
TEST(SessionContext, UserDirectoryIsBoundedAndKeepsSelfAndRoomMembers) {
    // The directory drops the users put longest ago once over kUserDirectoryLimit, but never the
    // self user (id 1) or a room member (id 2).
    SessionContext context;
    context.UpdateSelfUser([](SelfUser& self) { self.userId = 1; });
    context.SetRoomWindow(9, 1009);
    context.PutUser(User(1, "self"));
    context.PutUser(User(2, "member"));
    ASSERT_TRUE(context.AddRoomMember(9, User(2, "member")));
    context.PutUser(User(3, "gone"));
    // Putting limit plus 10 strangers after users 1 to 3 forces at least one trim.
    const int total = static_cast<int>(SessionContext::kUserDirectoryLimit) + 10;
    for (int id = 100; id < 100 + total; ++id) context.PutUser(User(id, "u"));
    // Putting id 3 again after the flood makes it recent and replaces its nickname.
    context.PutUser(User(3, "back"));  // put again: recent now
    EXPECT_LE(context.UserCount(), SessionContext::kUserDirectoryLimit);
    // The count may fall below the limit after a trim, but never under half of it.
    EXPECT_GE(context.UserCount(), SessionContext::kUserDirectoryLimit / 2);
    EXPECT_TRUE(context.FindUser(1, nullptr)) << "the self user";
    EXPECT_TRUE(context.FindUser(2, nullptr)) << "a room member";
    MemberInfo back;
    ASSERT_TRUE(context.FindUser(3, &back));
    EXPECT_EQ(back.nickname.str(), "back");
    EXPECT_FALSE(context.FindUser(100, nullptr)) << "the oldest stranger";
    EXPECT_TRUE(context.FindUser(100 + total - 1, nullptr)) << "the newest";
}

// Backpack quantities add onto an existing item and create the entry for an unknown id, giving
// three items; a tailored value is entered only once per gift and later adds are refused.
TEST(SessionContext, GiftStoreKeepsBackpackAndFirstTailoredValue) {
    SessionContext context;
    context.SetBackpackItem(3, 5, "玫瑰");
    context.AddBackpackQuantity(3, 2);
    context.AddBackpackQuantity(4, 1);
    context.SetBackpackQuantity(5, 9);
    BackpackItem item;
    ASSERT_TRUE(context.FindBackpackItem(3, &item));
    // 5 set with the name plus 2 added gives 7, and the add keeps the name.
    EXPECT_EQ(7, item.quantity);
    EXPECT_EQ("玫瑰", item.name);
    EXPECT_EQ(3u, context.Backpack().size());

    EXPECT_TRUE(context.AddTailored(3, "1"));
    EXPECT_FALSE(context.AddTailored(3, "2"));  // entered only when the gift is not there yet
    std::string tailored;
    ASSERT_TRUE(context.FindTailored(3, &tailored));
    EXPECT_EQ("1", tailored);
}

// The client token is emptied by ClearClientToken, and dialog and browser window slots return
// nullptr when empty; DialogSlot::Count also returns nullptr.
TEST(SessionContext, ClientTokenAndSlots) {
    SessionContext context;
    context.SetClientToken("abc");
    EXPECT_EQ("abc", context.ClientToken());
    context.ClearClientToken();
    EXPECT_EQ("", context.ClientToken());

    auto dialog = std::make_shared<int>(5);
    context.SetDialog(DialogSlot::ThemePicker, dialog);
    // DialogAs returns the stored pointer typed as the requested class, so it compares equal to
    // the shared_ptr put in.
    EXPECT_EQ(dialog, context.DialogAs<int>(DialogSlot::ThemePicker));
    EXPECT_EQ(nullptr, context.Dialog(DialogSlot::Speaker));
    EXPECT_EQ(nullptr, context.Dialog(DialogSlot::Count));
    context.SetBrowserWindow(9032, dialog);
    EXPECT_EQ(dialog, context.BrowserWindow(9032));
    EXPECT_EQ(nullptr, context.BrowserWindow(9034));
    // The hall pointer starts as null in a freshly built context.
    EXPECT_EQ(nullptr, context.hall.load());
}

// Each payload area has a byte limit and keeps only whole UTF-8 characters: 300 'a' keep 191, 100
// "é" (200 bytes) keep 63 characters or 126 bytes, and 40 'd' keep 31.
TEST(PushPayload, AreasAreCutAtCharacterBoundariesAndShareOneText) {
    PushPayload payload;
    payload.SetA(std::string(300, 'a'));
    payload.SetB(Repeat("é", 100));  // 200 bytes into 128
    payload.SetC("c");
    payload.SetD(std::string(40, 'd'));
    EXPECT_EQ(std::string(191, 'a'), payload.A());
    EXPECT_EQ(Repeat("é", 63), payload.B());
    EXPECT_EQ("c", payload.C());
    EXPECT_EQ(std::string(31, 'd'), payload.D());

    // Whole covers the same storage as the areas: 500 bytes keep 415, and writing "short" leaves B
    // empty, so setting the whole text overwrites what the areas held.
    payload.SetWhole(std::string(500, 'w'));
    EXPECT_EQ(std::string(415, 'w'), payload.Whole());
    payload.SetWhole("short");
    EXPECT_EQ("short", payload.Whole());
    EXPECT_EQ("", payload.B());
}

// Every window message must lie above platform::WM_USER and differ from the others, and the hall
// sub-command numbers must differ among themselves.
TEST(Messages, NumbersDoNotCollide) {
    const UINT messages[] = {WM_TRAY_NOTIFY,    WM_MENU_COMMAND,         WM_DESTROY_ROOM_PAGES, WM_ROOM_COMMAND,
                             WM_SNAPSHOT_SAVED, WM_PAGE_COMMAND,         WM_HTTP_RESPONSE,      WM_HALL_COMMAND,
                             WM_PUSH_EVENT,     WM_VIDEO_BOTTOM_REFRESH, WM_CTRL_NOTIFY,        WM_THEME_NOTIFY,
                             WM_LIST_NOTIFY};
    std::set<UINT> distinct;
    for (UINT m : messages) {
        EXPECT_GT(m, platform::WM_USER);
        distinct.insert(m);
    }
    // A duplicate value would collapse in the set and make its size smaller than the array.
    EXPECT_EQ(std::size(messages), distinct.size());

    const int hall[] = {HALL_CMD_NETWORK,       HALL_CMD_SYSTEM_EXIT,     HALL_CMD_ELSEWHERE_LOGIN,
                        HALL_CMD_JOIN_ROOM,     HALL_CMD_JOIN_ROOM_EX,    HALL_CMD_FLASH,
                        HALL_CMD_HIDE_FLOATING, HALL_CMD_ROOM_RENAME,     HALL_CMD_LOGIN_TEXT,
                        HALL_CMD_CLOSE_LOGIN,   HALL_CMD_THEME,           HALL_CMD_CLOSE_ALL_ROOMS,
                        HALL_CMD_CLOSE_ROOM,    HALL_CMD_CLOSE_ALL,       HALL_CMD_WAIT_PROGRESS,
                        HALL_CMD_STORE_LAYOUT,  HALL_CMD_CORNER_ACTION,   HALL_CMD_DELAYED,
                        HALL_CMD_KICKED,        HALL_CMD_HISTORY_DELETED, HALL_CMD_ROOM_STATE};
    // Builds a set from the hall array and compares sizes, the same duplicate check as for the
    // window messages.
    EXPECT_EQ(std::size(hall), std::set<int>(std::begin(hall), std::end(hall)).size());
}

// Every number of context/Messages.h against the value the service, the pages and the other windows use: a
// mistyped constant that still differs from the others fails here.
TEST(Messages, EveryConstantHasItsFixedValue) {
    // One row pairs a constant's name, its compiled value and the number it must have, widened to
    // long long so negative statuses and large message numbers compare in one type.
    struct Row {
        const char* name;
        long long value;
        long long expected;
    };
// The macro stringizes the constant for the failure message and casts its value, so each row is
// written once per constant.
#define ROW(constant, expected) \
    Row { #constant, static_cast < long long>(constant), expected }
    const Row rows[] = {
        // window messages
        ROW(WM_TRAY_NOTIFY, 0x401),
        ROW(WM_MENU_COMMAND, 0x403),
        ROW(WM_DESTROY_ROOM_PAGES, 0x496),
        ROW(WM_ROOM_COMMAND, 0x4F3),
        ROW(WM_SNAPSHOT_SAVED, 0x1148),
        ROW(WM_PAGE_COMMAND, 0x11AC),
        ROW(WM_HTTP_RESPONSE, 0x1404),
        ROW(WM_HALL_COMMAND, 0x140E),
        ROW(WM_PUSH_EVENT, 0x140F),
        ROW(WM_VIDEO_BOTTOM_REFRESH, 0x142C),
        ROW(WM_CTRL_NOTIFY, 0x1FE4),
        ROW(WM_THEME_NOTIFY, 0x2216),
        ROW(WM_LIST_NOTIFY, 0xB49B),
        // hall sub-commands and their arguments
        ROW(HALL_CMD_NETWORK, 1),
        ROW(HALL_CMD_SYSTEM_EXIT, 4),
        ROW(HALL_CMD_ELSEWHERE_LOGIN, 5),
        ROW(HALL_CMD_JOIN_ROOM, 6),
        ROW(HALL_CMD_JOIN_ROOM_EX, 7),
        ROW(HALL_CMD_FLASH, 8),
        ROW(HALL_CMD_HIDE_FLOATING, 9),
        ROW(HALL_CMD_ROOM_RENAME, 10),
        ROW(HALL_CMD_LOGIN_TEXT, 11),
        ROW(HALL_CMD_CLOSE_LOGIN, 12),
        ROW(HALL_CMD_THEME, 13),
        ROW(HALL_CMD_CLOSE_ALL_ROOMS, 17),
        ROW(HALL_CMD_CLOSE_ROOM, 20),
        ROW(HALL_CMD_CLOSE_ALL, 21),
        ROW(HALL_CMD_WAIT_PROGRESS, 25),
        ROW(HALL_CMD_STORE_LAYOUT, 28),
        ROW(HALL_CMD_CORNER_ACTION, 29),
        ROW(HALL_CMD_DELAYED, 34),
        ROW(HALL_CMD_KICKED, 40),
        ROW(HALL_CMD_HISTORY_DELETED, 51),
        ROW(HALL_CMD_ROOM_STATE, 62),
        ROW(NET_STATUS_LOST, -1),
        ROW(NET_STATUS_RECONNECT_FAILED, -2),
        ROW(NET_STATUS_CONNECT_FAILED, 0),
        ROW(NET_STATUS_BOUND, 2),
        ROW(ELSEWHERE_LOGIN_VALUE, 2),
        ROW(CLOSE_MODE_EXIT, 0),
        ROW(CLOSE_MODE_TRAY, 1),
        ROW(CLOSE_MODE_ELSEWHERE, 2),
        ROW(CORNER_ACTION_CENTER, 41),
        ROW(CORNER_ACTION_MESSAGES, 42),
        // room commands
        ROW(ROOM_CMD_SHOW_PUBLIC, 6),
        ROW(ROOM_CMD_DOWN_MIC, 7),
        ROW(ROOM_CMD_UPDATE_MEMBER, 8),
        ROW(ROOM_CMD_CLOSE_PRIVATE, 10),
        ROW(ROOM_CMD_DELETE_PRIVATE_WND, 11),
        ROW(ROOM_CMD_REMOVE_LINK, 12),
        ROW(ROOM_CMD_CLOSE_PUBLIC, 13),
        ROW(ROOM_CMD_CLOSE_PUBLIC_NOTICE, 14),
        ROW(ROOM_CMD_CLOSE_LINK, 15),
        // HTTP request kinds
        ROW(REQ_RECONNECT, 5),
        ROW(REQ_USER_DESTROY, 8),
        ROW(REQ_USER_LOGIN, 11),
        ROW(REQ_USER_LOGOUT, 12),
        ROW(REQ_REGISTER, 13),
        ROW(REQ_RESOURCE_THEME, 14),
        ROW(REQ_LOAD_USER_INFO, 21),
        ROW(REQ_UPDATE_USER_INFO, 22),
        ROW(REQ_UPLOAD_2AL, 23),
        ROW(REQ_GET_SMS_CODE, 24),
        ROW(REQ_USER_PWD_RESET, 25),
        ROW(REQ_CERTIFICATE_PROGRESS, 26),
        ROW(REQ_CERTIFICATE, 27),
        ROW(REQ_ACCOUNT_BIND, 28),
        ROW(REQ_DROPPED, 29),
        ROW(REQ_GIFT_CATEGORY, 30),
        ROW(REQ_GIFT_LIST, 31),
        ROW(REQ_ROOM_SUMMARY, 33),
        ROW(REQ_LOAD_RESOURCE, 34),
        ROW(REQ_GIFT_CATALOG, 35),
        ROW(REQ_GIFT_WINDOW, 36),
        ROW(REQ_GET_BATCH_MEMBER, 37),
        ROW(REQ_GET_MEMBER, 38),
        ROW(REQ_ROOM_JOIN, 80),
        ROW(REQ_WELCOME, 82),
        ROW(REQ_FIN_DEVICE, 83),
        ROW(REQ_AV_DEV_STATE, 84),
        ROW(REQ_ROOM_LEAVE, 85),
        ROW(REQ_ROOM_KICKOUT, 86),
        ROW(REQ_SEND_CHAT_TEXT, 110),
        ROW(REQ_ROOM_HORN, 111),
        ROW(REQ_ROOM_MIC_SECRET, 112),
        ROW(REQ_ROOM_UP_VIDEO, 113),
        ROW(REQ_ROOM_DOWN_VIDEO, 114),
        ROW(REQ_ROOM_FORCE, 115),
        ROW(REQ_ROOM_LINK_MIC, 116),
        ROW(REQ_LINK_MIC_RESPONSE, 117),
        ROW(REQ_ROOM_SEND_GIFT, 119),
        ROW(REQ_ROOM_BATCH_GIFT, 120),
        ROW(REQ_SEND_RED_PACKET, 121),
        ROW(REQ_ROB_RED_PACKET, 122),
        ROW(REQ_SYSTEM_HORN, 123),
        ROW(REQ_ROOM_DICE, 124),
        ROW(REQ_ROOM_SET_BANNED, 125),
        ROW(REQ_ROOM_MANAGEMENT, 126),
        ROW(REQ_ROOM_SEAL, 127),
        ROW(REQ_ROOM_INFO_SETTING, 129),
        ROW(REQ_ROOM_GREETINGS, 130),
        ROW(REQ_ROOM_NOTICE_SETTING, 131),
        ROW(REQ_ROOM_BLACKLIST, 132),
        ROW(REQ_ROOM_GET_GIVING, 133),
        ROW(REQ_ROOM_GET_RECEIVE, 134),
        ROW(REQ_ROOM_RESOURCE_CAR, 135),
        ROW(REQ_ROOM_RESOURCE_GIFT, 136),
        ROW(REQ_ROOM_GET_BACKPACKED, 137),
        ROW(REQ_ROOM_SEND_BACKPACKED, 138),
        ROW(RESULT_TIP, 600),
        // pushed msgTypes and record kinds
        ROW(MSG_PONG, 0),
        ROW(MSG_CLIENT_TOKEN, 1),
        ROW(MSG_SYSTEM_NOTICE, 2),
        ROW(MSG_MEMBER_ONLINE, 3),
        ROW(MSG_SYSTEM_CLOSE, 4),
        ROW(MSG_USER_LIST, 5),
        ROW(MSG_ROOM_GIFT, 6),
        ROW(MSG_RED_PACKET, 7),
        ROW(MSG_GIFT_BROADCAST, 8),
        ROW(MSG_ROOM_SIEGE, 9),
        ROW(MSG_ROOM_RUN_AWAY, 10),
        ROW(MSG_ROOM_COUNT, 11),
        ROW(MSG_MEMBER_PROFILE, 30),
        ROW(MSG_USER_JOIN_ROOM, 100),
        ROW(MSG_ROOM_NOTICE, 101),
        ROW(MSG_ROOM_WELCOME, 102),
        ROW(MSG_MIC_ON_LINE, 103),
        ROW(MSG_CAMERA, 104),
        ROW(MSG_ROOM_MESSAGE, 105),
        ROW(MSG_CHAT_TEXT, 106),
        ROW(MSG_USER_EXIT_ROOM, 107),
        ROW(MSG_ROOM_KICKOUT, 108),
        ROW(MSG_ROOM_MEDIA, 109),
        ROW(MSG_LINK_MIC_INVITE, 110),
        ROW(MSG_SECRET_MIC, 111),
        ROW(MSG_ROOM_DICE, 112),
        ROW(MSG_ROOM_SEAL, 113),
        ROW(MSG_IGNORED, 114),
        ROW(MSG_PARSED_IGNORED, 300),
        ROW(RECORD_SYSTEM_NOTICE_1, 10001),
        ROW(RECORD_SYSTEM_NOTICE_2, 10002),
        ROW(GIFT_RECORD_ROOM_GIFT, 61),
        ROW(GIFT_RECORD_DRAW_RESULT, 62),
        ROW(GIFT_RECORD_GIFT_ITEMS, 63),
        ROW(SEAT_PUBLIC, 1),
        ROW(SEAT_PRIVATE, 2),
        ROW(SEAT_SECRET, 3),
        ROW(SEAT_LINK, 6),
        ROW(RED_PACKET_ANNOUNCED, 1),
        ROW(RED_PACKET_GRABBED, 2),
        ROW(RED_PACKET_REFUSED, 3),
    };
#undef ROW
    // The row's name is streamed into any failed expectation, so the report shows which constant
    // moved.
    for (const Row& row : rows) EXPECT_EQ(row.expected, row.value) << row.name;
}

// The background downloads run on a process-wide thread that is not stopped before exit and reads the working
// paths for every file; the paths must stay readable while the process exits. The sanitizer builds report the
// read of a destroyed object, so the child's exit status tells.
TEST(WorkingPathsDeathTest, StayReadableWhileTheProcessExits) {
    // EXPECT_EXIT runs the block in a child process: a detached thread keeps reading the working
    // paths while the main thread calls std::exit, which runs static destructors; the child must
    // end with status 0, any stderr accepted.
    EXPECT_EXIT(
        {
            SetWorkingPaths(ComputeWorkingPaths("/opt/lantern/lh", "/home/someone/Documents"));
            static std::atomic<int> reads{0};
            std::thread([] {
                // The thread never returns; it keeps reading until the process ends.
                for (;;) {
                    // The skin folder comes from the parent of the first path plus "skin"; any
                    // other value ends the child with 3, which fails the expected status.
                    if (GetWorkingPaths().skinFolder != "/opt/lantern/skin") std::_Exit(3);
                    // Each good read bumps the counter the main thread waits on before exiting.
                    reads.fetch_add(1);
                }
            }).detach();
            while (reads.load() < 100) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
