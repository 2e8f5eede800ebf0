#pragma once
// The catalog cache files under the skin folder: read at start so gifts, cars, level badges and skins show
// before the network answers, written after every successful catalog answer. Files are replaced atomically.

#include <map>
#include <string>

#include "context/CatalogRecords.h"
#include "context/ThemeRecord.h"

class SessionContext;
class CBackLoadData;

std::string GiftCachePath(const std::string& skinFolder);   // "%s/res_gift/gift.mbb"
std::string CarCachePath(const std::string& skinFolder);    // "%s/res_car/car.mbb"
std::string LevelCachePath(const std::string& skinFolder);  // "%s/res_level/level.mbb"
std::string ThemeCachePath(const std::string& skinFolder);  // "%s/res_theme/theme.mbb"

bool WriteGiftCache(const std::string& skinFolder, const Catalog<GiftRecord>& gifts);
bool WriteCarCache(const std::string& skinFolder, const Catalog<CarRecord>& cars);
bool WriteLevelCache(const std::string& skinFolder, const Catalog<LevelRecord>& levels);
bool WriteThemeCache(const std::string& skinFolder, const std::map<int, ThemeRecord>& table);

// Readers, run by the login window at start in this order: themes, cars, gifts, levels. The gift cache is read
// only when config.ini says it has the current format ("gift_update_index" 4), which is written afterwards.
// Missing gift and level pictures are queued with the loader.
void LoadThemeCache(SessionContext* context, const std::string& skinFolder);
void LoadCarCache(SessionContext* context, const std::string& skinFolder);
void LoadGiftCache(SessionContext* context, const std::string& skinFolder, CBackLoadData* loader);
void LoadLevelCache(SessionContext* context, const std::string& skinFolder, CBackLoadData* loader);
void LoadCachedCatalogs(SessionContext* context, const std::string& skinFolder, CBackLoadData* loader);

// Queues the pictures and effects of a record whose files are missing.
void QueueMissingGiftFiles(const GiftRecord& gift, CBackLoadData* loader);
void QueueMissingLevelFiles(const LevelRecord& level, CBackLoadData* loader);
void QueueMissingCarFiles(const CarRecord& car, CBackLoadData* loader);

// First theme for a new user: with skin id 0, gender 0 picks theme 19 and gender 1 theme 4 when the table has
// it; the choice is saved as "skinid". True when the skin id changed.
bool ApplyFirstTheme(SessionContext* context, int gender);
