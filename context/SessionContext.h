#pragma once
// The session context: the one object every window and worker thread shares. It holds the server profile, the
// logged-in user, the login servers, the client token, the user directory and the open rooms, the user's room
// options and fonts, the theme table, the red-packet list, the gift store, the window slots and the
// process-wide handles.
//
// Guarding: the user directory, the open-room entries and the self user are used by the push lanes, the HTTP
// workers and the UI thread alike and share ONE lock, held only for one lookup-and-change. The red-packet list,
// the gift store, the theme table, the client token and the window slots each have a small lock of their own.
// The profile fields are written once at start-up, before any other thread exists, and only read afterwards.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "context/CatalogRecords.h"
#include "context/FixedText.h"
#include "context/MemberInfo.h"
#include "context/PushPayload.h"
#include "context/ThemeRecord.h"
#include "context/XmlTree.h"
#include "platform/message.h"

// Owned by later layers; the context only holds their addresses.
class CDataWork;      // push event processor, set when the push layer creates it
class ClientHandler;  // push channel client, set when the push layer creates it
class CHttpWork;      // HTTP worker, set by the login window
class CRoomHall;      // hall object, set by start-up

// ---------------------------------------------------------------------------------------------------------------
// Server profile addresses: fixed blocks of 256 UTF-16 units, so a value keeps at most 255 units.

enum class ProfileUrl : int {
    RequestApiUrl,
    RequestApiUrl2,
    RequestFileUrl,
    WwwPage,
    PayPage,
    SysnotifyUrl,
    ParkUrl,
    WxloginUrl,
    BuyGoodnumberUrl,
    BuyNobilityUrl,
    RoomRankUrl,
    ForgetpwdUrl,
    DepositUrl,
    ConsumeUrl,
    DynamicUrl,
    OfficialUrl,
    ReportUrl,
    PhonedowloadUrl,
    UpavatarUrl,
    FerriesUrl,
    BlindboxRule,
    ProtocolRule,
    CenterRule,
    DownloadPlayerUrl,
    AgentUrl,
    ShopUrl,
    IconUrl,
    LotteryRuleUrl,
};
constexpr int kProfileUrlCount = 30;  // fields reserved; 28 are used
constexpr int kProfileUrlUnits = 256;

struct LoginServer {
    std::string host;  // IPv4 dotted, or empty
    int port = 0;
};
constexpr int kLoginServerCount = 3;
constexpr int kRecentRoomCount = 3;

// ---------------------------------------------------------------------------------------------------------------
// The logged-in user.

struct SelfUser {
    std::int32_t userId = 0;  // names the "User_%d" section of config.ini
    std::string mobile;
    std::string alias;
    std::string nickname;  // UTF-8
    std::u16string nicknameW;
    bool certified = false;
    std::int32_t role = 0;
    std::int32_t level = 0;
    std::int32_t admin = 0;
    std::int32_t gender = 0;
    std::int32_t throne = 0;
    std::string birthday;
    std::string city;
    std::int64_t coins = 0;
    std::int64_t points = 0;
    std::int64_t beans = 0;
    std::string avatarPath;  // local file
};

// ---------------------------------------------------------------------------------------------------------------
// One joined room. Created when a join succeeds; a reset empties its lists and clears the window, the entry stays.

struct RoomEntry {
    platform::WindowHandle window = 0;  // receives WM_PUSH_EVENT; 0 once the room is left
    std::string name;
    std::string media;  // media server list
    std::u16string greeting;
    std::u16string notice;
    bool locked = false;
    std::vector<PushPayload> seats;              // word 0 SEAT_*, word 1 seat index, A account
    std::vector<PushPayload> managers;           // word 0 value, A user id as decimal text
    std::vector<PushPayload> blacklist;          // A user id as decimal text
    PushPayload siege;                           // the latest siege payload
    std::map<std::int32_t, MemberInfo> members;  // the users present, by user id
};

