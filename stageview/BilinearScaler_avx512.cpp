// 512-bit kernels (AVX-512 F, BW and VL, and a variant with VBMI), compiled through target attributes only (see
// BilinearScaler_sse.cpp).

#include "stageview/BilinearScaler.h"

#if defined(__x86_64__) || defined(__i386__)

// GCC 12's 512-bit intrinsics fill unused lanes from a deliberately undefined value, which -Wmaybe-uninitialized
// reports at every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

namespace stageview {

namespace {

#define STAGEVIEW_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#define STAGEVIEW_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i BlendRowsBlock(__m256i top, __m256i bottom, __m512i wTop, __m512i wBottom,
                                                         __m512i bias) {
    const __m512i v = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(top), wTop),
                                       _mm512_mullo_epi16(_mm512_cvtepu8_epi16(bottom), wBottom));
    return _mm512_xor_si512(v, bias);
}

STAGEVIEW_AVX512 void BlendRowsAvx512(const uint8_t* top, const uint8_t* bottom, int pixels, int topWeight,
                                      int bottomWeight, uint16_t* out) {
    const __m512i wTop = _mm512_set1_epi16(static_cast<short>(topWeight));
    const __m512i wBottom = _mm512_set1_epi16(static_cast<short>(bottomWeight));
    const __m512i bias = _mm512_set1_epi16(static_cast<short>(0x8000));
    const int count = pixels * 4;
    int k = 0;
    for (; k + 64 <= count; k += 64) {
        const __m512i v0 =
            BlendRowsBlock(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + k)), wTop, wBottom, bias);
        const __m512i v1 =
            BlendRowsBlock(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k + 32)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + k + 32)), wTop, wBottom, bias);
        _mm512_storeu_si512(out + k, v0);
        _mm512_storeu_si512(out + k + 32, v1);
    }
    // The rest through masks, which neither read past the source row nor write past the V row.
    for (; k < count; k += 32) {
        const int n = count - k < 32 ? count - k : 32;
        const __mmask32 mask = n == 32 ? ~__mmask32{0} : ((__mmask32{1} << n) - 1);
        const __m512i v = BlendRowsBlock(_mm256_maskz_loadu_epi8(mask, top + k),
                                         _mm256_maskz_loadu_epi8(mask, bottom + k), wTop, wBottom, bias);
        _mm512_mask_storeu_epi16(out + k, mask, v);
    }
}

STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i BlendWords(__m512i top, __m512i bottom, __m512i wTop, __m512i wBottom,
                                                     __m512i bias) {
    return _mm512_xor_si512(_mm512_add_epi16(_mm512_mullo_epi16(top, wTop), _mm512_mullo_epi16(bottom, wBottom)), bias);
}

STAGEVIEW_AVX512 void BlendRowsTwiceAvx512(const uint8_t* top, const uint8_t* bottom, int pixels, int firstBottomWeight,
                                           int secondBottomWeight, uint16_t* first, uint16_t* second) {
    const __m512i wTop1 = _mm512_set1_epi16(static_cast<short>(256 - firstBottomWeight));
    const __m512i wBottom1 = _mm512_set1_epi16(static_cast<short>(firstBottomWeight));
    const __m512i wTop2 = _mm512_set1_epi16(static_cast<short>(256 - secondBottomWeight));
    const __m512i wBottom2 = _mm512_set1_epi16(static_cast<short>(secondBottomWeight));
    const __m512i bias = _mm512_set1_epi16(static_cast<short>(0x8000));
    const int count = pixels * 4;
    int k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m512i t = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + k)));
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + k)));
        _mm512_storeu_si512(first + k, BlendWords(t, b, wTop1, wBottom1, bias));
        _mm512_storeu_si512(second + k, BlendWords(t, b, wTop2, wBottom2, bias));
    }
    // The rest through masks, which neither read past the source row nor write past the V row.
    if (k < count) {
        const __mmask32 mask = (__mmask32{1} << (count - k)) - 1;
        const __m512i t = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, top + k));
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(mask, bottom + k));
        _mm512_mask_storeu_epi16(first + k, mask, BlendWords(t, b, wTop1, wBottom1, bias));
        _mm512_mask_storeu_epi16(second + k, mask, BlendWords(t, b, wTop2, wBottom2, bias));
    }
}

