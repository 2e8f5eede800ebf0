// First-start content of the service: accounts, rooms and catalogs, and the pictures and effects
// they name (drawn here, so nothing is downloaded).
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Assets.h"
#include "DevLog.h"
#include "Store.h"

namespace lhdev {

namespace {

// One seeded account; Seed writes each field to the users column of the same name.
struct SeedUser {
    int64_t id;
    const char* username;
    const char* mobile;
    const char* nickname;
    // isAdmin becomes is_admin, which RightIn treats as owner right in every room and MigrateRoles
    // maps to the service-admin role.
    int gender, role, level, vip, isAdmin, garage;
    int64_t coins, points, bean;
};

// Every account's password is "lantern"; README lists them.
const SeedUser kUsers[] = {
    {10000, "admin", "13800000000", "管理员", 1, kRoleServiceAdmin, 10, 1, 1, 3, 1000000, 300000, 0},
    {10001, "alice", "13800000001", "Alice", 2, kRoleUser, 5, 1, 0, 1, 100000, 10000, 0},
    {10002, "bob", "13800000002", "Bob", 1, kRoleUser, 3, 0, 0, 0, 50000, 3000, 0},
    {10003, "carol", "13800000003", "Carol", 2, kRoleUser, 1, 0, 0, 0, 1000, 0, 0},
    {10004, "dave", "13800000004", "Dave", 1, kRoleAnchor, 6, 1, 0, 2, 200000, 20000, 5000},
    {10005, "erin", "13800000005", "Erin", 2, kRoleUser, 4, 0, 0, 0, 20000, 6000, 0},
};

// One seeded room; Seed gives every seeded room owner 10004.
struct SeedRoom {
    int64_t serial;
    const char* name;
    const char* password;  // empty: open
    const char* media;
    const char* intro;
    const char* greetings;
    const char* notice;
};

// All three rooms share one local media address; only 1002 gets a password, which SetRoomPassword
// hashes.
const SeedRoom kRooms[] = {
    {1001, "灯笼大厅", "", "rtmp://127.0.0.1:1935/live", "Lantern hall, open to all", "欢迎来到灯笼大厅!",
     "文明聊天，友善互动。"},
    {1002, "密室", "1234", "rtmp://127.0.0.1:1935/live", "Locked room (password 1234)", "欢迎来到密室。",
     "本房间需要密码。"},
    {1003, "音乐房", "", "rtmp://127.0.0.1:1935/live", "Music room", "来听歌吧!", "每晚八点开唱。"},
};

// label is drawn on the gift's pictures; top and bottom are its gradient colours, swapped between
// the icon and the animation picture.
struct SeedGift {
    int64_t id;
    const char* name;
    const char* label;
    // category points at the seeded gift_categories ids 1 to 3.
    int category, price, broadcast;
    Rgb top, bottom;
};

const SeedGift kGifts[] = {
    {1, "玫瑰", "R", 1, 1, 0, {250, 80, 110}, {180, 20, 60}},
    {2, "掌声", "AP", 1, 5, 0, {255, 200, 90}, {220, 140, 20}},
    {3, "啤酒", "B", 1, 10, 0, {250, 220, 100}, {200, 150, 30}},
    {4, "棒棒糖", "L", 1, 20, 0, {250, 150, 220}, {200, 80, 170}},
    {5, "幸运星", "S", 2, 10, 0, {255, 240, 120}, {230, 180, 0}},
    {6, "四叶草", "C", 2, 50, 0, {120, 230, 120}, {30, 150, 60}},
    {7, "跑车", "SC", 3, 5000, 0, {120, 180, 255}, {30, 80, 200}},
    {8, "游艇", "Y", 3, 20000, 0, {100, 220, 240}, {20, 120, 170}},
    {9, "城堡", "K", 3, 52000, 1, {200, 160, 255}, {110, 60, 200}},
    {10, "火箭", "RK", 3, 100000, 1, {255, 140, 90}, {200, 50, 30}},
};

// The colour strings go unchanged into the themes table; top and bottom only colour the drawn
// theme pictures.
struct SeedTheme {
    int id;
    const char* name;
    const char *primary, *secondary, *buttonHot, *button, *listHot, *list, *g0, *g1, *g2;
    Rgb top, bottom;
};

const SeedTheme kThemes[] = {
    {1,
     "海蓝",
     "#FF4998DA",
     "#FF3A7FC0",
     "#FF5AADED",
     "#FF268FE6",
     "#FF6CADDE",
     "#FFE8F2FA",
     "#FFFCFCFC",
     "#FFD2E7F9",
     "#FF3094E7",
     {73, 152, 218},
     {30, 90, 160}},
    {2,
     "樱粉",
     "#FFE86A9A",
     "#FFD0557F",
     "#FFF08BB3",
     "#FFDE4F86",
     "#FFF0A3C0",
     "#FFFCEEF3",
     "#FFFFFAFC",
     "#FFF9D9E6",
     "#FFE2598C",
     {232, 106, 154},
     {170, 50, 100}},
    {3,
     "森绿",
     "#FF3FA56B",
     "#FF2F8A57",
     "#FF58BE84",
     "#FF2E9A5E",
     "#FF79C99A",
     "#FFEAF6EF",
     "#FFFAFDFB",
     "#FFD3EEDD",
     "#FF2F9C60",
     {63, 165, 107},
     {20, 100, 60}},
    {4,
     "暮紫",
     "#FF8A5CC8",
     "#FF7349AD",
     "#FFA27ADB",
     "#FF7A4BBE",
     "#FFB597E0",
     "#FFF1ECF9",
     "#FFFCFAFE",
     "#FFE3D8F4",
     "#FF7D4FC2",
     {138, 92, 200},
     {80, 40, 140}},
    {5,
     "橙光",
     "#FFF08A30",
     "#FFD67420",
     "#FFF5A65C",
     "#FFE87A18",
     "#FFF7BC85",
     "#FFFDF1E6",
     "#FFFFFCF8",
     "#FFFBE2CB",
     "#FFE57A1C",
     {240, 138, 48},
     {190, 90, 10}},
    {6,
     "夜灰",
     "#FF4A5260",
     "#FF3A414D",
     "#FF646E7E",
     "#FF3C4452",
     "#FF8791A1",
     "#FFECEEF1",
     "#FFFAFAFB",
     "#FFD9DDE3",
     "#FF454D5B",
     {74, 82, 96},
     {30, 34, 42}},
};

// Points needed per level, indexed by level minus one; ten entries cover the largest count in
// kLevelCount, and anchor levels use the first five.
const int64_t kLevelPoints[] = {0, 1000, 3000, 6000, 10000, 20000, 40000, 80000, 150000, 300000};
// Level catalog kinds are the roles whose icons they give: user levels, then anchor levels.
const int kLevelRoles[] = {kRoleUser, kRoleAnchor};
// User levels 1 to 10 and anchor levels 1 to 5, paired by position with kLevelRoles.
const int kLevelCount[] = {10, 5};

// File names below the files folder, shared by the seeded rows and the pictures written for them.
std::string GiftBase(int64_t id) { return "gift/gift_" + std::to_string(id); }
std::string CarBase(int id) { return "car/car_" + std::to_string(id); }
// e.g. user level 3 gives level/level_4_3, since kRoleUser is 4.
std::string LevelBase(int role, int level) {
    return "level/level_" + std::to_string(role) + "_" + std::to_string(level);
}
// Only user levels 8 to 10 have an effect; Seed stores an empty effect for the rest and
// WriteAssets draws none.
bool LevelHasEffect(int role, int level) { return role == kRoleUser && level >= 8; }
std::string ThemeBase(int id) { return "theme/theme_" + std::to_string(id); }
std::string RoomThumb(int64_t serial) { return "room/room_" + std::to_string(serial) + ".png"; }
std::string Avatar(int64_t id) { return "avatar/avatar_" + std::to_string(id) + ".png"; }

// Any entry stat can find counts, whatever its type.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// `make` runs only for a missing file, so a restart draws nothing.
void WriteIfMissing(const std::string& path, const std::function<std::string()>& make) {
    // Content is built in memory, written to a .tmp sibling and renamed only when both write and
    // close succeed, so the target path never holds a partial file; after any failure the path
    // stays missing and the next start tries again.
    if (Exists(path)) return;
    std::string content = make();
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        LogLine("store", "cannot write " + path);
        return;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) std::rename(tmp.c_str(), path.c_str());
}

// Turns an integer into a colour: each channel is 60 plus a product modulo 180, so it stays within
// 60 to 239; e.g. seed 3 gives (219, 171, 153).
Rgb Shade(int seed) {
    return Rgb{static_cast<uint8_t>(60 + (seed * 53) % 180), static_cast<uint8_t>(60 + (seed * 97) % 180),
               static_cast<uint8_t>(60 + (seed * 31) % 180)};
}

}  // namespace

