/*
 * Implements the session state that windows and worker threads share through GetSessionContext.
 * Most accessors lock the mutex of their group and then either copy a value out, so callers never
 * hold a reference into a guarded container, or run a caller's change function on the stored
 * record while that lock is held. The user directory, the open rooms and the self user share
 * directoryLock_, so PutUser can check room membership and the self id while it trims. The room
 * options are atomics, and the profile URLs are plain fixed blocks with no lock. The theme table
 * starts with a built-in record under id 0, and the current record is chosen by skin id.
 */
#include "context/SessionContext.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/ini.h"
#include "platform/machine.h"
#include "platform/text.h"

// Builds the record kept under id 0, used by the constructor and by SetThemeTable when a new table
// lacks id 0. Colours are eight-digit hex text, and the image rectangle runs from (0,0) to
// (1040,300).
ThemeRecord DefaultThemeRecord() {
    ThemeRecord theme;
    theme.id = 0;
    theme.index = 0;
    theme.name = u"默认";
    theme.defaultBackground = u"mainbk.png";
    theme.primary = u"#FF4998DA";
    theme.secondary = u"#FF4998DA";
    theme.button = u"#FF268FE6";
    theme.buttonHot = u"#FF5AADED";
    theme.list = u"#FFE8F2FA";
    theme.listHot = u"#FF6CADDE";
    theme.gradient0 = u"#FFFCFCFC";
    theme.gradient1 = u"#FFD2E7F9";
    theme.gradient2 = u"#FF3094E7";
    theme.pickerImage = u"mainbk.png";
    theme.mainImage = u"mainbk.png";
    theme.imageLeft = 0;
    theme.imageTop = 0;
    theme.imageRight = 1040;
    theme.imageBottom = 300;
    return theme;
}

// The ordering matters here: the default theme must be in place before skinId_ is read, so a skin
// id of 0 finds a record at once.
SessionContext::SessionContext() {
    ClearProfileUrls();
    for (auto& option : roomOptions_) option.store(false);
    dpi = kDefaultDpi;
    dpi = platform::ChooseUiDpi();
    WorkingPaths paths = GetWorkingPaths();
    defaultBackground_ = platform::Utf8ToUtf16(paths.skinFolder + "/hall/mainbk.png");
    // With id 0 present and the table size at least 1, CurrentTheme returns this record while
    // skinId_ is 0.
    themes_[0] = DefaultThemeRecord();
    // Reads "skinid" from the [default] section of config.ini and gives 0 when the key is missing.
    // The value is not range-checked here; CurrentTheme applies its own check.
    skinId_ = platform::GetPrivateProfileInt("default", "skinid", 0, ConfigIniPath());
}

// ---- profile ----

bool SessionContext::SetProfileUrl(ProfileUrl which, const std::u16string& value) {
    // An out-of-range enum value stores nothing and reports false, the same result as a cut value.
    int i = static_cast<int>(which);
    if (i < 0 || i >= kProfileUrlCount) return false;
    // Cut to at most 255 units, so the last unit of the 256-unit block always stays 0 as a
    // terminator.
    std::u16string cut = platform::Utf16Truncate(value, kProfileUrlUnits - 1);
    // Zeroing the whole block first means a shorter value leaves no units of the previous, longer
    // value behind.
    std::memset(profileUrls_[i], 0, sizeof profileUrls_[i]);
    std::memcpy(profileUrls_[i], cut.data(), cut.size() * sizeof(char16_t));
    // Only a cut makes the sizes differ; for example, a 300-unit value is stored as 255 units and
    // returns false.
    return cut.size() == value.size();
}

std::u16string SessionContext::Url(ProfileUrl which) const {
    int i = static_cast<int>(which);
    if (i < 0 || i >= kProfileUrlCount) return {};
    // Counts units up to the first 0, bounded by the block size, so the read never runs past the
    // block.
    std::size_t n = 0;
    while (n < kProfileUrlUnits && profileUrls_[i][n] != 0) ++n;
    return std::u16string(profileUrls_[i], n);
}

std::string SessionContext::UrlUtf8(ProfileUrl which) const { return platform::Utf16ToUtf8(Url(which)); }

// Zeroes every block at once, so every Url call then returns an empty string.
void SessionContext::ClearProfileUrls() { std::memset(profileUrls_, 0, sizeof profileUrls_); }

// ---- options ----

bool SessionContext::RoomOptionOn(RoomOption option) const {
    int i = static_cast<int>(option);
    // An out-of-range option reads as off instead of touching the array.
    return i >= 0 && i < kRoomOptionCount && roomOptions_[i].load();
}

