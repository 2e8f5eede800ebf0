// The transport: answer classification, the text sink, downloads, form encoding, and the queue and rings that
// must neither drop nor overwrite anything.
#include <gtest/gtest.h>

#include <set>

#include "HttpTestSupport.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "http/HttpEnvelope.h"
#include "net/CHttpClient.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/ScratchPaths.h"
#include "support/TestFiles.h"

using namespace httptest;
using namespace std::chrono_literals;

// Each case gives a body, its outcome class and, for kEnvelopeOk only, whether the error reads as
// an integer and the value written.
TEST(Envelope, ClassifiesEveryShapeOfAnswer) {
    struct Case {
        std::string text;
        int outcome;
        bool integerError;
        int error;
    };
    // A truncated object and 20000 nested arrays are not JSON, and JSON without an error member is
    // classed NoError. A string "-3" reads as the integer -3, while "abc", "", 1.5, true, an
    // object and "99999999999" give kErrorNotInteger.
    const Case cases[] = {
        {"", kEnvelopeEmpty, false, 0},
        {"<html>busy</html>", kEnvelopeNotJson, false, 0},
        {"{\"error\":0", kEnvelopeNotJson, false, 0},
        {"null", kEnvelopeNull, false, 0},
        {"{}", kEnvelopeNoError, false, 0},
        {"{\"error\":null,\"msg\":\"x\"}", kEnvelopeNoError, false, 0},
        {"[1,2]", kEnvelopeNoError, false, 0},
        {"17", kEnvelopeNoError, false, 0},
        {"{\"error\":0}", kEnvelopeOk, true, 0},
        {"{\"error\":\"0\"}", kEnvelopeOk, true, 0},
        {"{\"error\":\"-3\",\"msg\":\"m\"}", kEnvelopeOk, true, -3},
        {"{\"error\":42}", kEnvelopeOk, true, 42},
        {"{\"error\":\"abc\",\"msg\":\"m\"}", kEnvelopeOk, false, kErrorNotInteger},
        {"{\"error\":\"\"}", kEnvelopeOk, false, kErrorNotInteger},
        {"{\"error\":1.5}", kEnvelopeOk, false, kErrorNotInteger},
        {"{\"error\":true}", kEnvelopeOk, false, kErrorNotInteger},
        {"{\"error\":{\"a\":1}}", kEnvelopeOk, false, kErrorNotInteger},
        {"{\"error\":\"99999999999\"}", kEnvelopeOk, false, kErrorNotInteger},
        {std::string(20000, '[') + std::string(20000, ']'), kEnvelopeNotJson, false, 0},
    };
    for (const Case& c : cases) {
        Json::Value root;
        EXPECT_EQ(ClassifyEnvelope(c.text, root), c.outcome) << c.text.substr(0, 60);
        // Only an Ok answer has an error member for ReadEnvelopeError to read.
        if (c.outcome != kEnvelopeOk) continue;
        // Seeded with 12345, so the check proves that ReadEnvelopeError writes error in every
        // case, including kErrorNotInteger.
        int error = 12345;
        EXPECT_EQ(ReadEnvelopeError(root, &error), c.integerError) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Envelope, MasksSecretsInTraces) {
    // A form secret keeps its first two and last two characters with four stars between:
    // "abcdefghijkl" becomes "ab****kl". serial is left as it is.
    EXPECT_EQ(MaskFormSecrets("uuid=abcdefghijkl&serial=12&passwd=secretpass"),
              "uuid=ab****kl&serial=12&passwd=se****ss");
    std::string masked = MaskJsonSecrets(R"({"data":{"uuid": "0123456789abcdef","nickname":"bob"}})");
    EXPECT_EQ(masked.find("0123456789abcdef"), std::string::npos);
    EXPECT_NE(masked.find("\"nickname\":\"bob\""), std::string::npos);
}

// Answers are traced with their secrets masked whatever the other values hold: quotes and backslashes inside
// a value must not shift where the scan thinks strings begin.
TEST(Envelope, JsonMaskingFollowsStringBoundaries) {
    struct Case {
        std::string text;
        std::vector<std::string> hidden;  // must not appear
        std::vector<std::string> kept;    // must appear as they are
    };
    // hidden holds inner pieces of each secret value and kept holds text that must survive
    // unchanged. The cases cover escaped quotes and backslashes, a key written with an escape,
    // spacing around the colon, numeric codes and truncated input.
    const Case cases[] = {
        {R"({"nickname":"a\"b","uuid":"0123456789abcdef","token":"tk_ABCDEFGHIJ"})",
         {"456789ab", "CDEFGH"},
         {R"("nickname":"a\"b")"}},
        {R"({"nickname":"a\\","uuid":"0123456789abcdef"})", {"456789ab"}, {R"("nickname":"a\\")"}},
        {R"({"nickname":"\"\"\"","sign":"x\\\"y","data":{"client":"CLIENT-000111"}})",
         {"000111"},
         {R"("sign":"x\\\"y")"}},
        // A pair spelled inside a value is text, not a member.
        {R"({"note":"say \"uuid\":\"x\"","uuid":"0123456789abcdef"})",
         {"456789ab"},
         {R"("note":"say \"uuid\":\"x\"")"}},
        {R"({"uu\u0069d":"0123456789abcdef"})", {"456789ab"}, {}},
        {R"({"token":"ab\"cdefghijklmn"})", {"cdefghijkl"}, {}},
        {R"({"token":"\u4e2d\u6587abcdefghij"})", {"abcdefgh"}, {}},
        {"{ \"passwd\" :\n \"hunter2hunter2\" }", {"r2hunt"}, {}},
        {R"({"data":[{"code":123456789},{"code":-987654321}]})", {"5678", "7654"}, {}},
        {R"({"error":0,"msg":"ok","data":{"url":"http://h/files/a.png","uuid":"0123456789abcdef"}})",
         {"456789ab"},
         {R"("error":0)", R"("url":"http://h/files/a.png")"}},
        // Cut short: the open value is still a secret.
        {R"({"uuid":"0123456789abcdef)", {"456789ab"}, {}},
        {R"({"nickname":"x\)", {}, {R"("nickname":"x\)"}},
    };
    for (const Case& c : cases) {
        std::string masked = MaskJsonSecrets(c.text);
        for (const std::string& secret : c.hidden) EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
        for (const std::string& text : c.kept) EXPECT_NE(masked.find(text), std::string::npos) << masked;
        Json::Value before, after;
        // For input that parses, the masked text must parse too and keep the same top-level member
        // names, so masking changes only values.
        if (ClassifyEnvelope(c.text, before) != kEnvelopeNotJson) {
            ASSERT_NE(ClassifyEnvelope(masked, after), kEnvelopeNotJson) << "no longer JSON: " << masked;
            EXPECT_EQ(after.getMemberNames(), before.getMemberNames()) << masked;
        }
    }
}

