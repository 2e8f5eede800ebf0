// The service's persistent data: accounts, rooms, catalogs, balances and logs in one SQLite file,
// created and seeded on first start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Db.h"
#include "Password.h"

namespace lhdev {

// Account roles as clients show them; they are also the kinds of the level catalog.
constexpr int kRoleUser = 4;
constexpr int kRoleAnchor = 5;
constexpr int kRoleServiceAdmin = 6;

struct User {
    int64_t id = 0;
    std::string username, mobile, alias, nickname, avatar, birthday, city;
    int gender = 0, role = kRoleUser, level = 0, vip = 0, certified = 0, garage = 0, throne = 0, isAdmin = 0;
    int64_t coins = 0, points = 0, bean = 0;
};

struct Room {
    int64_t serial = 0;
    std::string name, intro, notice, greetings, thumb, settings, media;
    int64_t owner = 0;
    bool locked = false;
    int64_t version = 0;
};

struct Gift {
    int64_t id = 0;
    std::string name, categoryName, icon, gif, effect;
    int64_t category = 0, sort = 0, price = 0;
    int broadcast = 0, enable = 1, visible = 1;
    int64_t version = 0;
};

// Room rights, from least to most.
enum class RoomRight { kMember = 0, kManager = 1, kSeniorManager = 2, kOwner = 3 };

class Store {
  public:
    // Opens (and on first start creates and seeds) "<dataDir>/devservice.sqlite"; also writes the
    // seed pictures and effects below "<dataDir>/files/" when they are missing.
    bool Open(const std::string& dataDir, std::string* error);

    Db& db() { return db_; }
    const std::string& filesDir() const { return filesDir_; }

    std::optional<User> UserById(int64_t id);
    std::optional<User> UserByName(const std::string& username);
    std::optional<User> UserByMobile(const std::string& mobile);
    std::optional<PasswordHash> UserPassword(int64_t id);
    void SetUserPassword(int64_t id, const PasswordHash& h);
    int64_t CreateMobileUser(const std::string& mobile);
    std::vector<User> AllUsers();

    std::optional<Room> RoomBySerial(int64_t serial);
    std::vector<Room> Rooms(int64_t sinceVersion);
    std::optional<PasswordHash> RoomPassword(int64_t serial);
    // Empty password removes the lock.
    void SetRoomPassword(int64_t serial, const std::string& password);
    void SetRoomInfo(int64_t serial, const std::string& name, const std::string& password, const std::string& settings);
    void SetRoomText(int64_t serial, const char* column, const std::string& text);

    RoomRight RightIn(int64_t serial, int64_t account);
    // The member's "admin" value: 0 owner, 1 deputy owner, 2 manager, -1 none.
    int ManagerType(int64_t serial, int64_t account);
    std::vector<std::pair<int64_t, int>> Managers(int64_t serial);

    std::optional<Gift> GiftById(int64_t id);
    std::vector<Gift> Gifts(int64_t sinceVersion);

    int64_t CatalogVersion(const std::string& name);
    int64_t BumpCatalog(const std::string& name);

    int64_t BackpackQuantity(int64_t account, int64_t gift);

  private:
    void CreateSchema();
    void MigrateRoles();
    void Seed();
    void WriteAssets();
    Db db_;
    std::string dataDir_, filesDir_;
};

}  // namespace lhdev
