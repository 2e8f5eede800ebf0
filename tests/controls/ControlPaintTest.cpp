// Pixels of the self-drawn controls: the tab outline selected and not at 96 and 144 DPI, the close box, the
// check box square at 144 DPI and the gift tile in its three states. Each picture is saved for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "ControlHarness.h"
#include "context/WorkingPaths.h"
#include "ui/CSmallButton.h"
#include "ui/CUICheckBox.h"
#include "ui/CUIGiftItem.h"
#include "ui/CUIItemButton.h"
#include "ui/CUIVLayout.h"
#include "ui/CVideoLayout.h"
#include "ui/ControlMetrics.h"
#include "ui/UITabButton.h"

using namespace dui;

namespace {

// Mid grey behind every tab render. A pixel that still shows it proves nothing was drawn there, as
// the corner checks expect.
constexpr QRgb kBackground = 0xFF808080;

::testing::AssertionResult Near(QRgb actual, QRgb expected, int tolerance = 3) {
    // Compares red, green and blue only, and alpha is ignored. It takes the largest single-channel
    // difference. With the default tolerance 3, #646464 against #666364 gives d = 2 and passes,
    // while a difference of 4 in any one channel fails.
    int d = std::max({std::abs(qRed(actual) - qRed(expected)), std::abs(qGreen(actual) - qGreen(expected)),
                      std::abs(qBlue(actual) - qBlue(expected))});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    // The message prints both values in hex with their alpha byte, so a mismatch reads as two ARGB
    // numbers.
    return ::testing::AssertionFailure() << std::hex << "pixel #" << actual << " expected #" << expected;
}

// c at alpha over an opaque colour.
QRgb Over(std::uint32_t c, int alpha, QRgb under) {
    // Rounded blend of one 0..255 channel: adding 127 before dividing by 255 rounds to nearest.
    // For top 0, bottom 255 and alpha 0x50 (80), (0 + 255*175 + 127) / 255 = 175.
    auto mix = [&](int top, int bottom) { return (top * alpha + bottom * (255 - alpha) + 127) / 255; };
    // Only the low 24 bits of c are read, so an alpha byte in c is ignored and the result is
    // always opaque.
    return qRgb(mix((c >> 16) & 0xFF, qRed(under)), mix((c >> 8) & 0xFF, qGreen(under)), mix(c & 0xFF, qBlue(under)));
}

// One parameter set of the tab test: the DPI the harness renders at, and whether the probed tab is
// the selected one.
struct TabCase {
    int dpi;
    bool selected;
};
// Lets gtest print a case as "96 selected" in failure messages instead of its raw bytes.
void PrintTo(const TabCase& c, std::ostream* out) { *out << c.dpi << (c.selected ? " selected" : " unselected"); }

class TabPaint : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabPaint, OutlineBandAndGradient) {
    const TabCase param = GetParam();
    auto* root = new CHorizontalLayoutUI;
    root->SetInset({10, 6, 10, 6});
    auto* strip = new UITabButton;
    root->Add(strip);
    // The window size scales from a 300 by 44 layout at 96 DPI. At 144 DPI the height is 144*44/96
    // = 66, and the width term is 144*300/96 = 450 plus ScalePx(0).
    Harness h(root, {ui::ScalePx(0) + param.dpi * 300 / 96, param.dpi * 44 / 96}, param.dpi);
    CUIItemButton* lobby = strip->AddTab("0", "大厅", 80, false);
    CUIItemButton* room = strip->AddTab("12", "Room", 100, true);
    // The parameter picks whether the probed tab "12" or the other tab "0" is selected, so one
    // test body covers both looks.
    strip->SelectTab(param.selected ? "12" : "0");
    h.pm.DoLayout();
    // Layout must have run before positions are read. The probed tab must be 125 logical pixels
    // wide scaled by DPI: 187 at 144 DPI, since 125*144/96 = 187.5 truncates.
    ASSERT_EQ(125 * param.dpi / 96, room->GetPos().Width());
    QImage image = h.Render(kBackground);
    SaveScreenshot(
        image, std::string("tab_") + (param.selected ? "selected" : "unselected") + "_" + std::to_string(param.dpi));

