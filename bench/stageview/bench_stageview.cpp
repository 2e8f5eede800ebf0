// Frame writes of TCanvas (copy into the source buffer, 16.16 bilinear scaling to the 500 x 380 picture, drawing
// into the master context) against libyuv's ARGBScale with bilinear filtering on the same frames.
//
// Counters: ns_per_frame for every benchmark; for ours also libyuv_ns_per_frame and ratio_vs_libyuv, against
// libyuv batches on the same frame run between our batches (outside the timed loop), so that both sides see the
// same load of a shared machine. All are the fastest batch of kBatch frames in the thread's processor time, so
// that other processes (which slow some batches through shared caches and cores) move neither side; the Time and
// CPU columns keep the plain means of our frames.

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
    // True when the frame completed a batch.
    bool Frame() {
        if (++frames_ < kBatch) return false;
        const double now = ThreadNs();
        best_ = std::min(best_, (now - start_) / frames_);
        start_ = now;
        frames_ = 0;
        return true;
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
    std::vector<uint8_t> libyuvOut(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    BatchClock clock;
    BatchClock libyuvClock;
    const double start = ThreadNs();
    double libyuvNs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.WriteMasterVideoData(frame.data(), length, size.width, size.height));
        benchmark::ClobberMemory();
        if (clock.Frame()) {
            // A libyuv batch after each of ours, so that both see the same load of a shared machine.
            state.PauseTiming();
            const double libyuvStart = ThreadNs();
            libyuvClock.Restart();
            for (int k = 0; k < kBatch; ++k) {
                ScaleWithLibyuv(frame, size, libyuvOut);
                benchmark::DoNotOptimize(libyuvOut.data());
                libyuvClock.Frame();
            }
            libyuvNs += ThreadNs() - libyuvStart;
            state.ResumeTiming();
            clock.Restart();
        }
    }
    const double perFrame = clock.NsPerFrame(ThreadNs() - start - libyuvNs, static_cast<double>(state.iterations()));
    state.counters["ns_per_frame"] = perFrame;
    // Against the batches run in between; without a whole batch, against the figure measured at start.
    const double libyuvPerFrame =
        libyuvNs > 0 ? libyuvClock.NsPerFrame(libyuvNs, kBatch) : LibyuvBaseline()[{size.width, size.height}];
    state.counters["libyuv_ns_per_frame"] = libyuvPerFrame;
    state.counters["ratio_vs_libyuv"] = perFrame / libyuvPerFrame;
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
