// 256-bit kernels, compiled for AVX2 through target attributes only (see BilinearScaler_sse.cpp).

#include "stageview/BilinearScaler.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace stageview {

namespace {

#define STAGEVIEW_AVX2 __attribute__((target("avx2")))

// Each word is top × topWeight + bottom × bottomWeight, biased by -32768. Loads are 16 bytes
// zero-extended to 16 words. mullo keeps the low 16 bits, which are exact here because the sum
// stays below 65,536 when the weights sum to at most 256 (255 × 256 = 65,280). The loops step by
// 32, then by 16, then by 1 byte: for 13 pixels (count 52) that is one 32-byte step, one 16-byte
// step and four scalar bytes.
STAGEVIEW_AVX2 void BlendRowsAvx2(const uint8_t* top, const uint8_t* bottom, int pixels, int topWeight,
                                  int bottomWeight, uint16_t* out) {
    const __m256i wTop = _mm256_set1_epi16(static_cast<short>(topWeight));
    const __m256i wBottom = _mm256_set1_epi16(static_cast<short>(bottomWeight));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    // Four bytes per pixel, so the loops count bytes of the row, not pixels.
    const int count = pixels * 4;
    int k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i t0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k)));
        const __m256i t1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k + 16)));
        const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k)));
        const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k + 16)));
        const __m256i v0 = _mm256_add_epi16(_mm256_mullo_epi16(t0, wTop), _mm256_mullo_epi16(b0, wBottom));
        const __m256i v1 = _mm256_add_epi16(_mm256_mullo_epi16(t1, wTop), _mm256_mullo_epi16(b1, wBottom));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_xor_si256(v0, bias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 16), _mm256_xor_si256(v1, bias));
    }
    for (; k + 16 <= count; k += 16) {
        const __m256i t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k)));
        const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(t, wTop), _mm256_mullo_epi16(b, wBottom));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_xor_si256(v, bias));
    }
    // The scalar tail forms the same biased value as the vector path, so the whole row has one
    // encoding.
    for (; k < count; ++k) {
        out[k] = static_cast<uint16_t>((topWeight * top[k] + bottomWeight * bottom[k]) ^ 0x8000);
    }
}

// Both rows take the top weight as 256 minus their bottom weight. Each source byte is loaded once
// and feeds both V rows. Steps are 16 bytes wide, and the count % 16 bytes left over go through
// the scalar tail.
STAGEVIEW_AVX2 void BlendRowsTwiceAvx2(const uint8_t* top, const uint8_t* bottom, int pixels, int firstBottomWeight,
                                       int secondBottomWeight, uint16_t* first, uint16_t* second) {
    const __m256i wTop1 = _mm256_set1_epi16(static_cast<short>(256 - firstBottomWeight));
    const __m256i wBottom1 = _mm256_set1_epi16(static_cast<short>(firstBottomWeight));
    const __m256i wTop2 = _mm256_set1_epi16(static_cast<short>(256 - secondBottomWeight));
    const __m256i wBottom2 = _mm256_set1_epi16(static_cast<short>(secondBottomWeight));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const int count = pixels * 4;
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k)));
        const __m256i v1 = _mm256_add_epi16(_mm256_mullo_epi16(t, wTop1), _mm256_mullo_epi16(b, wBottom1));
        const __m256i v2 = _mm256_add_epi16(_mm256_mullo_epi16(t, wTop2), _mm256_mullo_epi16(b, wBottom2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + k), _mm256_xor_si256(v1, bias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second + k), _mm256_xor_si256(v2, bias));
    }
    for (; k < count; ++k) {
        first[k] = static_cast<uint16_t>(((256 - firstBottomWeight) * top[k] + firstBottomWeight * bottom[k]) ^ 0x8000);
        second[k] =
            static_cast<uint16_t>(((256 - secondBottomWeight) * top[k] + secondBottomWeight * bottom[k]) ^ 0x8000);
    }
}

// The V pairs of two target columns, one per 128-bit lane, interleaved to (left c, right c) per byte c.
STAGEVIEW_AVX2 STAGEVIEW_INLINE __m256i PairsAvx2(const uint8_t* base, int lowOffset, int highOffset, __m256i order) {
    // The low lane gets the left and right pixels of one column from 16 contiguous bytes, and the
    // high lane gets another column's. The shuffle pairs word c of the left pixel with word c of
    // the right pixel, so madd with (256 - u, u) yields one dword per byte of the pixel.
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + lowOffset))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + highOffset)), 1);
    return _mm256_shuffle_epi8(v, order);
}

