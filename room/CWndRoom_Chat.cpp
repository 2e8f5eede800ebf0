// The room's chat: the single output path to the chat and horn pages, hints, the chat events, the system lines
// and the chat input with its font, options, colour words and emoticons. Line texts are built by room/ChatHtml;
// this file gathers what they need from the room and its controls.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "browser/CCefBrowserUI.h"
#include "chat/ChatHtml.h"
#include "config/ConfigFile.h"
#include "config/TConfig.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/UIColorDialog.h"
#include "dui/UIlib.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "push/PushMessages.h"
#include "room/CWndRoom.h"
#include "ui/MenuStore.h"

namespace {

// WriteChat hands text of this type to the page unchanged and wraps any other type in the fqcstyle
// div. WriteChatLine's fallback also uses it, so the wrapped line from chat::WrapChatLine reaches
// the page without another div.
constexpr int kTypeAsIs = 20;
// WriteHint cuts a hint to this many UTF-16 units before escaping it, so the limit counts
// characters as the page sees them, not UTF-8 bytes.
constexpr std::size_t kHintUnits = 2000;
constexpr std::size_t kPageBatch = 500;  // lines per call of the page; the page cleans each call in one pass
// ShowGiftThanks drops a thanks that follows the last shown one by this many ms or less. For
// example, with the last shown at 10000, one at 10800 or at 11000 is dropped and one at 11001 is
// shown.
constexpr int kThanksGapMs = 1000;

// The face names InitChatInput offers in "combo_font_name". A saved face that is not among them
// and is not empty is inserted in front of them.
const char* const kChatFaces[] = {"微软雅黑", "宋体", "黑体", "楷体", "仿宋", "Arial", "Tahoma", "Verdana"};
// The sizes offered in "combo_font_size", compared as text. A saved size that is not among them is
// appended, so a saved 15 lists as …, 22, 24, 15.
const int kChatSizes[] = {9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24};

// Steady clock, so a change of the wall clock does not shorten or lengthen the thanks gap. Only
// differences of two values mean anything.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The local hour, minute and second of now as chat::ChatTimeSpan formats them. This is the time
// part closing chat lines and colour words.
std::string TimeSpanNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return chat::ChatTimeSpan(local.tm_hour, local.tm_min, local.tm_sec);
}

// Parses a user id that callers treat as 0 = nobody or everybody. An empty text, more than 10
// characters, any non-digit or a value above 0x7FFFFFFF gives 0. For example, "123" gives 123,
// while "-5", "12a" and "2147483648" each give 0.
std::int32_t IdOf(const std::string& text) {
    if (text.empty() || text.size() > 10) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    // Ten digits at most always fit a long long, so atoll cannot overflow here.
    long long value = std::atoll(text.c_str());
    return value <= 0x7FFFFFFF ? static_cast<std::int32_t>(value) : 0;
}

// Built once, at the first call; the function-local static makes that initialisation happen only
// once. Pictures in sanitized chat may come only from the emotions folder under the program folder
// and from the skin folder. Working paths read at that first call stay for the process.
const chat::SanitizeOptions& ChatSanitizeOptions() {
    static const chat::SanitizeOptions options = [] {
        chat::SanitizeOptions o;
        WorkingPaths paths = GetWorkingPaths();
        o.imageRoots = {paths.programFolder + "/data/Emotions/", paths.skinFolder + "/"};
        o.emoticons = &UIWndFace::Records();
        return o;
    }();
    return options;
}

// The skin folder as the start of a picture address in a line ("<skin>/chat/notice.png" and the like).
std::string SkinUrl() { return chat::FileUrl(GetWorkingPaths().skinFolder); }

// Cleans invalid UTF-8 first and escapes second, so every name or text put through it lands in a
// line as plain text.
std::string Escaped(const std::string& text) { return chat::EscapeHtml(chat::CleanUtf8(text)); }

}  // namespace

std::string CWndRoom::LevelPicture(const MemberInfo& user) const {
    // The icon was downloaded under its file name; the catalog holds its full address.
    return chat::FileUrl(LevelIcon(user.role, user.level));
}

// ---- output -----------------------------------------------------------------------------------------------------

