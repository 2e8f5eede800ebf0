// What the canvas paints: the stretched picture, master and link side by side, the spectrum, the tool bar,
// the name bar and the seals.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "Frames.h"
#include "stageview/TCanvas.h"

using stageview_test::Rgb;
using stageview_test::SetPixel;
using stageview_test::SolidFrame;
using stageview_test::SolidImage;

namespace {

// The fill of an undrawn picture context.
constexpr QRgb kPictureBackground = 0xC8DCE6;
// The fill of the composition where no link picture has been drawn.
constexpr QRgb kComposeBackground = 0xDAE7ED;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kBlue = 0x0000FF;

// Colour blended over `under` with alpha 190, as the bands are.
QRgb Blend190(QRgb band, QRgb under) {
    // The expected colour comes from QPainter doing the same blend on a 1 × 1 image, so it carries
    // Qt's rounding. 0xBE is 190.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(under));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1, 1, QColor::fromRgba((0xBEu << 24) | band));
    painter.end();
    return Rgb(image, 0, 0);
}

// A per-channel tolerance, 2 by default, for blended pixels whose exact value may differ slightly.
bool Near(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A 64 x 112 sprite sheet whose 16 x 16 cells each have their own colour.
QRgb CellColour(int sheet, int x, int y) { return qRgb(40 + 50 * sheet, 10 + 3 * x, 10 + 2 * y) & 0x00FFFFFFu; }

// The sheet has 4 columns × 7 rows of 16 × 16 cells. Each cell is coloured by CellColour of its
// top-left corner, and the sheet index changes red so two sheets never share a colour.
QImage SpriteSheet(int sheet) {
    QImage image(64, 112, QImage::Format_ARGB32);
    for (int y = 0; y < 112; y += 16) {
        for (int x = 0; x < 64; x += 16) {
            QPainter painter(&image);
            painter.fillRect(x, y, 16, 16, QColor(CellColour(sheet, x, y)));
        }
    }
    return image;
}

class PaintTest : public ::testing::Test {
  protected:
    void SetUp() override { canvas.InitCanvas(); }
    bool WriteMaster(const std::vector<uint8_t>& frame, int w, int h) {
        return canvas.WriteMasterVideoData(frame.data(), static_cast<int>(frame.size()), w, h);
    }
    bool WriteLink(const std::vector<uint8_t>& frame, int w, int h) {
        return canvas.WriteLinkUserVideoData(frame.data(), static_cast<int>(frame.size()), w, h);
    }
    // The window starts black, so anything DoPaint leaves untouched reads 0.
    QImage Paint(int w, int h) {
        QImage window(w, h, QImage::Format_RGB32);
        window.fill(Qt::black);
        QPainter painter(&window);
        canvas.DoPaint(&painter);
        painter.end();
        return window;
    }
    TCanvas canvas;
};

// The 800 × 600 window gets the picture capped at 500 × 380, stretched to fill it.
TEST_F(PaintTest, LargeWindowGetsTheCappedPictureStretched) {
    canvas.setSize(0, 0, 800, 600);
    // Left half red, right half blue, the bottom ten rows (memory rows 0..9) green.
    std::vector<uint8_t> frame = SolidFrame(500, 380, 255, 0, 0);
    for (int y = 0; y < 380; ++y) {
        for (int x = 0; x < 500; ++x) {
            if (y < 10) {
                SetPixel(frame, 500, x, y, 0, 255, 0);
            } else if (x >= 250) {
                SetPixel(frame, 500, x, y, 0, 0, 255);
            }
        }
    }
    ASSERT_TRUE(WriteMaster(frame, 500, 380));
    const QImage window = Paint(800, 600);
    // Frame column 250 maps to window x 400, so 390 is red and 410 blue. The 10 green memory rows
    // cover about 10 × 600 / 380 ≈ 15.8 window rows, so rows 599 and 590 are green and 570 is
    // blue.
    EXPECT_EQ(kRed, Rgb(window, 0, 0));
    EXPECT_EQ(kRed, Rgb(window, 390, 300));
    EXPECT_EQ(kBlue, Rgb(window, 410, 300));
    EXPECT_EQ(kBlue, Rgb(window, 799, 0));
    EXPECT_EQ(kGreen, Rgb(window, 0, 599));
    EXPECT_EQ(kGreen, Rgb(window, 799, 590));
    EXPECT_EQ(kBlue, Rgb(window, 799, 570));
}

// With only a link frame written, the link fills the left half (x 0 to 159) and the right half
// shows the composition background.
TEST_F(PaintTest, MasterAndLinkShareTheWindowAndLinkAloneGoesLeft) {
    canvas.setSize(0, 0, 320, 240);
    canvas.setMasterUserid(1);
    canvas.setLinkUserid(2);
    ASSERT_TRUE(WriteLink(SolidFrame(320, 240, 0, 255, 0), 320, 240));
    QImage window = Paint(320, 240);
    EXPECT_EQ(kGreen, Rgb(window, 10, 120));
    EXPECT_EQ(kGreen, Rgb(window, 159, 239));
    EXPECT_EQ(kComposeBackground, Rgb(window, 160, 120));
    EXPECT_EQ(kComposeBackground, Rgb(window, 319, 0));

    // Once the master has a frame, it takes the left half and the link moves to the right.
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 255, 0, 0), 320, 240));
    window = Paint(320, 240);
    EXPECT_EQ(kRed, Rgb(window, 10, 120));
    EXPECT_EQ(kGreen, Rgb(window, 170, 120));
    EXPECT_EQ(kGreen, Rgb(window, 319, 239));
}

