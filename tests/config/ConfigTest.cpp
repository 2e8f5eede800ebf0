// Server profile parsing and loading; config.ini settings of the user.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/ConfigFile.h"
#include "config/ServerProfile.h"
#include "config/TConfig.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/text.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Wraps the given items in a "test" profile and adds an "online" profile with its own version, so
// values read from the selected profile cannot come from the other one.
std::string Profile(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<window>\n<online><item version=\"9\"/></online>\n<test>\n" +
           items + "</test>\n</window>\n";
}

std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// Host names are passed through unresolved, so the splitting rules are visible on their own.
std::string KeepHost(const std::string& host) { return host; }

// Runs each test with the program folder (and so config.ini) in a fresh temporary folder.
class ConfigFixture : public ::testing::Test {
  protected:
    // Each test points the working paths into its own temporary folder, so config.ini (ini())
    // starts absent; trace lines are discarded unless a test hooks its own sink.
    void SetUp() override {
        SetWorkingPaths(ComputeWorkingPaths((dir.path() / "lh").string(), (dir.path() / "docs").string()));
        SetTraceOutput([](const std::string&) {});
    }
    void TearDown() override { SetTraceOutput(nullptr); }
    fs::path ini() const { return dir.path() / "config.ini"; }
    // Replaces the whole file, so each call sets exactly the keys a case needs.
    void WriteIni(const std::string& text) { std::ofstream(ini()) << text; }

    TempDir dir;
};

}  // namespace

using ServerProfileTest = ConfigFixture;
using UserSettingsTest = ConfigFixture;

// Worked splits: a fourth pair is ignored, and a pair without ":" is all host with port 0.
// "notaport" gives port 0, ":5" gives an empty host with port 5, and 99999 is out of range, so it
// gives port 0 and keeps its host. Unused slots stay empty with port 0.
TEST_F(ServerProfileTest, LoginServersTakeTheFirstThreePairs) {
    struct Case {
        std::string value;
        LoginServer expected[3];
    } cases[] = {
        {"a.example:2348;b.example:2349;c.example:2350;d.example:2351",
         {{"a.example", 2348}, {"b.example", 2349}, {"c.example", 2350}}},
        {"hostonly;b.example:7", {{"hostonly", 0}, {"b.example", 7}, {"", 0}}},
        {"a.example:1", {{"a.example", 1}, {"", 0}, {"", 0}}},
        {"", {{"", 0}, {"", 0}, {"", 0}}},
        {"a.example:notaport;:5;b.example:99999", {{"a.example", 0}, {"", 5}, {"b.example", 0}}},
    };
    for (const Case& c : cases) {
        SessionContext context;
        ASSERT_TRUE(LoadServerProfile(&context, Profile("<item loginsvr=\"" + c.value + "\"/>\n"), "test", KeepHost));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.expected[i].host, context.loginServers[i].host) << c.value << " #" << i;
            EXPECT_EQ(c.expected[i].port, context.loginServers[i].port) << c.value << " #" << i;
        }
    }
}

TEST_F(ServerProfileTest, HostsResolveToDottedIPv4OrBecomeEmpty) {
    EXPECT_EQ("127.0.0.1", ResolveIPv4("127.0.0.1"));
    EXPECT_EQ("127.0.0.1", ResolveIPv4("localhost"));
    EXPECT_EQ("", ResolveIPv4("no-such-host.invalid"));
    EXPECT_EQ("", ResolveIPv4(""));

    SessionContext context;
    ASSERT_TRUE(LoadServerProfile(
        &context, Profile("<item loginsvr=\"127.0.0.1:2348;127.0.0.1;no-such-host.invalid:5\"/>"), "test"));
    EXPECT_EQ("127.0.0.1", context.loginServers[0].host);
    EXPECT_EQ(2348, context.loginServers[0].port);
    EXPECT_EQ("127.0.0.1", context.loginServers[1].host);  // the pair without ":" is all host
    EXPECT_EQ(0, context.loginServers[1].port);
    EXPECT_EQ("", context.loginServers[2].host);
}

// Two items carry request_api_url, and the first one wins even when it is not the item's first
// attribute. &amp; in the value is decoded to &, a key that is absent reads as empty, and the root
// element's name is kept in profileDocument.
TEST_F(ServerProfileTest, ValuesComeFromTheFirstAttributeOfTheSelectedProfile) {
    SessionContext context;
    ASSERT_TRUE(LoadServerProfile(&context,
                                  Profile("<item systemname=\"灯语\"/>\n<item version=\"1.2.3\"/>\n"
                                          "<item other=\"x\" request_api_url=\"http://first\"/>\n"
                                          "<item request_api_url=\"http://second\"/>\n"
                                          "<item shop_url=\"http://a/?x=1&amp;y=2\"/>\n"),
                                  "test", KeepHost));
    EXPECT_EQ(u"灯语", context.serviceName);
    EXPECT_EQ(u"1.2.3", context.clientVersion);
    EXPECT_EQ(u"http://first", context.Url(ProfileUrl::RequestApiUrl));
    EXPECT_EQ("http://a/?x=1&y=2", context.UrlUtf8(ProfileUrl::ShopUrl));
    EXPECT_EQ(u"", context.Url(ProfileUrl::WwwPage));  // missing key: empty
    EXPECT_EQ("window", context.profileDocument.name);
}