void CWndRoom::WriteChat(int type, const std::string& text, int kind) {
    // An empty text writes nothing, whatever the kind.
    if (text.empty()) return;
    // For example, type 2 with "abc" gives "<div class=fqcstyle>abc</div>", while type 20 keeps
    // "abc".
    std::string line = type == kTypeAsIs ? text : "<div class=fqcstyle>" + text + "</div>";
    // The flag is 1 only for type 1 into the own area. Hints, which are type 2 into kind 2, carry
    // 0.
    int flag = kind == 2 && type == 1 ? 1 : 0;
    // The horn page takes its lines through lhRender on the speaker browser. The sink, when set,
    // gets them first, even without a browser.
    if (kind == 4) {
        if (chatLineSink_) return chatLineSink_(kind, flag, line);
        if (speakerBrowser_) speakerBrowser_->CallWhenLoadedBatched("lhRender", chat::JsString(line), kPageBatch);
        return;
    }
    // Any other kind, for example 6, is dropped without a trace.
    if (kind != 1 && kind != 2 && kind != 3 && kind != 5 && kind != 7) return;
    // The sink takes precedence over the browser, so tests see every line even without browsers.
    // For kinds 3 and 7 it receives the script text.
    if (chatLineSink_) return chatLineSink_(kind, flag, line);
    if (!chatBrowser_) return;
    if (kind == 3 || kind == 7) {
        // The text is the script itself (built by its caller with JsCall).
        chatBrowser_->ExecuteJavaScriptWhenLoaded(line);
        return;
    }
    // Kinds 1, 2 and 5 go to the chat page as one lhLines item [kind,"line",flag], up to
    // kPageBatch items per call. For example, kind 1, line x and flag 0 give [1,"x",0].
    chatBrowser_->CallWhenLoadedBatched(
        "lhLines", "[" + std::to_string(kind) + "," + chat::JsString(line) + "," + std::to_string(flag) + "]",
        kPageBatch);
}

void CWndRoom::WriteChatLine(int kind, const std::string& prefix, const std::string& content,
                             const std::string& timeSpan) {
    // With a sink, without a chat browser, or for a kind other than 1 or 2, the whole wrapped line
    // goes through WriteChat. Tests and other kinds therefore see exactly the text the pieces
    // would build.
    if (chatLineSink_ || !chatBrowser_ || (kind != 1 && kind != 2)) {
        WriteChat(kTypeAsIs, chat::WrapChatLine(prefix, content, timeSpan), kind);
        return;
    }
    // The empty frame of WrapChatLine, quoted once per process. The item becomes
    // [kind,[frame,"prefix","content","timeSpan"],0]. Its flag is 0, as WriteChat gives for type
    // 20.
    static const std::string frame = chat::JsString(chat::WrapChatLine("", "", ""));
    std::string item = "[" + std::to_string(kind) + ",[" + frame;
    // The pieces go in WrapChatLine's argument order: prefix, content, time span.
    for (const std::string* piece : {&prefix, &content, &timeSpan}) {
        item += ',';
        item += chat::JsString(*piece);
    }
    item += "],0]";
    chatBrowser_->CallWhenLoadedBatched("lhLines", item, kPageBatch);
}

void CWndRoom::WriteHint(const std::string& text) {
    // The text is cut first, then escaped and formatted into the hint entry, then written as type
    // 2 into the own area. There it is wrapped in the fqcstyle div with flag 0.
    std::string cut = platform::Utf8TruncateUtf16Units(text, kHintUnits);
    std::string line = chat::FormatEntry(chat::kEntryHint, {Escaped(cut)});
    WriteChat(2, line, 2);
}

void CWndRoom::OnChatPageReady(const std::string& url) {
    LogDebug("%s room:%d url:%s", "CWndRoom::OnChatPageReady", roomId_, url.c_str());
}

// Scripts still queued for either page are discarded, so a pooled page shows nothing of the old
// room. The thanks gap restarts, so the first thanks in the next room is shown. chatInputReady_
// stays set, so InitChatInput runs once per page object.
void CWndRoom::ResetChat() {
    if (chatBrowser_) chatBrowser_->DiscardPageScripts();
    if (speakerBrowser_) speakerBrowser_->DiscardPageScripts();
    lastThanksMs_ = -1;
    if (facePanel_ && !facePanel_->IsClosed()) facePanel_->Close(0);
}

// ---- receiving --------------------------------------------------------------------------------------------------

