#pragma once
// The service's catalogs as the session context holds them: fixed-size records whose texts are zero-terminated
// UTF-8 areas of the sizes the cache files use. The cache codecs live in catalog/.

#include <cstdint>
#include <string>
#include <vector>

#include "context/FixedText.h"

struct GiftRecord {  // 468 bytes in gift.mbb
    std::int32_t id = 0;
    std::int32_t price = 0;
    std::int32_t award = 0;  // highest award multiple; 0 from the gift list
    std::int32_t categoryId = 0;
    std::int32_t sort = 0;
    FixedText<32> name;
    FixedText<32> categoryName;
    FixedText<128> icon;
    FixedText<128> gif;
    FixedText<128> effect;
};

struct CarRecord {  // 420 bytes in car.mbb
    std::int32_t id = 0;
    FixedText<32> name;
    FixedText<128> icon;
    FixedText<128> effect;
    FixedText<128> effectFile;  // file-name part of the effect address
};

struct LevelRecord {  // 364 bytes in level.mbb
    std::int32_t role = 0;
    std::int32_t level = 0;
    std::int32_t roomLimit = 0;
    FixedText<32> name;
    FixedText<160> icon;
    FixedText<160> effect;
};

struct GiftCategory {
    std::int32_t id = 0;
    std::string name;
    bool visible = false;
};

struct RoomRecord {
    std::int32_t serial = 0;
    std::string name;
    bool locked = false;
    std::string intro;
    std::string notice;
    std::string thumb;
    std::string settings;
};

template <class Record>
struct Catalog {
    std::int32_t version = 0;
    std::vector<Record> records;
};

// One welcome effect the service names: a join line with its wording replaces the plain one.
struct WelcomeEffect {
    std::int32_t id = 0;  // positive
    std::string text;     // plain text, escaped where it is shown
};

// Service settings the configuration request fills after login.
struct ServiceConfig {
    std::int64_t roomHornPrice = 0;
    std::int64_t sysHornPrice = 0;
    std::int32_t roomNoticeInterval = 0;
    std::int32_t sysNoticeInterval = 0;
    std::int32_t luckHighLight = 0;  // lucky-gift highlight threshold
    std::string sysWarning;          // the periodic hint every room shows every sysNoticeInterval seconds
    std::string roomMarquee;         // the marquee line every room shows (the service's HTML, sanitised where shown)
    std::vector<WelcomeEffect> welcomes;
    std::string certificationText;  // "msg" of the last certification progress answer
};

// One account of the login history (208 bytes in history.mbb).
struct HistoryEntry {
    FixedText<16> account;
    FixedText<64> nickname;
    // The remembered password, whole, as the keyring holds it. Its 32-byte field in the file only matters for
    // reading old files; the current format leaves it empty.
    std::string password;
    FixedText<96> avatar;  // file name in the skin folder's "avatars"
};
