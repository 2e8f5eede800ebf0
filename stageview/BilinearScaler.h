#pragma once
// Bilinear scaling of 32-bit frames in 16.16 fixed point (internal to StageView).
//
// Arithmetic, for a source of sw x sh pixels and a target of tw x th:
//   step x = (sw << 16) / tw + 1, first x = step x / 2 - 0x8000 (likewise y); target column i samples
//   x = first x + i * step x, whose integer part x >> 16 picks the left source column (clamped to the frame)
//   and whose fraction's high byte u = (x & 0xFFFF) >> 8 weighs it; rows likewise with v.
//   Each byte of a target pixel is (w00 p00 + w10 p10 + w01 p01 + w11 p11) >> 16 with
//   w11 = u v, w10 = 256 u - w11, w01 = 256 v - w11, w00 = 65536 - w01 - w10 - w11.
//
// The weights factor as (256 - u)(256 - v), u (256 - v), (256 - u) v, u v, so the sum is computed exactly in two
// passes: each target row first blends its two source rows into a row of 16-bit values
// V = (256 - v) top + v bottom (at most 65,280), then each target pixel blends two neighbouring V values with
// (256 - u, u) and shifts by 16. No rounding happens before the final shift, so every level produces the same
// bytes as the one-pass formula. Edge clamping is folded into the per-column and per-row tables: a column
// whose samples both clamp to the same source pixel gets weights (256, 0), and a copy of the last V value
// follows the row, so the loops never test for edges. The tables depend only on the four sizes and are rebuilt
// only when one of them changes.
//
// The V rows are stored biased by -32768 (top bit flipped) so that the SIMD levels can blend them with signed
// 16-bit multiply-add; since the two column weights always sum to 256, the bias comes out as a constant 2^23.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "stageview/ScalerLevel.h"

// Helpers of the vector kernels must be inlined: a call would pass the vectors through memory.
#define STAGEVIEW_INLINE inline __attribute__((always_inline))

namespace stageview {

// Allocates on 64-byte boundaries, so that the kernels' 64-byte loads of the weight and permutation tables and
// their stores into the V rows never straddle two cache lines (which halves their rate), wherever the heap puts
// the tables.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U>&) const {
        return false;
    }
};

template <typename T>
using AlignedVector = std::vector<T, CacheLineAllocator<T>>;

struct ScalePlan {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    // Per target column: byte offset into a V row of the left pixel of the blended pair (8 bytes per pixel),
    // and the pair's weights as 16-bit words (256 - u, u) repeated for the four bytes of a pixel.
    std::vector<int32_t> columnOffset;
    AlignedVector<int16_t> columnWeights;  // 8 words per column
    // The same weights grouped by eight columns for the 256-bit level: columns i + k and i + 4 + k side by side.
    AlignedVector<int16_t> columnWeightsWide;  // 16 words per pair of columns
    // For the 512-bit level, per group of four columns (padded to whole groups of sixteen columns, the padding
    // reading pixel 0 with weights (256, 0)): byte offset of an eight-pixel window of the V row holding all four
    // pairs, and the word permutation that gathers and interleaves the pairs from it. `windowsFit` is false when
    // the frame shrinks so much that four columns span more than eight pixels.
    int paddedWidth = 0;
    bool windowsFit = false;
    std::vector<int32_t> groupOffset;
    AlignedVector<int16_t> groupPermutation;  // 32 words per group
    // Pictures about twice as wide as their frames: a run of blocks of columns from `doubleFrom` in which the
    // left pixels go two columns per pixel (left(c + k) = left(c) + k / 2), so that a block reads its pairs from
    // two contiguous loads of the V row instead of one load or gather per column. Blocks of sixteen columns for
    // the 512-bit levels and of eight for the 256-bit level; none when such blocks do not cover most of the row.
    // Their weights are laid out so that the multiply-add results pack in column order: for block b, vector k
    // holds in its 128-bit lane L the weights of column doubleFrom + width x b + 4L + k.
    int doubleFrom = 0;
    int doubleBlocks16 = 0;
    int doubleBlocks8 = 0;
    AlignedVector<int16_t> doubleWeights16;  // 128 words per block
    AlignedVector<int16_t> doubleWeights8;   // 64 words per block
    // Per target row: the two source rows (clamped) and the weight v of the lower one.
    std::vector<int32_t> rowTop;
    std::vector<int32_t> rowBottom;
    std::vector<int16_t> rowWeight;

