/*
 * Loads the server profile XML into a SessionContext. The text is first depth-checked by
 * NestingWithin, then turned into valid UTF-8 and parsed by TinyXML. Convert copies the element
 * tree into XmlElement, with attribute values as UTF-16. LoadServerProfile then picks the child of
 * the root whose name matches the profile, copies the system name, version and every URL key of
 * kProfileUrlKeys into the context, and splits loginsvr into host:port slots, passing each host
 * through the resolver. profileDocument is replaced on every call, including failed ones.
 */
#include "config/ServerProfile.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <tinyxml.h>

#include <cstdlib>
#include <memory>

#include "log/Log.h"
#include "platform/text.h"

#ifndef LH_PROFILE_NAME
// Builds that do not define LH_PROFILE_NAME read the "online" profile.
#define LH_PROFILE_NAME "online"
#endif

namespace lh::embedded::serverprofile {
std::string_view Find(std::string_view baseName);
}

// LoadServerProfile copies the URL fields in this order; the size must match the extern
// declaration of 28.
const ProfileUrlKey kProfileUrlKeys[28] = {
    {"request_api_url", ProfileUrl::RequestApiUrl},
    {"request_api_url2", ProfileUrl::RequestApiUrl2},
    {"request_file_url", ProfileUrl::RequestFileUrl},
    {"www_page", ProfileUrl::WwwPage},
    {"pay_page", ProfileUrl::PayPage},
    {"sysnotify_url", ProfileUrl::SysnotifyUrl},
    {"park_url", ProfileUrl::ParkUrl},
    {"wxlogin_url", ProfileUrl::WxloginUrl},
    {"buy_goodnumber_url", ProfileUrl::BuyGoodnumberUrl},
    {"buy_nobility_url", ProfileUrl::BuyNobilityUrl},
    {"room_rank_url", ProfileUrl::RoomRankUrl},
    {"forgetpwd_url", ProfileUrl::ForgetpwdUrl},
    {"deposit_url", ProfileUrl::DepositUrl},
    {"consume_url", ProfileUrl::ConsumeUrl},
    {"dynamic_url", ProfileUrl::DynamicUrl},
    {"official_url", ProfileUrl::OfficialUrl},
    {"report_url", ProfileUrl::ReportUrl},
    {"phonedowload_url", ProfileUrl::PhonedowloadUrl},
    {"upavatar_url", ProfileUrl::UpavatarUrl},
    {"ferries_url", ProfileUrl::FerriesUrl},
    {"blindbox_rule", ProfileUrl::BlindboxRule},
    {"protocol_rule", ProfileUrl::ProtocolRule},
    {"center_rule", ProfileUrl::CenterRule},
    {"download_player_url", ProfileUrl::DownloadPlayerUrl},
    {"agent_url", ProfileUrl::AgentUrl},
    {"shop_url", ProfileUrl::ShopUrl},
    {"icon_url", ProfileUrl::IconUrl},
    {"lottery_rule_url", ProfileUrl::LotteryRuleUrl},
};