void CWndRoom::OnRoomChatText(const PushRecord& record) {
    // The text comes from the data work's slot in word1. Fields A to D carry sender, addressee,
    // whisper and intent. word0 selects plain chat (0) or a colour word (2); any other subtype
    // writes nothing but may still flash the hall.
    const PushPayload& payload = record.payload;
    PushText text;
    CDataWork* data = GetDataWork();
    // Without the data work, or when it cannot give the slot's text, the event is dropped with a
    // log.
    if (!data || !data->GetText(payload.word1, &text)) {
        LogPrint("room:%d chat text %d empty", roomId_, payload.word1);
        return;
    }
    std::string content = platform::Utf16ToUtf8(text.text);
    std::int32_t sender = IdOf(payload.A());
    std::int32_t addressee = IdOf(payload.B());
    bool whisper = IdOf(payload.C()) != 0;
    // A non-numeric intent parses as 0 and falls to plain chat.
    int intent = std::atoi(payload.D().c_str());
    int subType = payload.word0;
    if (subType == 0) {
        if (intent == 1) {
            int stype = 0;
            std::int32_t giver = 0;
            // A code names its giver; only the giver himself may bring his lucky or blind-box line to the room.
            if (!chat::ParseCodeGiver(content, &stype, &giver) || giver != sender) {
                LogPrint("%s code from:%d names giver:%d, dropped", "CWndRoom::OnRoomChatText", sender, giver);
            } else if (stype == 60) {
                LogPrint("%s stype:%d --->ZBLuckyInfo", "CWndRoom::OnRoomChatText", stype);
                // Only the part after the first '-' is passed. Without a '-', find gives npos,
                // npos + 1 wraps to 0, and the whole content is passed.
                ShowLuckyLine(content.substr(content.find('-') + 1), 1);
            } else if (stype == 62 || stype == 63) {
                LogPrint("%s stype:%d --->ZBBlindBox", "CWndRoom::OnRoomChatText", stype);
                ShowBlindBoxLine(content, 1);
            }
        } else if (intent == 2) {
            ShowGiftThanks(sender, content);
        } else {
            WriteChatText(sender, addressee, whisper, content);
        }
    } else if (subType == 2) {
        WriteColorWord(content, sender, addressee);
    }
    // The hall flashes for any line addressed to the user himself, whether it was shown or
    // dropped. A line to everybody (0) never flashes it.
    if (addressee != 0 && addressee == SelfUserId()) {
        platform::PostMessage(GetSessionContext()->hallWindow.load(), WM_HALL_COMMAND, HALL_CMD_FLASH, 0);
    }
}

// The sender must be one of the room's users, or the line is dropped. chat::RouteChatText picks
// the area from self, sender, addressee, whisper and the hide-public-chat option; kNone writes
// nothing.
void CWndRoom::WriteChatText(std::int32_t sender, std::int32_t addressee, bool whisper, const std::string& content) {
    std::int32_t self = SelfUserId();
    const RoomUser* from = FindUser(sender);
    if (!from) {
        LogPrint("FindUserObj is null UserID:%d  line %d, in func  %s()", sender, __LINE__, "WriteChatText");
        return;
    }
    chat::ChatArea area = chat::RouteChatText(self, sender, addressee, whisper,
                                              GetSessionContext()->RoomOptionOn(RoomOption::HidePublicChat));
    if (whisper) {
        // Whisper text stays out of the trace: who and how long only.
        LogDebug("%s whisper from:%d to:%d length:%zu", "CWndRoom::WriteChatText", sender, addressee, content.size());
    }
    if (area == chat::ChatArea::kNone) return;
    const MemberInfo s = from->ToMemberInfo();
    const RoomUser* to = addressee != 0 ? FindUser(addressee) : nullptr;
    bool toPresent = to != nullptr;
    // To everybody the name is the literal word for all. For an addressee not in the room the name
    // is empty and the alias is his bare id, so addressee 4321 gives name "" and alias "4321".
    std::string toName = addressee == 0 ? "大家" : toPresent ? Escaped(to->nickname.str()) : std::string();
    std::string toPicture = toPresent ? LevelPicture(to->ToMemberInfo()) : std::string();
    std::string toAlias = toPresent        ? Escaped(to->alias.str())
                          : addressee == 0 ? std::string()
                                           : std::to_string(addressee);
    std::string prefix;
    if (whisper) {
        // The whisper entry takes thirteen fields; the empty strings fill slots the entry leaves
        // blank.
        prefix = chat::FormatEntry(chat::kEntryWhisper,
                                   {"", LevelPicture(s), "", sender, Escaped(s.nickname.str()), Escaped(s.alias.str()),
                                    "", toPicture, "", addressee, toName, toAlias, "悄悄的"});
    } else {
        prefix =
            chat::FormatEntry(chat::kEntryPublicChat, {LevelPicture(s), sender, Escaped(s.nickname.str()),
                                                       Escaped(s.alias.str()), toPicture, addressee, toName, toAlias});
    }
    // An empty prefix, meaning the entry could not be formatted, drops the line.
    if (prefix.empty()) return;
    // Peer content passes the sanitizer's allow-list before it reaches the page. Own-area lines go
    // as kind 2, all others as kind 1.
    WriteChatLine(area == chat::ChatArea::kOwn ? 2 : 1, prefix, chat::SanitizeChatHtml(content, ChatSanitizeOptions()),
                  TimeSpanNow());
}

