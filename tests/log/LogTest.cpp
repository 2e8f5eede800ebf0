// Trace line format, cut and switch; session log file naming, stamping and hour span.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "log/LogFile.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Collects finished trace lines instead of writing them to standard error.
class TraceCapture {
  public:
    // For the capture's lifetime, trace output goes into lines_ instead of standard error. The
    // lambda captures this, so the capture must outlive any logging call it could receive. The
    // destructor passes nullptr to restore normal output.
    TraceCapture() {
        SetTraceOutput([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~TraceCapture() { SetTraceOutput(nullptr); }
    // Returns a copy taken under the lock, so a test can inspect the lines while other threads may
    // still be logging.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The message part of a trace line (after the 24-character time prefix, without the newline).
std::string MessageOf(const std::string& line) {
    // The prefix is 24 characters long: a 10-character date, a space, an 8-character time, a
    // space, 3 milliseconds digits and a space.
    static const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3} )");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
    EXPECT_EQ('\n', line.back());
    // The length passed to substr also drops the final newline. For example, "2024-03-05 07:08:09
    // 045 hello\n" has 30 bytes, so substr(24, 5) gives "hello".
    return line.substr(m.length(), line.size() - m.length() - 1);
}

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second,
                                                int millis) {
    // Zero-initialising tm leaves no field undefined. Setting tm_isdst to -1 lets mktime decide
    // whether daylight saving applies, so the hour is taken as local wall-clock time.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    // from_time_t has one-second resolution, so the milliseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(millis);
}

std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

}  // namespace

TEST(TraceLine, FormatsLocalTimeWithMillisecondsAndMessage) {
    // Milliseconds are padded to three digits, so 45 is printed as "045".
    EXPECT_EQ("2024-03-05 07:08:09 045 hello\n", FormatTraceLine("hello", LocalTime(2024, 3, 5, 7, 8, 9, 45)));
    EXPECT_EQ("2023-12-31 23:59:59 999 x\n", FormatTraceLine("x", LocalTime(2023, 12, 31, 23, 59, 59, 999)));
    // The same second again, and back to the first one: the time is never a stale one.
    EXPECT_EQ("2023-12-31 23:59:59 000 y\n", FormatTraceLine("y", LocalTime(2023, 12, 31, 23, 59, 59, 0)));
    EXPECT_EQ("2024-03-05 07:08:09 100 z\n", FormatTraceLine("z", LocalTime(2024, 3, 5, 7, 8, 9, 100)));
    // Invalid UTF-8 is replaced, plain ASCII (control characters too) is kept as it is.
    EXPECT_EQ(
        "a\xEF\xBF\xBD"
        "b",
        TraceMessage("a\xFF"
                     "b"));
    // The tab and the 0x01 byte pass through unchanged. The explicit length of 4 covers every byte
    // of the literal.
    EXPECT_EQ(std::string("t\ta\x01", 4), TraceMessage(std::string("t\ta\x01", 4)));

    TraceCapture capture;
    // LogPrint formats in printf style. The multibyte UTF-8 argument must come through whole in
    // the message.
    LogPrint("user:%d name:%s", 42, "灯语");
    auto lines = capture.lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("user:42 name:灯语", MessageOf(lines[0]));
}

TEST(TraceLine, KeepsAtMost1023BytesWithoutSplittingACharacter) {
    struct Case {
        std::string message;
        std::size_t expectedBytes;
    } cases[] = {
        {std::string(3000, 'a'), 1023},
        {std::string(1023, 'b'), 1023},
        {std::string(1022, 'c'), 1022},
        // two ASCII bytes, then two-byte characters: byte 1023 would be the first half of one
        {"xx" + Repeat("é", 600), 1022},
        // three-byte characters: 341 of them are exactly 1023 bytes
        {Repeat("灯", 400), 1023},
    };
    // Worked cases: 3000 bytes are cut to 1023. In "xx" followed by two-byte characters, 1021
    // bytes remain after the two ASCII bytes, which is odd, so the cut falls back to 1022.
    // Three-byte characters fit exactly, since 341 × 3 = 1023.
    for (const Case& c : cases) {
        TraceCapture capture;
        LogPrint("%s", c.message.c_str());
        auto lines = capture.lines();
        ASSERT_EQ(1u, lines.size());
        std::string message = MessageOf(lines[0]);
        EXPECT_EQ(c.expectedBytes, message.size());
        // The kept text must be the exact leading bytes of the input, not just the right number of
        // bytes.
        EXPECT_EQ(c.message.substr(0, c.expectedBytes), message);
    }
}

