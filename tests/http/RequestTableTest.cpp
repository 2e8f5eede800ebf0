// Every request code against a recording server: the exact method, path and body keys in order, and where the
// result goes (code, target window, wParam) for a success and for a refusal.
#include <gtest/gtest.h>

#include <functional>

#include "HttpTestSupport.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "http/HttpEnvelope.h"
#include "support/ScratchPaths.h"

using namespace httptest;
using namespace std::chrono_literals;

namespace {

// The room serial used by every room case. Room() puts it in szSerial as text, the join and
// summary cases put it in nValue1, and Run registers the "room" window under it. An expected
// wParam of kRoom therefore means the result carried this serial.
constexpr int kRoom = 1001;
// The answer served in the success run unless a row names its own: error 0, message "ok" and an
// empty data object.
const char kOk[] = R"({"error":0,"msg":"ok","data":{}})";
// The answer served in every refusal run: a nonzero error with a message. Run compares its answer
// text with this constant to mark the trace, so this exact text must be passed for the mark to
// appear.
const char kRefused[] = R"({"error":7,"msg":"refused"})";

using Keys = std::vector<std::string>;

// What one run must produce: the code of the last result that reaches the named window, and the
// wParam that result carries.
struct Expected {
    int code;            // result code; 0 = nothing is posted
    const char* window;  // "hall", "login", "room"
    // Compared as a long with the posted message's wParam. For a join this is the room serial, for
    // "leave" the nValue1 the row filled (4), and for "backpack" the nValue2 it filled (9).
    long wParam;
};

// One row of the table: the request code and how its data is filled, the method, path and form
// keys the server must record, and the expected result for the success answer and for the refusal.
struct Case {
    const char* name;
    int type;
    // May be null, and then the request is posted with a default-constructed tagRequestData.
    std::function<void(tagRequestData&)> fill;
    const char* method;
    std::string path;
    // Compared, in order, with the keys of the first recorded request's body, and only when the
    // method is POST; GET rows list none.
    Keys keys;
    Expected success;
    Expected refusal;
    // Rows for login, register, lists and backpack give their own body so that the data the parser
    // reads is present in the success run.
    const char* answer = kOk;
};

// Builds the data of a room request: serial "1001", account "10002" and text "10003", after which
// more may overwrite any field. For example, Room with a callback setting nValue1 to 4 yields
// serial "1001" and nValue1 4.
tagRequestData Room(std::function<void(tagRequestData&)> more = nullptr) {
    tagRequestData d;
    d.szSerial.Set(std::to_string(kRoom));
    d.szAccount.Set("10002");
    d.szText.Set("10003");
    if (more) more(d);
    return d;
}

// A code of 0 tells Run to check only that no window received anything.
const Expected kNone{0, "", 0};

// Takes the work object so text rows can push their content into its text ring. Those handles are
// made while the table is built, once per call, before any case runs.
std::vector<Case> Cases(CHttpWork* work) {
    // Wraps Room in a fill function; the inner lambda captures more by value, so each row keeps
    // its own override after this helper returns.
    auto room = [](std::function<void(tagRequestData&)> more = nullptr) {
        return [more](tagRequestData& d) { d = Room(more); };
    };
    // Returns the handle PushText gives; rows store it in nValue1 or, as decimal text, in szParam
    // as the request's content.
    auto text = [work](const std::string& t) { return work->PushText(t); };
    return {
        {"login password", REQ_USER_LOGIN,
         [](tagRequestData& d) {
             // nValue1 picks the kind of login. The three login rows set 0, 1 and 2, and each
             // value sends a different key set to the same path.
             d.nValue1 = 0;
             d.szSerial.Set("alice");
             d.szAccount.Set("pw");
             d.szParam.Set("CID");
         },
         "POST", "/open/login", Keys{"username", "passwd", "action", "client", "info"},
         Expected{REQ_USER_LOGIN, "login", 0}, Expected{REQ_USER_LOGIN, "login", RESULT_TIP},
         R"({"error":0,"msg":"ok","data":{"account":"10001","uuid":"U"}})"},
        {"login sms", REQ_USER_LOGIN, [](tagRequestData& d) { d.nValue1 = 1; }, "POST", "/open/login",
         Keys{"mobile", "code", "action", "client"}, Expected{REQ_USER_LOGIN, "login", 0},
         Expected{REQ_USER_LOGIN, "login", RESULT_TIP}, R"({"error":0,"msg":"ok","data":{"uuid":"U"}})"},
        {"login wechat", REQ_USER_LOGIN, [](tagRequestData& d) { d.nValue1 = 2; }, "POST", "/open/login",
         Keys{"action", "client", "token", "info"}, Expected{REQ_USER_LOGIN, "login", 0},
         Expected{REQ_USER_LOGIN, "login", RESULT_TIP}, R"({"error":0,"msg":"ok","data":{"uuid":"U"}})"},
        {"sms code", REQ_GET_SMS_CODE, [](tagRequestData& d) { d.szParam.Set("login"); }, "POST", "/open/sms/login",
         Keys{"mobile", "uuid"}, Expected{REQ_GET_SMS_CODE, "login", 0},
         Expected{REQ_GET_SMS_CODE, "login", RESULT_TIP}},
        {"reconnect", REQ_RECONNECT, nullptr, "POST", "/open/reconnect", Keys{"uuid", "client", "info"},
         Expected{REQ_RECONNECT, "hall", 0}, Expected{REQ_RECONNECT, "hall", 0}},
        {"logout", REQ_USER_LOGOUT, nullptr, "POST", "/open/logout", Keys{"uuid"}, kNone, kNone},
        {"destroy", REQ_USER_DESTROY, nullptr, "POST", "/open/destroy", Keys{"uuid", "code"}, kNone, kNone},
        {"register", REQ_REGISTER, nullptr, "POST", "/open/login", Keys{"mobile", "code", "action", "client"},
         Expected{REQ_USER_LOGIN, "login", 0}, Expected{REQ_USER_LOGIN, "login", RESULT_TIP},
         R"({"error":0,"msg":"ok","data":{"uuid":"U"}})"},
        {"load user info", REQ_LOAD_USER_INFO, [](tagRequestData& d) { d.szSerial.Set("77"); }, "POST",
         "/open/member/profile/77", Keys{"uuid"}, kNone, kNone},
        {"update user info", REQ_UPDATE_USER_INFO, nullptr, "POST", "/open/member/update/",
         Keys{"uuid", "nickname", "gender", "birthday", "city"}, kNone, kNone},
        {"password reset", REQ_USER_PWD_RESET, nullptr, "POST", "/open/member/reset", Keys{"uuid", "passwd", "code"},
         kNone, kNone},
        {"certification progress", REQ_CERTIFICATE_PROGRESS, nullptr, "POST", "/open/certificate/progress",
         Keys{"uuid"}, Expected{REQ_CERTIFICATE_PROGRESS, "hall", 0}, kNone},
        {"be anchor", REQ_ACCOUNT_BIND, nullptr, "POST", "/open/member/be/anchor", Keys{"uuid"}, kNone, kNone},
        {"join", REQ_ROOM_JOIN,
         [](tagRequestData& d) {
             d.nValue1 = kRoom;
             // Account "1" makes the body carry the stealth key; the next row's "2" leaves it out,
             // with the other keys unchanged.
             d.szAccount.Set("1");
         },
         "POST", "/open/room/wnd/join", Keys{"uuid", "serial", "client", "passwd", "stealth", "info"},
         Expected{REQ_ROOM_JOIN, "hall", kRoom}, Expected{RESULT_TIP, "hall", 3}},
        {"join without stealth", REQ_ROOM_JOIN,
         [](tagRequestData& d) {
             d.nValue1 = kRoom;
             d.szAccount.Set("2");
         },
         "POST", "/open/room/wnd/join", Keys{"uuid", "serial", "client", "passwd", "info"},
         Expected{REQ_ROOM_JOIN, "hall", kRoom}, Expected{RESULT_TIP, "hall", 3}},
        {"summary", REQ_ROOM_SUMMARY, [](tagRequestData& d) { d.nValue1 = kRoom; }, "GET", "/open/room/summary/1001/U",
         Keys{}, Expected{REQ_ROOM_SUMMARY, "hall", 0}, kNone},
        {"welcome", REQ_WELCOME, room(), "POST", "/open/room/welcome", Keys{"uuid", "serial", "account"},
         Expected{REQ_WELCOME, "hall", kRoom}, Expected{RESULT_TIP, "hall", kRoom}},
        {"find device", REQ_FIN_DEVICE, nullptr, "POST", "/open/room/device/find", Keys{"uuid", "serial", "status"},
         kNone, kNone},
        {"device state", REQ_AV_DEV_STATE, nullptr, "POST", "/open/room/device/status",
         Keys{"uuid", "serial", "category", "device", "status"}, kNone, kNone},
        {"leave", REQ_ROOM_LEAVE, room([](tagRequestData& d) { d.nValue1 = 4; }), "POST", "/open/room/wnd/leave",
         Keys{"uuid", "serial"}, Expected{REQ_ROOM_LEAVE, "hall", 4}, kNone},
        {"kickout", REQ_ROOM_KICKOUT, room(), "POST", "/open/room/wnd/kickout", Keys{"uuid", "serial", "account"},
         Expected{REQ_ROOM_KICKOUT, "room", kRoom}, Expected{RESULT_TIP, "hall", kRoom}},
        {"chat", REQ_SEND_CHAT_TEXT,
         [text](tagRequestData& d) {
             // The chat row puts the serial in the account field and the pushed text handle, as
             // decimal text, in szParam.
             d.szAccount.Set(std::to_string(kRoom));
             // text("hello") runs while Cases builds the table, not when the row runs, so the
             // handle must still name its text when this case's request is sent.
             d.szParam.Set(std::to_string(text("hello")));
         },
         "POST", "/open/room/say", Keys{"uuid", "serial", "account", "whisper", "at", "type", "intent", "content"},
         kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"secret ask", REQ_ROOM_MIC_SECRET, room([](tagRequestData& d) { d.nValue1 = 1; }), "POST",
         "/open/room/wnd/secretSeat", Keys{"uuid", "serial", "account", "action"}, kNone, kNone},
        {"secret answer", REQ_ROOM_MIC_SECRET, room([](tagRequestData& d) { d.nValue1 = 2; }), "POST",
         "/open/room/wnd/secretSeat", Keys{"uuid", "serial", "account", "action", "feedback"}, kNone, kNone},
        {"take seat", REQ_ROOM_UP_VIDEO, room(), "POST", "/open/room/wnd/takeseat",
         Keys{"uuid", "serial", "position", "category", "gift", "count"}, Expected{REQ_ROOM_UP_VIDEO, "room", kRoom},
         kNone},
        {"leave seat", REQ_ROOM_DOWN_VIDEO, room(), "POST", "/open/room/wnd/leaveseat",
         Keys{"uuid", "serial", "category"}, Expected{REQ_ROOM_DOWN_VIDEO, "room", kRoom}, kNone},
        {"force down", REQ_ROOM_FORCE, room([](tagRequestData& d) { d.nValue1 = -1; }), "POST", "/open/room/wnd/force",
         Keys{"uuid", "serial", "account", "action"}, kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"force up", REQ_ROOM_FORCE, room([](tagRequestData& d) { d.nValue1 = 2; }), "POST", "/open/room/wnd/force",
         Keys{"uuid", "serial", "account", "position", "category", "action"}, kNone,
         Expected{RESULT_TIP, "hall", kRoom}},
        {"link invite", REQ_ROOM_LINK_MIC, room([](tagRequestData& d) { d.nValue1 = 3; }), "POST",
         "/open/room/wnd/link", Keys{"uuid", "serial", "account", "position", "action"},
         Expected{REQ_ROOM_LINK_MIC, "room", 3}, kNone},
        {"link answer", REQ_LINK_MIC_RESPONSE, room(), "POST", "/open/room/wnd/link",
         Keys{"uuid", "serial", "account", "token", "feedback", "action"}, kNone, kNone},
        {"ban", REQ_ROOM_SET_BANNED, room([](tagRequestData& d) { d.szText.Set("99999"); }), "POST",
         "/open/room/ban/set", Keys{"uuid", "serial", "account", "expire"}, kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"unban", REQ_ROOM_SET_BANNED, room([](tagRequestData& d) {
             // nValue1 1 turns the ban into an unban: the key list stays the same, and the path
             // changes from /ban/set to /ban/delete.
             d.nValue1 = 1;
             d.szText.Set("99999");
         }),
         "POST", "/open/room/ban/delete", Keys{"uuid", "serial", "account", "expire"}, kNone,
         Expected{RESULT_TIP, "hall", kRoom}},
        {"managers list", REQ_ROOM_MANAGEMENT, room(), "POST", "/open/room/management/list", Keys{"uuid", "serial"},
         Expected{REQ_ROOM_MANAGEMENT, "room", kRoom}, kNone,
         R"({"error":0,"msg":"ok","data":[{"account":"10005","role":2}]})"},
        {"manager set", REQ_ROOM_MANAGEMENT, room([](tagRequestData& d) { d.nValue1 = 2; }), "POST",
         "/open/room/management/set", Keys{"uuid", "serial", "role", "account"},
         Expected{REQ_ROOM_MANAGEMENT, "hall", kRoom}, kNone},
        {"manager delete", REQ_ROOM_MANAGEMENT, room([](tagRequestData& d) { d.nValue1 = -1; }), "POST",
         "/open/room/management/delete", Keys{"uuid", "serial", "account"},
         Expected{REQ_ROOM_MANAGEMENT, "hall", kRoom}, kNone},
        {"seal", REQ_ROOM_SEAL, room(), "POST", "/open/room/wnd/seal",
         Keys{"uuid", "serial", "account", "content", "action"}, kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"room info", REQ_ROOM_INFO_SETTING, room(), "POST", "/open/room/wnd/info",
         Keys{"uuid", "serial", "name", "passwd", "settings"}, kNone, kNone},
        {"greetings", REQ_ROOM_GREETINGS, room([text](tagRequestData& d) { d.nValue1 = text("hi"); }), "POST",
         "/open/room/greetings", Keys{"uuid", "serial", "content"}, kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"notice", REQ_ROOM_NOTICE_SETTING, room([text](tagRequestData& d) { d.nValue1 = text("n"); }), "POST",
         "/open/room/notice", Keys{"uuid", "serial", "content"}, Expected{REQ_ROOM_NOTICE_SETTING, "room", kRoom},
         kNone},
        {"blacklist list", REQ_ROOM_BLACKLIST, room(), "POST", "/open/room/blacklist/list", Keys{"uuid", "serial"},
         Expected{REQ_ROOM_BLACKLIST, "room", kRoom}, Expected{REQ_ROOM_BLACKLIST, "hall", kRoom},
         R"({"error":0,"msg":"ok","data":[]})"},
        {"blacklist save", REQ_ROOM_BLACKLIST, room([](tagRequestData& d) { d.nValue1 = 1; }), "POST",
         "/open/room/blacklist/save", Keys{"uuid", "serial", "account"}, Expected{REQ_ROOM_BLACKLIST, "hall", kRoom},
         Expected{REQ_ROOM_BLACKLIST, "hall", kRoom}},
        {"blacklist delete", REQ_ROOM_BLACKLIST, room([](tagRequestData& d) { d.nValue1 = 2; }), "POST",
         "/open/room/blacklist/del", Keys{"uuid", "serial", "account"}, Expected{REQ_ROOM_BLACKLIST, "hall", kRoom},
         Expected{REQ_ROOM_BLACKLIST, "hall", kRoom}},
        {"backpack", REQ_ROOM_GET_BACKPACKED, room([](tagRequestData& d) { d.nValue2 = 9; }), "POST",
         "/open/resource/packets", Keys{"uuid"}, Expected{REQ_ROOM_GET_BACKPACKED, "room", 9},
         Expected{REQ_ROOM_GET_BACKPACKED, "hall", kRoom}, R"({"error":0,"msg":"ok","data":[]})"},
        {"send from backpack", REQ_ROOM_SEND_BACKPACKED, room(), "POST", "/open/consume/packet",
         Keys{"uuid", "serial", "account", "gift", "count", "anonymous"},
         Expected{REQ_ROOM_SEND_BACKPACKED, "hall", kRoom}, Expected{RESULT_TIP, "hall", kRoom}},
        {"grab red packet", REQ_ROB_RED_PACKET, room(), "POST", "/open/consume/redpacket",
         Keys{"uuid", "token", "category", "action"}, kNone, Expected{REQ_ROB_RED_PACKET, "room", kRoom}},
        {"dice", REQ_ROOM_DICE, room(), "POST", "/open/room/dice", Keys{"uuid", "serial"}, kNone, kNone},
        {"give gift", REQ_ROOM_SEND_GIFT, [](tagRequestData& d) { d.nValue1 = kRoom; }, "POST", "/open/consume/giving",
         Keys{"uuid", "serial", "account", "gift", "count", "anonymous"}, Expected{REQ_ROOM_SEND_GIFT, "hall", kRoom},
         Expected{RESULT_TIP, "hall", kRoom}},
        {"batch gift", REQ_ROOM_BATCH_GIFT, [](tagRequestData& d) { d.nValue1 = kRoom; }, "POST", "/open/consume/batch",
         Keys{"uuid", "serial", "accounts", "gift", "count", "anonymous"}, Expected{REQ_ROOM_BATCH_GIFT, "hall", kRoom},
         Expected{RESULT_TIP, "hall", kRoom}},
        {"send red packet", REQ_SEND_RED_PACKET, room(), "POST", "/open/consume/redpacket",
         Keys{"uuid", "category", "patterns", "count", "amount", "serial", "action"}, kNone,
         Expected{RESULT_TIP, "hall", kRoom}},
        {"send red packet without room", REQ_SEND_RED_PACKET, nullptr, "POST", "/open/consume/redpacket",
         Keys{"uuid", "category", "patterns", "count", "amount", "action"}, kNone, Expected{RESULT_TIP, "hall", 0}},
        {"room horn", REQ_ROOM_HORN, room([text](tagRequestData& d) { d.nValue1 = text("horn"); }), "POST",
         "/open/room/horn", Keys{"uuid", "serial", "content"}, kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"system horn", REQ_SYSTEM_HORN, room([text](tagRequestData& d) { d.nValue1 = text("horn"); }), "POST",
         "/open/broadcast/horn", Keys{"uuid", "serial", "content"}, kNone, Expected{RESULT_TIP, "hall", kRoom}},
        {"report giving", REQ_ROOM_GET_GIVING, nullptr, "POST", "/open/reports/giving",
         Keys{"uuid", "start", "end", "page", "limit"}, Expected{REQ_ROOM_GET_GIVING, "hall", 0}, kNone},
        {"report receive", REQ_ROOM_GET_RECEIVE, nullptr, "POST", "/open/reports/receive",
         Keys{"uuid", "start", "end", "page", "limit"}, Expected{REQ_ROOM_GET_RECEIVE, "hall", 0}, kNone},
        {"gift list", REQ_GIFT_LIST, nullptr, "GET", "/open/resource/gift/batch/wnd/0", Keys{}, kNone, kNone},
        {"cars", REQ_ROOM_RESOURCE_CAR, nullptr, "GET", "/open/resource/garage/batch/0", Keys{}, kNone, kNone},
        {"themes", REQ_RESOURCE_THEME, nullptr, "GET", "/open/resource/theme", Keys{}, kNone, kNone},
        {"gift resource", REQ_ROOM_RESOURCE_GIFT, nullptr, "POST", "/open/resource/gift",
         Keys{"platform", "uuid", "version"}, kNone, kNone},
        {"gift window", REQ_GIFT_WINDOW, [](tagRequestData& d) { d.nValue1 = 5; }, "GET", "/open/resource/gift/wnd/5",
         Keys{}, kNone, kNone},
        {"batch member", REQ_GET_BATCH_MEMBER, [](tagRequestData& d) { d.szText.Set("12"); }, "GET",
         "/open/member/batch/12", Keys{}, kNone, kNone},
        {"member", REQ_GET_MEMBER, [](tagRequestData& d) { d.szText.Set("77"); }, "GET", "/open/member/77", Keys{},
         kNone, kNone},
    };
}

// Each test gets a recording server and a new CHttpWork bound to the shared session context and
// aimed at that server.
class RequestTable : public ::testing::Test {
  protected:
    void SetUp() override {
        ScratchProgramFolder();
        // Catalog requests send the version held; other suites may have filled the catalogs.
        GetSessionContext()->SetCarCatalog({});
        // The car and level catalogs are cleared as well as the gift catalog, so every catalog
        // request sends an empty catalog's version.
        GetSessionContext()->SetLevelCatalog({});
        GetSessionContext()->SetGiftCatalog({});
        // Made after the catalogs are cleared, because the work object reads and updates the same
        // session context the results below are checked against.
        work_ = std::make_unique<CHttpWork>(GetSessionContext());
        // Both addresses passed to Init are the recording server's base, so every request of every
        // row is recorded by it.
        work_->Init(server_.Base(), server_.Base());
    }
    void TearDown() override {
        // Zeroes the window handles Run registered, so the handles of a Windows object that has
        // gone out of scope do not stay in the shared context for later tests.
        GetSessionContext()->hallWindow = 0;
        GetSessionContext()->loginWindow = 0;
        GetSessionContext()->SetRoomWindow(kRoom, 0);
    }

