// The texts the service gives every room — the periodic warning, the marquee line and the welcome effects — as
// the configuration request after login reads them: from a recording server for the edge cases, and from the real
// lh-devservice for what the demo shows.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "HttpTestSupport.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "devservice/DevServiceFixture.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "support/ScratchPaths.h"

using namespace httptest;
using namespace std::chrono_literals;

namespace {

// Traces arrive from the HTTP workers.
class TraceRecorder {
  public:
    // The sink appends under the mutex because lines arrive on worker threads, and the destructor
    // unhooks it before the recorder and its mutex go away.
    TraceRecorder() {
        SetTraceOutput([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mu_);
            lines_.push_back(line);
        });
    }
    ~TraceRecorder() { SetTraceOutput(nullptr); }
    bool Has(const std::string& part) {
        std::lock_guard<std::mutex> lock(mu_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

  private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// Checks that FindWelcome returns the same text as the config list for every listed id, then
// returns the id-to-text map so the test can compare against its expectation.
std::map<int, std::string> Welcomes(const SessionContext& context) {
    std::map<int, std::string> found;
    for (const WelcomeEffect& w : context.GetServiceConfig().welcomes) {
        std::string text;
        EXPECT_TRUE(context.FindWelcome(w.id, &text));
        EXPECT_EQ(text, w.text);
        found[w.id] = text;
    }
    return found;
}

}  // namespace

TEST(ChatServiceTexts, TheConfigurationGivesTheWarningTheMarqueeAndTheWelcomes) {
    ScratchProgramFolder();
    struct Case {
        const char* name;
        std::string data;  // members of "data"
        std::string hint, marquee;
        std::map<int, std::string> welcomes;
        const char* traced;
    };
    // Worked filtering for the second case: id 0, an entry without a text, one without an id, a
    // bare word and id -1 are all dropped. The string id "4" is taken as 4, so the later {"id":4}
    // is the duplicate fifth entry named in the trace, and only 4 and 5 remain.
    const std::vector<Case> cases = {
        {"all three",
         R"("sys_warning":"谨防诈骗","room_marquee":"<b>欢迎</b>","welcomes":[{"id":1,"text":"贵宾驾到"},{"id":2,"text":"<i>x</i>"}])",
         "谨防诈骗",
         "<b>欢迎</b>",
         {{1, "贵宾驾到"}, {2, "<i>x</i>"}},
         nullptr},
        {"entries without an id or a text, or listed twice, are left out",
         R"("welcomes":[{"id":0,"text":"zero"},{"id":3},{"text":"no id"},"word",{"id":"4","text":"four"},
                        {"id":4,"text":"again"},{"id":-1,"text":"minus"},{"id":5,"text":"five"}])",
         "",
         "",
         {{4, "four"}, {5, "five"}},
         "welcome 5 (id:4) left out: id listed twice"},
        {"welcomes that are not a list", R"("welcomes":{"id":1,"text":"one"})", "", "", {}, "welcomes is not a list"},
        {"a configuration without them clears the last one's", R"("room_horn_price":1)", "", "", {}, nullptr},
    };
    // The cases run in order against the same session context, so the last case shows that a
    // configuration lacking these texts clears what an earlier one set.
    RecordingServer server;
    CHttpWork work(GetSessionContext());
    work.Init(server.Base(), server.Base());
    server.Answer("/open/login", R"({"error":0,"data":{"account":"10001","uuid":"U"}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        server.Answer("/open/resource/base", R"({"error":0,"data":{)" + c.data + "}}");
        // A fresh login window per case gives the login reply a target, and loginWindow is cleared
        // again at the end of each case.
        Windows windows(&work);
        GetSessionContext()->loginWindow = windows.Add("login");
        work.PostTask(REQ_USER_LOGIN, tagRequestData{});
        // WaitIdle returns only after both the login request and the configuration request it
        // triggers have finished.
        ASSERT_TRUE(work.WaitIdle(10s));
        SessionContext* context = GetSessionContext();
        EXPECT_EQ(context->PeriodicHint(), c.hint);
        EXPECT_EQ(context->MarqueeText(), c.marquee);
        EXPECT_EQ(Welcomes(*context), c.welcomes);
        // Id 99 is never listed, and a null text pointer is accepted when only presence is asked.
        EXPECT_FALSE(context->FindWelcome(99, nullptr));
        if (c.traced) EXPECT_TRUE(trace.Has(c.traced)) << c.traced;
        GetSessionContext()->loginWindow = 0;
    }
}

namespace {

class ChatServiceTextsFromDevService : public lhdevtest::DevService {
  protected:
    // loginWindow is cleared before the base fixture tears down, so the service work does not keep
    // a window id from this test.
    void TearDown() override {
        GetSessionContext()->loginWindow = 0;
        lhdevtest::DevService::TearDown();
    }
};

}  // namespace

TEST_F(ChatServiceTextsFromDevService, TheLocalServiceServesAllThree) {
    ScratchProgramFolder();
    std::string base = "http://127.0.0.1:" + std::to_string(httpPort_);
    SessionContext* context = GetSessionContext();
    CHttpWork work(context);
    work.Init(base, base);
    Windows windows(&work);
    context->loginWindow = windows.Add("login");
    // The push client is connected and its token set before login, so the login carries a client
    // token.
    lhdevtest::PushClient push;
    ASSERT_TRUE(push.Connect(pushPort_));
    context->SetClientToken(push.client);
    work.PostTask(REQ_USER_LOGIN, work.BuildLogin("alice", "lantern", 0));
    // The first window message answers the login, and a wParam of 0 means the login was accepted.
    ASSERT_TRUE(windows.WaitTotal(1, 10s));
    ASSERT_EQ(windows.Of("login").at(0).wParam, 0u) << "login refused";
    ASSERT_TRUE(work.WaitIdle(10s));

    ServiceConfig config = context->GetServiceConfig();
    // The warning interval has to lie between 1 and 300.
    EXPECT_GT(config.sysNoticeInterval, 0) << "the warning comes round";
    EXPECT_LE(config.sysNoticeInterval, 300) << "often enough for a demo to see it";
    EXPECT_NE(context->PeriodicHint().find("系统提示"), std::string::npos) << context->PeriodicHint();
    EXPECT_NE(context->MarqueeText().find("欢迎来到灯语"), std::string::npos) << context->MarqueeText();
    std::map<int, std::string> welcomes = Welcomes(*context);
    ASSERT_EQ(welcomes.size(), 2u);
    for (const auto& [id, text] : welcomes) EXPECT_FALSE(text.empty()) << id;
}
