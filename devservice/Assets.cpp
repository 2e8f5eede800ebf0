/*
 * Builds binary assets by hand, with no codec library. MakeBadgePng draws RGBA pixels, wraps the
 * rows with ZlibStored and frames them as PNG chunks. MakeSvgaMovie encodes a protobuf message
 * around such a picture and wraps it with ZlibStored too. Crc32 and Adler32 give the checksums PNG
 * and zlib end with.
 */
#include "Assets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace lhdev {

namespace {

// Most significant byte first, the order of PNG lengths, CRCs and the zlib Adler-32 trailer.
void PutBe32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Adler-32 modulo 65521; empty input gives 1, since a starts at 1 and b at 0.
uint32_t Adler32(std::string_view data) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The CRC covers the four type bytes and the data but not the length, which is why type and data
// are joined before hashing.
void PngChunk(std::string& out, const char* type, const std::string& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    std::string typed(type, 4);
    typed += data;
    out += typed;
    PutBe32(out, Crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

// 5 × 7 glyphs, one row per byte, the low five bits used (bit 4 = leftmost column).
const std::array<uint8_t, 7>* Glyph(char c) {
    static const std::array<uint8_t, 7> digits[10] = {
        {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
        {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
        {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
        {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
    static const std::array<uint8_t, 7> letters[26] = {
        {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
        {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
        {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
        {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
        {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
        {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
        {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
        {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
        {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
        {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
        {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
        {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
        {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}};
    // Lower-case letters share the upper-case glyphs; any other character gets null, and
    // MakeBadgePng leaves its cell blank.
    if (c >= '0' && c <= '9') return &digits[c - '0'];
    if (c >= 'A' && c <= 'Z') return &letters[c - 'A'];
    if (c >= 'a' && c <= 'z') return &letters[c - 'a'];
    return nullptr;
}

// Protobuf encoding, just what the SVGA movie needs.
void Varint(std::string& out, uint64_t v) {
    // Seven bits per byte, low group first, high bit set while more follow: 300 becomes AC 02.
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}
// Field 2 with wire type 2 (length-delimited) gives the tag byte 0x12.
void PbTag(std::string& out, int field, int wire) { Varint(out, (static_cast<uint64_t>(field) << 3) | wire); }
void PbBytes(std::string& out, int field, std::string_view data) {
    PbTag(out, field, 2);
    Varint(out, data.size());
    out.append(data.data(), data.size());
}
void PbFloat(std::string& out, int field, float v) {
    PbTag(out, field, 5);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}
void PbInt(std::string& out, int field, int64_t v) {
    PbTag(out, field, 0);
    Varint(out, static_cast<uint64_t>(v));
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // 0xEDB88320 is the reflected CRC-32 polynomial used by PNG and zlib; each entry holds
            // the remainder for one byte value.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The inversions at entry and exit let a result be passed back as `crc` to continue over more
    // data; the default 0 starts a fresh CRC.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string ZlibStored(std::string_view data) {
    std::string out;
    // Read as 0x7801 the two header bytes are a multiple of 31, as the zlib header check demands.
    out += static_cast<char>(0x78);
    out += static_cast<char>(0x01);
    size_t pos = 0;
    // A do-while, so empty input still yields one final empty block.
    do {
        // A stored block holds at most 65535 bytes because its length field is 16 bits; 70000
        // bytes become blocks of 65535 and 4465.
        size_t n = std::min<size_t>(65535, data.size() - pos);
        bool last = pos + n == data.size();
        // Block header byte: bit 0 marks the final block, and the zero type bits mean stored.
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(data.data() + pos, n);
        pos += n;
    } while (pos < data.size());
    PutBe32(out, Adler32(data));
    return out;
}

std::string Base64(std::string_view data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    if (i < data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint8_t(data[i + 1]) << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        // One trailing byte gives two characters and "==", two give three and "="; "M" encodes as
        // "TQ==".
        out += (i + 1 < data.size()) ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string MakeBadgePng(int width, int height, Rgb top, Rgb bottom, std::string_view label) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        // Clips to the picture, so glyphs larger than the inner area are cut rather than written
        // out of bounds.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    };
    for (int y = 0; y < height; ++y) {
        // t runs from 0 to 255 down the rows, from top colour to bottom colour; a one-row picture
        // uses the top colour only.
        int t = height > 1 ? y * 255 / (height - 1) : 0;
        auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * (255 - t) + b * t) / 255); };
        for (int x = 0; x < width; ++x) {
            bool border = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            if (border)
                put(x, y, 40, 40, 48, 255);
            else
                put(x, y, mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255);
        }
    }
    // Label: glyphs of 6 × 8 cells scaled to fit about two thirds of the picture.
    int glyphs = static_cast<int>(label.size());
    if (glyphs > 0) {
        // Each glyph cell is 6 wide (5 columns and a gap) and 8 tall. The scale is the largest
        // whole factor that fits two thirds of the width and half the height. For 96 × 96 and
        // "AB": min(64 / 12, 48 / 8) = min(5, 6) = 5.
        int scale = std::max(1, std::min(width * 2 / 3 / (glyphs * 6), height / 2 / 8));
        // The gap after the last glyph is dropped; in the example textW is 55 and textH 35, so the
        // text starts at (20, 30).
        int textW = glyphs * 6 * scale - scale, textH = 7 * scale;
        int ox = (width - textW) / 2, oy = (height - textH) / 2;
        for (int i = 0; i < glyphs; ++i) {
            const auto* g = Glyph(label[i]);
            if (!g) continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if ((*g)[row] & (0x10 >> col))
                        for (int sy = 0; sy < scale; ++sy)
                            for (int sx = 0; sx < scale; ++sx)
                                put(ox + (i * 6 + col) * scale + sx, oy + row * scale + sy, 255, 255, 255, 255);
        }
    }
    std::string raw;
    raw.reserve(px.size() + height);
    for (int y = 0; y < height; ++y) {
        // PNG puts a filter type byte before every scanline; these rows stay unfiltered.
        raw += '\0';  // filter: none
        raw.append(reinterpret_cast<const char*>(&px[static_cast<size_t>(y) * width * 4]), width * 4);
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr += static_cast<char>(8);  // bit depth
    ihdr += static_cast<char>(6);  // RGBA
    ihdr += std::string(3, '\0');  // compression, filter, interlace
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IDAT", ZlibStored(raw));
    PngChunk(png, "IEND", "");
    return png;
}

std::string MakeSvgaMovie(const std::string& picture, int frames) {
    const float size = 300.0f;
    std::string params;
    PbFloat(params, 1, size);
    PbFloat(params, 2, size);
    PbInt(params, 3, 20);
    PbInt(params, 4, frames);

    std::string sprite;
    PbBytes(sprite, 1, "img");
    for (int i = 0; i < frames; ++i) {
        // t goes from 0 on the first frame to 1 on the last, so the scale grows from 0.4 to 2.0; a
        // single frame uses t = 1.
        float t = frames > 1 ? static_cast<float>(i) / (frames - 1) : 1.0f;
        float scale = 0.4f + 1.6f * t;
        std::string layout, transform, frame;
        PbFloat(layout, 1, 0);
        PbFloat(layout, 2, 0);
        PbFloat(layout, 3, 96);
        PbFloat(layout, 4, 96);
        PbFloat(transform, 1, scale);
        PbFloat(transform, 2, 0);
        PbFloat(transform, 3, 0);
        PbFloat(transform, 4, scale);
        // (300 - 96 × scale) / 2 centres the 96-unit layout once it is scaled; at scale 0.4 both
        // offsets are 130.8.
        PbFloat(transform, 5, (size - 96 * scale) / 2);
        PbFloat(transform, 6, (size - 96 * scale) / 2);
        // 0.3 + t before t reaches 0.8 and 1 - (t - 0.8) × 4 after, so the first frame gets 0.3
        // and the last 0.2.
        PbFloat(frame, 1, t < 0.8f ? 0.3f + t : 1.0f - (t - 0.8f) * 4);
        PbBytes(frame, 2, layout);
        PbBytes(frame, 3, transform);
        PbBytes(sprite, 2, frame);
    }

    std::string image;
    PbBytes(image, 1, "img");
    PbBytes(image, 2, picture);

    std::string movie;
    PbBytes(movie, 1, "2.0");
    PbBytes(movie, 2, params);
    PbBytes(movie, 3, image);
    PbBytes(movie, 4, sprite);
    return ZlibStored(movie);
}

}  // namespace lhdev