    // Runs one case with the given answer; returns the messages per window.
    void Run(const Case& c, const std::string& answer, const Expected& expected) {
        // A refusal run adds a mark to the trace, so a failure shows which of the two runs of the
        // row broke.
        SCOPED_TRACE(std::string(c.name) + (answer == kRefused ? " (refused)" : ""));
        // Drops the requests of the previous run, so requests[0] below is this run's first
        // request.
        server_.Clear();
        server_.DefaultAnswer(answer);
        // Every run sends uuid "U"; the summary row's path ends in it, as in
        // /open/room/summary/1001/U.
        work_->SetUuid("U");
        // A fresh set of windows per run, so messages from the row's other run are not counted.
        Windows windows(work_.get());
        SessionContext* context = GetSessionContext();
        context->hallWindow = windows.Add("hall");
        context->loginWindow = windows.Add("login");
        // The room window is registered under kRoom, the serial the room rows carry, so results
        // for that room can reach it.
        context->SetRoomWindow(kRoom, windows.Add("room"));
        tagRequestData data;
        if (c.fill) c.fill(data);
        // Only queues the task; the request and its result happen on the work object's threads
        // while the loop below pumps.
        work_->PostTask(c.type, data);
        // Pumps while waiting: some results are sent, and a sent result waits for its window.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!work_->WaitIdle(5ms) && std::chrono::steady_clock::now() < deadline) windows.Pump(5ms);
        // Checks once more without waiting: if the deadline ran out first, the run stops here
        // instead of checking half-finished results.
        ASSERT_TRUE(work_->WaitIdle(0ms));
        work_->JoinLoader();
        // A last pump delivers results posted after the work went idle and the loader was joined.
        windows.Pump(30ms);

        std::vector<Recorded> requests = server_.Requests();
        // Every row sends at least one request; an empty record stops the run before requests[0]
        // is read.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].path, c.path);
        // c.method is a const char*, so it is wrapped in a std::string to compare text rather than
        // pointers. On a key mismatch the raw body is printed.
        if (c.method == std::string("POST")) EXPECT_EQ(FormKeys(requests[0].body), c.keys) << requests[0].body;

        std::vector<Message> all;
        std::string where;
        // Gathers the messages of the hall, login and room windows in that order. where ends as
        // the name of the last window that had any, and is used only in the failure text.
        for (const char* name : {"hall", "login", "room"}) {
            for (const Message& m : windows.Of(name)) {
                all.push_back(m);
                where = name;
            }
        }
        if (expected.code == 0) {
            // The failure message, which reads all[0], is only evaluated when the expectation
            // fails, and then all holds at least one element.
            EXPECT_TRUE(all.empty()) << "unexpected result " << all[0].result.nType << " to " << where;
            return;
        }
        // A join posts the room summary's result first; the table names the last result.
        ASSERT_FALSE(all.empty()) << "no result";
        // Checks the window the row names, not the last message overall, since other results may
        // reach other windows too.
        std::vector<Message> target = windows.Of(expected.window);
        ASSERT_FALSE(target.empty()) << "nothing reached the " << expected.window;
        // For example, a successful join reaches the hall twice, first with the summary and then
        // with REQ_ROOM_JOIN and wParam 1001; back() picks the join.
        const Message& m = target.back();
        EXPECT_EQ(m.msg, WM_HTTP_RESPONSE);
        EXPECT_TRUE(m.taken) << "the slot in lParam held the result";
        EXPECT_EQ(m.result.nType, expected.code);
        // The message's wParam has the platform's type; it is cast to long to match Expected.
        EXPECT_EQ(static_cast<long>(m.wParam), expected.wParam);
    }

