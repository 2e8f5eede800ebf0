/*
 * Keeps the catalog cache files of one skin folder: each catalog is encoded by the codec and
 * written whole to its fixed path, and at start the files are decoded back into the SessionContext
 * so the lists exist before any network answer. Each reader stands alone, so a missing, unreadable
 * or empty file skips only its own catalog. Gift and level readers hand every record's picture and
 * effect addresses to the background loader, which gets a job only for files not yet on disk.
 * ApplyFirstTheme picks and saves a starting skin for a user who still has skin id 0.
 */
#include "catalog/CatalogStore.h"

#include "catalog/CBackLoadData.h"
#include "catalog/CatalogCodec.h"
#include "config/ConfigFile.h"
#include "context/SessionContext.h"
#include "log/Log.h"
#include "platform/fs.h"

std::string GiftCachePath(const std::string& skin) { return skin + "/res_gift/gift.mbb"; }
std::string CarCachePath(const std::string& skin) { return skin + "/res_car/car.mbb"; }
std::string LevelCachePath(const std::string& skin) { return skin + "/res_level/level.mbb"; }
std::string ThemeCachePath(const std::string& skin) { return skin + "/res_theme/theme.mbb"; }

namespace {

// The folder is created first so a fresh skin folder can take its first cache; a failed write is
// logged with its path and reported as false.
bool WriteCache(const std::string& path, const std::string& bytes) {
    platform::CreateDirectories(platform::DirName(path));
    if (platform::WriteFileAtomic(path, bytes)) return true;
    LogPrint("write cache file fail: %s", path.c_str());
    return false;
}

// Nothing is queued without a loader or an address, or when the loader maps the address to no
// local path; a job is added only when that local file is absent, so pictures already on disk are
// never fetched again.
void QueueIfMissing(CBackLoadData* loader, int kind, int value, const std::string& address) {
    if (!loader || address.empty()) return;
    std::string local = loader->LocalPath(kind, address);
    if (!local.empty() && !platform::FileExists(local)) loader->AddJob(kind, value, address);
}

}  // namespace

bool WriteGiftCache(const std::string& skin, const Catalog<GiftRecord>& gifts) {
    return WriteCache(GiftCachePath(skin), EncodeGiftFile(gifts));
}
bool WriteCarCache(const std::string& skin, const Catalog<CarRecord>& cars) {
    return WriteCache(CarCachePath(skin), EncodeCarFile(cars));
}
bool WriteLevelCache(const std::string& skin, const Catalog<LevelRecord>& levels) {
    return WriteCache(LevelCachePath(skin), EncodeLevelFile(levels));
}
bool WriteThemeCache(const std::string& skin, const std::map<int, ThemeRecord>& table) {
    return WriteCache(ThemeCachePath(skin), EncodeThemeFile(table));
}

// Each of the three files is checked on its own under the gift id, so one gift can add up to three
// jobs.
void QueueMissingGiftFiles(const GiftRecord& gift, CBackLoadData* loader) {
    QueueIfMissing(loader, BACKLOAD_GIFT, gift.id, gift.icon.str());
    QueueIfMissing(loader, BACKLOAD_GIFT, gift.id, gift.gif.str());
    QueueIfMissing(loader, BACKLOAD_GIFT, gift.id, gift.effect.str());
}

// Level files are queued under the level number, not under an id.
void QueueMissingLevelFiles(const LevelRecord& level, CBackLoadData* loader) {
    QueueIfMissing(loader, BACKLOAD_LEVEL, level.level, level.icon.str());
    QueueIfMissing(loader, BACKLOAD_LEVEL, level.level, level.effect.str());
}

void QueueMissingCarFiles(const CarRecord& car, CBackLoadData* loader) {
    QueueIfMissing(loader, BACKLOAD_CAR, car.id, car.icon.str());
    QueueIfMissing(loader, BACKLOAD_CAR, car.id, car.effect.str());
}

