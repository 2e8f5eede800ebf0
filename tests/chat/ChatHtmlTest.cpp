// The chat's text rules without a window: the shipped text table and its checked formatter, the send line of the
// chat input, where received lines go, the notice filter, script arguments and the allow-list sanitiser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/Log.h"
#include "platform/text.h"
#include "chat/ChatHtml.h"
#include "support/TestFiles.h"

using namespace chat;

namespace {

// Builds the raw bytes of a UTF-16 file: an optional byte order mark (FF FE for little endian, FE
// FF for big endian), then each code unit as two bytes. For example, u'A' (0x0041) becomes 41 00
// in little endian and 00 41 in big endian.
std::string Utf16File(const std::u16string& text, bool bom = true, bool bigEndian = false) {
    std::string bytes;
    if (bom) bytes += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        // Splits the code unit into its low and high byte; the order they are appended in below
        // decides the byte order.
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

// While alive, sends every trace line into `lines`; the destructor sets the trace output back to
// nullptr. The lambda holds `this`, so the object must stay where it was built while output is
// routed to it.
struct TraceCapture {
    TraceCapture() {
        SetTraceOutput([this](const std::string& line) { lines.push_back(line); });
    }
    ~TraceCapture() { SetTraceOutput(nullptr); }
    // Returns true at the first captured line that contains `part` anywhere; false if nothing has
    // been traced.
    bool Has(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

}  // namespace

// ---- text table ---------------------------------------------------------------------------------------------------

TEST(ChatTextTable, ShippedTableTakesTheArgumentsOfEachLineInOrder) {
    // Reads the table shipped in the source tree, so a change to that data file can break these
    // cases.
    ChatTextTable table;
    ASSERT_TRUE(table.Load(std::string(LH_SOURCE_DIR) + "/data/textinfo.conf"));
    // Each case lists pieces that must appear in the formatted line in this order; any text the
    // template puts between them is not checked.
    struct Case {
        int entry;
        std::vector<FormatArg> args;
        std::vector<std::string> expectInOrder;
    };
    const std::vector<Case> cases = {
        {8, {"hint text"}, {"hint text"}},
        {9, {"/skin", "公告正文"}, {"/skin/chat/notice.png", "公告正文"}},
        {26,
         {"/lv/1.png", 10001, "alice", "a1", "/lv/2.png", 10002, "bob", "b2"},
         {"/lv/1.png", "durryid://10001", "alice", "a1", "/lv/2.png", "durryid://10002", "bob", "b2"}},
        {36, {"/lv/1.png", 10003, "carol"}, {"/lv/1.png", "durryid://10003", "carol"}},
        {42, {10001, "alice", 10002, "bob", 5, "玫瑰"}, {"10001", "alice", "10002", "bob", "5", "玫瑰"}},
        {46,
         {"/skin", "king.png", "/lv/3.png", 10004, "dave", 10004, 10004},
         {"/skin/chat/king.png", "/lv/3.png", "durryid://10004", "dave", "(10004)", "durryid://10004"}},
        {47,
         {"", "/lv/1.png", "", 10001, "alice", "a1", "", "/lv/2.png", "", 10002, "bob", "b2", "悄悄的"},
         {"/lv/1.png", "durryid://10001", "alice", "a1", "/lv/2.png", "durryid://10002", "bob", "b2", "悄悄的"}},
        {170, {"欢迎光临"}, {"欢迎光临"}},
    };
    for (const Case& c : cases) {
        std::string line, error;
        // ASSERT stops at the first entry whose template refuses its arguments and reports the
        // formatter's error text.
        ASSERT_TRUE(FormatTemplate(table.Text(c.entry), c.args, &line, &error)) << c.entry << ": " << error;
        std::size_t at = 0;
        for (const std::string& part : c.expectInOrder) {
            std::size_t found = line.find(part, at);
            ASSERT_NE(found, std::string::npos) << "entry " << c.entry << " lacks '" << part << "' in order: " << line;
            at = found + part.size();
        }
    }
    // Entry ten comes back empty even from the shipped file.
    EXPECT_TRUE(table.Text(10).empty());
}

// A number line is followed by its text line. Lines starting with '#' and blank lines are skipped,
// leading blanks of both lines are skipped, and trailing blanks of the text are trimmed. Numbers
// 187 and 0 are out of range and dropped with their text. The last entry ends with a bare "\n" and
// has no final newline.
TEST(ChatTextTable, ReadsNumbersAndTextsAndAlwaysEmptiesEntryTen) {
    const std::u16string file =
        u"# comment\r\n\r\n  8\r\n  提示 %s   \r\n10\r\nnot empty\r\n187\r\nout of range\r\n0\r\nzero\r\n"
        u"\t26\r\n公聊 %s\r\n#x\r\n36\n进入 %s";
    // The same content is read in both byte orders; the byte order mark alone tells them apart.
    for (bool bigEndian : {false, true}) {
        ChatTextTable table;
        table.LoadBytes(Utf16File(file, true, bigEndian));
        EXPECT_EQ(table.Text(8), "提示 %s") << "leading blanks skipped, trailing trimmed";
        EXPECT_EQ(table.Text(10), "");
        EXPECT_EQ(table.Text(26), "公聊 %s") << "the dropped numbers took their texts with them";
        EXPECT_EQ(table.Text(36), "进入 %s");
        // TextW gives the same entry as UTF-16, while Text gives the narrow form compared above.
        EXPECT_EQ(table.TextW(36), u"进入 %s");
        // Three entries (8, 26 and 36): entry ten, though present in the file, is not counted.
        EXPECT_EQ(table.Count(), 3);
    }
    // Without a byte order mark the little-endian bytes that Utf16File writes by default are still
    // read.
    ChatTextTable noBom;
    noBom.LoadBytes(Utf16File(u"9\n公告 %s %s\n", false));
    EXPECT_EQ(noBom.Text(9), "公告 %s %s");
    // A file that cannot be opened makes Load return false and leaves the table empty.
    ChatTextTable missing;
    EXPECT_FALSE(missing.Load("/nonexistent/textinfo.conf"));
    EXPECT_EQ(missing.Count(), 0);
}

// FormatTemplate checks every conversion against the type of its argument. Conversions are
// numbered from 1 in the error text. Surplus arguments are ignored. `%lld` takes a 64-bit number.
// `%n`, `%p` and a trailing lone '%' are refused. A width pads `%d` ("%-5d" gives "42   ") but is
// not applied to `%s` here: "x" stays one character.
TEST(ChatTextTable, FormatterRefusesAConversionThatDoesNotMatchItsArgument) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        bool ok;
        const char* expect;  // output, or a part of the error
    };
    const std::vector<Case> cases = {
        {"%s=%d", {"a", 7}, true, "a=7"},
        {"%02d:%02d", {3, 4}, true, "03:04"},
        {"%lld %%", {std::int64_t{12345678901}}, true, "12345678901 %"},
        {"%-5d|%5s|", {42, "x"}, true, "42   |x|"},
        {"%s", {"a", "extra"}, true, "a"},
        {"%d", {"text"}, false, "conversion 1 '%d' given a text"},
        {"%s %s", {"a", 5}, false, "conversion 2 '%s' given a number"},
        {"%s %d", {"a"}, false, "conversion 2 has no argument"},
        {"%n", {1}, false, "not understood"},
        {"%p", {1}, false, "not understood"},
        {"abc %", {}, false, "cut off"},
    };
    for (const Case& c : cases) {
        // `out` starts as "untouched" so the failing cases can show that a refused format writes
        // nothing to it.
        std::string out = "untouched", error;
        bool ok = FormatTemplate(c.format, c.args, &out, &error);
        EXPECT_EQ(ok, c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(out, c.expect) << c.format;
        } else {
            EXPECT_NE(error.find(c.expect), std::string::npos) << c.format << ": " << error;
            EXPECT_EQ(out, "untouched");
        }
    }
    // Entry 26 is set to two text conversions and given a number second. FormatEntry then returns
    // an empty string and traces the entry number with the formatter's error.
    ChatTextTable table;
    table.Set(26, u"%s 对 %s 说");
    // Debug output is switched on before the capture starts, so the trace line checked below is
    // produced.
    SetDebugOutput(true);
    TraceCapture trace;
    EXPECT_EQ(FormatEntry(table, 26, {"alice", 10002}), "");
    EXPECT_TRUE(trace.Has("ChatTextTable::Format entry:26 conversion 2 '%s' given a number"));
}

// ---- sending ------------------------------------------------------------------------------------------------------

TEST(ChatSend, InputRulesAndTheLineBuilt) {
    // The colour is written with an alpha byte first. The sent line keeps only "#123456", and size
    // 10 is sent as 16px.
    ChatFont font;
    font.face = "微软雅黑";
    font.size = 10;
    font.colour = "#FF123456";
    ChatFont styled = font;
    styled.bold = styled.italic = styled.underline = true;
    styled.size = 12;
    using A = ChatSendResult::Action;
    // The length limit is 380 UTF-16 units counted after escaping: `many` is exactly at the limit,
    // and `many` plus one character is over it.
    const std::u16string many(380, u'x');
    std::u16string amp(376, u'x');
    amp += u'&';  // 376 + 5 = 381 after escaping
    std::u16string fits(375, u'x');
    fits += u'&';  // 380
    // `target` and `whisper` are checked only when the action is kSend.
    struct Case {
        const char* name;
        ChatSendInput in;
        A action;
        const char* message;
        std::int32_t target;
        bool whisper;
        const char* line;  // nullptr: not checked
    };
    // Builds one input with the own id fixed at 10001, so a target of 10001 means writing to
    // oneself.
    auto in = [&](std::u16string text, std::u16string targetText, bool has, std::int32_t target, bool whisper,
                  const ChatFont& f) {
        ChatSendInput i;
        i.text = std::move(text);
        i.targetText = std::move(targetText);
        i.hasTargets = has;
        i.targetId = target;
        i.whisper = whisper;
        i.selfId = 10001;
        i.font = f;
        return i;
    };
    // Whitespace-only text gives the own-line message kMsgEmptyChat. An empty target text or the
    // own id gives a hint. Target 0 cancels a requested whisper, and without target items the line
    // goes to everybody without whisper even if target 10002 is set. The characters <, >, " and &
    // are escaped, so an existing "&amp;" becomes "&amp;amp;". Bold, underline and italic wrap the
    // FONT tag in that order from the outside in.
    const std::vector<Case> cases = {
        {"empty", in(u"  \t ", u"大家", true, 0, false, font), A::kOwnLine, kMsgEmptyChat, 0, false, nullptr},
        {"no target text", in(u"hi", u"", true, 0, false, font), A::kHint, kMsgNoTarget, 0, false, nullptr},
        {"self", in(u"hi", u"alice", true, 10001, true, font), A::kHint, kMsgSelfTarget, 0, false, nullptr},
        {"public", in(u"hi", u"大家", true, 0, false, font), A::kSend, "", 0, false,
         "<FONT style=\"FONT-FAMILY:微软雅黑;FONT-SIZE:16px; COLOR:#123456\">hi</FONT>"},
        {"target 0 ends whisper", in(u"hi", u"大家", true, 0, true, font), A::kSend, "", 0, false, nullptr},
        {"no items: everybody, no whisper", in(u"hi", u"大家", false, 10002, true, font), A::kSend, "", 0, false,
         nullptr},
        {"whisper", in(u"hi", u"bob", true, 10002, true, font), A::kSend, "", 10002, true, nullptr},
        {"escaped in order", in(u"<a href=\"x\">&amp;</a>", u"大家", true, 0, false, font), A::kSend, "", 0, false,
         "<FONT style=\"FONT-FAMILY:微软雅黑;FONT-SIZE:16px; COLOR:#123456\">&lt;a "
         "href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"
         "</FONT>"},
        {"styles", in(u"x", u"大家", true, 0, false, styled), A::kSend, "", 0, false,
         "<b><u><i><FONT style=\"FONT-FAMILY:微软雅黑;FONT-SIZE:18px; COLOR:#123456\">x</FONT></i></u></b>"},
        {"380 sent", in(many, u"大家", true, 0, false, font), A::kSend, "", 0, false, nullptr},
        {"380 with & sent", in(fits, u"大家", true, 0, false, font), A::kSend, "", 0, false, nullptr},
        {"381 with & refused", in(amp, u"大家", true, 0, false, font), A::kOwnLine, kMsgTooLong, 0, false, nullptr},
        {"381 refused", in(many + u"y", u"大家", true, 0, false, font), A::kOwnLine, kMsgTooLong, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        ChatSendResult r = PrepareChatSend(c.in);
        EXPECT_EQ(r.action, c.action) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        // Only a line that is sent clears the input.
        EXPECT_EQ(r.clearInput, c.action == A::kSend) << c.name << ": a refused line stays in the input";
        if (c.action != A::kSend) continue;
        EXPECT_EQ(r.target, c.target) << c.name;
        EXPECT_EQ(r.whisper, c.whisper) << c.name;
        if (c.line) EXPECT_EQ(r.line, c.line) << c.name;
    }
    // The examples fit pixels = size + 6: 9 gives 15, 10 gives 16, 14 gives 20, and 12 gives the
    // 18px of the styled case.
    EXPECT_EQ(ChatFontPixels(10), 16);
    EXPECT_EQ(ChatFontPixels(9), 15);
    EXPECT_EQ(ChatFontPixels(14), 20);
    // The two hex digits after '#' (the alpha byte) are dropped. Text that is not a colour gives
    // black.
    EXPECT_EQ(ChatFontRgb("#FFFF0000"), "#FF0000");
    EXPECT_EQ(ChatFontRgb("bogus"), "#000000");
}

// ---- receiving ----------------------------------------------------------------------------------------------------

TEST(ChatReceive, WhereALineGoes) {
    // With the shield off, a public line goes to the public area. Under the shield, only lines
    // sent by or addressed to self stay, in the own area. A whisper goes to the own area only when
    // self is its sender or addressee, and nowhere otherwise, shielded or not.
    const std::int32_t self = 10001, bob = 10002, carol = 10003;
    struct Case {
        const char* name;
        std::int32_t sender, addressee;
        bool whisper, shielded;
        ChatArea area;
    };
    const std::vector<Case> cases = {
        {"public between others", bob, 0, false, false, ChatArea::kPublic},
        {"public between others, shielded", bob, carol, false, true, ChatArea::kNone},
        {"own public line under the shield", self, 0, false, true, ChatArea::kOwn},
        {"to me under the shield", bob, self, false, true, ChatArea::kOwn},
        {"my whisper", self, bob, true, false, ChatArea::kOwn},
        {"whisper to me", bob, self, true, false, ChatArea::kOwn},
        {"whisper between others", bob, carol, true, false, ChatArea::kNone},
        {"whisper between others, not shielded either", carol, bob, true, true, ChatArea::kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RouteChatText(self, c.sender, c.addressee, c.whisper, c.shielded), c.area) << c.name;
    }
}

// A thanks text is five dash-separated numbers: sender, addressee, gift, count and the anonymous
// flag. Fields after the fifth are ignored.
TEST(ChatReceive, GiftThanksAndCodesNameTheirGiver) {
    GiftThanks t;
    ASSERT_TRUE(ParseGiftThanks("10002-10001-5-3-0", &t));
    EXPECT_EQ(t.sender, 10002);
    EXPECT_EQ(t.addressee, 10001);
    EXPECT_EQ(t.gift, 5);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.anonymous, 0);
    EXPECT_TRUE(ParseGiftThanks("1-2-3-4-1-extra", &t));
    // Refused: fewer than five fields, a non-digit field, an empty field, and 99999999999, which
    // exceeds the 32-bit id range.
    for (const char* bad : {"", "1-2-3-4", "a-2-3-4-0", "1-2-3-4-", "1--3-4-0", "99999999999-2-3-4-0"}) {
        EXPECT_FALSE(ParseGiftThanks(bad, &t)) << bad;
    }
    int stype = 0;
    std::int32_t giver = 0;
    // ParseCodeGiver reads the first field as the type and the second as the giver. A single field
    // or a non-numeric first field is refused.
    ASSERT_TRUE(ParseCodeGiver("60-10002-5-500-1000-0", &stype, &giver));
    EXPECT_EQ(stype, 60);
    EXPECT_EQ(giver, 10002);
    EXPECT_FALSE(ParseCodeGiver("62", &stype, &giver));
    EXPECT_FALSE(ParseCodeGiver("x-1", &stype, &giver));
}

// Accepts exactly a menu item name followed by ".gif". A bare name, another extension, a path in
// front, trailing characters and a change of case are all refused.
TEST(ChatReceive, ColourWordsAreOnlyTheMenuNames) {
    for (const ColorWordItem& item : ColorWordItems()) EXPECT_TRUE(IsColorWord(std::string(item.name) + ".gif"));
    for (const char* bad : {"jiayou", "jiayou.png", "../jiayou.gif", "x.gif", "jiayou.gif\"><script>", "JIAYOU.GIF"}) {
        EXPECT_FALSE(IsColorWord(bad)) << bad;
    }
}

// ---- notice -------------------------------------------------------------------------------------------------------

TEST(ChatNotice, FilterEscapesSpellsApartAndLinksTheFirstAddress) {
    struct Case {
        const char* notice;
        const char* html;
    };
    const std::vector<Case> cases = {
        {"  欢迎  ", "欢迎"},
        {"<SCRIPT>alert(1)</SCRIPT>", "&lt;s c r i p t &gt;alert(1)&lt;/s c r i p t &gt;"},
        {"<embed src=x>", "&lt;e m b e d  src=x&gt;"},
        {"a///b////c", "a//b//c"},
        {"see http://a.example/x and http://a.example/x, https://b.example",
         "see <a href=\"download://http://a.example/x\">http://a.example/x</a> and "
         "<a href=\"download://http://a.example/x\">http://a.example/x</a>, https://b.example"},
        {"ftp://x javascript:alert(1)", "ftp://x javas c r i p t :alert(1)"},
        {"go https://www.x.cn/?a=1&b=\"2\"",
         "go <a href=\"download://https://www.x.cn/?a=1&amp;b=&quot;2&quot;\">"
         "https://www.x.cn/?a=1&amp;b=&quot;2&quot;</a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(NoticeHtml(c.notice), c.html) << c.notice;
}

TEST(ChatNotice, SlashRunsAndAddressesFollowTheirRules) {
    struct Case {
        std::string notice;
        std::string html;
    };
    // Builds the anchor expected for a linked address, with the same text in the href and the
    // body.
    auto link = [](const std::string& address) { return "<a href=\"download://" + address + "\">" + address + "</a>"; };
    const std::vector<Case> cases = {
        // Going through 21, 19, 18, 16, 14, 12, 10, 8, 6, 4 and 3 in turn leaves "//" of any longer run.
        {"a/b//c", "a/b//c"},
        {"a" + std::string(5, '/') + "b" + std::string(22, '/') + "c", "a//b//c"},
        {"a" + std::string(43, '/') + "b" + std::string(1000, '/'), "a//b//"},
        // The address needs something after "//" and ends at white space; upper case is not an address.
        {"http:// x http://www. y", "http:// x " + link("http://www.") + " y"},
        {"HTTP://a.cn", "HTTP://a.cn"},
        {"xhttps://a.cn/p\tq", "x" + link("https://a.cn/p") + "\tq"},
        {"https//a http:/b http://", "https//a http:/b http://"},
        // Later copies are linked even inside longer words; the link itself is not searched again.
        {"http://a.cn http://a.cnx http://a.c", link("http://a.cn") + " " + link("http://a.cn") + "x http://a.c"},
        {"http://http://http:// http://http://http://http://",
         link("http://http://http://") + " " + link("http://http://http://") + "http://"},
        {"http://////x", link("http://x")},
    };
    for (const Case& c : cases) EXPECT_EQ(NoticeHtml(c.notice), c.html) << c.notice;
}

// Notices of a megabyte: built without deep recursion (a regular-expression engine that recurses per character
// runs out of stack here) and without moving the text once per hit.
TEST(ChatNotice, AMegabyteNoticeIsFilteredAndLinked) {
    // kSize is 1,048,576. Each '"' becomes the six characters "&quot;", so the first expected
    // result is six times that long. The address line, 14 characters per copy, is repeated 74,899
    // times. Its trailing space is trimmed from the notice, so the expected HTML drops its last
    // character.
    const std::size_t kSize = 1 << 20;
    std::string quotes;
    for (std::size_t i = 0; i < kSize; ++i) quotes += "&quot;";
    std::string repeated, repeatedHtml;
    while (repeated.size() < kSize) {
        repeated += "http://a.cn/x ";
        repeatedHtml += "<a href=\"download://http://a.cn/x\">http://a.cn/x</a> ";
    }
    struct Case {
        const char* name;
        std::string notice;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"quotes", std::string(kSize, '"'), quotes},
        {"quotes after an address", "http://" + std::string(kSize, '"'),
         "<a href=\"download://http://" + quotes + "\">http://" + quotes + "</a>"},
        {"slashes after an address", "http://" + std::string(kSize, '/'), "http://"},
        {"slashes inside an address", "http://" + std::string(kSize, '/') + "x.cn",
         "<a href=\"download://http://x.cn\">http://x.cn</a>"},
        {"the same address over and over", repeated, repeatedHtml.substr(0, repeatedHtml.size() - 1)},
    };
    for (const Case& c : cases) {
        std::string html = NoticeHtml(c.notice);
        // The sizes are compared first, and EXPECT_TRUE is used instead of EXPECT_EQ, so a failure
        // reports the lengths and only the first 200 characters instead of printing megabytes.
        EXPECT_EQ(html.size(), c.html.size()) << c.name;
        EXPECT_TRUE(html == c.html) << c.name << ": " << html.substr(0, 200);
    }
}

// ---- script arguments ---------------------------------------------------------------------------------------------

TEST(ChatScript, ArgumentsAreJsonStringsThatNoTextCanLeave) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const std::vector<Case> cases = {
        {"plain 中文", "\"plain 中文\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"'); alert(1);//", "\"'); alert(1);//\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"\xE2\x80\xA8sep\xE2\x80\xA9", "\"\\u2028sep\\u2029\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"</script>", "\"</script>\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsString(c.text), c.literal) << c.text;
    // JsCall joins the name with the already-formatted arguments, comma-separated in parentheses
    // with no spaces.
    EXPECT_EQ(JsCall("selfmsg", {JsString("x"), "1"}), "selfmsg(\"x\",1)");
}

// ---- sanitiser ----------------------------------------------------------------------------------------------------

TEST(ChatSanitiser, KeepsTheAllowListAndTurnsEverythingElseIntoText) {
    // A picture is kept only when its source lies inside one of these roots. An img tag with any
    // other source is written out as text, whole.
    SanitizeOptions options;
    options.imageRoots = {"/opt/lh/data/Emotions/", "/opt/lh/skin/"};
    struct Case {
        const char* in;
        const char* out;
    };
    // Allowed tags are lowercased, and "<br/>" becomes "<br>". Style keeps only allowed
    // properties, each lowercased and ended with ';'. Font attributes are quoted and ordered face,
    // size, color, whatever order they came in. A width is kept as a plain number, and a height
    // such as "20px" is dropped. Unknown or malformed tags become text. Tags left open are closed
    // in reverse order. A closing tag closes the tags opened inside it first. A closing tag with
    // nothing matching open is dropped. Numeric references become named ones, unknown ones are
    // escaped, &#0; becomes U+FFFD, and control characters are removed.
    const std::vector<Case> cases = {
        {"plain & simple", "plain &amp; simple"},
        {"<b>bold</b><I>it</I><u>u</u><br/>", "<b>bold</b><i>it</i><u>u</u><br>"},
        {"<FONT style=\"FONT-FAMILY:微软雅黑;FONT-SIZE:16px; COLOR:#123456\">x</FONT>",
         "<font style=\"font-family:微软雅黑;font-size:16px;color:#123456;\">x</font>"},
        {"<font face=Arial color=red size=3 onclick=x()>f</font>",
         "<font face=\"Arial\" size=\"3\" color=\"red\">f</font>"},
        {"<span style=\"color:red;background:url(javascript:x);position:fixed\">s</span>",
         "<span style=\"color:red;\">s</span>"},
        {"<span style=\"font-family:expression(alert(1))\">s</span>", "<span>s</span>"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"<img src=\"/opt/lh/data/Emotions/weixiao.png\" onerror=\"alert(1)\">",
         "<img src=\"file:///opt/lh/data/Emotions/weixiao.png\">"},
        {"<img src=\"file:///opt/lh/skin/chat/king.png\" width=20 height=\"20px\">",
         "<img src=\"file:///opt/lh/skin/chat/king.png\" width=\"20\">"},
        {"<img src=\"/opt/lh/data/Emotions/../../../etc/passwd\">",
         "&lt;img src=&quot;/opt/lh/data/Emotions/../../../etc/passwd&quot;&gt;"},
        {"<img src=\"/opt/lh/data/Emotionsx/a.png\">", "&lt;img src=&quot;/opt/lh/data/Emotionsx/a.png&quot;&gt;"},
        {"<img src=\"http://evil/x.png\">", "&lt;img src=&quot;http://evil/x.png&quot;&gt;"},
        {"<a href=\"javascript:alert(1)\">x</a>", "&lt;a href=&quot;javascript:alert(1)&quot;&gt;x&lt;/a&gt;"},
        {"</div><svg onload=alert(1)>", "&lt;/div&gt;&lt;svg onload=alert(1)&gt;"},
        {"<b>unclosed <i>deep", "<b>unclosed <i>deep</i></b>"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
        {"</b>stray", "stray"},
        {"<!-- c --><b>", "&lt;!-- c --&gt;<b></b>"},
        {"a < b > c", "a &lt; b &gt; c"},
        {"<b title=\"x>y\">q</b>", "<b>q</b>"},
        {"<b\"x>q</b>", "&lt;b&quot;x&gt;q"},
        {"&lt;b&gt; &amp;amp; &#60; &#x3c; &bogus; &#0;", "&lt;b&gt; &amp;amp; &lt; &lt; &amp;bogus; \xEF\xBF\xBD"},
        {"<bx>no</bx>", "&lt;bx&gt;no&lt;/bx&gt;"},
        {"ctl\x01\x7f ok", "ctl ok"},
    };
    for (const Case& c : cases) {
        std::string out = SanitizeChatHtml(c.in, options);
        EXPECT_EQ(out, c.out) << c.in;
        // Sanitising the output again must change nothing, so a stored or forwarded line can pass
        // through again unaltered.
        EXPECT_EQ(SanitizeChatHtml(out, options), out) << "not a fixed point: " << c.in;
    }
}

// A line of a megabyte made of one hostile piece: every piece that starts no tag costs only its own length, so the
// whole line is handled at once, and it comes out as the text that was sent.
TEST(ChatSanitiser, AMegabyteOfHostilePiecesIsHandledAtOnce) {
    // The emoticon is set so that "[微" pieces go through emoticon matching and stay text when no
    // record completes.
    SanitizeOptions options;
    options.imageRoots = {"/opt/lh/data/Emotions/"};
    std::vector<EmoticonRecord> emoticons = {{0, 0, "[微笑]", "/opt/lh/data/Emotions/weixiao.png"}};
    options.emoticons = &emoticons;
    const std::size_t kSize = 1 << 20;
    // Repeats a piece `count` times, reserving once so building the megabyte input does not
    // reallocate on each piece.
    auto times = [&](const std::string& piece, std::size_t count) {
        std::string out;
        out.reserve(piece.size() * count);
        for (std::size_t i = 0; i < count; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string piece;
        std::string html;  // what one piece becomes
    };
    const std::vector<Case> cases = {
        {"tags without their \">\"", "<b", "&lt;b"},
        {"unclosed attribute values", "<b title=\"x", "&lt;b title=&quot;x"},
        {"\">\" inside unclosed quotes", "<font color='red>", "&lt;font color=&#39;red&gt;"},
        {"unclosed picture sources", "<img src=\"/opt/lh/data/Emotions/", "&lt;img src=&quot;/opt/lh/data/Emotions/"},
        {"stray \"<\"", "<", "&lt;"},
        {"references without their \";\"", "&#x", "&amp;#x"},
        {"half emoticons", "[微", "[微"},
        {"stray closing tags", "</b>", ""},
    };
    for (const Case& c : cases) {
        // The count is taken in bytes, so "<b" is repeated 524,288 times and each multibyte piece
        // fewer times.
        std::size_t count = kSize / c.piece.size();
        std::string out = SanitizeChatHtml(times(c.piece, count), options);
        EXPECT_TRUE(out == times(c.html, count)) << c.name << ": " << out.substr(0, 120);
    }

    // Nested tags: 32 levels stay open, deeper ones are dropped, all are closed at the end.
    std::string nested = times("<b><i><font color=\"red\"><span style=\"color:red\">", kSize / 48) + "x";
    // One group of four tags is 48 bytes, so the input holds 21,845 groups. Only the first eight
    // groups (32 tags) stay open, and they are closed innermost first after the "x".
    EXPECT_EQ(SanitizeChatHtml(nested, options), times("<b><i><font color=\"red\"><span style=\"color:red;\">", 8) +
                                                     "x" + times("</span></font></i></b>", 8));
}

TEST(ChatSanitiser, KnownEmoticonTextsBecomeLocalPictures) {
    // "[微笑啊]" is matched as its own text, since "[微笑]" is not a prefix of it. "[坏]" points outside
    // the roots and stays text.
    std::vector<EmoticonRecord> emoticons = {{0, 0, "[微笑]", "/opt/lh/data/Emotions/weixiao.png"},
                                             {1, 0, "[微笑啊]", "/opt/lh/data/Emotions/b.png"},
                                             {2, 0, "[坏]", "/elsewhere/bad.png"}};
    SanitizeOptions options;
    options.imageRoots = {"/opt/lh/data/Emotions/"};
    options.emoticons = &emoticons;
    // The '&' between the emoticons is escaped like any text, and the pictures are written as file
    // addresses.
    std::string out = SanitizeChatHtml("<b>hi[微笑]&[微笑啊][坏]</b>", options);
    EXPECT_EQ(out,
              "<b>hi<img src=\"file:///opt/lh/data/Emotions/weixiao.png\">&amp;<img "
              "src=\"file:///opt/lh/data/Emotions/b.png\">[坏]</b>");
    EXPECT_EQ(SanitizeChatHtml(out, options), out);
}

// The program may live in a folder whose name holds blanks and CJK: its pictures keep showing, as one encoded
// file address each, while everything outside the roots stays out.
TEST(ChatSanitiser, PicturesOfAFolderWithBlanksAndCjkAreEncodedAddresses) {
    const std::string folder = "/opt/灯笼 大厅";
    // The encoded form percent-encodes each UTF-8 byte of the folder name, and the blank as %20.
    const std::string encoded = "file:///opt/%E7%81%AF%E7%AC%BC%20%E5%A4%A7%E5%8E%85";
    const std::vector<std::string> roots = {folder + "/data/Emotions/", folder + "/skin/"};
    struct Source {
        std::string src;
        bool allowed;
    };
    const std::vector<Source> sources = {
        {encoded + "/skin/chat/king.png", true},
        {encoded + "/data/Emotions/weixiao.png", true},
        {"FILE://" + encoded.substr(7) + "/skin/chat/king.png", true},
        {folder + "/skin/chat/king.png", true},
        {"file://" + folder + "/skin/chat/king.png", true},
        {encoded + "/skin/%2E%2E/%2E%2E/etc/passwd", false},
        {encoded + "/skin%2F..%2F..%2Fetc%2Fpasswd", false},
        {encoded + "/skin/./chat/king.png", false},
        {encoded + "/skin/chat/king.png?x=1", false},
        {encoded + "/skin/chat/king.png#top", false},
        {encoded + "/skin/chat/a%00.png", false},
        {encoded + "/skin/chat/a%0A.png", false},
        {encoded + "/skin/chat/a%5C..%5Cb.png", false},
        {encoded + "/skin/chat/a%ZZ.png", false},
        {encoded + "/skin/chat/a%2", false},
        {"file:///opt/%FF/skin/x.png", false},
        {folder + "/skin/a%20b.png", false},
        {"file://host" + folder + "/skin/x.png", false},
        {encoded + "/skinx/a.png", false},
        {encoded + "/skin/", false},
    };
    for (const Source& c : sources) EXPECT_EQ(IsAllowedImageSource(c.src, roots), c.allowed) << c.src;

    struct Address {
        std::string path;
        std::string url;
    };
    // Letters, digits, '-', '_', '.', '~' and '/' are kept, and every other byte becomes an
    // upper-case %XX escape. A relative or empty path has no address and gives an empty string.
    const std::vector<Address> addresses = {
        {folder + "/skin", encoded + "/skin"},
        {"/A-Z_a.z~0/9", "file:///A-Z_a.z~0/9"},
        {"/a\"b'c<d>&e%f#g?h+i j", "file:///a%22b%27c%3Cd%3E%26e%25f%23g%3Fh%2Bi%20j"},
        {"relative/x.png", ""},
        {"", ""},
    };
    for (const Address& c : addresses) EXPECT_EQ(FileUrl(c.path), c.url) << c.path;

    std::vector<EmoticonRecord> emoticons = {{0, 0, "[微笑]", folder + "/data/Emotions/weixiao.png"}};
    SanitizeOptions options;
    options.imageRoots = roots;
    options.emoticons = &emoticons;
    // A plain path in an img source and the emoticon's picture both come out as encoded file
    // addresses.
    std::string out = SanitizeChatHtml("[微笑]<img src=\"" + folder + "/skin/chat/king.png\" width=20>", options);
    EXPECT_EQ(out, "<img src=\"" + encoded + "/data/Emotions/weixiao.png\"><img src=\"" + encoded +
                       "/skin/chat/king.png\" width=\"20\">");
    EXPECT_EQ(SanitizeChatHtml(out, options), out);
}

TEST(ChatEmoticons, RecordsFromTheShippedListWithTheirPictures) {
    // In the shipped list, each record's index equals its position, its group lies in [0,
    // kEmoticonGroups), its text is non-empty and its picture file exists.
    std::vector<EmoticonRecord> records = LoadEmoticons(std::string(LH_SOURCE_DIR) + "/data/Emotions/emotions.conf");
    ASSERT_GE(records.size(), 16u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].index, static_cast<int>(i));
        EXPECT_GE(records[i].group, 0);
        EXPECT_LT(records[i].group, kEmoticonGroups);
        EXPECT_FALSE(records[i].text.empty());
        EXPECT_TRUE(std::filesystem::exists(records[i].imageFile)) << records[i].imageFile;
    }
    EXPECT_EQ(records[0].text, "[微笑]");
    TempDir dir;
    // The "groups=" line and the line without '=' are not records. The record whose picture climbs
    // out with "../" is dropped, so two records remain.
    WriteFile(dir / "emotions.conf", "groups=a,0\n0=0,[x],x.png\nno equals sign\n1=9,[y],y.png\n2=0,[z],../up.png\n");
    std::vector<EmoticonRecord> own = LoadEmoticons(dir / "emotions.conf");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1].group, 9) << "kept, but in no tab";
    // A picture name is taken relative to the folder of the list file.
    EXPECT_EQ(own[0].imageFile, dir / "x.png");
    // A missing list file gives no records rather than an error.
    EXPECT_TRUE(LoadEmoticons(dir / "missing.conf").empty());
}
