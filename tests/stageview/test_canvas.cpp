// Sizes, tool rectangles, ids and which frames a canvas accepts.

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "Frames.h"
#include "stageview/TCanvas.h"

using stageview_test::RandomFrame;
using stageview_test::ReferenceScale;
using stageview_test::Rgb;
using stageview_test::SolidFrame;

namespace {

// The fill the tests expect wherever a picture context shows no frame pixel.
constexpr QRgb kPictureBackground = 0xC8DCE6;

// Every test starts after InitCanvas but before any setSize, so contexts exist only once a test
// sizes the canvas.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override { canvas.InitCanvas(); }
    // The length passed is always the vector's full size, which equals w × h × 4 when the frame
    // was built with the same sizes.
    bool WriteMaster(const std::vector<uint8_t>& frame, int w, int h) {
        return canvas.WriteMasterVideoData(frame.data(), static_cast<int>(frame.size()), w, h);
    }
    TCanvas canvas;
};

// Right after InitCanvas, the source buffer is zeroed and both headers describe 40-byte,
// one-plane, 32-bit, uncompressed bitmaps of width 0. No drawing context exists until setSize.
TEST_F(CanvasTest, InitCanvasPreparesBuffersAndHeaders) {
    EXPECT_EQ(4, canvas.bytesPerPixel);
    EXPECT_TRUE(canvas.drawDib);
    ASSERT_TRUE(canvas.rawBuffer);
    const std::vector<uint8_t> zeros(TCanvas::kSourceBufferBytes, 0);
    EXPECT_EQ(0, std::memcmp(canvas.rawBuffer.get(), zeros.data(), zeros.size()));
    for (const BitmapInfoHeader* header : {&canvas.masterHeader, &canvas.linkHeader}) {
        EXPECT_EQ(40u, header->biSize);
        EXPECT_EQ(1, header->biPlanes);
        EXPECT_EQ(32, header->biBitCount);
        EXPECT_EQ(0u, header->biCompression);
        EXPECT_EQ(0, header->biWidth);
    }
    EXPECT_FALSE(canvas.masterDC);
    EXPECT_FALSE(canvas.composeDC);
}

struct SizeRow {
    int x, y, w, h;
    int pictureWidth, pictureHeight;
    int tool4, tool5;
};

TEST_F(CanvasTest, SetSizeCapsPicturesAndPlacesTools) {
    // The picture is capped at 500 × 380 while the window area keeps its own size. Tools 0 to 3
    // sit 18 px apart from x 2, and tools 4 and 5 at pictureWidth − 40 and − 22: 320 gives 280 and
    // 298, and 250 gives 210 and 228.
    const SizeRow rows[] = {
        {0, 0, 320, 240, 320, 240, 280, 298},  {0, 0, 500, 380, 500, 380, 460, 478},
        {0, 0, 800, 600, 500, 380, 460, 478},  // pictures stop at 500 x 380; tools stay at 460 and 478
        {0, 0, 1200, 200, 500, 200, 460, 478}, {0, 5, 250, 191, 250, 191, 210, 228},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
        canvas.setSize(row.x, row.y, row.w, row.h);
        EXPECT_EQ(row.w, canvas.width);
        EXPECT_EQ(row.h, canvas.height);
        EXPECT_EQ(row.pictureWidth, canvas.pictureWidth);
        EXPECT_EQ(row.pictureHeight, canvas.pictureHeight);
        EXPECT_EQ(row.x + row.w, canvas.rect.right);
        EXPECT_EQ(row.y + row.h, canvas.rect.bottom);
        ASSERT_TRUE(canvas.masterDC);
        // The master and link contexts take the picture size, and the compose context takes the
        // window width.
        EXPECT_EQ(row.pictureWidth, canvas.masterDC->width());
        EXPECT_EQ(row.pictureHeight, canvas.linkDC->height());
        EXPECT_EQ(row.w, canvas.composeDC->width());
        EXPECT_EQ(kPictureBackground, Rgb(*canvas.masterDC, 0, 0));
        const int lefts[6] = {2, 20, 38, 56, row.tool4, row.tool5};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(lefts[i], canvas.toolRects[i].left) << "tool " << i;
            EXPECT_EQ(row.y + 2, canvas.toolRects[i].top) << "tool " << i;
            EXPECT_EQ(16, canvas.toolRects[i].right - canvas.toolRects[i].left);
            EXPECT_EQ(16, canvas.toolRects[i].bottom - canvas.toolRects[i].top);
        }
    }
}