namespace {

// Prefix of every log line written while loading.
constexpr char kRoutine[] = "LoadServerProfile";
// The profile is three levels deep; nesting far beyond that is not a profile and could exhaust the stack of the
// recursive XML parser, so such a text is refused before parsing.
constexpr int kMaxXmlDepth = 64;

// Element nesting as the parser will see it: comments, CDATA, declarations and quoted attribute values are
// skipped, so markup inside them neither hides nor adds levels.
bool NestingWithin(std::string_view text, int limit) {
    // Index just past the next end marker at or after from, or the text's end when the marker is
    // missing, so an unterminated comment or tag ends the scan.
    auto skipPast = [&text](std::size_t from, std::string_view end) {
        std::size_t at = text.find(end, from);
        return at == std::string_view::npos ? text.size() : at + end.size();
    };
    int depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            i = skipPast(i + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = skipPast(i + 9, "]]>");
        } else if (rest.substr(0, 2) == "<?") {
            i = skipPast(i + 2, "?>");
        } else if (rest.substr(0, 2) == "<!") {
            i = skipPast(i + 2, ">");
        } else if (rest.substr(0, 2) == "</") {
            --depth;
            i = skipPast(i + 2, ">");
        } else {
            // Counted before the tag is walked: with limit 64, 64 nested levels pass and the 65th
            // open returns false at once.
            if (++depth > limit) return false;
            // Walk the tag to its ">", over quoted values; "/>" closes it at once.
            std::size_t j = i + 1;
            char quote = 0;
            char last = 0;
            for (; j < text.size(); ++j) {
                char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
                // last is not updated inside quotes; the closing quote itself becomes last, so a
                // "/" inside a quoted value never marks the tag as self-closing.
                if (!quote && c != '>') last = c;
            }
            // A self-closing tag adds no level, so the increment is undone.
            if (last == '/') --depth;
            // With no ">" found, j is text.size() and the scan ends.
            i = j + 1;
        }
    }
    return true;
}

// Attributes are copied at every level, but children are followed only down to kMaxXmlDepth, which
// bounds the recursion. Null names or values from TinyXML become empty text.
void Convert(const TiXmlElement& from, XmlElement* to, int depth) {
    to->name = from.Value() ? from.Value() : "";
    for (const TiXmlAttribute* a = from.FirstAttribute(); a; a = a->Next()) {
        to->attributes.emplace_back(a->Name() ? a->Name() : "", platform::Utf8ToUtf16(a->Value() ? a->Value() : ""));
    }
    if (depth >= kMaxXmlDepth) return;
    for (const TiXmlElement* child = from.FirstChildElement(); child; child = child->NextSiblingElement()) {
        to->children.emplace_back();
        Convert(*child, &to->children.back(), depth + 1);
    }
}

int ParsePort(const std::string& text) {
    // A leading decimal number; anything outside the port range reads as 0.
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // No digits (":abc") gives 0, and so does any value outside 0..65535, including strtol's
    // clamped overflow. Trailing text is ignored: "8080x" gives 8080.
    if (end == text.c_str() || value < 0 || value > 65535) return 0;
    return static_cast<int>(value);
}

}  // namespace

const char* CompiledProfileName() { return LH_PROFILE_NAME; }

std::string_view EmbeddedServerProfile() { return lh::embedded::serverprofile::Find("serverprofile.xml"); }

bool ParseXmlDocument(std::string_view text, XmlElement* root) {
    *root = XmlElement{};
    // An empty text, or one nested deeper than kMaxXmlDepth, is refused before TinyXML sees it.
    // *root was already reset, so every false return leaves it empty.
    if (text.empty() || !NestingWithin(text, kMaxXmlDepth)) return false;
    TiXmlDocument doc;
    // TinyXML trusts UTF-8 lead bytes and can step over the end of a text whose last character is cut short, so
    // it only ever sees well-formed UTF-8 (broken sequences become U+FFFD), zero-terminated.
    std::string copy = platform::Utf16ToUtf8(platform::Utf8ToUtf16(std::string(text)));
    // TIXML_ENCODING_UTF8 makes the parser treat the text as UTF-8 rather than guess an encoding.
    doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) return false;
    // Only the root element is converted; anything around it outside elements is dropped.
    const TiXmlElement* top = doc.RootElement();
    if (!top) return false;
    Convert(*top, root, 0);
    return true;
}

// Searches one level only: each child element's attributes in document order. The first match
// wins, nested elements are not looked at, and names compare case-sensitively.
std::u16string FindProfileValue(const XmlElement& profile, const std::string& key) {
    for (const XmlElement& element : profile.children) {
        for (const auto& attribute : element.attributes) {
            if (attribute.first == key) return attribute.second;
        }
    }
    return {};
}