// Dropped entirely when the hide-colour-words option is on. An unknown sender is shown as "神秘人",
// and an absent addressee by his id. The line goes to the public area wrapped in the fqcstyle div.
void CWndRoom::WriteColorWord(const std::string& content, std::int32_t sender, std::int32_t addressee) {
    if (GetSessionContext()->RoomOptionOn(RoomOption::HideColorWords)) return;
    // The name becomes part of a picture path: only the menu's own names are shown.
    if (!chat::IsColorWord(content)) {
        LogPrint("%s colour word from:%d not known, dropped", "CWndRoom::WriteColorWord", sender);
        return;
    }
    const RoomUser* from = FindUser(sender);
    std::string fromName = from ? Escaped(from->nickname.str()) : "神秘人";
    std::string toName = "大家";
    if (addressee != 0) {
        const RoomUser* to = FindUser(addressee);
        toName = to ? Escaped(to->nickname.str()) : std::to_string(addressee);
    }
    std::string line = "<span class=\"colorword\">" + fromName + "(" + std::to_string(sender) + ") 对 " + toName +
                       " 说：</span><IMG src=\"" +
                       chat::FileUrl(GetWorkingPaths().skinFolder + "/colorworld/" + content) + "\">" + TimeSpanNow();
    WriteChat(2, line, 1);
}

void CWndRoom::ShowGiftThanks(std::int32_t sender, const std::string& content) {
    chat::GiftThanks thanks;
    // Steps in order: parse, giver check, both users present and the gift known, the time gap,
    // then the hide-private-chat option.
    if (!chat::ParseGiftThanks(content, &thanks)) {
        LogPrint("%s thanks from:%d not readable", "CWndRoom::ShowGiftThanks", sender);
        return;
    }
    // Only the giver may thank in his own name: a line naming somebody else is not shown.
    if (thanks.sender != sender) {
        LogPrint("%s thanks from:%d names giver:%d, dropped", "CWndRoom::ShowGiftThanks", sender, thanks.sender);
        return;
    }
    const RoomUser* from = FindUser(thanks.sender);
    const RoomUser* to = FindUser(thanks.addressee);
    GiftRecord gift;
    if (!from || !to || !GetSessionContext()->FindGift(thanks.gift, &gift)) return;
    std::int64_t now = NowMs();
    // With the last thanks at 10000 and now at 10800, this one is dropped. -1 means none was shown
    // yet.
    if (lastThanksMs_ >= 0 && now - lastThanksMs_ <= kThanksGapMs) return;
    // The time is taken before the hide-private-chat check, so a thanks hidden by that option
    // still starts a new gap.
    lastThanksMs_ = now;
    std::string giftName = Escaped(gift.name.str());
    std::string line;
    // An anonymous thanks names only the addressee. The line is formatted into 512 bytes, so
    // anything longer is cut to 511 bytes.
    if (thanks.anonymous == 1) {
        char buf[512];
        std::string target = Escaped(to->nickname.str()) + "(" + std::to_string(thanks.addressee) + ")";
        std::snprintf(
            buf, sizeof buf,
            "<SPAN style=\"FONT-FAMILY:微软雅黑 FONT-SIZE: 13px; COLOR:#4B0082\">神秘人 送给%s %d 个%s </SPAN>",
            target.c_str(), thanks.count, giftName.c_str());
        line = buf;
    } else {
        line =
            chat::FormatEntry(chat::kEntryGiftThanks, {thanks.sender, Escaped(from->nickname.str()), thanks.addressee,
                                                       Escaped(to->nickname.str()), thanks.count, giftName});
    }
    if (GetSessionContext()->RoomOptionOn(RoomOption::HidePrivateChat)) return;
    WriteChat(2, line, 2);
}