    const std::uint32_t c = ui::ThemePrimaryColour();
    const Rect r = room->GetPos();
    const int mid = (r.left + r.right) / 2;
    // cut top corners on both looks
    EXPECT_TRUE(Near(image.pixel(r.left, r.top), kBackground));
    EXPECT_TRUE(Near(image.pixel(r.right - 1, r.top), kBackground));
    if (param.selected) {
        // In the selected look, the band is the theme colour at alpha 0x50 over white, the blend
        // Over computes. It is expected on the top edge and down the left edge below the cut
        // corner.
        const QRgb band = Over(c, 0x50, qRgb(255, 255, 255));
        EXPECT_TRUE(Near(image.pixel(r.left + 3, r.top), band));
        EXPECT_TRUE(Near(image.pixel(r.left, r.top + 3), band));
        // Tolerance 8 lets the first gradient row and its bottom end differ by up to 8 per channel
        // from the band colour and from #F8F8F8.
        EXPECT_TRUE(Near(image.pixel(r.left + 3, r.top + 4), band, 8)) << "gradient starts at the band colour";
        EXPECT_TRUE(Near(image.pixel(r.left + 3, r.bottom - 1), qRgb(0xF8, 0xF8, 0xF8), 8)) << "gradient end";
        // the unselected neighbour is filled with the theme colour
        EXPECT_TRUE(Near(image.pixel(lobby->GetPos().left + 3, lobby->GetPos().top + 4), c | 0xFF000000));
        // close box cross in the theme colour through the box centre
        Rect box = room->CloseBoxRect();
        // The close box scales with DPI: 8 pixels wide at 96 and 12 at 144.
        EXPECT_EQ(8 * param.dpi / 96, box.Width());
        // ORing in 0xFF000000 makes the theme colour an opaque ARGB value comparable with a pixel.
        // Tolerance 40 accepts a centre pixel only roughly of that colour.
        EXPECT_TRUE(Near(image.pixel((box.left + box.right) / 2, (box.top + box.bottom) / 2), c | 0xFF000000, 40));
    } else {
        // In the unselected look, the whole tab is a flat theme fill. It is checked near the top,
        // at the bottom row and at the right edge below the cut corner.
        EXPECT_TRUE(Near(image.pixel(r.left + 3, r.top + 4), c | 0xFF000000));
        EXPECT_TRUE(Near(image.pixel(r.left + 3, r.bottom - 1), c | 0xFF000000));
        EXPECT_TRUE(Near(image.pixel(r.right - 1, r.top + 4), c | 0xFF000000));
    }
    // the title is drawn in black somewhere in the middle band
    bool dark = false;
    // Scans the tab inset by 4 pixels on every side and stops at the first pixel with gray level
    // under 60. Any such pixel counts as title text.
    for (int x = r.left + 4; x < r.right - 4 && !dark; ++x)
        for (int y = r.top + 4; y < r.bottom - 4 && !dark; ++y) dark = qGray(image.pixel(x, y)) < 60;
    EXPECT_TRUE(dark) << "title text";
    (void)mid;
}

// Four cases, every pairing of 96 or 144 DPI with selected or not. The name lambda gives each a
// readable suffix such as 144Selected.
INSTANTIATE_TEST_SUITE_P(Dpi, TabPaint,
                         ::testing::Values(TabCase{96, true}, TabCase{96, false}, TabCase{144, true},
                                           TabCase{144, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.dpi) + (info.param.selected ? "Selected" : "Unselected");
                         });