// Four multiply-add results whose 128-bit lanes hold columns (i + 4k + lane) to sixteen pixels in order: the
// packs leave lane L with columns i + L, i + 4 + L, i + 8 + L, i + 12 + L, and one dword permute sorts them.
STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i PackSixteen(__m512i m0, __m512i m1, __m512i m2, __m512i m3) {
    const __m512i words01 = _mm512_packs_epi32(_mm512_srai_epi32(m0, 16), _mm512_srai_epi32(m1, 16));
    const __m512i words23 = _mm512_packs_epi32(_mm512_srai_epi32(m2, 16), _mm512_srai_epi32(m3, 16));
    const __m512i bytes = _mm512_packs_epi16(words01, words23);
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_xor_si512(_mm512_permutexvar_epi32(order, bytes), _mm512_set1_epi8(static_cast<char>(0x80)));
}

// The same with byte permutes: each result is byte 2 of a multiply-add dword (flipped by the bias), so two
// two-source byte permutes and a blend replace the shifts, packs and dword permute.
STAGEVIEW_AVX512VBMI STAGEVIEW_INLINE __m512i PackSixteenVbmi(__m512i m0, __m512i m1, __m512i m2, __m512i m3) {
    alignas(64) static const uint8_t kPick[64] = {
        // bytes 0..31 from m0 (columns i..i+3) and m1 (i+4..i+7); 32..63 likewise from m2 and m3
        2,  6,  10, 14,  18,  22,  26,  30,  34,  38,  42, 46, 50, 54,  58,  62,  66,  70,  74,  78,  82, 86,
        90, 94, 98, 102, 106, 110, 114, 118, 122, 126, 2,  6,  10, 14,  18,  22,  26,  30,  34,  38,  42, 46,
        50, 54, 58, 62,  66,  70,  74,  78,  82,  86,  90, 94, 98, 102, 106, 110, 114, 118, 122, 126,
    };
    const __m512i pick = _mm512_load_si512(kPick);
    const __m512i low = _mm512_permutex2var_epi8(m0, pick, m1);
    const __m512i high = _mm512_permutex2var_epi8(m2, pick, m3);
    const __m512i bytes = _mm512_mask_blend_epi64(__mmask8(0xF0), low, high);
    return _mm512_xor_si512(bytes, _mm512_set1_epi8(static_cast<char>(0x80)));
}

STAGEVIEW_AVX512 STAGEVIEW_INLINE void StoreSixteen(__m512i pixels, uint8_t* out, uint8_t* mirror, int i) {
    _mm512_storeu_si512(out + 4 * i, pixels);
    if (mirror != nullptr) {
        _mm512_storeu_si512(mirror + 4 * i, _mm512_or_si512(pixels, _mm512_set1_epi32(static_cast<int>(0xFF000000u))));
    }
}

STAGEVIEW_AVX512 STAGEVIEW_INLINE void StoreSixteen(__m512i pixels, uint8_t* out, uint8_t* mirror, int i,
                                                    __mmask16 mask) {
    _mm512_mask_storeu_epi32(out + 4 * i, mask, pixels);
    if (mirror != nullptr) {
        _mm512_mask_storeu_epi32(mirror + 4 * i, mask,
                                 _mm512_or_si512(pixels, _mm512_set1_epi32(static_cast<int>(0xFF000000u))));
    }
}

// The plan's tables for one row, taken out of the plan once: the stores through the byte pointers of the row may
// alias anything, so pointers read from the plan inside the loops would be read again at every block.
struct RowTables {
    const uint8_t* base;  // the V row
    const int32_t* columnOffset;
    const int16_t* columnWeights;
    const int32_t* groupOffset;
    const int16_t* groupPermutation;
    const int16_t* doubleWeights;
};

inline RowTables TablesOf(const uint16_t* blended, const ScalePlan& plan) {
    return {reinterpret_cast<const uint8_t*>(blended),
            plan.columnOffset.data(),
            plan.columnWeights.data(),
            plan.groupOffset.data(),
            plan.groupPermutation.data(),
            plan.doubleWeights16.data()};
}

// Multiply-adds of sixteen columns starting at i: result k holds columns i + 4k .. i + 4k + 3, one per lane.
struct SixteenColumns {
    __m512i m0, m1, m2, m3;
};

// Four columns' pairs gathered from one eight-pixel window of the V row.
STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i GroupPairs(const RowTables& t, int group) {
    const __m512i window = _mm512_loadu_si512(t.base + t.groupOffset[group]);
    return _mm512_permutexvar_epi16(_mm512_loadu_si512(t.groupPermutation + 32 * group), window);
}