class Transport : public ::testing::Test {
  protected:
    // A new work object per test, aimed at the recording server for both addresses and given uuid
    // "U".
    void SetUp() override {
        ScratchProgramFolder();
        work_ = std::make_unique<CHttpWork>(GetSessionContext());
        work_->Init(server_.Base(), server_.Base());
        work_->SetUuid("U");
    }
    RecordingServer server_;
    std::unique_ptr<CHttpWork> work_;
};

TEST_F(Transport, ByteOrderMarkBeforeTheBodyIsIgnoredAndLaterBytesStayIntact) {
    // The body begins with the three bytes of a UTF-8 byte order mark; GetRequest must skip them
    // and class the answer as Ok.
    server_.Answer("/bom", "\xEF\xBB\xBF{\"error\":0,\"msg\":\"ok\"}");
    Json::Value root;
    EXPECT_EQ(work_->GetRequest(server_.Base() + "/bom", root), kEnvelopeOk);

    // Large enough to arrive in several chunks: no chunk may have its leading bytes touched.
    std::string text;
    // 40000 two-byte characters give a body of over 80000 bytes, which must come back byte for
    // byte.
    for (int i = 0; i < 40000; ++i) text += "\xC3\xA9";  // é
    std::string body = "{\"error\":0,\"msg\":\"" + text + "\"}";
    server_.Answer("/wide", body);
    CHttpClient client;
    std::string response;
    // Get returns 0 on success and leaves the body in response.
    ASSERT_EQ(client.Get(server_.Base() + "/wide", response), 0);
    EXPECT_EQ(response, body);
}

