/*
 * Turns chat text into the HTML and script the chat view shows and checks what arrives from
 * others. Received HTML goes through SanitizeChatHtml: the input is first made valid UTF-8, tags
 * are picked out, parsed by ParseAttributes and rebuilt by BuildTag from an allowed list of tags,
 * attributes, style values and picture paths, while the text between them is decoded, given
 * emoticon pictures and escaped by AppendText; anything refused is shown as text. A process-wide
 * table of numbered UTF-16 templates, loaded once behind a mutex, feeds a printf-like formatter
 * that checks every argument's type. Further helpers build the outgoing chat line, notice HTML,
 * routing and parsing of received contents, and the emoticon list.
 */
#include "chat/ChatHtml.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/text.h"

namespace chat {

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change and length never does, so bytes of UTF-8 characters pass untouched and
// positions in a lowered copy match the original, which ReplaceAllNoCase relies on.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Decodes one UTF-8 character at s[i]; returns its length (1 for an invalid byte, *cp = U+FFFD).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
    // Reads s as unsigned bytes so values 0x80 and up compare correctly.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    *cp = 0xFFFD;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // Lead bytes C2 to DF start two bytes, E0 to EF three and F0 to F4 four; C0, C1 and F5 up
    // could only start overlong or out-of-range forms and count as invalid.
    int len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    // A sequence cut off by the end of the text consumes one byte as U+FFFD.
    if (len == 0 || i + len > s.size()) return 1;
    std::uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 1;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    // Overlong, surrogate and above-U+10FFFF values are refused; e.g. E0 80 80 decodes to 0, below
    // 0x800, so one byte is consumed and the two continuation bytes after it each become U+FFFD
    // too.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) {
        return 1;
    }
    *cp = v;
    return static_cast<std::size_t>(len);
}

}  // namespace

// ---- escaping ---------------------------------------------------------------------------------------------------

std::string EscapeHtml(std::string_view text) {
    // Works byte by byte; only ASCII characters are replaced, so UTF-8 sequences pass unchanged.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Each invalid byte becomes U+FFFD, control characters other than tab, line feed and carriage
// return are dropped, and DEL is dropped, so only valid scalar values are appended.
std::string CleanUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp;
        std::size_t n = DecodeUtf8(text, i, &cp);
        bool control = cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
        if (!control && cp != 0x7F) platform::AppendUtf8(out, cp);
        i += n;
    }
    return out;
}

// Builds a double-quoted script string literal from UTF-8; invalid bytes come out as U+FFFD.
std::string JsString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp;
        std::size_t n = DecodeUtf8(utf8, i, &cp);
        i += n;
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // U+2028 and U+2029 end lines in older script grammars, so they are escaped to keep
            // the literal on one line.
            case 0x2028:
                out += "\\u2028";
                break;
            case 0x2029:
                out += "\\u2029";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    platform::AppendUtf8(out, cp);
                }
        }
    }
    out += '"';
    return out;
}

// The literals are pasted as given, so callers pass JsString results or numbers; e.g. "f" with a
// JsString of a and "1" gives f("a",1).
std::string JsCall(std::string_view function, const std::vector<std::string>& literals) {
    std::string out(function);
    out += '(';
    for (std::size_t i = 0; i < literals.size(); ++i) {
        if (i) out += ',';
        out += literals[i];
    }
    out += ')';
    return out;
}

// ---- sanitiser --------------------------------------------------------------------------------------------------

namespace {

// At most this many non-void elements are open at once; further opening tags are dropped while
// their text stays.
constexpr std::size_t kMaxDepth = 32;

// Named entities a chat client may produce; everything else stays literal text.
struct Entity {
    const char* name;
    std::uint32_t cp;
};
// Names compare exactly, so "&AMP;" is not decoded and stays literal text.
constexpr Entity kEntities[] = {{"amp", '&'},   {"lt", '<'},    {"gt", '>'},    {"quot", '"'},
                                {"apos", '\''}, {"nbsp", 0xA0}, {"copy", 0xA9}, {"reg", 0xAE}};

// Decodes character references; an unknown or malformed one stays as it is (and is escaped later).
std::string DecodeEntities(std::string_view s) {
    // Entities are decoded to UTF-8 so that text can be escaped once, the same way, afterwards.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        // A reference is short: looking further for its ";" would make a text of "&" quadratic.
        std::size_t semi = s.substr(i + 1, 12).find(';');
        // The ";" was found in a substring starting after "&", so its offset is shifted to a
        // position in s.
        if (semi != std::string_view::npos) semi += i + 1;
        if (semi == std::string_view::npos) {
            out += s[i++];
            continue;
        }
        // body is what lies between "&" and ";", e.g. "#x41" for "&#x41;".
        std::string_view body = s.substr(i + 1, semi - i - 1);
        std::uint32_t cp = 0;
        bool ok = false;
        if (!body.empty() && body[0] == '#') {
            bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            std::string_view digits = body.substr(hex ? 2 : 1);
            // At most seven digits keep cp within 32 bits: 0xFFFFFFF and 9999999 both fit.
            if (!digits.empty() && digits.size() <= 7) {
                ok = true;
                for (char c : digits) {
                    int v = IsAsciiDigit(c)                                         ? c - '0'
                            : (hex && std::isxdigit(static_cast<unsigned char>(c))) ? (Lower(c) - 'a' + 10)
                                                                                    : -1;
                    if (v < 0) {
                        ok = false;
                        break;
                    }
                    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
                }
                // Zero, values past U+10FFFF and surrogates become U+FFFD; "&#0;" thus gives
                // U+FFFD.
                if (ok && (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
            }
        } else {
            for (const Entity& e : kEntities) {
                if (body == e.name) {
                    cp = e.cp;
                    ok = true;
                    break;
                }
            }
        }
        // For an undecoded reference only the "&" is copied and scanning resumes right after it.
        if (!ok) {
            out += s[i++];
            continue;
        }
        // A reference to a control character is consumed but adds nothing: "&#7;" vanishes from
        // the text.
        bool control = cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
        if (!control && cp != 0x7F) platform::AppendUtf8(out, cp);
        i = semi + 1;
    }
    return out;
}

// Up to 64 bytes of letters, digits, space, "-", "_" and ","; bytes 0x80 and up are let through so
// non-ASCII family names pass, while quotes, ";", ":" and parentheses never do.
bool AllowedFamily(std::string_view v) {
    if (v.empty() || v.size() > 64) return false;
    for (char c : v) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(u >= 0x80 || IsAsciiAlpha(c) || IsAsciiDigit(c) || c == ' ' || c == '-' || c == '_' || c == ',')) {
            return false;
        }
    }
    return true;
}