    bool Matches(int sw, int sh, int tw, int th) const {
        return sw == sourceWidth && sh == sourceHeight && tw == targetWidth && th == targetHeight;
    }
    void Build(int sw, int sh, int tw, int th);

  private:
    void BuildGroups();
    void BuildDoubling();
};

// Plan and V row of one picture; kept per canvas picture so that frames of a steady size reuse the tables.
struct ScalerState {
    ScalePlan master;
    ScalePlan link;
    AlignedVector<uint16_t> blendedRow;  // two V rows: (sw + 1) x 4 values each plus slack for wide loads
};

// Scales `source` (sw x sh, stride sw x 4) into `target` (tw x th, stride tw x 4); rows in memory order. When
// `mirror` is set, target row j is also written to mirror + j x mirrorStride with the fourth byte 0xFF (the
// picture drawn into its off-screen image in the same pass). When `sourceCopy` is set, the frame is also copied
// there whole, each row just before its first use, so that it is read once while it is in the nearest caches;
// it must not overlap `source`.
void ScaleBilinear(const uint8_t* source, int sw, int sh, uint8_t* target, int tw, int th, ScalePlan& plan,
                   AlignedVector<uint16_t>& blendedRow, uint8_t* mirror, std::ptrdiff_t mirrorStride,
                   uint8_t* sourceCopy = nullptr);

struct ScalerKernels;
// The same with the kernels of one level.
void ScaleBilinearWith(const ScalerKernels& kernels, const uint8_t* source, int sw, int sh, uint8_t* target, int tw,
                       int th, ScalePlan& plan, AlignedVector<uint16_t>& blendedRow, uint8_t* mirror,
                       std::ptrdiff_t mirrorStride, uint8_t* sourceCopy = nullptr);

// Kernels of one instruction-set level.
struct ScalerKernels {
    // V row of `pixels` pixels from two source rows, biased by -32768.
    void (*blendRows)(const uint8_t* top, const uint8_t* bottom, int pixels, int topWeight, int bottomWeight,
                      uint16_t* out);
    // The V rows of two target rows that blend the same two source rows with other weights, in one pass.
    void (*blendRowsTwice)(const uint8_t* top, const uint8_t* bottom, int pixels, int firstBottomWeight,
                           int secondBottomWeight, uint16_t* first, uint16_t* second);
    // One target row from a V row.
    void (*blendColumns)(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror);
};

const ScalerKernels& KernelsFor(ScalerLevel level);
const ScalerKernels& ScalarKernels();
const ScalerKernels& Sse2Kernels();
const ScalerKernels& Ssse3Kernels();
const ScalerKernels& Avx2Kernels();
const ScalerKernels& Avx512Kernels();
const ScalerKernels& Avx512VbmiKernels();

// Target columns [from, to) of one row, one pixel at a time; the vector kernels finish their rows with it.
inline void BlendColumnsScalar(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror, int from,
                               int to) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(blended);
    for (int i = from; i < to; ++i) {
        const uint16_t* pair = reinterpret_cast<const uint16_t*>(base + plan.columnOffset[i]);
        const uint32_t left = static_cast<uint16_t>(plan.columnWeights[8 * i]);
        const uint32_t right = static_cast<uint16_t>(plan.columnWeights[8 * i + 1]);
        for (int c = 0; c < 4; ++c) {
            const uint32_t a = pair[c] ^ 0x8000u;
            const uint32_t b = pair[4 + c] ^ 0x8000u;
            out[4 * i + c] = static_cast<uint8_t>((left * a + right * b) >> 16);
        }
        if (mirror != nullptr) {
            mirror[4 * i] = out[4 * i];
            mirror[4 * i + 1] = out[4 * i + 1];
            mirror[4 * i + 2] = out[4 * i + 2];
            mirror[4 * i + 3] = 0xFF;
        }
    }
}

inline void BlendColumnsScalar(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror,
                               int from) {
    BlendColumnsScalar(blended, plan, out, mirror, from, plan.targetWidth);
}

}  // namespace stageview