// Each 320-wide picture shows only its middle 160 columns (80 to 239), so no blue column reaches
// the window. The loop samples every seventh pixel.
TEST_F(PaintTest, SideBySideShowsTheMiddleOfEachPicture) {
    canvas.setSize(0, 0, 320, 240);
    canvas.setLinkUserid(2);
    // Columns 0..79 and 240..319 blue, the middle red: only red may show.
    std::vector<uint8_t> frame = SolidFrame(320, 240, 255, 0, 0);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (x < 80 || x >= 240) SetPixel(frame, 320, x, y, 0, 0, 255);
        }
    }
    ASSERT_TRUE(WriteMaster(frame, 320, 240));
    ASSERT_TRUE(WriteLink(frame, 320, 240));
    const QImage window = Paint(320, 240);
    for (int x = 0; x < 320; x += 7) EXPECT_EQ(kRed, Rgb(window, x, 100)) << x;
}

// A new link id without a new link frame leaves the right half in the picture background, not the
// green of the link cleared before.
TEST_F(PaintTest, ClearedLinkDoesNotShowItsOldPicture) {
    canvas.setSize(0, 0, 320, 240);
    canvas.setLinkUserid(3);
    ASSERT_TRUE(WriteLink(SolidFrame(320, 240, 0, 255, 0), 320, 240));
    canvas.setLinkUserid(0);
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 255, 0, 0), 320, 240));
    EXPECT_EQ(kRed, Rgb(Paint(320, 240), 200, 100)) << "no link: the master fills the window";
    canvas.setLinkUserid(4);
    const QImage window = Paint(320, 240);
    EXPECT_EQ(kRed, Rgb(window, 100, 100));
    EXPECT_EQ(kPictureBackground, Rgb(window, 200, 100));
}