// An empty value still yields one server with an empty host, and a trailing ";" yields an extra
// empty part: "a;" gives {a,0},{"",0}. Example: "a;b:81;c:x;d" gives {a,0},{b,81},{c,0}.
std::vector<LoginServer> SplitLoginServers(const std::string& value) {
    std::vector<LoginServer> servers;
    std::size_t start = 0;
    while (servers.size() < static_cast<std::size_t>(kLoginServerCount)) {
        std::size_t end = value.find(';', start);
        std::string part = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        LoginServer server;
        std::size_t colon = part.find(':');
        if (colon == std::string::npos) {
            server.host = part;
        } else {
            server.host = part.substr(0, colon);
            // Text after the first ":" goes to ParsePort, so "h:99999" keeps host "h" with port 0.
            server.port = ParsePort(part.substr(colon + 1));
        }
        servers.push_back(server);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return servers;
}

// Only AF_INET addresses are asked for, so a host with only IPv6 addresses gives empty text. A
// dotted address yields itself.
std::string ResolveIPv4(const std::string& host) {
    if (host.empty()) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return {};
    // The guard frees the list on every return below, including the return from inside the loop.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(result, freeaddrinfo);
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
    }
    return {};
}

// Resolves hosts with ResolveIPv4 through the default argument.
bool LoadServerProfile(SessionContext* context) {
    return LoadServerProfile(context, EmbeddedServerProfile(), CompiledProfileName());
}

bool LoadServerProfile(SessionContext* context, std::string_view xmlText, const std::string& profileName,
                       const HostResolver& resolve) {
    XmlElement root;
    // Either failure clears profileDocument, so no document from an earlier load stays behind.
    if (!ParseXmlDocument(xmlText, &root) || root.name != kProfileRoot) {
        LogPrint("%s profile document is missing or malformed", kRoutine);
        context->profileDocument = XmlElement{};
        return false;
    }
    // The whole document is stored even when the chosen profile turns out to be missing.
    context->profileDocument = root;
    if (root.children.empty()) {
        LogPrint("%s profile document holds no profile", kRoutine);
        return false;
    }
    const XmlElement* profile = nullptr;
    // The first child with exactly this name wins; later duplicates are ignored.
    for (const XmlElement& child : root.children) {
        if (child.name == profileName) {
            profile = &child;
            break;
        }
    }
    if (!profile) {
        LogPrint("%s profile %s not found", kRoutine, profileName.c_str());
        return false;
    }

    // A missing key gives empty text, which overwrites any value from an earlier load.
    context->serviceName = FindProfileValue(*profile, kKeySystemName);
    context->clientVersion = FindProfileValue(*profile, kKeyVersion);
    for (const ProfileUrlKey& entry : kProfileUrlKeys) {
        // When SetProfileUrl returns false, the value did not fit in kProfileUrlUnits - 1 units;
        // this is logged and loading goes on with the next key.
        if (!context->SetProfileUrl(entry.field, FindProfileValue(*profile, entry.key))) {
            LogPrint("%s %s is longer than %d units and was cut", kRoutine, entry.key, kProfileUrlUnits - 1);
        }
    }

    std::vector<LoginServer> servers =
        SplitLoginServers(platform::Utf16ToUtf8(FindProfileValue(*profile, kKeyLoginSvr)));
    // Every one of the kLoginServerCount slots is written. Slots past the parsed list get a
    // default LoginServer, a null resolver keeps hosts as written, and a host ResolveIPv4 cannot
    // resolve becomes empty.
    for (int i = 0; i < kLoginServerCount; ++i) {
        LoginServer server;
        if (i < static_cast<int>(servers.size())) {
            server.host = resolve ? resolve(servers[i].host) : servers[i].host;
            server.port = servers[i].port;
        }
        context->loginServers[i] = server;
    }
    // Logs slots 0 to 2 by index, so kLoginServerCount must stay at least three.
    LogDebug("%s loginsvr host0:%s host1:%s host2:%s", kRoutine, context->loginServers[0].host.c_str(),
             context->loginServers[1].host.c_str(), context->loginServers[2].host.c_str());
    return true;
}
