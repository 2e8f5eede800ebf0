// Event dispatch and handlers: every family and subType with the record it stores, the window it reaches, the
// context it changes, and the rings' rules (nothing overwritten before its window took it, nothing leaked).
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <future>

#include "PushTestSupport.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "platform/text.h"

using namespace pushtest;

namespace {

// The signed-in user's id, set in SetUp. Bodies whose account is 10002 are about the user himself,
// so they take the own-user paths such as own profile, own join and ignored own link invitation.
constexpr int kSelf = 10002;
// The room id whose window SetUp registers. Bodies use serial 7, and their expectations carry
// kRoom in wParam or word0. The body with serial 99 reaches no window, because no window is
// registered for it.
constexpr int kRoom = 7;
// Sentinel for Expect::word1 meaning "do not compare". Text-ring handles vary from run to run, so
// records whose word1 names a text entry use it. INT_MIN is never an expected real word1.
constexpr int kAny = INT_MIN;

// Target picks which recording window must receive the single expected message. kNone means no
// window may receive anything, apart from the stripped profile refresh.
enum class Target { kNone, kRoom, kHall, kLogin };

// Describes the one message a case must produce. A kind of -1 means the message carries no record,
// and lParam is checked instead; only the pong case uses it. Fields a to d are compared with the
// record's A() to D() strings.
struct Expect {
    Target to = Target::kNone;
    platform::UINT msg = WM_PUSH_EVENT;
    platform::WPARAM wParam = 0;
    int kind = 0;
    int word0 = 0;
    int word1 = 0;
    std::string a, b, c, d;
    const char* text = nullptr;   // content of the text entry named by word1 (by B for gift broadcasts)
    bool profileRefresh = false;  // WM_HTTP_RESPONSE 22 to the hall as well
};

// Compared by content against Expect::b. When b equals this marker, B is not compared, because for
// gift broadcasts B holds a text-ring index that differs between runs.
const char kTextIndex[] = "*";  // B holds a text-ring index

// One table row. name feeds SCOPED_TRACE, result is the value ProgressMessage must return (the
// msgType, or -1 for an unparsable body), and check runs against the context after the messages
// are handled.
struct Case {
    const char* name;
    std::string body;
    int result;
    Expect expect;
    std::function<void(SessionContext&)> check = nullptr;
};

// Tells a RecordingWindow which text-ring entries a record refers to, so the window copies them
// into Received::texts before release. The text expectations compare those copies. Kinds not
// listed here refer to no text entry.
std::vector<int> TextsOf(const PushRecord& r) {
    switch (r.kind) {
        case RECORD_SYSTEM_NOTICE_1:
        case RECORD_SYSTEM_NOTICE_2:
        case MSG_CHAT_TEXT:
            return {r.payload.word1};
        case MSG_ROOM_NOTICE:
            // Of the room notices, only subTypes 2, 6 and 7 carry text, as in the notice 2,
            // greeting and slash cases. Subtypes 3, 4, 5 and 9 keep their strings in the payload.
            if (r.payload.word0 == 2 || r.payload.word0 == 6 || r.payload.word0 == 7) return {r.payload.word1};
            return {};
        case MSG_GIFT_BROADCAST:
            // B holds the text index as decimal digits. An empty B (a broadcast with no receivers
            // stored) yields no entry instead of atoi's 0.
            if (!r.payload.B().empty()) return {std::atoi(r.payload.B().c_str())};
            return {};
        default:
            return {};
    }
}

// Fixture with one SessionContext, one CDataWork bound to it, and three recording windows standing
// in for hall, login and room. Each window reports what it was sent and releases records the way
// the dispatcher does.
class DataWork : public ::testing::Test {
  protected:
    // Wires the windows into the context and seeds the self user and one other user. Later cases
    // compare against these values, for example level 3 before the level change and bob as a known
    // user.
    void SetUp() override {
        context.hallWindow = hall.hwnd;
        context.loginWindow = login.hwnd;
        // Registering the room window under kRoom is what lets serial 7 bodies reach a window at
        // all.
        context.SetRoomWindow(kRoom, room.hwnd);
        context.UpdateSelfUser([](SelfUser& u) {
            u.userId = kSelf;
            u.level = 3;
            u.role = 1;
            u.gender = 1;
        });
        // User 10003 must already be known. The manager and profile cases update him through
        // FindUser, while the unknown account 999 reaches no window.
        MemberInfo other;
        other.userId = 10003;
        other.nickname.Set("bob");
        context.PutUser(other);
        // Replaces the real download with a recorder. The lock is needed because downloads are
        // requested from the worker thread that Process starts, while the test thread reads the
        // vector.
        work.SetAvatarDownload([this](const std::string& address, const std::string& path) {
            std::lock_guard<std::mutex> lock(avatarLock);
            downloads.push_back(address + " -> " + path);
        });
    }
    // Closing the windows releases anything still held for them, as the leak test shows for the
    // room.
    void TearDown() override {
        room.Close();
        hall.Close();
        login.Close();
    }

    // Runs the body on a worker thread, as a lane would, while the test thread pumps the windows.
    int Process(const std::string& body) {
        // Capturing body by reference is fine because the loop below waits for the future before
        // Process returns.
        auto result = std::async(std::launch::async, [&] { return work.ProgressMessage(body); });
        // A message sent to a window blocks the worker until that window handles it, and the
        // windows handle messages only when pumped here. Waiting without pumping would hang the
        // case. Polling every millisecond keeps all three windows moving.
        while (result.wait_for(1ms) != std::future_status::ready) {
            room.dispatcher()->Pump();
            hall.dispatcher()->Pump();
            login.dispatcher()->Pump();
        }
        // A final pump delivers messages posted just before the worker returned. Without it, those
        // records would still be held when the held-count checks run.
        room.dispatcher()->Pump();
        hall.dispatcher()->Pump();
        login.dispatcher()->Pump();
        return result.get();
    }