void CWndRoom::ShowLuckyLine(const std::string& text, int fromChat) {
    // Both gift lines only log their origin and length, never the text.
    LogPrint("%s room:%d from chat:%d length:%zu", "CWndRoom::ShowLuckyLine", roomId_, fromChat, text.size());
}

void CWndRoom::ShowBlindBoxLine(const std::string& text, int fromChat) {
    LogPrint("%s room:%d from chat:%d length:%zu", "CWndRoom::ShowBlindBoxLine", roomId_, fromChat, text.size());
}

void CWndRoom::OnRoomWelcomInfo(const PushRecord& record) {
    LogPrint("%s room:%d from:%s", "CWndRoom::OnRoomWelcomInfo", roomId_, record.payload.A().c_str());
}

// The service's word to this user alone (a refused line: "您已被禁言", …): a hint in his own area.
void CWndRoom::OnRoomBroadcast(const PushRecord& record) {
    LogPrint("%s room:%d", "CWndRoom::OnRoomBroadcast", roomId_);
    std::string text = record.payload.A();
    // An empty text shows nothing.
    if (!text.empty()) WriteHint(text);
}

// ---- system lines -----------------------------------------------------------------------------------------------

void CWndRoom::_HintInMsg(const MemberInfo& user) {
    // A stealth user gets no join line, and the hide-in-out option suppresses the line for
    // everybody.
    if (user.stealth) return;
    if (GetSessionContext()->RoomOptionOn(RoomOption::HideInOutMsg)) {
        LogPrint("%s check power shiledInOutMsg return", "CWndRoom::_HintInMsg");
        return;
    }
    std::string name = Escaped(user.nickname.str());
    std::string line;
    // Throne 1 shows the king picture and 2 the queen picture, with the siege entry taking the
    // user id three times. Every other value gets the plain join entry.
    if (user.throne == 1 || user.throne == 2) {
        line =
            chat::FormatEntry(chat::kEntryJoinSiege, {SkinUrl(), user.throne == 1 ? "king.png" : "queen.png",
                                                      LevelPicture(user), user.userId, name, user.userId, user.userId});
    } else {
        line = chat::FormatEntry(chat::kEntryJoin, {LevelPicture(user), user.userId, name});
    }
    WriteChat(2, line, 1);
}

void CWndRoom::ShowSelfWelcome() {
    LogPrint("welcommon self into room:%d", roomId_);
    // The user's own join line comes first, when he is in the room. The room's greeting follows in
    // his own area, as from the room itself.
    if (const RoomUser* self = FindUser(SelfUserId())) _HintInMsg(self->ToMemberInfo());
    RoomEntry entry;
    if (!GetSessionContext()->CopyRoom(roomId_, &entry)) return;
    std::string greeting = std::string(chat::CleanUtf8(platform::Utf16ToUtf8(entry.greeting)));
    // A greeting of only spaces, tabs or line breaks shows nothing.
    if (greeting.find_first_not_of(" \t\r\n") == std::string::npos) return;
    std::string line = "<div>" + Escaped(info_.name.str()) + "(" + std::to_string(roomId_) + ") 悄悄对你说:<b>" +
                       chat::EscapeHtml(greeting) + "</b><br></div>";
    WriteChat(2, line, 2);
}

void CWndRoom::ShowRoomNotice() {
    LogPrint("Room Notice into room:%d", roomId_);
    RoomEntry entry;
    // Without the room's entry in the session, or with an empty notice, nothing is shown; so also
    // when NoticeHtml returns nothing.
    if (!GetSessionContext()->CopyRoom(roomId_, &entry) || entry.notice.empty()) return;
    std::string notice = chat::NoticeHtml(platform::Utf16ToUtf8(entry.notice));
    if (notice.empty()) return;
    WriteChat(2, chat::FormatEntry(chat::kEntryNotice, {SkinUrl(), notice}), 1);
}