// A read or decode failure leaves the themes already in the context untouched.
void LoadThemeCache(SessionContext* context, const std::string& skin) {
    std::string bytes;
    if (!platform::ReadFile(ThemeCachePath(skin), bytes)) return;
    std::vector<ThemeRecord> themes;
    if (!DecodeThemeFile(bytes, &themes)) return;
    for (const ThemeRecord& theme : themes)
        if (theme.id != 0) context->PutTheme(theme);  // the built-in default stays
}

void LoadCarCache(SessionContext* context, const std::string& skin) {
    LogPrint("start load Garage");
    std::string bytes;
    if (platform::ReadFile(CarCachePath(skin), bytes)) {
        LogPrint("load Garage file size :%d", static_cast<int>(bytes.size()));
        Catalog<CarRecord> cars;
        if (DecodeCarFile(bytes, &cars)) {
            LogPrint("load Garage file cout :%d version:%d", static_cast<int>(cars.records.size()), cars.version);
            context->SetCarCatalog(cars);
        }
    }
    LogPrint("end load Garage");
}

void LoadGiftCache(SessionContext* context, const std::string& skin, CBackLoadData* loader) {
    // The cache is trusted only when the stored index equals the current one; with any other
    // stored value the gift file is not read at all.
    if (ReadConfigInt(kKeyGiftUpdateIndex, kDefaultGiftUpdateIndex) == kCurrentGiftUpdateIndex) {
        std::string bytes;
        Catalog<GiftRecord> gifts;
        if (platform::ReadFile(GiftCachePath(skin), bytes) && DecodeGiftFile(bytes, &gifts)) {
            context->SetGiftCatalog(gifts);
            for (const GiftRecord& gift : gifts.records) QueueMissingGiftFiles(gift, loader);
        }
    }
    // Written whether or not the cache was read, so the next start treats the gift file then on
    // disk as current format.
    WriteConfigString(kKeyGiftUpdateIndex, std::to_string(kCurrentGiftUpdateIndex));
}

void LoadLevelCache(SessionContext* context, const std::string& skin, CBackLoadData* loader) {
    std::string bytes;
    if (!platform::ReadFile(LevelCachePath(skin), bytes)) return;
    LogPrint("load level file size :%d", static_cast<int>(bytes.size()));
    Catalog<LevelRecord> levels;
    if (!DecodeLevelFile(bytes, &levels)) return;
    LogPrint("load level file cout :%d version:%d", static_cast<int>(levels.records.size()), levels.version);
    context->SetLevelCatalog(levels);
    for (const LevelRecord& level : levels.records) QueueMissingLevelFiles(level, loader);
}

// Themes, cars, gifts and levels are read one after the other; the loader is needed only by the
// gift and level readers.
void LoadCachedCatalogs(SessionContext* context, const std::string& skin, CBackLoadData* loader) {
    LoadThemeCache(context, skin);
    LoadCarCache(context, skin);
    LoadGiftCache(context, skin, loader);
    LoadLevelCache(context, skin, loader);
}

// Only a user still on skin id 0 gets a first theme; a skin already chosen is never replaced and
// gives false.
bool ApplyFirstTheme(SessionContext* context, int gender) {
    if (context->SkinId() != 0) return false;
    // Gender 0 picks theme 19 and gender 1 picks theme 4; any other gender gives -1 and returns
    // false below.
    int chosen = gender == 0 ? 19 : gender == 1 ? 4 : -1;
    // Only a theme the current-theme rule can return: an id at or past the table size would be saved and never
    // shown.
    if (chosen < 0 || !context->FindTheme(chosen, nullptr)) return false;
    if (static_cast<std::size_t>(chosen) >= context->ThemeCount()) return false;
    context->SetSkinId(chosen);
    // The choice goes to config so the next start begins with the same skin.
    WriteConfigString(kKeySkinId, std::to_string(chosen));
    return true;
}
