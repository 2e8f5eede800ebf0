// Login sessions across restarts of the service: kept in its database, expired after an idle time, and a
// session replaced by a newer login refused with a code and text of its own.
#include <sqlite3.h>

#include "DevServiceFixture.h"

namespace lhdevtest {
namespace {

constexpr int kSessionGone = 401;
constexpr int kElsewhere = 1002;
constexpr char kGoneText[] = "登录已失效，请重新登录";
constexpr char kElsewhereText[] = "您的账号在其他地方登录";

class Sessions : public DevService {
  protected:
    // Re-binds `uuid` to a fresh push channel, as a client does after its channel reconnected.
    Json::Value Rebind(const std::string& uuid) {
        PushClient push;
        EXPECT_TRUE(push.Connect(pushPort_));
        return Post("/open/reconnect", {{"uuid", uuid}, {"client", push.client}, {"info", "disk-adapter"}});
    }
    // Moves a session's last use back while the service is stopped, as if it had been idle that long.
    void AgeSession(const std::string& uuid, double hours) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dataDir_ + "/data/devservice.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "UPDATE sessions SET last_use = last_use - ? WHERE uuid = ?", -1, &st, nullptr),
            SQLITE_OK);
        sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(hours * 3600));
        sqlite3_bind_text(st, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db), 1) << "the session is stored";
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    void Restart(const std::vector<std::string>& args = {}) {
        KillService();
        extraArgs_ = args;
        StartService();
    }
};

TEST_F(Sessions, SessionIssuedBeforeARestartIsAcceptedAfterItButTheRoomsAreNot) {
    Session alice = Login("alice");
    Session bob = Login("bob");
    Join(alice, 1001);
    Join(bob, 1001);
    // Killed, not stopped: nothing may depend on a clean shutdown.
    Restart();
    ASSERT_FALSE(HasFatalFailure());
    Json::Value state = ControlGet("/control/state");
    EXPECT_EQ(state["rooms"]["1001"]["members"].size(), 0u) << "memberships are not kept: " << state.toStyledString();

    PushClient push;
    ASSERT_TRUE(push.Connect(pushPort_));
    Json::Value r = Post("/open/reconnect", {{"uuid", alice.uuid}, {"client", push.client}, {"info", "disk-adapter"}});
    ASSERT_EQ(r["error"].asInt(), 0) << r.toStyledString();
    EXPECT_EQ(Post("/open/resource/base", {{"uuid", bob.uuid}})["error"].asInt(), 0) << "every stored session is kept";
    // The re-bound channel carries the re-join, as a client sends it after the re-bind.
    Json::Value join = Post("/open/room/wnd/join",
                            {{"uuid", alice.uuid}, {"serial", "1001"}, {"client", push.client}, {"info", "d-a"}});
    EXPECT_EQ(join["error"].asInt(), 0) << join.toStyledString();
    EXPECT_TRUE(Eventually([&] { return ControlGet("/control/state")["rooms"]["1001"]["members"].size() == 1; }));

    // A second restart keeps the session too, and a login after a restart replaces the stored one.
    Restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Rebind(alice.uuid)["error"].asInt(), 0);
    Session again = Login("alice");
    EXPECT_EQ(Rebind(alice.uuid)["error"].asInt(), kElsewhere);
    EXPECT_EQ(Rebind(again.uuid)["error"].asInt(), 0);
}

TEST_F(Sessions, EndedSessionsAreRefusedWithDistinctCodesAndTexts) {
    struct Case {
        const char* what;
        double idleHours;               // how long the session sat unused before the restart
        std::vector<std::string> args;  // service options after the restart
        bool replaced, loggedOut, unknown;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"in use", 0, {}, false, false, false, 0, nullptr},
        {"idle within the default 72 h", 71, {}, false, false, false, 0, nullptr},
        {"idle beyond the default 72 h", 73, {}, false, false, false, kSessionGone, kGoneText},
        {"idle beyond a configured 1 h",
         2,
         {"--session-idle-hours", "1"},
         false,
         false,
         false,
         kSessionGone,
         kGoneText},
        {"idle within a configured 1 h", 0.5, {"--session-idle-hours", "1"}, false, false, false, 0, nullptr},
        {"replaced by a newer login", 0, {}, true, false, false, kElsewhere, kElsewhereText},
        {"replaced long ago, then idle past the limit", 73, {}, true, false, false, kSessionGone, kGoneText},
        {"logged out", 0, {}, false, true, false, kSessionGone, kGoneText},
        {"never issued (the data folder was new)", 0, {}, false, false, true, kSessionGone, kGoneText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session alice = Login("alice");
        std::string uuid = c.unknown ? std::string(32, 'a') : alice.uuid;
        if (c.replaced) {
            Session newer = Login("alice");
            // Refused alike before the restart: the newer login is what ended it.
            Json::Value before = Rebind(uuid);
            EXPECT_EQ(before["error"].asInt(), kElsewhere);
            EXPECT_EQ(before["msg"].asString(), kElsewhereText);
        }
        if (c.loggedOut) EXPECT_EQ(Act(alice, "/open/logout", {})["error"].asInt(), 0);
        StopService(nullptr);
        if (c.idleHours > 0) AgeSession(uuid, c.idleHours);
        extraArgs_ = c.args;
        StartService();
        ASSERT_FALSE(HasFatalFailure());
        Json::Value r = Rebind(uuid);
        EXPECT_EQ(r["error"].asInt(), c.error) << r.toStyledString();
        if (c.text) EXPECT_EQ(r["msg"].asString(), c.text);
        // Any request names the same reason, not only the re-bind.
        EXPECT_EQ(Post("/open/resource/base", {{"uuid", uuid}})["error"].asInt(), c.error);
    }
}

TEST_F(Sessions, UseKeepsASessionAliveAcrossTheIdleLimit) {
    // A limit of 3 s: use every half second for longer than that keeps a session (requests for alice, only the
    // push channel's heartbeat for bob); a pause of 5 s ends it.
    Restart({"--session-idle-hours", "0.001"});
    ASSERT_FALSE(HasFatalFailure());
    Session alice = Login("alice");
    Session bob = Login("bob");
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(Post("/open/resource/base", {{"uuid", alice.uuid}})["error"].asInt(), 0) << "use " << i;
        ASSERT_TRUE(bob.push->SendRaw("{\"msgType\":0}"));
    }
    EXPECT_EQ(Post("/open/resource/base", {{"uuid", bob.uuid}})["error"].asInt(), 0) << "the heartbeat is use";
    std::this_thread::sleep_for(5s);
    for (const Session* s : {&alice, &bob}) {
        Json::Value r = Post("/open/resource/base", {{"uuid", s->uuid}});
        EXPECT_EQ(r["error"].asInt(), kSessionGone) << s->account;
        EXPECT_EQ(r["msg"].asString(), kGoneText);
    }
}

}  // namespace
}  // namespace lhdevtest
