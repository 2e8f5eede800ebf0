/*
 * Checks the text helpers: truncation by bytes or UTF-16 units that never keeps part of a
 * character, UTF-8 and UTF-16 conversion that puts U+FFFD in place of each invalid piece, and
 * ASCII-only case helpers that leave other bytes as they are.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

using namespace platform;

namespace {

// Each case gives a text, a byte limit and the expected result.
TEST(TextTest, Utf8TruncateNeverSplitsACharacter) {
    struct {
        std::string text;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"abc", 2, "ab"}, {"abc", 3, "abc"},       {"abc", 10, "abc"},   {"", 0, ""},
        {"é", 1, ""},  // two bytes
        {"a中b", 1, "a"}, {"a中b", 2, "a"},        {"a中b", 3, "a"},     {"a中b", 4, "a中"},
        {"😀x", 3, ""},                                                    // four bytes
        {"😀x", 4, "😀"},   {"微软雅黑", 7, "微软"}, {"\x80\x80z", 1, ""},  // stray continuation bytes are not kept half
    };
    // On failure the text and limit are printed, so a bad row can be found.
    for (const auto& c : cases) EXPECT_EQ(Utf8Truncate(c.text, c.max), c.expected) << c.text << " / " << c.max;
}

TEST(TextTest, Utf16TruncateKeepsSurrogatePairsWhole) {
    // The emoji is a surrogate pair, so the string is four units long; a limit of 2 would split
    // the pair, which drops both halves.
    std::u16string text = u"a😀b";  // a, high, low, b
    EXPECT_EQ(Utf16Truncate(text, 1), u"a");
    EXPECT_EQ(Utf16Truncate(text, 2), u"a");
    EXPECT_EQ(Utf16Truncate(text, 3), u"a😀");
    EXPECT_EQ(Utf16Truncate(text, 9), text);
    // Here the input is UTF-8 but the limit counts UTF-16 units: a is one unit and the emoji two,
    // so 3 keeps both and 2 keeps only a.
    EXPECT_EQ(Utf8TruncateUtf16Units("a😀b", 2), "a");
    EXPECT_EQ(Utf8TruncateUtf16Units("a😀b", 3), "a😀");
    EXPECT_EQ(Utf8TruncateUtf16Units("中文", 1), "中");
}

TEST(TextTest, ConversionsRoundTripAndReplaceInvalidInput) {
    std::string text = "lantern 灯语 😀 é";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf8ToUtf16("中"), u"中");
    // A character beyond the basic plane needs two UTF-16 units.
    EXPECT_EQ(Utf8ToUtf16("😀").size(), 2u);

    struct {
        std::string bytes;
        std::u16string expected;
    } invalid[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE4\xB8", u"\uFFFD"},                  // cut short
        {"\xE4\xB8x", u"\uFFFDx"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF", u"\uFFFD"},
    };
    // Each row expects as many replacement characters as the table lists for its bytes.
    for (const auto& c : invalid) EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected);
    // An unpaired high surrogate becomes a replacement character in the UTF-8 output, and the x
    // after it is kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

TEST(TextTest, AsciiCaseHelpers) {
    EXPECT_TRUE(AsciiEqualsNoCase("Player.EXE", "player.exe"));
    EXPECT_FALSE(AsciiEqualsNoCase("player.ex", "player.exe"));
    // Only ASCII letters change; é passes through untouched.
    EXPECT_EQ(AsciiToUpper("user_5 é"), "USER_5 é");
    EXPECT_EQ(AsciiToLower("ABC"), "abc");
}

}  // namespace
