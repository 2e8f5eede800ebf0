/*
 * Matches command URLs against the word table and vets and opens the addresses of download
 * commands. ParsePageCommand and IsPageCommandScheme walk the same table in its order, and the
 * first entry that fits decides the result. Download addresses pass IsOpenableDownloadAddress
 * before QDesktopServices sees them.
 */
#include "browser/PageCommand.h"

#include <QDesktopServices>
#include <QUrl>
#include <cctype>

#include "context/Messages.h"
#include "platform/trace.h"

namespace browser {

const std::vector<PageCommandWord>& PageCommandTable() {
    // Built once, on the first call, as a function-local static and returned by reference, so
    // every caller shares the same table.
    static const std::vector<PageCommandWord> table = {
        {"tryroom", PAGE_CMD_TRY_ROOM},     {"durryid", PAGE_CMD_MEMBER},
        {"thanks", PAGE_CMD_THANKS},        {"luckyinfo", PAGE_CMD_LUCKY_INFO},
        {"connvideo", PAGE_CMD_CONN_VIDEO}, {"redpacket", PAGE_CMD_RED_PACKET},
        {"welcome", PAGE_CMD_WELCOME},      {"game", PAGE_CMD_GAME},
        {"blindbox", PAGE_CMD_BLIND_BOX},   {"tryhide", PAGE_CMD_TRY_HIDE},
        {"download", PAGE_CMD_DOWNLOAD},    {"lockprivate", PAGE_CMD_LOCK_PRIVATE},
    };
    return table;
}

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative
        // values.
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

int ParsePageCommand(const std::string& url, std::string* argument) {
    for (const PageCommandWord& entry : PageCommandTable()) {
        std::string prefix = std::string(entry.word) + "://";
        if (!StartsWithNoCase(url, prefix)) continue;
        if (argument) *argument = url.substr(prefix.size());
        return entry.code;
    }
    return -1;
}

bool IsPageCommandScheme(const std::string& scheme) {
    for (const PageCommandWord& entry : PageCommandTable()) {
        // The lengths must match exactly, so "games" or "gam" is not taken for "game"; the prefix
        // test then only adds case-insensitivity.
        if (scheme.size() == std::char_traits<char>::length(entry.word) && StartsWithNoCase(scheme, entry.word))
            return true;
    }
    return false;
}

bool IsOpenableDownloadAddress(const std::string& address) {
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return false;
    for (unsigned char c : address) {
        // Any space, control byte or DEL refuses the address outright, before QUrl parses it.
        if (c <= 0x20 || c == 0x7F) return false;
    }
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

bool OpenDownloadAddress(const std::string& address) {
    if (!IsOpenableDownloadAddress(address)) {
        platform::TraceFormat("OpenDownloadAddress: refused \"%s\"", address.c_str());
        return false;
    }
    // Parsed again in strict mode; the result is whatever the desktop's URL handler reports.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace browser
