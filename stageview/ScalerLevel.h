#pragma once
// Instruction-set level of the bilinear scaler behind TCanvas frame writes. Every level produces the same bytes;
// the default is the level that scales fastest on this processor, timed once when the first canvas is set up (a
// few milliseconds). The widest is not always the fastest: a processor that splits 512-bit work in two runs the
// 256-bit level as fast or faster. Forcing a level is only for tests and benchmarks.

#include <functional>

#include "stageview/Export.h"

namespace stageview {

// Avx512 needs AVX-512 F, BW and VL; Avx512Vbmi also VBMI.
enum class ScalerLevel : int { Scalar = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3, Avx512 = 4, Avx512Vbmi = 5 };

// The default: the fastest level here, timed on first use.
STAGEVIEW_API ScalerLevel BestScalerLevel();
// Widest level this processor runs; the narrower ones run too.
STAGEVIEW_API ScalerLevel WidestScalerLevel();
// The level of the lowest time among the levels this processor runs (the plain code only when no vector level
// runs). `sampleTime` gives the time of one sample of a level; each level is sampled a few times in turn and
// keeps its best sample, so a burst of other work on the machine does not decide. Levels more than half again
// as slow as the best after the first round are not sampled again.
STAGEVIEW_API ScalerLevel FastestScalerLevel(const std::function<double(ScalerLevel)>& sampleTime);
// Level the next frame write uses.
STAGEVIEW_API ScalerLevel ActiveScalerLevel();
// Makes every canvas of the process use `level`; false (and no change) when the processor lacks it.
STAGEVIEW_API bool ForceScalerLevel(ScalerLevel level);
// "scalar", "sse2", "ssse3", "avx2", "avx512", "avx512vbmi".
STAGEVIEW_API const char* ScalerLevelName(ScalerLevel level);

}  // namespace stageview
