/*
 * Converts text between UTF-8 and UTF-16 and cuts strings without splitting characters. DecodeUtf8
 * is the one decoder behind Utf8ToUtf16 and Utf8TruncateUtf16Units. It always advances by at least
 * one byte and maps malformed input to U+FFFD, so callers loop on its index with no checks of
 * their own. AppendUtf8 is the encoder behind Utf16ToUtf8. The ASCII helpers change only A-Z and
 * a-z and leave every other byte, including UTF-8 bytes, untouched.
 */
#include "platform/text.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character at s[i]; advances i past it. Malformed input yields U+FFFD and consumes the longest
// prefix that could have started a valid sequence (at least one byte), so decoding always progresses.
char32_t DecodeUtf8(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int length;
    char32_t cp;
    char32_t minimum;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; leads
    // above 0xF4 would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, cp = c & 0x1F, minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, cp = c & 0x0F, minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, cp = c & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte or an invalid lead consumes exactly one byte.
        ++i;
        return kReplacement;
    }
    std::size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        if (k >= s.size() || !IsContinuation(byte(k))) {
            // i stops on the offending byte rather than past it, so that byte is decoded again as
            // a possible lead: "\xC3A" gives U+FFFD and then 'A'.
            i = k;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
        // Reject overlong forms, surrogates and values past U+10FFFF as early as the second byte allows.
        if (n == 1) {
            // cp now holds the lead's bits plus 6 more. For E0 it must reach 0x20, so the second
            // byte must be at least 0xA0. For ED, cp of 0x360 or more (a second byte of 0xA0 or
            // more) is a surrogate. For F0 the limit is 0x10, so the second byte must be at least
            // 0x90. For F4, cp above 0x10F (a second byte of 0x90 or more) is past U+10FFFF.
            if ((c == 0xE0 && cp < (0x800 >> 6)) || (c == 0xED && cp >= (0xD800 >> 6)) ||
                (c == 0xF0 && cp < (0x10000 >> 12)) || (c == 0xF4 && cp > (0x10FFFF >> 12))) {
                i = k;
                return kReplacement;
            }
        }
    }
    i = k;
    // A value below the smallest one its length may encode is an overlong form and is replaced.
    return cp < minimum ? kReplacement : cp;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    // Each branch covers the code points its byte count can hold; for example, U+00E9 gives 0xC3
    // 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    // UTF-16 never needs more units than the UTF-8 has bytes, so this single reservation covers
    // the output.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = DecodeUtf8(s, i);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // A supplementary code point becomes a surrogate pair: U+1F600 minus 0x10000 is
            // 0xF600, giving 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    // One unit yields at most three bytes, and a pair yields four bytes for two units, so this
    // reservation covers the output.
    out.reserve(s.size() * 3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string Utf8Truncate(const std::string& s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    std::size_t cut = maxBytes;
    // Back up over continuation bytes, then drop the lead byte whose sequence no longer fits.
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(s[cut]))) --cut;
    return s.substr(0, cut);
}

std::u16string Utf16Truncate(const std::u16string& s, std::size_t maxUnits) {
    if (s.size() <= maxUnits) return s;
    std::size_t cut = maxUnits;
    // A high surrogate as the last kept unit loses its partner, so it is dropped too; s[cut]
    // exists because s is longer than maxUnits.
    if (cut > 0 && s[cut - 1] >= 0xD800 && s[cut - 1] <= 0xDBFF && s[cut] >= 0xDC00 && s[cut] <= 0xDFFF) --cut;
    return s.substr(0, cut);
}

std::string Utf8TruncateUtf16Units(const std::string& s, std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t cp = DecodeUtf8(s, i);
        // Counts what Utf8ToUtf16 would emit: one unit for a BMP character or a replacement, two
        // for a supplementary character.
        std::size_t need = cp >= 0x10000 ? 2 : 1;
        // Cuts at start, the first byte of the character that does not fit, so a two-unit
        // character is never half kept.
        if (units + need > maxUnits) return s.substr(0, start);
        units += need;
    }
    return s;
}

std::string AsciiToUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string AsciiToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool AsciiEqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        // pos moves past the separator, so a text ending in "\n" yields no empty last line and an
        // empty text yields none at all; "a\n\nb" yields "a", "", "b".
        pos = end + 1;
    }
    return lines;
}

}  // namespace platform