// A repeated setSize with an unchanged size keeps the very same image object. A changed width
// yields a context of the new width.
TEST_F(CanvasTest, ContextsAreRebuiltOnlyWhenTheSizeChanges) {
    canvas.setSize(0, 0, 320, 240);
    const QImage* before = canvas.masterDC.get();
    canvas.setSize(0, 0, 320, 240);
    EXPECT_EQ(before, canvas.masterDC.get());
    canvas.setSize(0, 0, 321, 240);
    EXPECT_EQ(321, canvas.masterDC->width());
}

TEST_F(CanvasTest, FramesThatDoNotFitAreRefusedAndNothingIsDrawn) {
    canvas.setSize(0, 0, 320, 240);
    // Prefilled with 0x5A so that any partial copy by a refused write would show up.
    std::memset(canvas.masterPicture.pixels.get(), 0x5A, TCanvas::kSourceBufferBytes);
    const std::vector<uint8_t> big(TCanvas::kSourceBufferBytes + 4096, 0x11);
    const std::vector<uint8_t> small = SolidFrame(16, 16, 255, 0, 0);
    struct Case {
        const char* what;
        const unsigned char* pixels;
        int length, w, h;
    };
    // 600 × 401 × 4 = 962400 is one row more than the 600 × 400 frame accepted at the end. The
    // mismatch cases are 4 bytes short for 16 × 16, and 1024 bytes against the 960 needed for 16 ×
    // 15. 65536 × 65537 overflows int.
    const Case cases[] = {
        {"larger than the source buffer", big.data(), 962400, 600, 401},
        {"length beyond the buffer with a small size", big.data(), static_cast<int>(big.size()), 16, 16},
        {"length shorter than its pixels", small.data(), 16 * 16 * 4 - 4, 16, 16},
        {"length longer than its pixels", small.data(), 16 * 16 * 4, 16, 15},
        {"no pixels", nullptr, 1024, 16, 16},
        {"zero width", small.data(), 0, 0, 16},
        {"negative sizes", small.data(), 1024, -16, -16},
        {"negative length", small.data(), -1024, 16, 16},
        {"width times height overflows", small.data(), 1024, 65536, 65536 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(canvas.WriteMasterVideoData(c.pixels, c.length, c.w, c.h)) << c.what;
        EXPECT_FALSE(canvas.WriteLinkUserVideoData(c.pixels, c.length, c.w, c.h)) << c.what;
    }
    // A refused write marks neither side drawn and leaves the buffer, the source width and the
    // context fill untouched.
    EXPECT_FALSE(canvas.masterDrawn);
    EXPECT_FALSE(canvas.linkDrawn);
    EXPECT_EQ(0x5A, canvas.masterPicture.pixels[0]);
    EXPECT_EQ(0, canvas.masterSource.width);
    EXPECT_EQ(kPictureBackground, Rgb(*canvas.masterDC, 0, 0));
    // The largest frame that fits is taken.
    const std::vector<uint8_t> full = RandomFrame(600, 400, 3);
    EXPECT_TRUE(WriteMaster(full, 600, 400));
}

// Writes are refused before setSize, with a zero-width area, without InitCanvas, and after
// Destory.
TEST_F(CanvasTest, WritesNeedAWindowAreaAndBuffers) {
    const std::vector<uint8_t> frame = SolidFrame(32, 24, 1, 2, 3);
    EXPECT_FALSE(WriteMaster(frame, 32, 24)) << "before setSize";
    canvas.setSize(0, 0, 0, 240);
    EXPECT_FALSE(WriteMaster(frame, 32, 24)) << "empty window area";
    // A zero width is still stored as given.
    EXPECT_EQ(0, canvas.width);

    TCanvas uninitialised;
    uninitialised.setSize(0, 0, 320, 240);
    EXPECT_FALSE(uninitialised.WriteMasterVideoData(frame.data(), static_cast<int>(frame.size()), 32, 24));

    canvas.setSize(0, 0, 320, 240);
    EXPECT_TRUE(WriteMaster(frame, 32, 24));
    canvas.Destory();
    EXPECT_FALSE(canvas.masterPicture.pixels);
    EXPECT_FALSE(canvas.masterDC);
    EXPECT_FALSE(WriteMaster(frame, 32, 24)) << "after Destory";
    canvas.Destory();  // a second release is harmless
    // After Destory, InitCanvas and a new setSize make the canvas usable again.
    canvas.InitCanvas();
    canvas.setSize(0, 0, 100, 100);
    EXPECT_TRUE(WriteMaster(frame, 32, 24));
}

TEST_F(CanvasTest, FrameOfThePictureSizeIsCopied) {
    canvas.setSize(0, 0, 320, 240);
    const std::vector<uint8_t> frame = RandomFrame(320, 240, 9);
    ASSERT_TRUE(WriteMaster(frame, 320, 240));
    // 320 × 240 is under the cap and equals the picture size, so the frame is copied byte for byte
    // instead of scaled.
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), frame.data(), frame.size()));
    EXPECT_EQ(320, canvas.masterSource.width);
    // 320 pixels × 4 bytes.
    EXPECT_EQ(1280, canvas.masterSource.stride);
    EXPECT_EQ(320, canvas.masterHeader.biWidth);
    EXPECT_EQ(240, canvas.masterHeader.biHeight);
    // Memory row 0 is the bottom row of the picture.
    const uint8_t* bottomLeft = frame.data();
    // The frame's first memory row appears on the image's last row, 239.
    EXPECT_EQ(qRgb(bottomLeft[2], bottomLeft[1], bottomLeft[0]), canvas.masterDC->pixel(0, 239));
    EXPECT_TRUE(canvas.masterDrawn);
}