// ---------------------------------------------------------------------------------------------------------------
// Red packets announced in the user's rooms.

struct RedPacketEntry {
    std::int32_t id = 0;
    std::int32_t state = 0;  // RED_PACKET_ANNOUNCED, _GRABBED, _REFUSED
    FixedText<192> account;  // sender account
    FixedText<128> category;
    FixedText<64> nickname;     // sender nickname
    FixedText<32> amount{"0"};  // "0" until grabbed
};

struct BackpackItem {
    int quantity = 0;
    std::string name;
};

// ---------------------------------------------------------------------------------------------------------------
// Room display options: one flag per room-menu key of the user settings.

enum class RoomOption : int {
    HidePublicChat,
    HidePrivateChat,
    HideGiftEffect,
    HideSmallSpeaker,
    HideSmallGift,
    HideGiftTip,
    HideGiftRoll,
    HideColorWords,
    HideInOutMsg,
    HideLotteryGift,
    AutoOpenMic,
};
constexpr int kRoomOptionCount = 11;

struct ChatFont {
    std::string face;
    int size = 10;
    std::string colour;  // "#AARRGGBB"
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Dialogs that exist once per process: created on first use, kept here, hidden rather than destroyed.
enum class DialogSlot : int {
    ThemePicker,
    GroupGift,
    Speaker,
    RoomSetting,
    RobPacket,
    LinkMic,
    SecretMic,
    MemberCard,
    RoomPassword,
    WaitProgress,
    PhotoResult,
    Count,
};

constexpr int kTextCodePage = 65001;  // UTF-8
constexpr int kDefaultDpi = 96;

class SessionContext {
  public:
    // Builds a context in the documented order: directory, self user, documents, empty login servers, locks,
    // options, profile fields, dpi (96, then the display's), the default theme and "skinid" from config.ini.
    // The program uses GetSessionContext(); tests may build their own.
    SessionContext();
    SessionContext(const SessionContext&) = delete;
    SessionContext& operator=(const SessionContext&) = delete;

    // ---- server profile (written once at start-up) ----
    // Stores a value; one longer than 255 UTF-16 units is cut at a character boundary. Returns false when cut.
    bool SetProfileUrl(ProfileUrl which, const std::u16string& value);
    std::u16string Url(ProfileUrl which) const;
    std::string UrlUtf8(ProfileUrl which) const;
    void ClearProfileUrls();

    std::array<LoginServer, kLoginServerCount> loginServers;
    std::u16string serviceName;    // "systemname"
    std::u16string clientVersion;  // "version"
    XmlElement profileDocument;    // the parsed server profile
    XmlElement menuDocument;       // the popup menu definitions, filled by the menu layer
    const int codePage = kTextCodePage;

    // ---- user settings (UI thread) ----
    std::array<int, kRecentRoomCount> recentRooms{};
    int deviceIndex = 0;
    int dpi = kDefaultDpi;
    ChatFont chatFont;
    bool anonymity = false;  // gifts from the rooms are sent anonymously

    bool RoomOptionOn(RoomOption option) const;
    void SetRoomOption(RoomOption option, bool on);

    // ---- user directory and open rooms (one lock) ----
    // Past kUserDirectoryLimit users the directory forgets the users put longest ago, down to three quarters of the
    // limit; the self user and the members of the rooms are kept.
    static constexpr std::size_t kUserDirectoryLimit = 20000;
    void PutUser(const MemberInfo& user);
    bool FindUser(std::int32_t userId, MemberInfo* out) const;
    // Runs change on the stored record under the lock; false when the user is unknown. change must not block
    // or call back into the context.
    bool UpdateUser(std::int32_t userId, const std::function<void(MemberInfo&)>& change);
    std::size_t UserCount() const;