// The white space of a style value: space, tab, line breaks, vertical tab and form feed.
bool IsStyleSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Compares the lowered character, so "A" to "F" count as well.
bool IsHexDigit(char c) { return IsAsciiDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// Takes 1 to most digits at v[*i].
bool TakeDigits(std::string_view v, std::size_t* i, std::size_t most) {
    // Stops after most digits even when more follow, leaving *i at the first digit not taken.
    std::size_t start = *i;
    while (*i < v.size() && *i - start < most && IsAsciiDigit(v[*i])) ++*i;
    return *i > start;
}

// A number of up to three digits with up to two decimals and a unit (px, pt, em, %), or a size keyword.
bool AllowedSize(std::string_view v) {
    // Length is checked before lowering; keywords match in any case, e.g. "Large".
    if (v.size() > 16) return false;
    std::string lower = LowerAscii(v);
    for (const char* word : {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"}) {
        if (lower == word) return true;
    }
    std::size_t i = 0;
    // "12.5px" passes; "1234px" takes three digits and leaves the unit "4px", refused; "12.px"
    // lacks a decimal and is refused.
    if (!TakeDigits(lower, &i, 3)) return false;
    if (i < lower.size() && lower[i] == '.') {
        ++i;
        if (!TakeDigits(lower, &i, 2)) return false;
    }
    std::string_view unit = std::string_view(lower).substr(i);
    return unit == "px" || unit == "pt" || unit == "em" || unit == "%";
}

// "#" with 3, 4, 6 or 8 hex digits, a colour name of 3 to 20 letters, or "rgb(r, g, b)" with up to three digits
// each.
bool AllowedColour(std::string_view v) {
    // At most 32 bytes; only the rgb form can reach that length.
    if (v.empty() || v.size() > 32) return false;
    if (v[0] == '#') {
        std::string_view hex = v.substr(1);
        return (hex.size() == 3 || hex.size() == 4 || hex.size() == 6 || hex.size() == 8) &&
               std::all_of(hex.begin(), hex.end(), IsHexDigit);
    }
    // Any 3 to 20 ASCII letters count as a colour name; the list of names is not checked.
    if (v.size() >= 3 && v.size() <= 20 && std::all_of(v.begin(), v.end(), IsAsciiAlpha)) return true;
    if (v.size() < 4 || LowerAscii(v.substr(0, 4)) != "rgb(") return false;
    std::size_t i = 4;
    auto skipSpace = [&] {
        while (i < v.size() && IsStyleSpace(v[i])) ++i;
    };
    // Space is allowed around each number, so "rgb( 1, 2 ,3 )" passes; nothing may follow the ")".
    for (int part = 0; part < 3; ++part) {
        skipSpace();
        if (!TakeDigits(v, &i, 3)) return false;
        skipSpace();
        char expected = part < 2 ? ',' : ')';
        if (i >= v.size() || v[i] != expected) return false;
        ++i;
    }
    return i == v.size();
}

// "1" to "7", or "+" or "-" followed by 1 to 7.
bool AllowedFontSize(std::string_view v) {
    return (v.size() == 1 && v[0] >= '1' && v[0] <= '7') ||
           (v.size() == 2 && (v[0] == '+' || v[0] == '-') && v[1] >= '1' && v[1] <= '7');
}

// One to four digits, so "9999" is the largest width or height kept.
bool AllowedDimension(std::string_view v) {
    return !v.empty() && v.size() <= 4 && std::all_of(v.begin(), v.end(), IsAsciiDigit);
}

struct Attribute {
    std::string name;
    std::string value;
};

// Parses the attributes of a tag body (the text between the name and ">"); false when it is not well formed.
bool ParseAttributes(std::string_view body, std::vector<Attribute>* out) {
    // A bad name or quoting refuses the whole tag rather than skipping one attribute.
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        // "/" is skipped like white space, so "<br/>" and "<img ... />" parse.
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])) && body[i] != '=' &&
               body[i] != '/' && body[i] != '"' && body[i] != '\'' && body[i] != '<') {
            ++i;
        }
        // An empty name means a quote or "<" stands where a name should begin.
        if (i == start) return false;
        Attribute attr;
        // Names are lowered so BuildTag can compare them exactly.
        attr.name = LowerAscii(body.substr(start, i - start));
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
        // An attribute without "=" is kept with an empty value.
        if (i < body.size() && body[i] == '=') {
            ++i;
            while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
            if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
                char quote = body[i++];
                std::size_t end = body.find(quote, i);
                // An unclosed quote makes the tag not well formed.
                if (end == std::string_view::npos) return false;
                attr.value = DecodeEntities(body.substr(i, end - i));
                i = end + 1;
            } else {
                std::size_t vs = i;
                while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) {
                    // Unquoted values may not hold quotes, "<" or a backquote; any of them refuses
                    // the tag.
                    if (body[i] == '"' || body[i] == '\'' || body[i] == '<' || body[i] == '`') return false;
                    ++i;
                }
                attr.value = DecodeEntities(body.substr(vs, i - vs));
            }
        }
        out->push_back(std::move(attr));
    }
    return true;
}

