// Catalog cache files, the first theme of a new user and the loader's file names.
#include <gtest/gtest.h>

#include "catalog/CBackLoadData.h"
#include "catalog/CatalogCodec.h"
#include "catalog/CatalogStore.h"
#include "config/ConfigFile.h"
#include "context/SessionContext.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/ScratchPaths.h"
#include "support/TestFiles.h"

namespace {

// Builds a gift whose fields all derive from id, so records made from different ids differ in
// every field. For example, Gift(2) has price 200, sort -2 and name "gift 2", the values the
// offset test reads back.
GiftRecord Gift(int id) {
    GiftRecord g;
    g.id = id;
    g.price = 100 * id;
    g.award = 3;
    g.categoryId = 2;
    g.sort = -id;
    g.name.Set("gift " + std::to_string(id));
    g.categoryName.Set("热门");
    g.icon.Set("http://h/files/gift/icon_" + std::to_string(id) + ".png");
    g.gif.Set("http://h/files/gift/anim_" + std::to_string(id) + ".gif");
    g.effect.Set("http://h/files/gift/effect_" + std::to_string(id) + ".svga");
    return g;
}

// Compares each field that Gift fills. The round-trip tests use it to check a decoded record
// against the one that was encoded.
bool Same(const GiftRecord& a, const GiftRecord& b) {
    return a.id == b.id && a.price == b.price && a.award == b.award && a.categoryId == b.categoryId &&
           a.sort == b.sort && a.name == b.name && a.categoryName == b.categoryName && a.icon == b.icon &&
           a.gif == b.gif && a.effect == b.effect;
}

// Reads four bytes at offset as a little-endian unsigned value. The top byte is widened to
// uint32_t before its shift, so a byte of 0x80 or more does not land in the sign bit of an int.
// For example, FE FF FF FF gives 0xFFFFFFFE, which is static_cast<uint32_t>(-2).
std::uint32_t Le32(const std::string& bytes, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// The gift file is a 4-byte version, a 4-byte count, fixed-size records and one closing zero byte.
// Inside a record this test reads id at 0, price at 4, sort at 16, name at 20, category name at
// 52, icon at 84 and effect at 340.
TEST(CatalogFiles, GiftRecordsUseTheFixedOffsets) {
    Catalog<GiftRecord> gifts{7, {Gift(1), Gift(2)}};
    std::string bytes = EncodeGiftFile(gifts);
    // 8 header bytes, plus two records, plus the closing zero byte checked below.
    ASSERT_EQ(bytes.size(), 8 + 2 * kGiftRecordBytes + 1);
    EXPECT_EQ(Le32(bytes, 0), 7u);
    EXPECT_EQ(Le32(bytes, 4), 2u);
    std::size_t second = 8 + kGiftRecordBytes;
    EXPECT_EQ(Le32(bytes, second + 0), 2u);
    EXPECT_EQ(Le32(bytes, second + 4), 200u);
    // sort -2 is stored in two's complement, so read unsigned it equals static_cast<uint32_t>(-2).
    EXPECT_EQ(Le32(bytes, second + 16), static_cast<std::uint32_t>(-2));
    // c_str() plus an offset reads up to the first zero, so each of these checks also proves that
    // the text area ends in a terminator.
    EXPECT_EQ(std::string(bytes.c_str() + second + 20), "gift 2");
    EXPECT_EQ(std::string(bytes.c_str() + second + 52), "热门");
    EXPECT_EQ(std::string(bytes.c_str() + second + 84), "http://h/files/gift/icon_2.png");
    EXPECT_EQ(std::string(bytes.c_str() + second + 340), "http://h/files/gift/effect_2.svga");
    EXPECT_EQ(bytes.back(), '\0');

    Catalog<GiftRecord> back;
    ASSERT_TRUE(DecodeGiftFile(bytes, &back));
    EXPECT_EQ(back.version, 7);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_TRUE(Same(back.records[0], gifts.records[0]));
    EXPECT_TRUE(Same(back.records[1], gifts.records[1]));
}

TEST(CatalogFiles, CarsLevelsAndThemesRoundTrip) {
    CarRecord car;
    car.id = 3;
    car.name.Set("跑车");
    car.icon.Set("http://h/files/car/car_3.png");
    car.effect.Set("http://h/files/car/car_3.svga");
    car.effectFile.Set("car_3.svga");
    std::string carBytes = EncodeCarFile({4, {car}});
    ASSERT_EQ(carBytes.size(), 8 + kCarRecordBytes + 1);
    // The car record keeps its local effect file name at offset 292.
    EXPECT_EQ(std::string(carBytes.c_str() + 8 + 292), "car_3.svga");
    Catalog<CarRecord> cars;
    ASSERT_TRUE(DecodeCarFile(carBytes, &cars));
    ASSERT_EQ(cars.records.size(), 1u);
    EXPECT_EQ(cars.version, 4);
    EXPECT_EQ(cars.records[0].name.str(), "跑车");
    EXPECT_EQ(cars.records[0].effect, car.effect);

    LevelRecord level;
    level.role = 1;
    level.level = 9;
    level.roomLimit = 300;
    level.name.Set("king");
    // A 150-character icon has to come back unchanged below, so the level icon area must hold at
    // least this many bytes.
    level.icon.Set(std::string(150, 'i'));
    level.effect.Set("e.svga");
    std::string levelBytes = EncodeLevelFile({2, {level}});
    ASSERT_EQ(levelBytes.size(), 8 + kLevelRecordBytes + 1);
    // The level record stores roomLimit at offset 8, after role and level.
    EXPECT_EQ(Le32(levelBytes, 8 + 8), 300u);
    EXPECT_EQ(std::string(levelBytes.c_str() + 8 + 204), "e.svga");
    Catalog<LevelRecord> levels;
    ASSERT_TRUE(DecodeLevelFile(levelBytes, &levels));
    ASSERT_EQ(levels.records.size(), 1u);
    EXPECT_EQ(levels.records[0].icon, level.icon);
    EXPECT_EQ(levels.records[0].roomLimit, 300);

    std::map<int, ThemeRecord> table;
    // Id 0 holds the built-in default, which the encoder leaves out: the size check and the count
    // of 1 at offset 0 show that only theme 5 is written.
    table[0] = DefaultThemeRecord();
    ThemeRecord theme = DefaultThemeRecord();
    theme.id = 5;
    theme.index = 2;
    theme.name = u"夜空";
    theme.mainImage = u"theme_5_main.png";
    theme.pickerImage = u"theme_5_pick.png";
    theme.imageRight = 1040;
    theme.imageBottom = 300;
    table[5] = theme;
    std::string themeBytes = EncodeThemeFile(table);
    // The theme file starts directly with the count: 4 bytes, one record and the closing byte.
    ASSERT_EQ(themeBytes.size(), 4 + kThemeRecordBytes + 1) << "no version; the built-in theme is not written";
    EXPECT_EQ(Le32(themeBytes, 0), 1u);
    std::vector<ThemeRecord> themes;
    ASSERT_TRUE(DecodeThemeFile(themeBytes, &themes));
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].id, 5);
    EXPECT_EQ(themes[0].name, u"夜空");
    // primary is never set here; it was copied from DefaultThemeRecord, so the expected text is
    // the default's colour after a round trip.
    EXPECT_EQ(themes[0].primary, u"#FF4998DA");
    EXPECT_EQ(themes[0].gradient2, theme.gradient2);
    EXPECT_EQ(themes[0].mainImage, theme.mainImage);
    EXPECT_EQ(themes[0].imageRight, 1040);
    EXPECT_EQ(themes[0].imageBottom, 300);
}

