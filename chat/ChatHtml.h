#pragma once
// The room's chat lines as text, free of any window: escaping, the allow-list sanitiser for chat content, the
// script calls that hand lines to the chat and horn pages, the text table of room lines and its checked
// formatter, the notice filter, the colour words, the send line of the chat input and the routing of a
// received line. The room window (CWndRoom_Chat.cpp) only gathers inputs from its controls and calls these.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/SessionContext.h"

namespace chat {

// ---- escaping ---------------------------------------------------------------------------------------------------

// & < > " ' as entities: the text shows as itself wherever it is put in a page (element text or a quoted value).
std::string EscapeHtml(std::string_view text);
// Valid UTF-8 with every invalid sequence replaced by U+FFFD and control characters other than tab and line
// breaks removed.
std::string CleanUtf8(std::string_view text);

// A JavaScript string literal (JSON, double quotes) of a UTF-8 text: quotes, backslashes, control characters,
// U+2028 and U+2029 escaped, invalid UTF-8 replaced, so no text can end the string or the statement.
std::string JsString(std::string_view utf8);
// "name(arg1,arg2,...)" with each argument already a JavaScript literal (JsString or a number).
std::string JsCall(std::string_view function, const std::vector<std::string>& literals);

// ---- sanitiser --------------------------------------------------------------------------------------------------

struct EmoticonRecord;

struct SanitizeOptions {
    // Absolute folders, each with a trailing "/", that <img> may show pictures from (the program's
    // data/Emotions and skin folders). An image anywhere else is dropped.
    std::vector<std::string> imageRoots;
    // Known emoticon texts in the chat text become their pictures (nullptr: none).
    const std::vector<EmoticonRecord>* emoticons = nullptr;
};

// Chat content as it may reach a page: b, i, u, br, font, span and img stay (lower-case, attributes re-quoted);
// styles keep only font-family, font-size and color with plain values; font keeps face, size and color; img keeps
// width, height and a src inside one of the image roots, written as its FileUrl. Every other tag (an img from
// elsewhere too), comment or stray "<" becomes escaped text, entities are normalised, unclosed elements are closed
// at the end. The result is a fixed point: sanitising it again gives the same text.
std::string SanitizeChatHtml(std::string_view html, const SanitizeOptions& options);
// "font-family:…;font-size:…;color:…" from a style text, each declaration kept only with a plain value.
std::string FilterStyle(std::string_view style);
// True when src (an absolute path, or a percent-encoded file: URL of one) names a file inside one of the roots:
// no "." or ".." segments, no query or fragment, no control characters. The folders may hold blanks and CJK.
bool IsAllowedImageSource(std::string_view src, const std::vector<std::string>& roots);
// "file://" and the absolute path with every byte other than A-Z a-z 0-9 and "/-._~" percent-encoded, so a folder
// with blanks, CJK or quotes in its name stays one address, safe as it is in a quoted attribute and in a script
// string. Every picture the chat shows from the program folder is written this way. "" for a relative path.
std::string FileUrl(std::string_view path);

// ---- text table -------------------------------------------------------------------------------------------------

// Templates of the room's lines, numbered 1..186, read from a UTF-16 file. Entry 10 is always empty.
class ChatTextTable {
  public:
    static constexpr int kFirstEntry = 1;
    static constexpr int kLastEntry = 186;

    // Reads the file; false (and an empty table) when it cannot be read.
    bool Load(const std::string& path);
    // The same from the file's bytes (UTF-16 with or without a byte-order mark; little endian without one).
    void LoadBytes(std::string_view bytes);
    const std::u16string& TextW(int entry) const;
    const std::string& Text(int entry) const;
    void Set(int entry, const std::u16string& text);
    int Count() const;