TEST_F(CanvasTest, PictureIsDrawnAtTheWindowAreaOrigin) {
    // The picture is 100 × 80 here, and the 64 × 48 frame is scaled to it exactly as
    // ReferenceScale computes.
    canvas.setSize(10, 20, 100, 80);
    const std::vector<uint8_t> frame = RandomFrame(64, 48, 12);
    ASSERT_TRUE(WriteMaster(frame, 64, 48));
    const std::vector<uint8_t> expected = ReferenceScale(frame, 64, 48, 100, 80);
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
    // The top-left picture pixel (last memory row) lands at (left, top); the rest of the context keeps its fill.
    const uint8_t* topLeft = &expected[static_cast<size_t>(79) * 100 * 4];
    EXPECT_EQ(qRgb(topLeft[2], topLeft[1], topLeft[0]), canvas.masterDC->pixel(10, 20));
    // The 100 × 80 context shows the picture from (10, 20), so its pixel (99, 79) is picture pixel
    // (89, 59), which is memory row 79 − 59 = 20. Columns left of 10 and rows above 20 keep the
    // background.
    const uint8_t* clipped = &expected[(static_cast<size_t>(79 - 59) * 100 + 89) * 4];
    EXPECT_EQ(qRgb(clipped[2], clipped[1], clipped[0]), canvas.masterDC->pixel(99, 79));
    EXPECT_EQ(kPictureBackground, Rgb(*canvas.masterDC, 9, 50));
    EXPECT_EQ(kPictureBackground, Rgb(*canvas.masterDC, 50, 19));
}