void SessionContext::SetRoomOption(RoomOption option, bool on) {
    int i = static_cast<int>(option);
    // An out-of-range option is ignored.
    if (i >= 0 && i < kRoomOptionCount) roomOptions_[i].store(on);
}

// ---- user directory and rooms ----

void SessionContext::PutUser(const MemberInfo& user) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    users_[user.userId] = user;
    // The stamp comes from a counter that only grows, so putting a known user again makes it the
    // newest and the last to be forgotten.
    userPutAt_[user.userId] = ++userPuts_;
    // Below or at the limit nothing is trimmed, so the scan below runs only while the directory is
    // over 20000 users.
    if (users_.size() <= kUserDirectoryLimit) return;
    // Every user ever seen in any room would stay for the session: forget the ones put longest ago that are in no
    // room now.
    std::vector<std::pair<std::uint64_t, std::int32_t>> candidates;
    for (const auto& entry : userPutAt_) {
        std::int32_t id = entry.first;
        // The self user is never a candidate, whatever its age.
        if (id == self_.userId) continue;
        bool present = false;
        // A user who is a member of any room entry is kept. A reset room has no members, so it
        // protects nobody.
        for (const auto& room : rooms_) present = present || room.second.members.count(id) != 0;
        if (!present) candidates.emplace_back(entry.second, id);
    }
    // Pairs sort by stamp first, so the oldest puts come first and are erased first.
    std::sort(candidates.begin(), candidates.end());
    // 20000 / 4 * 3 = 15000. With 20001 users, the oldest candidates are erased until 15000
    // remain. When there are too few candidates, the directory stays above the limit and the next
    // put scans again.
    std::size_t keep = kUserDirectoryLimit / 4 * 3;
    for (const auto& candidate : candidates) {
        if (users_.size() <= keep) break;
        users_.erase(candidate.second);
        userPutAt_.erase(candidate.second);
    }
    LogPrint("user directory over %zu users, %zu kept", kUserDirectoryLimit, users_.size());
}

bool SessionContext::FindUser(std::int32_t userId, MemberInfo* out) const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = users_.find(userId);
    if (it == users_.end()) return false;
    // A null out turns the lookup into a pure existence test; the same holds for every Find and
    // Copy method below.
    if (out) *out = it->second;
    return true;
}

bool SessionContext::UpdateUser(std::int32_t userId, const std::function<void(MemberInfo&)>& change) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = users_.find(userId);
    if (it == users_.end()) return false;
    change(it->second);
    it->second.userId = userId;  // the key and the record never disagree
    return true;
}

std::size_t SessionContext::UserCount() const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    return users_.size();
}

void SessionContext::SetRoomWindow(std::int32_t roomId, platform::WindowHandle window) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    // operator[] creates an empty RoomEntry when the id is missing. This and UpdateRoom with
    // create set are the ways an entry comes into being.
    rooms_[roomId].window = window;
}

platform::WindowHandle SessionContext::RoomWindow(std::int32_t roomId) const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    // A room that was reset also reads 0 here, because ResetRoom clears the window while the entry
    // stays.
    return it == rooms_.end() ? 0 : it->second.window;
}

bool SessionContext::HasRoom(std::int32_t roomId) const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    return rooms_.count(roomId) != 0;
}

bool SessionContext::UpdateRoom(std::int32_t roomId, const std::function<void(RoomEntry&)>& change, bool create) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) {
        if (!create) return false;
        // The new entry is empty when change runs, so change must fill in all it needs.
        it = rooms_.emplace(roomId, RoomEntry{}).first;
    }
    change(it->second);
    return true;
}

bool SessionContext::CopyRoom(std::int32_t roomId, RoomEntry* out) const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) return false;
    // Copies the whole entry, including the member map and payload lists, so the caller can read
    // it without the lock.
    if (out) *out = it->second;
    return true;
}

void SessionContext::ResetRoom(std::int32_t roomId) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) return;
    RoomEntry& room = it->second;
    // Name, media, greeting, notice and the locked flag are kept, so they still hold the old
    // values until something overwrites them. HasRoom stays true for this id.
    room.window = 0;
    room.seats.clear();
    room.managers.clear();
    room.blacklist.clear();
    room.members.clear();
    room.siege.Clear();
}