// The ">" that ends a tag, skipping quoted attribute values; npos when a "<" or the end of the text comes first.
// A tag's text never holds a "<", so the search stops at the next one: each stretch between two "<" is looked
// at once, however many of them start no tag.
std::size_t FindTagEnd(const std::string& html, std::size_t from) {
    // A ">" inside a quoted value does not end the tag.
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        char c = html[i];
        if (c == '<') return std::string::npos;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// Void tags are written but never pushed on the open stack, so a "</br>" finds nothing to close
// and is dropped.
bool IsVoid(const std::string& tag) { return tag == "br" || tag == "img"; }
bool IsAllowedTag(const std::string& tag) {
    return tag == "b" || tag == "i" || tag == "u" || tag == "br" || tag == "font" || tag == "span" || tag == "img";
}

// Digit value of a percent escape; -1 for anything else.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file a picture source names: a file: URL percent-decoded, or a bare absolute path as it is. A bare path
// becomes an address in the page, so URL syntax in it ("%", "?", "#") would name another file: refused.
bool ImageSourcePath(std::string_view src, std::string* path) {
    // path is cleared first so a refusal never leaves a partial path.
    path->clear();
    if (src.size() < 7 || LowerAscii(src.substr(0, 7)) != "file://") {
        if (src.find_first_of("%?#") != std::string_view::npos) return false;
        *path = std::string(src);
        return true;
    }
    src.remove_prefix(7);
    // Inside a file URL "%" is allowed as an escape, but "?" and "#" are refused.
    if (src.find_first_of("?#") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i] != '%') {
            *path += src[i];
            continue;
        }
        // A "%" needs two more characters; "%2" at the end refuses the source.
        if (i + 2 >= src.size()) return false;
        int high = HexDigit(src[i + 1]), low = HexDigit(src[i + 2]);
        if (high < 0 || low < 0) return false;
        *path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// True when src names a file inside one of the roots; *path is that file. Folder names may hold blanks and any
// other character (the program may live in "/opt/灯笼 大厅/"); what keeps a picture inside its root is the root
// prefix and the absence of "." and ".." segments, checked on the decoded path.
bool AllowedImagePath(std::string_view src, const std::vector<std::string>& roots, std::string* path) {
    if (!ImageSourcePath(src, path)) return false;
    const std::string& p = *path;
    // Only absolute paths of up to 1024 bytes.
    if (p.empty() || p[0] != '/' || p.size() > 1024) return false;
    for (char c : p) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control bytes, DEL and backslash refuse the path.
        if (u < 0x20 || u == 0x7F || c == '\\') return false;
    }
    // A path that CleanUtf8 would change holds invalid UTF-8 and is refused.
    if (CleanUtf8(p) != p) return false;
    // "//", "/./" and "/../" inside the path, or a path ending in "/" or "." (including "/.."),
    // are refused.
    if (p.find("//") != std::string::npos || p.find("/./") != std::string::npos ||
        p.find("/../") != std::string::npos || p.back() == '/' || p.back() == '.') {
        return false;
    }
    for (const std::string& root : roots) {
        // A root counts only when it ends in "/" and the path is longer: root "/opt/app/emo/"
        // takes "/opt/app/emo/1.gif" but not "/opt/app/emo/" itself nor "/opt/app/emotion.gif".
        if (!root.empty() && root.back() == '/' && p.size() > root.size() && p.compare(0, root.size(), root) == 0) {
            return true;
        }
    }
    return false;
}

// The value is escaped, so a quote in it cannot end the attribute.
void AppendAttr(std::string& out, const char* name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += EscapeHtml(value);
    out += '"';
}

// The kept attributes of an allowed tag, in a fixed order; false for an img without an allowed picture.
bool BuildTag(const std::string& tag, const std::vector<Attribute>& attrs, const SanitizeOptions& options,
              std::string* out) {
    // For a repeated attribute the last accepted value wins.
    std::string style, face, size, color, src, width, height;
    for (const Attribute& a : attrs) {
        // Any allowed tag keeps a style, reduced by FilterStyle; a style with nothing left is not
        // written.
        if (a.name == "style") style = FilterStyle(a.value);
        if (tag == "font") {
            // face, size and color count only on font and are kept trimmed.
            if (a.name == "face" && AllowedFamily(Trim(a.value))) face = std::string(Trim(a.value));
            if (a.name == "size" && AllowedFontSize(Trim(a.value))) size = std::string(Trim(a.value));
            if (a.name == "color" && AllowedColour(Trim(a.value))) color = std::string(Trim(a.value));
        }
        if (tag == "img") {
            // src is taken raw here; it is checked and rebuilt only below.
            if (a.name == "src") src = a.value;
            if (a.name == "width" && AllowedDimension(a.value)) width = a.value;
            if (a.name == "height" && AllowedDimension(a.value)) height = a.value;
        }
    }
    std::string path;
    // An img whose picture is refused refuses the whole tag, which then stays text.
    if (tag == "img" && !AllowedImagePath(src, options.imageRoots, &path)) return false;
    *out = "<" + tag;
    if (tag == "img") AppendAttr(*out, "src", FileUrl(path));
    if (!width.empty()) AppendAttr(*out, "width", width);
    if (!height.empty()) AppendAttr(*out, "height", height);
    if (!face.empty()) AppendAttr(*out, "face", face);
    if (!size.empty()) AppendAttr(*out, "size", size);
    if (!color.empty()) AppendAttr(*out, "color", color);
    if (!style.empty()) AppendAttr(*out, "style", style);
    *out += '>';
    return true;
}

// The bytes an emoticon text starts with: only there is the list worth comparing.
using FirstBytes = std::array<bool, 256>;
// Marks each first byte of a non-empty emoticon text, so AppendText compares the list only at
// places one can start.
FirstBytes EmoticonFirstBytes(const SanitizeOptions& options) {
    FirstBytes first{};
    if (options.emoticons) {
        for (const EmoticonRecord& e : *options.emoticons) {
            if (!e.text.empty()) first[static_cast<unsigned char>(e.text[0])] = true;
        }
    }
    return first;
}