    RecordingServer server_;
    std::unique_ptr<CHttpWork> work_;
};

}  // namespace

// Each row runs with its success answer, then with kRefused unless both expectations are kNone.
// For example, "logout" runs once, while "chat" runs twice, expecting nothing on success and a tip
// to the hall with wParam 1001 on refusal.
TEST_F(RequestTable, EveryRequestHasItsPathBodyAndResult) {
    for (const Case& c : Cases(work_.get())) {
        Run(c, c.answer, c.success);
        if (c.refusal.code != 0 || c.success.code != 0) Run(c, kRefused, c.refusal);
    }
}

TEST_F(RequestTable, JoinRunsTheSummaryAndReportsTheJoinWithItsStealthAndSerial) {
    // Only the summary path gets this answer; the join and the later ban get the server's default
    // answer. The answer has two members, one public seat and an empty private list.
    server_.Answer("/open/room/summary/1001/U",
                   R"({"error":0,"data":{"name":"Hall","media":"rtmp://m","greetings":"hi","notice":"n",
                       "member":[{"account":"10002","nickname":"Bob","platform":"ios","admin":1},
                                 {"account":"10003","platform":"web"}],
                       "seats":{"public":[{"account":"10002","index":1}],"private":[]}}})");
    Windows windows(work_.get());
    GetSessionContext()->hallWindow = windows.Add("hall");
    work_->SetUuid("U");
    tagRequestData data;
    data.nValue1 = kRoom;
    // nValue2 2 must come back unchanged in both the summary's result and the join's result.
    data.nValue2 = 2;
    data.szAccount.Set("1");
    // The password holds & and =, which must reach the server as one form value and decode back to
    // the same text.
    data.szParam.Set("pw&x=1");
    work_->PostTask(REQ_ROOM_JOIN, data);
    // Waits for two messages in total: the summary's result and the join's.
    ASSERT_TRUE(windows.WaitTotal(2));
    std::vector<Message> hall = windows.Of("hall");
    EXPECT_EQ(hall[0].result.nType, REQ_ROOM_SUMMARY);
    EXPECT_EQ(hall[0].result.data.nValue1, kRoom);
    EXPECT_EQ(hall[0].result.data.nValue2, 2);
    EXPECT_EQ(hall[1].result.nType, REQ_ROOM_JOIN);
    EXPECT_EQ(hall[1].result.data.nValue2, 2);
    EXPECT_EQ(hall[1].result.data.szAccount.str(), "1");
    EXPECT_EQ(hall[1].result.data.szSerial.str(), "1001");
    std::vector<Recorded> requests = server_.Requests();
    // The join is the first recorded request, which is why its body is read from requests[0]; the
    // summary request follows it.
    EXPECT_EQ(FormValues(requests[0].body)["passwd"], "pw&x=1");
    // Account "1", as in the table's "join" row, sends stealth as "true".
    EXPECT_EQ(FormValues(requests[0].body)["stealth"], "true");

    RoomEntry room;
    ASSERT_TRUE(GetSessionContext()->CopyRoom(kRoom, &room));
    EXPECT_EQ(room.name, "Hall");
    EXPECT_EQ(room.media, "rtmp://m");
    EXPECT_EQ(room.notice, u"n");
    ASSERT_EQ(room.members.size(), 2u);
    // The summary's platform text "ios" maps to kPlatformIos and "web" to kPlatformDesktop;
    // members are keyed by their numeric account.
    EXPECT_EQ(room.members[10002].platform, kPlatformIos);
    EXPECT_EQ(room.members[10003].platform, kPlatformDesktop);
    ASSERT_EQ(room.seats.size(), 1u) << "no secret list adds no secret seat";
    // word0 holds the seat kind and word1 the index from the answer, here a public seat at index
    // 1.
    EXPECT_EQ(room.seats[0].word0, SEAT_PUBLIC);
    EXPECT_EQ(room.seats[0].word1, 1);
    EXPECT_EQ(room.seats[0].A(), "10002");

    // A member the summary brought in is named when he is banned.
    tagRequestData ban = Room();
    // Bans account 10002, the member whose nickname "Bob" came with the summary; the tip must name
    // him by account and nickname.
    ban.szText.Set("10002");
    work_->PostTask(REQ_ROOM_SET_BANNED, ban);
    ASSERT_TRUE(windows.WaitTotal(3));
    Message tip = windows.Of("hall").back();
    EXPECT_EQ(tip.result.nType, RESULT_TIP);
    EXPECT_EQ(tip.result.data.szText.str(), "10002(Bob)已被禁言5分钟");
}