TEST_F(CanvasTest, FrameOfTheSameAreaButOtherShapeIsScaled) {
    canvas.setSize(0, 0, 320, 240);
    const std::vector<uint8_t> frame = RandomFrame(240, 320, 4);
    // 240 × 320 has the same pixel count as 320 × 240 but a different shape, so it goes through
    // scaling rather than the plain copy.
    ASSERT_TRUE(WriteMaster(frame, 240, 320));
    const std::vector<uint8_t> expected = ReferenceScale(frame, 240, 320, 320, 240);
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
}

// While resizing is set, the write still scales into the buffer and marks the master drawn, but
// the context keeps its fill.
TEST_F(CanvasTest, WriteDuringResizeScalesButDrawsNothing) {
    canvas.setSize(0, 0, 320, 240);
    canvas.resizing = true;
    const std::vector<uint8_t> frame = RandomFrame(250, 190, 5);
    EXPECT_TRUE(WriteMaster(frame, 250, 190));
    canvas.resizing = false;
    const std::vector<uint8_t> expected = ReferenceScale(frame, 250, 190, 320, 240);
    EXPECT_EQ(0, std::memcmp(canvas.masterPicture.pixels.get(), expected.data(), expected.size()));
    EXPECT_EQ(kPictureBackground, Rgb(*canvas.masterDC, 100, 100));
    EXPECT_TRUE(canvas.masterDrawn);
}

// The write, not setSize, reduces a 1000 × 700 area to 800 × 600, and the picture width then caps
// at 500.
TEST_F(CanvasTest, WriteCapsTheWindowAreaAt800By600) {
    canvas.setSize(0, 0, 1000, 700);
    ASSERT_TRUE(WriteMaster(SolidFrame(50, 50, 9, 9, 9), 50, 50));
    EXPECT_EQ(800, canvas.width);
    EXPECT_EQ(600, canvas.height);
    EXPECT_EQ(500, canvas.pictureWidth);
}

TEST_F(CanvasTest, IdsAndBlankingOfPictures) {
    // With no context yet, only the id is stored.
    canvas.setMasterUserid(5);  // before any context: only the id
    EXPECT_EQ(5, canvas.getMasterId());
    canvas.setSize(0, 0, 64, 48);
    ASSERT_TRUE(WriteMaster(SolidFrame(64, 48, 255, 0, 0), 64, 48));
    EXPECT_EQ(qRgb(255, 0, 0), canvas.masterDC->pixel(10, 10));
    // A new master id refills the master context with the background.
    canvas.setMasterUserid(6);
    EXPECT_EQ(6, canvas.getMasterId());
    EXPECT_EQ(kPictureBackground, Rgb(*canvas.masterDC, 10, 10));

    const std::vector<uint8_t> green = SolidFrame(64, 48, 0, 255, 0);
    canvas.setLinkUserid(7);
    ASSERT_TRUE(canvas.WriteLinkUserVideoData(green.data(), static_cast<int>(green.size()), 64, 48));
    EXPECT_EQ(qRgb(0, 255, 0), canvas.linkDC->pixel(10, 10));
    // Id 0 blanks the link context and zeroes the whole link buffer.
    canvas.setLinkUserid(0);
    EXPECT_EQ(0, canvas.getLinkId());
    EXPECT_EQ(kPictureBackground, Rgb(*canvas.linkDC, 10, 10));
    const std::vector<uint8_t> zeros(TCanvas::kSourceBufferBytes, 0);
    EXPECT_EQ(0, std::memcmp(canvas.linkPicture.pixels.get(), zeros.data(), zeros.size()));

    canvas.setZhuchiUserid(11);
    // The host id is held in an atomic and read with load.
    EXPECT_EQ(11, canvas.hostId.load());
}

}  // namespace
