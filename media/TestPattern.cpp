/*
 * Draws each synthetic camera frame into a BGRX buffer and reads the capture stamp back out of a
 * received frame. Every shape goes through FillRect, which clips to the buffer, so a shape may
 * hang over an edge. Writer and reader both get the cell width from CellWidth, so for the same
 * width they agree on where each stamp cell lies.
 */
#include "media/TestPattern.h"

#include <chrono>
#include <cstring>

namespace media {
namespace {

constexpr int kStampCells = 34;  // one white guard cell, 32 bits, one black guard cell
constexpr int kStampRows = 12;

// 3 x 5 digits, one row per byte (bit 2 = left column), and ':' at index 10.
constexpr uint8_t kGlyphs[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0},
};

// Clips the rectangle to the buffer first, so negative or overhanging coordinates are allowed and
// a rectangle wholly outside writes nothing. rgb is 0xRRGGBB, stored as B, G, R and an opaque
// fourth byte.
void FillRect(uint8_t* bgrx, int width, int height, int x, int y, int w, int h, uint32_t rgb) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > width ? width : x + w, y1 = y + h > height ? height : y + h;
    for (int row = y0; row < y1; ++row) {
        uint8_t* p = bgrx + (static_cast<size_t>(row) * width + x0) * 4;
        for (int col = x0; col < x1; ++col, p += 4) {
            p[0] = rgb & 0xFF;
            p[1] = (rgb >> 8) & 0xFF;
            p[2] = (rgb >> 16) & 0xFF;
            p[3] = 0xFF;
        }
    }
}

// Splits the width into 36 cells; the 34 stamp cells are drawn from cell 1, leaving a margin at
// each side. At width 640 a cell is 17 pixels.
int CellWidth(int width) { return width / (kStampCells + 2); }

}  // namespace

uint32_t StampClockMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void DrawTestPattern(uint8_t* bgrx, int width, int height, int64_t frame, uint32_t stampMs, std::time_t wallClock) {
    static const uint32_t kBars[] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x202020};
    const int barWidth = width / 8 + 1;
    // Bars are width / 8 + 1 wide and scroll 4 pixels a frame. At width 640 a bar is 81 pixels,
    // and frame 30 gives shift 120: an offset of 39 pixels, with the colours rotated by one bar.
    const int shift = static_cast<int>(frame * 4 % (barWidth * 8));
    for (int i = -1; i < 9; ++i)
        FillRect(bgrx, width, height, i * barWidth + shift % barWidth, 0, barWidth, height,
                 kBars[((i - shift / barWidth) % 8 + 8) % 8]);

    // A block bouncing between the walls makes motion (and dropped frames) easy to see.
    const int block = height / 6;
    const int span = width - block;
    int pos = static_cast<int>(frame * 6 % (2 * span));
    // Folds the position into a triangle wave. Width 640 and height 480 give block 80 and span
    // 560; frame 100 gives 600, which folds back to 520.
    if (pos > span) pos = 2 * span - pos;
    FillRect(bgrx, width, height, pos, height / 2 - block / 2, block, block, 0xFFFFFF);

    // Wall clock, hh:mm:ss, on a dark band at the bottom.
    std::tm local{};
    localtime_r(&wallClock, &local);
    const int digits[8] = {local.tm_hour / 10, local.tm_hour % 10, 10, local.tm_min / 10, local.tm_min % 10, 10,
                           local.tm_sec / 10,  local.tm_sec % 10};
    const int scale = height >= 200 ? 4 : 3;
    const int bandTop = height - 7 * scale;
    FillRect(bgrx, width, height, 0, bandTop, width, 7 * scale, 0x101010);
    int x = (width - 8 * 4 * scale) / 2;
    for (int d : digits) {
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (kGlyphs[d][row] & (4 >> col))
                    FillRect(bgrx, width, height, x + col * scale, bandTop + scale + row * scale, scale, scale,
                             0xFFFFFF);
        x += 4 * scale;
    }

    // Fixed red and blue marks under the stamp row show whether colour channels arrive in their places.
    FillRect(bgrx, width, height, 0, kStampRows, 16, 16, 0xFF0000);
    FillRect(bgrx, width, height, 16, kStampRows, 16, 16, 0x0000FF);

    // The capture stamp: guard cells, then 32 bits, most significant first.
    const int cell = CellWidth(width);
    FillRect(bgrx, width, height, 0, 0, width, kStampRows, 0x000000);
    for (int i = 0; i < kStampCells; ++i) {
        // Cell 0 is white and cell 33 is black. Cell i from 1 to 32 carries bit 32 - i, so cell 1
        // holds the most significant bit and cell 32 the least.
        bool white = i == 0 || (i <= 32 && ((stampMs >> (32 - i)) & 1));
        FillRect(bgrx, width, height, cell * (i + 1), 0, cell, kStampRows, white ? 0xFFFFFF : 0x000000);
    }
}

bool ReadTestPatternStamp(const uint8_t* bgrx, int width, int height, uint32_t* stampMs) {
    if (width < 64 || height < kStampRows) return false;
    const int cell = CellWidth(width);
    auto bit = [&](int i) {
        // Samples the middle stamp row at the centre of each cell. A cell counts as white when B +
        // G + R exceeds 384, which tolerates encoding noise around pure black or white.
        const uint8_t* p = bgrx + (static_cast<size_t>(kStampRows / 2) * width + cell * (i + 1) + cell / 2) * 4;
        return p[0] + p[1] + p[2] > 3 * 128;
    };
    if (!bit(0) || bit(kStampCells - 1)) return false;
    uint32_t value = 0;
    for (int i = 1; i <= 32; ++i) value = (value << 1) | (bit(i) ? 1u : 0u);
    *stampMs = value;
    return true;
}

}  // namespace media
