// 128-bit kernels. They are compiled for their instruction sets through target attributes only, so nothing else
// in this file (or an inline function it shares with other files) can pick up an instruction the processor
// lacks; the dispatcher calls them only after checking the processor.

#include "stageview/BilinearScaler.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace stageview {

namespace {

#define STAGEVIEW_SSE2 __attribute__((target("sse2")))
#define STAGEVIEW_SSSE3 __attribute__((target("ssse3")))

// Blends two rows of 8-bit values into 16-bit ones, pixels x 4 of them. Each is topWeight x top +
// bottomWeight x bottom with its top bit flipped, so the word read as signed is the sum minus
// 32,768, the form the signed multiply-adds of the column pass take. Example: 200 and 100 with
// weights 192 and 64 give 44,800, stored as 0x2F00, signed 12,032.
STAGEVIEW_SSE2 void BlendRowsSse2(const uint8_t* top, const uint8_t* bottom, int pixels, int topWeight,
                                  int bottomWeight, uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wTop = _mm_set1_epi16(static_cast<short>(topWeight));
    const __m128i wBottom = _mm_set1_epi16(static_cast<short>(bottomWeight));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const int count = pixels * 4;
    int k = 0;
    // Products and their sum stay below 65,536, so 16-bit multiplies and adds are exact.
    for (; k + 16 <= count; k += 16) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k));
        // Widening against zero turns the low and high eight bytes into eight words each, so one
        // step writes 16 outputs in two stores.
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), wTop),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wBottom));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), wTop),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wBottom));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_xor_si128(lo, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), _mm_xor_si128(hi, bias));
    }
    // The rest of count, under 16 values, goes one value at a time; for 5 pixels, 20 values make
    // one vector step and four scalar ones.
    for (; k < count; ++k) {
        out[k] = static_cast<uint16_t>((topWeight * top[k] + bottomWeight * bottom[k]) ^ 0x8000);
    }
}

// Makes two blended rows from one pair of input rows, widening each input once. The top weight is
// 256 minus the bottom weight, so a bottom weight of 64 gives 192 x top + 64 x bottom, with the
// same bias as BlendRowsSse2.
STAGEVIEW_SSE2 void BlendRowsTwiceSse2(const uint8_t* top, const uint8_t* bottom, int pixels, int firstBottomWeight,
                                       int secondBottomWeight, uint16_t* first, uint16_t* second) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wTop1 = _mm_set1_epi16(static_cast<short>(256 - firstBottomWeight));
    const __m128i wBottom1 = _mm_set1_epi16(static_cast<short>(firstBottomWeight));
    const __m128i wTop2 = _mm_set1_epi16(static_cast<short>(256 - secondBottomWeight));
    const __m128i wBottom2 = _mm_set1_epi16(static_cast<short>(secondBottomWeight));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const int count = pixels * 4;
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k));
        const __m128i tl = _mm_unpacklo_epi8(t, zero);
        const __m128i th = _mm_unpackhi_epi8(t, zero);
        const __m128i bl = _mm_unpacklo_epi8(b, zero);
        const __m128i bh = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k),
                         _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(tl, wTop1), _mm_mullo_epi16(bl, wBottom1)), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k + 8),
                         _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(th, wTop1), _mm_mullo_epi16(bh, wBottom1)), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + k),
                         _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(tl, wTop2), _mm_mullo_epi16(bl, wBottom2)), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + k + 8),
                         _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(th, wTop2), _mm_mullo_epi16(bh, wBottom2)), bias));
    }
    for (; k < count; ++k) {
        first[k] = static_cast<uint16_t>(((256 - firstBottomWeight) * top[k] + firstBottomWeight * bottom[k]) ^ 0x8000);
        second[k] =
            static_cast<uint16_t>(((256 - secondBottomWeight) * top[k] + secondBottomWeight * bottom[k]) ^ 0x8000);
    }
}

// Four multiply-add results (one pixel each, biased by -2^23) to four pixels: (sum >> 16) + 128 fits a signed
// byte before the +128, so two saturating packs are exact.
STAGEVIEW_SSE2 STAGEVIEW_INLINE __m128i PackFour(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    // An arithmetic shift keeps each lane's high half with its sign; words01 holds m0's four
    // values followed by m1's, so the bytes come out in pixel order m0 to m3.
    const __m128i words01 = _mm_packs_epi32(_mm_srai_epi32(m0, 16), _mm_srai_epi32(m1, 16));
    const __m128i words23 = _mm_packs_epi32(_mm_srai_epi32(m2, 16), _mm_srai_epi32(m3, 16));
    // Flipping each byte's top bit adds the 128 back: for a value of 90 the packed signed byte is
    // -38 (0xDA), and the flip yields 0x5A, which is 90.
    return _mm_xor_si128(_mm_packs_epi16(words01, words23), _mm_set1_epi8(static_cast<char>(0x80)));
}