TEST(CatalogFiles, ShortTruncatedAndEmptyFiles) {
    Catalog<GiftRecord> gifts;
    // A file of 10 bytes is refused even though an 8-byte header would fit in it.
    EXPECT_FALSE(DecodeGiftFile(std::string(10, '\x01'), &gifts)) << "10 bytes or less is empty";
    // A file this short is refused before anything is written through the output pointer, which is
    // null here.
    EXPECT_FALSE(DecodeThemeFile(std::string(10, '\x01'), nullptr));

    std::string bytes = EncodeGiftFile({9, {Gift(1), Gift(2), Gift(3)}});
    bytes.resize(8 + 2 * kGiftRecordBytes + 100);  // the count says three, the file holds two and a bit
    // Only whole records are decoded: the count of three is capped at the two that fit, and the
    // 100 extra bytes are dropped.
    ASSERT_TRUE(DecodeGiftFile(bytes, &gifts));
    ASSERT_EQ(gifts.records.size(), 2u);
    EXPECT_TRUE(Same(gifts.records[1], Gift(2)));

    std::string huge = EncodeGiftFile({1, {Gift(1)}});
    // Bytes 4 to 7 are the count in little-endian order; FF FF FF 7F makes it 0x7FFFFFFF, the
    // largest int, yet only the one stored record comes back.
    huge[4] = '\xFF';
    huge[5] = '\xFF';
    huge[6] = '\xFF';
    huge[7] = '\x7F';
    ASSERT_TRUE(DecodeGiftFile(huge, &gifts));
    EXPECT_EQ(gifts.records.size(), 1u);
    huge[7] = '\xFF';  // negative count
    // A count read as a negative int still decodes without error, but it yields no records.
    ASSERT_TRUE(DecodeGiftFile(huge, &gifts));
    EXPECT_TRUE(gifts.records.empty());

    std::string empty = EncodeGiftFile({3, {}});
    // 4 bytes of version, 4 bytes of count 0 and the closing byte give 9.
    EXPECT_EQ(empty.size(), 9u) << "an empty gift list still writes its header";
}