// At 144 DPI the close box is 12 wide. Hovering it draws red one pixel beyond the box on each
// checked side and not two, which pins the outer edge of the red frame exactly.
TEST(TabPaint, HotCloseBoxIsRedAndOnePlusTwoPixelsLargerAt144Dpi) {
    auto* root = new CHorizontalLayoutUI;
    root->SetInset({10, 6, 10, 6});
    auto* strip = new UITabButton;
    root->Add(strip);
    Harness h(root, {450, 66}, 144);
    CUIItemButton* room = strip->AddTab("12", "Room", 100, true);
    h.pm.DoLayout();
    Rect box = room->CloseBoxRect();
    ASSERT_EQ(12, box.Width());
    // A move 3 pixels inside the box corner is enough to make the close box hot; no press is sent.
    h.pm.OnMouseMove({box.left + 3, box.top + 3});
    ASSERT_TRUE(room->IsCloseHot());
    QImage image = h.Render(kBackground);
    SaveScreenshot(image, "tab_close_hot_144");
    const QRgb red = qRgb(196, 0, 0);
    const int y = box.top + 2;
    // All side probes sit on row box.top + 2: red one pixel left of box.left and one right of
    // box.right, but not at two pixels.
    EXPECT_TRUE(Near(image.pixel(box.left - 1, y), red));
    EXPECT_FALSE(Near(image.pixel(box.left - 2, y), red));
    EXPECT_TRUE(Near(image.pixel(box.right + 1, y), red));
    EXPECT_FALSE(Near(image.pixel(box.right + 2, y), red));
    // The pixel one step diagonally below the bottom-left corner is red too, so the frame extends
    // downwards as well.
    EXPECT_TRUE(Near(image.pixel(box.left - 1, box.bottom + 1), red));
    // The cross centre is near white on the hot box, unlike the theme-coloured cross of the
    // selected tab.
    EXPECT_TRUE(Near(image.pixel((box.left + box.right) / 2, (box.top + box.bottom) / 2), qRgb(245, 245, 245), 40));
}

// Length of the run of colour through (x, y), horizontally or vertically.
int ColourRun(const QImage& image, int x, int y, QRgb colour, bool horizontal) {
    // dx and dy pick the axis, and a and b count matching pixels before and after (x, y). A run
    // from x = 5 to 9 probed at 7 gives a = 2, b = 2 and returns 5. The start pixel is counted
    // unchecked, and tolerance 2 is tighter than Near's default.
    int dx = horizontal ? 1 : 0, dy = horizontal ? 0 : 1;
    int a = 0, b = 0;
    while (Near(image.pixel(x - (a + 1) * dx, y - (a + 1) * dy), colour, 2)) ++a;
    while (Near(image.pixel(x + (b + 1) * dx, y + (b + 1) * dy), colour, 2)) ++b;
    return a + b + 1;
}

// Each pass builds a fresh layout and harness, so the selected and unselected renders don't share
// state.
TEST(CheckBoxPaint, SquareIs21PixelsAt144DpiWithTheMarkInside) {
    for (bool selected : {false, true}) {
        auto* root = new CVerticalLayoutUI;
        root->SetInset({10, 10, 10, 10});
        auto* box = new CUICheckBox;
        box->SetText("remember");
        box->SetFixedHeight(30);
        box->SetAttribute("selected", selected ? "true" : "false");
        root->Add(box);
        root->Add(new CControlUI);
        Harness h(root, {200, 80}, 144);
        QImage image = h.Render(0xFFFFFFFF);
        SaveScreenshot(image, std::string("checkbox_144_") + (selected ? "selected" : "unselected"));
        Rect square = box->BoxRect();
        ASSERT_EQ(21, square.Width());
        // Default fill of the square, the same value the check box Attributes test reads from
        // GetFillColor.
        const QRgb fill = 0xFFF264D3;
        const Rect pos = box->GetPos();
        EXPECT_EQ(pos.left, square.left);
        // The square is vertically centred, then raised by 11. If the control spanned rows 10 to
        // 40, its top would be (10+40)/2 - 10 - 1 = 14.
        EXPECT_EQ((pos.top + pos.bottom) / 2 - 10 - 1, square.top);
        // left column of the square carries no mark: 21 fill pixels high
        EXPECT_EQ(21, ColourRun(image, square.left + 1, square.top + 10, fill, false));
        // The bottom row of the square, probed at its middle, must also be exactly 21 fill pixels
        // long, so nothing spills left or right.
        EXPECT_EQ(21, ColourRun(image, square.left + 10, square.bottom - 1, fill, true));
        // the mark's corner (7s, 11s) from the square's origin
        QRgb corner = image.pixel(square.left + 10, square.top + 15);
        // When selected, a light mark covers that point (green channel above 200); when
        // unselected, the point stays the plain fill.
        if (selected)
            EXPECT_GT(qGreen(corner), 200) << "white mark";
        else
            EXPECT_TRUE(Near(corner, fill));
    }
}