    // Creates the entry when missing and records the room window.
    void SetRoomWindow(std::int32_t roomId, platform::WindowHandle window);
    // The room's window, or 0 when the room is not open.
    platform::WindowHandle RoomWindow(std::int32_t roomId) const;
    bool HasRoom(std::int32_t roomId) const;
    // Runs change on the entry under the lock, creating the entry when asked to; false when there is none.
    bool UpdateRoom(std::int32_t roomId, const std::function<void(RoomEntry&)>& change, bool create = false);
    bool CopyRoom(std::int32_t roomId, RoomEntry* out) const;
    // Empties the lists and clears the window handle; the entry stays.
    void ResetRoom(std::int32_t roomId);
    std::vector<std::int32_t> RoomIds() const;
    // Member set of an open room; false when the room has no entry.
    bool AddRoomMember(std::int32_t roomId, const MemberInfo& user);
    bool RemoveRoomMember(std::int32_t roomId, std::int32_t userId);
    bool FindRoomMember(std::int32_t roomId, std::int32_t userId, MemberInfo* out) const;

    SelfUser GetSelfUser() const;
    std::int32_t SelfUserId() const;
    void UpdateSelfUser(const std::function<void(SelfUser&)>& change);

    // ---- client token (own lock; written by the push channel) ----
    void SetClientToken(const std::string& token);
    std::string ClientToken() const;
    void ClearClientToken();

    // ---- red packets (own lock) ----
    // The latest kRedPacketLimit packets are kept; a packet announced again replaces its entry.
    static constexpr std::size_t kRedPacketLimit = 1024;
    void AddRedPacket(const RedPacketEntry& entry);
    // The user grabbed it: state 2 and the amount; false when no entry has the id.
    bool SetRedPacketGrabbed(std::int32_t id, std::int64_t amount);
    bool SetRedPacketState(std::int32_t id, std::int32_t state);
    bool FindRedPacket(std::int32_t id, RedPacketEntry* out) const;
    std::vector<RedPacketEntry> RedPackets() const;

    // ---- gift store (own lock) ----
    void SetBackpackItem(int giftId, int quantity, const std::string& name);
    void SetBackpackQuantity(int giftId, int quantity);
    void AddBackpackQuantity(int giftId, int count);
    bool FindBackpackItem(int giftId, BackpackItem* out) const;
    std::map<int, BackpackItem> Backpack() const;
    // Records a gift's "tailored" value (in its text form) unless the gift has one already; true when stored.
    bool AddTailored(int giftId, const std::string& value);
    bool FindTailored(int giftId, std::string* out) const;

    // ---- catalogs and service settings (own lock; the catalog loader and the HTTP workers fill them) ----
    void SetGiftCatalog(const Catalog<GiftRecord>& gifts);
    Catalog<GiftRecord> GiftCatalog() const;
    bool FindGift(std::int32_t giftId, GiftRecord* out) const;
    void SetCarCatalog(const Catalog<CarRecord>& cars);
    Catalog<CarRecord> CarCatalog() const;
    void SetLevelCatalog(const Catalog<LevelRecord>& levels);
    Catalog<LevelRecord> LevelCatalog() const;
    void SetGiftCategories(const std::vector<GiftCategory>& categories);
    std::vector<GiftCategory> GiftCategories() const;
    void SetRoomCatalog(const std::vector<RoomRecord>& rooms);
    std::vector<RoomRecord> RoomCatalog() const;
    void UpdateServiceConfig(const std::function<void(ServiceConfig&)>& change);
    ServiceConfig GetServiceConfig() const;
    // Texts every room shows, from the service settings: the marquee line (HTML) and the periodic hint (text).
    // Empty: nothing shown.
    std::string MarqueeText() const;
    std::string PeriodicHint() const;
    // The wording of welcome effect id; false when the service named none with that id. The entry stays: every
    // user who carries the effect shows it.
    bool FindWelcome(std::int32_t id, std::string* text) const;

    // ---- login history (UI thread only): most recent first, at most one entry per account ----
    std::vector<HistoryEntry> loginHistory;