TEST(TraceLine, EmptyFormatWritesNothingAndPercentInTextStaysLiteral) {
    TraceCapture capture;
    // An empty format and an empty %s argument both write no line, so only the two literal-text
    // calls are counted below.
    LogPrint("");
    LogPrint("%s", "");
    // Debug output is turned on so that the empty debug calls would be counted if they wrote
    // anything.
    SetDebugOutput(true);
    LogDebug("");
    LogDebugText("");
    // Percent signs that arrive through the %s argument, or through LogDebugText, are printed
    // literally and never taken as conversions.
    LogPrint("%s", "rate 100%d %s %n");
    LogDebugText("literal %d%s");
    // The debug switch is process-wide. The next test asserts that it starts switched off.
    SetDebugOutput(false);
    auto lines = capture.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("rate 100%d %s %n", MessageOf(lines[0]));
    EXPECT_EQ("literal %d%s", MessageOf(lines[1]));
}

TEST(TraceLine, DebugSwitchGatesOnlyDebugLines) {
    TraceCapture capture;
    ASSERT_FALSE(IsDebugOutput());  // off at start
    LogDebug("debug %d", 1);
    LogDebugText("debug text");
    LogPrint("print %d", 1);
    SetDebugOutput(true);
    LogDebug("debug %d", 2);
    LogDebugText("debug text 2");
    // With debug off, both debug calls before the switch are dropped, while LogPrint always
    // writes. That leaves three lines.
    SetDebugOutput(false);
    auto lines = capture.lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("print 1", MessageOf(lines[0]));
    EXPECT_EQ("debug 2", MessageOf(lines[1]));
    EXPECT_EQ("debug text 2", MessageOf(lines[2]));
}

// No TraceCapture is used here, so lines really go to descriptor 2. That descriptor is redirected
// to a file: dup keeps the original, dup2 points descriptor 2 at the file, and the original is put
// back once the threads finish.
TEST(TraceLine, ConcurrentLinesOnStandardErrorNeverInterleave) {
    TempDir dir;
    fs::path out = dir.path() / "stderr.txt";
    // The output file is created readable and writable by the owner only.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    int saved = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                std::string body(300, static_cast<char>('a' + t));
                // Four threads each write 200 lines, each line ending in a 300-character run of
                // one letter. That gives 800 lines in total.
                for (int i = 0; i < 200; ++i) LogPrint("thread %d line %d %s", t, i, body.c_str());
            });
        }
        // Joining before descriptor 2 is restored makes every write land in the file.
        for (auto& th : threads) th.join();
    }
    ::dup2(saved, 2);
    ::close(saved);

    std::istringstream in(ReadAll(out));
    std::string line;
    int count = 0;
    // The backreference \2{299} requires the whole 300-character run to be one letter, so any
    // interleaved write breaks the match.
    static const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3} thread (\d) line \d+ ([a-d])\2{299}$)");
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
        // The letter must match the thread index, so thread 2 must write 'c'.
        EXPECT_EQ('a' + std::stoi(m[1]), m[2].str()[0]);
        ++count;
    }
    EXPECT_EQ(800, count);
}