// Three tiles side by side in the states normal, hot and selected. Tile 0 has no badge, and the
// others a count of 7.
TEST(GiftTilePaint, ThreeStates) {
    // A solid green 40x40 PNG is written to a temporary folder, so the picture's centre can be
    // checked for that exact colour.
    QTemporaryDir dir;
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 160, 0));
    const std::string file = dir.path().toStdString() + "/gift.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));

    auto* root = new CHorizontalLayoutUI;
    root->SetInset({10, 10, 10, 10});
    std::vector<CUIGiftItem*> tiles;
    for (int state = 0; state < 3; ++state) {
        auto* tile = new CUIGiftItem;
        tile->SetFixedWidth(80);
        tile->SetText("Rose");
        tile->SetImage(file);
        tile->badgeCount = state == 0 ? 0 : 7;
        // Names matter here: a named tile places its picture at the top, as checked below.
        tile->SetName("tile" + std::to_string(state));
        root->Add(tile);
        tiles.push_back(tile);
    }
    root->Add(new CControlUI);
    Harness h(root, {300, 100}, 96);
    // States are set directly after the harness is built, not through mouse input.
    tiles[1]->SetState(CUIGiftItem::kHot);
    tiles[2]->SetState(CUIGiftItem::kSelected);
    QImage image = h.Render(0xFFFFFFFF);
    SaveScreenshot(image, "gift_tiles_states");

    // Expected background at each tile's inner corner: white when normal, then the hot fill and
    // the selected fill.
    const QRgb fills[3] = {qRgb(255, 255, 255), 0xFFD1E3ED, 0xFF71C1F0};
    for (int state = 0; state < 3; ++state) {
        const Rect r = tiles[state]->GetPos();
        const Rect pic = tiles[state]->PictureRect();
        SCOPED_TRACE(state);
        EXPECT_EQ(r.top + 2, pic.top) << "a named tile puts the picture at the top";
        // The picture width is 58% of the tile width, truncated: an 80-pixel tile gives 46 (from
        // 46.4).
        EXPECT_EQ(static_cast<int>(r.Width() * 0.58), pic.Width());
        EXPECT_TRUE(Near(image.pixel(r.left + 1, r.top + 1), fills[state]));
        EXPECT_TRUE(Near(image.pixel((pic.left + pic.right) / 2, (pic.top + pic.bottom) / 2), qRgb(0, 160, 0)));
        // name below the picture: white on the selected tile, black otherwise
        bool black = false, white = false;
        // Searches the strip from the picture's bottom to the tile's bottom. It looks for any
        // near-black pixel (gray < 40) and any near-white one (every channel > 245).
        for (int x = r.left; x < r.right; ++x)
            for (int y = pic.bottom; y < r.bottom; ++y) {
                QRgb p = image.pixel(x, y);
                black = black || qGray(p) < 40;
                white = white || (qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245);
            }
        // Black text must appear on tiles 0 and 1 and not on tile 2. White is checked only on tile
        // 2, because the normal tile's white background would match anyway.
        EXPECT_EQ(state != 2, black);
        if (state == 2) EXPECT_TRUE(white);
        // badge: red digits in the right part of the tile
        bool red = false;
        // The badge area is the right half of the tile, from 20 to 2 pixels above its bottom.
        // Strong red there means digits, which are expected exactly when the badge count is
        // non-zero.
        for (int x = r.left + r.Width() / 2; x < r.right; ++x)
            for (int y = r.bottom - 20; y < r.bottom - 2; ++y) {
                QRgb p = image.pixel(x, y);
                red = red || (qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80);
            }
        EXPECT_EQ(state != 0, red);
    }
}