std::vector<std::int32_t> SessionContext::RoomIds() const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    std::vector<std::int32_t> ids;
    ids.reserve(rooms_.size());
    // Ids come out in ascending order because rooms_ is an ordered map; the result is a snapshot
    // that can be stale once the lock is released.
    for (const auto& entry : rooms_) ids.push_back(entry.first);
    return ids;
}

bool SessionContext::AddRoomMember(std::int32_t roomId, const MemberInfo& user) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) return false;
    // Replaces any earlier record of the same user in this room; the user directory is not
    // touched.
    it->second.members[user.userId] = user;
    return true;
}

bool SessionContext::RemoveRoomMember(std::int32_t roomId, std::int32_t userId) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) return false;
    // False both when the room has no entry and when the user was not a member.
    return it->second.members.erase(userId) != 0;
}

bool SessionContext::FindRoomMember(std::int32_t roomId, std::int32_t userId, MemberInfo* out) const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    auto it = rooms_.find(roomId);
    if (it == rooms_.end()) return false;
    auto member = it->second.members.find(userId);
    if (member == it->second.members.end()) return false;
    if (out) *out = member->second;
    return true;
}

SelfUser SessionContext::GetSelfUser() const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    return self_;
}

std::int32_t SessionContext::SelfUserId() const {
    std::lock_guard<std::mutex> lock(directoryLock_);
    return self_.userId;
}

void SessionContext::UpdateSelfUser(const std::function<void(SelfUser&)>& change) {
    std::lock_guard<std::mutex> lock(directoryLock_);
    // change runs under directoryLock_, so the self id that PutUser skips while trimming never
    // changes in the middle of a trim.
    change(self_);
}

// ---- client token ----

void SessionContext::SetClientToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(tokenLock_);
    clientToken_ = token;
}

std::string SessionContext::ClientToken() const {
    std::lock_guard<std::mutex> lock(tokenLock_);
    return clientToken_;
}

void SessionContext::ClearClientToken() {
    std::lock_guard<std::mutex> lock(tokenLock_);
    clientToken_.clear();
}

// ---- red packets ----

void SessionContext::AddRedPacket(const RedPacketEntry& entry) {
    std::lock_guard<std::mutex> lock(redPacketLock_);
    // A copy, so the existing entry's state and amount can be carried over into it.
    RedPacketEntry added = entry;
    for (auto it = redPackets_.begin(); it != redPackets_.end(); ++it) {
        if (it->id != entry.id) continue;
        // Announced again (a repeated delivery): one entry, at the end, that keeps what the user did with it.
        added.state = it->state;
        added.amount = it->amount;
        // Erasing invalidates the iterator, so the loop stops here. Because every add removes an
        // earlier entry with the same id, ids in the list stay unique.
        redPackets_.erase(it);
        break;
    }
    // The newest packet always goes at the end, including a repeated one.
    redPackets_.push_back(added);
    // Drops the oldest entries from the front until the last 1024 remain; at 1025 entries, only
    // the first is removed.
    if (redPackets_.size() > kRedPacketLimit)
        redPackets_.erase(redPackets_.begin(), redPackets_.end() - static_cast<std::ptrdiff_t>(kRedPacketLimit));
}

bool SessionContext::SetRedPacketGrabbed(std::int32_t id, std::int64_t amount) {
    // The amount is formatted before locking, so the lock is held only for the search. 32 chars
    // hold any int64 in decimal.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, amount);
    std::lock_guard<std::mutex> lock(redPacketLock_);
    for (auto& entry : redPackets_) {
        if (entry.id != id) continue;
        entry.state = 2;
        entry.amount.Set(text);
        return true;
    }
    return false;
}

bool SessionContext::SetRedPacketState(std::int32_t id, std::int32_t state) {
    std::lock_guard<std::mutex> lock(redPacketLock_);
    for (auto& entry : redPackets_) {
        if (entry.id != id) continue;
        // Sets any state value as given; only the first entry with the id is changed, which is the
        // only one since ids are unique.
        entry.state = state;
        return true;
    }
    return false;
}

bool SessionContext::FindRedPacket(std::int32_t id, RedPacketEntry* out) const {
    std::lock_guard<std::mutex> lock(redPacketLock_);
    for (const auto& entry : redPackets_) {
        if (entry.id != id) continue;
        if (out) *out = entry;
        return true;
    }
    return false;
}

std::vector<RedPacketEntry> SessionContext::RedPackets() const {
    std::lock_guard<std::mutex> lock(redPacketLock_);
    return redPackets_;
}

// ---- gift store ----

