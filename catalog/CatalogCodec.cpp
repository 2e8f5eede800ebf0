/*
 * Converts catalog records to and from fixed-size byte layouts: 32-bit integers little-endian,
 * text in fixed-width fields through PutText and GetText, theme text turned from UTF-16 into UTF-8
 * and back. The file helpers write a header (version and count for gifts, cars and levels; count
 * only for themes), the records back to back and one trailing zero byte. Decoding rejects
 * too-short files and reads only as many whole records as the bytes hold.
 */
#include "catalog/CatalogCodec.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace lecodec {

void PutInt32(unsigned char* out, std::int32_t value) {
    // Going through uint32_t keeps the shifts defined for negative values: -1 writes FF FF FF FF,
    // 0x01020304 writes 04 03 02 01.
    std::uint32_t v = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

std::int32_t GetInt32(const unsigned char* in) {
    // The cast back to int32_t turns FF FF FF FF into -1 again, so any int32_t survives a round
    // trip.
    std::uint32_t v = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                      static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
    return static_cast<std::int32_t>(v);
}

}  // namespace lecodec

using namespace lecodec;

// Gift layout: five integers at 0 to 19, name and category name of 32 bytes each, then icon, gif
// and effect of 128 bytes each, ending at byte 468.
void EncodeGift(const GiftRecord& r, unsigned char* out) {
    PutInt32(out + 0, r.id);
    PutInt32(out + 4, r.price);
    PutInt32(out + 8, r.award);
    PutInt32(out + 12, r.categoryId);
    PutInt32(out + 16, r.sort);
    PutText(out + 20, r.name);
    PutText(out + 52, r.categoryName);
    PutText(out + 84, r.icon);
    PutText(out + 212, r.gif);
    PutText(out + 340, r.effect);
}

// Reads each field at the offset and width EncodeGift writes it with; the two must change
// together, as must each Encode/Decode pair below.
GiftRecord DecodeGift(const unsigned char* in) {
    GiftRecord r;
    r.id = GetInt32(in + 0);
    r.price = GetInt32(in + 4);
    r.award = GetInt32(in + 8);
    r.categoryId = GetInt32(in + 12);
    r.sort = GetInt32(in + 16);
    r.name = GetText<32>(in + 20);
    r.categoryName = GetText<32>(in + 52);
    r.icon = GetText<128>(in + 84);
    r.gif = GetText<128>(in + 212);
    r.effect = GetText<128>(in + 340);
    return r;
}

// Car layout: id, a 32-byte name, then icon, effect and effect file of 128 bytes each, ending at
// byte 420.
void EncodeCar(const CarRecord& r, unsigned char* out) {
    PutInt32(out + 0, r.id);
    PutText(out + 4, r.name);
    PutText(out + 36, r.icon);
    PutText(out + 164, r.effect);
    PutText(out + 292, r.effectFile);
}

CarRecord DecodeCar(const unsigned char* in) {
    CarRecord r;
    r.id = GetInt32(in + 0);
    r.name = GetText<32>(in + 4);
    r.icon = GetText<128>(in + 36);
    r.effect = GetText<128>(in + 164);
    r.effectFile = GetText<128>(in + 292);
    return r;
}

// Level layout: three integers, a 32-byte name, then icon and effect of 160 bytes each, ending at
// byte 364.
void EncodeLevel(const LevelRecord& r, unsigned char* out) {
    PutInt32(out + 0, r.role);
    PutInt32(out + 4, r.level);
    PutInt32(out + 8, r.roomLimit);
    PutText(out + 12, r.name);
    PutText(out + 44, r.icon);
    PutText(out + 204, r.effect);
}

LevelRecord DecodeLevel(const unsigned char* in) {
    LevelRecord r;
    r.role = GetInt32(in + 0);
    r.level = GetInt32(in + 4);
    r.roomLimit = GetInt32(in + 8);
    r.name = GetText<32>(in + 12);
    r.icon = GetText<160>(in + 44);
    r.effect = GetText<160>(in + 204);
    return r;
}

// Theme record (408 bytes): 0 id, 4 index, 8 name[32], 40 ten colours of 16 bytes (primary, secondary, button,
// button hot, spare, list, list hot, gradient 0-2), 200 picker image[88], 288 main image[88],
// 376 "left,top"[16], 392 "right,bottom"[16].
namespace {

constexpr std::size_t kColourBytes = 16;

template <std::size_t N>
void PutWide(unsigned char* out, const std::u16string& text) {
    // The text is stored as UTF-8, so the N-byte width applies to its UTF-8 bytes, not to UTF-16
    // characters.
    PutText(out, FixedText<N>(platform::Utf16ToUtf8(text)));
}

template <std::size_t N>
std::u16string GetWide(const unsigned char* in) {
    return platform::Utf8ToUtf16(GetText<N>(in).str());
}

// Member pointers in the order of the ten colour slots, so slot i sits at 40 + 16*i in both
// directions; gradient2, i = 9, starts at byte 184.
std::u16string ThemeRecord::*const kColours[] = {
    &ThemeRecord::primary,   &ThemeRecord::secondary, &ThemeRecord::button,  &ThemeRecord::buttonHot,
    &ThemeRecord::spare,     &ThemeRecord::list,      &ThemeRecord::listHot, &ThemeRecord::gradient0,
    &ThemeRecord::gradient1, &ThemeRecord::gradient2};

void PutPair(unsigned char* out, int a, int b) {
    char text[32];
    // Writes the pair as decimal text: 12 and -3 become "12,-3".
    std::snprintf(text, sizeof text, "%d,%d", a, b);
    PutText(out, FixedText<16>(text));
}

// Both outputs start at 0, so an empty or unreadable field gives 0,0, and when only the first
// number parses the second stays 0.
void GetPair(const unsigned char* in, int* a, int* b) {
    *a = 0;
    *b = 0;
    std::sscanf(GetText<16>(in).c_str(), "%d,%d", a, b);
}

}  // namespace