// With bordertype "1,0,0,1", the checks show the first flag drawing the left side and the fourth
// the bottom. Top and right stay white.
TEST(BorderedLayoutPaint, DrawsOnlyTheFlaggedSides) {
    auto* root = new CVerticalLayoutUI;
    root->SetInset({10, 10, 10, 10});
    auto* layout = new CUIVLayout;
    layout->SetAttribute("bordertype", "1,0,0,1");
    layout->SetAttribute("linecolor", "#FFFF0000");
    root->Add(layout);
    Harness h(root, {100, 60}, 96);
    QImage image = h.Render(0xFFFFFFFF);
    const Rect r = layout->GetPos();
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    EXPECT_TRUE(Near(image.pixel(r.left, r.top + 5), red));
    EXPECT_TRUE(Near(image.pixel(r.left + 5, r.bottom - 1), red));
    EXPECT_TRUE(Near(image.pixel(r.left + 5, r.top), white));
    EXPECT_TRUE(Near(image.pixel(r.right - 1, r.top + 5), white));
}

}  // namespace

namespace {

// The skin folder points at the temporary folder only while CVideoLayout is constructed, and is
// restored right after. HasSeatPicture is still true afterwards, so the picture is taken at
// construction.
TEST(SeatLayoutPaint, SeatPictureIsCentredAtFortyPercentByFiveNineteenths) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/room");
    QImage seat(40, 40, QImage::Format_ARGB32);
    seat.fill(qRgb(0, 0, 200));
    ASSERT_TRUE(seat.save(dir.path() + "/room/sitename.png"));
    WorkingPaths old = GetWorkingPaths(), paths = old;
    paths.skinFolder = dir.path().toStdString();
    SetWorkingPaths(paths);
    auto* layout = new CVideoLayout;
    SetWorkingPaths(old);
    ASSERT_TRUE(layout->HasSeatPicture());
    layout->SetBkColor(0xFF000000);
    Harness h(layout, {200, 190});
    QImage image = h.Render();
    SaveScreenshot(image, "seat_layout");
    const Rect r = layout->SeatPictureRect();
    // In a 200x190 layout the seat picture is 80x50: 40% of 200 and 5/19 of 190. It is centred at
    // ((200-80)/2, (190-50)/2) = (60, 70).
    EXPECT_EQ((Rect{60, 70, 140, 120}), r);
    // One sample at the picture centre shows blue. One left of the rectangle and one above it show
    // the black background.
    EXPECT_TRUE(Near(image.pixel(100, 95), qRgb(0, 0, 200)));
    EXPECT_TRUE(Near(image.pixel(55, 95), qRgb(0, 0, 0)));
    EXPECT_TRUE(Near(image.pixel(100, 65), qRgb(0, 0, 0)));
}

TEST(SmallButtonPaint, BackgroundThenTheCellOfTheState) {
    QTemporaryDir dir;
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(qRgb(255, 0, 0));
    // Builds a 40x20 strip of two 20x20 cells, red on the left and green on the right.
    for (int x = 20; x < 40; ++x)
        for (int y = 0; y < 20; ++y) picture.setPixel(x, y, qRgb(0, 255, 0));
    const QString file = dir.path() + "/toggle.png";
    ASSERT_TRUE(picture.save(file));
    QWidget parent;
    CSmallButton button(&parent, 0, 1);
    button.setGeometry(0, 0, 20, 20);
    // With no picture set, only the background colour is painted.
    EXPECT_EQ(qRgb(219, 244, 250), button.grab().toImage().pixel(5, 5)) << "no picture: background only";
    button.SetImage(file.toStdString());
    // Each source point is the top-left of the cell drawn for a state: state 0 reads from (0,0)
    // and state 1 from (20,0).
    button.SetSourcePoints({0, 0}, {20, 0});
    EXPECT_EQ(qRgb(255, 0, 0), button.grab().toImage().pixel(5, 5));
    button.SetState(1);
    EXPECT_EQ(qRgb(0, 255, 0), button.grab().toImage().pixel(5, 5));
}

}  // namespace
