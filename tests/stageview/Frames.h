/*
 * Builds test frames in the canvas's 32-bit B, G, R, X layout with rows stored bottom-up, and
 * computes the scaled bytes that the canvas tests compare its buffers against. Frames start random
 * or solid, single pixels are edited by memory row, and ReferenceScale applies the same 16.16
 * fixed-point bilinear scaling the tests expect from the canvas, one target pixel at a time. The
 * Qt helpers at the end build solid images for the paint tests and read a pixel back without its
 * alpha byte.
 */
#pragma once
// Frames and pictures for the canvas tests. Frames are 32-bit (B, G, R, X) with rows bottom-up.

#include <QColor>
#include <QImage>
#include <cstdint>
#include <random>
#include <vector>

namespace stageview_test {

// The seed makes each frame reproducible. Every byte, including the unused fourth one, is the low
// 8 bits of one generator output.
inline std::vector<uint8_t> RandomFrame(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (auto& byte : frame) byte = static_cast<uint8_t>(rng());
    return frame;
}

inline std::vector<uint8_t> SolidFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = b;
        frame[i + 1] = g;
        frame[i + 2] = r;
        frame[i + 3] = 0;  // the fourth byte is ignored; engines often leave it 0
    }
    return frame;
}

// memoryRow counts from the bottom of the picture, so 0 is its bottom row. The fourth byte is left
// as it was.
inline void SetPixel(std::vector<uint8_t>& frame, int w, int x, int memoryRow, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &frame[(static_cast<size_t>(memoryRow) * w + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

// The scaling arithmetic written out one target pixel at a time, with every sample clamped to the frame.
inline std::vector<uint8_t> ReferenceScale(const std::vector<uint8_t>& src, int sw, int sh, int tw, int th) {
    std::vector<uint8_t> out(static_cast<size_t>(tw) * th * 4);
    // Source pixels per target pixel in 16.16 fixed point, plus one. For sw 64 and tw 100: 4194304
    // / 100 = 41943, so the step is 41944.
    const int64_t stepX = (static_cast<int64_t>(sw) << 16) / tw + 1;
    const int64_t stepY = (static_cast<int64_t>(sh) << 16) / th + 1;
    // The start is half a step minus half a pixel. With step 41944 the first sample sits at
    // -11796, whose integer part -1 is clamped to column 0.
    const int64_t errorX = -(1 << 15) + (stepX >> 1);
    const int64_t errorY = -(1 << 15) + (stepY >> 1);
    // Clamping to the edge lets x + 1 on the last column, and the negative start, read the border
    // pixel instead of leaving the frame.
    auto at = [&](int64_t x, int64_t y, int c) {
        x = x < 0 ? 0 : (x >= sw ? sw - 1 : x);
        y = y < 0 ? 0 : (y >= sh ? sh - 1 : y);
        return static_cast<uint32_t>(src[(static_cast<size_t>(y) * sw + static_cast<size_t>(x)) * 4 + c]);
    };
    int64_t sy = errorY;
    for (int j = 0; j < th; ++j, sy += stepY) {
        int64_t sx = errorX;
        for (int i = 0; i < tw; ++i, sx += stepX) {
            const int64_t x = sx >> 16;
            const int64_t y = sy >> 16;
            const uint32_t u = static_cast<uint32_t>(sx & 0xFFFF) >> 8;
            const uint32_t v = static_cast<uint32_t>(sy & 0xFFFF) >> 8;
            // Bilinear weights in units of 1/65536: pm3 = u·v, pm2 = u(256 − v), pm1 = v(256 − u),
            // and pm0 = (256 − u)(256 − v). For example, u 128 and v 0 give pm0 = pm2 = 32768, an
            // even mix of columns x and x + 1.
            const uint32_t pm3 = u * v;
            const uint32_t pm2 = (u << 8) - pm3;
            const uint32_t pm1 = (v << 8) - pm3;
            const uint32_t pm0 = (1u << 16) - pm1 - pm2 - pm3;
            for (int c = 0; c < 4; ++c) {
                const uint32_t sum =
                    pm0 * at(x, y, c) + pm2 * at(x + 1, y, c) + pm1 * at(x, y + 1, c) + pm3 * at(x + 1, y + 1, c);
                // The weights sum to 65536, so sum is at most 255 × 65536 and fits in 32 bits. The
                // shift truncates rather than rounds.
                out[(static_cast<size_t>(j) * tw + i) * 4 + c] = static_cast<uint8_t>(sum >> 16);
            }
        }
    }
    return out;
}

// The top byte of colour becomes the alpha, so the tests pass opaque 0xFF… values.
inline QImage SolidImage(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// The RGB of a canvas image pixel.
inline QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0x00FFFFFFu; }

}  // namespace stageview_test