TEST_F(Transport, DownloadsOnlySuccessfulAnswersAndLeavesNoPartialFile) {
    TempDir dir;
    server_.Answer("/files/a.png", "PNGDATA");
    server_.Answer("/files/missing.png", "not here", 404);
    CHttpClient client;
    EXPECT_EQ(client.Download(server_.Base() + "/files/a.png", dir / "a.png"), 0);
    EXPECT_EQ(ReadAll(dir / "a.png"), "PNGDATA");

    // A 404 gives -1 and creates no file at the target path.
    EXPECT_EQ(client.Download(server_.Base() + "/files/missing.png", dir / "missing.png"), -1);
    EXPECT_FALSE(platform::FileExists(dir / "missing.png"));

    WriteFile(dir / "kept.png", "OLD");
    // A failed download leaves an existing file at the target as it was.
    EXPECT_EQ(client.Download(server_.Base() + "/files/missing.png", dir / "kept.png"), -1);
    EXPECT_EQ(ReadAll(dir / "kept.png"), "OLD");

    // A connection to port 1 on loopback is expected to fail; a target in a missing folder fails
    // too.
    EXPECT_EQ(client.Download("http://127.0.0.1:1/x.png", dir / "refused.png"), -1);
    EXPECT_EQ(client.Download(server_.Base() + "/files/a.png", dir / "no/such/folder/a.png"), -1);
    std::size_t files = 0;
    // Exactly two entries must remain, so no temporary file of any failed download is left behind.
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "only a.png and kept.png; no temporary file is left";
}

// Download addresses arrive in pushed events and catalogs. Only http(s) is fetched, a redirect is not followed
// to any other scheme, and the download credentials go only to the server profile's hosts.
class Downloads : public ::testing::Test {
  protected:
    void SetUp() override {
        // Transfer settings are shared by every client, so they are saved here and restored in
        // TearDown.
        saved_ = CHttpClient::Settings();
        TransferSettings settings = saved_;
        settings.downloadUserPwd = "res:secret";
        settings.credentialHosts = {"127.0.0.1"};
        settings.downloadTimeoutSeconds = 5;
        CHttpClient::SetSettings(settings);
        server_.Answer("/files/a.png", "PNGDATA");
    }
    void TearDown() override { CHttpClient::SetSettings(saved_); }
    std::string Port() const { return std::to_string(server_.Port()); }

    TransferSettings saved_;
    RecordingServer server_;
};

TEST_F(Downloads, OnlyHttpAddressesAreFetchedAndNothingElseIsTouched) {
    TempDir dir;
    WriteFile(dir / "local.txt", "LOCAL");
    // The recording server answers these two paths with redirects, one to a local file and one to
    // a gopher address on its own port.
    server_.Redirect("/to-file", "file://" + (dir / "local.txt"));
    server_.Redirect("/to-gopher", "gopher://127.0.0.1:" + Port() + "/_GET%20/files/a.png%20HTTP/1.0%0D%0A%0D%0A");
    const std::string addresses[] = {
        "file:///etc/hostname",
        "FILE://" + (dir / "local.txt"),
        // Raw bytes to any port: an HTTP request smuggled through another protocol.
        "gopher://127.0.0.1:" + Port() + "/_GET%20/files/a.png%20HTTP/1.0%0D%0A%0D%0A",
        "dict://127.0.0.1:" + Port() + "/d:word",
        "scp://127.0.0.1:" + Port() + "/etc/hostname",
        "/etc/hostname",
        "127.0.0.1:" + Port() + "/files/a.png",  // no scheme: nothing is guessed
        "",
    };
    CHttpClient client;
    for (const std::string& address : addresses) {
        // Every address must fail without creating the output file, whatever its scheme or lack of
        // one.
        EXPECT_EQ(client.Download(address, dir / "out.bin"), -1) << address;
        EXPECT_FALSE(platform::FileExists(dir / "out.bin")) << address;
    }
    // The gopher address points at the recording server's own port, yet no request may be
    // recorded.
    EXPECT_TRUE(server_.Requests().empty()) << "no other protocol may reach the service";

    for (const char* path : {"/to-file", "/to-gopher"}) {
        server_.Clear();
        EXPECT_EQ(client.Download(server_.Base() + path, dir / "out.bin"), -1) << path;
        EXPECT_FALSE(platform::FileExists(dir / "out.bin")) << path;
        std::vector<Recorded> requests = server_.Requests();
        // Exactly one request is recorded, the redirecting one, so the redirect target was not
        // fetched.
        ASSERT_EQ(requests.size(), 1u) << path << ": the redirect is not followed";
        EXPECT_EQ(requests[0].path, path);
    }
    EXPECT_EQ(ReadAll(dir / "local.txt"), "LOCAL");

    // A plain http download still works under the same settings.
    EXPECT_EQ(client.Download(server_.Base() + "/files/a.png", dir / "out.bin"), 0);
    EXPECT_EQ(ReadAll(dir / "out.bin"), "PNGDATA");
}