// Each document fails differently: only an online profile, no profiles, the wrong root, an
// unclosed item, empty input, a run of 100000 '<', and 200000 nested elements with "/>" hidden
// inside quoted values. Every one must return false and leave all values empty.
TEST_F(ServerProfileTest, MissingOrBrokenProfileLeavesEverythingEmpty) {
    const std::string documents[] = {
        "<window><online><item request_api_url=\"http://x\" version=\"1\"/></online></window>",
        "<window></window>",
        "<notwindow><test><item request_api_url=\"http://x\"/></test></notwindow>",
        "<window><test><item request_api_url=\"http://x\"></test></window>",  // not well-formed
        "",
        std::string(100000, '<'),
        // Deep nesting is refused before parsing, even with closing marks hidden in quoted values.
        "<window><test>" + Repeat("<a b=\"/>/>\">", 200000),
    };
    for (const std::string& doc : documents) {
        SessionContext context;
        EXPECT_FALSE(LoadServerProfile(&context, doc, "test", KeepHost)) << doc.substr(0, 60);
        EXPECT_EQ(u"", context.Url(ProfileUrl::RequestApiUrl));
        EXPECT_EQ(u"", context.clientVersion);
        for (const LoginServer& server : context.loginServers) {
            EXPECT_EQ("", server.host);
            EXPECT_EQ(0, server.port);
        }
    }
}

// The limit is 255 UTF-16 units. Worked: 254 'a' plus an emoji (a surrogate pair) is 256 units and
// is cut to 254, because unit 255 would split the pair. 253 'a' plus the emoji is exactly 255, so
// it is kept whole and not traced.
TEST_F(ServerProfileTest, OverlongValueIsCutAtACharacterBoundaryAndTraced) {
    std::vector<std::string> traced;
    SetTraceOutput([&traced](const std::string& line) { traced.push_back(line); });
    struct Case {
        std::string value;
        std::size_t expectedUnits;
    } cases[] = {
        {std::string(255, 'a'), 255},
        {std::string(300, 'a'), 255},
        {std::string(254, 'a') + "😀", 254},  // the surrogate pair would straddle unit 255
        {std::string(253, 'a') + "😀", 255},
    };
    for (const Case& c : cases) {
        SessionContext context;
        traced.clear();
        ASSERT_TRUE(LoadServerProfile(&context, Profile("<item www_page=\"" + c.value + "\"/>"), "test", KeepHost));
        std::u16string stored = context.Url(ProfileUrl::WwwPage);
        EXPECT_EQ(c.expectedUnits, stored.size());
        EXPECT_EQ(platform::Utf8ToUtf16(c.value).substr(0, c.expectedUnits), stored);
        bool cut = platform::Utf8ToUtf16(c.value).size() > 255;
        bool tracedCut = false;
        for (const auto& line : traced) tracedCut |= line.find("www_page is longer than 255") != std::string::npos;
        EXPECT_EQ(cut, tracedCut);
    }
}

// Both embedded profiles must set every URL key, the local address for "test" and https for
// "online", and every login server must use port 2348. The call without arguments loads the
// build's compiled profile with host resolution.
TEST_F(ServerProfileTest, EmbeddedProfilesCarryEveryKey) {
    EXPECT_STREQ("test", CompiledProfileName());
    for (const char* name : {kProfileTest, kProfileOnline}) {
        SessionContext context;
        ASSERT_TRUE(LoadServerProfile(&context, EmbeddedServerProfile(), name, KeepHost)) << name;
        EXPECT_EQ(u"灯语", context.serviceName);
        EXPECT_FALSE(context.clientVersion.empty());
        for (const ProfileUrlKey& key : kProfileUrlKeys) {
            std::string url = context.UrlUtf8(key.field);
            EXPECT_EQ(0u, url.rfind(std::string(name) == "test" ? "http://127.0.0.1:8080" : "https://", 0))
                << name << " " << key.key << " = " << url;
        }
        for (const LoginServer& server : context.loginServers) {
            EXPECT_FALSE(server.host.empty());
            EXPECT_EQ(2348, server.port);
        }
    }
    // The build's own profile, resolved as at start-up.
    SessionContext context;
    ASSERT_TRUE(LoadServerProfile(&context));
    EXPECT_EQ("http://127.0.0.1:8080", context.UrlUtf8(ProfileUrl::RequestApiUrl));
    EXPECT_EQ("127.0.0.1", context.loginServers[0].host);
}