STAGEVIEW_AVX2 STAGEVIEW_INLINE void StoreEight(__m256i m0, __m256i m1, __m256i m2, __m256i m3, uint8_t* out,
                                                uint8_t* mirror, int i) {
    // A madd dword is the true sum minus 2^23, because the biased V values and weights that sum to
    // 256 give -32768 × 256. Since 2^23 is a multiple of 65,536, the arithmetic shift gives
    // exactly (sum >> 16) - 128, in [-128, 127]. Both packs therefore never saturate, and XOR 0x80
    // restores the byte. Example: a true byte of 200 becomes 72 after the shift and 200 again
    // after the XOR.
    const __m256i words01 = _mm256_packs_epi32(_mm256_srai_epi32(m0, 16), _mm256_srai_epi32(m1, 16));
    const __m256i words23 = _mm256_packs_epi32(_mm256_srai_epi32(m2, 16), _mm256_srai_epi32(m3, 16));
    const __m256i pixels =
        _mm256_xor_si256(_mm256_packs_epi16(words01, words23), _mm256_set1_epi8(static_cast<char>(0x80)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), pixels);
    if (mirror != nullptr) {
        // On little-endian x86, OR-ing 0xFF000000 into each dword sets the fourth byte of every
        // pixel to 0xFF.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mirror + 4 * i),
                            _mm256_or_si256(pixels, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    }
}

// A doubling block of eight columns (see ScalePlan) from two loads of the V row one pixel apart: lane L of `low`
// pairs the block's pixels 2L and 2L + 1 (columns 4L and 4L + 1), of `high` pixels 2L + 1 and 2L + 2 (columns
// 4L + 2 and 4L + 3), so the in-lane packs leave the eight pixels in order.
STAGEVIEW_AVX2 void BlendColumnsDoublingAvx2(const uint16_t* blended, const ScalePlan& plan, uint8_t* out,
                                             uint8_t* mirror) {
    // The loads read five pixels starting at the block's first left pixel: `a` covers pixels 0..3
    // and `b` covers pixels 1..4. The unpacks interleave them into the pairs described above.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(blended);
    const __m256i* weights = reinterpret_cast<const __m256i*>(plan.doubleWeights8.data());
    const int from = plan.doubleFrom;
    const int end = from + 8 * plan.doubleBlocks8;
    // Columns before the doubling run, and from `end` on, have no doubling layout and go one pixel
    // at a time.
    BlendColumnsScalar(blended, plan, out, mirror, 0, from);
    // Each block consumes four 256-bit weight vectors, that is 64 words, matching the layout of
    // doubleWeights8.
    for (int i = from; i < end; i += 8, weights += 4) {
        const uint8_t* at = base + plan.columnOffset[i];
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8));
        const __m256i low = _mm256_unpacklo_epi16(a, b);
        const __m256i high = _mm256_unpackhi_epi16(a, b);
        StoreEight(_mm256_madd_epi16(low, _mm256_loadu_si256(weights)),
                   _mm256_madd_epi16(low, _mm256_loadu_si256(weights + 1)),
                   _mm256_madd_epi16(high, _mm256_loadu_si256(weights + 2)),
                   _mm256_madd_epi16(high, _mm256_loadu_si256(weights + 3)), out, mirror, i);
    }
    BlendColumnsScalar(blended, plan, out, mirror, end);
}

STAGEVIEW_AVX2 void BlendColumnsAvx2(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror) {
    // A plan with doubling blocks takes the contiguous-load path for the whole row, and the
    // per-column gather loop below is skipped.
    if (plan.doubleBlocks8 > 0) {
        BlendColumnsDoublingAvx2(blended, plan, out, mirror);
        return;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(blended);
    const int32_t* offsets = plan.columnOffset.data();
    const __m256i* weights = reinterpret_cast<const __m256i*>(plan.columnWeightsWide.data());
    // Word order within each lane: left 0, right 0, left 1, right 1, and so on, from a 16-byte
    // load that holds the left pixel in bytes 0..7 and the right pixel in bytes 8..15.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const int tw = plan.targetWidth;
    int i = 0;
    // Lane 0 carries columns i..i+3 and lane 1 columns i+4..i+7, so the in-lane packs leave the eight pixels in
    // order without a cross-lane permute.
    for (; i + 8 <= tw; i += 8, weights += 4) {
        const __m256i m0 =
            _mm256_madd_epi16(PairsAvx2(base, offsets[i], offsets[i + 4], order), _mm256_loadu_si256(weights));
        const __m256i m1 =
            _mm256_madd_epi16(PairsAvx2(base, offsets[i + 1], offsets[i + 5], order), _mm256_loadu_si256(weights + 1));
        const __m256i m2 =
            _mm256_madd_epi16(PairsAvx2(base, offsets[i + 2], offsets[i + 6], order), _mm256_loadu_si256(weights + 2));
        const __m256i m3 =
            _mm256_madd_epi16(PairsAvx2(base, offsets[i + 3], offsets[i + 7], order), _mm256_loadu_si256(weights + 3));
        StoreEight(m0, m1, m2, m3, out, mirror, i);
    }
    // The last tw % 8 columns go one at a time. For tw = 100, the loop covers 96 columns and four
    // remain.
    BlendColumnsScalar(blended, plan, out, mirror, i);
}

}  // namespace

const ScalerKernels& Avx2Kernels() {
    // A function-local static is initialised once, on the first call, and every later call returns
    // the same table.
    static const ScalerKernels kernels{BlendRowsAvx2, BlendRowsTwiceAvx2, BlendColumnsAvx2};
    return kernels;
}

}  // namespace stageview

#endif  // x86