// Escaped text, with known emoticon texts turned into their pictures (longest text first at each place).
void AppendText(std::string& out, std::string_view rawText, const SanitizeOptions& options, const FirstBytes& first) {
    // References are decoded first and the text escaped again at the end, so "&lt;" shows as "<"
    // and an emoticon text can be sent as references.
    std::string text = DecodeEntities(rawText);
    const std::vector<EmoticonRecord>* emoticons = options.emoticons;
    if (!emoticons || emoticons->empty()) {
        out += EscapeHtml(text);
        return;
    }
    std::size_t i = 0, plain = 0;
    while (i < text.size()) {
        // Bytes that start no emoticon are passed over; they are escaped later as part of the
        // plain stretch.
        if (!first[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        const EmoticonRecord* best = nullptr;
        for (const EmoticonRecord& e : *emoticons) {
            // Among texts matching at i the longest wins, ties keep the earlier record, and
            // records whose picture lies outside the roots never match.
            if (!e.text.empty() && text.compare(i, e.text.size(), e.text) == 0 &&
                (!best || e.text.size() > best->text.size()) && IsAllowedImageSource(e.imageFile, options.imageRoots)) {
                best = &e;
            }
        }
        if (!best) {
            ++i;
            continue;
        }
        // The plain text since the last emoticon is escaped before the picture is added.
        out += EscapeHtml(std::string_view(text).substr(plain, i - plain));
        out += "<img src=\"" + EscapeHtml(FileUrl(best->imageFile)) + "\">";
        i += best->text.size();
        plain = i;
    }
    out += EscapeHtml(std::string_view(text).substr(plain));
}

}  // namespace

// Keeps font-family, font-size and color only; for each the last valid declaration wins and
// invalid ones are ignored, e.g. "color: red; font-size:12px" gives "font-size:12px;color:red;".
std::string FilterStyle(std::string_view style) {
    std::string family, size, colour;
    std::size_t pos = 0;
    // "<=" lets a last declaration without ";" be read; pos then becomes size + 1 and the loop
    // ends.
    while (pos <= style.size()) {
        std::size_t end = style.find(';', pos);
        if (end == std::string_view::npos) end = style.size();
        std::string_view decl = style.substr(pos, end - pos);
        pos = end + 1;
        std::size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        // Property names match in any case, values keep their case.
        std::string name = LowerAscii(Trim(decl.substr(0, colon)));
        std::string_view value = Trim(decl.substr(colon + 1));
        if (name == "font-family" && AllowedFamily(value)) family = std::string(value);
        if (name == "font-size" && AllowedSize(value)) size = std::string(value);
        if (name == "color" && AllowedColour(value)) colour = std::string(value);
    }
    std::string out;
    if (!family.empty()) out += "font-family:" + family + ";";
    if (!size.empty()) out += "font-size:" + size + ";";
    if (!colour.empty()) out += "color:" + colour + ";";
    return out;
}

// Same checks as BuildTag uses for img, with the decoded path thrown away.
bool IsAllowedImageSource(std::string_view src, const std::vector<std::string>& roots) {
    std::string path;
    return AllowedImagePath(src, roots, &path);
}

std::string FileUrl(std::string_view path) {
    if (path.empty() || path[0] != '/') return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size() + path.size() / 2);
    for (char c : path) {
        if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            unsigned char u = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

std::string SanitizeChatHtml(std::string_view input, const SanitizeOptions& options) {
    // Cleaning first lets every later step assume valid UTF-8 without control bytes.
    std::string html = CleanUtf8(input);
    std::string out;
    out.reserve(html.size() + 16);
    std::vector<std::string> open;
    // textStart is where the text not yet written begins; refused tags simply stay inside that
    // stretch.
    std::size_t i = 0, textStart = 0;
    const FirstBytes first = EmoticonFirstBytes(options);
    // The stretch up to end goes through AppendText, so refused markup is escaped there.
    auto flushText = [&](std::size_t end) {
        if (end > textStart) AppendText(out, std::string_view(html).substr(textStart, end - textStart), options, first);
    };
    while (i < html.size()) {
        if (html[i] != '<') {
            ++i;
            continue;
        }
        // For a closing tag the name starts after "</".
        bool closing = i + 1 < html.size() && html[i + 1] == '/';
        std::size_t nameStart = i + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < html.size() && (IsAsciiAlpha(html[nameEnd]) || IsAsciiDigit(html[nameEnd]))) ++nameEnd;
        // The end is looked for from the end of the name, so the body is everything between name
        // and ">".
        std::size_t close = FindTagEnd(html, nameEnd);
        // A stray "<", an unknown tag, a comment or a tag without its ">" all stay as text.
        if (nameEnd == nameStart || !IsAsciiAlpha(html[nameStart]) || close == std::string::npos) {
            ++i;
            continue;
        }
        std::string tag = LowerAscii(std::string_view(html).substr(nameStart, nameEnd - nameStart));
        std::string_view body = std::string_view(html).substr(nameEnd, close - nameEnd);
        // After the name must come white space, "/" or ">": in "<b\"x\">" the body starts with a
        // quote and the tag stays text.
        bool bodyOk = body.empty() || std::isspace(static_cast<unsigned char>(body[0])) || body[0] == '/';
        std::vector<Attribute> attrs;
        // Closing tags are not parsed, so whatever they hold after the name is ignored.
        if (!IsAllowedTag(tag) || !bodyOk || (!closing && !ParseAttributes(body, &attrs))) {
            ++i;
            continue;
        }
        std::string built;
        // A picture from anywhere else shows as the text that was sent, like any other tag not allowed.
        if (!closing && !BuildTag(tag, attrs, options, &built)) {
            ++i;
            continue;
        }
        // Text before an accepted tag is written before the tag.
        flushText(i);
        if (closing) {
            // The search starts from the innermost open element.
            auto it = std::find(open.rbegin(), open.rend(), tag);
            if (it != open.rend()) {
                // Closing an outer element closes the ones still open inside it.
                std::size_t keep = static_cast<std::size_t>(open.rend() - it) - 1;
                // With open [b, i, u] and "</i>", it points at i, open.rend() - it is 2 and keep
                // is 1, so "</u></i>" are written.
                while (open.size() > keep) {
                    out += "</" + open.back() + ">";
                    open.pop_back();
                }
            }
        } else if (IsVoid(tag) || open.size() < kMaxDepth) {
            out += built;
            if (!IsVoid(tag)) open.push_back(tag);
        }
        // The tag's text, up to and including ">", is consumed.
        i = close + 1;
        textStart = i;
    }
    flushText(html.size());
    // Elements still open at the end are closed, innermost first.
    while (!open.empty()) {
        out += "</" + open.back() + ">";
        open.pop_back();
    }
    return out;
}

// ---- text table -------------------------------------------------------------------------------------------------

void ChatTextTable::LoadBytes(std::string_view bytes) {
    // Every entry is cleared first, so entries the new bytes lack end up empty.
    for (auto& t : textW_) t.clear();
    for (auto& t : text_) t.clear();
    bool bigEndian = false;
    std::size_t start = 0;
    if (bytes.size() >= 2) {
        unsigned char b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        // FF FE marks little-endian and FE FF big-endian; without a mark the bytes are read
        // little-endian.
        if (b0 == 0xFF && b1 == 0xFE) start = 2;
        if (b0 == 0xFE && b1 == 0xFF) {
            start = 2;
            bigEndian = true;
        }
    }
    std::u16string all;
    all.reserve(bytes.size() / 2);
    // An odd last byte is ignored.
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        unsigned char lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        unsigned char hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        // Surrogate pairs stay as two units and are left to the UTF-8 conversion.
        all += static_cast<char16_t>(lo | (hi << 8));
    }
    // Lines alternate: a number, then its text; comments and empty lines do not count.
    constexpr std::size_t kMaxLine = 8192;
    int pending = -1;
    bool expectText = false;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find(u'\n', pos);
        if (end == std::u16string::npos) end = all.size();
        // A line over 8192 units is cut, the rest of it skipped.
        std::u16string line = all.substr(pos, std::min(end - pos, kMaxLine));
        pos = end + 1;
        while (!line.empty() && (line.back() == u'\r')) line.pop_back();
        std::size_t lead = 0;
        while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t' || line[lead] == 0x3000)) ++lead;
        line.erase(0, lead);
        // A text whose first character is "#" is read as a comment and cannot be stored.
        if (line.empty() || line[0] == u'#') continue;
        if (!expectText) {
            std::string digits = platform::Utf16ToUtf8(line);
            // A number line that is not a number gives 0.
            pending = std::atoi(digits.c_str());
            expectText = true;
            continue;
        }
        expectText = false;
        // A number out of range still takes its text line, which is then dropped.
        if (pending < kFirstEntry || pending > kLastEntry) continue;
        while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.pop_back();
        Set(pending, line);
    }
    // Entry 10 ends up empty after every load, whatever the file holds for it.
    Set(10, u"");
}

