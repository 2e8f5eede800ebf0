// Pictures and effect files the service hands out, made here rather than shipped: small PNGs drawn
// in code and SVGA 2.x animations (zlib-wrapped protobuf) that move one of those pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lhdev {

struct Rgb {
    uint8_t r, g, b;
};

// A size × size PNG: a vertical gradient between two colours, a border, and `label` (digits and
// upper-case letters A-Z) drawn large in the middle so pictures are told apart at a glance.
std::string MakeBadgePng(int width, int height, Rgb top, Rgb bottom, std::string_view label);

// An SVGA 2.x movie of `frames` frames in which the PNG `picture` grows and fades in.
std::string MakeSvgaMovie(const std::string& picture, int frames);

// zlib container around stored (uncompressed) deflate blocks; valid input for any inflater.
std::string ZlibStored(std::string_view data);

std::string Base64(std::string_view data);

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace lhdev
