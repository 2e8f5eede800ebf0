/*
 * Implements Rect::Intersect and the attribute-value parsers declared with the toolkit's basic
 * types. Each parser scans with strtol or strtoul and reports failure through its return value.
 * ParseImageString uses NextPair to split the text into quoted pairs, then fills a TImageInfo
 * field by field with ParseRect, ParseInt, ParseBool and ParseColor.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "dui/UIDefs.h"

namespace dui {

namespace {
// Bound for numbers read by ParseRect. 1<<20 is 1048576, so several clamped values can be added in
// int without overflowing.
constexpr long kMaxLayoutValue = 1L << 20;
}  // namespace

Rect Rect::Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    // Disjoint or merely touching rectangles give a default Rect rather than one with inverted
    // sides.
    if (r.IsEmpty()) return {};
    return r;
}

bool ParseColor(const std::string& value, std::uint32_t* argb) {
    const char* p = value.c_str();
    while (*p == ' ') ++p;
    if (*p == '#') ++p;
    // A hex digit must follow the optional '#' directly, so text such as "-1" or "#" is rejected
    // before strtoul could accept a sign or prefix.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 16);
    while (end && *end == ' ') ++end;
    // Only trailing spaces may follow the number, so "#FF00FF00x" fails. A wider value keeps just
    // its low 32 bits after the cast.
    if (end && *end != '\0') return false;
    *argb = static_cast<std::uint32_t>(v);
    return true;
}

std::string FormatColor(std::uint32_t argb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", argb);
    return text;
}

bool ParseRect(const std::string& value, Rect* rc) {
    int v[4] = {0, 0, 0, 0};
    const char* p = value.c_str();
    int n = 0;
    while (n < 4 && *p) {
        char* end = nullptr;
        long x = std::strtol(p, &end, 10);
        // Stops at the first field that is not a number; the fields already read are kept.
        if (end == p) break;
        // Layout arithmetic adds these up: keep them far from overflowing.
        v[n++] = static_cast<int>(std::max(-kMaxLayoutValue, std::min(x, kMaxLayoutValue)));
        p = end;
        while (*p == ' ') ++p;
        // Numbers must be separated by commas, with spaces allowed before a comma, and strtol
        // skips spaces after one. "1 2" reads only 1, and "5,6" gives 5,6,0,0.
        if (*p != ',') break;
        ++p;
    }
    if (n == 0) return false;
    *rc = {v[0], v[1], v[2], v[3]};
    return true;
}

bool ParseSize(const std::string& value, Size* size) {
    Rect rc;
    if (!ParseRect(value, &rc)) return false;
    *size = {rc.left, rc.top};
    return true;
}

bool ParseBool(const std::string& value) {
    if (value == "1") return true;
    // Only four-character text can spell "true", so "yes" and "TRUE " with a trailing space are
    // false.
    if (value.size() != 4) return false;
    std::string lower;
    for (char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "true";
}

int ParseInt(const std::string& value, int fallback) {
    const char* p = value.c_str();
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    // Text that does not start with a number returns fallback. Trailing text is ignored, so "12px"
    // gives 12.
    if (end == p) return fallback;
    return static_cast<int>(v);
}

namespace {

// Reads name='value' (or name="value") pairs; returns false on text that is not such a list.
bool NextPair(const std::string& text, std::size_t& pos, std::string* name, std::string* value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size()) return false;
    // The name is everything from pos up to the next '=', with trailing spaces trimmed. Only a
    // single or double quote may open the value, and the same quote must close it, so an unquoted
    // "fade=200" ends the scan.
    std::size_t eq = text.find('=', pos);
    if (eq == std::string::npos) return false;
    *name = text.substr(pos, eq - pos);
    while (!name->empty() && std::isspace(static_cast<unsigned char>(name->back()))) name->pop_back();
    std::size_t q = eq + 1;
    while (q < text.size() && text[q] == ' ') ++q;
    if (q >= text.size() || (text[q] != '\'' && text[q] != '"')) return false;
    char quote = text[q];
    std::size_t close = text.find(quote, q + 1);
    if (close == std::string::npos) return false;
    *value = text.substr(q + 1, close - q - 1);
    // pos moves past the closing quote, so the next call starts at the following pair. A value may
    // contain the other kind of quote.
    pos = close + 1;
    return true;
}

}  // namespace

bool ParseImageString(const std::string& text, TImageInfo* info) {
    *info = TImageInfo{};
    // Text with no '=' anywhere is taken as a bare file name.
    if (text.find('=') == std::string::npos) {
        info->file = text;
        return !text.empty();
    }
    std::size_t pos = 0;
    std::string name, value;
    // Pairs are read up to the first malformed one, and the rest of the text is ignored. Unknown
    // names are skipped, and a repeated name keeps its last value.
    while (NextPair(text, pos, &name, &value)) {
        if (name == "file" || name == "res") {
            info->file = value;
        } else if (name == "source") {
            // hasSource is false when the value holds no number, and DrawImage then uses the whole
            // picture.
            info->hasSource = ParseRect(value, &info->source);
        } else if (name == "dest") {
            info->hasDest = ParseRect(value, &info->dest);
        } else if (name == "corner") {
            ParseRect(value, &info->corner);
        } else if (name == "fade") {
            // fade stays 255 when the value holds no number.
            info->fade = ParseInt(value, 255);
        } else if (name == "hole") {
            info->hole = ParseBool(value);
        } else if (name == "xtiled") {
            info->xtiled = ParseBool(value);
        } else if (name == "ytiled") {
            info->ytiled = ParseBool(value);
        } else if (name == "mask") {
            ParseColor(value, &info->mask);
        }
    }
    return !info->file.empty();
}

}  // namespace dui
