#pragma once
// Instruction-set level of the bilinear scaler behind TCanvas frame writes. The library picks the widest level
// the processor runs on first use; every level produces the same bytes, so forcing one is only for tests and
// benchmarks.

#include "stageview/Export.h"

namespace stageview {

// Avx512 needs AVX-512 F, BW and VL; Avx512Vbmi also VBMI.
enum class ScalerLevel : int { Scalar = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3, Avx512 = 4, Avx512Vbmi = 5 };

// Widest level this processor runs.
STAGEVIEW_API ScalerLevel BestScalerLevel();
// Level the next frame write uses.
STAGEVIEW_API ScalerLevel ActiveScalerLevel();
// Makes every canvas of the process use `level`; false (and no change) when the processor lacks it.
STAGEVIEW_API bool ForceScalerLevel(ScalerLevel level);
// "scalar", "sse2", "ssse3", "avx2", "avx512", "avx512vbmi".
STAGEVIEW_API const char* ScalerLevelName(ScalerLevel level);

}  // namespace stageview