// A summary names every seat of the room: fetched again (a rejoin), it replaces the seats instead of adding to them.
TEST_F(RequestTable, ASecondSummaryReplacesTheSeats) {
    // One public and one private seat per answer: after two fetches the room must hold 2 seats,
    // not 4, in the order public then private.
    server_.Answer("/open/room/summary/1001/U",
                   R"({"error":0,"data":{"name":"Hall","member":[{"account":"10002"}],
                       "seats":{"public":[{"account":"10002","index":1}],"private":[{"account":"10003"}]}}})");
    Windows windows(work_.get());
    GetSessionContext()->hallWindow = windows.Add("hall");
    work_->SetUuid("U");
    tagRequestData data;
    data.nValue1 = kRoom;
    for (int i = 0; i < 2; ++i) {
        work_->PostTask(REQ_ROOM_SUMMARY, data);
        // Each summary is waited for before the next is posted, so the second one runs over a room
        // the first has already filled.
        ASSERT_TRUE(work_->WaitIdle(10s));
    }
    RoomEntry room;
    ASSERT_TRUE(GetSessionContext()->CopyRoom(kRoom, &room));
    ASSERT_EQ(room.seats.size(), 2u);
    EXPECT_EQ(room.seats[0].A(), "10002");
    EXPECT_EQ(room.seats[1].A(), "10003");
}

