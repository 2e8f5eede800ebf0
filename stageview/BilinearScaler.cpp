#include "stageview/BilinearScaler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace stageview {

namespace {

// Integer part of a 16.16 position, rounding towards minus infinity as an arithmetic shift does.
int64_t Floor16(int64_t position) { return position >= 0 ? position >> 16 : -((-position + 0xFFFF) >> 16); }

int Fraction8(int64_t position) { return static_cast<int>((static_cast<uint64_t>(position) & 0xFFFFu) >> 8); }

void BlendRowsScalar(const uint8_t* top, const uint8_t* bottom, int pixels, int topWeight, int bottomWeight,
                     uint16_t* out) {
    const int count = pixels * 4;
    for (int k = 0; k < count; ++k) {
        out[k] = static_cast<uint16_t>((topWeight * top[k] + bottomWeight * bottom[k]) ^ 0x8000);
    }
}

void BlendRowsTwiceScalar(const uint8_t* top, const uint8_t* bottom, int pixels, int firstBottomWeight,
                          int secondBottomWeight, uint16_t* first, uint16_t* second) {
    BlendRowsScalar(top, bottom, pixels, 256 - firstBottomWeight, firstBottomWeight, first);
    BlendRowsScalar(top, bottom, pixels, 256 - secondBottomWeight, secondBottomWeight, second);
}

void BlendColumnsScalarRow(const uint16_t* blended, const ScalePlan& plan, uint8_t* out, uint8_t* mirror) {
    BlendColumnsScalar(blended, plan, out, mirror, 0);
}

#if defined(__x86_64__) || defined(__i386__)
bool Supported(ScalerLevel level) {
    __builtin_cpu_init();  // may run before the constructors that would initialise it
    switch (level) {
        case ScalerLevel::Scalar:
            return true;
        case ScalerLevel::Sse2:
            return __builtin_cpu_supports("sse2");
        case ScalerLevel::Ssse3:
            return __builtin_cpu_supports("ssse3");
        case ScalerLevel::Avx2:
            return __builtin_cpu_supports("avx2");
        case ScalerLevel::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
        case ScalerLevel::Avx512Vbmi:
            return Supported(ScalerLevel::Avx512) && __builtin_cpu_supports("avx512vbmi");
    }
    return false;
}

#else
// Other processors run the plain code.
bool Supported(ScalerLevel level) { return level == ScalerLevel::Scalar; }
#endif

constexpr ScalerLevel kVectorLevels[] = {ScalerLevel::Avx512Vbmi, ScalerLevel::Avx512, ScalerLevel::Avx2,
                                         ScalerLevel::Ssse3, ScalerLevel::Sse2};

ScalerLevel DetectWidest() {
    for (ScalerLevel level : kVectorLevels) {
        if (Supported(level)) return level;
    }
    return ScalerLevel::Scalar;
}

// Not chosen yet: the first frame write or InitCanvas times the levels, unless a level was forced before.
constexpr int kUnchosen = -1;

std::atomic<int>& ActiveLevelSlot() {
    static std::atomic<int> slot{kUnchosen};
    return slot;
}

// One timing sample of a level: the two capture sizes scaled up to the largest picture, as frame writes scale
// them (drawn into a mirrored context in the same pass), on half of the rows. The buffers are as large as the
// caches see them in real writes: a strip small enough to stay in the nearest cache ranks the levels
// differently.
class LevelSample {
  public:
    LevelSample() {
        uint32_t state = 0x9E3779B9u;
        for (Job& job : jobs_) {
            job.source.resize(static_cast<size_t>(job.sw) * job.sh * 4);
            for (uint8_t& byte : job.source) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(state >> 24);
            }
            job.target.resize(static_cast<size_t>(kTargetWidth) * kTargetHeight * 4);
            job.mirror.resize(job.target.size());
        }
    }

    double Nanoseconds(ScalerLevel level) {
        const ScalerKernels& kernels = KernelsFor(level);
        const auto start = std::chrono::steady_clock::now();
        for (Job& job : jobs_) {
            const std::ptrdiff_t stride = kTargetWidth * 4;
            ScaleBilinearWith(kernels, job.source.data(), job.sw, job.sh, job.target.data(), kTargetWidth,
                              kTargetHeight, job.plan, blendedRow_, job.mirror.data() + (kTargetHeight - 1) * stride,
                              -stride);
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }

  private:
    static constexpr int kTargetWidth = 500;
    static constexpr int kTargetHeight = 190;
    struct Job {
        int sw;
        int sh;
        std::vector<uint8_t> source;
        std::vector<uint8_t> target;
        std::vector<uint8_t> mirror;
        ScalePlan plan;
    };
    Job jobs_[2] = {{320, 120, {}, {}, {}, {}}, {250, 95, {}, {}, {}, {}}};
    AlignedVector<uint16_t> blendedRow_;
};

ScalerLevel TimeLevels() {
    if (DetectWidest() == ScalerLevel::Scalar) return ScalerLevel::Scalar;
    LevelSample sample;
    // Touch the buffers and build the tables before anything counts.
    sample.Nanoseconds(DetectWidest());
    return FastestScalerLevel([&sample](ScalerLevel level) { return sample.Nanoseconds(level); });
}

}  // namespace

