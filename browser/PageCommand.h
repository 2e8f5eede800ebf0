#pragma once
// Command URLs: a page asks its host window to act by navigating to "<word>://<argument>". The word table and
// the parsing live here, free of the browser engine, so hosts and tests can share them.

#include <string>
#include <vector>

namespace browser {

struct PageCommandWord {
    const char* word;
    int code;  // PAGE_CMD_* of context/Messages.h
};

// The command words in the order they are tried.
const std::vector<PageCommandWord>& PageCommandTable();

// The code of a command URL and its argument (the raw text after "<word>://"), or -1 when the URL is not one.
// A word counts only at the very start of the URL (any case) and only when "://" follows it, so an ordinary
// address that merely contains a word ("https://x/game/1") stays an ordinary navigation.
int ParsePageCommand(const std::string& url, std::string* argument);

// True when the scheme (without "://") is a command word.
bool IsPageCommandScheme(const std::string& scheme);

// The address of a "download" command may be opened in the system browser only when it is an http or https
// address with a host; anything else (file:, javascript:, a bare path, an option-looking text) is refused.
bool IsOpenableDownloadAddress(const std::string& address);
// Opens an address accepted by IsOpenableDownloadAddress with the desktop's URL handler (no shell is involved).
// false when the address is refused or nothing could open it.
bool OpenDownloadAddress(const std::string& address);

}  // namespace browser
