#pragma once
// The server profile compiled into the client: XML with root "window", one child per profile ("test",
// "online"), and inside a profile elements ("item") each carrying one attribute: key = value. The build option
// LH_PROFILE chooses which profile the client reads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/SessionContext.h"
#include "context/XmlTree.h"

inline constexpr char kProfileTest[] = "test";
inline constexpr char kProfileOnline[] = "online";
inline constexpr char kProfileRoot[] = "window";

inline constexpr char kKeyLoginSvr[] = "loginsvr";
inline constexpr char kKeySystemName[] = "systemname";
inline constexpr char kKeyVersion[] = "version";

// The profile keys stored in URL fields, with their fields.
struct ProfileUrlKey {
    const char* key;
    ProfileUrl field;
};
extern const ProfileUrlKey kProfileUrlKeys[28];

// The profile this build reads.
const char* CompiledProfileName();
// The profile document compiled into the program.
std::string_view EmbeddedServerProfile();

// Parses XML into a tree; false (and an empty tree) when the text is not well-formed XML.
bool ParseXmlDocument(std::string_view text, XmlElement* root);
// The value of the first attribute named key among the profile's elements in document order; empty when none.
std::u16string FindProfileValue(const XmlElement& profile, const std::string& key);

// "host:port" pairs separated by ";": the first three parts, a part without ":" is all host with port 0.
// Hosts are not resolved here.
std::vector<LoginServer> SplitLoginServers(const std::string& value);

// First IPv4 address of host in dotted form, or empty when it does not resolve.
std::string ResolveIPv4(const std::string& host);
using HostResolver = std::function<std::string(const std::string& host)>;

// Reads the compiled-in profile of this build into the context.
bool LoadServerProfile(SessionContext* context);
// Reads profileName from xmlText into the context. Values of a missing or malformed document, or of a missing
// profile, stay empty; returns whether the profile was found.
bool LoadServerProfile(SessionContext* context, std::string_view xmlText, const std::string& profileName,
                       const HostResolver& resolve = ResolveIPv4);