bool ChatTextTable::Load(const std::string& path) {
    // A file that cannot be opened leaves an empty table and false.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LoadBytes({});
        LogPrint("%s open failed:%s", "ChatTextTable::Load", path.c_str());
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LoadBytes(bytes);
    return true;
}

const std::u16string& ChatTextTable::TextW(int entry) const {
    static const std::u16string kEmpty;
    // Out-of-range entries give a shared empty text instead of indexing the array.
    return entry >= kFirstEntry && entry <= kLastEntry ? textW_[entry] : kEmpty;
}

const std::string& ChatTextTable::Text(int entry) const {
    static const std::string kEmpty;
    return entry >= kFirstEntry && entry <= kLastEntry ? text_[entry] : kEmpty;
}

void ChatTextTable::Set(int entry, const std::u16string& text) {
    if (entry < kFirstEntry || entry > kLastEntry) return;
    textW_[entry] = text;
    text_[entry] = platform::Utf16ToUtf8(text);
}

// Counts entries with text; an entry holding only an empty line counts as missing.
int ChatTextTable::Count() const {
    return static_cast<int>(std::count_if(text_.begin(), text_.end(), [](const std::string& s) { return !s.empty(); }));
}

namespace {
// Guards creating, loading and replacing the single table.
std::mutex gTableLock;
ChatTextTable* gTable = nullptr;
}  // namespace

// The first caller creates and loads the table under the lock; later callers get the same object.
const ChatTextTable& GetChatTextTable() {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (!gTable) {
        gTable = new ChatTextTable;  // process lifetime, like the other long-lived objects
        gTable->Load(GetWorkingPaths().programFolder + "/data/textinfo.conf");
    }
    return *gTable;
}

// The table is copied into the existing object, so references returned by GetChatTextTable keep
// pointing at it.
void SetChatTextTable(const ChatTextTable& table) {
    std::lock_guard<std::mutex> lock(gTableLock);
    if (!gTable) gTable = new ChatTextTable;
    *gTable = table;
}

