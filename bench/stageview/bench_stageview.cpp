// Frame writes of TCanvas (copy into the source buffer, 16.16 bilinear scaling to the 500 x 380 picture, drawing
// into the master context) against libyuv's ARGBScale with bilinear filtering on the same frames.
//
// Counters: ns_per_frame for every benchmark; ratio_vs_libyuv for ours, against libyuv's time for the same
// sizes measured once in this process before the benchmarks run. Both are the fastest batch of kBatch frames in
// the thread's processor time, so that other processes on a shared machine (which slow some batches through
// shared caches and cores) move neither side; the Time and CPU columns keep the plain means.

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stageview/ScalerLevel.h"
#include "stageview/TCanvas.h"

namespace {

constexpr int kBatch = 16;
constexpr int kPictureWidth = 500;
constexpr int kPictureHeight = 380;

struct FrameSize {
    int width;
    int height;
};

constexpr FrameSize kSizes[] = {{320, 240}, {250, 190}};

double ThreadNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

std::vector<uint8_t> RandomFrame(int w, int h) {
    std::mt19937 rng(static_cast<uint32_t>(w * 7919 + h));
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (auto& byte : frame) byte = static_cast<uint8_t>(rng());
    return frame;
}

const std::vector<uint8_t>& Frame(const FrameSize& size) {
    static std::map<std::pair<int, int>, std::vector<uint8_t>> frames;
    auto& frame = frames[{size.width, size.height}];
    if (frame.empty()) frame = RandomFrame(size.width, size.height);
    return frame;
}

void ScaleWithLibyuv(const std::vector<uint8_t>& frame, const FrameSize& size, std::vector<uint8_t>& out) {
    libyuv::ARGBScale(frame.data(), size.width * 4, size.width, size.height, out.data(), kPictureWidth * 4,
                      kPictureWidth, kPictureHeight, libyuv::kFilterBilinear);
}

// Fastest batch of frames, in processor time of this thread.
class BatchClock {
  public:
    void Frame() {
        if (++frames_ < kBatch) return;
        const double now = ThreadNs();
        best_ = std::min(best_, (now - start_) / frames_);
        start_ = now;
        frames_ = 0;
    }
    void Restart() {
        frames_ = 0;
        start_ = ThreadNs();
    }
    // The mean when no whole batch ran.
    double NsPerFrame(double totalNs, double frames) const { return best_ < 1e300 ? best_ : totalNs / frames; }

  private:
    double start_ = ThreadNs();
    int frames_ = 0;
    double best_ = 1e301;
};

double MeasureLibyuvNs(const FrameSize& size) {
    const std::vector<uint8_t>& frame = Frame(size);
    std::vector<uint8_t> out(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    for (int i = 0; i < 50; ++i) ScaleWithLibyuv(frame, size, out);
    BatchClock clock;
    const double start = ThreadNs();
    constexpr int kFrames = 200 * kBatch;
    for (int i = 0; i < kFrames; ++i) {
        ScaleWithLibyuv(frame, size, out);
        benchmark::DoNotOptimize(out.data());
        clock.Frame();
    }
    return clock.NsPerFrame(ThreadNs() - start, kFrames);
}

std::map<std::pair<int, int>, double>& LibyuvBaseline() {
    static std::map<std::pair<int, int>, double> baseline;
    return baseline;
}

void BM_LibyuvARGBScale(benchmark::State& state, FrameSize size) {
    const std::vector<uint8_t>& frame = Frame(size);
    std::vector<uint8_t> out(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    BatchClock clock;
    const double start = ThreadNs();
    for (auto _ : state) {
        ScaleWithLibyuv(frame, size, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        clock.Frame();
    }
    state.counters["ns_per_frame"] = clock.NsPerFrame(ThreadNs() - start, static_cast<double>(state.iterations()));
}

void BM_WriteMasterVideoData(benchmark::State& state, FrameSize size, stageview::ScalerLevel level) {
    if (!stageview::ForceScalerLevel(level)) {
        state.SkipWithError("processor lacks this level");
        return;
    }
    const std::vector<uint8_t>& frame = Frame(size);
    TCanvas canvas;
    canvas.InitCanvas();
    canvas.setSize(0, 0, kPictureWidth, kPictureHeight);
    const int length = static_cast<int>(frame.size());
    canvas.WriteMasterVideoData(frame.data(), length, size.width, size.height);  // builds the tables
    BatchClock clock;
    const double start = ThreadNs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.WriteMasterVideoData(frame.data(), length, size.width, size.height));
        benchmark::ClobberMemory();
        clock.Frame();
    }
    const double perFrame = clock.NsPerFrame(ThreadNs() - start, static_cast<double>(state.iterations()));
    state.counters["ns_per_frame"] = perFrame;
    state.counters["ratio_vs_libyuv"] = perFrame / LibyuvBaseline()[{size.width, size.height}];
    state.SetLabel(stageview::ScalerLevelName(level));
    stageview::ForceScalerLevel(stageview::BestScalerLevel());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    for (const FrameSize& size : kSizes) {
        LibyuvBaseline()[{size.width, size.height}] = MeasureLibyuvNs(size);
    }
    using stageview::ScalerLevel;
    // The level the library chooses on this machine (timed once, as the first canvas does).
    const ScalerLevel best = stageview::BestScalerLevel();
    const ScalerLevel widest = stageview::WidestScalerLevel();
    for (const FrameSize& size : kSizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + "_to_500x380";
        benchmark::RegisterBenchmark(("BM_LibyuvARGBScale/" + name).c_str(), BM_LibyuvARGBScale, size)
            ->Unit(benchmark::kMicrosecond);
        // The default level, then every level for comparison.
        benchmark::RegisterBenchmark(("BM_WriteMasterVideoData/" + name).c_str(), BM_WriteMasterVideoData, size, best)
            ->Unit(benchmark::kMicrosecond);
        for (ScalerLevel level : {ScalerLevel::Scalar, ScalerLevel::Sse2, ScalerLevel::Ssse3, ScalerLevel::Avx2,
                                  ScalerLevel::Avx512, ScalerLevel::Avx512Vbmi}) {
            if (static_cast<int>(level) > static_cast<int>(widest)) continue;
            benchmark::RegisterBenchmark(
                ("BM_WriteMasterVideoData/" + name + "/" + stageview::ScalerLevelName(level)).c_str(),
                BM_WriteMasterVideoData, size, level)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
