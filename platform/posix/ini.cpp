/*
 * Reads and writes INI-style profile files the way the classic profile functions do. Section and
 * key lookup is case-insensitive, matching quotes around values are removed, integers are parsed
 * with base prefixes and wrap-around, and returned values are cut to a fixed UTF-16 length. Each
 * call reads the whole file and Parse turns it into a Document of Sections of Lines. Every line
 * keeps its raw text, so Serialize writes untouched lines back exactly. Readers parse and return.
 * Writers go through ModifyFile, which locks a side file, re-reads, applies the change and
 * replaces the file atomically only when the change reports a difference.
 */
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>

#include "platform/fs.h"
#include "platform/posix/fd.h"
#include "platform/text.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Removes IsBlank characters from both ends.
std::string Trim(const std::string& s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// One line of the file. Entries ("key=value") are found by key; every other line (blank, comment, text
// without "=") is carried through unchanged.
struct Line {
    std::string raw;
    std::string key;  // trimmed, for entries only
    bool isEntry = false;

    std::string Value() const {
        // Only called on entries, which always contain '='. A value wrapped in matching quotes
        // loses them: a = 'x y' reads as x y, while 'x" keeps both marks.
        std::string value = Trim(raw.substr(raw.find('=') + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        return value;
    }
};

// A header and the lines under it, up to the next header.
struct Section {
    std::string name;
    std::string header;      // the "[name]" line as written
    bool hasHeader = false;  // false only for lines before the first section
    std::vector<Line> lines;
};

struct Document {
    std::vector<Section> sections;
    // Becomes CRLF once any line ended in '\r'; Serialize then ends every line with it.
    std::string eol = "\n";

    // Returns the first matching header, so a later section of the same name is never found; the
    // headerless first section is never returned.
    Section* FindSection(const std::string& name) {
        for (Section& s : sections)
            if (s.hasHeader && AsciiEqualsNoCase(s.name, name)) return &s;
        return nullptr;
    }
};

// First entry whose key matches case-insensitively.
Line* FindKey(Section& section, const std::string& key) {
    for (Line& line : section.lines)
        if (line.isEntry && AsciiEqualsNoCase(line.key, key)) return &line;
    return nullptr;
}

std::string DecodeFileText(const std::string& bytes) {
    // A UTF-8 byte-order mark is dropped. UTF-16LE is decoded pair by pair, ignoring an odd last
    // byte; any other bytes pass through as they are.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    // Files written by the classic API on Windows are UTF-16LE with a byte-order mark.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return Utf16ToUtf8(wide);
    }
    return bytes;
}

Document Parse(const std::string& bytes) {
    Document doc;
    doc.sections.emplace_back();  // lines before the first header
    std::string text = DecodeFileText(bytes);
    for (std::string& raw : SplitLines(text)) {
        // The CR is stripped from the raw text and recorded in doc.eol.
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
            doc.eol = "\r\n";
        }
        std::string trimmed = Trim(raw);
        std::size_t close = trimmed.find(']');
        // A header needs '[' first and a ']' somewhere after it: "[ Main ] ; note" names the
        // section Main and keeps the whole line as its header.
        if (!trimmed.empty() && trimmed[0] == '[' && close != std::string::npos) {
            Section section;
            section.name = Trim(trimmed.substr(1, close - 1));
            section.header = raw;
            section.hasHeader = true;
            doc.sections.push_back(std::move(section));
            continue;
        }
        Line line;
        line.raw = raw;
        // Any other line with '=' is an entry keyed by the trimmed text before the first '=';
        // lines without one stay plain text.
        std::size_t eq = raw.find('=');
        if (eq != std::string::npos) {
            line.key = Trim(raw.substr(0, eq));
            line.isEntry = true;
        }
        doc.sections.back().lines.push_back(std::move(line));
    }
    return doc;
}

std::string Serialize(const Document& doc) {
    std::string out;
    for (const Section& section : doc.sections) {
        // Every line, the last included, ends with doc.eol, so a file without a final line break
        // gains one.
        if (section.hasHeader) out += section.header + doc.eol;
        for (const Line& line : section.lines) out += line.raw + doc.eol;
    }
    // Text that begins with the bytes of a byte-order mark would be read back as another encoding (or lose
    // its first bytes); a UTF-8 mark in front keeps it UTF-8.
    auto startsWith = [&out](const char* mark, std::size_t n) {
        return out.size() >= n && out.compare(0, n, mark) == 0;
    };
    // One UTF-8 mark suffices, since DecodeFileText strips exactly one when reading back.
    if (startsWith("\xFF\xFE", 2) || startsWith("\xEF\xBB\xBF", 3)) out.insert(0, "\xEF\xBB\xBF");
    return out;
}

bool ReadDocument(const std::string& path, Document& doc) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return false;
    doc = Parse(bytes);
    return true;
}