STAGEVIEW_AVX512 STAGEVIEW_INLINE SixteenColumns MultiplyAddGroups(const RowTables& t, int i) {
    const int16_t* weights = t.columnWeights + 8 * i;
    const int g = i / 4;
    return {_mm512_madd_epi16(GroupPairs(t, g), _mm512_loadu_si512(weights)),
            _mm512_madd_epi16(GroupPairs(t, g + 1), _mm512_loadu_si512(weights + 32)),
            _mm512_madd_epi16(GroupPairs(t, g + 2), _mm512_loadu_si512(weights + 64)),
            _mm512_madd_epi16(GroupPairs(t, g + 3), _mm512_loadu_si512(weights + 96))};
}

// Four columns' pairs loaded one by one, for frames shrunk so much that a window does not hold them.
STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i ColumnPairs(const RowTables& t, int column) {
    const __m512i order = _mm512_set4_epi32(0x0F0E0706, 0x0D0C0504, 0x0B0A0302, 0x09080100);
    const uint8_t* base = t.base;
    const int32_t* offsets = t.columnOffset;
    __m512i v = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offsets[column])));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offsets[column + 1])), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offsets[column + 2])), 2);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offsets[column + 3])), 3);
    return _mm512_shuffle_epi8(v, order);
}

STAGEVIEW_AVX512 STAGEVIEW_INLINE SixteenColumns MultiplyAddColumns(const RowTables& t, int i) {
    const int16_t* weights = t.columnWeights + 8 * i;
    return {_mm512_madd_epi16(ColumnPairs(t, i), _mm512_loadu_si512(weights)),
            _mm512_madd_epi16(ColumnPairs(t, i + 4), _mm512_loadu_si512(weights + 32)),
            _mm512_madd_epi16(ColumnPairs(t, i + 8), _mm512_loadu_si512(weights + 64)),
            _mm512_madd_epi16(ColumnPairs(t, i + 12), _mm512_loadu_si512(weights + 96))};
}

// The pairs of a doubling block of sixteen columns from two loads of the V row, one pixel apart: lane L of `low`
// pairs pixels 2L and 2L + 1 of the block (its columns 4L and 4L + 1), of `high` pixels 2L + 1 and 2L + 2 (columns
// 4L + 2 and 4L + 3). With the block's weights, the results leave lane L holding columns 4L .. 4L + 3 in order.
STAGEVIEW_AVX512 STAGEVIEW_INLINE SixteenColumns MultiplyAddDoubling(const RowTables& t, int block, int column) {
    const uint8_t* at = t.base + t.columnOffset[column];
    const __m512i a = _mm512_loadu_si512(at);
    const __m512i b = _mm512_loadu_si512(at + 8);
    const __m512i low = _mm512_unpacklo_epi16(a, b);
    const __m512i high = _mm512_unpackhi_epi16(a, b);
    const int16_t* weights = t.doubleWeights + 128 * static_cast<size_t>(block);
    return {_mm512_madd_epi16(low, _mm512_loadu_si512(weights)),
            _mm512_madd_epi16(low, _mm512_loadu_si512(weights + 32)),
            _mm512_madd_epi16(high, _mm512_loadu_si512(weights + 64)),
            _mm512_madd_epi16(high, _mm512_loadu_si512(weights + 96))};
}

STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i PackDoubling(const SixteenColumns& m) {
    const __m512i words01 = _mm512_packs_epi32(_mm512_srai_epi32(m.m0, 16), _mm512_srai_epi32(m.m1, 16));
    const __m512i words23 = _mm512_packs_epi32(_mm512_srai_epi32(m.m2, 16), _mm512_srai_epi32(m.m3, 16));
    return _mm512_xor_si512(_mm512_packs_epi16(words01, words23), _mm512_set1_epi8(static_cast<char>(0x80)));
}