    // Member order matters. context is built before work, which holds its address, and work before
    // the windows, which hold work's address. Destruction runs in reverse, so the windows go
    // before work and work before context.
    TraceCapture trace;
    SessionContext context;
    CDataWork work{&context};
    RecordingWindow hall{&work, TextsOf};
    RecordingWindow login{&work, TextsOf};
    RecordingWindow room{&work, TextsOf};
    std::mutex avatarLock;
    std::vector<std::string> downloads;
};

// Expected local path for an avatar whose file name came from a URL, under the skin folder's
// avatars directory.
std::string AvatarPath(const std::string& name) { return GetWorkingPaths().skinFolder + "/avatars/" + name; }

// Sender object shared by the gift broadcast case. Its nickname contains ':' and ';', and the
// expectation "10003:bo：b；x:1:2:5" shows both replaced by full-width forms inside the colon-joined
// account:nickname:gender:role:level field.
const std::string kFromBob =
    "\"from\":{\"account\":\"10003\",\"nickname\":\"bo:b;x\",\"alias\":\"B\",\"gender\":1,\"role\":2,\"level\":5}";

// The cases run in order against one fixture, so some depend on earlier ones. The second profile
// case expects the gender and avatar the first one set, "own role changed" keeps level 6 from the
// case before it, the ts t-1 is dropped after the award notice stored it, and user 10005 joins
// before he leaves.
std::vector<Case> Cases() {
    // Rate and count pairs, which the room gift and award expectations show flattened as
    // "10:2;100:1".
    const std::string multiple = "\"multiple\":[{\"rate\":10,\"count\":2},{\"rate\":100,\"count\":1}]";
    return {
        // ---- system ----
        {"pong never picks a hall command",
         R"({"msgType":0,"pong":21})",
         0,
         {Target::kHall, WM_HALL_COMMAND, HALL_CMD_PONG, -1}},
        {"bind reply",
         R"({"msgType":1,"client":"abcdef123456","version":{"pc":{"url":"http://u/x.exe","version":"3.1"}}})",
         1,
         {Target::kLogin, WM_PUSH_EVENT, 0, MSG_CLIENT_TOKEN, 0, 0, "http://u/x.exe", "3.1"},
         [](SessionContext& c) { EXPECT_EQ(c.ClientToken(), "abcdef123456"); }},
        {"system notice 1",
         R"({"msgType":2,"subType":1,"content":"héllo 世界","route":"r1"})",
         2,
         {Target::kHall, WM_PUSH_EVENT, 0, RECORD_SYSTEM_NOTICE_1, 1, kAny, "", "", "", "r1", "héllo 世界"}},
        {"system notice 2",
         R"({"msgType":2,"subType":2,"serial":"7","account":"10003","alias":"AL","nickname":"N","content":"c2"})",
         2,
         {Target::kHall, WM_PUSH_EVENT, 0, RECORD_SYSTEM_NOTICE_2, 2, kAny, "10003", "N", "AL", "7", "c2"}},
        {"system notice 2 without alias",
         R"({"msgType":2,"subType":2,"serial":"7","account":"1","alias":"","content":"c"})",
         2,
         {Target::kHall, WM_PUSH_EVENT, 0, RECORD_SYSTEM_NOTICE_2, 2, kAny, "1", "", "", "7", "c"}},
        {"system notice 3 produces nothing", R"({"msgType":2,"subType":3,"content":"x"})", 2, {}},
        {"member online is traced only", R"({"msgType":3,"subType":4})", 3, {}},
        {"forced logout reaches the hall",
         R"({"msgType":4,"subType":0,"account":"10002"})",
         4,
         {Target::kHall, WM_HALL_COMMAND, HALL_CMD_SYSTEM_EXIT, MSG_SYSTEM_CLOSE, 0, 1, "10002"}},
        {"unknown msgType", R"({"msgType":77})", 77, {}},
        {"msgType 114", R"({"msgType":114,"serial":7})", 114, {}},
        {"msgType 300", R"({"msgType":300})", 300, {}},
        {"array body", R"([{"msgType":106}])", -1, {}},
        {"missing closing brace", R"({"msgType":106,"serial":7)", -1, {}},
        {"trailing text", R"({"msgType":106} )", -1, {}},
        {"bad json", R"({"msgType":106,"serial":})", -1, {}},
        {"nesting bomb", "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", -1, {}},
        // ---- red packets ----
        {"red packet announced",
         R"({"msgType":7,"subType":1,"serial":7,"token":"55","category":"lucky","from":{"account":"10003","nickname":"bob"}})",
         7,
         {Target::kHall, WM_PUSH_EVENT, kRoom, MSG_RED_PACKET, 55, 0},
         [](SessionContext& c) {
             // An announcement stores the packet under its token, with the string "55" parsed to
             // 55. It is marked announced with amount "0", since nobody has grabbed it yet.
             RedPacketEntry e;
             ASSERT_TRUE(c.FindRedPacket(55, &e));
             EXPECT_EQ(e.state, RED_PACKET_ANNOUNCED);
             EXPECT_EQ(e.account.str(), "10003");
             EXPECT_EQ(e.category.str(), "lucky");
             EXPECT_EQ(e.nickname.str(), "bob");
             EXPECT_EQ(e.amount.str(), "0");
         }},
        {"red packet grabbed by someone else",
         R"({"msgType":7,"subType":2,"serial":7,"token":"56","account":"10003","amount":12})",
         7,
         {Target::kHall, WM_PUSH_EVENT, kRoom, MSG_RED_PACKET, 56, 2, "10003", "", "", "12"}},
        // ---- gifts ----
        {"gift broadcast to the room",
         R"({"msgType":8,"subType":1,"serial":7,"gift":12,"tailored":3,"count":"2","broadcast":1,"anonymous":"0","total":"99",)" +
             kFromBob + R"(,"to":[{"account":"10004","nickname":"c;d","gender":2,"role":1,"level":9}]})",
         8,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_GIFT_BROADCAST, kRoom, 1, "10003:bo：b；x:1:2:5", kTextIndex,
          "12:2:1:0:99"},
         [](SessionContext& c) {
             // The tailored value is kept per gift id, here gift 12 with the string "3".
             std::string t;
             ASSERT_TRUE(c.FindTailored(12, &t));
             EXPECT_EQ(t, "3");
         }},
        {"gift broadcast to the hall without from",
         R"({"msgType":8,"subType":3,"serial":7,"gift":12,"count":1,"to":[]})",
         8,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_GIFT_BROADCAST, kRoom, 3, "", kTextIndex, "12:1:0::"}},
        {"gift broadcast of another subType reaches no window", R"({"msgType":8,"subType":2,"serial":7})", 8, {}},
        {"room gift",
         R"({"msgType":6,"subType":1,"serial":7,"gift":4,"count":"3","award":"500","total":700,"account":"10003","alias":"B","role":2,"level":5,"gender":1,"anonymous":0,)" +
             multiple + "}",
         6,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_GIFT, GIFT_RECORD_ROOM_GIFT, 4,
          "7;0;4;3;10003;B;10003;1;5;2;700;500;10:2;100:1", "500"}},
        {"lucky draw of the user himself fills his backpack",
         R"({"msgType":6,"subType":2,"serial":7,"gift":4,"count":2,"anonymous":1,"from":{"account":"10002","alias":"me","nickname":"Me","gender":1,"role":1,"level":3},"result":[{"id":31,"count":2},{"id":32,"count":5}]})",
         6,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_ROOM_GIFT, GIFT_RECORD_DRAW_RESULT, kRoom,
          "4;2;1;31=2:32=5:", "10002;me;1;1;3;Me"},
         [](SessionContext& c) {
             // Each result entry of the user's own lucky draw is added to the backpack, for
             // example id 32 with count 5 gives quantity 5.
             BackpackItem item;
             ASSERT_TRUE(c.FindBackpackItem(32, &item));
             EXPECT_EQ(item.quantity, 5);
         }},
        {"gift items of a user",
         R"({"msgType":6,"subType":3,"serial":7,"account":"10003","nickname":"bob","alias":"B","gender":1,"role":2,"level":5,"gift":[{"id":1,"count":2}]})",
         6,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_ROOM_GIFT, GIFT_RECORD_GIFT_ITEMS, kRoom, "1=2:", "10003:1:2:5", "B",
          "bob"}},
        {"large gift notice",
         R"({"msgType":10,"subType":1,"serial":7,"gift":4,"count":2,"anonymous":0,"from":{"account":"1","alias":"a","nickname":"n:1","gender":1,"level":2,"role":3},"to":{"account":"2","alias":"b","nickname":"m","gender":0,"level":4,"role":5}})",
         10,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_ROOM_RUN_AWAY, 10, 1, "n：1;a;1;3;2;1", "m;b;2;5;4;0", "7;0;4;2"}},
        {"award notice",
         R"({"msgType":10,"subType":2,"serial":7,"gift":4,"count":2,"total":9,"award":"300","level":2,"role":3,"gender":1,"alert":true,"anonymous":0,"account":"1","alias":"a","nickname":"n","ts":"t-1",)" +
             multiple + "}",
         10,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_ROOM_RUN_AWAY, 10, 2, "7;0;4;2;1;n;a;1;2;3;9;300;10:2;100:1", "300", "1",
          "7"}},
        {"award notice with a seen ts is dropped", R"({"msgType":10,"subType":2,"serial":7,"ts":"t-1"})", 10, {}},
        {"broadcast gift notice",
         R"({"msgType":10,"subType":3,"serial":7,"gift":4,"count":2,"broadcast":1,"anonymous":0,"alert":false,"from":{"account":"1","nickname":"n","gender":1,"role":3,"level":2}})",
         10,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_ROOM_RUN_AWAY, 10, 3, "1:n:1:3:2", "1:n:1:3:2", "4:2:1:0:0", "7"}},
        // ---- profile ----
        {"own profile",
         R"({"msgType":30,"subType":1,"account":"10002","nickname":"New","gender":2,"avatar":"http://h/files/avatar/me.png"})",
         30,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_MEMBER_PROFILE, kSelf, 1, "New", "", "", "", nullptr, true},
         [](SessionContext& c) {
             // The self user takes the new gender, and the avatar URL's last path part, me.png, is
             // kept as a file under the avatars folder.
             EXPECT_EQ(c.GetSelfUser().gender, 2);
             EXPECT_EQ(c.GetSelfUser().avatarPath, AvatarPath("me.png"));
         }},
        {"another user's profile leaves the user himself alone",
         R"({"msgType":30,"subType":1,"account":"10003","nickname":"Bobby","gender":2,"avatar":"x/bob.png"})",
         30,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_MEMBER_PROFILE, 10003, 1, "Bobby", "", "", "", nullptr, true},
         [](SessionContext& c) {
             // as the previous case left them
             EXPECT_EQ(c.GetSelfUser().gender, 2);
             // Still the values from the previous case. Only user 10003's stored entry changed,
             // with both nickname and avatar file name taken from the body.
             EXPECT_EQ(c.GetSelfUser().avatarPath, AvatarPath("me.png"));
             MemberInfo bob;
             ASSERT_TRUE(c.FindUser(10003, &bob));
             EXPECT_EQ(bob.nickname.str(), "Bobby");
             EXPECT_EQ(bob.avatar.str(), AvatarPath("bob.png"));
         }},
        {"balances",
         R"({"msgType":30,"subType":2,"coins":5000000000,"points":7,"bean":"8"})",
         30,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_MEMBER_PROFILE, 0, 2},
         [](SessionContext& c) {
             // 5000000000 does not fit in 32 bits, so coins must be kept as a 64-bit value. beans
             // comes from the string "8".
             EXPECT_EQ(c.GetSelfUser().coins, 5000000000LL);
             EXPECT_EQ(c.GetSelfUser().beans, 8);
         }},
        {"own level changed",
         R"({"msgType":30,"subType":3,"account":"10002","role":"4","level":"6"})",
         30,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_MEMBER_PROFILE, kSelf, 3, "4", "6"}},
        {"own role changed, level the same",
         R"({"msgType":30,"subType":3,"account":"10002","role":"5","level":"6"})",
         30,
         {},
         [](SessionContext& c) { EXPECT_EQ(c.GetSelfUser().role, 5); }},
        {"another user's level",
         R"({"msgType":30,"subType":3,"account":"10003","role":"9","level":"9"})",
         30,
         {},
         [](SessionContext& c) { EXPECT_EQ(c.GetSelfUser().level, 6); }},
        {"backpack list",
         R"({"msgType":30,"subType":7,"list":[{"id":31,"count":0},{"id":40,"count":3}]})",
         30,
         {Target::kHall, WM_PUSH_EVENT, 0, MSG_MEMBER_PROFILE, 0, 7},
         [](SessionContext& c) {
             // Only item 40 is checked. The list replaces or adds quantities keyed by id.
             BackpackItem item;
             ASSERT_TRUE(c.FindBackpackItem(40, &item));
             EXPECT_EQ(item.quantity, 3);
         }},
        // ---- room ----
        {"siege",
         R"({"msgType":9,"serial":7,"king":{"account":"1","nickname":"K"},"queen":{"account":"2","nickname":"Q"},"count":3,"datetime":"2026-01-01"})",
         9,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_SIEGE, kRoom, 3, "K:1", "Q:2", "2026-01-01", "1"},
         [](SessionContext& c) {
             // The siege is also stored on the room entry, with A holding nickname:account of the
             // king, here "K:1".
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             EXPECT_EQ(r.siege.A(), "K:1");
         }},
        {"member count",
         R"({"msgType":11,"subType":1,"serial":7,"count":42})",
         11,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_COUNT, 42}},
        {"join without avatar",
         R"({"msgType":100,"serial":7,"account":"10005","alias":"","nickname":"eve","platform":"ios","level":4,"role":2,"garage":8,"stealth":"false","admin":1})",
         100,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_USER_JOIN_ROOM, 10005, kRoom, "2", "8", "eve", "4"},
         [](SessionContext& c) {
             // With no avatar, the member gets a default avatar file. The expected name 4.jpg
             // matches the body's level 4. The string "false" for stealth is read as false.
             MemberInfo m;
             ASSERT_TRUE(c.FindRoomMember(kRoom, 10005, &m));
             EXPECT_EQ(m.avatar.str(), GetWorkingPaths().skinFolder + "/defaultavatar/4.jpg");
             EXPECT_EQ(m.alias.str(), "10005") << "the account stands in for an empty alias";
             EXPECT_EQ(m.platform, kPlatformIos);
             EXPECT_EQ(m.admin, 1);
             EXPECT_FALSE(m.stealth);
         }},
        {"own join",
         R"({"msgType":100,"serial":7,"account":"10002","alias":"me","avatar":"http://h/a/me.png","stealth":"true","admin":2,"throne":3})",
         100,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_USER_JOIN_ROOM, kSelf, kRoom, "0", "0", "", "0"},
         [](SessionContext& c) {
             // An own join also updates the self user's admin and throne. The string "true" marks
             // the stored user as stealth.
             EXPECT_EQ(c.GetSelfUser().admin, 2);
             EXPECT_EQ(c.GetSelfUser().throne, 3);
             MemberInfo m;
             ASSERT_TRUE(c.FindUser(kSelf, &m));
             EXPECT_TRUE(m.stealth);
             EXPECT_EQ(m.avatar.str(), AvatarPath("me.png"));
         }},
        {"notice 2",
         R"({"msgType":101,"subType":2,"serial":7,"account":"10003","content":"hi"})",
         101,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 2, kAny, "10003", "", "", "7", "hi"}},
        {"notice 3",
         R"({"msgType":101,"subType":3,"serial":7,"content":"ct"})",
         101,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 3, 0, "ct"}},
        {"manager added",
         R"({"msgType":101,"subType":4,"serial":7,"account":"10003","role":"2"})",
         101,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 4, 2, "10003"},
         [](SessionContext& c) {
             // Role "2" adds the account to the room's manager list and sets the user's admin to
             // 2.
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             ASSERT_EQ(r.managers.size(), 1u);
             EXPECT_EQ(r.managers[0].A(), "10003");
             MemberInfo bob;
             ASSERT_TRUE(c.FindUser(10003, &bob));
             EXPECT_EQ(bob.admin, 2);
         }},
        {"manager removed",
         R"({"msgType":101,"subType":4,"serial":7,"account":"10003","role":"-1"})",
         101,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 4, -1, "10003"},
         [](SessionContext& c) {
             // Role "-1" removes the manager added by the previous case, leaving the list empty.
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             EXPECT_TRUE(r.managers.empty());
         }},
        {"manager change of an unknown user",
         R"({"msgType":101,"subType":4,"serial":7,"account":"999","role":"1"})",
         101,
         {}},
        {"room renamed",
         R"({"msgType":101,"subType":5,"serial":7,"name":"Blue","lock":true})",
         101,
         {Target::kHall, WM_HALL_COMMAND, HALL_CMD_ROOM_RENAME, MSG_ROOM_NOTICE, 5, kRoom, "", "Blue"},
         [](SessionContext& c) {
             // A rename goes to the hall as a command, and also updates the room's name and locked
             // flag.
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             EXPECT_EQ(r.name, "Blue");
             EXPECT_TRUE(r.locked);
         }},
        {"greeting",
         R"({"msgType":101,"subType":6,"serial":7,"content":"welcome 你"})",
         101,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 6, kAny, "", "", "", "7", "welcome 你"},
         [](SessionContext& c) {
             // Greeting text is stored in the room entry as UTF-16, so the non-ASCII character
             // must survive the conversion.
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             EXPECT_EQ(r.greeting, u"welcome 你");
         }},
        {"notice with slashes",
         R"({"msgType":101,"subType":7,"serial":7,"content":"a////////b////c"})",
         101,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 7, kAny, "", "", "", "7", "a/b////c"},
         [](SessionContext& c) {
             // The run of eight slashes collapses to one, and the run of four is kept as it is.
             // The full rule is checked in the slash test below.
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             EXPECT_EQ(r.notice, u"a/b////c");
         }},
        {"room message to the hall",
         R"({"msgType":101,"subType":9,"serial":7,"msg":"short"})",
         101,
         {Target::kHall, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 9, kRoom, "short"}},
        {"room message of 512 bytes stays empty",
         R"({"msgType":101,"subType":9,"serial":7,"msg":")" + std::string(512, 'm') + "\"}",
         101,
         {Target::kHall, WM_PUSH_EVENT, kRoom, MSG_ROOM_NOTICE, 9, kRoom}},
        {"welcome",
         R"({"msgType":102,"subType":2,"serial":7,"from":"1","to":"2"})",
         102,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_WELCOME, 2, 0, "1", "2"}},
        {"seat snapshot",
         R"({"msgType":103,"subType":0,"serial":7,"public":[{"account":"1","index":2,"camera":1,"mic":0}],"private":[{"account":"3","camera":0,"mic":1}],"secret":[{"account":"4","camera":1,"mic":1}]})",
         103,
         {},
         [](SessionContext& c) {
             // Seats are stored in list order: public, then private, then secret. A private seat
             // has no index and gets word1 -1, and the public seat keeps its index 2.
             RoomEntry r;
             ASSERT_TRUE(c.CopyRoom(kRoom, &r));
             ASSERT_EQ(r.seats.size(), 3u);
             EXPECT_EQ(r.seats[0].word0, SEAT_PUBLIC);
             EXPECT_EQ(r.seats[0].word1, 2);
             EXPECT_EQ(r.seats[1].word0, SEAT_PRIVATE);
             EXPECT_EQ(r.seats[1].word1, -1);
             EXPECT_EQ(r.seats[2].A(), "4");
             EXPECT_EQ(r.seats[2].C(), "1");
         }},
        {"public seat down",
         R"({"msgType":103,"subType":1,"serial":7,"account":"10003","index":1,"action":2,"from":"10002"})",
         103,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_MIC_ON_LINE, 1, 0, "7", "1", "10003", "10002"}},
        {"private seat up",
         R"({"msgType":103,"subType":2,"serial":7,"account":"10003","index":0,"action":1,"from":"x"})",
         103,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_MIC_ON_LINE, 2, 1, "7", "0", "10003", "x"}},
        {"link seat",
         R"({"msgType":103,"subType":6,"serial":7,"account":"10003","index":0,"action":1})",
         103,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_MIC_ON_LINE, 6, 1, "7", "0", "10003"}},
        {"camera is ignored", R"({"msgType":104,"serial":7})", 104, {}},
        {"room text",
         R"({"msgType":105,"serial":7,"msg":"m"})",
         105,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_MESSAGE, 0, 0, "m", "", "", "7"}},
        {"chat subType 1 is stored as 0",
         R"({"msgType":106,"subType":"1","serial":7,"from":{"account":"10003"},"to":{"account":"0"},"intent":2,"content":"hey","whisper":"1"})",
         106,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_CHAT_TEXT, 0, kAny, "10003", "0", "1", "2", "hey"}},
        {"chat for a closed room reaches no window", R"({"msgType":106,"serial":99,"content":"x"})", 106, {}},
        {"user left",
         R"({"msgType":107,"serial":7,"account":"10005"})",
         107,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_USER_EXIT_ROOM, kRoom, 10005},
         [](SessionContext& c) { EXPECT_FALSE(c.FindRoomMember(kRoom, 10005, nullptr)); }},
        {"kicked",
         R"({"msgType":108,"serial":7,"from":{"account":"1","nickname":"A"},"to":{"account":"2","nickname":"B"}})",
         108,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_KICKOUT, 0, 0, "1", "A", "2", "B"}},
        {"media",
         R"({"msgType":109,"subType":"3","serial":7,"media":"rtmp://a;rtmp://b"})",
         109,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_MEDIA, 3, 0, "rtmp://a;rtmp://b"}},
        {"link invitation",
         R"({"msgType":110,"serial":7,"inviter":"10003","token":"tk"})",
         110,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_LINK_MIC_INVITE, kRoom, 10003, "tk"}},
        {"own link invitation is ignored", R"({"msgType":110,"serial":7,"inviter":"10002","token":"tk"})", 110, {}},
        {"secret mic feedback",
         R"({"msgType":111,"subType":2,"serial":7,"from":{"account":"1"},"to":{"account":"2"},"feedback":"ok"})",
         111,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_SECRET_MIC, kRoom, 2, "1", "2", "ok"}},
        {"secret mic request",
         R"({"msgType":111,"subType":1,"serial":7,"from":{"account":"1"},"to":{"account":"2"},"feedback":"no"})",
         111,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_SECRET_MIC, kRoom, 1, "1", "2"}},
        {"dice",
         R"({"msgType":112,"serial":7,"account":"10003","dic":[3,6]})",
         112,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_DICE, 3, 6, "10003"}},
        {"dice with one number", R"({"msgType":112,"serial":7,"account":"10003","dic":[3]})", 112, {}},
        {"seal placed",
         R"({"msgType":113,"subType":"1","serial":7,"seal":"s.png","from":{"account":"1"},"to":{"account":"2"}})",
         113,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_SEAL, 1, 0, "s.png", "1", "2"}},
        {"seal removed",
         R"({"msgType":113,"subType":"2","serial":7,"account":"5"})",
         113,
         {Target::kRoom, WM_PUSH_EVENT, kRoom, MSG_ROOM_SEAL, 2, 0, "", "5", "5"}},
    };
}