// Bars are drawn only on a paint where audioTick differs from the tick of the last drawn spectrum.
// Bar i is 2 px wide at x 2 + 3i, and its value is its height in pixels up from the bottom row.
TEST_F(PaintTest, SpectrumBarsAreDrawnOnceWhenTheTickMoves) {
    canvas.setSize(0, 0, 320, 240);
    canvas.setMasterUserid(10);
    canvas.setZhuchiUserid(99);
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    const QImage plain = Paint(320, 240);

    // The tick moved, but with every bar 0 the image must match the plain one.
    canvas.audioTick++;  // moved, but every bar is 0
    EXPECT_EQ(plain, Paint(320, 240));
    canvas.audioBars[0] = 20;
    canvas.audioBars[9] = 5;
    EXPECT_EQ(plain, Paint(320, 240)) << "tick did not move since the last spectrum";

    canvas.audioTick++;
    QImage window = Paint(320, 240);
    // Bar 0 at x = left + 2 + left, 2 px wide, 20 px high at the bottom: red-ish on top, green at the foot.
    for (int x : {2, 3}) {
        EXPECT_GT(qGreen(window.pixel(x, 239)), 200);
        EXPECT_LT(qRed(window.pixel(x, 239)), 50);
        EXPECT_GT(qRed(window.pixel(x, 220)), 150);
        EXPECT_EQ(0u, Rgb(window, x, 219));
    }
    // Column 4 is the gap after bar 0, and bar 9 at 2 + 27 is 5 px high, rows 235 to 239.
    EXPECT_EQ(0u, Rgb(window, 4, 239));
    EXPECT_NE(0u, Rgb(window, 29, 239));  // bar 9: 2 + 27
    EXPECT_NE(0u, Rgb(window, 29, 235));
    EXPECT_EQ(0u, Rgb(window, 29, 234));
    EXPECT_EQ(0u, Rgb(window, 5, 239));  // bar 1 is 0

    struct HostCase {
        int host, link, firstBarX;
    };
    // The first bar's x depends on the host id. It is 2 when the host is neither master nor link,
    // 5 when the host is the master, and 157 when the host is the link. The bars keep their values
    // 20 and 5 through these cases.
    const HostCase hosts[] = {{10, 0, 5}, {77, 77, 2 + 160 - 5}, {55, 0, 2}};
    for (const HostCase& c : hosts) {
        canvas.setZhuchiUserid(c.host);
        canvas.setLinkUserid(c.link);
        if (c.link > 0) {
            ASSERT_TRUE(WriteLink(SolidFrame(320, 240, 0, 0, 0), 320, 240));
        }
        canvas.audioTick++;
        window = Paint(320, 240);
        EXPECT_NE(0u, Rgb(window, c.firstBarX, 239)) << "host " << c.host;
        EXPECT_EQ(0u, Rgb(window, c.firstBarX - 1, 239)) << "host " << c.host;
    }
}