// The same with byte permutes: lane L takes byte 2 of each dword of lane L of m0, m1 (first half) and m2, m3.
STAGEVIEW_AVX512VBMI STAGEVIEW_INLINE __m512i PackDoublingVbmi(const SixteenColumns& m) {
    alignas(64) static const uint8_t kPick[64] = {
        2,  6,  10, 14, 66,  70,  74,  78,  2,  6,  10, 14, 66,  70,  74,  78,   //
        18, 22, 26, 30, 82,  86,  90,  94,  18, 22, 26, 30, 82,  86,  90,  94,   //
        34, 38, 42, 46, 98,  102, 106, 110, 34, 38, 42, 46, 98,  102, 106, 110,  //
        50, 54, 58, 62, 114, 118, 122, 126, 50, 54, 58, 62, 114, 118, 122, 126,
    };
    const __m512i pick = _mm512_load_si512(kPick);
    const __m512i low = _mm512_permutex2var_epi8(m.m0, pick, m.m1);
    const __m512i high = _mm512_permutex2var_epi8(m.m2, pick, m.m3);
    const __m512i bytes = _mm512_mask_blend_epi32(__mmask16(0xCCCC), low, high);
    return _mm512_xor_si512(bytes, _mm512_set1_epi8(static_cast<char>(0x80)));
}

// The two 512-bit levels differ only in how they pack; each row loop is written out for its own instruction set.
// Whole blocks first, then the last block under a mask.
#define STAGEVIEW_BLEND_COLUMNS_BODY(PackGeneric, PackDoubled)                                                    \
    const RowTables t = TablesOf(blended, plan);                                                                  \
    const int tw = plan.targetWidth;                                                                              \
    if (plan.doubleBlocks16 > 0) {                                                                                \
        const int from = plan.doubleFrom;                                                                         \
        const int end = from + 16 * plan.doubleBlocks16;                                                          \
        BlendColumnsScalar(blended, plan, out, mirror, 0, from);                                                  \
        for (int b = 0, i = from; i < end; ++b, i += 16) {                                                        \
            StoreSixteen(PackDoubled(MultiplyAddDoubling(t, b, i)), out, mirror, i);                              \
        }                                                                                                         \
        BlendColumnsScalar(blended, plan, out, mirror, end);                                                      \
        return;                                                                                                   \
    }                                                                                                             \
    const int whole = tw / 16 * 16;                                                                               \
    int i = 0;                                                                                                    \
    if (plan.windowsFit) {                                                                                        \
        for (; i < whole; i += 16) StoreSixteen(PackGeneric(MultiplyAddGroups(t, i)), out, mirror, i);            \
        if (i < tw) {                                                                                             \
            StoreSixteen(PackGeneric(MultiplyAddGroups(t, i)), out, mirror, i, __mmask16((1u << (tw - i)) - 1));  \
        }                                                                                                         \
    } else {                                                                                                      \
        for (; i < whole; i += 16) StoreSixteen(PackGeneric(MultiplyAddColumns(t, i)), out, mirror, i);           \
        if (i < tw) {                                                                                             \
            StoreSixteen(PackGeneric(MultiplyAddColumns(t, i)), out, mirror, i, __mmask16((1u << (tw - i)) - 1)); \
        }                                                                                                         \
    }

STAGEVIEW_AVX512 STAGEVIEW_INLINE __m512i PackSixteen(const SixteenColumns& m) {
    return PackSixteen(m.m0, m.m1, m.m2, m.m3);
}

STAGEVIEW_AVX512VBMI STAGEVIEW_INLINE __m512i PackSixteenVbmi(const SixteenColumns& m) {
    return PackSixteenVbmi(m.m0, m.m1, m.m2, m.m3);
}

STAGEVIEW_AVX512 void BlendColumnsAvx512(const uint16_t* blended, const ScalePlan& plan, uint8_t* out,
                                         uint8_t* mirror){STAGEVIEW_BLEND_COLUMNS_BODY(PackSixteen, PackDoubling)}

STAGEVIEW_AVX512VBMI
    void BlendColumnsAvx512Vbmi(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror) {
    STAGEVIEW_BLEND_COLUMNS_BODY(PackSixteenVbmi, PackDoublingVbmi)
}

#undef STAGEVIEW_BLEND_COLUMNS_BODY

}  // namespace

const ScalerKernels& Avx512Kernels() {
    static const ScalerKernels kernels{BlendRowsAvx512, BlendRowsTwiceAvx512, BlendColumnsAvx512};
    return kernels;
}

const ScalerKernels& Avx512VbmiKernels() {
    static const ScalerKernels kernels{BlendRowsAvx512, BlendRowsTwiceAvx512, BlendColumnsAvx512Vbmi};
    return kernels;
}

}  // namespace stageview

#endif  // x86