// Fills an empty database; Open calls it inside a transaction. Every row starts at version 1,
// matching the catalog counters inserted at the end.
void Store::Seed() {
    for (const auto& u : kUsers) {
        // The alias is the username, and every seeded account is marked certified with the same
        // city.
        db_.Run(
            "INSERT INTO users(id, username, mobile, alias, nickname, avatar, gender, role, level, vip, is_admin, "
            "garage, coins, points, bean, certified, city) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,'Lantern City')",
            u.id, u.username, u.mobile, u.username, u.nickname, Avatar(u.id), u.gender, u.role, u.level, u.vip,
            u.isAdmin, u.garage, u.coins, u.points, u.bean);
        // The password comes after the insert because SetUserPassword only updates an existing
        // row.
        SetUserPassword(u.id, HashPassword("lantern"));
    }
    for (const auto& r : kRooms) {
        // The thumb path comes from RoomThumb, the same name WriteAssets draws to, and settings
        // start empty.
        db_.Run(
            "INSERT INTO rooms(serial, name, owner, intro, notice, greetings, thumb, settings, media, version) "
            "VALUES(?,?,?,?,?,?,?,?,?,1)",
            r.serial, r.name, int64_t{10004}, r.intro, r.notice, r.greetings, RoomThumb(r.serial), "", r.media);
        // Only a non-empty password is written.
        if (*r.password) SetRoomPassword(r.serial, r.password);
    }
    // Account 10005 is role 2 in room 1001 and role 1 in room 1003, which RightIn turns into
    // kManager and kSeniorManager.
    db_.Run("INSERT INTO room_managers(serial, account, role) VALUES(1001, 10005, 2)");
    db_.Run("INSERT INTO room_managers(serial, account, role) VALUES(1003, 10005, 1)");

    const char* categories[] = {"热门", "幸运", "豪华"};
    for (int i = 0; i < 3; ++i)
        db_.Run("INSERT INTO gift_categories(id, name, visible, sort) VALUES(?,?,1,?)", i + 1, categories[i], i + 1);
    for (const auto& g : kGifts) {
        std::string base = GiftBase(g.id);
        // Sort follows id, every gift starts enabled and visible, and the three file paths use the
        // GiftBase names WriteAssets fills.
        db_.Run(
            "INSERT INTO gifts(id, name, category, sort, price, icon, gif, effect, broadcast, enable, visible, "
            "version) VALUES(?,?,?,?,?,?,?,?,?,1,1,1)",
            g.id, g.name, g.category, g.id, g.price, base + "_icon.png", base + "_anim.png", base + "_effect.svga",
            g.broadcast);
    }
    const char* cars[] = {"小跑车", "摩托", "豪华轿车"};
    for (int i = 0; i < 3; ++i) {
        std::string base = CarBase(i + 1);
        // Car ids 1 to 3 cost 10000, 20000 and 30000.
        db_.Run("INSERT INTO cars(id, name, price, icon, effect, version) VALUES(?,?,?,?,?,1)", i + 1, cars[i],
                (i + 1) * 10000, base + "_icon.png", base + "_effect.svga");
    }
    for (int kind = 0; kind < 2; ++kind) {
        int role = kLevelRoles[kind];
        for (int level = 1; level <= kLevelCount[kind]; ++level) {
            std::string base = LevelBase(role, level);
            // User levels get a room limit of 2 plus half the level, rounded down (level 1 gives
            // 2, level 5 gives 4, level 10 gives 7); anchor levels all get 3. Levels without an
            // effect store an empty effect.
            db_.Run(
                "INSERT INTO levels(role, level, points, room_limit, name, icon, effect, version) "
                "VALUES(?,?,?,?,?,?,?,1)",
                role, level, kLevelPoints[level - 1], role == kRoleUser ? 2 + level / 2 : 3,
                (role == kRoleUser ? "等级" : "主播") + std::to_string(level), base + ".png",
                LevelHasEffect(role, level) ? base + "_effect.svga" : std::string());
        }
    }
    for (const auto& t : kThemes) {
        std::string base = ThemeBase(t.id);
        db_.Run(
            "INSERT INTO themes(id, idx, name, primary_c, secondary_c, button_hot, button, list_hot, list, gradient0, "
            "gradient1, gradient2, image_main, image_picker, version) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,1)",
            t.id, t.id, t.name, t.primary, t.secondary, t.buttonHot, t.button, t.listHot, t.list, t.g0, t.g1, t.g2,
            base + "_main.png", base + "_picker.png");
    }
    // Starter backpack items for accounts 10001 and 10002, using gift ids from kGifts.
    db_.Run("INSERT INTO backpack(account, gift, quantity) VALUES(10001, 1, 20), (10001, 5, 10), (10002, 2, 5)");
    // Counters start at 1, the version every seeded row carries.
    for (const char* name : {"rooms", "gifts", "cars", "levels", "themes"})
        db_.Run("INSERT INTO catalog_versions(name, version) VALUES(?, 1)", name);
}