void ScalePlan::Build(int sw, int sh, int tw, int th) {
    sourceWidth = sw;
    sourceHeight = sh;
    targetWidth = tw;
    targetHeight = th;

    const int64_t stepX = (static_cast<int64_t>(sw) << 16) / tw + 1;
    const int64_t firstX = stepX / 2 - 0x8000;
    // Padded to whole groups of sixteen columns for the 512-bit level; padding reads pixel 0 with (256, 0).
    const int padded = (tw + 15) / 16 * 16;
    columnOffset.assign(padded, 0);
    columnWeights.assign(static_cast<size_t>(padded) * 8, 0);
    for (int i = tw; i < padded; ++i) {
        for (int c = 0; c < 4; ++c) columnWeights[8 * i + 2 * c] = 256;
    }
    for (int i = 0; i < tw; ++i) {
        const int64_t x = firstX + i * stepX;
        const int64_t column = Floor16(x);
        int left = 0;
        int weight = 0;  // of the right pixel
        if (column < 0) {
            left = 0;  // both samples clamp to the first pixel
        } else if (column >= sw - 1) {
            left = sw - 1;  // both clamp to the last pixel; its copy follows the V row
        } else {
            left = static_cast<int>(column);
            weight = Fraction8(x);
        }
        columnOffset[i] = left * 8;
        for (int c = 0; c < 4; ++c) {
            columnWeights[8 * i + 2 * c] = static_cast<int16_t>(256 - weight);
            columnWeights[8 * i + 2 * c + 1] = static_cast<int16_t>(weight);
        }
    }

    columnWeightsWide.assign(static_cast<size_t>(tw / 8) * 8 * 16, 0);
    for (int group = 0; group < tw / 8; ++group) {
        for (int k = 0; k < 4; ++k) {
            int16_t* slot = &columnWeightsWide[(static_cast<size_t>(group) * 4 + k) * 16];
            std::memcpy(slot, &columnWeights[(group * 8 + k) * 8], 8 * sizeof(int16_t));
            std::memcpy(slot + 8, &columnWeights[(group * 8 + 4 + k) * 8], 8 * sizeof(int16_t));
        }
    }

    BuildGroups();
    BuildDoubling();

    const int64_t stepY = (static_cast<int64_t>(sh) << 16) / th + 1;
    const int64_t firstY = stepY / 2 - 0x8000;
    rowTop.assign(th, 0);
    rowBottom.assign(th, 0);
    rowWeight.assign(th, 0);
    for (int j = 0; j < th; ++j) {
        const int64_t y = firstY + j * stepY;
        const int64_t row = Floor16(y);
        rowTop[j] = static_cast<int>(std::clamp<int64_t>(row, 0, sh - 1));
        rowBottom[j] = static_cast<int>(std::clamp<int64_t>(row + 1, 0, sh - 1));
        rowWeight[j] = static_cast<int16_t>(Fraction8(y));
    }
}

void ScalePlan::BuildGroups() {
    constexpr int kWindowPixels = 8;
    paddedWidth = (targetWidth + 15) / 16 * 16;
    const int groups = paddedWidth / 4;
    groupOffset.assign(groups, 0);
    groupPermutation.assign(static_cast<size_t>(groups) * 32, 0);
    windowsFit = true;
    // Padding columns gather the pair of the last real column; their results are never stored.
    auto pairLeft = [&](int column) { return columnOffset[std::min(column, targetWidth - 1)] / 8; };
    for (int g = 0; g < groups; ++g) {
        int first = pairLeft(4 * g);
        int last = first;
        for (int l = 1; l < 4; ++l) {
            first = std::min(first, pairLeft(4 * g + l));
            last = std::max(last, pairLeft(4 * g + l));
        }
        if (last + 1 - first >= kWindowPixels) {
            windowsFit = false;
            continue;
        }
        groupOffset[g] = first * 8;
        for (int l = 0; l < 4; ++l) {
            const int left = pairLeft(4 * g + l) - first;
            for (int c = 0; c < 4; ++c) {
                groupPermutation[static_cast<size_t>(g) * 32 + 8 * l + 2 * c] = static_cast<int16_t>(4 * left + c);
                groupPermutation[static_cast<size_t>(g) * 32 + 8 * l + 2 * c + 1] =
                    static_cast<int16_t>(4 * (left + 1) + c);
            }
        }
    }
}

