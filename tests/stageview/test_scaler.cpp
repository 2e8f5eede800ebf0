// Frame writes scale with exactly the reference arithmetic, at every instruction-set level this processor has,
// and draw the same picture into the master context (flipped to top-down, fourth byte opaque).

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Frames.h"
#include "stageview/ScalerLevel.h"
#include "stageview/TCanvas.h"

using stageview::ScalerLevel;
using stageview_test::RandomFrame;
using stageview_test::ReferenceScale;

namespace {

// These tests scale on one thread, so the thread-sanitizer build learns nothing more from many random sizes and
// would take minutes per level over them; it checks every fixed size and a few random ones, the other builds all.
#if defined(__SANITIZE_THREAD__)
constexpr int kRandomSizes = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kRandomSizes = 4;
#else
constexpr int kRandomSizes = 40;
#endif
#else
constexpr int kRandomSizes = 40;
#endif

struct SizeCase {
    int sw, sh, tw, th;
};

std::vector<SizeCase> Cases() {
    std::vector<SizeCase> cases = {
        {320, 240, 500, 380},  // local camera to a full picture
        {250, 190, 500, 380},  // small local camera, exactly twice
        {640, 375, 500, 380},  // remote frame wider than the picture: shrinks across, grows down
        {600, 400, 320, 240},  // shrinking both ways, a full 960,000-byte frame
        {500, 380, 499, 379},  // one pixel smaller
        {500, 379, 500, 380},  // same width, other height: still scaled, not copied
        {320, 240, 320, 241}, {176, 144, 250, 191}, {352, 288, 123, 77},
        {1, 1, 7, 5},     // a one-pixel frame fills the picture
        {1, 300, 9, 13},  // one column
        {300, 1, 13, 9},  // one row
        {2, 2, 3, 3},         {3, 2, 500, 380},     {17, 11, 1, 1},
        {5, 5, 1, 380},       {7, 3, 11, 2},        // widths that leave 1..7 pixels after the vector loops
        {9, 4, 13, 3},        {240000, 1, 500, 2},  // the widest frame the buffer takes
        {1, 240000, 3, 380},
    };
    std::mt19937 rng(20240611);
    for (int n = 0; n < kRandomSizes; ++n) {
        const int sw = 1 + static_cast<int>(rng() % 700);
        const int maxHeight = std::min(700, 240000 / sw);
        const int sh = 1 + static_cast<int>(rng() % maxHeight);
        cases.push_back({sw, sh, 1 + static_cast<int>(rng() % 500), 1 + static_cast<int>(rng() % 380)});
    }
    return cases;
}

std::string Describe(const SizeCase& c, ScalerLevel level) {
    return std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.tw) + "x" +
           std::to_string(c.th) + " at " + stageview::ScalerLevelName(level);
}

