/*
 * Classifies service answers as JSON envelopes and masks secrets in text written to traces.
 * ClassifyEnvelope parses the answer once into root and returns a status. ReadEnvelopeError and
 * EnvelopeErrorText then read the "error" member of that same root through jsonread.
 * MaskFormSecrets and MaskJsonSecrets share one set of secret keys and pass each secret value to
 * MaskSecret. The JSON masker scans the raw text rather than parsing it, so unparsable or cut-off
 * answers are still masked.
 */
#include "http/HttpEnvelope.h"

#include <cstdio>
#include <memory>

#include "http/JsonRead.h"
#include "log/Log.h"

// Checks run in this order: empty text, parse failure, top-level null, then a missing or null
// "error". kEnvelopeOk only means "error" is present and non-null, not that it is zero. A
// non-object root such as "[1]" gives kEnvelopeNoError because Member returns null for it.
int ClassifyEnvelope(const std::string& response, Json::Value& root) {
    root = Json::Value();
    if (response.empty()) return kEnvelopeEmpty;
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        // If the reader reports any error text, the parse counts as a failure even when parse
        // returned true. Resetting root means callers never see a partly filled value.
        if (!reader->parse(response.data(), response.data() + response.size(), &root, &errors) || !errors.empty()) {
            root = Json::Value();
            return kEnvelopeNotJson;
        }
    } catch (const std::exception&) {
        // jsoncpp throws on nesting beyond its stack limit
        root = Json::Value();
        return kEnvelopeNotJson;
    }
    if (root.isNull()) return kEnvelopeNull;
    if (jsonread::Member(root, "error").isNull()) return kEnvelopeNoError;
    return kEnvelopeOk;
}

// The text "12" and the number 12 both give 12. "1.5", true or 3000000000 give false with *code
// set to kErrorNotInteger. code may be null when only the test is wanted.
bool ReadEnvelopeError(const Json::Value& root, int* code) {
    const Json::Value& error = jsonread::Member(root, "error");
    std::int64_t value = 0;
    bool ok = false;
    if (error.isString()) {
        ok = jsonread::ParseDecimal(error.asString(), &value);
    } else if (error.isIntegral()) {
        value = jsonread::ToInt64(error);
        ok = true;
    }
    // The range is checked before the cast to int, so 3000000000 is rejected instead of wrapping.
    if (ok && (value < INT32_MIN || value > INT32_MAX)) ok = false;
    if (code) *code = ok ? static_cast<int>(value) : kErrorNotInteger;
    return ok;
}

std::string EnvelopeErrorText(const Json::Value& root) { return jsonread::ToText(jsonread::Member(root, "error")); }

namespace {

bool IsSecretKey(const std::string& key) {
    return key == "uuid" || key == "passwd" || key == "code" || key == "token" || key == "client";
}

}  // namespace

// Keys are compared as written, with no URL decoding. A pair without '=' is copied unchanged.
std::string MaskFormSecrets(const std::string& body) {
    std::string out;
    std::size_t start = 0;
    // Because the loop uses <=, a trailing '&' yields a final empty pair and the separator is
    // kept. An empty body gives an empty result.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        std::size_t eq = pair.find('=');
        if (eq != std::string::npos && IsSecretKey(pair.substr(0, eq)))
            pair = pair.substr(0, eq + 1) + MaskSecret(pair.substr(eq + 1));
        out += pair;
        if (end == body.size()) break;
        out += '&';
        start = end + 1;
    }
    return out;
}

namespace {

constexpr std::size_t kNone = std::string::npos;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(const std::string& text, std::size_t i) {
    while (i < text.size() && IsJsonSpace(text[i])) ++i;
    return i;
}

// The index of the quote that closes the string opened at `open`, stepping over escapes; kNone when the text
// ends first.
std::size_t StringEnd(const std::string& text, std::size_t open) {
    // The character after every backslash is skipped, so \" does not close the string. A backslash
    // as the last character ends the loop with kNone.
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return kNone;
}

// Example: 0xE9 becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool ReadHex4(const std::string& raw, std::size_t at, unsigned long* code) {
    // Fails when fewer than four characters remain or any of them is not hex. "00e9" gives 233.
    if (at + 4 > raw.size()) return false;
    unsigned long value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        char c = raw[k];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    *code = value;
    return true;
}

// The text of a JSON string body (between its quotes); a broken escape is kept as it stands.
std::string DecodeJsonString(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the very end is copied as it stands.
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        char e = raw[++i];
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned long code = 0;
                if (!ReadHex4(raw, i + 1, &code)) {
                    out += "\\u";
                    break;
                }
                i += 4;
                unsigned long low = 0;
                if (code >= 0xD800 && code < 0xDC00 && i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u' &&
                    ReadHex4(raw, i + 3, &low) && low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                out += e;
                break;  // \" \\ \/ and anything unknown
        }
    }
    return out;
}

// text as the body of a JSON string.
std::string EscapeJsonString(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string MaskJsonSecrets(const std::string& text) {
    // A scan that knows where every string begins and ends (escapes included), so nothing inside a value can
    // make later keys look like values or values like keys. A string followed by ":" is a key; the value of a
    // secret key, a string or a bare number, is masked and written back as a string. The rest is copied.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        std::size_t close = StringEnd(text, i);
        // An unterminated string copies the rest of the text unchanged.
        if (close == kNone) {
            out.append(text, i, kNone);
            break;
        }
        std::string key = DecodeJsonString(text.substr(i + 1, close - i - 1));
        out.append(text, i, close - i + 1);
        i = close + 1;
        std::size_t colon = SkipSpace(text, i);
        // A string not followed by ':' is a value, and a non-secret key is passed over. In both
        // cases the main loop copies what follows, including a nested object under a secret key,
        // whose own members are checked in turn.
        if (colon >= text.size() || text[colon] != ':' || !IsSecretKey(key)) continue;
        std::size_t value = SkipSpace(text, colon + 1);
        if (value >= text.size()) continue;
        if (text[value] == '"') {
            std::size_t end = StringEnd(text, value);
            // A value cut off by the end of the text is still a secret.
            std::size_t last = end == kNone ? text.size() : end;
            // This copies the whitespace and colon between the key and its value.
            out.append(text, i, value - i);
            // {"token":"abcdefghij"} becomes {"token":"ab****ij"}.
            out += '"' + EscapeJsonString(MaskSecret(DecodeJsonString(text.substr(value + 1, last - value - 1)))) + '"';
            // Moving past the closing quote means the masked value is never read as a key.
            i = end == kNone ? text.size() : end + 1;
        } else if (text[value] == '-' || (text[value] >= '0' && text[value] <= '9')) {
            std::size_t end = value;
            // A number ends at ',', '}', ']' or whitespace: {"code": -12345678901} becomes
            // {"code": "-1****01"}. Values such as true, null, objects or arrays fall through and
            // are copied by the main loop.
            while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
                   !IsJsonSpace(text[end]))
                ++end;
            out.append(text, i, value - i);
            out += '"' + EscapeJsonString(MaskSecret(text.substr(value, end - value))) + '"';
            i = end;
        }
    }
    return out;
}