void ScalePlan::BuildDoubling() {
    const int tw = targetWidth;
    auto left = [&](int column) { return columnOffset[column] / 8; };
    // Whole blocks of `width` columns from `from` in which the left pixels advance one per two columns.
    auto blocksFrom = [&](int from, int width) {
        int blocks = 0;
        for (int c = from; c + width <= tw; c += width, ++blocks) {
            for (int k = 1; k < width; ++k) {
                if (left(c + k) != left(c) + k / 2) return blocks;
            }
        }
        return blocks;
    };
    doubleFrom = 0;
    doubleBlocks16 = 0;
    doubleBlocks8 = 0;
    // The first columns may clamp to the first pixel, which breaks the pattern for a column or two.
    for (int from = 0; from < 3 && from < tw; ++from) {
        const int blocks16 = blocksFrom(from, 16);
        if (blocks16 > doubleBlocks16) {
            doubleFrom = from;
            doubleBlocks16 = blocks16;
        }
    }
    // Worth it only when the run covers most of the row; the rest goes one pixel at a time.
    if (16 * doubleBlocks16 + 32 < tw || doubleBlocks16 == 0) {
        doubleBlocks16 = 0;
    } else {
        doubleBlocks8 = blocksFrom(doubleFrom, 8);
    }
    auto fill = [&](AlignedVector<int16_t>& weights, int blocks, int width) {
        const int lanes = width / 4;
        weights.assign(static_cast<size_t>(blocks) * 4 * lanes * 8, 0);
        for (int b = 0; b < blocks; ++b) {
            for (int k = 0; k < 4; ++k) {
                for (int lane = 0; lane < lanes; ++lane) {
                    const int column = doubleFrom + width * b + 4 * lane + k;
                    std::memcpy(&weights[((static_cast<size_t>(b) * 4 + k) * lanes + lane) * 8],
                                &columnWeights[static_cast<size_t>(column) * 8], 8 * sizeof(int16_t));
                }
            }
        }
    };
    fill(doubleWeights16, doubleBlocks16, 16);
    fill(doubleWeights8, doubleBlocks8, 8);
}

void ScaleBilinear(const uint8_t* source, int sw, int sh, uint8_t* target, int tw, int th, ScalePlan& plan,
                   AlignedVector<uint16_t>& blendedRow, uint8_t* mirror, std::ptrdiff_t mirrorStride,
                   uint8_t* sourceCopy) {
    ScaleBilinearWith(KernelsFor(ActiveScalerLevel()), source, sw, sh, target, tw, th, plan, blendedRow, mirror,
                      mirrorStride, sourceCopy);
}

void ScaleBilinearWith(const ScalerKernels& kernels, const uint8_t* source, int sw, int sh, uint8_t* target, int tw,
                       int th, ScalePlan& plan, AlignedVector<uint16_t>& blendedRow, uint8_t* mirror,
                       std::ptrdiff_t mirrorStride, uint8_t* sourceCopy) {
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
    if (!plan.Matches(sw, sh, tw, th)) plan.Build(sw, sh, tw, th);
    // Two V rows, each with the copy of its last pixel and slack so that loads of up to 64 bytes at the last pair
    // stay inside; the second starts on a 64-byte boundary from the first.
    const size_t rowValues = ((static_cast<size_t>(sw) + 1) * 4 + 32 + 31) / 32 * 32;
    if (blendedRow.size() < 2 * rowValues) blendedRow.resize(2 * rowValues);

    const size_t sourceStride = static_cast<size_t>(sw) * 4;
    const size_t targetStride = static_cast<size_t>(tw) * 4;
    uint16_t* v = blendedRow.data();
    uint16_t* v2 = v + rowValues;
    int copied = sourceCopy != nullptr ? 0 : sh;  // rows of the frame copied so far
    auto copyRowsTo = [&](int last) {
        if (copied > last) return;
        std::memcpy(sourceCopy + copied * sourceStride, source + copied * sourceStride,
                    (last + 1 - copied) * sourceStride);
        copied = last + 1;
    };
    auto finishRow = [&](uint16_t* blended, int j) {
        std::memcpy(blended + static_cast<size_t>(sw) * 4, blended + static_cast<size_t>(sw - 1) * 4,
                    4 * sizeof(uint16_t));
        kernels.blendColumns(blended, plan, target + j * targetStride,
                             mirror != nullptr ? mirror + j * mirrorStride : nullptr);
    };
    for (int j = 0; j < th;) {
        const int top = plan.rowTop[j];
        const int bottom = plan.rowBottom[j];
        copyRowsTo(std::max(top, bottom));
        const uint8_t* topRow = source + top * sourceStride;
        const uint8_t* bottomRow = source + bottom * sourceStride;
        // Growing pictures blend most pairs of source rows for two target rows in a row.
        if (j + 1 < th && plan.rowTop[j + 1] == top && plan.rowBottom[j + 1] == bottom) {
            kernels.blendRowsTwice(topRow, bottomRow, sw, plan.rowWeight[j], plan.rowWeight[j + 1], v, v2);
            finishRow(v, j);
            finishRow(v2, j + 1);
            j += 2;
        } else {
            const int bottomWeight = plan.rowWeight[j];
            kernels.blendRows(topRow, bottomRow, sw, 256 - bottomWeight, bottomWeight, v);
            finishRow(v, j);
            j += 1;
        }
    }
    // Rows the scaler skips are kept as well.
    copyRowsTo(sh - 1);
}