  private:
    std::array<std::u16string, kLastEntry + 1> textW_{};
    std::array<std::string, kLastEntry + 1> text_{};
};

// The process's table, read once from "<program folder>/data/textinfo.conf" on first use.
const ChatTextTable& GetChatTextTable();
// Tests and benchmarks use a table of their own.
void SetChatTextTable(const ChatTextTable& table);

// One argument of a template: a text or a number.
struct FormatArg {
    FormatArg(std::string_view s) : isText(true), text(s) {}
    FormatArg(const char* s) : isText(true), text(s ? s : "") {}
    FormatArg(const std::string& s) : isText(true), text(s) {}
    FormatArg(int n) : number(n) {}
    FormatArg(std::int64_t n) : number(n) {}
    bool isText = false;
    std::string text;
    std::int64_t number = 0;
};

// printf-style formatting with every conversion checked against its argument: %s takes a text; %d, %i, %u, %x,
// %X and %c take a number (flags, width, precision and h/l/ll are understood). A conversion without an argument,
// one of the wrong kind or one not understood fails with a description in *error and nothing is formatted.
bool FormatTemplate(std::string_view format, const std::vector<FormatArg>& args, std::string* out, std::string* error);
// Entry of the process's table formatted with args; a failure is traced with the entry and gives "".
std::string FormatEntry(int entry, const std::vector<FormatArg>& args);
std::string FormatEntry(const ChatTextTable& table, int entry, const std::vector<FormatArg>& args);

// Text-table entries the chat writes.
inline constexpr int kEntryHint = 8;
inline constexpr int kEntryNotice = 9;
inline constexpr int kEntryPublicChat = 26;
inline constexpr int kEntryJoin = 36;
inline constexpr int kEntryGiftThanks = 42;
inline constexpr int kEntryJoinSiege = 46;
inline constexpr int kEntryWhisper = 47;

// ---- notice, colour words -----------------------------------------------------------------------------------------

// The room notice as a line body: escaped, "script"/"embed" spelled apart (any case), runs of "/" collapsed, and
// the first http(s) address made a "download://" link wherever it occurs.
std::string NoticeHtml(std::string_view notice);

struct ColorWordItem {
    const char* name;     // menu item and picture name without ".gif"
    const char* caption;  // menu caption
};
const std::array<ColorWordItem, 10>& ColorWordItems();
// True only for one of the ten names followed by ".gif".
bool IsColorWord(std::string_view content);

// ---- sending ------------------------------------------------------------------------------------------------------

struct ChatSendInput {
    std::u16string text;        // plain text of the chat input
    std::u16string targetText;  // text of "chattouser"
    bool hasTargets = false;    // the target list has items
    std::int32_t targetId = 0;  // user id of the selected item
    bool whisper = false;       // state of the whisper switch
    std::int32_t selfId = 0;
    ChatFont font;
};

struct ChatSendResult {
    enum class Action { kOwnLine, kHint, kSend };
    Action action = Action::kOwnLine;
    std::string message;  // kOwnLine, kHint: the text to show (UTF-8)
    bool clearInput = false;
    std::string line;  // kSend: the UTF-8 line for the text ring
    std::int32_t target = 0;
    bool whisper = false;
};

inline constexpr std::size_t kMaxChatUnits = 380;
extern const char* const kMsgEmptyChat;
extern const char* const kMsgNoTarget;
extern const char* const kMsgSelfTarget;
extern const char* const kMsgTooLong;
extern const char* const kMsgSelfColorWord;

// Decides what the chat input's send does and builds the line.
ChatSendResult PrepareChatSend(const ChatSendInput& input);
// Pixel size of the FONT tag for a chat font size in points (10 points: 16px).
int ChatFontPixels(int points);
// "#RRGGBB" from a "#AARRGGBB" colour text (black when it is not one).
std::string ChatFontRgb(const std::string& colour);

// ---- receiving ----------------------------------------------------------------------------------------------------

enum class ChatArea { kNone, kPublic, kOwn };
// Where a chat line goes: lines from or to the user himself to his own area whatever the shields; other public
// lines to the public area unless it is shielded; a whisper between two other users nowhere.
ChatArea RouteChatText(std::int32_t self, std::int32_t sender, std::int32_t addressee, bool whisper,
                       bool publicShielded);

// Gift thanks content "sender-addressee-gift-count-anonymous".
struct GiftThanks {
    std::int32_t sender = 0;
    std::int32_t addressee = 0;
    std::int32_t gift = 0;
    std::int32_t count = 0;
    int anonymous = 0;
};
bool ParseGiftThanks(std::string_view content, GiftThanks* out);
// The giver named by an intent 1 code ("stype-giver-…"); false when there is none.
bool ParseCodeGiver(std::string_view content, int* stype, std::int32_t* giver);

// The " (hh:mm:ss)" span and the wrapper of a chat line.
std::string ChatTimeSpan(int hour, int minute, int second);
std::string WrapChatLine(const std::string& prefix, const std::string& content, const std::string& timeSpan);

// ---- emoticons ----------------------------------------------------------------------------------------------------

struct EmoticonRecord {
    int index = 0;  // position in the file, from 0
    int group = 0;  // 0..7 appear in a tab
    std::string text;
    std::string imageFile;  // full path
};
inline constexpr int kEmoticonGroups = 8;
const std::array<const char*, kEmoticonGroups>& EmoticonGroupCaptions();
// Records of an emotions.conf (line 1 lists the groups; each further line with "=" is "group,text,file" with the
// file relative to the folder of the conf). A missing file gives none.
std::vector<EmoticonRecord> LoadEmoticons(const std::string& confPath);

}  // namespace chat
