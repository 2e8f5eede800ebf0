#pragma once
// The synthetic camera's picture: moving colour bars, a bouncing block and a clock, plus a row of black and
// white cells along the top that carries the moment of capture, so a receiver can tell how old a frame is.

#include <cstdint>
#include <ctime>

namespace media {

// A red 16 x 16 mark at (0, 12) and a blue one at (16, 12), both below the stamp row.
constexpr int kTestPatternMarkTop = 12;

// Milliseconds of the monotonic clock, cut to 32 bits: the value stamped into each pattern frame.
uint32_t StampClockMs();

// Draws frame number `frame` into a BGRX buffer of width * height pixels (width * 4 bytes per row).
// width and height must be at least 64 and 48.
void DrawTestPattern(uint8_t* bgrx, int width, int height, int64_t frame, uint32_t stampMs, std::time_t wallClock);

// Reads the capture stamp back from a (possibly encoded and decoded) BGRX frame; false when the frame
// carries none.
bool ReadTestPatternStamp(const uint8_t* bgrx, int width, int height, uint32_t* stampMs);

}  // namespace media