const ScalerKernels& ScalarKernels() {
    static const ScalerKernels kernels{BlendRowsScalar, BlendRowsTwiceScalar, BlendColumnsScalarRow};
    return kernels;
}

const ScalerKernels& KernelsFor(ScalerLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    switch (level) {
        case ScalerLevel::Avx512Vbmi:
            return Avx512VbmiKernels();
        case ScalerLevel::Avx512:
            return Avx512Kernels();
        case ScalerLevel::Avx2:
            return Avx2Kernels();
        case ScalerLevel::Ssse3:
            return Ssse3Kernels();
        case ScalerLevel::Sse2:
            return Sse2Kernels();
        case ScalerLevel::Scalar:
            break;
    }
#else
    (void)level;
#endif
    return ScalarKernels();
}

ScalerLevel BestScalerLevel() {
    static const ScalerLevel best = TimeLevels();
    return best;
}

ScalerLevel WidestScalerLevel() {
    static const ScalerLevel widest = DetectWidest();
    return widest;
}

ScalerLevel FastestScalerLevel(const std::function<double(ScalerLevel)>& sampleTime) {
    constexpr int kRounds = 9;
    struct Candidate {
        ScalerLevel level;
        double best;
        bool dropped;
    };
    std::vector<Candidate> candidates;
    for (ScalerLevel level : kVectorLevels) {
        if (Supported(level)) candidates.push_back({level, 1e300, false});
    }
    if (candidates.empty()) return ScalerLevel::Scalar;
    for (int round = 0; round < kRounds; ++round) {
        for (Candidate& c : candidates) {
            if (!c.dropped) c.best = std::min(c.best, sampleTime(c.level));
        }
        if (round == 0) {
            double fastest = 1e300;
            for (const Candidate& c : candidates) fastest = std::min(fastest, c.best);
            for (Candidate& c : candidates) c.dropped = c.best > 1.5 * fastest;
        }
    }
    // Ties go to the wider level, listed first.
    const Candidate* chosen = &candidates.front();
    for (const Candidate& c : candidates) {
        if (c.best < chosen->best) chosen = &c;
    }
    return chosen->level;
}

ScalerLevel ActiveScalerLevel() {
    const int active = ActiveLevelSlot().load(std::memory_order_relaxed);
    if (active != kUnchosen) return static_cast<ScalerLevel>(active);
    int unchosen = kUnchosen;
    ActiveLevelSlot().compare_exchange_strong(unchosen, static_cast<int>(BestScalerLevel()));
    return static_cast<ScalerLevel>(ActiveLevelSlot().load(std::memory_order_relaxed));
}

bool ForceScalerLevel(ScalerLevel level) {
    if (static_cast<int>(level) < 0 || static_cast<int>(level) > static_cast<int>(ScalerLevel::Avx512Vbmi))
        return false;
    if (!Supported(level)) return false;
    ActiveLevelSlot().store(static_cast<int>(level), std::memory_order_relaxed);
    return true;
}

const char* ScalerLevelName(ScalerLevel level) {
    switch (level) {
        case ScalerLevel::Scalar:
            return "scalar";
        case ScalerLevel::Sse2:
            return "sse2";
        case ScalerLevel::Ssse3:
            return "ssse3";
        case ScalerLevel::Avx2:
            return "avx2";
        case ScalerLevel::Avx512:
            return "avx512";
        case ScalerLevel::Avx512Vbmi:
            return "avx512vbmi";
    }
    return "unknown";
}

}  // namespace stageview