TEST_F(RequestTable, ChatWithAnEmptyTextSendsAnEmptyContent) {
    tagRequestData data;
    // The handle of an empty text; the chat request must still end with a content key whose value
    // is empty.
    data.szParam.Set(std::to_string(work_->PushText("")));
    work_->PostTask(REQ_SEND_CHAT_TEXT, data);
    ASSERT_TRUE(server_.WaitRequests(1));
    std::string body = server_.Requests()[0].body;
    // "&content=" is 9 characters, so the body's last 9 bytes must be exactly that key with
    // nothing after it.
    EXPECT_EQ(body.substr(body.size() - 9), "&content=");
}

TEST_F(RequestTable, TransportFailuresReachOnlyTheWindowsThatWaitForAnAnswer) {
    // Every path answers with an empty body, which the results below carry as kEnvelopeEmpty.
    server_.DefaultAnswer("");
    Windows windows(work_.get());
    GetSessionContext()->hallWindow = windows.Add("hall");
    GetSessionContext()->loginWindow = windows.Add("login");
    tagRequestData firstJoin;
    firstJoin.nValue1 = kRoom;
    firstJoin.szAccount.Set("1");
    work_->PostTask(REQ_ROOM_JOIN, firstJoin);
    tagRequestData rejoin = firstJoin;
    rejoin.nValue2 = 1;  // the hall resends an unanswered re-join itself
    work_->PostTask(REQ_ROOM_JOIN, rejoin);
    // Of these four tasks, only the first join and the login post anything: the hall receives
    // exactly one message and the login window one.
    work_->PostTask(REQ_RECONNECT, tagRequestData{});
    work_->PostTask(REQ_USER_LOGIN, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(10s));
    windows.Pump(30ms);
    // The first join reaches the hall as a failed join of its room, so the user hears of it.
    ASSERT_EQ(windows.Of("hall").size(), 1u);
    Message join = windows.Of("hall")[0];
    EXPECT_EQ(join.result.nType, REQ_ROOM_JOIN);
    // The failed join carries its room serial as wParam, so the hall can tell which room's join
    // failed.
    EXPECT_EQ(join.wParam, static_cast<platform::WPARAM>(kRoom));
    EXPECT_EQ(join.result.data.nValue1, kEnvelopeEmpty);
    EXPECT_EQ(join.result.data.nValue2, 0);
    EXPECT_EQ(join.result.data.szSerial.str(), std::to_string(kRoom));
    EXPECT_EQ(join.result.data.szAccount.str(), "1");
    ASSERT_EQ(windows.Of("login").size(), 1u);
    // The failed login carries wParam -1; both sides are compared as WPARAM, so the cast gives the
    // same value.
    EXPECT_EQ(windows.Of("login")[0].wParam, static_cast<platform::WPARAM>(-1));
    EXPECT_EQ(windows.Of("login")[0].result.data.nValue1, kEnvelopeEmpty);
    // The login form waits for its code request too: a lost one reaches it with the outcome.
    work_->PostTask(REQ_GET_SMS_CODE, work_->BuildSmsCode("13800000001"));
    ASSERT_TRUE(work_->WaitIdle(10s));
    windows.Pump(30ms);
    ASSERT_EQ(windows.Of("login").size(), 2u);
    EXPECT_EQ(windows.Of("login")[1].result.nType, REQ_GET_SMS_CODE);
    EXPECT_EQ(windows.Of("login")[1].result.data.nValue1, kEnvelopeEmpty);
}