// For each case: clear the windows, process the body, remove the hall's profile refresh messages,
// then require exactly one message at the expected window, or none, with the stored record
// matching field by field.
TEST_F(DataWork, EveryFamilyStoresItsRecordAndReachesItsWindow) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Forget drops the previous case's messages, so each case sees only its own output.
        room.Forget();
        hall.Forget();
        login.Forget();
        EXPECT_EQ(Process(c.body), c.result);
        // The order room, hall, login matches the index chosen for the expected target below.
        std::vector<Received> got[] = {room.Got(), hall.Got(), login.Got()};
        int refreshes = 0;
        // Profile refreshes go to the hall alongside the profile event. They are counted and
        // removed here so the one-message rule below applies to the event alone.
        for (auto it = got[1].begin(); it != got[1].end();) {
            if (it->msg == WM_HTTP_RESPONSE && it->wParam == REQ_UPDATE_USER_INFO) {
                ++refreshes;
                it = got[1].erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(refreshes, c.expect.profileRefresh ? 1 : 0);
        std::size_t total = got[0].size() + got[1].size() + got[2].size();
        if (c.expect.to == Target::kNone) {
            EXPECT_EQ(total, 0u);
        } else {
            // An ASSERT failure leaves the whole test body, so later cases do not run after a
            // wrong count.
            ASSERT_EQ(total, 1u);
            const auto& list = got[c.expect.to == Target::kRoom ? 0 : c.expect.to == Target::kHall ? 1 : 2];
            ASSERT_EQ(list.size(), 1u) << "reached the wrong window";
            const Received& r = list[0];
            EXPECT_EQ(r.msg, c.expect.msg);
            EXPECT_EQ(r.wParam, c.expect.wParam);
            // Every case with a target has kind 0 or more, except the pong case, whose message
            // carries no record.
            if (c.expect.kind >= 0) {
                ASSERT_TRUE(r.hasRecord);
                EXPECT_EQ(r.record.kind, c.expect.kind);
                // reserved is expected to stay zero on every record handed to a window.
                EXPECT_EQ(r.record.reserved, 0);
                EXPECT_EQ(r.record.payload.word0, c.expect.word0);
                if (c.expect.word1 != kAny) EXPECT_EQ(r.record.payload.word1, c.expect.word1);
                EXPECT_EQ(r.record.payload.A(), c.expect.a);
                // Gift broadcasts store a text-ring index in B, which changes between runs, so the
                // marker skips the comparison.
                if (c.expect.b != kTextIndex) EXPECT_EQ(r.record.payload.B(), c.expect.b);
                EXPECT_EQ(r.record.payload.C(), c.expect.c);
                EXPECT_EQ(r.record.payload.D(), c.expect.d);
                // Only cases that name a text check it, and then exactly one text entry must have
                // been copied, compared after converting from UTF-16.
                if (c.expect.text) {
                    ASSERT_EQ(r.texts.size(), 1u);
                    EXPECT_EQ(platform::Utf16ToUtf8(r.texts[0].text), c.expect.text);
                }
            } else {
                EXPECT_EQ(r.lParam, 21) << "the pong value travels in lParam";
            }
        }
        if (c.check) c.check(context);
        // By this point every delivered record and text must have been released. A nonzero count
        // means a handler or the dispatcher kept a slot after the message was done.
        EXPECT_EQ(work.HeldRecords(), 0) << "a record outlived its message";
        EXPECT_EQ(work.HeldTexts(), 0) << "a text outlived its message";
    }
}