// Reads before any write must not create config.ini. UserSection(55) names the "User_55" section,
// and a key written there is absent from the default section.
TEST_F(UserSettingsTest, ConfigStringsRoundTripAndMissingValuesGiveDefaults) {
    EXPECT_EQ("", ReadConfigString(kKeyIsRegEdit));
    EXPECT_EQ(7, ReadConfigInt(kKeySkinId, 7));
    EXPECT_FALSE(fs::exists(ini()));  // reads never create the file
    ASSERT_TRUE(WriteConfigString(kKeyIsRegEdit, "1"));
    ASSERT_TRUE(WriteConfigString(kKeyDevIndex, "3", UserSection(55)));
    EXPECT_EQ("1", ReadConfigString(kKeyIsRegEdit, kSectionDefault));
    EXPECT_EQ(3, ReadConfigInt(kKeyDevIndex, 0, "User_55"));
    EXPECT_EQ("", ReadConfigString(kKeyDevIndex));  // other section
}

// Integer values read as the system's profile reader reads them: the number the leading characters spell, 0
// when they spell none; only a missing key gives the default.
TEST_F(UserSettingsTest, IntegerValuesAreTheNumberTheirLeadingCharactersSpell) {
    // Worked numbers: "0x10" reads as hex 16, and out-of-range values wrap modulo 2^32. So
    // 4294967306 = 2^32 + 10 gives 10, and 99999999999 − 23·2^32 gives 1215752191.
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"abc", 0}, {"", 0}, {"55zz", 55}, {"-3", -3}, {"0x10", 16}, {"4294967306", 10}, {"99999999999", 1215752191},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteConfigString(kKeyDevIndex, c.value, "User_9"));
        EXPECT_EQ(c.expected, ReadConfigInt(kKeyDevIndex, 7, "User_9")) << "devindex=" << c.value;
    }
    EXPECT_EQ(7, ReadConfigInt(kKeySkinId, 7, "User_9")) << "missing key";

    // A value that is not a number turns an option off, even one that defaults to on.
    SessionContext context;
    context.UpdateSelfUser([](SelfUser& self) { self.userId = 9; });
    // "abc" reads as 0 and turns off AutoOpenMic, which is on by default, while "1x" reads as 1
    // and turns HidePublicChat on.
    WriteIni("[User_9]\nautoopenmic=abc\nispublicchat=1x\n");
    TConfig::loadRoomMenu(&context);
    EXPECT_FALSE(context.RoomOptionOn(RoomOption::AutoOpenMic));
    EXPECT_TRUE(context.RoomOptionOn(RoomOption::HidePublicChat));
}

// Worked reads: parts past the third are ignored. A part that overflows int, holds other
// characters ("12x", "3 4", "+8", "-") or is empty gives 0, while " 5 " and "007" give 5 and 7. On
// writing, zero ids are skipped.
TEST_F(UserSettingsTest, RoomIdsAreWrittenWithoutZerosAndReadWithTrailingComma) {
    // Each position is read by itself: an empty or unreadable part is 0 there and never shifts the others.
    struct ReadCase {
        const char* text;
        std::array<int, 3> ids;
    } reads[] = {
        {"12,34,56,", {12, 34, 56}},
        {"12,34,56,78", {12, 34, 56}},
        {"5", {5, 0, 0}},
        {"", {0, 0, 0}},
        {",,7,", {0, 0, 7}},
        {"12,,56", {12, 0, 56}},
        {"0,12,56", {0, 12, 56}},
        {"99999999999,1", {0, 1, 0}},
        {"2147483647,-2147483648,2147483648", {2147483647, INT_MIN, 0}},
        {"12x,3 4, 5 ", {0, 0, 5}},
        {"007,+8,-", {7, 0, 0}},
    };
    for (const ReadCase& c : reads) EXPECT_EQ(c.ids, TConfig::parseRoomIds(c.text)) << c.text;

    struct WriteCase {
        std::array<int, 3> ids;
        const char* text;
    } writes[] = {{{12, 0, 56}, "12,56"}, {{0, 0, 9}, "9"}, {{0, 0, 0}, ""}, {{1, 2, 3}, "1,2,3"}};
    for (const WriteCase& c : writes) EXPECT_EQ(c.text, TConfig::formatRoomIds(c.ids));

    SessionContext context;
    context.UpdateSelfUser([](SelfUser& self) { self.userId = 1001; });
    // Saving writes the ids without zeros or a trailing comma, and loading reads the
    // trailing-comma form back into recentRooms.
    TConfig::saveRecentRooms(&context, {12, 0, 56});
    EXPECT_EQ("12,56", ReadConfigString(kKeyRoomId, "User_1001"));
    WriteIni("[User_1001]\nroomid=3,4,5,\n");
    TConfig::loadUserSettings(&context);
    EXPECT_EQ((std::array<int, 3>{3, 4, 5}), context.recentRooms);
}