TEST_F(Downloads, CredentialsGoOnlyToTheProfileHosts) {
    TempDir dir;
    const std::string basic = "Basic cmVzOnNlY3JldA==";  // res:secret
    struct Case {
        std::string address;
        std::string authorization;
    } cases[] = {
        {"http://127.0.0.1:" + Port() + "/files/a.png", basic},
        // The same server under a name the profile does not use.
        {"http://localhost:" + Port() + "/files/a.png", ""},
    };
    CHttpClient client;
    for (const Case& c : cases) {
        server_.Clear();
        // Both downloads succeed; only the Authorization header differs between them.
        EXPECT_EQ(client.Download(c.address, dir / "a.png"), 0) << c.address;
        std::vector<Recorded> requests = server_.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.address;
        EXPECT_EQ(requests[0].authorization, c.authorization) << c.address;
    }

    // The program's own list: the hosts of the compiled-in profile and nothing more.
    EXPECT_EQ(CHttpClient::DefaultSettings().credentialHosts, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(Transport, FormValuesArePercentEncodedSoTheyCannotAddKeys) {
    tagRequestData data;
    // The serial holds & and a second serial key. The body must still hold exactly uuid and
    // serial, and decoding must give the text back.
    data.szSerial.Set("1&serial=2");
    data.nValue1 = 7;
    work_->PostTask(REQ_ROOM_LEAVE, data);
    ASSERT_TRUE(server_.WaitRequests(1));
    Recorded r = server_.Requests()[0];
    EXPECT_EQ(FormKeys(r.body), (std::vector<std::string>{"uuid", "serial"}));
    EXPECT_EQ(FormValues(r.body)["serial"], "1&serial=2");
}

TEST_F(Transport, ResultsAreTakenOnceAndUnknownHandlesRefused) {
    Windows windows(work_.get());
    // The windows do not take results, so the test takes them itself through the slot handles.
    windows.takeResults = false;
    platform::WindowHandle hall = windows.Add("hall");
    tagRequestData data;
    data.nValue1 = 5;
    // PostResult returns the slot handle, which must be zero or more.
    int slot = work_->PostResult(77, data, hall, 0);
    ASSERT_GE(slot, 0);
    tagRequestInfo out;
    // -1 and kResultRingSize both lie outside the ring and are refused.
    EXPECT_FALSE(work_->TakeResult(-1, &out));
    EXPECT_FALSE(work_->TakeResult(kResultRingSize, &out));
    ASSERT_TRUE(work_->TakeResult(slot, &out));
    EXPECT_EQ(out.nType, 77);
    EXPECT_EQ(out.data.nValue1, 5);
    EXPECT_FALSE(work_->TakeResult(slot, &out)) << "a result is taken once";
    // Its slot, used again, has a new handle: the old one still names nothing.
    int again = work_->PostResult(78, data, hall, 0);
    ASSERT_GE(again, 0);
    EXPECT_FALSE(work_->TakeResult(slot, &out));
    ASSERT_TRUE(work_->TakeResult(again, &out));
    EXPECT_EQ(out.nType, 78);
}

// Results and the texts they name are freed when their window closes before handling them, and once a window has
// handled them whether it took them or not; freeing a result a window took already frees nobody else's.
TEST_F(Transport, PostedResultsAndTheirTextsAreFreedOnceHandledOrDropped) {
    struct Case {
        const char* name;
        bool take;        // the window takes its results (and their texts)
        bool closeFirst;  // the window closes with the results still queued
    };
    const Case cases[] = {
        {"taken", true, false},
        {"handled, not taken", false, false},
        {"window closed first", false, true},
    };
    for (const Case& c : cases) {
        Windows windows(work_.get());
        windows.takeResults = c.take;
        platform::WindowHandle room = windows.Add("room");
        // Posts twice the ring size without pumping, so results beyond the ring are held and none
        // overwrites another.
        for (int i = 0; i < 2 * kResultRingSize; ++i) {
            tagRequestData data;
            data.nValue1 = i;
            data.nValue2 = work_->PushText("list " + std::to_string(i));
            ASSERT_GE(work_->PostResult(REQ_ROOM_MANAGEMENT, data, room, 0, data.nValue2), 0) << c.name;
        }
        EXPECT_EQ(work_->HeldResults(), 2 * kResultRingSize) << c.name;
        EXPECT_EQ(work_->HeldTexts(), 2 * kResultRingSize) << c.name;
        // Unregistering before the pump closes the window while its results are still queued.
        if (c.closeFirst) platform::UnregisterWindow(room);
        windows.Pump(50ms);
        if (c.take) {
            ASSERT_EQ(windows.Of("room").size(), static_cast<std::size_t>(2 * kResultRingSize)) << c.name;
            // Texts of taken results are freed with them, so GetText gives "" for each handle.
            for (const Message& m : windows.Of("room"))
                EXPECT_EQ(work_->GetText(m.result.data.nValue2), "") << c.name << ": the text outlived its result";
        }
        // In all three cases every held result and text returns to zero.
        EXPECT_EQ(work_->HeldResults(), 0) << c.name;
        EXPECT_EQ(work_->HeldTexts(), 0) << c.name;
    }
    // A result sent to a window that only looks at it is freed when the send returns.
    Windows windows(work_.get());
    windows.takeResults = false;
    // SendResult returns once the window has handled the result, so nothing is held afterwards.
    EXPECT_GE(work_->SendResult(1, tagRequestData{}, windows.Add("hall"), 0), 0);
    EXPECT_EQ(work_->HeldResults(), 0);
}

TEST_F(Transport, UntakenResultsAndTextsAreNeverOverwritten) {
    Windows windows(work_.get());
    windows.takeResults = false;
    platform::WindowHandle hall = windows.Add("hall");
    std::vector<int> slots;
    // Posts five more results than the ring holds and takes none; every slot handle must still be
    // distinct.
    for (int i = 0; i < kResultRingSize + 5; ++i) {
        tagRequestData data;
        data.nValue1 = i;
        slots.push_back(work_->PostResult(1000 + i, data, hall, 0));
    }
    EXPECT_EQ(std::set<int>(slots.begin(), slots.end()).size(), slots.size()) << "a slot was used twice";
    for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
        tagRequestInfo out;
        ASSERT_TRUE(work_->TakeResult(slots[i], &out));
        EXPECT_EQ(out.nType, 1000 + i);
        EXPECT_EQ(out.data.nValue1, i);
    }
    // A window that is gone takes nothing: its slot is freed at once.
    EXPECT_EQ(work_->PostResult(1, tagRequestData{}, 0, 0), -1);

    std::vector<int> texts;
    // Pushes three more texts than the ring holds; each must still read back as it was pushed.
    for (int i = 0; i < kTextRingSize + 3; ++i) texts.push_back(work_->PushText("text " + std::to_string(i)));
    for (int i = 0; i < static_cast<int>(texts.size()); ++i)
        EXPECT_EQ(work_->GetText(texts[i]), "text " + std::to_string(i));
}

TEST_F(Transport, CodesWithoutHandlerDoNothing) {
    Windows windows(work_.get());
    GetSessionContext()->hallWindow = windows.Add("hall");
    // REQ_DROPPED, 999 and -1 must send no request and post no message.
    work_->PostTask(REQ_DROPPED, tagRequestData{});
    work_->PostTask(999, tagRequestData{});
    work_->PostTask(-1, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(5s));
    windows.Pump(50ms);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(windows.Total(), 0u);
}

TEST_F(Transport, RequestsBeyondFiveBusyWorkersAndBeyondTheRingAreAllPerformed) {
    // Every worker is held by a slow answer while the rest queue up; nothing may be dropped or overwritten.
    server_.Answer("/open/room/wnd/leave", R"({"error":0,"msg":"ok"})", 200, 50);
    // More tasks than the request ring holds, each with its own serial, so a dropped or
    // overwritten task shows as a missing serial.
    const int total = kRequestRingSize + 50;
    for (int i = 0; i < total; ++i) {
        tagRequestData data;
        data.szSerial.Set(std::to_string(i));
        work_->PostTask(REQ_ROOM_LEAVE, data);
    }
    ASSERT_TRUE(work_->WaitIdle(60s));
    std::set<std::string> serials;
    for (const Recorded& r : server_.Requests()) serials.insert(FormValues(r.body)["serial"]);
    // Each of the distinct serials must reach the server.
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(total));
}