void EncodeTheme(const ThemeRecord& r, unsigned char* out) {
    PutInt32(out + 0, r.id);
    PutInt32(out + 4, r.index);
    PutWide<32>(out + 8, r.name);
    for (std::size_t i = 0; i < 10; ++i) PutWide<kColourBytes>(out + 40 + i * kColourBytes, r.*kColours[i]);
    PutWide<88>(out + 200, r.pickerImage);
    PutWide<88>(out + 288, r.mainImage);
    PutPair(out + 376, r.imageLeft, r.imageTop);
    PutPair(out + 392, r.imageRight, r.imageBottom);
}

ThemeRecord DecodeTheme(const unsigned char* in) {
    ThemeRecord r;
    r.id = GetInt32(in + 0);
    r.index = GetInt32(in + 4);
    r.name = GetWide<32>(in + 8);
    for (std::size_t i = 0; i < 10; ++i) r.*kColours[i] = GetWide<kColourBytes>(in + 40 + i * kColourBytes);
    r.pickerImage = GetWide<88>(in + 200);
    r.mainImage = GetWide<88>(in + 288);
    GetPair(in + 376, &r.imageLeft, &r.imageTop);
    GetPair(in + 392, &r.imageRight, &r.imageBottom);
    return r;
}

namespace {

template <class Record, class Encode>
std::string EncodeFile(std::int32_t version, const std::vector<Record>& records, std::size_t size, Encode encode) {
    // Eight header bytes, the records and one extra zero byte: 3 records of 100 bytes give 309
    // bytes.
    std::string bytes(8 + records.size() * size + 1, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&bytes[0]);
    PutInt32(p, version);
    PutInt32(p + 4, static_cast<std::int32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) encode(records[i], p + 8 + i * size);
    return bytes;
}

// Records the file really holds after a header of headerBytes, at most `count`.
std::size_t Available(const std::string& bytes, std::size_t headerBytes, std::int32_t count, std::size_t size) {
    // Only whole records count: with an 8-byte header, 1000 bytes and records of 300, 3 fit, and a
    // stated count of 5 is cut to 3.
    if (count <= 0 || bytes.size() < headerBytes) return 0;
    std::size_t whole = (bytes.size() - headerBytes) / size;
    return std::min<std::size_t>(whole, static_cast<std::size_t>(count));
}

template <class Record, class Decode>
bool DecodeFile(const std::string& bytes, std::size_t size, Decode decode, Catalog<Record>* out) {
    // Files shorter than kMinCacheFileBytes are rejected with out untouched; anything longer
    // succeeds, possibly with zero records.
    if (bytes.size() < kMinCacheFileBytes) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Catalog<Record> catalog;
    catalog.version = GetInt32(p);
    std::size_t n = Available(bytes, 8, GetInt32(p + 4), size);
    catalog.records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) catalog.records.push_back(decode(p + 8 + i * size));
    // out is written only after the whole decode; a null out just checks the file.
    if (out) *out = std::move(catalog);
    return true;
}

}  // namespace

std::string EncodeGiftFile(const Catalog<GiftRecord>& c) {
    return EncodeFile(c.version, c.records, kGiftRecordBytes, EncodeGift);
}
std::string EncodeCarFile(const Catalog<CarRecord>& c) {
    return EncodeFile(c.version, c.records, kCarRecordBytes, EncodeCar);
}
std::string EncodeLevelFile(const Catalog<LevelRecord>& c) {
    return EncodeFile(c.version, c.records, kLevelRecordBytes, EncodeLevel);
}

bool DecodeGiftFile(const std::string& bytes, Catalog<GiftRecord>* out) {
    return DecodeFile(bytes, kGiftRecordBytes, DecodeGift, out);
}
bool DecodeCarFile(const std::string& bytes, Catalog<CarRecord>* out) {
    return DecodeFile(bytes, kCarRecordBytes, DecodeCar, out);
}
bool DecodeLevelFile(const std::string& bytes, Catalog<LevelRecord>* out) {
    return DecodeFile(bytes, kLevelRecordBytes, DecodeLevel, out);
}

std::string EncodeThemeFile(const std::map<int, ThemeRecord>& table) {
    std::vector<ThemeRecord> themes;
    // The entry under key 0 is left out; the others go in ascending key order.
    for (const auto& entry : table)
        if (entry.first != 0) themes.push_back(entry.second);
    // The theme header is only the 4-byte count, with no version, and one zero byte follows the
    // records.
    std::string bytes(4 + themes.size() * kThemeRecordBytes + 1, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&bytes[0]);
    PutInt32(p, static_cast<std::int32_t>(themes.size()));
    for (std::size_t i = 0; i < themes.size(); ++i) EncodeTheme(themes[i], p + 4 + i * kThemeRecordBytes);
    return bytes;
}

bool DecodeThemeFile(const std::string& bytes, std::vector<ThemeRecord>* out) {
    if (bytes.size() < kMinCacheFileBytes) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The count from the first 4 bytes is capped at the whole records present, and a negative one
    // gives none.
    std::size_t n = Available(bytes, 4, GetInt32(p), kThemeRecordBytes);
    std::vector<ThemeRecord> themes;
    themes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) themes.push_back(DecodeTheme(p + 4 + i * kThemeRecordBytes));
    if (out) *out = std::move(themes);
    return true;
}
