#pragma once
// config.ini in the program folder: section "default" for machine-wide values and "User_%d" per user. Every read
// opens the file, takes one value and closes it; every write goes to the file at once. Nothing is cached.

#include <string>

// ---- sections ----
inline constexpr char kSectionDefault[] = "default";
std::string UserSection(int userId);  // "User_%d"

// ---- section "default" ----
inline constexpr char kKeyIsRegEdit[] = "isregedit";  // "1" once the rich-text picture support is registered
inline constexpr char kKeySkinId[] = "skinid";
inline constexpr int kDefaultSkinId = 0;
inline constexpr char kKeyProtocol[] = "protocol";  // user agreement accepted, "0"/"1"
inline constexpr int kDefaultProtocol = 0;
inline constexpr char kKeyApp[] = "app";        // file name of the client executable
inline constexpr char kKeyUpdate[] = "update";  // address of the new version, read by the updater
inline constexpr char kKeyGiftUpdateIndex[] = "gift_update_index";
inline constexpr int kDefaultGiftUpdateIndex = 0;
inline constexpr int kCurrentGiftUpdateIndex = 4;  // any other stored value makes the gift catalog rebuild
inline constexpr char kKeyResTheme[] = "res_theme";
inline constexpr int kDefaultResTheme = 0;
inline constexpr char kKeyResLevel[] = "res_level";
inline constexpr int kDefaultResLevel = 0;
inline constexpr char kKeyLastLargeInfo[] = "last_largeinfo";
// "1": the camera list offers a synthetic test-pattern camera and the microphone is a steady tone, so a
// machine without devices can still send video and audio (demo runs). Read at start-up, handed to the media layer.
inline constexpr char kKeyTestCamera[] = "testcamera";
inline constexpr int kDefaultTestCamera = 0;
// Transfers: an extra CA bundle for certificate checks, and the credentials sent with resource downloads.
inline constexpr char kKeyHttpCaFile[] = "http_ca_file";
inline constexpr char kKeyDownloadUserPwd[] = "download_userpwd";
inline constexpr char kDefaultDownloadUserPwd[] = "MAKOW:MAKOW";
// Key of the enciphered passwords in old (format 3) login history files.
inline constexpr char kKeyHistoryKey[] = "history_key";
inline constexpr char kDefaultHistoryKey[] = "zavor;;;=4)(%/5!%;;";

// ---- section "User_%d": chat and horn fonts ----
inline constexpr char kKeyFontName[] = "font_name";
inline constexpr char kKeyFontSize[] = "font_size";
inline constexpr char kKeyFontColor[] = "font_color";
inline constexpr char kKeyFontBold[] = "font_bold";
inline constexpr char kKeyFontItalic[] = "font_italic";
inline constexpr char kKeyFontUnderline[] = "font_underline";
inline constexpr char kKeySpeakerFontName[] = "speaker_font_name";
inline constexpr char kKeySpeakerFontSize[] = "speaker_font_size";
inline constexpr char kKeySpeakerFontColor[] = "speaker_font_color";
inline constexpr char kKeySpeakerFontBold[] = "speaker_font_bold";
inline constexpr char kKeySpeakerFontItalic[] = "speaker_font_italic";
inline constexpr char kKeySpeakerFontUnderline[] = "speaker_font_underline";
inline constexpr char kDefaultFontName[] = "微软雅黑";
inline constexpr int kDefaultFontSize = 10;               // a stored 0 also gives 10
inline constexpr char kDefaultFontColor[] = "#FF030303";  // an empty value also gives it
inline constexpr int kDefaultFontFlag = 0;

// ---- section "User_%d": devices, recent rooms ----
inline constexpr char kKeyDevIndex[] = "devindex";
inline constexpr int kDefaultDevIndex = 0;
inline constexpr char kKeyRoomId[] = "roomid";  // up to three ids, "," between them, no trailing comma

// ---- section "User_%d": room display options (written "1"/"0" by the room menu) ----
inline constexpr char kKeyIsPublicChat[] = "ispublicchat";
inline constexpr char kKeyIsPrivateChat[] = "isprivatechat";
inline constexpr char kKeyIsGiftEffect[] = "isgifteffect";
inline constexpr char kKeyIsSmallSpeaker[] = "issmallspeaker";
inline constexpr char kKeyCanSmallGiftForbid[] = "cansmallgiftforbid";
inline constexpr char kKeyShileteShowGiftTip[] = "shileteshowgifttip";
inline constexpr char kKeyShileGiftRoll[] = "shilegiftroll";
inline constexpr char kKeyShiletemShowColorWorld[] = "shiletemshowcolorworld";
inline constexpr char kKeyShileInOutMsg[] = "shileinoutmsg";
inline constexpr char kKeyShileLotteryGift[] = "shileLotteryGift";
inline constexpr char kKeyAutoOpenMic[] = "autoopenmic";
inline constexpr int kDefaultRoomOptionFlag = 0;
inline constexpr int kDefaultAutoOpenMic = 1;

// Values are read into a buffer of 1,024 characters: at most 1,023 come back. Missing file, section or key
// gives the empty text.
std::string ReadConfigString(const std::string& key, const std::string& section = kSectionDefault);
// Returns false when the file could not be written; callers ignore it where a lost setting does no harm.
bool WriteConfigString(const std::string& key, const std::string& value, const std::string& section = kSectionDefault);
// A leading decimal number, or defaultValue when there is none.
int ReadConfigInt(const std::string& key, int defaultValue, const std::string& section = kSectionDefault);