TEST_F(RequestTable, ServiceSettingsKeepTheirValuesWhenTheHighlightIsNotPositive) {
    // Puts 33 in the highlight setting first, so the test can see whether the base answer changes
    // it.
    GetSessionContext()->UpdateServiceConfig([](ServiceConfig& c) { c.luckHighLight = 33; });
    // Account "x12" is not a number, which is what the user id check at the end relies on.
    server_.Answer("/open/login", R"({"error":0,"data":{"account":"x12","uuid":"U"}})");
    // Only a login is posted, yet the config changes, so the login leads to a request to this
    // path. The answer holds the highlight key twice, once with a trailing space and value 0, and
    // once without it and value 77; the expected 33 shows that the setting is not replaced by
    // either of them.
    server_.Answer("/open/resource/base",
                   R"({"error":0,"data":{"room_horn_price":5000,"sys_horn_price":"9000","luck_high_light ":0,
                       "luck_high_light":77,"sys_warning":"w"}})");
    Windows windows(work_.get());
    GetSessionContext()->loginWindow = windows.Add("login");
    work_->PostTask(REQ_USER_LOGIN, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(10s));
    ServiceConfig config = GetSessionContext()->GetServiceConfig();
    EXPECT_EQ(config.roomHornPrice, 5000);
    // The price sent as the string "9000" is still read as the number 9000.
    EXPECT_EQ(config.sysHornPrice, 9000);
    EXPECT_EQ(config.luckHighLight, 33);
    EXPECT_EQ(config.sysWarning, "w");
    EXPECT_EQ(GetSessionContext()->SelfUserId(), 0) << "an account that is not a number gives user id 0";
    EXPECT_EQ(GetSessionContext()->GetSelfUser().avatarPath, GetWorkingPaths().skinFolder + "/defaultavatar/4.jpg");
}