// Rejects blank names, NUL and line breaks, and any character listed in forbidden.
bool ValidName(const std::string& name, const char* forbidden) {
    if (Trim(name).empty()) return false;
    for (char c : name)
        if (c == '\0' || c == '\r' || c == '\n') return false;
    return name.find_first_of(forbidden) == std::string::npos;
}

bool ValidSection(const std::string& section) { return ValidName(section, "[]"); }
// A key starting with '[' would be read back as a section header.
bool ValidKey(const std::string& key) { return ValidName(key, "=") && Trim(key)[0] != '['; }

// Runs a read-modify-write of the file under an exclusive lock on a side file, so two processes (or threads)
// changing different keys at once both keep their change. change returns false when nothing needs writing.
bool ModifyFile(const std::string& path, const std::function<bool(Document&)>& change) {
    if (path.empty()) return false;
    // The lock is taken on path + ".lock", which is left in place, rather than on the file itself,
    // because the atomic rename gives the file a new inode that a lock on the old one would not
    // cover.
    UniqueFd lock(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!lock) return false;
    // Blocks until the lock is free, retrying after interrupted calls.
    while (flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;

    Document doc;
    std::string bytes;
    if (ReadFile(path, bytes)) {
        doc = Parse(bytes);
    } else if (access(path.c_str(), F_OK) == 0) {
        return false;  // there but unreadable: rewriting it would throw its keys away
    } else {
        // No file yet: start from the empty headerless section Parse would have made, so
        // doc.sections is never empty.
        doc.sections.emplace_back();
    }
    // A false from change means nothing is written, which still counts as success.
    if (!change(doc)) return true;
    // The lock is released when the descriptor closes, after the rename.
    return WriteFileAtomic(path, Serialize(doc));
}

}  // namespace

int ParseProfileInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t base = 10;
    // Only a lower-case prefix switches base: "0x1F" gives 31, "0o17" gives 15, "0b101" gives 5.
    // "0X1F" gives 0 because 'X' ends the number.
    if (i + 1 < text.size() && text[i] == '0') {
        const char prefix = text[i + 1];
        base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    // Unsigned 32-bit arithmetic: a longer number wraps as the classic reader's does.
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // 36 is above every base, so a non-digit ends the number, as does a digit too large for
        // the base: "-12abc" gives -12.
        uint32_t digit = 36;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'Z') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        }
        if (digit >= base) break;
        // Overflow wraps modulo 2^32: "4294967297" gives 1.
        value = value * base + digit;
    }
    // Negation in unsigned arithmetic before the conversion, so "-0x80000000" yields INT_MIN
    // without signed overflow.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& path) {
    // Trailing spaces are dropped from the default only; a value found in the file is returned as
    // Value() gives it.
    std::string fallback = defaultValue;
    while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
    std::string result = fallback;
    Document doc;
    // An invalid section or key, a missing file, or an absent section or key all yield the trimmed
    // default.
    if (ValidSection(section) && ValidKey(key) && ReadDocument(path, doc)) {
        if (Section* s = doc.FindSection(Trim(section)))
            if (Line* line = FindKey(*s, Trim(key))) result = line->Value();
    }
    // Cut to fit the classic fixed buffer, counted in UTF-16 units.
    return Utf8TruncateUtf16Units(result, kProfileStringBuffer - 1);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    Document doc;
    if (!ValidSection(section) || !ValidKey(key) || !ReadDocument(path, doc)) return defaultValue;
    Section* s = doc.FindSection(Trim(section));
    Line* line = s ? FindKey(*s, Trim(key)) : nullptr;
    if (!line) return defaultValue;
    // The value is cut the same way the string reader cuts it before parsing, so both readers
    // agree on a long value.
    return ParseProfileInt(Utf8TruncateUtf16Units(line->Value(), kProfileStringBuffer - 1));
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path) {
    if (!ValidSection(section) || !ValidKey(key)) return false;
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    // A line break would end the entry early and let the rest of the value read as further keys or sections.
    std::string text = value.substr(0, value.find('\0'));
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';

    return ModifyFile(path, [&](Document& doc) {
        Section* s = doc.FindSection(sectionName);
        if (!s) {
            Section& last = doc.sections.back();
            // A new section is separated by one blank line from what comes before it, unless the
            // file is empty or already ends in a blank line.
            bool hasContent = doc.sections.size() > 1 || !last.lines.empty();
            bool endsBlank = !last.lines.empty() && Trim(last.lines.back().raw).empty();
            if (hasContent && !endsBlank) last.lines.push_back(Line{});
            Section added;
            added.name = sectionName;
            added.header = "[" + sectionName + "]";
            added.hasHeader = true;
            doc.sections.push_back(std::move(added));
            s = &doc.sections.back();
        }
        if (Line* line = FindKey(*s, keyName)) {
            // The key keeps its original spelling and indentation, minus blanks before '=': "
            // Name = old" becomes "  Name=new".
            std::string written = line->raw.substr(0, line->raw.find('='));
            while (!written.empty() && IsBlank(written.back())) written.pop_back();
            line->raw = written + "=" + text;
            return true;
        }
        // New keys go after the section's last entry, before the blank lines that separate it from the next.
        std::size_t at = s->lines.size();
        while (at > 0 && Trim(s->lines[at - 1].raw).empty()) --at;
        // Lines "a=1", "", "" put the new entry at index 1, directly after "a=1".
        Line line;
        line.raw = keyName + "=" + text;
        line.key = keyName;
        line.isEntry = true;
        s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return true;
    });
}

bool DeletePrivateProfileKey(const std::string& section, const std::string& key, const std::string& path) {
    if (!ValidSection(section) || !ValidKey(key)) return false;
    // No file means nothing to delete; that counts as success and no file is created.
    if (!FileExists(path)) return true;
    return ModifyFile(path, [&](Document& doc) {
        Section* s = doc.FindSection(Trim(section));
        // Returning false leaves the file unrewritten.
        if (!s) return false;
        for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
            if (it->isEntry && AsciiEqualsNoCase(it->key, Trim(key))) {
                // Only the first matching key is erased; any duplicates remain.
                s->lines.erase(it);
                return true;
            }
        }
        return false;
    });
}

bool DeletePrivateProfileSection(const std::string& section, const std::string& path) {
    if (!ValidSection(section)) return false;
    if (!FileExists(path)) return true;
    return ModifyFile(path, [&](Document& doc) {
        for (auto it = doc.sections.begin(); it != doc.sections.end(); ++it) {
            if (it->hasHeader && AsciiEqualsNoCase(it->name, Trim(section))) {
                // The header goes together with all lines under it, up to the next header; only
                // the first section of that name is removed.
                doc.sections.erase(it);
                return true;
            }
        }
        return false;
    });
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) {
    std::vector<std::string> names;
    Document doc;
    if (!ReadDocument(path, doc)) return names;
    // Names in file order, trimmed, duplicates included.
    for (const Section& s : doc.sections)
        if (s.hasHeader) names.push_back(s.name);
    return names;
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& path) {
    std::vector<std::string> keys;
    Document doc;
    if (!ValidSection(section) || !ReadDocument(path, doc)) return keys;
    // Keys as written, in file order; an entry with a blank key ("=x") is left out.
    if (Section* s = doc.FindSection(Trim(section)))
        for (const Line& line : s->lines)
            if (line.isEntry && !line.key.empty()) keys.push_back(line.key);
    return keys;
}

}  // namespace platform
