// One sender publishing the test pattern and tone, three receivers playing it, all through a private
// nginx-rtmp relay on a free port. Counters:
//   latency_p50_ms, latency_p99_ms  frame captured -> frame delivered to a receiver's notify (the capture time
//                                   travels in the picture's stamp row)
//   sender_fps, fps_min             frames encoded by the sender; frames delivered to the slowest receiver
//   cpu_percent                     CPU time of this process (sender, receivers, audio) per wall time, one core = 100

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/CMediaCoreMgr.h"
#include "media/MediaDevices.h"
#include "media/TestPattern.h"
#include "support/RtmpRelay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The sender's id: receivers subscribe to it, and the sender's frame count is read for it.
constexpr int kSender = 9001;
constexpr int kRoom = 4242;
constexpr int kReceivers = 3;
constexpr int kFps = 13;  // the capture rate the room asks for

// Frames arrive on engine threads while Frames and Latencies are read from the benchmark thread,
// so the mutex guards every field.
class LatencyProbe : public IVideoPlayDataNotify {
  public:
    void OnVideoPlayData(int, const uint8_t* pixels, int, int width, int height) override {
        uint32_t stamp = 0;
        bool stamped = media::ReadTestPatternStamp(pixels, width, height, &stamp);
        uint32_t now = media::StampClockMs();
        std::lock_guard<std::mutex> lock(mu_);
        ++frames_;
        // The difference is taken in unsigned 32-bit arithmetic, so a stamp clock that wraps still
        // gives the right gap; for example, stamp 4294967290 and now 5 give 11 ms. Only stamped
        // frames after Measure are kept.
        if (stamped && measuring_) latencies_.push_back(static_cast<double>(static_cast<uint32_t>(now - stamp)));
    }
    // Starts the measured window: frames counted during warm-up are discarded and latencies are
    // recorded from here on.
    void Measure() {
        std::lock_guard<std::mutex> lock(mu_);
        measuring_ = true;
        frames_ = 0;
        latencies_.clear();
    }
    int64_t Frames() {
        std::lock_guard<std::mutex> lock(mu_);
        return frames_;
    }
    std::vector<double> Latencies() {
        std::lock_guard<std::mutex> lock(mu_);
        return latencies_;
    }

  private:
    std::mutex mu_;
    bool measuring_ = false;
    int64_t frames_ = 0;
    std::vector<double> latencies_;
};

// User plus system CPU time of the whole process, all threads included, in seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Rounds p·(n−1) to the nearest index; with 200 values, p 0.99 gives 197.51 and so index 198, and
// p 0.5 gives index 100. Returns -1 when there are no values.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Each engine is created, given a session, pointed at the same relay URL for both addresses, and
// started.
std::unique_ptr<CMediaCoreMgr> Engine(const std::string& url) {
    auto engine = std::make_unique<CMediaCoreMgr>();
    engine->Init();
    engine->CreateRTMPSession();
    engine->SetServerAddr2(url.c_str(), url.c_str(), 0, 0);
    engine->StartRTMPSession();
    return engine;
}

void BM_OneSenderThreeReceivers(benchmark::State& state) {
    media::SetDeviceSettings({true, false});
    RtmpRelay relay;
    std::string error;
    if (!relay.Start(LH_RTMP_RELAY_SCRIPT, &error)) {
        state.SkipWithError(("RTMP relay: " + error).c_str());
        return;
    }
    const std::string url = relay.RoomUrl(kRoom);

    for (auto _ : state) {
        auto sender = Engine(url);
        // The sender captures from the test pattern camera at 320x240 and kFps.
        sender->InitVideoCap2(3, 320, 240, kFps, 1000, media::kTestPatternCameraName, 1);
        sender->InitAudioCap(32000);
        sender->SetMediaParam(2, kSender, 99);
        sender->SetMediaParam(1, kSender, 97);
        sender->AddRTMPSender(kSender);
        sender->StartVideoCap();
        sender->StartAudioCap();

        // The probes vector is sized once and never grows, so the probe addresses handed to the
        // receivers stay valid.
        std::vector<LatencyProbe> probes(kReceivers);
        std::vector<std::unique_ptr<CMediaCoreMgr>> receivers;
        for (LatencyProbe& probe : probes) {
            receivers.push_back(Engine(url));
            receivers.back()->AddVideoStream(kSender, 1, &probe, 4);
            receivers.back()->AddRTMPRecver(kSender);
        }
        // Warm up until every receiver has its first frames.
        auto warmup = Clock::now() + 8s;
        // Warm-up ends when each receiver has had at least kFps frames, or after 8 s.
        while (Clock::now() < warmup &&
               std::any_of(probes.begin(), probes.end(), [](LatencyProbe& p) { return p.Frames() < kFps; }))
            std::this_thread::sleep_for(50ms);

        for (LatencyProbe& probe : probes) probe.Measure();
        const int64_t sentBefore = sender->SentVideoFrames(kSender);
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        // The measured window lasts the benchmark argument in seconds, 5 as registered.
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        const int64_t sent = sender->SentVideoFrames(kSender) - sentBefore;

        std::vector<double> latencies;
        double fpsMin = 1e9;
        for (LatencyProbe& probe : probes) {
            // fps_min is the frame rate of the receiver that got the fewest frames in the window.
            fpsMin = std::min(fpsMin, probe.Frames() / wall);
            std::vector<double> own = probe.Latencies();
            latencies.insert(latencies.end(), own.begin(), own.end());
        }
        state.counters["latency_p50_ms"] = Percentile(latencies, 0.50);
        state.counters["latency_p99_ms"] = Percentile(latencies, 0.99);
        state.counters["sender_fps"] = sent / wall;
        state.counters["fps_min"] = fpsMin;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["frames_measured"] = static_cast<double>(latencies.size());

        for (auto& receiver : receivers) receiver->Destroy();
        sender->Destroy();
    }
    // The device settings are reset once all iterations have run.
    media::SetDeviceSettings({});
}

BENCHMARK(BM_OneSenderThreeReceivers)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
