// The HTTP client against the real local service: login, requests held by slow answers, a burst larger than the
// request ring, and the catalog loader with its caches and picture downloads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "HttpTestSupport.h"
#include "catalog/CBackLoadData.h"
#include "catalog/CatalogCodec.h"
#include "catalog/CatalogStore.h"
#include "config/ConfigFile.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "devservice/DevServiceFixture.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "platform/fs.h"
#include "support/ScratchPaths.h"

using namespace httptest;
using namespace std::chrono_literals;

namespace {

class ClientAgainstService : public lhdevtest::DevService {
  protected:
    // Builds the scratch folder, then the service, then the client on the service's HTTP port,
    // with its results routed to two recorded windows.
    void SetUp() override {
        ScratchProgramFolder();
        lhdevtest::DevService::SetUp();
        // After a fatal failure in the service fixture, the client objects are never built.
        if (HasFatalFailure()) return;
        context_ = GetSessionContext();
        base_ = "http://127.0.0.1:" + std::to_string(httpPort_);
        // Points the icon profile URL at the local service's /files/ path.
        context_->SetProfileUrl(ProfileUrl::IconUrl, platform::Utf8ToUtf16(base_ + "/files/"));
        work_ = std::make_unique<CHttpWork>(context_);
        work_->Init(base_, base_);
        windows_ = std::make_unique<Windows>(work_.get());
        // The context's hall and login handles name recorded windows, so each result the client
        // posts there can be read back with Of.
        context_->hallWindow = windows_->Add("hall");
        context_->loginWindow = windows_->Add("login");
    }
    void TearDown() override {
        // Drains the loader thread and the background downloads while the windows and the client
        // they post to still exist. The context's handles are zeroed only after those windows are
        // gone.
        if (work_) work_->JoinLoader();
        CBackLoadData::GetInstance()->WaitIdle(10s);
        windows_.reset();
        work_.reset();
        context_->hallWindow = 0;
        context_->loginWindow = 0;
        lhdevtest::DevService::TearDown();
    }

    // Logs in through the client with the client id the push channel greeted us with.
    void LoginThroughClient(const std::string& user) {
        push_ = std::make_unique<lhdevtest::PushClient>();
        ASSERT_TRUE(push_->Connect(pushPort_));
        context_->SetClientToken(push_->client);
        std::size_t before = windows_->Of("login").size();
        work_->PostTask(REQ_USER_LOGIN, work_->BuildLogin(user, "lantern", 0));
        // Waits on the total over every window, then checks that the one new message landed in the
        // login window and is the login result.
        ASSERT_TRUE(windows_->WaitTotal(windows_->Total() + 1, 10s));
        std::vector<Message> login = windows_->Of("login");
        ASSERT_EQ(login.size(), before + 1);
        ASSERT_EQ(login.back().result.nType, REQ_USER_LOGIN);
        // A non-zero wParam is a refusal, and the service's words in szText are printed with the
        // failure.
        ASSERT_EQ(login.back().wParam, 0u) << "refused: " << login.back().result.data.szText.str();
    }

    // Borrowed from GetSessionContext, not owned. TearDown resets its window handles.
    SessionContext* context_ = nullptr;
    std::string base_;
    std::unique_ptr<CHttpWork> work_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<lhdevtest::PushClient> push_;
};

// The folder where avatars, catalog caches and downloaded pictures are expected.
std::string Skin() { return GetWorkingPaths().skinFolder; }

}  // namespace

TEST_F(ClientAgainstService, PasswordLoginFillsTheUserAndTheServiceSettings) {
    LoginThroughClient("alice");
    Message m = windows_->Of("login").back();
    // On success, szText carries the logged-in user's id.
    EXPECT_EQ(m.result.data.szText.str(), "10001");
    EXPECT_FALSE(work_->Uuid().empty());
    SelfUser self = context_->GetSelfUser();
    EXPECT_EQ(self.userId, 10001);
    EXPECT_EQ(self.nickname, "Alice");
    EXPECT_EQ(self.coins, 100000);
    EXPECT_EQ(self.avatarPath, Skin() + "/avatars/avatar_10001.png");
    ASSERT_TRUE(work_->WaitIdle(5s));
    EXPECT_GT(context_->GetServiceConfig().roomHornPrice, 0) << "the configuration request follows the login";
    // The missing avatar was fetched by the background loader.
    EXPECT_TRUE(lhdevtest::Eventually([&] { return platform::FileExists(self.avatarPath); }, 5s));
}