    // ---- theme (own lock; the catalog loader adds themes from its thread) ----
    void PutTheme(const ThemeRecord& theme);  // replaces a record with the same id
    // Replaces the whole table; the built-in default under id 0 stays when the new table lacks it.
    void SetThemeTable(std::map<int, ThemeRecord> themes);
    // The record whose id is the skin id when the skin id is below the table size; otherwise an empty record.
    ThemeRecord CurrentTheme() const;
    // The primary colour of the skin id's record, empty when there is none.
    std::u16string PrimaryColour() const;
    bool FindTheme(int id, ThemeRecord* out) const;
    std::size_t ThemeCount() const;
    std::map<int, ThemeRecord> ThemeTable() const;
    int SkinId() const;
    void SetSkinId(int id);
    std::u16string DefaultBackgroundPath() const;  // "%s/hall/mainbk.png" in the skin folder

    // ---- window slots ----
    std::atomic<platform::WindowHandle> hallWindow{0};
    std::atomic<platform::WindowHandle> loginWindow{0};
    void SetDialog(DialogSlot slot, std::shared_ptr<void> dialog);
    std::shared_ptr<void> Dialog(DialogSlot slot) const;
    template <class T>
    std::shared_ptr<T> DialogAs(DialogSlot slot) const {
        return std::static_pointer_cast<T>(Dialog(slot));
    }
    // Web windows, one per browser id.
    void SetBrowserWindow(int browserId, std::shared_ptr<void> window);
    std::shared_ptr<void> BrowserWindow(int browserId) const;
    // Screen rectangle of the hall's main layout (left, top, right, bottom), stored on request of the video
    // windows, which place themselves from it.
    void SetHallLayoutRect(const std::array<int, 4>& rect);
    std::array<int, 4> HallLayoutRect() const;

    // True exactly while the game started by the client runs.
    std::atomic<bool> gameRunning{false};

    // ---- process-wide handles, each set once by its owner ----
    std::atomic<CRoomHall*> hall{nullptr};
    std::atomic<CHttpWork*> httpWork{nullptr};
    std::atomic<CDataWork*> dataWork{nullptr};
    std::atomic<ClientHandler*> clientHandler{nullptr};

  private:
    char16_t profileUrls_[kProfileUrlCount][kProfileUrlUnits];

    mutable std::mutex directoryLock_;  // users, rooms, self user
    std::map<std::int32_t, MemberInfo> users_;
    std::map<std::int32_t, std::uint64_t> userPutAt_;  // when each user was put last, in puts
    std::uint64_t userPuts_ = 0;
    std::map<std::int32_t, RoomEntry> rooms_;
    SelfUser self_;

    mutable std::mutex tokenLock_;
    std::string clientToken_;

    mutable std::mutex redPacketLock_;
    std::vector<RedPacketEntry> redPackets_;

    mutable std::mutex giftLock_;
    std::map<int, BackpackItem> backpack_;
    std::map<int, std::string> tailored_;

    mutable std::mutex catalogLock_;
    Catalog<GiftRecord> gifts_;
    Catalog<CarRecord> cars_;
    Catalog<LevelRecord> levels_;
    std::vector<GiftCategory> giftCategories_;
    std::vector<RoomRecord> roomCatalog_;
    ServiceConfig serviceConfig_;

    mutable std::mutex themeLock_;
    std::map<int, ThemeRecord> themes_;
    int skinId_ = 0;
    std::u16string defaultBackground_;

    std::array<std::atomic<bool>, kRoomOptionCount> roomOptions_{};

    mutable std::mutex slotLock_;
    std::array<std::shared_ptr<void>, static_cast<int>(DialogSlot::Count)> dialogs_;
    std::map<int, std::shared_ptr<void>> browserWindows_;
    std::array<int, 4> hallLayoutRect_{};
};

// The process-wide context, created on first use (on the main thread during start-up) and never destroyed.
SessionContext* GetSessionContext();