TEST_F(Transport, UploadsGoToTheTierOfTheirSizeAndReturnTheStoredAddress) {
    // Up to 1048576 bytes is "small", one byte more is "medium", 5242880 is "big", 10485760 is
    // "large", and anything above that gives "".
    EXPECT_EQ(CHttpWork::UploadTier(1048576), "small");
    EXPECT_EQ(CHttpWork::UploadTier(1048577), "medium");
    EXPECT_EQ(CHttpWork::UploadTier(5242880), "big");
    EXPECT_EQ(CHttpWork::UploadTier(10485760), "large");
    EXPECT_EQ(CHttpWork::UploadTier(10485761), "");

    TempDir dir;
    WriteFile(dir / "front.png", std::string(1000, 'p'));
    // Uploads go to the request file address plus /image/ and the size tier, here
    // /files/image/small.
    GetSessionContext()->SetProfileUrl(ProfileUrl::RequestFileUrl, platform::Utf8ToUtf16(server_.Base() + "/files"));
    server_.Answer("/files/image/small", R"({"error":0,"url":"http://h/files/upload/front.png"})");
    EXPECT_EQ(work_->Request_UploadFile(dir / "front.png", ""), "http://h/files/upload/front.png");
    std::vector<Recorded> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/files/image/small");
    // The body carries the file's bytes under "file" along with reqformat=plain.
    EXPECT_NE(requests[0].body.find("file=" + std::string(1000, 'p')), std::string::npos);
    EXPECT_NE(requests[0].body.find("reqformat=plain"), std::string::npos);

    server_.Answer("/files/image/small", R"({"error":3,"msg":"too big"})");
    // A nonzero error returns "", as does a body that is not JSON.
    EXPECT_EQ(work_->Request_UploadFile(dir / "front.png", "avatar"), "");
    server_.Answer("/files/image/small", "short");
    EXPECT_EQ(work_->Request_UploadFile(dir / "front.png", "avatar"), "");
}

TEST_F(Transport, TextAfterTheFirstColon) {
    server_.Answer("/page", "wx:token:rest");
    server_.Answer("/plain", "no colon here");
    CHttpClient client;
    // Only the first colon splits the answer, so later colons stay in the text; an answer without
    // a colon or a failed request gives "".
    EXPECT_EQ(client.GetAfterColon(server_.Base() + "/page"), "token:rest");
    EXPECT_EQ(client.GetAfterColon(server_.Base() + "/plain"), "");
    EXPECT_EQ(client.GetAfterColon("http://127.0.0.1:1/x"), "");
}

TEST_F(Transport, AnEmptyGiftListWritesACacheWithNoRecords) {
    server_.Answer("/open/resource/gift/batch/wnd/0", R"({"error":0,"data":{"version":6,"gifts":[]}})");
    work_->PostTask(REQ_GIFT_LIST, tagRequestData{});
    ASSERT_TRUE(work_->WaitIdle(5s));
    std::string bytes = ReadAll(GetWorkingPaths().skinFolder + "/res_gift/gift.mbb");
    // The empty gift list still writes a 9-byte cache file whose byte 0 holds the version 6 and
    // whose byte 4 is 0.
    ASSERT_EQ(bytes.size(), 9u);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(bytes[4], 0);
}
