/*
 * Cuts a byte stream into complete top-level JSON object texts by counting braces and brackets
 * outside string literals. The partial object and its string and escape state are kept across Feed
 * calls, so an object may span reads. Once an object grows past the size limit, the stream stays
 * broken and every later Feed reports overflow.
 */
#include "JsonStream.h"

namespace lhdev {

JsonStream::Result JsonStream::Feed(const char* data, size_t size) {
    Result out;
    if (broken_) {
        out.overflow = true;
        return out;
    }
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        // At depth zero a '[' counts as noise too, so only an object can start a message.
        if (depth_ == 0) {
            // Between objects only white space belongs; anything else is noise to skip up to the next "{".
            if (c == '{') {
                current_.assign(1, c);
                depth_ = 1;
                inString_ = false;
                escape_ = false;
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\0') {
                ++out.skippedBytes;
            }
            continue;
        }
        current_ += c;
        // The limit counts the whole pending object, including bytes carried over from earlier
        // reads.
        if (current_.size() > maxMessage_) {
            broken_ = true;
            out.overflow = true;
            current_.clear();
            return out;
        }
        // Inside a string, braces do not count: in {"a":"}"} the quoted brace leaves depth at 1,
        // and only the final brace completes the message.
        if (inString_) {
            if (escape_) {
                escape_ = false;
            } else if (c == '\\') {
                escape_ = true;
            } else if (c == '"') {
                inString_ = false;
            }
            continue;
        }
        if (c == '"') {
            inString_ = true;
        } else if (c == '{' || c == '[') {
            ++depth_;
        } else if (c == '}' || c == ']') {
            // A closing bracket also lowers the depth, so the object ends at whichever closer
            // brings the count back to zero.
            if (--depth_ == 0) {
                out.messages.push_back(std::move(current_));
                current_.clear();
            }
        }
    }
    return out;
}

}  // namespace lhdev