// A kick removes the kicked account, the "to" user, from the room's member set, not just reporting
// the kick.
TEST_F(DataWork, KickedUserLeavesTheRoomsMemberSet) {
    Process(R"({"msgType":100,"serial":7,"account":"10005","nickname":"eve","level":1,"role":4})");
    ASSERT_TRUE(context.FindRoomMember(kRoom, 10005, nullptr));
    Process(
        R"({"msgType":108,"serial":7,"from":{"account":"10003","nickname":"bob"},"to":{"account":"10005","nickname":"eve"}})");
    EXPECT_FALSE(context.FindRoomMember(kRoom, 10005, nullptr));
    EXPECT_EQ(work.HeldRecords(), 0);
}

// Receivers go to the text ring as one part per receiver, "account:nickname:gender:role:level;".
// The ':' in "a:b" becomes full-width, as in the sender field.
TEST_F(DataWork, ReceiversOfABroadcastAreListedInTheTextRing) {
    Process(
        R"({"msgType":8,"subType":1,"serial":7,"gift":1,"to":[{"account":"5","nickname":"a:b","gender":1,"role":2,"level":3},{"account":"6","nickname":"c","gender":0,"role":0,"level":1}]})");
    auto got = room.Got();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].texts.size(), 1u);
    EXPECT_EQ(got[0].texts[0].parts, (std::vector<std::string>{"5:a：b:1:2:3;", "6:c:0:0:1;"}));
}

