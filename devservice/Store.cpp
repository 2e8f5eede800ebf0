/*
 * Keeps the service's persistent records in one SQLite file below the data folder and maps rows
 * onto the User, Room and Gift structs. Open must run before anything else: it makes the folders,
 * opens the database, applies the schema, seeds an empty database inside a transaction, renumbers
 * old role values and writes missing seed pictures. Every reader goes through the First and All
 * helpers, whose column indices must match the SELECT text they are handed. Rooms and catalogs
 * carry versions: a change bumps a per-catalog counter in catalog_versions and stamps the changed
 * row with it, so callers can ask for only the rows newer than a version they hold.
 */
#include "Store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <type_traits>

#include "DevLog.h"

namespace lhdev {

namespace {

// Every statement uses IF NOT EXISTS, so the schema runs on each start without touching tables
// that already exist; a column added here is not added to a table created earlier.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY, username TEXT UNIQUE, mobile TEXT UNIQUE, alias TEXT NOT NULL DEFAULT '',
  nickname TEXT NOT NULL DEFAULT '', avatar TEXT NOT NULL DEFAULT '', gender INT NOT NULL DEFAULT 0,
  role INT NOT NULL DEFAULT 4, level INT NOT NULL DEFAULT 1, vip INT NOT NULL DEFAULT 0,
  certified INT NOT NULL DEFAULT 0, birthday TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '',
  coins INT NOT NULL DEFAULT 0, points INT NOT NULL DEFAULT 0, bean INT NOT NULL DEFAULT 0,
  garage INT NOT NULL DEFAULT 0, throne INT NOT NULL DEFAULT 0, is_admin INT NOT NULL DEFAULT 0,
  pw_salt BLOB, pw_hash BLOB, pw_iter INT NOT NULL DEFAULT 0,
  cert_name TEXT NOT NULL DEFAULT '', cert_serial TEXT NOT NULL DEFAULT '', cert_status INT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS rooms(
  serial INTEGER PRIMARY KEY, name TEXT NOT NULL, owner INT NOT NULL, intro TEXT NOT NULL DEFAULT '',
  notice TEXT NOT NULL DEFAULT '', greetings TEXT NOT NULL DEFAULT '', thumb TEXT NOT NULL DEFAULT '',
  settings TEXT NOT NULL DEFAULT '', media TEXT NOT NULL DEFAULT '',
  pw_salt BLOB, pw_hash BLOB, pw_iter INT NOT NULL DEFAULT 0, version INT NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS room_managers(serial INT, account INT, role INT, PRIMARY KEY(serial, account));
CREATE TABLE IF NOT EXISTS room_blacklist(serial INT, account INT, created INT, PRIMARY KEY(serial, account));
CREATE TABLE IF NOT EXISTS room_bans(serial INT, account INT, until INT, PRIMARY KEY(serial, account));
CREATE TABLE IF NOT EXISTS gift_categories(id INTEGER PRIMARY KEY, name TEXT, visible INT, sort INT);
CREATE TABLE IF NOT EXISTS gifts(
  id INTEGER PRIMARY KEY, name TEXT, category INT, sort INT, price INT, icon TEXT, gif TEXT, effect TEXT,
  broadcast INT, enable INT, visible INT, version INT);
CREATE TABLE IF NOT EXISTS cars(id INTEGER PRIMARY KEY, name TEXT, price INT, icon TEXT, effect TEXT, version INT);
CREATE TABLE IF NOT EXISTS levels(
  role INT, level INT, points INT, room_limit INT, name TEXT, icon TEXT, effect TEXT, version INT,
  PRIMARY KEY(role, level));
CREATE TABLE IF NOT EXISTS themes(
  id INTEGER PRIMARY KEY, idx INT, name TEXT, primary_c TEXT, secondary_c TEXT, button_hot TEXT, button TEXT,
  list_hot TEXT, list TEXT, gradient0 TEXT, gradient1 TEXT, gradient2 TEXT, image_main TEXT, image_picker TEXT,
  version INT);
CREATE TABLE IF NOT EXISTS backpack(account INT, gift INT, quantity INT, PRIMARY KEY(account, gift));
CREATE TABLE IF NOT EXISTS gift_log(
  id INTEGER PRIMARY KEY AUTOINCREMENT, room INT, sender INT, receiver INT, gift INT, quantity INT, value INT,
  source TEXT, created INT);
CREATE TABLE IF NOT EXISTS red_packets(
  token INTEGER PRIMARY KEY, serial INT, sender INT, category INT, patterns INT, count INT, amount INT,
  left_count INT, left_amount INT, created INT);
CREATE TABLE IF NOT EXISTS red_packet_grabs(token INT, account INT, amount INT, created INT,
  PRIMARY KEY(token, account));
CREATE TABLE IF NOT EXISTS catalog_versions(name TEXT PRIMARY KEY, version INT);
CREATE TABLE IF NOT EXISTS uploads(path TEXT PRIMARY KEY, account INT, bytes INT, created INT);
CREATE TABLE IF NOT EXISTS sessions(uuid TEXT PRIMARY KEY, account INT NOT NULL, issued INT NOT NULL,
  last_use INT NOT NULL, replaced INT NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS uploads_by_account ON uploads(account);
)SQL";

// Column order is the index order ReadUser reads, and the trailing space lets callers append a
// WHERE or ORDER BY clause directly.
const std::string kUserSelect =
    "SELECT id, username, mobile, alias, nickname, avatar, gender, role, level, vip, certified, birthday, city, "
    "coins, points, bean, garage, throne, is_admin FROM users ";
// Column 9 turns the stored hash into a 0/1 value, so a Room only learns whether a password is
// set, never the hash.
const std::string kRoomSelect =
    "SELECT serial, name, owner, intro, notice, greetings, thumb, settings, media, pw_hash IS NOT NULL, version "
    "FROM rooms ";
// The LEFT JOIN keeps gifts whose category has no row, and IFNULL gives those an empty category
// name.
const std::string kGiftSelect =
    "SELECT g.id, g.name, g.category, IFNULL(c.name,''), g.sort, g.price, g.icon, g.gif, g.effect, g.broadcast, "
    "g.enable, g.visible, g.version FROM gifts g LEFT JOIN gift_categories c ON c.id=g.category ";

// First row of `sql` (fixed text) read by `read`, or nothing.
template <typename Read, typename... Args>
std::optional<std::invoke_result_t<Read, const Stmt&>> First(Db& db, const std::string& sql, Read read,
                                                             Args&&... args) {
    Stmt s(db.Handle(), sql);
    s.BindAll(std::forward<Args>(args)...);
    // Only the first row is read and any further rows are ignored, so callers look up by unique
    // keys such as id, username, mobile or serial.
    if (!s.Step()) return std::nullopt;
    return read(s);
}

// Every row of `sql` (fixed text) read by `read`.
template <typename Read, typename... Args>
std::vector<std::invoke_result_t<Read, const Stmt&>> All(Db& db, const std::string& sql, Read read, Args&&... args) {
    std::vector<std::invoke_result_t<Read, const Stmt&>> out;
    Stmt s(db.Handle(), sql);
    s.BindAll(std::forward<Args>(args)...);
    while (s.Step()) out.push_back(read(s));
    return out;
}

// Indices 0 to 18 follow kUserSelect column by column; a change to one needs the same change in
// the other.
User ReadUser(const Stmt& s) {
    User u;
    u.id = s.Int(0);
    u.username = s.Text(1);
    u.mobile = s.Text(2);
    u.alias = s.Text(3);
    u.nickname = s.Text(4);
    u.avatar = s.Text(5);
    u.gender = static_cast<int>(s.Int(6));
    u.role = static_cast<int>(s.Int(7));
    u.level = static_cast<int>(s.Int(8));
    u.vip = static_cast<int>(s.Int(9));
    u.certified = static_cast<int>(s.Int(10));
    u.birthday = s.Text(11);
    u.city = s.Text(12);
    u.coins = s.Int(13);
    u.points = s.Int(14);
    u.bean = s.Int(15);
    u.garage = static_cast<int>(s.Int(16));
    u.throne = static_cast<int>(s.Int(17));
    u.isAdmin = static_cast<int>(s.Int(18));
    return u;
}

Room ReadRoom(const Stmt& s) {
    Room r;
    r.serial = s.Int(0);
    r.name = s.Text(1);
    r.owner = s.Int(2);
    r.intro = s.Text(3);
    r.notice = s.Text(4);
    r.greetings = s.Text(5);
    r.thumb = s.Text(6);
    r.settings = s.Text(7);
    r.media = s.Text(8);
    // Index 9 is the pw_hash IS NOT NULL column of kRoomSelect.
    r.locked = s.Int(9) != 0;
    r.version = s.Int(10);
    return r;
}

Gift ReadGift(const Stmt& s) {
    Gift g;
    g.id = s.Int(0);
    g.name = s.Text(1);
    g.category = s.Int(2);
    // Empty when the gift's category has no row, through the IFNULL in kGiftSelect.
    g.categoryName = s.Text(3);
    g.sort = s.Int(4);
    g.price = s.Int(5);
    g.icon = s.Text(6);
    g.gif = s.Text(7);
    g.effect = s.Text(8);
    g.broadcast = static_cast<int>(s.Int(9));
    g.enable = static_cast<int>(s.Int(10));
    g.visible = static_cast<int>(s.Int(11));
    g.version = s.Int(12);
    return g;
}

// `table` and `key` are fixed names from this file, never outside input.
std::optional<PasswordHash> ReadPassword(Db& db, const char* table, const char* key, int64_t id) {
    Stmt s(db.Handle(), std::string("SELECT pw_salt, pw_hash, pw_iter FROM ") + table + " WHERE " + key + "=?");
    s.Bind(1, id);
    // No row, or a row whose pw_hash is NULL, gives nothing; that covers open rooms, whose
    // password SetRoomPassword cleared, and accounts made by CreateMobileUser, which never get a
    // password.
    if (!s.Step() || s.IsNull(1)) return std::nullopt;
    return PasswordHash{s.Text(0), s.Text(1), static_cast<int>(s.Int(2))};
}

void WritePassword(Db& db, const char* table, const char* key, int64_t id, const PasswordHash& h) {
    // An UPDATE, so an id without a row changes nothing and no row is created.
    Stmt s(db.Handle(), std::string("UPDATE ") + table + " SET pw_salt=?, pw_hash=?, pw_iter=? WHERE " + key + "=?");
    s.BindBlob(1, h.salt).BindBlob(2, h.hash).Bind(3, h.iterations).Bind(4, id);
    s.Run();
}

// An existing folder counts as success so restarts pass; mkdir makes a single level, so the parent
// must already exist.
bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

bool Store::Open(const std::string& dataDir, std::string* error) {
    dataDir_ = dataDir;
    filesDir_ = dataDir + "/files";
    // The data folder is made first because the files folder lives inside it.
    if (!MakeDir(dataDir) || !MakeDir(filesDir_)) {
        if (error) *error = "cannot create data folder " + dataDir;
        return false;
    }
    if (!db_.Open(dataDir + "/devservice.sqlite", error)) return false;
    try {
        db_.Exec("PRAGMA journal_mode=WAL");
        db_.Exec("PRAGMA foreign_keys=ON");
        CreateSchema();
        // Seeding depends on users being empty, so it happens once per database; Commit is reached
        // only after Seed returns without an exception, so a failed seed is never committed.
        if (db_.ScalarInt(0, "SELECT COUNT(*) FROM users") == 0) {
            Transaction tx(db_);
            Seed();
            tx.Commit();
            LogLine("store", "seeded a new database in " + dataDir);
        }
        // These two run on every start; each finds nothing to do once its work is done.
        MigrateRoles();
        WriteAssets();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    return true;
}

void Store::CreateSchema() { db_.Exec(kSchema); }

// Databases seeded before roles followed the client's numbering kept 0 for users and 1 for anchors.
void Store::MigrateRoles() {
    // Only rows still holding the old values 0 or 1 are touched, so after one run both counts are
    // 0 and the function returns here.
    if (db_.ScalarInt(0, "SELECT COUNT(*) FROM users WHERE role IN (0, 1)") == 0 &&
        db_.ScalarInt(0, "SELECT COUNT(*) FROM levels WHERE role IN (0, 1)") == 0)
        return;
    Transaction tx(db_);
    // An admin becomes service admin whatever the old value, old 1 becomes anchor and old 0 plain
    // user; e.g. a row with role 0 and is_admin 1 ends as kRoleServiceAdmin.
    db_.Run(
        "UPDATE users SET role = CASE WHEN is_admin <> 0 THEN ? WHEN role = 1 THEN ? ELSE ? END "
        "WHERE role IN (0, 1)",
        kRoleServiceAdmin, kRoleAnchor, kRoleUser);
    db_.Run("UPDATE levels SET role = CASE role WHEN 1 THEN ? ELSE ? END WHERE role IN (0, 1)", kRoleAnchor, kRoleUser);
    // Runs in the same transaction, so the levels version moves only if the renumbering commits.
    BumpCatalog("levels");
    tx.Commit();
    LogLine("store", "renumbered account roles and level kinds");
}

std::optional<User> Store::UserById(int64_t id) { return First(db_, kUserSelect + "WHERE id=?", ReadUser, id); }

std::optional<User> Store::UserByName(const std::string& username) {
    return First(db_, kUserSelect + "WHERE username=?", ReadUser, username);
}

std::optional<User> Store::UserByMobile(const std::string& mobile) {
    return First(db_, kUserSelect + "WHERE mobile=?", ReadUser, mobile);
}

std::vector<User> Store::AllUsers() { return All(db_, kUserSelect + "ORDER BY id", ReadUser); }

std::optional<PasswordHash> Store::UserPassword(int64_t id) { return ReadPassword(db_, "users", "id", id); }

void Store::SetUserPassword(int64_t id, const PasswordHash& h) { WritePassword(db_, "users", "id", id, h); }

int64_t Store::CreateMobileUser(const std::string& mobile) {
    // New ids follow the highest one in use: with the seeded accounts 10000 to 10005 the next is
    // 10006. The account starts with 1000 coins, the shared default avatar, no username and no
    // password.
    int64_t id = db_.ScalarInt(10000, "SELECT MAX(id) FROM users") + 1;
    // The nickname is a fixed prefix plus the last four characters of the mobile, e.g. 13912345678
    // gives the prefix plus 5678; numbers of four characters or fewer are used whole.
    std::string nick = "用户" + (mobile.size() > 4 ? mobile.substr(mobile.size() - 4) : mobile);
    db_.Run("INSERT INTO users(id, mobile, alias, nickname, avatar, coins) VALUES(?,?,?,?,?,?)", id, mobile,
            std::to_string(id), nick, "avatar/avatar_default.png", int64_t{1000});
    return id;
}

std::optional<Room> Store::RoomBySerial(int64_t serial) {
    return First(db_, kRoomSelect + "WHERE serial=?", ReadRoom, serial);
}

std::vector<Room> Store::Rooms(int64_t sinceVersion) {
    // Only rows stamped after sinceVersion come back; seeded rooms carry version 1, so 0 returns
    // every room.
    return All(db_, kRoomSelect + "WHERE version>? ORDER BY serial", ReadRoom, sinceVersion);
}

std::optional<PasswordHash> Store::RoomPassword(int64_t serial) { return ReadPassword(db_, "rooms", "serial", serial); }

void Store::SetRoomPassword(int64_t serial, const std::string& password) {
    // Salt, hash and iteration count are cleared together, and ReadPassword then reports no
    // password.
    if (password.empty())
        db_.Run("UPDATE rooms SET pw_salt=NULL, pw_hash=NULL, pw_iter=0 WHERE serial=?", serial);
    else
        WritePassword(db_, "rooms", "serial", serial, HashPassword(password, 5000));
}

void Store::SetRoomInfo(int64_t serial, const std::string& name, const std::string& password,
                        const std::string& settings) {
    // One bump per edit, stamped on the row: with the rooms catalog at 4 this room gets version 5
    // and Rooms(4) returns it. The password change that follows leaves the version alone.
    int64_t version = BumpCatalog("rooms");
    db_.Run("UPDATE rooms SET name=?, settings=?, version=? WHERE serial=?", name, settings, version, serial);
    SetRoomPassword(serial, password);
}

void Store::SetRoomText(int64_t serial, const char* column, const std::string& text) {
    // `column` is one of the fixed names below, never outside input.
    std::string col(column);
    // Any other name returns without writing or bumping the version; this check keeps the
    // concatenated SQL to these three column names.
    if (col != "notice" && col != "greetings" && col != "intro") return;
    int64_t version = BumpCatalog("rooms");
    db_.Run("UPDATE rooms SET " + col + "=?, version=? WHERE serial=?", text, version, serial);
}

RoomRight Store::RightIn(int64_t serial, int64_t account) {
    // Checks run from strongest to weakest and stop at the first match, so a service admin counts
    // as owner of every room, ahead of any manager row.
    if (db_.ScalarInt(0, "SELECT is_admin FROM users WHERE id=?", account) != 0) return RoomRight::kOwner;
    if (db_.ScalarInt(0, "SELECT owner FROM rooms WHERE serial=?", serial) == account) return RoomRight::kOwner;
    // Manager roles as the client shows them: 1 deputy owner, 2 manager.
    int64_t role = db_.ScalarInt(0, "SELECT role FROM room_managers WHERE serial=? AND account=?", serial, account);
    if (role == 1) return RoomRight::kSeniorManager;
    if (role == 2) return RoomRight::kManager;
    return RoomRight::kMember;
}

int Store::ManagerType(int64_t serial, int64_t account) {
    // Unlike RightIn, is_admin plays no part here, and the owner gives 0 even if a room_managers
    // row also exists.
    if (db_.ScalarInt(0, "SELECT owner FROM rooms WHERE serial=?", serial) == account) return 0;
    return static_cast<int>(
        db_.ScalarInt(-1, "SELECT role FROM room_managers WHERE serial=? AND account=?", serial, account));
}

std::vector<std::pair<int64_t, int>> Store::Managers(int64_t serial) {
    std::vector<std::pair<int64_t, int>> out;
    // Pairs of account and manager role for the room, by account; the owner appears only if it has
    // its own row.
    Stmt s(db_.Handle(), "SELECT account, role FROM room_managers WHERE serial=? ORDER BY account");
    s.Bind(1, serial);
    while (s.Step()) out.emplace_back(s.Int(0), static_cast<int>(s.Int(1)));
    return out;
}

std::optional<Gift> Store::GiftById(int64_t id) { return First(db_, kGiftSelect + "WHERE g.id=?", ReadGift, id); }

std::vector<Gift> Store::Gifts(int64_t sinceVersion) {
    // Ordered by the gift's sort value, with id breaking ties.
    return All(db_, kGiftSelect + "WHERE g.version>? ORDER BY g.sort, g.id", ReadGift, sinceVersion);
}

int64_t Store::CatalogVersion(const std::string& name) {
    return db_.ScalarInt(1, "SELECT version FROM catalog_versions WHERE name=?", name);
}

int64_t Store::BumpCatalog(const std::string& name) {
    // Reads the current value, adds one and upserts it, so the catalog's first bump creates its
    // row; MigrateRoles runs this inside its transaction together with the row changes.
    int64_t v = CatalogVersion(name) + 1;
    db_.Run("INSERT INTO catalog_versions(name, version) VALUES(?,?) ON CONFLICT(name) DO UPDATE SET version=?", name,
            v, v);
    return v;
}

int64_t Store::BackpackQuantity(int64_t account, int64_t gift) {
    return db_.ScalarInt(0, "SELECT quantity FROM backpack WHERE account=? AND gift=?", account, gift);
}

}  // namespace lhdev