// Without a link, the tool bar is drawn on the master context while hover is set. Tool 4's icon
// comes from the second sheet because videoHidden is 1.
TEST_F(PaintTest, ToolBarWhileHoveringWithIconsFromTheSheets) {
    const QImage sheet = SpriteSheet(0);
    const QImage sheet2 = SpriteSheet(1);
    canvas.setSize(0, 0, 800, 600);
    {
        auto members = canvas.lockMembers();
        canvas.toolSprite = &sheet;
        canvas.toolSprite2 = &sheet2;
        canvas.videoHidden = 1;
        canvas.hover = true;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // The reference stays valid through the later writes because the size never changes, and an
    // unchanged size keeps the same context object.
    const QImage& dc = *canvas.masterDC;
    struct Icon {
        int tool, sheet, x, y;
    };
    // Each entry gives the tool, the sheet, and the top-left of the cell expected to fill that
    // tool's 16 × 16 rectangle.
    const Icon icons[] = {{0, 0, 0, 0}, {1, 0, 48, 48}, {2, 0, 32, 64}, {3, 0, 48, 96}, {4, 1, 48, 80}, {5, 0, 48, 80}};
    for (const Icon& icon : icons) {
        const CanvasRect& r = canvas.toolRects[icon.tool];
        EXPECT_EQ(CellColour(icon.sheet, icon.x, icon.y), Rgb(dc, r.left + 8, r.top + 8)) << "tool " << icon.tool;
        EXPECT_EQ(CellColour(icon.sheet, icon.x, icon.y), Rgb(dc, r.right - 1, r.bottom - 1)) << "tool " << icon.tool;
    }
    EXPECT_EQ(460, canvas.toolRects[4].left);
    EXPECT_EQ(478, canvas.toolRects[5].left);
    // The band is white at alpha 190 over the black frame. It covers rows 10 and 22 and stops
    // before row 23.
    EXPECT_TRUE(Near(Blend190(0xFFFFFF, 0), Rgb(dc, 200, 10)));
    EXPECT_TRUE(Near(Blend190(0xFFFFFF, 0), Rgb(dc, 200, 22)));
    EXPECT_EQ(0u, Rgb(dc, 200, 23));

    // Sound off picks the other icon; missing sheets leave their icons out but keep the band.
    {
        auto members = canvas.lockMembers();
        canvas.soundOff = 1;
        canvas.toolSprite2 = nullptr;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // With soundOff set, tool 2 shows cell (48, 64) instead of (32, 64). Without the second sheet,
    // tool 4 shows only the band.
    EXPECT_EQ(CellColour(0, 48, 64), Rgb(dc, canvas.toolRects[2].left + 8, 10));
    EXPECT_TRUE(Near(Blend190(0xFFFFFF, 0), Rgb(dc, canvas.toolRects[4].left + 8, 10)));

    // Without hover nothing of the bar is drawn.
    {
        auto members = canvas.lockMembers();
        canvas.hover = false;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // Without hover, both the band and the icons are absent.
    EXPECT_EQ(0u, Rgb(dc, 200, 10));
    EXPECT_EQ(0u, Rgb(dc, canvas.toolRects[0].left + 8, 10));
}

TEST_F(PaintTest, ToolBarIsDrawnOnTheComposedPictureWithALink) {
    const QImage sheet = SpriteSheet(0);
    canvas.setSize(0, 0, 320, 240);
    canvas.setLinkUserid(5);
    {
        auto members = canvas.lockMembers();
        canvas.toolSprite = &sheet;
        canvas.hover = true;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // With a link the master picture carries no tools; the composition does.
    EXPECT_EQ(0u, Rgb(*canvas.masterDC, 100, 10));
    const QImage window = Paint(320, 240);
    EXPECT_EQ(CellColour(0, 0, 0), Rgb(window, 10, 10));
    EXPECT_TRUE(Near(Blend190(0xFFFFFF, 0), Rgb(window, 100, 10)));
}

// The level picture's width, the width it is drawn at, and the gender picture's expected x. The
// cases show widths up to 30 drawn as 26 and width 31 drawn as 46, with the gender picture at 2 +
// drawn width + 2 (30 or 50).
struct LevelCase {
    int levelWidth;
    int levelDrawnWidth;
    int genderX;
};

class NameBarTest : public PaintTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(NameBarTest, LevelAndGenderPicturesAndText) {
    const LevelCase c = GetParam();
    const QImage level = SolidImage(c.levelWidth, 10, 0xFFFF0000);
    const QImage gender = SolidImage(8, 8, 0xFF0000FF);
    canvas.setSize(0, 0, 320, 240);
    {
        auto members = canvas.lockMembers();
        canvas.levelImage = &level;
        canvas.genderImage = &gender;
        canvas.masterName = u"小明";
        canvas.masterAlias = u"ming";
        canvas.hover = true;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    const QImage& dc = *canvas.masterDC;
    const QRgb band = Blend190(0x646464, 0);
    // The name band covers rows 210 to 239 of the 240-row picture, with row 209 still black.
    EXPECT_TRUE(Near(band, Rgb(dc, 1, 215))) << "band from height - 30";
    EXPECT_TRUE(Near(band, Rgb(dc, 300, 239)));
    EXPECT_EQ(0u, Rgb(dc, 300, 209));
    // Level picture at (2, height - 25), 19 px high.
    EXPECT_EQ(kRed, Rgb(dc, 2, 215));
    EXPECT_EQ(kRed, Rgb(dc, 2 + c.levelDrawnWidth - 1, 233));
    EXPECT_TRUE(Near(band, Rgb(dc, 2 + c.levelDrawnWidth, 225)));
    EXPECT_TRUE(Near(band, Rgb(dc, 2, 234)));
    // Gender picture at (genderX, height - 23), 16 x 16.
    EXPECT_EQ(kBlue, Rgb(dc, c.genderX, 217));
    EXPECT_EQ(kBlue, Rgb(dc, c.genderX + 15, 232));
    EXPECT_TRUE(Near(band, Rgb(dc, c.genderX + 16, 225)));
    // White text in (genderX + 18, height - 23, 200, 18).
    int bright = 0;
    for (int y = 217; y < 235; ++y) {
        for (int x = c.genderX + 18; x < c.genderX + 218; ++x) {
            if (qRed(dc.pixel(x, y)) > 200) ++bright;
        }
    }
    EXPECT_GT(bright, 20) << "the name text renders";
    // Row 212 lies above the pictures, so no white text pixel may appear left of the text box.
    for (int x = 0; x < c.genderX + 18; ++x) EXPECT_NE(QRgb(0xFFFFFF), Rgb(dc, x, 212));
}

// The third case uses a narrower picture (12) and gets the same drawn width and gender x as width
// 30.
INSTANTIATE_TEST_SUITE_P(LevelWidths, NameBarTest,
                         ::testing::Values(LevelCase{30, 26, 30}, LevelCase{31, 46, 50}, LevelCase{12, 26, 30}));

TEST_F(PaintTest, NameBarNeedsHoverAndAGenderPictureAndSitsAtThePictureBottom) {
    const QImage gender = SolidImage(8, 8, 0xFF0000FF);
    canvas.setSize(0, 0, 320, 240);
    {
        auto members = canvas.lockMembers();
        canvas.hover = true;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // With hover but no gender picture, no name bar is drawn.
    EXPECT_EQ(0u, Rgb(*canvas.masterDC, 100, 230)) << "no gender picture";

    {
        auto members = canvas.lockMembers();
        canvas.genderImage = &gender;
    }
    // A window taller than the picture: the bar still ends at the picture's bottom row.
    canvas.setSize(0, 0, 500, 600);
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    EXPECT_EQ(kBlue, Rgb(*canvas.masterDC, 30, 380 - 23));
    EXPECT_TRUE(Near(Blend190(0x646464, 0), Rgb(*canvas.masterDC, 400, 379)));
}

TEST_F(PaintTest, SealsSitBottomRightOrBesideTheMiddle) {
    const QImage seal = SolidImage(90, 44, 0xFFFF00FF);
    canvas.setSize(0, 0, 320, 240);
    {
        auto members = canvas.lockMembers();
        canvas.masterSeal = &seal;
        canvas.linkSeal = &seal;
    }
    ASSERT_TRUE(WriteMaster(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // 45 x 22 at (right - 55, bottom - 30).
    EXPECT_EQ(0xFF00FFu, Rgb(*canvas.masterDC, 265, 210));
    EXPECT_EQ(0xFF00FFu, Rgb(*canvas.masterDC, 309, 231));
    EXPECT_EQ(0u, Rgb(*canvas.masterDC, 264, 220));
    EXPECT_EQ(0u, Rgb(*canvas.masterDC, 310, 220));
    EXPECT_EQ(0u, Rgb(*canvas.masterDC, 280, 232));

    canvas.setLinkUserid(6);
    ASSERT_TRUE(WriteLink(SolidFrame(320, 240, 0, 0, 0), 320, 240));
    // With a link: at the middle + 10, inside the strip the composition shows.
    EXPECT_EQ(0xFF00FFu, Rgb(*canvas.linkDC, 170, 210));
    EXPECT_EQ(0xFF00FFu, Rgb(*canvas.linkDC, 214, 231));
    EXPECT_EQ(0u, Rgb(*canvas.linkDC, 169, 220));
}

// A canvas set up again (as a reused seat window does) paints the next frames, also at the size it had before.
TEST_F(PaintTest, CanvasSetUpAgainPaintsTheNextFrame) {
    // One pass reinitialises without Destory, and the other destroys first. Both end at the same
    // 320 × 240 size the canvas had before.
    struct Sequence {
        const char* what;
        bool destroyFirst;
    };
    const Sequence sequences[] = {{"InitCanvas, setSize, InitCanvas, setSize", false},
                                  {"setSize, Destory, InitCanvas, setSize", true}};
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        TCanvas again;
        again.InitCanvas();
        again.setSize(0, 0, 320, 240);
        // The blue frame drawn before the reset must not survive it.
        ASSERT_TRUE(again.WriteMasterVideoData(SolidFrame(320, 240, 0, 0, 255).data(), 320 * 240 * 4, 320, 240));
        if (sequence.destroyFirst) again.Destory();
        again.InitCanvas();
        again.setSize(0, 0, 320, 240);

        const std::vector<uint8_t> red = SolidFrame(160, 120, 255, 0, 0);
        // A 160 × 120 frame is scaled up to the 320 × 240 picture, so red reaches the far corner.
        ASSERT_TRUE(again.WriteMasterVideoData(red.data(), static_cast<int>(red.size()), 160, 120));
        QImage window(320, 240, QImage::Format_RGB32);
        window.fill(Qt::black);
        {
            QPainter painter(&window);
            again.DoPaint(&painter);
        }
        EXPECT_EQ(kRed, Rgb(window, 10, 10));
        EXPECT_EQ(kRed, Rgb(window, 319, 239));

        again.setLinkUserid(2);
        const std::vector<uint8_t> green = SolidFrame(320, 240, 0, 255, 0);
        ASSERT_TRUE(again.WriteLinkUserVideoData(green.data(), static_cast<int>(green.size()), 320, 240));
        window.fill(Qt::black);
        {
            QPainter painter(&window);
            again.DoPaint(&painter);
        }
        // After the reset the side-by-side path still works: the master is on the left and the
        // link on the right.
        EXPECT_EQ(kRed, Rgb(window, 10, 120));
        EXPECT_EQ(kGreen, Rgb(window, 300, 120));
    }
}

}  // namespace
