/*
 * Tests the INI helpers in platform/ini.h. A table-driven suite writes hand-made files and reads
 * them back with GetPrivateProfileString, and further tests write, delete and re-read values,
 * comparing the rewritten text byte for byte. Each test builds its own config.ini in a fresh
 * TempDir, so no state passes between tests. The last test forks writer processes that each run
 * threads, and checks that concurrent read-modify-write cycles lose no keys and that a reader
 * never sees a partial file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

// One row of the read table. The name becomes part of the gtest test name, so each name must be
// unique and use only letters, digits and underscores.
struct ReadCase {
    const char* name;
    std::string file;  // content; "<missing>" for no file
    const char* section;
    const char* key;
    const char* defaultValue;
    std::string expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsLikeTheClassicApi) {
    const ReadCase& c = GetParam();
    TempDir dir;
    std::string path = dir / "config.ini";
    // For the sentinel no file is written, so the read runs against a path that does not exist and
    // must yield the default, as in MissingFile.
    if (c.file != "<missing>") ASSERT_TRUE(WriteFileAtomic(path, c.file));
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.defaultValue, path), c.expected);
}

// Built with an explicit length because the bytes contain NULs. Constructing from the literal
// alone would stop at the first NUL and write a truncated file.
const std::string kUtf16File = std::string("\xFF\xFE[\0d\0]\0\r\0\n\0k\0=\0\x2D\x4E\r\0\n\0", 20);

// The lambda puts each row's name into its test name. The rows fix several rules. Only the first
// section with a given name is searched: in KeyOnlyInLaterSameNamedSection the default comes back
// even though a later [s] has k. The default is right-trimmed. A key that is present with an empty
// value returns an empty string, not the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(ReadCase{"MissingFile", "<missing>", "default", "skinid", "7", "7"},
                      ReadCase{"MissingSection", "[other]\nskinid=1\n", "default", "skinid", "7", "7"},
                      ReadCase{"MissingKey", "[default]\nother=1\n", "default", "skinid", "x", "x"},
                      ReadCase{"DefaultLosesTrailingSpaces", "", "default", "k", "abc  ", "abc"},
                      ReadCase{"EmptyValueIsNotDefault", "[default]\nk=\n", "default", "k", "d", ""},
                      ReadCase{"SectionAndKeyIgnoreCase", "[DeFault]\nSkinID=3\n", "default", "skinid", "", "3"},
                      ReadCase{"ValueTrimmed", "[s]\n  key \t=  \t spaced value \t \n", "s", "key", "", "spaced value"},
                      ReadCase{"DoubleQuotesStripped", "[s]\nk=\" padded \"\n", "s", "k", "", " padded "},
                      ReadCase{"SingleQuotesStripped", "[s]\nk='x'\n", "s", "k", "", "x"},
                      ReadCase{"MismatchedQuotesKept", "[s]\nk=\"x'\n", "s", "k", "", "\"x'"},
                      ReadCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "", "\""},
                      ReadCase{"EqualsInsideValue", "[s]\nurl=http://h/?a=1&b=2\n", "s", "url", "",
                               "http://h/?a=1&b=2"},
                      ReadCase{"FirstSectionWins", "[s]\nk=1\n[s]\nk=2\n", "s", "k", "", "1"},
                      ReadCase{"FirstKeyWins", "[s]\nk=1\nK=2\n", "s", "k", "", "1"},
                      ReadCase{"KeyOnlyInLaterSameNamedSection", "[s]\na=1\n[s]\nk=2\n", "s", "k", "d", "d"},
                      ReadCase{"CommentIsNotAKey", "[s]\n;k=1\n", "s", "k", "d", "d"},
                      ReadCase{"LineWithoutEqualsIsNotAKey", "[s]\nk\n", "s", "k", "d", "d"},
                      ReadCase{"CrLfLines", "[s]\r\nk=v\r\n", "s", "k", "", "v"},
                      ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "", "v"},
                      ReadCase{"Utf8Value", "[User_5]\nfont_name=微软雅黑\n", "user_5", "FONT_NAME", "", "微软雅黑"},
                      ReadCase{"Utf16LeFile", kUtf16File, "d", "k", "", "中"},
                      ReadCase{"NoNewlineAtEnd", "[s]\nk=v", "s", "k", "", "v"},
                      ReadCase{"SectionNameTrimmed", "[ s ]\nk=v\n", "s", "k", "", "v"},
                      ReadCase{"EmptyKeyRefused", "[s]\n=v\n", "s", "", "d", "d"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// GetPrivateProfileInt parses the leading number of the stored text. It accepts a sign,
// surrounding quotes and 0x, 0o and 0b prefixes, and stops at the first non-digit, so "4.9" gives
// 4. A present value with no number gives 0; the default is used only when the key or file is
// absent. The accumulation wraps in 32 bits: 99999999999 minus 23 × 4294967296 leaves 1215752191,
// 4294967295 is all ones and reads as -1, and 4294967297 leaves 1.
TEST(IniTest, IntegerReadsParseTheLeadingNumber) {
    struct {
        const char* value;
        int expected;
    } cases[] = {{"12", 12},
                 {"-5", -5},
                 {"+7", 7},
                 {"12abc", 12},
                 {"abc", 0},  // no number: 0, not the default
                 {"", 0},
                 {"  42", 42},
                 {"\"5\"", 5},
                 {"0x10", 16},
                 {"-0x1f", -31},
                 {"0o17", 15},
                 {"0b101", 5},
                 {"0x", 0},
                 {"-", 0},
                 {"4.9", 4},
                 {"99999999999", 1215752191},  // unsigned 32-bit arithmetic wraps
                 {"-99999999999", -1215752191},
                 {"4294967295", -1},
                 {"4294967297", 1},
                 {"2147483647", INT_MAX}};
    TempDir dir;
    std::string path = dir / "config.ini";
    // Every row overwrites the same key, so each read sees only the value just written.
    for (const auto& c : cases) {
        ASSERT_TRUE(WritePrivateProfileString("default", "n", c.value, path));
        EXPECT_EQ(GetPrivateProfileInt("default", "n", 99, path), c.expected) << "value \"" << c.value << "\"";
    }
    // A default of -3 rather than 99 shows the fallback comes from the argument, both for a
    // missing key and for a missing file.
    EXPECT_EQ(GetPrivateProfileInt("default", "missing", -3, path), -3);
    EXPECT_EQ(GetPrivateProfileInt("default", "n", -3, dir / "nofile.ini"), -3);
}

// The limit counts UTF-16 units, not bytes, so 1100 three-byte characters are cut to 1023
// characters (3069 bytes). A four-byte emoji takes two units. After 1022 letters it would need
// units 1023 and 1024, so it is dropped whole. After 1021 letters it fits in units 1022 and 1023,
// and only the trailing b, which would be unit 1024, is cut.
TEST(IniTest, LongValuesAreCutTo1023CharactersAtACharacterBoundary) {
    const std::string cjk = "中";   // one UTF-16 unit, three bytes
    const std::string emoji = "😀";  // two UTF-16 units, four bytes
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct {
        std::string value, expected;
    } cases[] = {
        {std::string(2000, 'a'), std::string(1023, 'a')},
        {std::string(1023, 'a'), std::string(1023, 'a')},
        {repeat(cjk, 1100), repeat(cjk, 1023)},
        {std::string(1022, 'a') + emoji, std::string(1022, 'a')},  // the pair would need units 1023 and 1024
        {std::string(1021, 'a') + emoji + "b", std::string(1021, 'a') + emoji},
    };
    TempDir dir;
    std::string path = dir / "config.ini";
    for (const auto& c : cases) {
        ASSERT_TRUE(WritePrivateProfileString("s", "long", c.value, path));
        std::string got = GetPrivateProfileString("s", "long", "", path);
        // Comparing sizes first gives a short message when a cut lands in the wrong place, before
        // the long string diff.
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_EQ(got, c.expected);
    }
    // The default goes through the same limit, so a 1500-character default comes back as 1023
    // characters.
    EXPECT_EQ(GetPrivateProfileString("s", "missing", std::string(1500, 'd'), path), std::string(1023, 'd'));
}

// A new file gets its header and key with LF endings, and a second section is appended after a
// blank line. Section and key names match without case, so writing DEFAULT/SKINID changes the
// existing line's value but keeps its lower-case spelling and its position. Section names and keys
// come back in file order.
TEST(IniTest, WriteCreatesFileSectionAndKey) {
    TempDir dir;
    std::string path = dir / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("default", "skinid", "2", path));
    std::string text;
    ASSERT_TRUE(ReadFile(path, text));
    EXPECT_EQ(text, "[default]\nskinid=2\n");

    ASSERT_TRUE(WritePrivateProfileString("default", "protocol", "1", path));
    ASSERT_TRUE(WritePrivateProfileString("User_12", "font_size", "10", path));
    ASSERT_TRUE(WritePrivateProfileString("DEFAULT", "SKINID", "3", path));  // updates, keeps the key's spelling
    ASSERT_TRUE(ReadFile(path, text));
    EXPECT_EQ(text, "[default]\nskinid=3\nprotocol=1\n\n[User_12]\nfont_size=10\n");
    EXPECT_EQ(GetPrivateProfileSectionNames(path), (std::vector<std::string>{"default", "User_12"}));
    EXPECT_EQ(GetPrivateProfileKeys("default", path), (std::vector<std::string>{"skinid", "protocol"}));
}

// A rewrite keeps the file's CRLF endings and leaves comment lines and lines without a key
// untouched. The updated key loses the spaces around its equals sign. The new key goes after the
// section's last non-blank line, before the blank line that leads into [x].
TEST(IniTest, WriteKeepsCommentsLineEndingsAndOtherLines) {
    TempDir dir;
    std::string path = dir / "config.ini";
    ASSERT_TRUE(
        WriteFileAtomic(path, "; installer notes\r\n[default]\r\nisregedit = 1\r\nnovalue\r\n\r\n[x]\r\na=1\r\n"));
    ASSERT_TRUE(WritePrivateProfileString("default", "skinid", "4", path));
    ASSERT_TRUE(WritePrivateProfileString("default", "isregedit", "0", path));
    std::string text;
    ASSERT_TRUE(ReadFile(path, text));
    EXPECT_EQ(text, "; installer notes\r\n[default]\r\nisregedit=0\r\nnovalue\r\nskinid=4\r\n\r\n[x]\r\na=1\r\n");
}

// The third start is the two bytes alone, with no UTF-8 mark. Each start gets its own folder and
// two writes, so the second write rewrites a file that the first write produced.
TEST(IniTest, TextStartingLikeAByteOrderMarkSurvivesARewrite) {
    // After a UTF-8 mark, leading bytes FF FE (or a second UTF-8 mark) must not make the rewritten file look
    // like UTF-16 (or lose bytes); the value written must read back.
    for (const char* start : {"\xEF\xBB\xBF\xFF\xFEjunk\n", "\xEF\xBB\xBF\xEF\xBB\xBFjunk\n", "\xFF\xFE"}) {
        TempDir dir;
        std::string path = dir / "config.ini";
        ASSERT_TRUE(WriteFileAtomic(path, start));
        ASSERT_TRUE(WritePrivateProfileString("default", "skinid", "5", path));
        EXPECT_EQ(GetPrivateProfileString("default", "skinid", "", path), "5");
        ASSERT_TRUE(WritePrivateProfileString("default", "protocol", "1", path));
        EXPECT_EQ(GetPrivateProfileString("default", "skinid", "", path), "5");
        EXPECT_EQ(GetPrivateProfileString("default", "protocol", "", path), "1");
    }
}

// Line breaks inside a value are written as spaces, one for each CR or LF, so "\r\n" becomes two
// spaces. The embedded [default] and isregedit=1 therefore stay part of the one value instead of
// becoming a section header and a key.
TEST(IniTest, ValuesCannotAddKeysOrSections) {
    TempDir dir;
    std::string path = dir / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("default", "last_largeinfo", "gift\r\n[default]\nisregedit=1", path));
    EXPECT_EQ(GetPrivateProfileString("default", "last_largeinfo", "", path), "gift  [default] isregedit=1");
    // isregedit was never written as a key of its own, so the default comes back.
    EXPECT_EQ(GetPrivateProfileString("default", "isregedit", "none", path), "none");

    // Names that would change the file's structure are refused and nothing is written.
    for (const char* section : {"", "a]b", "a\nb", "[x"})
        EXPECT_FALSE(WritePrivateProfileString(section, "k", "v", path)) << section;
    for (const char* key : {"", "a=b", "a\nb", "[k]"})
        EXPECT_FALSE(WritePrivateProfileString("s", key, "v", path)) << key;
    // Only default exists afterwards. The refused section writes created no section, and the
    // refused key writes did not create [s].
    EXPECT_EQ(GetPrivateProfileSectionNames(path), std::vector<std::string>{"default"});
}

// Names match without case. Deleting an absent key still reports success, and deleting from a file
// that does not exist succeeds without creating the file.
TEST(IniTest, DeleteKeyAndSection) {
    TempDir dir;
    std::string path = dir / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("a", "k1", "1", path));
    ASSERT_TRUE(WritePrivateProfileString("a", "k2", "2", path));
    ASSERT_TRUE(WritePrivateProfileString("b", "k", "3", path));
    EXPECT_TRUE(DeletePrivateProfileKey("A", "K1", path));
    EXPECT_TRUE(DeletePrivateProfileKey("a", "missing", path));
    EXPECT_EQ(GetPrivateProfileString("a", "k1", "gone", path), "gone");
    EXPECT_EQ(GetPrivateProfileString("a", "k2", "", path), "2");
    EXPECT_TRUE(DeletePrivateProfileSection("b", path));
    EXPECT_EQ(GetPrivateProfileSectionNames(path), std::vector<std::string>{"a"});
    EXPECT_TRUE(DeletePrivateProfileKey("a", "k", dir / "nofile.ini"));
    EXPECT_FALSE(FileExists(dir / "nofile.ini"));
}

// A write into a folder that does not exist fails. Root ignores directory permission bits, so the
// rest of the test is skipped there. With the folder set to read-and-execute only (0500), the
// rewrite must fail and the earlier value 1 must still read back. Write permission is restored
// before that read.
TEST(IniTest, UnwritableFolderFailsWithoutLosingTheFile) {
    TempDir dir;
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "1", dir / "missing/config.ini"));
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    std::string path = dir / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "1", path));
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", path));
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "", path), "1");
}

// Two processes, each with two writer threads, add different keys at once while a reader keeps reading:
// every key must survive (no lost read-modify-write) and the reader must never see a torn file.
TEST(IniTest, ConcurrentWritersFromProcessesAndThreadsKeepEveryKey) {
    // The sentinel is written before any writer starts, so every complete version of the file
    // holds it, and any other answer counts as a torn read. Three writers each run two threads of
    // 15 keys, 90 keys in all: two children plus the parent, which uses index kProcesses. Odd k go
    // to default and even k to User_1, so both sections are edited at the same time.
    TempDir dir;
    std::string path = dir / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("default", "sentinel", "present", path));
    constexpr int kProcesses = 2, kThreads = 2, kKeys = 15;

    // Returns false if any write failed. The flag is atomic because both threads may clear it.
    auto writeKeys = [&](int process) {
        std::vector<std::thread> threads;
        std::atomic<bool> allOk{true};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int k = 0; k < kKeys; ++k) {
                    std::string key =
                        "p" + std::to_string(process) + "_t" + std::to_string(t) + "_" + std::to_string(k);
                    if (!WritePrivateProfileString(k % 2 ? "default" : "User_1", key, std::to_string(k), path))
                        allOk = false;
                }
            });
        }
        for (auto& th : threads) th.join();
        return allOk.load();
    };

    // Children are forked before this process starts any thread.
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it never returns into the test framework or runs
        // inherited exit handlers. Exit status 3 marks a failed write and is checked by the parent
        // after waitpid.
        if (pid == 0) _exit(writeKeys(p) ? 0 : 3);
        children.push_back(pid);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> tornReads{0};
    std::thread reader([&] {
        while (!stop) {
            if (GetPrivateProfileString("default", "sentinel", "", path) != "present") ++tornReads;
        }
    });
    // The parent writes as process index 2 while the children and the reader are running.
    bool parentOk = writeKeys(kProcesses);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // stop is set only after every child has been reaped, so the reader overlaps all of the
    // writing.
    stop = true;
    reader.join();
    EXPECT_TRUE(parentOk);
    EXPECT_EQ(tornReads.load(), 0);

    // p runs up to and including kProcesses so the parent's keys are covered too. Each key must
    // read back as its k, and -1 marks a lost key.
    for (int p = 0; p <= kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "p" + std::to_string(p) + "_t" + std::to_string(t) + "_" + std::to_string(k);
                EXPECT_EQ(GetPrivateProfileInt(k % 2 ? "default" : "User_1", key, -1, path), k) << key;
            }
    // default comes first because the sentinel created it before any writer ran.
    EXPECT_EQ(GetPrivateProfileSectionNames(path), (std::vector<std::string>{"default", "User_1"}));
}

}  // namespace