// The context holds the picture top-down with the fourth byte 0xFF.
::testing::AssertionResult ContextShowsPicture(const QImage& dc, const uint8_t* picture, int w, int h) {
    if (dc.width() != w || dc.height() != h) return ::testing::AssertionFailure() << "context size differs";
    for (int r = 0; r < h; ++r) {
        const auto* line = reinterpret_cast<const uint32_t*>(dc.constScanLine(r));
        const auto* source = reinterpret_cast<const uint32_t*>(picture + static_cast<size_t>(h - 1 - r) * w * 4);
        for (int x = 0; x < w; ++x) {
            if (line[x] != (source[x] | 0xFF000000u)) {
                return ::testing::AssertionFailure() << "context differs at " << x << "," << r;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class ScalerLevels : public ::testing::TestWithParam<ScalerLevel> {
  protected:
    void SetUp() override {
        if (!stageview::ForceScalerLevel(GetParam())) GTEST_SKIP() << "processor lacks this level";
    }
    void TearDown() override { stageview::ForceScalerLevel(stageview::BestScalerLevel()); }
};

TEST_P(ScalerLevels, MasterPictureMatchesReferenceForEverySize) {
    uint32_t seed = 1;
    for (const SizeCase& c : Cases()) {
        SCOPED_TRACE(Describe(c, GetParam()));
        TCanvas canvas;
        canvas.InitCanvas();
        canvas.setSize(0, 0, c.tw, c.th);
        ASSERT_EQ(canvas.pictureWidth, c.tw);
        const std::vector<uint8_t> frame = RandomFrame(c.sw, c.sh, seed++);
        ASSERT_TRUE(canvas.WriteMasterVideoData(frame.data(), static_cast<int>(frame.size()), c.sw, c.sh));
        const std::vector<uint8_t> expected = ReferenceScale(frame, c.sw, c.sh, c.tw, c.th);
        ASSERT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
        ASSERT_TRUE(ContextShowsPicture(*canvas.masterDC, expected.data(), c.tw, c.th));
        // The whole frame is stored, rows the scaler skips included.
        ASSERT_EQ(0, std::memcmp(canvas.masterSource.pixels.get(), frame.data(), frame.size()));
        // A second frame of the same size reuses the tables built for the first.
        const std::vector<uint8_t> next = RandomFrame(c.sw, c.sh, seed++);
        ASSERT_TRUE(canvas.WriteMasterVideoData(next.data(), static_cast<int>(next.size()), c.sw, c.sh));
        const std::vector<uint8_t> expectedNext = ReferenceScale(next, c.sw, c.sh, c.tw, c.th);
        ASSERT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expectedNext.data(), expectedNext.size()));
    }
}

// Pictures about twice as wide as the frame take contiguous runs of column blocks; the columns before and after a
// run, runs that stop early and widths just off double must come out as the reference has them.
TEST_P(ScalerLevels, PicturesAboutTwiceAsWideMatchReference) {
    const SizeCase cases[] = {
        {250, 190, 500, 380}, {160, 120, 320, 240}, {8, 4, 16, 8},        {9, 5, 18, 9},        {16, 9, 32, 17},
        {17, 9, 34, 19},      {24, 7, 48, 14},      {25, 13, 50, 26},     {31, 3, 62, 6},       {100, 75, 200, 150},
        {249, 190, 498, 380}, {250, 190, 499, 380}, {150, 100, 301, 200}, {240, 180, 497, 361}, {120, 90, 244, 181},
        {200, 150, 403, 300}, {125, 95, 250, 190},  {251, 189, 500, 379},
    };
    uint32_t seed = 500;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(Describe(c, GetParam()));
        TCanvas canvas;
        canvas.InitCanvas();
        canvas.setSize(0, 0, c.tw, c.th);
        for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
            const std::vector<uint8_t> frame = RandomFrame(c.sw, c.sh, seed++);
            ASSERT_TRUE(canvas.WriteMasterVideoData(frame.data(), static_cast<int>(frame.size()), c.sw, c.sh));
            const std::vector<uint8_t> expected = ReferenceScale(frame, c.sw, c.sh, c.tw, c.th);
            ASSERT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
            ASSERT_TRUE(ContextShowsPicture(*canvas.masterDC, expected.data(), c.tw, c.th));
        }
    }
}

TEST_P(ScalerLevels, LinkPictureAndChangingFrameSizesMatchReference) {
    TCanvas canvas;
    canvas.InitCanvas();
    canvas.setSize(0, 0, 320, 240);
    canvas.setLinkUserid(8);
    const SizeCase sizes[] = {{320, 240, 0, 0}, {250, 190, 0, 0}, {640, 360, 0, 0}, {320, 240, 0, 0}, {33, 17, 0, 0}};
    uint32_t seed = 100;
    for (const SizeCase& s : sizes) {
        SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh));
        const std::vector<uint8_t> frame = RandomFrame(s.sw, s.sh, seed++);
        ASSERT_TRUE(canvas.WriteLinkUserVideoData(frame.data(), static_cast<int>(frame.size()), s.sw, s.sh));
        // A frame of the picture's size is copied as it is.
        const std::vector<uint8_t> expected =
            (s.sw == 320 && s.sh == 240) ? frame : ReferenceScale(frame, s.sw, s.sh, 320, 240);
        ASSERT_EQ(0, std::memcmp(canvas.linkPicture.pixels.get(), expected.data(), expected.size()));
        ASSERT_TRUE(ContextShowsPicture(*canvas.linkDC, expected.data(), 320, 240));
    }
}

TEST_P(ScalerLevels, RewritingTheStoredFrameScalesItUnchanged) {
    // A caller may hand back the canvas's own copy of the last frame.
    TCanvas canvas;
    canvas.InitCanvas();
    canvas.setSize(0, 0, 500, 380);
    const std::vector<uint8_t> frame = RandomFrame(320, 240, 77);
    ASSERT_TRUE(canvas.WriteMasterVideoData(frame.data(), static_cast<int>(frame.size()), 320, 240));
    std::memset(canvas.masterPicture.pixels.get(), 0, 500 * 380 * 4);
    ASSERT_TRUE(
        canvas.WriteMasterVideoData(canvas.masterSource.pixels.get(), static_cast<int>(frame.size()), 320, 240));
    const std::vector<uint8_t> expected = ReferenceScale(frame, 320, 240, 500, 380);
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
    EXPECT_EQ(0, std::memcmp(canvas.masterSource.pixels.get(), frame.data(), frame.size()));
}