// With no file every font value takes its default. For user 1, a size of 0 and an empty colour
// also fall back to the defaults, while the bold flag is kept.
TEST_F(UserSettingsTest, ChatFontDefaultsApplyToMissingZeroAndEmptyValues) {
    ChatFont none = TConfig::readChatFont(1);
    EXPECT_EQ("微软雅黑", none.face);
    EXPECT_EQ(10, none.size);
    EXPECT_EQ("#FF030303", none.colour);
    EXPECT_FALSE(none.bold || none.italic || none.underline);

    WriteIni(
        "[User_1]\nfont_size=0\nfont_color=\nfont_bold=1\n[User_2]\nfont_name=宋体\nfont_size=14\n"
        "font_color=#FF112233\nfont_italic=1\nfont_underline=1\ndevindex=2\n");
    ChatFont zero = TConfig::readChatFont(1);
    EXPECT_EQ(10, zero.size);
    EXPECT_EQ("#FF030303", zero.colour);
    EXPECT_TRUE(zero.bold);

    SessionContext context;
    context.UpdateSelfUser([](SelfUser& self) { self.userId = 2; });
    // loadUserSettings reads the font and devindex from the own user's section (User_2).
    TConfig::loadUserSettings(&context);
    EXPECT_EQ("宋体", context.chatFont.face);
    EXPECT_EQ(14, context.chatFont.size);
    EXPECT_EQ("#FF112233", context.chatFont.colour);
    EXPECT_TRUE(context.chatFont.italic && context.chatFont.underline && !context.chatFont.bold);
    EXPECT_EQ(2, context.deviceIndex);

    // Writing to user 3 and reading back must return the same face, size and colour.
    TConfig::writeChatFont(3, context.chatFont);
    ChatFont back = TConfig::readChatFont(3);
    EXPECT_EQ(context.chatFont.face, back.face);
    EXPECT_EQ(context.chatFont.size, back.size);
    EXPECT_EQ(context.chatFont.colour, back.colour);
}

// With no file every menu option loads off except AutoOpenMic, and the debug trace of the load
// ends with its end line.
TEST_F(UserSettingsTest, RoomMenuLoadsDefaultsAndTogglesWriteAtOnce) {
    SessionContext context;
    context.UpdateSelfUser([](SelfUser& self) { self.userId = 77; });
    std::vector<std::string> traced;
    SetTraceOutput([&traced](const std::string& line) { traced.push_back(line); });
    SetDebugOutput(true);
    TConfig::loadRoomMenu(&context);
    // Debug output is switched off again so that later tests trace only what they enable.
    SetDebugOutput(false);
    ASSERT_FALSE(traced.empty());
    EXPECT_NE(std::string::npos, traced.back().find(" end TConfig::loadRoomMenu\n"));
    for (const RoomMenuItem& item : kRoomMenuItems) {
        EXPECT_EQ(item.option == RoomOption::AutoOpenMic, context.RoomOptionOn(item.option)) << item.key;
    }

    // Toggling twice leaves "0" in the file.
    EXPECT_EQ(1, TConfig::toggleRoomMenu(&context, "shilegiftroll"));
    EXPECT_EQ("1", ReadConfigString(kKeyShileGiftRoll, "User_77"));
    EXPECT_EQ(0, TConfig::toggleRoomMenu(&context, "shilegiftroll"));
    EXPECT_EQ("0", ReadConfigString(kKeyShileGiftRoll, "User_77"));
    EXPECT_FALSE(context.RoomOptionOn(RoomOption::HideGiftRoll));
    EXPECT_EQ(0, TConfig::toggleRoomMenu(&context, "autoopenprivate"));
    EXPECT_EQ("0", ReadConfigString(kKeyAutoOpenMic, "User_77"));
    EXPECT_EQ(-1, TConfig::toggleRoomMenu(&context, "no_such_item"));

    // Any non-zero stored value counts as on.
    WriteIni("[User_77]\nispublicchat=2\nisprivatechat=0\nautoopenmic=0\nshileLotteryGift=-1\n");
    TConfig::loadRoomMenu(&context);
    EXPECT_TRUE(context.RoomOptionOn(RoomOption::HidePublicChat));
    EXPECT_FALSE(context.RoomOptionOn(RoomOption::HidePrivateChat));
    EXPECT_FALSE(context.RoomOptionOn(RoomOption::AutoOpenMic));
    EXPECT_TRUE(context.RoomOptionOn(RoomOption::HideLotteryGift));
}
