#pragma once
// The four messages the client sends over the push channel besides the heartbeat: chat, a gift to one user, a gift
// to several users and a horn. Each is a JSON object with its members in a fixed order ("msgType", "subType",
// "uuid" first), rendered one member per line and ended by a line feed, and queued with its message kind.
//
// Texts come from the caller (the chat input and the horn dialog take them from the HTTP worker's text ring), as
// does the uuid of a gift (stored by the HTTP worker at login); the horn carries the client token of the session.

#include <cstdint>
#include <string>

class ClientHandler;
class SessionContext;

constexpr std::uint8_t kPushKindChat = 106;
constexpr std::uint8_t kPushKindGift = 8;
constexpr std::uint8_t kPushKindRoom = 101;

std::string ChatMessageText(const std::string& content, int subType, std::int64_t account, int whisper, int intent,
                            std::int32_t roomId);
std::string GiftMessageText(const std::string& uuid, std::int32_t roomId, std::int64_t account, int gift, int count,
                            int anonymous);
std::string GroupGiftMessageText(const std::string& uuid, std::int32_t roomId, const std::string& accounts, int gift,
                                 int count, int anonymous);
std::string HornMessageText(const std::string& token, const std::string& content, bool wholeService,
                            std::int32_t roomId);

// Through the process-wide channel and context. A chat line returns 0 when queued, -1 when the channel is down
// (nothing was queued: the caller keeps the line).
int SendChatMessage(const std::string& content, int subType, std::int64_t account, int whisper, int intent,
                    std::int32_t roomId);
void SendGift(const std::string& uuid, std::int32_t roomId, std::int64_t account, int gift, int count, int anonymous);
void SendGroupGift(const std::string& uuid, std::int32_t roomId, const std::string& accounts, int gift, int count,
                   int anonymous);
void SendHorn(const std::string& content, bool wholeService, std::int32_t roomId);

// The same through a given channel and context (tests, and callers that hold their own).
int SendChatMessage(ClientHandler* channel, const std::string& content, int subType, std::int64_t account, int whisper,
                    int intent, std::int32_t roomId);
void SendGift(ClientHandler* channel, const std::string& uuid, std::int32_t roomId, std::int64_t account, int gift,
              int count, int anonymous);
void SendGroupGift(ClientHandler* channel, const std::string& uuid, std::int32_t roomId, const std::string& accounts,
                   int gift, int count, int anonymous);
void SendHorn(ClientHandler* channel, SessionContext* context, const std::string& content, bool wholeService,
              std::int32_t roomId);