TEST(CatalogFiles, LongTextsAreCutAtACharacterBoundary) {
    GiftRecord g;
    std::string wide;
    for (int i = 0; i < 20; ++i) wide += "礼";  // 3 bytes each
    g.name.Set(wide);
    // The name area runs from offset 20 to 52, so it is 32 bytes with room for 31 text bytes. Ten
    // characters take 30 bytes and an eleventh would need 33, so Set keeps 30 bytes and cuts no
    // character in half.
    EXPECT_EQ(g.name.str().size(), 30u);
    std::string bytes = EncodeGiftFile({1, {g}});
    Catalog<GiftRecord> back;
    ASSERT_TRUE(DecodeGiftFile(bytes, &back));
    EXPECT_EQ(back.records[0].name.str(), wide.substr(0, 30));

    // Bytes that fill a whole area without a terminator come back cut, never read past the area.
    std::string raw = bytes;
    // Fills the whole 32-byte name area of the first record with 'x' and no terminator. Decoding
    // keeps 31 of them, as it would keep any text, and never reads into the category area that
    // follows.
    std::memset(&raw[8 + 20], 'x', 32);
    ASSERT_TRUE(DecodeGiftFile(raw, &back));
    EXPECT_EQ(back.records[0].name.str(), std::string(31, 'x'));
}

// Each test gets a scratch program folder, and skin_ is the skin folder inside the test's
// temporary directory.
class CatalogStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ScratchProgramFolder();
        skin_ = dir_ / "skin";
    }
    TempDir dir_;
    std::string skin_;
};

TEST_F(CatalogStoreTest, GiftCacheIsReadOnlyInTheCurrentFormat) {
    SessionContext context;
    ASSERT_TRUE(WriteGiftCache(skin_, {5, {Gift(1)}}));
    // With the stored index at 3, the first load ignores the cache and raises the index to 4. The
    // second load then accepts the cache, so 4 is the index that current caches are read under.
    WriteConfigString(kKeyGiftUpdateIndex, "3");
    LoadGiftCache(&context, skin_, nullptr);
    EXPECT_TRUE(context.GiftCatalog().records.empty()) << "an older cache is ignored once";
    EXPECT_EQ(ReadConfigInt(kKeyGiftUpdateIndex, 0), 4);
    LoadGiftCache(&context, skin_, nullptr);
    EXPECT_EQ(context.GiftCatalog().records.size(), 1u);
    EXPECT_EQ(context.GiftCatalog().version, 5);
}

TEST_F(CatalogStoreTest, CachedCatalogsFillTheContext) {
    SessionContext context;
    // The index is set to 4 first, so the gift cache is read on the first load, as the test above
    // shows.
    WriteConfigString(kKeyGiftUpdateIndex, "4");
    CarRecord car;
    car.id = 1;
    LevelRecord level;
    level.level = 2;
    std::map<int, ThemeRecord> themes;
    ThemeRecord theme;
    theme.id = 3;
    theme.name = u"t";
    themes[3] = theme;
    ASSERT_TRUE(WriteCarCache(skin_, {11, {car}}));
    ASSERT_TRUE(WriteLevelCache(skin_, {12, {level}}));
    ASSERT_TRUE(WriteThemeCache(skin_, themes));
    ASSERT_TRUE(WriteGiftCache(skin_, {13, {Gift(4)}}));
    LoadCachedCatalogs(&context, skin_, nullptr);
    EXPECT_EQ(context.CarCatalog().version, 11);
    EXPECT_EQ(context.LevelCatalog().version, 12);
    EXPECT_EQ(context.GiftCatalog().version, 13);
    EXPECT_TRUE(context.FindTheme(3, nullptr));
    // Two themes: cached theme 3 plus the built-in default that the table always holds under id 0.
    EXPECT_EQ(context.ThemeCount(), 2u);
}