void CWndRoom::ShowMarquee() {
    // The service's line may carry styling; it passes the same allow-list as peer chat.
    std::string text = chat::SanitizeChatHtml(GetSessionContext()->MarqueeText(), ChatSanitizeOptions());
    // Type 3 is not 20, so the text is wrapped in the fqcstyle div. Kind 5 reaches the chat page
    // as an lhLines item, not as a script.
    if (!text.empty()) WriteChat(3, text, 5);
}

void CWndRoom::ShowPeriodicHint() {
    std::string hint = GetSessionContext()->PeriodicHint();
    if (hint.empty()) return;
    // Kind 4: the hint goes to the horn page through lhRender.
    WriteChat(2, chat::FormatEntry(chat::kEntryHint, {Escaped(hint)}), 4);
}

// ---- input ------------------------------------------------------------------------------------------------------

std::int32_t CWndRoom::SelectedChatTarget() {
    // No combo, no selection or non-numeric user data gives 0, meaning everybody.
    auto* targets = dynamic_cast<dui::CComboUI*>(m_pm.FindControl("chattouser"));
    if (!targets || targets->GetCurSel() < 0) return 0;
    dui::CControlUI* item = targets->GetItemAt(targets->GetCurSel());
    return item ? IdOf(item->GetUserData()) : 0;
}

// chat::PrepareChatSend decides whether the input is sent, answered with an own-area line, or
// answered with a hint. The block reason is asked only for a send, and a send that cannot go out
// keeps the text in the input.
void CWndRoom::SendChatLine() {
    auto* edit = dynamic_cast<dui::CRichEditUI*>(m_pm.FindControl("chat_richedit"));
    auto* targets = dynamic_cast<dui::CComboUI*>(m_pm.FindControl("chattouser"));
    if (!edit) return;
    SessionContext* context = GetSessionContext();
    chat::ChatSendInput input;
    input.text = platform::Utf8ToUtf16(edit->GetText());
    input.targetText = targets ? platform::Utf8ToUtf16(targets->GetText()) : std::u16string();
    input.hasTargets = targets && targets->GetCount() > 0;
    input.targetId = SelectedChatTarget();
    auto* whisper = dynamic_cast<dui::COptionUI*>(m_pm.FindControl("btnwhisper"));
    input.whisper = whisper && whisper->IsSelected();
    input.selfId = SelfUserId();
    input.font = context->chatFont;
    chat::ChatSendResult result = chat::PrepareChatSend(input);
    // A line that cannot go out now stays in the input, so Return sends it once the room is back.
    auto keepUnsent = [&](const std::string& why) {
        LogPrint("room:%d chat line not sent: %s", roomId_, why.c_str());
        WriteHint(why + "，消息未发送，已保留在输入框中；重新进入房间后按回车发送");
        edit->SetFocus();
    };
    std::string blocked = result.action == chat::ChatSendResult::Action::kSend ? ChatBlockedReason() : "";
    if (!blocked.empty()) return keepUnsent(blocked);
    bool sent = true;
    if (result.action == chat::ChatSendResult::Action::kSend) {
        if (chatSendSink_) {
            chatSendSink_(result.line, result.target, result.whisper ? 1 : 0);
        } else {
            // The line travels through the HTTP worker's text ring, as every long text the room sends does.
            CHttpWork* http = CHttpWork::GetInstance();
            // The line goes into the HTTP worker's text ring, and SendChatMessage takes it from
            // its slot. A result of 0 counts as sent; anything else keeps the line with the
            // disconnected hint.
            int slot = http->PushText(result.line);
            sent = SendChatMessage(http->GetText(slot), 0, result.target, result.whisper ? 1 : 0, 0, roomId_) == 0;
        }
    }
    if (!sent) return keepUnsent("网络已断开");
    if (result.clearInput) {
        edit->SetText("");
        edit->SetFocus();
    }
    // A sent line writes nothing locally here; only the own-line and hint actions write something.
    switch (result.action) {
        case chat::ChatSendResult::Action::kOwnLine:
            WriteChat(2, result.message, 2);
            return;
        case chat::ChatSendResult::Action::kHint:
            WriteHint(result.message);
            return;
        case chat::ChatSendResult::Action::kSend:
            return;
    }
}