// Draws each picture and effect the seeded rows name, skipping any already on disk, so it runs on
// every start; it works from the seed tables in this file, not from the database.
void Store::WriteAssets() {
    // Results are not checked: an existing folder is fine, and a missing one shows up later as a
    // write failure that WriteIfMissing logs.
    for (const char* dir : {"gift", "car", "level", "room", "avatar", "theme", "upload", "update"})
        mkdir((filesDir_ + "/" + dir).c_str(), 0755);
    auto path = [this](const std::string& rel) { return filesDir_ + "/" + rel; };

    for (const auto& g : kGifts) {
        std::string base = GiftBase(g.id);
        // The icon lambda is kept so the effect can reuse it: the effect is the icon redrawn,
        // wrapped in a movie and Base64-encoded.
        auto icon = [&] { return MakeBadgePng(64, 64, g.top, g.bottom, g.label); };
        WriteIfMissing(path(base + "_icon.png"), icon);
        // The animation picture is larger and swaps the icon's gradient colours.
        WriteIfMissing(path(base + "_anim.png"), [&] { return MakeBadgePng(96, 96, g.bottom, g.top, g.label); });
        WriteIfMissing(path(base + "_effect.svga"), [&] { return Base64(MakeSvgaMovie(icon(), 30)); });
    }
    for (int i = 1; i <= 3; ++i) {
        std::string base = CarBase(i);
        // Colours come from Shade, so each car id always gets the same pair; the labels run C1 to
        // C3.
        auto icon = [&] { return MakeBadgePng(96, 64, Shade(i * 3), Shade(i * 7), "C" + std::to_string(i)); };
        WriteIfMissing(path(base + "_icon.png"), icon);
        WriteIfMissing(path(base + "_effect.svga"), [&] { return Base64(MakeSvgaMovie(icon(), 40)); });
    }
    for (int kind = 0; kind < 2; ++kind) {
        int role = kLevelRoles[kind];
        for (int level = 1; level <= kLevelCount[kind]; ++level) {
            std::string base = LevelBase(role, level);
            auto icon = [&] {
                // Anchor badges read A plus the level and user badges V plus the level; kind
                // enters both shades.
                return MakeBadgePng(40, 20, Shade(level + kind * 11), Shade(level * 5 + kind),
                                    (role == kRoleAnchor ? "A" : "V") + std::to_string(level));
            };
            WriteIfMissing(path(base + ".png"), icon);
            if (LevelHasEffect(role, level))
                WriteIfMissing(path(base + "_effect.svga"), [&] { return Base64(MakeSvgaMovie(icon(), 30)); });
        }
    }
    for (const auto& r : kRooms) {
        // The serial seeds the thumbnail's colours and is also its label.
        int seed = static_cast<int>(r.serial);
        WriteIfMissing(path(RoomThumb(r.serial)),
                       [&] { return MakeBadgePng(160, 100, Shade(seed), Shade(seed + 4), std::to_string(r.serial)); });
    }
    for (const auto& u : kUsers) {
        int seed = static_cast<int>(u.id);
        // Shifting by 'A' - 'a' upper-cases a lowercase ASCII first letter, e.g. alice gives A.
        std::string initial(1, static_cast<char>(u.username[0] - 'a' + 'A'));
        WriteIfMissing(path(Avatar(u.id)), [&] { return MakeBadgePng(96, 96, Shade(seed), Shade(seed + 9), initial); });
    }
    // The shared picture CreateMobileUser gives every new account.
    WriteIfMissing(path("avatar/avatar_default.png"), [] {
        return MakeBadgePng(96, 96, {180, 180, 190}, {110, 110, 120}, "U");
    });
    for (const auto& t : kThemes) {
        std::string base = ThemeBase(t.id);
        // The main picture is an unlabelled gradient; the picker picture carries the theme id.
        WriteIfMissing(path(base + "_main.png"), [&] { return MakeBadgePng(400, 120, t.top, t.bottom, ""); });
        WriteIfMissing(path(base + "_picker.png"),
                       [&] { return MakeBadgePng(120, 80, t.top, t.bottom, std::to_string(t.id)); });
    }
}

}  // namespace lhdev