// Writes four pixels at output pixel i. A non-null mirror gets the same pixels with every fourth
// byte set to 0xFF, as the Format_RGB32 context that TCanvas passes in expects.
STAGEVIEW_SSE2 STAGEVIEW_INLINE void StoreFour(__m128i pixels, uint8_t* out, uint8_t* mirror, int i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), pixels);
    if (mirror != nullptr) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mirror + 4 * i),
                         _mm_or_si128(pixels, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
    }
}

// A V pair (left pixel's four values, right pixel's four) interleaved to (left c, right c) per byte c.
STAGEVIEW_SSE2 STAGEVIEW_INLINE __m128i PairSse2(const uint8_t* base, int offset) {
    // offset is in bytes into the blended row. One 16-byte load takes the left pixel's four words
    // and the right pixel's four that follow them, and a shift by 8 bytes lines the right pixel up
    // with the left for the interleave.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offset));
    return _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
}

STAGEVIEW_SSSE3 STAGEVIEW_INLINE __m128i PairSsse3(const uint8_t* base, int offset, __m128i order) {
    // The order mask does the same interleave in one shuffle: bytes 0 and 1 (left word 0), then 8
    // and 9 (right word 0), and so on.
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offset)), order);
}

// For each output pixel i, offsets[i] locates its source pair and weights[i] is one 128-bit vector
// of weights. Each multiply-add therefore yields that pixel's four values as 32-bit sums, which
// PackFour brings back to bytes, four output pixels per step.
STAGEVIEW_SSE2 void BlendColumnsSse2(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(blended);
    const int32_t* offsets = plan.columnOffset.data();
    const __m128i* weights = reinterpret_cast<const __m128i*>(plan.columnWeights.data());
    const int tw = plan.targetWidth;
    int i = 0;
    for (; i + 4 <= tw; i += 4) {
        const __m128i m0 = _mm_madd_epi16(PairSse2(base, offsets[i]), _mm_loadu_si128(weights + i));
        const __m128i m1 = _mm_madd_epi16(PairSse2(base, offsets[i + 1]), _mm_loadu_si128(weights + i + 1));
        const __m128i m2 = _mm_madd_epi16(PairSse2(base, offsets[i + 2]), _mm_loadu_si128(weights + i + 2));
        const __m128i m3 = _mm_madd_epi16(PairSse2(base, offsets[i + 3]), _mm_loadu_si128(weights + i + 3));
        StoreFour(PackFour(m0, m1, m2, m3), out, mirror, i);
    }
    // The scalar code finishes from i: a width of 10 leaves pixels 8 and 9, and a width under 4 is
    // done there in full.
    BlendColumnsScalar(blended, plan, out, mirror, i);
}

// Same as BlendColumnsSse2, but builds each pair with one byte shuffle.
STAGEVIEW_SSSE3 void BlendColumnsSsse3(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(blended);
    const int32_t* offsets = plan.columnOffset.data();
    const __m128i* weights = reinterpret_cast<const __m128i*>(plan.columnWeights.data());
    const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const int tw = plan.targetWidth;
    int i = 0;
    for (; i + 4 <= tw; i += 4) {
        const __m128i m0 = _mm_madd_epi16(PairSsse3(base, offsets[i], order), _mm_loadu_si128(weights + i));
        const __m128i m1 = _mm_madd_epi16(PairSsse3(base, offsets[i + 1], order), _mm_loadu_si128(weights + i + 1));
        const __m128i m2 = _mm_madd_epi16(PairSsse3(base, offsets[i + 2], order), _mm_loadu_si128(weights + i + 2));
        const __m128i m3 = _mm_madd_epi16(PairSsse3(base, offsets[i + 3], order), _mm_loadu_si128(weights + i + 3));
        StoreFour(PackFour(m0, m1, m2, m3), out, mirror, i);
    }
    BlendColumnsScalar(blended, plan, out, mirror, i);
}

}  // namespace

// Built once, on the first call, as a function-local static whose initialisation C++ makes
// thread-safe; the three kernels fill ScalerKernels in the order of its members.
const ScalerKernels& Sse2Kernels() {
    static const ScalerKernels kernels{BlendRowsSse2, BlendRowsTwiceSse2, BlendColumnsSse2};
    return kernels;
}

const ScalerKernels& Ssse3Kernels() {
    // Shares the SSE2 row kernels; only the column pass uses the SSSE3 shuffle.
    static const ScalerKernels kernels{BlendRowsSse2, BlendRowsTwiceSse2, BlendColumnsSsse3};
    return kernels;
}

}  // namespace stageview

#endif  // x86