// A colour word to oneself is refused with a hint. Target 0 sends it to everybody.
void CWndRoom::SendColorWord(const std::string& name) {
    std::int32_t target = SelectedChatTarget();
    if (target != 0 && target == SelfUserId()) {
        WriteHint(chat::kMsgSelfColorWord);
        return;
    }
    tagRequestData data;
    data.szAccount.Set(std::to_string(roomId_));
    data.szSerial.Set(std::to_string(target));
    data.nValue1 = 0;
    // The request carries 2 as nValue2, the same value OnRoomChatText's word0 uses for a colour
    // word.
    data.nValue2 = 2;
    data.szText.Set("0");
    // The picture name with ".gif" goes into the text ring, and the request carries its slot
    // number as text.
    data.szParam.Set(std::to_string(CHttpWork::GetInstance()->PushText(name + ".gif")));
    Queue(REQ_SEND_CHAT_TEXT, data);
}

void CWndRoom::InitChatInput() {
    // The guard is set before any work, so the set-up runs once per page object even if called
    // again during it.
    if (chatInputReady_) return;
    chatInputReady_ = true;
    const ChatFont& font = GetSessionContext()->chatFont;
    auto fill = [&](const char* name, const std::vector<std::string>& texts, const std::string& current) {
        auto* combo = dynamic_cast<dui::CComboUI*>(m_pm.FindControl(name));
        if (!combo) return;
        combo->RemoveAll();
        int selected = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto* item = new dui::CListLabelElementUI;
            item->SetText(texts[i]);
            item->SetUserData(texts[i]);
            item->SetFixedHeight(static_cast<int>(22 * Scale()));
            combo->Add(item);
            // The item whose text equals the saved value is selected; with no match the first item
            // is, for example an empty saved face selects the first listed face.
            if (texts[i] == current) selected = static_cast<int>(i);
        }
        combo->SelectItem(selected);
    };
    std::vector<std::string> faces(std::begin(kChatFaces), std::end(kChatFaces));
    if (std::find(faces.begin(), faces.end(), font.face) == faces.end() && !font.face.empty())
        faces.insert(faces.begin(), font.face);
    std::vector<std::string> sizes;
    for (int size : kChatSizes) sizes.push_back(std::to_string(size));
    if (std::find(sizes.begin(), sizes.end(), std::to_string(font.size)) == sizes.end())
        sizes.push_back(std::to_string(font.size));
    fill("combo_font_name", faces, font.face);
    fill("combo_font_size", sizes, std::to_string(font.size));
    auto select = [&](const char* name, bool on) {
        if (auto* option = dynamic_cast<dui::COptionUI*>(m_pm.FindControl(name))) option->Selected(on, false);
    };
    select("btn_font_bold", font.bold);
    select("btn_font_italic", font.italic);
    select("btn_font_uline", font.underline);
    std::uint32_t colour = 0;
    if (dui::ParseColor(font.colour, &colour)) {
        if (dui::CControlUI* button = m_pm.FindControl("btn_font_color")) button->SetBkColor(colour);
    }
    // The font is applied and saved once the combos, options and colour button show it.
    ApplyChatFont();
}

// Reads the combos back into the session's font, ignoring an empty face or a size that does not
// parse above 0, then sets the input's format. The font is saved per user only while the self id
// is nonzero.
void CWndRoom::ApplyChatFont() {
    SessionContext* context = GetSessionContext();
    ChatFont& font = context->chatFont;
    auto* faceCombo = dynamic_cast<dui::CComboUI*>(m_pm.FindControl("combo_font_name"));
    auto* sizeCombo = dynamic_cast<dui::CComboUI*>(m_pm.FindControl("combo_font_size"));
    if (faceCombo && !faceCombo->GetText().empty()) font.face = faceCombo->GetText();
    if (sizeCombo && std::atoi(sizeCombo->GetText().c_str()) > 0) font.size = std::atoi(sizeCombo->GetText().c_str());
    if (auto* edit = dynamic_cast<dui::CRichEditUI*>(m_pm.FindControl("chat_richedit"))) {
        edit->SetCharFormat(font.face, font.size, font.bold, font.italic, font.underline);
        if (!font.colour.empty()) edit->SetAttribute("textcolor", font.colour);
    }
    if (context->SelfUserId() != 0) TConfig::writeChatFont(context->SelfUserId(), font);
}

// The control's top-left or bottom-left in screen coordinates. A missing control gives the page's
// client origin.
dui::Point CWndRoom::ScreenPointOf(const std::string& control, bool top) {
    dui::CControlUI* button = m_pm.FindControl(control);
    if (!button) return ClientToScreen({0, 0});
    const dui::Rect& rc = button->GetPos();
    return ClientToScreen({rc.left, top ? rc.top : rc.bottom});
}