TEST_P(ScalerLevels, FrameLyingInsideTheSourceBufferIsScaledAsHanded) {
    // Part of the stored frame handed back a few rows in: storing the frame must not overwrite rows still to be
    // read.
    TCanvas canvas;
    canvas.InitCanvas();
    canvas.setSize(0, 0, 500, 380);
    const std::vector<uint8_t> frame = RandomFrame(250, 190, 91);
    const int length = static_cast<int>(frame.size());
    uint8_t* inside = canvas.masterSource.pixels.get() + 4 * 250 * 4;
    std::memcpy(inside, frame.data(), frame.size());
    ASSERT_TRUE(canvas.WriteMasterVideoData(inside, length, 250, 190));
    const std::vector<uint8_t> expected = ReferenceScale(frame, 250, 190, 500, 380);
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
    EXPECT_TRUE(ContextShowsPicture(*canvas.masterDC, expected.data(), 500, 380));
    EXPECT_EQ(0, std::memcmp(canvas.masterSource.pixels.get(), frame.data(), frame.size()));
}

INSTANTIATE_TEST_SUITE_P(AllLevels, ScalerLevels,
                         ::testing::Values(ScalerLevel::Scalar, ScalerLevel::Sse2, ScalerLevel::Ssse3,
                                           ScalerLevel::Avx2, ScalerLevel::Avx512, ScalerLevel::Avx512Vbmi),
                         [](const ::testing::TestParamInfo<ScalerLevel>& level) {
                             return std::string(stageview::ScalerLevelName(level.param));
                         });

// The default level is the one with the lowest time, not the widest: on processors that split 512-bit work the
// 256-bit level wins. Times are given, so the choice is checked without timing anything.
TEST(ScalerLevel, DefaultIsTheFastestLevelNotTheWidest) {
    const ScalerLevel widest = stageview::WidestScalerLevel();
    auto supported = [widest](ScalerLevel level) { return static_cast<int>(level) <= static_cast<int>(widest); };
    struct Case {
        const char* what;
        double times[6];  // per level, scalar first
    };
    const Case cases[] = {
        {"512-bit work split in two", {1300, 700, 350, 95, 115, 119}},
        {"wider is faster", {1300, 700, 350, 120, 100, 90}},
        {"only the narrow levels are fast", {1300, 80, 90, 400, 400, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScalerLevel expected = ScalerLevel::Scalar;
        for (int level = 1; level <= 5; ++level) {
            const ScalerLevel l = static_cast<ScalerLevel>(level);
            if (supported(l) &&
                (expected == ScalerLevel::Scalar || c.times[level] < c.times[static_cast<int>(expected)]))
                expected = l;
        }
        std::vector<int> samples(6, 0);
        const ScalerLevel chosen = stageview::FastestScalerLevel([&](ScalerLevel level) {
            EXPECT_TRUE(supported(level)) << stageview::ScalerLevelName(level);
            ++samples[static_cast<int>(level)];
            // The first sample of every level is disturbed by other work on the machine.
            return samples[static_cast<int>(level)] == 1 ? c.times[static_cast<int>(level)] * 3
                                                         : c.times[static_cast<int>(level)];
        });
        EXPECT_EQ(expected, chosen) << stageview::ScalerLevelName(chosen);
        EXPECT_EQ(0, samples[0]) << "the plain code is never a candidate when a vector level runs";
    }
    EXPECT_TRUE(stageview::ForceScalerLevel(stageview::BestScalerLevel())) << "the default runs here";
}

TEST(ScalerLevel, ForcingAnUnknownLevelIsRefused) {
    const ScalerLevel before = stageview::ActiveScalerLevel();
    EXPECT_FALSE(stageview::ForceScalerLevel(static_cast<ScalerLevel>(17)));
    EXPECT_EQ(before, stageview::ActiveScalerLevel());
    EXPECT_TRUE(stageview::ForceScalerLevel(ScalerLevel::Scalar));
    EXPECT_EQ(ScalerLevel::Scalar, stageview::ActiveScalerLevel());
    stageview::ForceScalerLevel(stageview::BestScalerLevel());
}

}  // namespace
