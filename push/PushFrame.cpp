/*
 * Splits the push stream into frames and looks into frame bodies. Each frame is a fixed-size
 * header of ten decimal digits: six give the body length and four give the kind. The header is
 * followed by the body. PushFrameReader::Next fills one PushFrame per call through its read
 * callback, and any status other than kFrame ends the stream for the caller. PushBodySerial finds
 * a body's top-level "serial" value without a full JSON parse. MaskPushBody copies a body with its
 * "client" and "uuid" string values passed through MaskSecret.
 */
#include "push/PushFrame.h"

#include <cstdlib>
#include <cstring>

#include "log/Log.h"

// Every one of the ten characters must be a digit, or the header is rejected. For example,
// "0000420006" gives length 42 and kind 6.
bool ParsePushHeader(const char* header, int* length, int* kind) {
    int values[2] = {0, 0};
    const std::size_t widths[2] = {6, 4};
    std::size_t at = 0;
    for (int f = 0; f < 2; ++f) {
        for (std::size_t i = 0; i < widths[f]; ++i, ++at) {
            char c = header[at];
            if (c < '0' || c > '9') return false;
            values[f] = values[f] * 10 + (c - '0');
        }
    }
    *length = values[0];
    *kind = values[1];
    return true;
}

PushReadStatus PushFrameReader::Next(PushFrame* frame) {
    // The extra zeroed byte terminates the header, so it can be logged with %s.
    char header[kPushHeaderSize + 1] = {};
    long got = read_(header, kPushHeaderSize);
    if (got <= 0) {
        lastRead_ = got;
        LogPrint("@ERROR: recv data header len:%d", static_cast<int>(got));
        return PushReadStatus::kHeaderLost;
    }
    if (static_cast<std::size_t>(got) < kPushHeaderSize) {
        // A header in pieces is read until it is complete: dropping the pieces would lose the framing.
        LogPrint("socket recv multip len3:%d", static_cast<int>(got));
        while (static_cast<std::size_t>(got) < kPushHeaderSize) {
            long more = read_(header + got, kPushHeaderSize - static_cast<std::size_t>(got));
            if (more <= 0) {
                lastRead_ = more;
                LogPrint("@ERROR: recv data header len:%d", static_cast<int>(more));
                return PushReadStatus::kHeaderLost;
            }
            got += more;
        }
        LogPrint("new header:%s", header);
    }
    int length = 0;
    int kind = 0;
    if (!ParsePushHeader(header, &length, &kind)) {
        LogPrint("@ERROR: bad header:%s", header);
        return PushReadStatus::kBadHeader;
    }
    if (length > kPushMaxBody) {
        LogPrint("@ERROR: body size is max ,body size:%d", length);
        return PushReadStatus::kTooLarge;
    }
    frame->length = length;
    frame->kind = kind;
    // The body is sized to the header's length before the reads fill it.
    frame->body.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(length)) {
        long n = read_(&frame->body[done], static_cast<std::size_t>(length) - done);
        if (n <= 0) {
            lastRead_ = n;
            LogPrint("@ERROR: recv data body len:%d", static_cast<int>(n));
            return PushReadStatus::kBodyLost;
        }
        done += static_cast<std::size_t>(n);
    }
    // The body is cut at its first NUL byte, so a body padded with zeros keeps only its text.
    std::size_t zero = frame->body.find('\0');
    if (zero != std::string::npos) frame->body.resize(zero);
    return PushReadStatus::kFrame;
}

namespace {

// Skips a JSON string starting at its opening quote; returns the index after the closing quote.
std::size_t SkipString(const std::string& s, std::size_t i) {
    // A backslash skips the character after it, so an escaped quote does not end the string. An
    // unterminated string runs to the end of the text.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            return i + 1;
        }
    }
    return s.size();
}

std::size_t SkipSpace(const std::string& s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return i;
}

}  // namespace

// depth counts open braces and brackets, so only a key of the outermost object (depth 1) counts.
// In {"a":{"serial":5},"serial":"123x"} the inner key is skipped and the result is 123, with the
// optional quote skipped and parsing stopping at x. A missing key gives 0, and larger numbers wrap
// modulo 2^32.
std::uint32_t PushBodySerial(const std::string& body) {
    int depth = 0;
    for (std::size_t i = 0; i < body.size();) {
        char c = body[i];
        if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            --depth;
            ++i;
        } else if (c == '"') {
            std::size_t end = SkipString(body, i);
            // Keys are matched as whole quoted strings, so a key such as "serials" is not taken.
            bool isSerial = depth == 1 && end - i == 8 && body.compare(i, 8, "\"serial\"") == 0;
            i = end;
            if (!isSerial) continue;
            std::size_t v = SkipSpace(body, i);
            if (v >= body.size() || body[v] != ':') continue;
            v = SkipSpace(body, v + 1);
            if (v < body.size() && body[v] == '"') ++v;
            std::uint32_t value = 0;
            while (v < body.size() && body[v] >= '0' && body[v] <= '9') value = value * 10 + (body[v++] - '0');
            return value;
        } else {
            ++i;
        }
    }
    return 0;
}

std::string MaskPushBody(const std::string& body) {
    std::string out = body;
    for (const char* key : {"\"client\"", "\"uuid\""}) {
        std::size_t keyLen = std::strlen(key);
        // Every occurrence of each key is checked. Only one followed by ':' and a quoted string
        // value is masked, and the search resumes one character past the key.
        for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            std::size_t v = SkipSpace(out, at + keyLen);
            if (v >= out.size() || out[v] != ':') continue;
            v = SkipSpace(out, v + 1);
            if (v >= out.size() || out[v] != '"') continue;
            std::size_t end = SkipString(out, v);
            // end - v - 2 is the length of the value between its quotes.
            if (end < v + 2) continue;
            std::string masked = MaskSecret(out.substr(v + 1, end - v - 2));
            out.replace(v + 1, end - v - 2, masked);
        }
    }
    return out;
}