void SessionContext::SetBackpackItem(int giftId, int quantity, const std::string& name) {
    std::lock_guard<std::mutex> lock(giftLock_);
    // Replaces both quantity and name of any earlier item.
    backpack_[giftId] = BackpackItem{quantity, name};
}

void SessionContext::SetBackpackQuantity(int giftId, int quantity) {
    std::lock_guard<std::mutex> lock(giftLock_);
    // A gift with no item yet is created with an empty name.
    backpack_[giftId].quantity = quantity;
}

void SessionContext::AddBackpackQuantity(int giftId, int count) {
    std::lock_guard<std::mutex> lock(giftLock_);
    // A missing gift starts at 0 before count is added; for example, adding 3 to an unknown gift 7
    // gives quantity 3 and an empty name.
    backpack_[giftId].quantity += count;
}

bool SessionContext::FindBackpackItem(int giftId, BackpackItem* out) const {
    std::lock_guard<std::mutex> lock(giftLock_);
    auto it = backpack_.find(giftId);
    if (it == backpack_.end()) return false;
    if (out) *out = it->second;
    return true;
}

std::map<int, BackpackItem> SessionContext::Backpack() const {
    std::lock_guard<std::mutex> lock(giftLock_);
    return backpack_;
}

bool SessionContext::AddTailored(int giftId, const std::string& value) {
    std::lock_guard<std::mutex> lock(giftLock_);
    // emplace never overwrites, so the first value stored for a gift wins and a later one returns
    // false.
    return tailored_.emplace(giftId, value).second;
}

bool SessionContext::FindTailored(int giftId, std::string* out) const {
    std::lock_guard<std::mutex> lock(giftLock_);
    auto it = tailored_.find(giftId);
    if (it == tailored_.end()) return false;
    if (out) *out = it->second;
    return true;
}

// ---- catalogs ----

void SessionContext::SetGiftCatalog(const Catalog<GiftRecord>& gifts) {
    std::lock_guard<std::mutex> lock(catalogLock_);
    // Replaces the whole catalog; readers get either the old one or the new one, never a mix.
    gifts_ = gifts;
}

Catalog<GiftRecord> SessionContext::GiftCatalog() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return gifts_;
}

bool SessionContext::FindGift(std::int32_t giftId, GiftRecord* out) const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    // Linear scan that returns the first record with the id.
    for (const auto& gift : gifts_.records) {
        if (gift.id != giftId) continue;
        if (out) *out = gift;
        return true;
    }
    return false;
}

void SessionContext::SetCarCatalog(const Catalog<CarRecord>& cars) {
    std::lock_guard<std::mutex> lock(catalogLock_);
    cars_ = cars;
}

Catalog<CarRecord> SessionContext::CarCatalog() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return cars_;
}

void SessionContext::SetLevelCatalog(const Catalog<LevelRecord>& levels) {
    std::lock_guard<std::mutex> lock(catalogLock_);
    levels_ = levels;
}

Catalog<LevelRecord> SessionContext::LevelCatalog() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return levels_;
}

void SessionContext::SetGiftCategories(const std::vector<GiftCategory>& categories) {
    std::lock_guard<std::mutex> lock(catalogLock_);
    giftCategories_ = categories;
}

std::vector<GiftCategory> SessionContext::GiftCategories() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return giftCategories_;
}

void SessionContext::SetRoomCatalog(const std::vector<RoomRecord>& rooms) {
    std::lock_guard<std::mutex> lock(catalogLock_);
    roomCatalog_ = rooms;
}

std::vector<RoomRecord> SessionContext::RoomCatalog() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return roomCatalog_;
}

void SessionContext::UpdateServiceConfig(const std::function<void(ServiceConfig&)>& change) {
    std::lock_guard<std::mutex> lock(catalogLock_);
    // change runs under catalogLock_, which also guards every catalog, so a slow change delays all
    // catalog readers.
    change(serviceConfig_);
}

ServiceConfig SessionContext::GetServiceConfig() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return serviceConfig_;
}

std::string SessionContext::MarqueeText() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return serviceConfig_.roomMarquee;
}

std::string SessionContext::PeriodicHint() const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    return serviceConfig_.sysWarning;
}

bool SessionContext::FindWelcome(std::int32_t id, std::string* text) const {
    std::lock_guard<std::mutex> lock(catalogLock_);
    // The first welcome with a matching id wins.
    for (const WelcomeEffect& welcome : serviceConfig_.welcomes) {
        if (welcome.id != id) continue;
        if (text) *text = welcome.text;
        return true;
    }
    return false;
}