// The limit is 415 bytes. 413 'm' plus the three-byte "世" is 416 bytes, and keeping the character
// would cross the limit, so the cut falls before it and leaves 413 bytes. The 512-byte case in the
// table shows longer messages are left empty instead.
TEST_F(DataWork, RoomMessageOf416To511BytesIsCutAtACharacterBoundary) {
    std::string msg = std::string(413, 'm') + "世";  // 416 bytes, the last character across the 415-byte limit
    ASSERT_EQ(msg.size(), 416u);
    Process(R"({"msgType":101,"subType":9,"serial":7,"msg":")" + msg + "\"}");
    auto got = hall.Got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].record.payload.Whole(), std::string(413, 'm'));
}

// Each run of n slashes becomes n/8 + n%8 slashes. For example 9 gives 1+1 = 2, 16 gives 2+0 = 2,
// 17 gives 2+1 = 3, and 7 stays 7.
TEST_F(DataWork, NoticeTakesOneSlashForEveryEightInARow) {
    struct SlashCase {
        std::string content;
        std::string notice;
    };
    // A run of 1000003 slashes gives 125000 + 3 = 125003. It checks that a very long run is
    // handled, not only short ones.
    const std::string slashes(1000003, '/');
    const std::vector<SlashCase> cases = {
        {"a///////b", "a///////b"},
        {"a////////b", "a/b"},
        {"a/////////b", "a//b"},
        {"a////////////////b", "a//b"},
        {"a/////////////////b", "a///b"},
        {"x////////y////////z", "x/y/z"},
        {"http:" + slashes, "http:" + std::string(125003, '/')},
    };
    for (const SlashCase& c : cases) {
        room.Forget();
        Process(R"({"msgType":101,"subType":7,"serial":7,"content":")" + c.content + "\"}");
        RoomEntry r;
        ASSERT_TRUE(context.CopyRoom(kRoom, &r));
        // The notice is stored as UTF-16, so the expected UTF-8 is converted before comparing.
        EXPECT_TRUE(r.notice == platform::Utf8ToUtf16(c.notice))
            << c.content.size() << " bytes: " << c.content.substr(0, 40);
        auto got = room.Got();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].texts.size(), 1u);
        // The text entry sent to the room window must match the stored notice, so the window sees
        // the collapsed form too.
        EXPECT_TRUE(got[0].texts[0].text == r.notice) << "the text entry holds the collapsed notice as well";
    }
}

