/*
 * Checks the compiled-in server profile against a running local development service. The fixture
 * parses the embedded profile document, picks out its test profile element, and turns each URL
 * value into a path on the service, because the profile names a fixed port while the service
 * listens on httpPort_. The first test walks every key in kProfileUrlKeys and handles API bases,
 * file bases and plain pages differently. The second test checks the lobby page, the login server
 * ports and the version in the push greeting.
 */
#include <string>

#include "DevServiceFixture.h"
#include "config/ServerProfile.h"
#include "context/XmlTree.h"
#include "platform/text.h"

namespace lhdevtest {
namespace {

// PathOf strips this prefix. It uses sizeof minus one as the prefix length so that the terminating
// zero is not counted.
constexpr char kTestOrigin[] = "http://127.0.0.1:8080";

class ProfileAgainstService : public DevService {
  protected:
    void SetUp() override {
        DevService::SetUp();
        // A failed ASSERT in SetUp makes gtest skip the test body, so Value never dereferences a
        // null profile_.
        ASSERT_TRUE(ParseXmlDocument(EmbeddedServerProfile(), &root_));
        // profile_ points into root_.children, so root_ must not change after this loop. If
        // several children match, the last one is kept.
        for (const XmlElement& child : root_.children)
            if (child.name == kProfileTest) profile_ = &child;
        ASSERT_NE(profile_, nullptr) << "the compiled-in document has no test profile";
    }

    // The tests treat an empty result as a key missing from the profile.
    std::string Value(const std::string& key) const { return platform::Utf16ToUtf8(FindProfileValue(*profile_, key)); }

    // The profile names the service's fixed port; the service under test listens on a free one.
    std::string PathOf(const std::string& url) const {
        if (url.rfind(kTestOrigin, 0) != 0) return {};
        std::string path = url.substr(sizeof(kTestOrigin) - 1);
        return path.empty() ? "/" : path;
    }

    XmlElement root_;
    const XmlElement* profile_ = nullptr;
};

TEST_F(ProfileAgainstService, EveryPageAndFileAddressIsServed) {
    httplib::Client http("127.0.0.1", httpPort_);
    for (const ProfileUrlKey& entry : kProfileUrlKeys) {
        std::string key = entry.key;
        std::string url = Value(key);
        ASSERT_FALSE(url.empty()) << key << " is missing from the test profile";
        std::string path = PathOf(url);
        ASSERT_FALSE(path.empty()) << key << " does not point at the local service: " << url;
        // API bases are not fetched with GET. A POST below them must return JSON with both error
        // and msg members. A base of "/" is joined as "" so the request path does not start with
        // "//".
        if (key == "request_api_url" || key == "request_api_url2") {
            // API bases: a request below them must come back as an answer envelope.
            auto res =
                http.Post((path == "/" ? "" : path) + "/open/resource/base", "", "application/x-www-form-urlencoded");
            ASSERT_TRUE(res) << key;
            Json::Value answer = ParseJson(res->body);
            EXPECT_TRUE(answer.isMember("error") && answer.isMember("msg")) << key << ": " << res->body;
            continue;
        }
        if (key == "request_file_url" || key == "icon_url") {
            // File bases: the catalogs' relative picture of theme 1 lies below icon_url, uploads below the other.
            if (key == "icon_url") {
                // path.back() is safe here because an empty path already failed at the check
                // above.
                EXPECT_EQ('/', path.back()) << "relative icon paths are appended to icon_url";
                auto res = http.Get(path + "theme/theme_1_main.png");
                ASSERT_TRUE(res) << key;
                EXPECT_EQ(200, res->status) << key << " + theme picture";
            } else {
                EXPECT_NE('/', path.back()) << "the client appends \"/image/\" to request_file_url";
            }
            continue;
        }
        if (key == "download_player_url") continue;  // the player package ships with the effects player
        // Every remaining key must be a page or file that answers GET with 200.
        auto res = http.Get(path);
        ASSERT_TRUE(res) << key << " " << url;
        EXPECT_EQ(200, res->status) << key << " " << url;
    }
}

TEST_F(ProfileAgainstService, LobbyListsRoomsAndPushGreetsWithTheProfileVersion) {
    httplib::Client http("127.0.0.1", httpPort_);
    auto lobby = http.Get(PathOf(Value("www_page")));
    ASSERT_TRUE(lobby);
    EXPECT_NE(std::string::npos, lobby->body.find("tryroom://1001"));

    // Every login server listed in the loginsvr value must use port 2348.
    std::vector<LoginServer> servers = SplitLoginServers(Value("loginsvr"));
    ASSERT_FALSE(servers.empty());
    for (const LoginServer& server : servers) EXPECT_EQ(2348, server.port) << server.host;

    // The push channel's greeting JSON carries the version under version.pc.version, and it must
    // equal the profile's version value.
    PushClient push;
    ASSERT_TRUE(push.Connect(pushPort_));
    EXPECT_EQ(Value("version"), push.greeting["version"]["pc"]["version"].asString())
        << "a client of the profile's version must not be sent to the updater";
}

}  // namespace
}  // namespace lhdevtest
