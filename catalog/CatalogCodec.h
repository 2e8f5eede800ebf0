#pragma once
// Fixed-size little-endian records of the catalog cache files and the files themselves:
//
//   offset 0  int32 catalog version      (the theme file has no version)
//   offset 4  int32 record count n
//   offset 8  n records, then one 0 byte
//
// A file of 10 bytes or less holds nothing; a count promising more records than the file holds is read as far
// as the file goes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "context/CatalogRecords.h"
#include "context/ThemeRecord.h"

inline constexpr std::size_t kGiftRecordBytes = 468;
inline constexpr std::size_t kCarRecordBytes = 420;
inline constexpr std::size_t kLevelRecordBytes = 364;
inline constexpr std::size_t kThemeRecordBytes = 408;
inline constexpr std::size_t kMinCacheFileBytes = 11;  // 10 bytes or less: empty

void EncodeGift(const GiftRecord& r, unsigned char* out);
GiftRecord DecodeGift(const unsigned char* in);
void EncodeCar(const CarRecord& r, unsigned char* out);
CarRecord DecodeCar(const unsigned char* in);
void EncodeLevel(const LevelRecord& r, unsigned char* out);
LevelRecord DecodeLevel(const unsigned char* in);
void EncodeTheme(const ThemeRecord& r, unsigned char* out);
ThemeRecord DecodeTheme(const unsigned char* in);

std::string EncodeGiftFile(const Catalog<GiftRecord>& catalog);
std::string EncodeCarFile(const Catalog<CarRecord>& catalog);
std::string EncodeLevelFile(const Catalog<LevelRecord>& catalog);
// Every theme of the table except the built-in one (id 0).
std::string EncodeThemeFile(const std::map<int, ThemeRecord>& table);

// False when the bytes hold no catalog (10 bytes or less); otherwise out receives what the file holds.
bool DecodeGiftFile(const std::string& bytes, Catalog<GiftRecord>* out);
bool DecodeCarFile(const std::string& bytes, Catalog<CarRecord>* out);
bool DecodeLevelFile(const std::string& bytes, Catalog<LevelRecord>* out);
bool DecodeThemeFile(const std::string& bytes, std::vector<ThemeRecord>* out);

// Little-endian helpers shared with the history codec.
namespace lecodec {
void PutInt32(unsigned char* out, std::int32_t value);
std::int32_t GetInt32(const unsigned char* in);
template <std::size_t N>
void PutText(unsigned char* out, const FixedText<N>& text) {
    std::string s = text.str();
    for (std::size_t i = 0; i < N; ++i) out[i] = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
template <std::size_t N>
FixedText<N> GetText(const unsigned char* in) {
    std::size_t n = 0;
    while (n < N && in[n] != 0) ++n;
    return FixedText<N>(std::string(reinterpret_cast<const char*>(in), n));
}
}  // namespace lecodec