TEST(MaskSecret, HidesAllButTheEdgesOfLongSecrets) {
    EXPECT_EQ("", MaskSecret(""));
    EXPECT_EQ("****", MaskSecret("123456"));
    EXPECT_EQ("****", MaskSecret("12345678"));
    // A long secret keeps two characters at each end around "****". The 6- and 8-character secrets
    // above are masked completely.
    EXPECT_EQ("ab****yz", MaskSecret("abcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ("灯语****结束", MaskSecret("灯语令牌秘密的值结束"));  // whole characters only
}

class LogFileTest : public ::testing::Test {
  protected:
    // Every time the file reads the clock, it gets this fixed instant at minute 30, second 15 and
    // 250 ms. These values appear in the stamp "[2024-03-05 07:30:15.250]".
    void SetAt(int year, int month, int day, int hour) {
        auto when = LocalTime(year, month, day, hour, 30, 15, 250);
        file.SetClock([when] { return when; });
    }
    std::vector<std::string> LogFiles() {
        std::vector<std::string> names;
        // The names are sorted so the comparison does not depend on the order the directory is
        // listed in.
        for (const auto& entry : fs::directory_iterator(dir.path() / "log")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so file goes before dir.
    TempDir dir;
    CLogFile file;
};

TEST_F(LogFileTest, FirstOpenNamesFileByPrefixDateAndHourAndStampsIt) {
    SetAt(2024, 3, 5, 7);
    // A return of 0 means success. The file is named prefix_YYYYMMDD_HH.log inside a log folder
    // under the given path. Its stamp is a newline, the bracketed time, a space and two newlines.
    ASSERT_EQ(0, file.Open(dir.path().string(), "10086"));
    EXPECT_TRUE(file.IsOpen());
    fs::path expected = dir.path() / "log" / "10086_20240305_07.log";
    EXPECT_EQ(expected.string(), file.Path());
    EXPECT_EQ("\n[2024-03-05 07:30:15.250] \n\n", ReadAll(expected));

    // Opening again while open changes nothing and writes no second stamp.
    SetAt(2024, 3, 5, 20);
    // The clock has moved to hour 20, but the open file keeps its path.
    EXPECT_EQ(0, file.Open(dir.path().string(), "10086"));
    EXPECT_EQ(expected.string(), file.Path());
    EXPECT_EQ("\n[2024-03-05 07:30:15.250] \n\n", ReadAll(expected));

    file.Write("line one\n");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Write("after close\n");  // dropped
    EXPECT_EQ("\n[2024-03-05 07:30:15.250] \n\nline one\n", ReadAll(expected));
}

TEST_F(LogFileTest, NextSessionKeepsTheFileWithinTheHourSpan) {
    struct Step {
        int hour;
        const char* prefix;
        const char* expectedName;
    } steps[] = {
        {10, "7", "7_20240305_10.log"}, {10, "7", "7_20240305_10.log"},  // same hour
        {16, "7", "7_20240305_10.log"},  // six hours from the stamp: still within the span
        {17, "7", "7_20240305_17.log"},  // seven hours: new file
        {23, "7", "7_20240305_17.log"}, {0, "7", "7_20240305_00.log"},  // 17 apart
        {1, "8", "8_20240305_01.log"},  // another user never writes into the previous user's file
        {2, "7", "7_20240305_02.log"},  {23, "9", "9_20240305_23.log"},
        {0, "9", "9_20240305_00.log"},  // 23 and 0 count as 23 apart, not 1
    };
    // Each step is one session. A session reuses the previous session's file only if the prefix is
    // the same and the hour is at most six later. Examples: 16 − 10 = 6 reuses the file, 17 − 10 =
    // 7 starts a new one, and 23 after 17 reuses. The step at 2 for "7" gets a new file because
    // the previous session belonged to "8".
    for (const Step& step : steps) {
        SetAt(2024, 3, 5, step.hour);
        ASSERT_EQ(0, file.Open(dir.path().string(), step.prefix));
        EXPECT_EQ((dir.path() / "log" / step.expectedName).string(), file.Path()) << "hour " << step.hour;
        file.Close();
    }
    EXPECT_EQ(
        (std::vector<std::string>{"7_20240305_00.log", "7_20240305_02.log", "7_20240305_10.log", "7_20240305_17.log",
                                  "8_20240305_01.log", "9_20240305_00.log", "9_20240305_23.log"}),
        LogFiles());
    // Three sessions went into the first file, each with its stamp.
    std::string first = ReadAll(dir.path() / "log" / "7_20240305_10.log");
    // Each session writes one stamp containing one '['. The sessions at hours 10, 10 and 16 went
    // into this file.
    EXPECT_EQ(3, std::count(first.begin(), first.end(), '['));
}

TEST_F(LogFileTest, OpenFailsWhenTheFolderCannotBeMade) {
    fs::path blocker = dir.path() / "plain-file";
    // A plain file stands where the log folder's parent should be, so the folder cannot be
    // created. Empty arguments also give −1.
    std::ofstream(blocker) << "x";
    SetAt(2024, 3, 5, 7);
    EXPECT_EQ(-1, file.Open(blocker.string(), "7"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(-1, CLogFile().Open("", ""));
}

// The log names the account and its mobile number: only its user may read it, however it came to be.
TEST_F(LogFileTest, TheFileIsTheUsersAloneAndALinkUnderItsNameIsNotFollowed) {
    fs::create_directories(dir.path() / "log");
    fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "KEEP";
    // The name that prefix 3 would use at hour 3 is already a link to victim.txt.
    fs::create_symlink(victim, dir.path() / "log" / "3_20240305_03.log");
    std::ofstream(dir.path() / "log" / "2_20240305_02.log") << "older\n";
    // An existing file with mode 0644 must end up with mode 0600 and keep its old content.
    fs::permissions(dir.path() / "log" / "2_20240305_02.log", fs::perms(0644));

    mode_t saved = umask(0);  // a umask that lets everybody read new files
    struct Case {
        int hour;
        const char* prefix;
        int result;
    } cases[] = {{1, "1", 0}, {2, "2", 0}, {3, "3", -1}};
    for (const Case& c : cases) {
        SetAt(2024, 3, 5, c.hour);
        EXPECT_EQ(c.result, file.Open(dir.path().string(), c.prefix)) << c.prefix;
        // After the refused open for prefix 3, this write must not reach victim.txt, which is
        // checked below.
        file.Write("secret line\n");
        file.Close();
    }
    umask(saved);

    for (const char* name : {"1_20240305_01.log", "2_20240305_02.log"}) {
        fs::path path = dir.path() / "log" / name;
        // Masking with perms::all compares only the permission bits.
        EXPECT_EQ(fs::perms(0600), fs::status(path).permissions() & fs::perms::all) << name;
        EXPECT_NE(ReadAll(path).find("secret line"), std::string::npos) << name;
    }
    // rfind at position 0 checks that the old text is still at the start of the file.
    EXPECT_EQ(0u, ReadAll(dir.path() / "log" / "2_20240305_02.log").rfind("older\n", 0)) << "appended, not replaced";
    EXPECT_EQ("KEEP", ReadAll(victim));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "log" / "3_20240305_03.log"));
}

TEST(SessionLog, OpensInTheProgramFolderAndCarriesLogPrintLines) {
    TempDir dir;
    // The expected log folder is dir/log, the folder that contains the "lh" path.
    SetWorkingPaths(ComputeWorkingPaths((dir.path() / "lh").string(), (dir.path() / "docs").string()));
    TraceCapture capture;  // keeps standard error quiet
    // true opens the process-wide session log with the given prefix. The false call below closes
    // it.
    OpenSessionLog(true, "4242");
    ASSERT_TRUE(CLogFile::Instance()->IsOpen());
    std::string path = CLogFile::Instance()->Path();
    EXPECT_EQ(0u, path.rfind((dir.path() / "log" / "4242_").string(), 0)) << path;
    LogPrint("visible %d", 1);
    SetDebugOutput(true);
    LogDebug("debug only %d", 2);
    SetDebugOutput(false);
    OpenSessionLog(false, "");
    EXPECT_FALSE(CLogFile::Instance()->IsOpen());
    LogPrint("after close");

    std::string content = ReadAll(path);
    // The leading space is the separator after the time prefix, so this matches a whole message.
    EXPECT_NE(std::string::npos, content.find(" visible 1\n"));
    // Debug lines were switched on, yet they must not reach the session file.
    EXPECT_EQ(std::string::npos, content.find("debug only"));
    EXPECT_EQ(std::string::npos, content.find("after close"));
}
