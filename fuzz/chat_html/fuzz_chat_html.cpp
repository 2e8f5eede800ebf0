// Feeds arbitrary bytes as chat content to the sanitiser: the result must be a fixed point (sanitising it again
// changes nothing) and hold only the allowed tags and attributes; the script-argument encoder must give a
// literal that no byte can leave.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chat/ChatHtml.h"

namespace {

// Tag names the sanitiser may emit; CheckShape aborts on any opening or closing tag whose name is
// not listed here.
const char* const kTags[] = {"b", "i", "u", "br", "font", "span", "img"};
const char* const kAttributes[] = {"src", "width", "height", "face", "size", "color", "style"};

// Linear search over the first n names. It returns false when n is zero.
bool OneOf(const std::string& name, const char* const* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (name == list[i]) return true;
    return false;
}

// Walks the sanitiser's own output form: tags are "<name( attr=\"value\")*>" or "</name>", text has no "<" or ">".
void CheckShape(const std::string& html) {
    // Text characters are skipped one by one. Each '<' starts a tag that runs to the next '>', and
    // a '<' with no '>' after it aborts.
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        // Outside a tag, a bare '>' or '"' means the output still holds markup characters that
        // were not escaped.
        if (c == '>' || c == '"') std::abort();
        if (c != '<') {
            ++i;
            continue;
        }
        std::size_t end = html.find('>', i);
        if (end == std::string::npos) std::abort();
        std::string tag = html.substr(i + 1, end - i - 1);
        bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.erase(0, 1);
        // The name runs up to the first space. When there is no space, substr with npos takes the
        // whole tag.
        std::size_t space = tag.find(' ');
        std::string name = tag.substr(0, space);
        if (!OneOf(name, kTags, sizeof kTags / sizeof *kTags)) std::abort();
        std::size_t at = space;
        // For example, in the tag `font color="red"` the space is at 4 and "=\"" at 10. That gives
        // attr "color" and value "red", and then at becomes npos because the closing quote ends
        // the tag.
        while (at != std::string::npos) {
            if (closing) std::abort();
            std::size_t eq = tag.find("=\"", at);
            if (eq == std::string::npos) std::abort();
            std::string attr = tag.substr(at + 1, eq - at - 1);
            if (!OneOf(attr, kAttributes, sizeof kAttributes / sizeof *kAttributes)) std::abort();
            std::size_t close = tag.find('"', eq + 2);
            if (close == std::string::npos) std::abort();
            std::string value = tag.substr(eq + 2, close - eq - 2);
            if (value.find('<') != std::string::npos ||
                value.find(':') != std::string::npos && attr != "style" && value.rfind("file:///", 0) != 0) {
                std::abort();
            }
            at = close + 1 < tag.size() ? close + 1 : std::string::npos;
            // After a value's closing quote there must be a space before the next attribute, or
            // the tag must end.
            if (at != std::string::npos && tag[at] != ' ') std::abort();
        }
        i = end + 1;
    }
}

// Checks the literal from JsString. It must be wrapped in double quotes, and inside them there may
// be no control character, no unescaped quote and no raw separator.
void CheckLiteral(const std::string& literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') std::abort();
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(literal[i]);
        if (c < 0x20 || c == '"') std::abort();
        if (c == '\\') {
            ++i;  // an escape takes the next character with it
            continue;
        }
        // The bytes E2 80 A8 and E2 80 A9 are U+2028 and U+2029 in UTF-8. These end a line inside
        // a JavaScript string literal.
        if (c == 0xE2 && i + 2 < literal.size() && static_cast<unsigned char>(literal[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(literal[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(literal[i + 2]) == 0xA9)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    static const std::vector<chat::EmoticonRecord> kEmoticons = {{0, 0, "[微笑]", "/opt/lh/data/Emotions/a.png"},
                                                                 {1, 0, "/:)", "/opt/lh/data/Emotions/b.png"}};
    chat::SanitizeOptions options;
    options.imageRoots = {"/opt/lh/data/Emotions/", "/opt/lh/skin/"};
    // An odd input size turns the emoticon table on, so inputs are run both with and without it.
    options.emoticons = size % 2 ? &kEmoticons : nullptr;
    std::string once = chat::SanitizeChatHtml(input, options);
    CheckShape(once);
    // The second pass runs without emoticons, so the fixed-point check compares the output with
    // plain sanitising.
    chat::SanitizeOptions plain = options;
    plain.emoticons = nullptr;
    if (chat::SanitizeChatHtml(once, plain) != once) std::abort();
    CheckLiteral(chat::JsString(input));
    // Notice HTML built from the raw input must also come out of the sanitiser in the allowed
    // shape.
    CheckShape(chat::SanitizeChatHtml(chat::NoticeHtml(input), options));
    return 0;
}