void CWndRoom::ShowChatMenu(const std::string& section, const std::string& button) {
    std::vector<MenuItem> items = GetMenuItems(section);
    SessionContext* context = GetSessionContext();
    // Every item is enabled. In the chat input's menu, an item bound to a room option shows that
    // option's current state as its check.
    if (section == "room_chatinput") {
        for (MenuItem& item : items) {
            item.enabled = true;
            for (const RoomMenuItem& option : kRoomMenuItems)
                if (item.name == option.menuItem) item.checked = context->RoomOptionOn(option.option);
        }
    } else {
        for (MenuItem& item : items) item.enabled = true;
    }
    dui::Point at = ScreenPointOf(button, true);
    ShowPopupMenu(&m_pm, section, items, at.x, at.y);
}

void CWndRoom::FocusChatInput() {
    if (dui::CControlUI* edit = m_pm.FindControl("chat_richedit")) edit->SetFocus();
}

void CWndRoom::ShowEmoticonPanel() {
    auto* edit = dynamic_cast<dui::CRichEditUI*>(m_pm.FindControl("chat_richedit"));
    if (!edit) return;
    // UIWndFace::ShowEmoticons opens or reuses facePanel_ for the input, placed by the top-left of
    // "btnToolFace".
    UIWndFace::ShowEmoticons(facePanel_, edit, ScreenPointOf("btnToolFace", true));
}

void CWndRoom::OnChatOptionCommand(const std::string& item, const std::string& userData) {
    // Colour-word menu items carry "colorword" as user data and send their item name. Every other
    // item toggles a room option.
    if (userData == "colorword") {
        SendColorWord(item);
        return;
    }
    int state = TConfig::toggleRoomMenu(GetSessionContext(), item);
    LogPrint("%s item:%s state:%d", "CWndRoom::OnChatOptionCommand", item.c_str(), state);
}

void CWndRoom::OnChatClick(const std::string& sender) {
    SessionContext* context = GetSessionContext();
    // Without the option control, the stored flag is simply toggled.
    auto flip = [&](bool& flag) {
        auto* option = dynamic_cast<dui::COptionUI*>(m_pm.FindControl(sender));
        // The click arrives before the option flips: its new state is the opposite of the current one.
        flag = option ? !option->IsSelected() : !flag;
        ApplyChatFont();
    };
    if (sender == "btnSendMsg") {
        SendChatLine();
    } else if (sender == "btn_font_bold") {
        flip(context->chatFont.bold);
    } else if (sender == "btn_font_italic") {
        flip(context->chatFont.italic);
    } else if (sender == "btn_font_uline") {
        flip(context->chatFont.underline);
    } else if (sender == "btn_font_color") {
        // An unreadable stored colour starts the dialog at opaque black. A cancelled dialog
        // changes nothing.
        std::uint32_t current = 0xFF000000, chosen = 0;
        dui::ParseColor(context->chatFont.colour, &current);
        if (!dui::ChooseColour(&m_pm, current, &chosen)) return;
        char text[16];
        // Alpha is forced to FF and the channels are written in lowercase hex, so a chosen
        // 0x00336699 is stored as "#FF336699".
        std::snprintf(text, sizeof text, "#FF%02x%02x%02x", (chosen >> 16) & 0xFF, (chosen >> 8) & 0xFF, chosen & 0xFF);
        context->chatFont.colour = text;
        if (dui::CControlUI* button = m_pm.FindControl("btn_font_color")) button->SetBkColor(chosen);
        ApplyChatFont();
    } else if (sender == "combo_font_name" || sender == "combo_font_size") {
        // Combo choices are ignored until both the page's init and the input's set-up are done;
        // InitChatInput applies the font itself at its end.
        if (initDone_ && chatInputReady_) ApplyChatFont();
    } else if (sender == "btnToolFace") {
        ShowEmoticonPanel();
    } else if (sender == "btnToolmenu") {
        ShowChatMenu("room_chatinput", sender);
    } else if (sender == "btnToolColorWord") {
        ShowChatMenu("colorword", sender);
    } else {
        // Any other sender is only logged.
        LogPrint("%s sender:%s", "CWndRoom::OnChatClick", sender.c_str());
    }
}
