// The room's chat: the single output path to the chat page, hints, the chat events and the chat input. A first,
// plain version: every line shows as plain text on the placeholder page.
#include <cstdio>

#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "dui/UIlib.h"
#include "log/Log.h"
#include "room/CWndRoom.h"

namespace {

// A JavaScript string literal of a UTF-8 text: the text can never end the literal or the script.
std::string JsString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // Line and paragraph separators end a line in older script engines.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
                break;
        }
    }
    out += "\"";
    return out;
}

}  // namespace

void CWndRoom::WriteChat(int type, const std::string& text, int kind) {
    if (text.empty() || !chatBrowser_) return;
    std::string script = "appendLine(" + std::to_string(type) + "," + JsString(text) + "," + std::to_string(kind) + ")";
    if (!chatBrowser_->IsPageLoaded()) {
        chatPending_.push_back(script);
        return;
    }
    chatBrowser_->ExecuteJavaScript(script);
}

void CWndRoom::WriteHint(const std::string& text) { WriteChat(2, text, 2); }

void CWndRoom::OnChatPageReady(const std::string& url) {
    if (!chatBrowser_ || url.find("/data/iframe.html") == std::string::npos) return;
    std::vector<std::string> pending;
    pending.swap(chatPending_);
    for (const std::string& script : pending) chatBrowser_->ExecuteJavaScript(script);
}

void CWndRoom::ResetChat() { chatPending_.clear(); }

void CWndRoom::OnRoomChatText(const PushRecord& record) {
    LogPrint("%s room:%d from:%s", "CWndRoom::OnRoomChatText", roomId_, record.payload.A().c_str());
}

void CWndRoom::OnRoomWelcomInfo(const PushRecord& record) {
    LogPrint("%s room:%d from:%s", "CWndRoom::OnRoomWelcomInfo", roomId_, record.payload.A().c_str());
}

void CWndRoom::OnRoomBroadcast(const PushRecord& record) {
    LogPrint("%s room:%d", "CWndRoom::OnRoomBroadcast", roomId_);
    WriteChat(2, record.payload.A(), 1);
}

void CWndRoom::SendChatLine() { LogPrint("%s room:%d", "CWndRoom::SendChatLine", roomId_); }

void CWndRoom::ShowSelfWelcome() { LogPrint("welcommon self into room:%d", roomId_); }

void CWndRoom::ShowRoomNotice() { LogPrint("Room Notice into room:%d", roomId_); }

void CWndRoom::ShowMarquee() { LogPrint("%s room:%d", "CWndRoom::ShowMarquee", roomId_); }

void CWndRoom::ShowPeriodicHint() { LogPrint("%s room:%d", "CWndRoom::ShowPeriodicHint", roomId_); }

void CWndRoom::OnChatOptionCommand(const std::string& item, const std::string& userData) {
    LogPrint("%s item:%s data:%s", "CWndRoom::OnChatOptionCommand", item.c_str(), userData.c_str());
}

void CWndRoom::OnChatClick(const std::string& sender) {
    if (sender == "btnSendMsg") {
        SendChatLine();
        return;
    }
    LogPrint("%s sender:%s", "CWndRoom::OnChatClick", sender.c_str());
}
