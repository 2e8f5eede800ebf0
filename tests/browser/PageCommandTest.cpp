// Command URLs as text, the download addresses that may be opened, trusted pages and instance folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BrowserTestSupport.h"
#include "browser/BrowserHost.h"
#include "browser/PageCommand.h"
#include "context/Messages.h"
#include "platform/fs.h"

using browser::ParsePageCommand;

namespace {

struct ParseCase {
    const char* url;
    int code;
    const char* argument;
};

// Each scheme word yields its code, and the argument is everything after "://" unchanged: percent
// escapes, spaces, a nested address and an empty remainder are all kept.
TEST(PageCommand, EveryWordGivesItsCodeAndTheTextAfterTheSeparator) {
    const ParseCase cases[] = {
        {"tryroom://1234", PAGE_CMD_TRY_ROOM, "1234"},
        {"durryid://10005", PAGE_CMD_MEMBER, "10005"},
        {"thanks://%E5%BC%A0%E4%B8%89", PAGE_CMD_THANKS, "%E5%BC%A0%E4%B8%89"},
        {"luckyinfo://Abc 9/x?y#z", PAGE_CMD_LUCKY_INFO, "Abc 9/x?y#z"},
        {"connvideo://7", PAGE_CMD_CONN_VIDEO, "7"},
        {"redpacket://rpA-17", PAGE_CMD_RED_PACKET, "rpA-17"},
        {"welcome://alice", PAGE_CMD_WELCOME, "alice"},
        {"game://", PAGE_CMD_GAME, ""},
        {"blindbox://box", PAGE_CMD_BLIND_BOX, "box"},
        {"tryhide://1001", PAGE_CMD_TRY_HIDE, "1001"},
        {"download://https://example.com/a.zip", PAGE_CMD_DOWNLOAD, "https://example.com/a.zip"},
        {"lockprivate://42", PAGE_CMD_LOCK_PRIVATE, "42"},
        {"TryRoom://0042", PAGE_CMD_TRY_ROOM, "0042"},  // schemes are case-blind, the argument is kept
    };
    for (const ParseCase& c : cases) {
        // Preset to "unset" so the check shows the parser wrote the expected text, even when that
        // text is empty.
        std::string argument = "unset";
        EXPECT_EQ(ParsePageCommand(c.url, &argument), c.code) << c.url;
        EXPECT_EQ(argument, c.argument) << c.url;
    }
}

TEST(PageCommand, WordsOutsideTheSchemeAreOrdinaryAddresses) {
    const char* ordinary[] = {
        "https://example.com/game/index.html",  // the word in a path segment
        "http://127.0.0.1:8080/?next=tryroom://5",
        "file:///opt/lh/data/download.html",
        "tryroom:1234",  // no "//"
        "tryroomx://1",  // a longer word
        "xtryroom://1",  // word not at the start
        " tryroom://1",  // leading space
        "",
    };
    for (const char* url : ordinary) {
        std::string argument = "unset";
        // A result of -1 must leave the argument untouched; the cases show the word must be the
        // whole scheme, start the string and be followed by "://".
        EXPECT_EQ(ParsePageCommand(url, &argument), -1) << url;
        EXPECT_EQ(argument, "unset") << url;
    }
    // Scheme checks are whole-word and case-blind: LOCKPRIVATE passes, games does not.
    EXPECT_TRUE(browser::IsPageCommandScheme("game"));
    EXPECT_TRUE(browser::IsPageCommandScheme("LOCKPRIVATE"));
    EXPECT_FALSE(browser::IsPageCommandScheme("games"));
    EXPECT_FALSE(browser::IsPageCommandScheme("http"));
}

// Only http or https addresses with a host are accepted, in any letter case; other schemes, bare
// paths, option-like text, a missing host and addresses with spaces or a newline are refused.
TEST(PageCommand, OnlyHttpAddressesWithAHostMayBeOpened) {
    EXPECT_TRUE(browser::IsOpenableDownloadAddress("https://example.com/a.zip"));
    EXPECT_TRUE(browser::IsOpenableDownloadAddress("HTTP://127.0.0.1:8080/f?x=1"));
    const char* refused[] = {
        "file:///etc/passwd",   "javascript:alert(1)",
        "/usr/bin/xterm",       "-e sh",
        "ftp://example.com/x",  "http://",
        "http://exa mple.com/", "https://example.com/a;rm -rf\n",
        "smb://host/share",     "",
    };
    for (const char* address : refused) EXPECT_FALSE(browser::IsOpenableDownloadAddress(address)) << address;
    // OpenDownloadAddress returns false for an address the check refuses.
    EXPECT_FALSE(browser::OpenDownloadAddress("file:///etc/passwd"));
}

TEST(TrustedOrigins, FoldersAndHostsWithTheirPorts) {
    // Folder entries trust file URLs below them and URL entries trust their scheme, host and port;
    // the /api/ path of the second entry does not limit which paths on that origin are trusted.
    browser::SetTrustedOrigins({"/opt/lh/bin", "http://127.0.0.1:8080/api/", "https://pages.example.com", "junk"});
    EXPECT_TRUE(browser::IsTrustedPageUrl("file:///opt/lh/bin/data/iframe.html"));
    // Folder matching is by whole path segment, so /opt/lh/binary is not under /opt/lh/bin, and a
    // path that climbs out with .. is refused.
    EXPECT_FALSE(browser::IsTrustedPageUrl("file:///opt/lh/binary/x.html"));
    EXPECT_FALSE(browser::IsTrustedPageUrl("file:///opt/lh/bin/../../../tmp/x.html"));
    EXPECT_TRUE(browser::IsTrustedPageUrl("http://127.0.0.1:8080/home/wnd/lobby/"));
    EXPECT_FALSE(browser::IsTrustedPageUrl("http://127.0.0.1:8081/"));
    EXPECT_FALSE(browser::IsTrustedPageUrl("https://127.0.0.1:8080/"));
    // Hosts compare case-blind and an explicit default port 443 matches an entry without a port,
    // while a longer host that merely ends in the trusted one does not.
    EXPECT_TRUE(browser::IsTrustedPageUrl("https://PAGES.example.com:443/x"));
    EXPECT_FALSE(browser::IsTrustedPageUrl("https://pages.example.com.evil.net/"));
    EXPECT_FALSE(browser::IsTrustedPageUrl("data:text/html,x"));
    EXPECT_FALSE(browser::IsTrustedPageUrl(""));
    // An empty list trusts nothing, and setting it also resets the shared state for later tests.
    browser::SetTrustedOrigins({});
    EXPECT_FALSE(browser::IsTrustedPageUrl("http://127.0.0.1:8080/"));
}

TEST(InstanceFolder, EachSlotHasItsOwnPrivateFolder) {
    int slot = browsertest::TestInstanceSlot();
    const std::string& path = browser::GetBrowserInstancePath();
    EXPECT_EQ(path, browser::BrowserInstancePath(slot));
    // The path holds cef_cache_ followed by the slot under a lanternhall folder, and must be a
    // directory open only to its owner (0700).
    EXPECT_NE(path.find("/lanternhall/cef_cache_" + std::to_string(slot)), std::string::npos) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Slot 102 gives no path below, so slot 101 takes 100 instead of 102 to stay in range.
    int other = slot == 101 ? 100 : slot + 1;
    std::string second = browser::PrepareBrowserInstanceFolder(other);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, path);
    // Both folders are siblings in the same parent.
    EXPECT_EQ(platform::DirName(second), platform::DirName(path));
    ASSERT_EQ(stat(second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(browser::BrowserInstancePath(-1), "");
    EXPECT_EQ(browser::BrowserInstancePath(102), "");
    // The environment already started the engine, so a second start fails.
    EXPECT_FALSE(browser::InitBrowser(other)) << "the engine starts once per process";

    // No engine switch may mention web security, certificates or flash.
    for (const std::string& s : browser::BrowserSwitches()) {
        EXPECT_EQ(s.find("web-security"), std::string::npos) << s;
        EXPECT_EQ(s.find("certificate"), std::string::npos) << s;
        EXPECT_EQ(s.find("flash"), std::string::npos) << s;
    }
    // For example, an instance path ending in cef_cache_3 gives a log path ending in
    // cef_cache_3_cef.log.
    EXPECT_EQ(browser::GetBrowserLogPath(), path + "_cef.log");
}

}  // namespace