// ---- theme ----

void SessionContext::PutTheme(const ThemeRecord& theme) {
    std::lock_guard<std::mutex> lock(themeLock_);
    // Inserting a new id grows the table, which can bring a skin id into or out of the range
    // CurrentTheme accepts.
    themes_[theme.id] = theme;
}

void SessionContext::SetThemeTable(std::map<int, ThemeRecord> themes) {
    // The default is added before locking, so building the record does not hold the lock.
    if (!themes.count(0)) themes[0] = DefaultThemeRecord();
    std::lock_guard<std::mutex> lock(themeLock_);
    themes_ = std::move(themes);
}

ThemeRecord SessionContext::CurrentTheme() const {
    std::lock_guard<std::mutex> lock(themeLock_);
    // The skin id must be below the number of records, not just present. For example, with ids
    // {0,5} the size is 2, so skin id 5 gives an empty record even though 5 exists.
    if (skinId_ >= 0 && static_cast<std::size_t>(skinId_) < themes_.size()) {
        auto it = themes_.find(skinId_);
        if (it != themes_.end()) return it->second;
    }
    return ThemeRecord{};
}

std::u16string SessionContext::PrimaryColour() const {
    // Looked up without the size rule, but a missing id reads as empty instead of inserting a record: an
    // inserted empty record would change the table size and with it the current theme and the picker grid.
    std::lock_guard<std::mutex> lock(themeLock_);
    auto it = themes_.find(skinId_);
    return it == themes_.end() ? std::u16string() : it->second.primary;
}

bool SessionContext::FindTheme(int id, ThemeRecord* out) const {
    std::lock_guard<std::mutex> lock(themeLock_);
    auto it = themes_.find(id);
    if (it == themes_.end()) return false;
    if (out) *out = it->second;
    return true;
}

std::size_t SessionContext::ThemeCount() const {
    std::lock_guard<std::mutex> lock(themeLock_);
    return themes_.size();
}

std::map<int, ThemeRecord> SessionContext::ThemeTable() const {
    std::lock_guard<std::mutex> lock(themeLock_);
    return themes_;
}

int SessionContext::SkinId() const {
    std::lock_guard<std::mutex> lock(themeLock_);
    return skinId_;
}

void SessionContext::SetSkinId(int id) {
    std::lock_guard<std::mutex> lock(themeLock_);
    skinId_ = id;
}

std::u16string SessionContext::DefaultBackgroundPath() const {
    std::lock_guard<std::mutex> lock(themeLock_);
    return defaultBackground_;
}

// ---- window slots ----

void SessionContext::SetDialog(DialogSlot slot, std::shared_ptr<void> dialog) {
    int i = static_cast<int>(slot);
    // DialogSlot::Count is the bound; an out-of-range slot is ignored.
    if (i < 0 || i >= static_cast<int>(DialogSlot::Count)) return;
    std::lock_guard<std::mutex> lock(slotLock_);
    // Storing nullptr empties the slot and releases the context's reference.
    dialogs_[i] = std::move(dialog);
}

std::shared_ptr<void> SessionContext::Dialog(DialogSlot slot) const {
    int i = static_cast<int>(slot);
    if (i < 0 || i >= static_cast<int>(DialogSlot::Count)) return nullptr;
    std::lock_guard<std::mutex> lock(slotLock_);
    return dialogs_[i];
}

void SessionContext::SetBrowserWindow(int browserId, std::shared_ptr<void> window) {
    std::lock_guard<std::mutex> lock(slotLock_);
    // operator[] adds the browser id when it is new; passing nullptr keeps the key with an empty
    // pointer, and BrowserWindow then returns nullptr for it.
    browserWindows_[browserId] = std::move(window);
}

std::shared_ptr<void> SessionContext::BrowserWindow(int browserId) const {
    std::lock_guard<std::mutex> lock(slotLock_);
    auto it = browserWindows_.find(browserId);
    return it == browserWindows_.end() ? nullptr : it->second;
}

void SessionContext::SetHallLayoutRect(const std::array<int, 4>& rect) {
    std::lock_guard<std::mutex> lock(slotLock_);
    hallLayoutRect_ = rect;
}

std::array<int, 4> SessionContext::HallLayoutRect() const {
    std::lock_guard<std::mutex> lock(slotLock_);
    return hallLayoutRect_;
}

SessionContext* GetSessionContext() {
    // Never destroyed: worker threads use it until the process ends.
    static SessionContext* context = new SessionContext();
    return context;
}