TEST_F(CatalogStoreTest, FirstThemeForANewUser) {
    // The table always holds the built-in default under id 0; "dense" adds the server's themes 1..dense.
    struct Case {
        int skinId;
        int gender;
        int dense;
        std::vector<int> extra;
        int expected;
    };
    // In these cases gender 0 ends on 19 and gender 1 on 4 when that theme can be chosen, gender 2
    // keeps 0, and a skin that is not 0 is kept. For example, {0,0,20} holds ids 0 to 20 and gets
    // 19, while {0,0,10} has no 19 and stays at 0.
    const Case cases[] = {
        {0, 0, 20, {}, 19},                                               // both wanted themes exist and show
        {0, 1, 20, {}, 4},     {0, 2, 20, {}, 0},     {0, 0, 10, {}, 0},  // no theme 19
        {0, 1, 10, {}, 4},     {0, 0, 0, {4, 19}, 0},  // 19 exists but a table of three never shows it: keep the
                                                       // default
        {0, 1, 0, {4, 19}, 0}, {0, 1, 4, {19}, 4},     // ids 0..4 and 19: 4 shows, 19 would not
        {0, 0, 4, {19}, 0},    {7, 1, 20, {}, 7},      // a user who already has a skin keeps it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gender " << c.gender << " from skin " << c.skinId << ", " << c.dense
                                        << " dense themes");
        SessionContext context;
        std::vector<int> ids = c.extra;
        // The extra ids go in first, then 1 to dense; {0,1,4,{19}} gives the table 0, 19, 1, 2, 3,
        // 4.
        for (int id = 1; id <= c.dense; ++id) ids.push_back(id);
        for (int id : ids) {
            ThemeRecord t;
            t.id = id;
            context.PutTheme(t);
        }
        context.SetSkinId(c.skinId);
        // The stored skin id starts equal to the context's. Reading it back with a default of -1
        // at the end shows that ApplyFirstTheme writes its choice and does not leave the key
        // missing.
        WriteConfigString(kKeySkinId, std::to_string(c.skinId));
        bool changed = ApplyFirstTheme(&context, c.gender);
        EXPECT_EQ(context.SkinId(), c.expected);
        // ApplyFirstTheme reports a change exactly when the chosen id differs from the starting
        // skin.
        EXPECT_EQ(changed, c.expected != c.skinId);
        EXPECT_EQ(ReadConfigInt(kKeySkinId, -1), c.expected);
        // What was chosen is what the windows show.
        if (changed) EXPECT_EQ(context.CurrentTheme().id, c.expected);
    }
}

TEST(BackLoad, FileNamesAndFoldersByKind) {
    // FileNameOf keeps what follows the last '/' or '\\'. A trailing separator, a final "..", or
    // empty input all give an empty name.
    EXPECT_EQ(CBackLoadData::FileNameOf("http://h/files/gift/a.png"), "a.png");
    EXPECT_EQ(CBackLoadData::FileNameOf("C:\\skin\\b.png"), "b.png");
    EXPECT_EQ(CBackLoadData::FileNameOf("plain.png"), "plain.png");
    EXPECT_EQ(CBackLoadData::FileNameOf("http://h/files/"), "");
    EXPECT_EQ(CBackLoadData::FileNameOf("http://h/.."), "");
    EXPECT_EQ(CBackLoadData::FileNameOf(""), "");
    // Kinds 4 and 5 share the level folder, and kinds 7 and 8 share the avatar folder. Kind 9 has
    // no folder, so FolderOf returns null and LocalPath returns an empty path.
    const std::pair<int, const char*> folders[] = {{1, "/res_gift/"},  {2, "/res_room/"},  {3, "/res_car/"},
                                                   {4, "/res_level/"}, {5, "/res_level/"}, {6, "/res_theme/"},
                                                   {7, "/avatars/"},   {8, "/avatars/"}};
    for (auto& f : folders) EXPECT_STREQ(CBackLoadData::FolderOf(f.first), f.second);
    EXPECT_EQ(CBackLoadData::FolderOf(9), nullptr);
    CBackLoadData loader(GetSessionContext(), "/skin", "http://icons/");
    // The path is the base folder, then the kind's folder, then the file name: "/skin" +
    // "/avatars/" + "avatar_1.png".
    EXPECT_EQ(loader.LocalPath(7, "http://h/files/avatar/avatar_1.png"), "/skin/avatars/avatar_1.png");
    EXPECT_EQ(loader.LocalPath(9, "http://h/a.png"), "");
}
