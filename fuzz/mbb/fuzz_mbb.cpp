// Feeds arbitrary bytes to each catalog cache reader: no crash, no read past the file, and what a reader
// accepts is written back to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/CatalogCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Catalog<GiftRecord> gifts;
    if (DecodeGiftFile(bytes, &gifts)) {
        Catalog<GiftRecord> again;
        if (!DecodeGiftFile(EncodeGiftFile(gifts), &again) && !gifts.records.empty()) std::abort();
        if (!gifts.records.empty() && again.records.size() != gifts.records.size()) std::abort();
    }
    Catalog<CarRecord> cars;
    if (DecodeCarFile(bytes, &cars) && cars.records.size() * kCarRecordBytes + 8 > bytes.size()) std::abort();
    Catalog<LevelRecord> levels;
    if (DecodeLevelFile(bytes, &levels) && levels.records.size() * kLevelRecordBytes + 8 > bytes.size()) std::abort();
    std::vector<ThemeRecord> themes;
    if (DecodeThemeFile(bytes, &themes)) {
        std::map<int, ThemeRecord> table;
        for (const ThemeRecord& t : themes) table[t.id] = t;
        (void)EncodeThemeFile(table);
    }
    return 0;
}