// Award notices carry a ts, and the last ten distinct ts values are remembered. A repeat among
// them is dropped, and an eleventh distinct one evicts the oldest.
TEST_F(DataWork, TsRingDropsRepeatsAndForgetsTheOldestAfterTen) {
    auto award = [](int ts) { return R"({"msgType":10,"subType":2,"serial":7,"ts":"t)" + std::to_string(ts) + "\"}"; };
    // Ten distinct ts values, t0 to t9, all reach the hall.
    for (int i = 0; i < 10; ++i) Process(award(i));
    // Dropped, so the count stays at ten.
    Process(award(3));  // seen: dropped
    EXPECT_EQ(hall.Got().size(), 10u);
    // Accepted as the eleventh, which makes eleven messages and evicts t0.
    Process(award(10));  // the eleventh distinct ts pushes t0 out
    // Accepted again because it was evicted, which makes twelve and evicts t1.
    Process(award(0));   // so t0 is accepted again
    // Still among the last ten, so it is dropped, leaving twelve.
    Process(award(10));  // still remembered
    EXPECT_EQ(hall.Got().size(), 12u);
}

// A member list queues a download only for an avatar whose file is not already present and whose
// name is usable. Here only missing.png qualifies: present.png exists, ".." is refused, and a URL
// ending in '/' yields an empty name.
TEST_F(DataWork, MissingAvatarsAreQueuedAndUnsafeNamesRefused) {
    std::string folder = CDataWork::AvatarFolder();
    // The folder is created and present.png is written so that the existing-file case is real.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "present.png") << "x";
    Process(
        R"({"msgType":5,"data":[)"
        R"({"account":"20001","nickname":"a","avatar":"http://h/files/avatar/missing.png","platform":"android","robot":true},)"
        R"({"account":"20002","nickname":"b","avatar":"http://h/files/avatar/present.png"},)"
        R"({"account":"20003","nickname":"c","avatar":"http://h/files/avatar/.."},)"
        R"({"account":"20004","nickname":"d","avatar":"http://h/files/"}]})");
    std::filesystem::remove(folder + "present.png");
    // The member list updates the context only and sends nothing to the room or hall.
    EXPECT_TRUE(room.Got().empty() && hall.Got().empty());
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0], "http://h/files/avatar/missing.png -> " + folder + "missing.png");
    MemberInfo u;
    ASSERT_TRUE(context.FindUser(20001, &u));
    EXPECT_EQ(u.platform, kPlatformAndroid);
    EXPECT_TRUE(u.robot);
    EXPECT_EQ(u.avatar.str(), folder + "missing.png");
    ASSERT_TRUE(context.FindUser(20003, &u));
    // A refused name leaves the stored avatar empty instead of pointing at a path.
    EXPECT_EQ(u.avatar.str(), "") << "\"..\" must not name a file";
    // Backslashes count as separators, so only the last part is kept. "." and "" yield no file
    // name.
    EXPECT_EQ(CDataWork::AvatarFileName("a\\b\\c.png"), "c.png");
    EXPECT_EQ(CDataWork::AvatarFileName("."), "");
    EXPECT_EQ(CDataWork::AvatarFileName(""), "");
}