// A printf-like template check: every conversion must have an argument of the matching kind, while
// arguments left over are not an error.
bool FormatTemplate(std::string_view format, const std::vector<FormatArg>& args, std::string* out, std::string* error) {
    std::string result;
    std::size_t next = 0;
    int conversion = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            result += format[i];
            continue;
        }
        // "%%" gives one "%" and uses no argument.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        std::size_t spec = i++;
        while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) ++i;
        while (i < format.size() && IsAsciiDigit(format[i])) ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && IsAsciiDigit(format[i])) ++i;
        }
        std::string length;
        while (i < format.size() && (format[i] == 'h' || format[i] == 'l')) length += format[i++];
        // Conversions are counted from 1 for the error texts.
        ++conversion;
        if (i >= format.size()) {
            *error = "conversion " + std::to_string(conversion) + " is cut off";
            return false;
        }
        char type = format[i];
        bool wantsText = type == 's' || type == 'S';
        bool wantsNumber = std::string_view("diuxXc").find(type) != std::string_view::npos;
        // Types other than s, S, d, i, u, x, X and c, e.g. "%f", refuse the template.
        if (!wantsText && !wantsNumber) {
            *error = "conversion " + std::to_string(conversion) + " '%" + type + "' is not understood";
            return false;
        }
        if (next >= args.size()) {
            *error = "conversion " + std::to_string(conversion) + " has no argument";
            return false;
        }
        const FormatArg& arg = args[next++];
        // A text argument for "%d" or a number for "%s" refuses the template.
        if (arg.isText != wantsText) {
            *error = "conversion " + std::to_string(conversion) + " '%" + type + "' given a " +
                     (arg.isText ? "text" : "number");
            return false;
        }
        if (wantsText) {
            // Text arguments are appended as they are; width and precision do not apply to them.
            result += arg.text;
            continue;
        }
        // Numbers through snprintf with the caller's flags and width, always as long long.
        std::string numberFormat(format.substr(spec, i - spec - length.size()));
        // The h and l letters are dropped and "ll" put in their place: "%-4hd" becomes "%-4lld".
        numberFormat += "ll";
        numberFormat += type == 'c' ? 'd' : type;
        char buf[64];
        std::snprintf(buf, sizeof buf, numberFormat.c_str(), static_cast<long long>(arg.number));
        if (type == 'c') {
            // For "%c" the number is appended as a UTF-8 character, cut to its low 21 bits.
            platform::AppendUtf8(result, static_cast<std::uint32_t>(arg.number) & 0x1FFFFF);
        } else {
            result += buf;
        }
    }
    *out = std::move(result);
    return true;
}

// Any template error is logged with the entry number and gives an empty text.
std::string FormatEntry(const ChatTextTable& table, int entry, const std::vector<FormatArg>& args) {
    std::string out, error;
    if (!FormatTemplate(table.Text(entry), args, &out, &error)) {
        LogPrint("%s entry:%d %s", "ChatTextTable::Format", entry, error.c_str());
        return {};
    }
    return out;
}

std::string FormatEntry(int entry, const std::vector<FormatArg>& args) {
    return FormatEntry(GetChatTextTable(), entry, args);
}

// ---- notice, colour words -----------------------------------------------------------------------------------------

namespace {

// Every occurrence of from, left to right and not overlapping, replaced by to. The search keeps how much of from
// the text has matched so far (a prefix-function search), so it reads each character of the text once whatever
// the two texts hold.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // A from longer than s cannot match, so s comes back unchanged.
    if (from.empty() || s.size() < from.size()) return std::string(s);
    // border[k] is the length of the longest proper prefix of from that also ends at from[k].
    std::vector<std::size_t> border(from.size(), 0);
    for (std::size_t i = 1, k = 0; i < from.size(); ++i) {
        while (k > 0 && from[i] != from[k]) k = border[k - 1];
        if (from[i] == from[k]) ++k;
        border[i] = k;
    }
    std::string out;
    out.reserve(s.size());
    std::size_t matched = 0, copied = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        while (matched > 0 && s[i] != from[matched]) matched = border[matched - 1];
        if (s[i] == from[matched]) ++matched;
        // matched goes back to 0 after a match, so matches never overlap: "aa" in "aaa" is
        // replaced once, leaving the last "a".
        if (matched == from.size()) {
            std::size_t start = i + 1 - from.size();
            out.append(s.substr(copied, start - copied));
            out.append(to);
            copied = i + 1;
            matched = 0;
        }
    }
    out.append(s.substr(copied));
    return out;
}

// Positions found in the lowered copy index the original because lowering keeps every length.
std::string ReplaceAllNoCase(const std::string& s, std::string_view from, std::string_view to) {
    std::string lower = LowerAscii(s);
    std::string needle = LowerAscii(from);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = lower.find(needle, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        // Searching resumes after the match, so the inserted text is never searched again.
        pos = hit + needle.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

constexpr char kNoticeSpaces[] = " \t\n\v\f\r";

// Runs of "/" collapsed as the notice has always shown them: runs of 21, 19, 18, 16, 14, 12, 10, 8, 6, 4 and 3
// slashes become "//", one length after the other, each over the whole text. What is left of a run depends only
// on its length, so each run is worked out once from its length.
std::string CollapseSlashRuns(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '/') {
            out += s[i++];
            continue;
        }
        std::size_t start = i;
        while (i < s.size() && s[i] == '/') ++i;
        std::size_t n = i - start;
        // Each step turns every whole run of that length into two slashes, e.g. 5 slashes: the
        // 4-step gives 2 + 1 = 3, the 3-step gives 2; 25 slashes: the 21-step gives 2 + 4 = 6, the
        // 6-step gives 2.
        for (std::size_t run : {21, 19, 18, 16, 14, 12, 10, 8, 6, 4, 3}) n = n / run * 2 + n % run;
        out.append(n, '/');
    }
    return out;
}