TEST_F(ClientAgainstService, RefusedLoginReachesTheLoginWindowAsATip) {
    push_ = std::make_unique<lhdevtest::PushClient>();
    ASSERT_TRUE(push_->Connect(pushPort_));
    context_->SetClientToken(push_->client);
    work_->PostTask(REQ_USER_LOGIN, work_->BuildLogin("alice", "wrong", 0));
    // No message was recorded before this post, so a total of one is the login answer.
    ASSERT_TRUE(windows_->WaitTotal(1, 10s));
    Message m = windows_->Of("login").at(0);
    // A refusal arrives as RESULT_TIP with a non-zero value and the service's words.
    EXPECT_EQ(m.wParam, static_cast<platform::WPARAM>(RESULT_TIP));
    EXPECT_NE(m.result.data.nValue1, 0);
    EXPECT_FALSE(m.result.data.szText.empty());
}

// A refused re-bind reaches the hall with the service's error and words, which decide what the hall does.
TEST_F(ClientAgainstService, RefusedRebindCarriesTheServiceErrorAndText) {
    LoginThroughClient("bob");
    ASSERT_TRUE(work_->WaitIdle(5s));
    const std::string own = work_->Uuid();
    Session newer;
    struct Case {
        const char* what;
        std::function<void()> before;
        int accepted, error;
        const char* text;
    };
    // The cases run in order and share the client. The second sets an unknown uuid. The third
    // restores bob's own uuid and then logs bob in again directly, so the client's session is no
    // longer the newest.
    const Case cases[] = {
        {"own session", [] {}, 1, 0, ""},
        {"unknown session", [&] { work_->SetUuid("0123456789abcdef0123456789abcdef"); }, 0, 401,
         "登录已失效，请重新登录"},
        {"replaced by a newer login",
         [&] {
             work_->SetUuid(own);
             // newer is declared outside the table, so the second session lives on until the test
             // ends.
             newer = Login("bob");
         },
         0, 1002, "您的账号在其他地方登录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepares the client's session for this case before the re-bind is posted.
        c.before();
        std::size_t before = windows_->Of("hall").size();
        work_->PostTask(REQ_RECONNECT, CHttpWork::BuildReconnect(push_->client));
        ASSERT_TRUE(windows_->WaitTotal(windows_->Total() + 1, 10s));
        std::vector<Message> hall = windows_->Of("hall");
        ASSERT_EQ(hall.size(), before + 1);
        EXPECT_EQ(hall.back().result.nType, REQ_RECONNECT);
        // nValue1 is the accepted flag, nValue2 the service error and szParam its words, as listed
        // in the case.
        EXPECT_EQ(hall.back().result.data.nValue1, c.accepted);
        EXPECT_EQ(hall.back().result.data.nValue2, c.error);
        EXPECT_EQ(hall.back().result.data.szParam.str(), c.text);
        EXPECT_EQ(hall.back().result.data.szText.str(), push_->client) << "names the channel it was sent for";
    }
}

TEST_F(ClientAgainstService, SixRequestsWithFiveHeldBySlowAnswersAreAllPerformed) {
    LoginThroughClient("bob");
    ASSERT_TRUE(work_->WaitIdle(5s));
    Control("/control/fault", Json::Value(Json::objectValue));
    Json::Value fault;
    // Asks the service to hold five /open/reconnect answers for 1000 ms each.
    fault["path"] = "/open/reconnect";
    fault["delay_ms"] = 1000;
    fault["count"] = 5;
    Control("/control/fault", fault);
    std::size_t before = windows_->Of("hall").size();
    for (int i = 0; i < 6; ++i) work_->PostTask(REQ_RECONNECT, CHttpWork::BuildReconnect(push_->client));
    // Ten seconds covers the delays even if the five ran one after another, since 5 × 1000 ms = 5
    // s.
    ASSERT_TRUE(windows_->WaitTotal(windows_->Total() + 6, 10s));
    std::vector<Message> hall = windows_->Of("hall");
    ASSERT_EQ(hall.size(), before + 6);
    // Only the six new hall messages are checked, and each must be a re-bind the service accepted.
    for (std::size_t i = before; i < hall.size(); ++i) {
        EXPECT_EQ(hall[i].result.nType, REQ_RECONNECT);
        EXPECT_EQ(hall[i].result.data.nValue1, 1) << "re-bound";
    }
}

TEST_F(ClientAgainstService, AHundredAndOneRequestsQueuedAtOnceAreAllPerformed) {
    LoginThroughClient("bob");
    ASSERT_TRUE(work_->WaitIdle(5s));
    std::size_t before = windows_->Total();
    // All 101 are posted before the test thread pumps even once.
    for (int i = 0; i < 101; ++i) work_->PostTask(REQ_RECONNECT, CHttpWork::BuildReconnect(push_->client));
    // On time-out, the failure reports how many of the 101 arrived.
    ASSERT_TRUE(windows_->WaitTotal(before + 101, 30s)) << windows_->Total() - before << " of 101";
    std::set<int> slots;
    // Every hall message, including any from before the burst, must be a reconnect result that
    // TakeResult still found in the client.
    for (const Message& m : windows_->Of("hall")) {
        EXPECT_TRUE(m.taken);
        EXPECT_EQ(m.result.nType, REQ_RECONNECT);
    }
}

TEST_F(ClientAgainstService, CatalogLoaderWritesTheCachesAndFetchesOnlyMissingPictures) {
    // The skin folder is created and then removed, so the run starts with no caches or pictures.
    platform::CreateDirectories(Skin());
    std::filesystem::remove_all(Skin());
    // Skin id 0 in both the context and the config lets the loader choose the theme, which is
    // checked as 4 below.
    context_->SetSkinId(0);
    WriteConfigString(kKeySkinId, "0");
    LoginThroughClient("bob");  // gender 1
    ASSERT_TRUE(work_->WaitIdle(5s));
    CBackLoadData* loader = CBackLoadData::GetInstance();
    // Downloads started by the login, such as the avatar, finish before the catalog load.
    ASSERT_TRUE(loader->WaitIdle(10s));

    work_->PostTask(REQ_LOAD_RESOURCE, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(5s));
    // An idle request queue does not mean the catalog loader thread is done. It is joined, and
    // then its picture downloads are awaited.
    work_->JoinLoader();
    ASSERT_TRUE(loader->WaitIdle(30s));

    std::string bytes;
    Catalog<GiftRecord> gifts;
    ASSERT_TRUE(platform::ReadFile(GiftCachePath(Skin()), bytes));
    ASSERT_TRUE(DecodeGiftFile(bytes, &gifts));
    // The counts here match the service's catalogs: 10 gifts, 3 cars, 15 levels, 6 themes and 3
    // rooms.
    EXPECT_EQ(gifts.records.size(), 10u);
    EXPECT_GT(gifts.version, 0);
    for (const GiftRecord& g : gifts.records) {
        EXPECT_NE(g.categoryId, 0) << g.name.str();
        EXPECT_FALSE(g.categoryName.empty()) << g.name.str();
        // FileNameOf turns the icon address into the name the picture is stored under.
        EXPECT_TRUE(platform::FileExists(Skin() + "/res_gift/" + CBackLoadData::FileNameOf(g.icon.str())))
            << g.icon.str();
    }
    Catalog<CarRecord> cars;
    ASSERT_TRUE(platform::ReadFile(CarCachePath(Skin()), bytes) && DecodeCarFile(bytes, &cars));
    EXPECT_EQ(cars.records.size(), 3u);
    for (const CarRecord& c : cars.records)
        EXPECT_TRUE(platform::FileExists(Skin() + "/res_car/" + c.effectFile.str()));
    Catalog<LevelRecord> levels;
    ASSERT_TRUE(platform::ReadFile(LevelCachePath(Skin()), bytes) && DecodeLevelFile(bytes, &levels));
    EXPECT_EQ(levels.records.size(), 15u);
    std::vector<ThemeRecord> themes;
    ASSERT_TRUE(platform::ReadFile(ThemeCachePath(Skin()), bytes) && DecodeThemeFile(bytes, &themes));
    EXPECT_EQ(themes.size(), 6u);
    for (const ThemeRecord& t : themes) {
        EXPECT_TRUE(platform::FileExists(Skin() + "/res_theme/" + platform::Utf16ToUtf8(t.mainImage)));
        EXPECT_TRUE(platform::FileExists(Skin() + "/res_theme/" + platform::Utf16ToUtf8(t.pickerImage)));
    }
    EXPECT_EQ(context_->RoomCatalog().size(), 3u);
    EXPECT_EQ(context_->SkinId(), 4) << "a new user of gender 1 gets theme 4";
    EXPECT_EQ(ReadConfigInt(kKeySkinId, -1), 4);
    // Each gift picture that arrived was announced to the hall.
    windows_->Pump(100ms);
    int notices = 0;
    for (const Message& m : windows_->Of("hall"))
        if (m.msg == WM_HTTP_RESPONSE && m.wParam == 818) ++notices;
    // At least one notice per gift picture is expected, so 10 gifts give 10 or more.
    EXPECT_GE(notices, 10);

    // A second run fetches only what is missing; a file that is there is left alone.
    std::string kept = Skin() + "/res_gift/" + CBackLoadData::FileNameOf(gifts.records[0].icon.str());
    std::string removed = Skin() + "/res_car/" + cars.records[0].effectFile.str();
    WriteFile(kept, "KEEP");
    ASSERT_TRUE(platform::DeleteFile(removed));
    int downloads = loader->DownloadCount();
    work_->PostTask(REQ_LOAD_RESOURCE, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(5s));
    work_->JoinLoader();
    ASSERT_TRUE(loader->WaitIdle(30s));
    // Exactly one download is expected, the deleted car effect. The overwritten gift is not
    // fetched again because its file exists.
    EXPECT_EQ(loader->DownloadCount() - downloads, 1);
    // Its differing content does not cause a new fetch either.
    EXPECT_EQ(ReadAll(kept), "KEEP");
    EXPECT_TRUE(platform::FileExists(removed));
}

TEST_F(ClientAgainstService, AfterATouchOnlyTheChangedEntryComesAndTheCacheKeepsTheRest) {
    LoginThroughClient("bob");
    // The first request fills the context's car catalog.
    work_->PostTask(REQ_ROOM_RESOURCE_CAR, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(10s));
    Catalog<CarRecord> before = context_->CarCatalog();
    ASSERT_EQ(before.records.size(), 3u);

    Json::Value touch;
    touch["catalog"] = "cars";
    // Renames the second car on the service side.
    touch["id"] = before.records[1].id;
    touch["name"] = "renamed";
    Control("/control/catalog/touch", touch);

    std::vector<std::string> lines;
    std::mutex linesLock;
    // Trace lines may come from the client's threads, so they are collected under a lock.
    SetTraceOutput([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesLock);
        lines.push_back(line);
    });
    work_->PostTask(REQ_ROOM_RESOURCE_CAR, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(10s));
    // Cleared before lines and linesLock go out of scope, since the sink captures them by
    // reference.
    SetTraceOutput(nullptr);
    bool one = false;
    for (const std::string& line : lines)
        if (line.find("request car resource size:1") != std::string::npos) one = true;
    EXPECT_TRUE(one) << "only the touched car is sent";
    Catalog<CarRecord> after = context_->CarCatalog();
    EXPECT_GT(after.version, before.version);
    // There are still three records, because the single changed entry is merged into the cached
    // rest.
    ASSERT_EQ(after.records.size(), 3u);
    std::string bytes;
    Catalog<CarRecord> cached;
    ASSERT_TRUE(platform::ReadFile(CarCachePath(Skin()), bytes) && DecodeCarFile(bytes, &cached));
    EXPECT_EQ(cached.records.size(), 3u);
    // The cache file is written with the new version.
    EXPECT_EQ(cached.version, after.version);
}

TEST_F(ClientAgainstService, AMissingFileLeavesNoDownloadBehind) {
    CBackLoadData* loader = CBackLoadData::GetInstance();
    ASSERT_TRUE(loader->WaitIdle(10s));
    int downloads = loader->DownloadCount();
    // Queues a gift picture the service does not have, directly on the background loader.
    loader->AddJob(BACKLOAD_GIFT, 1, base_ + "/files/gift/no_such_gift.png");
    ASSERT_TRUE(loader->WaitIdle(10s));
    // A failed fetch is not counted as a download.
    EXPECT_EQ(loader->DownloadCount(), downloads);
    EXPECT_FALSE(platform::FileExists(Skin() + "/res_gift/no_such_gift.png"));
    // Nor may it leave a partial .part file in the gift folder.
    for (auto& entry : std::filesystem::directory_iterator(Skin() + "/res_gift"))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}