// ProgressMessage runs here on the test thread with the room never pumped, so all 250 posted
// records stay held at once. The trace shows the ring grew instead of overwriting a slot that was
// still held.
TEST_F(DataWork, RecordsWaitForTheirWindowAndTheRingGrowsInsteadOfOverwriting) {
    // 250 posted records that the room has not handled yet: none may be overwritten.
    for (int i = 0; i < 250; ++i)
        work.ProgressMessage(R"({"msgType":105,"serial":7,"msg":"m)" + std::to_string(i) + "\"}");
    EXPECT_EQ(work.HeldRecords(), 250);
    EXPECT_TRUE(trace.Has("record ring full, grown to 201 slots"));
    room.dispatcher()->Pump();
    auto got = room.Got();
    ASSERT_EQ(got.size(), 250u);
    // Records reach the window in the order they were stored, including those in the grown part of
    // the ring.
    for (int i = 0; i < 250; ++i) EXPECT_EQ(got[i].record.payload.A(), "m" + std::to_string(i));
    EXPECT_EQ(work.HeldRecords(), 0);
    // Once free, slots are reused in turn.
    int slot = work.StoreRecord(1, PushPayload());
    work.ReleaseRecord(slot);
    EXPECT_FALSE(work.GetRecord(-1, nullptr));
    EXPECT_FALSE(work.GetRecord(100000, nullptr));
    EXPECT_FALSE(work.GetText(-1, nullptr));
}