// Start of the first web address: "http://" or "https://" with something other than white space after it; the
// address runs to the next white space. npos when there is none.
std::size_t FindWebAddress(std::string_view s) {
    for (std::size_t at = s.find("http"); at != std::string_view::npos; at = s.find("http", at + 1)) {
        // compare on a stretch shorter than the prefix reports a difference, so "http" near the
        // end never counts.
        std::size_t rest = s.compare(at, 8, "https://") == 0 ? at + 8 : s.compare(at, 7, "http://") == 0 ? at + 7 : 0;
        if (rest != 0 && rest < s.size() && std::string_view(kNoticeSpaces).find(s[rest]) == std::string_view::npos) {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string NoticeHtml(std::string_view notice) {
    // Escaping comes before everything else, so the steps after it and the address work on text
    // holding no raw "<", ">" or quote.
    std::string text = EscapeHtml(CleanUtf8(Trim(notice)));
    // Any case matches and the replacement is lower case: "SCRIPT" becomes "s c r i p t ".
    text = ReplaceAllNoCase(text, "script", "s c r i p t ");
    text = ReplaceAllNoCase(text, "embed", "e m b e d ");
    text = CollapseSlashRuns(text);
    // The first address becomes a link wherever it occurs; it cannot occur before its first place.
    std::size_t at = FindWebAddress(text);
    if (at == std::string::npos) return text;
    // The address ends at the next white space or the end of the text.
    std::size_t end = std::min(text.find_first_of(kNoticeSpaces, at), text.size());
    std::string_view address = std::string_view(text).substr(at, end - at);
    std::string link = "<a href=\"download://";
    link.append(address);
    link += "\">";
    link.append(address);
    link += "</a>";
    std::string out = text.substr(0, at) + link;
    // Later copies of the same address are found with the prefix-function search and linked as
    // well.
    out += ReplaceAll(std::string_view(text).substr(end), address, link);
    return out;
}

const std::array<ColorWordItem, 10>& ColorWordItems() {
    static const std::array<ColorWordItem, 10> kItems = {{{"baobeiqinqin", "宝呗亲亲"},
                                                          {"jiayou", "加油"},
                                                          {"maogepaopao", "冒个泡泡"},
                                                          {"niuniuniu", "牛牛牛"},
                                                          {"papapa", "啪啪啪"},
                                                          {"sahua", "散花"},
                                                          {"taibangle", "太棒了"},
                                                          {"wasaihaoting", "哇噻好听"},
                                                          {"meinvwa", "美女哇"},
                                                          {"zailaiyishou", "再来一首"}}};
    return kItems;
}

// Content counts as a colour word when it is an item name plus ".gif", e.g. "jiayou.gif".
bool IsColorWord(std::string_view content) {
    for (const ColorWordItem& item : ColorWordItems()) {
        if (content == std::string(item.name) + ".gif") return true;
    }
    return false;
}

// ---- sending ------------------------------------------------------------------------------------------------------

const char* const kMsgEmptyChat = "不能发送空信息";
const char* const kMsgNoTarget = "发送对象不存在";
const char* const kMsgSelfTarget = "对不起,不能自己对自己说话!";
const char* const kMsgTooLong = "发送的文字太多，不能超过380个字(游客、注册用户不能超过10个字)，请重新输入!";
const char* const kMsgSelfColorWord = "对不起,不能自己发送彩带!";

// Points go to twips (20 per point), then 21 twips per pixel plus 7: 12 points give 240 / 21 + 7 =
// 18 pixels.
int ChatFontPixels(int points) {
    int twips = points * 20;
    return twips / 21 + 7;
}

// Only "#" with eight hex digits is read and its top two digits are dropped: "#FF112233" gives
// "#112233"; anything else gives "#000000".
std::string ChatFontRgb(const std::string& colour) {
    unsigned value = 0;
    if (colour.size() == 9 && colour[0] == '#' && std::all_of(colour.begin() + 1, colour.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        value = static_cast<unsigned>(std::stoul(colour.substr(1), nullptr, 16));
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return buf;
}

ChatSendResult PrepareChatSend(const ChatSendInput& input) {
    ChatSendResult result;
    // The trimmed copy only decides whether the line is empty; the text sent keeps its spaces.
    std::u16string trimmed = input.text;
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; };
    while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.pop_back();
    while (!trimmed.empty() && isSpace(trimmed.front())) trimmed.erase(0, 1);
    // An empty line returns with only the message set.
    if (trimmed.empty()) {
        result.message = kMsgEmptyChat;
        return result;
    }
    // Without a target text the sender gets a hint and nothing is sent.
    if (input.targetText.empty()) {
        result.action = ChatSendResult::Action::kHint;
        result.message = kMsgNoTarget;
        return result;
    }
    bool whisper = input.whisper;
    std::int32_t target = 0;
    // Without targets the line goes to target 0 and cannot be a whisper.
    if (!input.hasTargets) {
        whisper = false;
    } else {
        target = input.targetId;
    }
    // Talking to oneself is refused only for a non-zero target.
    if (target != 0 && target == input.selfId) {
        result.action = ChatSendResult::Action::kHint;
        result.message = kMsgSelfTarget;
        return result;
    }
    if (target == 0) whisper = false;
    // Escaped before measuring, so "&" counts as five units against the limit; "'" is left as it
    // is.
    std::u16string escaped;
    for (char16_t c : input.text) {
        switch (c) {
            case u'&':
                escaped += u"&amp;";
                break;
            case u'"':
                escaped += u"&quot;";
                break;
            case u'<':
                escaped += u"&lt;";
                break;
            case u'>':
                escaped += u"&gt;";
                break;
            default:
                escaped += c;
        }
    }
    if (escaped.size() > kMaxChatUnits) {
        // The typed text stays in the input, so a refused line is not lost.
        result.message = kMsgTooLong;
        return result;
    }
    const ChatFont& font = input.font;
    std::string line;
    // Tags open as b, u, i and close below in the reverse order.
    if (font.bold) line += "<b>";
    if (font.underline) line += "<u>";
    if (font.italic) line += "<i>";
    char size[32];
    std::snprintf(size, sizeof size, "%dpx;", ChatFontPixels(font.size));
    // Face "Arial", size 12 and colour "#FF112233" give "<FONT
    // style=\"FONT-FAMILY:Arial;FONT-SIZE:18px; COLOR:#112233\">".
    line +=
        "<FONT style=\"FONT-FAMILY:" + font.face + ";FONT-SIZE:" + size + " COLOR:" + ChatFontRgb(font.colour) + "\">";
    line += platform::Utf16ToUtf8(escaped);
    line += "</FONT>";
    if (font.italic) line += "</i>";
    if (font.underline) line += "</u>";
    if (font.bold) line += "</b>";
    result.action = ChatSendResult::Action::kSend;
    result.clearInput = true;
    result.line = std::move(line);
    result.target = target;
    result.whisper = whisper;
    return result;
}

// ---- receiving ----------------------------------------------------------------------------------------------------

ChatArea RouteChatText(std::int32_t self, std::int32_t sender, std::int32_t addressee, bool whisper,
                       bool publicShielded) {
    // Text from oneself or addressed to oneself always shows in the own area, whisper or not.
    if (sender == self || (addressee != 0 && addressee == self)) return ChatArea::kOwn;
    // Whispers between others never show, and shielding hides only the public area.
    if (whisper) return ChatArea::kNone;
    return publicShielded ? ChatArea::kNone : ChatArea::kPublic;
}

namespace {
// Empty parts are kept: "1--2" gives "1", "" and "2", and the empty part then fails ToInt.
std::vector<std::string> SplitDash(std::string_view s) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = s.find('-', pos);
        parts.emplace_back(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return parts;
}

// At most 18 characters, so stoll cannot overflow: 18 digits stay below 2^63.
bool ToInt(const std::string& s, std::int64_t* out) {
    if (s.empty() || s.size() > 18) return false;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size() || !std::all_of(s.begin() + static_cast<long>(i), s.end(), IsAsciiDigit)) return false;
    *out = std::stoll(s);
    return true;
}
}  // namespace

// Fields are sender, addressee, gift, count and anonymous, e.g. "100-200-7-3-0"; parts after the
// fifth are ignored.
bool ParseGiftThanks(std::string_view content, GiftThanks* out) {
    std::vector<std::string> parts = SplitDash(content);
    if (parts.size() < 5) return false;
    std::int64_t v[5];
    for (int k = 0; k < 5; ++k) {
        // Each of the five must be a plain integer within int32, else nothing is written to out.
        if (!ToInt(parts[k], &v[k]) || v[k] < INT32_MIN || v[k] > INT32_MAX) return false;
    }
    out->sender = static_cast<std::int32_t>(v[0]);
    out->addressee = static_cast<std::int32_t>(v[1]);
    out->gift = static_cast<std::int32_t>(v[2]);
    out->count = static_cast<std::int32_t>(v[3]);
    out->anonymous = static_cast<int>(v[4]);
    return true;
}

// stype must lie in 0 to 1000 and giver in 0 to INT32_MAX; parts after the second are ignored.
bool ParseCodeGiver(std::string_view content, int* stype, std::int32_t* giver) {
    std::vector<std::string> parts = SplitDash(content);
    std::int64_t a, b;
    if (parts.size() < 2 || !ToInt(parts[0], &a) || !ToInt(parts[1], &b) || a < 0 || a > 1000 || b < 0 ||
        b > INT32_MAX) {
        return false;
    }
    *stype = static_cast<int>(a);
    *giver = static_cast<std::int32_t>(b);
    return true;
}

// 9, 5 and 3 give "(09:05:03)" in a 13px span followed by a line break.
std::string ChatTimeSpan(int hour, int minute, int second) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<SPAN style=\"FONT-SIZE: 13px\">(%02d:%02d:%02d)</SPAN><BR>", hour, minute, second);
    return buf;
}

std::string WrapChatLine(const std::string& prefix, const std::string& content, const std::string& timeSpan) {
    return "<div class=\"be-filter\" style=\"margin-bottom:15px; \">" + prefix + content + timeSpan + "</div>";
}

// ---- emoticons ----------------------------------------------------------------------------------------------------

const std::array<const char*, kEmoticonGroups>& EmoticonGroupCaptions() {
    static const std::array<const char*, kEmoticonGroups> kCaptions = {"默认",   "经典",   "粉粉猪", "猴子",
                                                                       "炮炮兵", "兔斯基", "洋葱头", "特殊"};
    return kCaptions;
}

// A missing file gives an empty list after a log line.
std::vector<EmoticonRecord> LoadEmoticons(const std::string& confPath) {
    std::vector<EmoticonRecord> records;
    std::ifstream file(confPath, std::ios::binary);
    if (!file) {
        LogPrint("%s open failed:%s", "LoadEmoticons", confPath.c_str());
        return records;
    }
    // The folder keeps its trailing "/"; a path without "/" gives an empty folder, since npos + 1
    // is 0.
    std::string folder = confPath.substr(0, confPath.find_last_of('/') + 1);
    std::string line;
    bool first = true;
    int index = 0;
    while (std::getline(file, line)) {
        // Lines are cut to 2047 bytes before parsing.
        if (line.size() > 2047) line.resize(2047);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;  // the group list; the tab captions are fixed
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string fields = line.substr(eq + 1);
        // Lines must read "name=group,text,file"; a line without two commas after "=" is skipped.
        std::size_t c1 = fields.find(','), c2 = c1 == std::string::npos ? c1 : fields.find(',', c1 + 1);
        if (c2 == std::string::npos) continue;
        EmoticonRecord record;
        // The index is taken before the picture check, so a refused line still uses up a number.
        record.index = index++;
        // A group that is not a number gives 0.
        record.group = std::atoi(fields.substr(0, c1).c_str());
        record.text = CleanUtf8(Trim(std::string_view(fields).substr(c1 + 1, c2 - c1 - 1)));
        std::string file = std::string(Trim(std::string_view(fields).substr(c2 + 1)));
        // The picture must stay inside the emoticon folder.
        if (file.empty() || file.find("..") != std::string::npos || file[0] == '/') continue;
        // The file name is joined to the folder of the conf file.
        record.imageFile = folder + file;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace chat