// A record handed to a window is freed once, by the dispatcher; a second release of the same handle (a window that
// frees what it was sent, a lease after a send) must not free the slot's next owner. Only one slot is free here, so
// the next store takes exactly the slot just released.
TEST_F(DataWork, ASecondReleaseCannotFreeTheSlotsNextOwner) {
    // Applies the same checks to the record ring and the text ring through small adapters, each of
    // which stores a mark and reads it back through a handle.
    struct Ring {
        const char* name;
        int size;
        std::function<int(int)> store;  // stores an entry marked with the number, returns its handle
        std::function<bool(int, int*)> get;
        std::function<void(int)> release;
        std::function<int()> held;
    };
    const Ring rings[] = {
        {"records", CDataWork::kRecordSlots,
         [&](int mark) {
             PushPayload p;
             p.word0 = mark;
             return work.StoreRecord(1, p);
         },
         [&](int handle, int* mark) {
             PushRecord r;
             if (!work.GetRecord(handle, &r)) return false;
             *mark = r.payload.word0;
             return true;
         },
         [&](int handle) { work.ReleaseRecord(handle); }, [&] { return work.HeldRecords(); }},
        {"texts", CDataWork::kTextSlots, [&](int mark) { return work.StoreText(u"t", {std::to_string(mark)}); },
         [&](int handle, int* mark) {
             PushText t;
             if (!work.GetText(handle, &t)) return false;
             *mark = std::atoi(t.parts.at(0).c_str());
             return true;
         },
         [&](int handle) { work.ReleaseText(handle); }, [&] { return work.HeldTexts(); }},
    };
    for (const Ring& ring : rings) {
        std::vector<int> others;
        // Fills all slots but one with entries marked -1, so the next store can only take the one
        // free slot.
        for (int i = 0; i < ring.size - 1; ++i) others.push_back(ring.store(-1));
        int first = ring.store(1);
        ring.release(first);
        // The store takes the slot first just freed. Its handle must differ from first so a stale
        // handle can be told apart from the new owner.
        int second = ring.store(2);
        EXPECT_NE(second, first) << ring.name << ": a reused slot is named by a new handle";
        // Releasing the stale handle must do nothing. If it freed the slot, the get of second
        // below would fail.
        ring.release(first);  // stale
        int mark = 0;
        EXPECT_FALSE(ring.get(first, &mark)) << ring.name << ": a released handle names nothing";
        ASSERT_TRUE(ring.get(second, &mark)) << ring.name << ": the next owner's entry was freed";
        EXPECT_EQ(mark, 2) << ring.name;
        // size-1 fillers plus second fill the ring exactly.
        EXPECT_EQ(ring.held(), ring.size) << ring.name;
        // With no free slot, the store must grow the ring. Reusing a held slot would change
        // second's mark.
        int third = ring.store(3);  // the ring is full: it grows rather than hand out the held slot
        EXPECT_TRUE(ring.get(second, &mark) && mark == 2) << ring.name;
        EXPECT_TRUE(ring.get(third, &mark) && mark == 3) << ring.name;
        // Releasing every handle must bring the held count back to zero.
        for (int handle : others) ring.release(handle);
        ring.release(second);
        ring.release(third);
        EXPECT_EQ(ring.held(), 0) << ring.name;
    }
}

// Each seat list names every seat of the room: the same list twice leaves one set of seats.
TEST_F(DataWork, ARepeatedSeatListReplacesTheSeats) {
    // A seat list naming one public seat, one private seat and no secret seat.
    const std::string list =
        R"({"msgType":103,"subType":0,"serial":7,"public":[{"account":"1","index":2,"camera":1,"mic":0}],)"
        R"("private":[{"account":"3","camera":0,"mic":1}],"secret":[]})";
    // Sending it twice must give two seats, not four, because each list replaces the room's seats.
    for (int i = 0; i < 2; ++i) Process(list);
    RoomEntry r;
    ASSERT_TRUE(context.CopyRoom(kRoom, &r));
    ASSERT_EQ(r.seats.size(), 2u);
    EXPECT_EQ(r.seats[0].A(), "1");
    EXPECT_EQ(r.seats[1].A(), "3");
    // Empty lists clear every seat.
    Process(R"({"msgType":103,"subType":0,"serial":7,"public":[],"private":[],"secret":[]})");
    ASSERT_TRUE(context.CopyRoom(kRoom, &r));
    EXPECT_TRUE(r.seats.empty()) << "an empty list leaves no seat";
}

// The 30 room texts are posted to a room that is never pumped, so they stay held. The hall notices
// add nothing to the held count, which stays 30.
TEST_F(DataWork, AWindowThatClosesBeforeHandlingLeaksNothing) {
    for (int i = 0; i < 30; ++i) work.ProgressMessage(R"({"msgType":105,"serial":7,"msg":"m"})");
    for (int i = 0; i < 30; ++i) work.ProgressMessage(R"({"msgType":2,"subType":1,"content":"c"})");  // sent: waits
    EXPECT_EQ(work.HeldRecords(), 30);
    // Closing the room must release the 30 records it never handled.
    room.Close();
    EXPECT_EQ(work.HeldRecords(), 0);
    // Sent to a window that is gone: released at once.
    hall.Close();
    // With the hall closed, each notice's record and text are released straight away instead of
    // waiting.
    for (int i = 0; i < 5; ++i) work.ProgressMessage(R"({"msgType":2,"subType":1,"content":"c"})");
    EXPECT_EQ(work.HeldRecords(), 0);
    EXPECT_EQ(work.HeldTexts(), 0);
}

// The client token must not appear in traces, neither from a good bind reply nor from a body that
// fails to parse. Both the token trace line and the parse error trace line must still be written.
TEST_F(DataWork, TokenIsMaskedInTracesOfBadBodies) {
    work.ProgressMessage(R"({"msgType":1,"client":"0123456789abcdef"})");
    work.ProgressMessage(R"({"msgType":1,"client":"fedcba9876543210","x":})");
    std::string all = trace.All();
    EXPECT_EQ(all.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(all.find("fedcba9876543210"), std::string::npos);
    EXPECT_TRUE(trace.Has("net work get token:"));
    EXPECT_TRUE(trace.Has("@Error:propress message"));
}

}  // namespace
