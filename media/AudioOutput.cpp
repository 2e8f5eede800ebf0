/*
 * Mixes each user's queued 16-bit PCM into one block at a time and plays it on PortAudio's default
 * output. When there is no usable device, the same blocks are produced and paced by the clock
 * instead. Write runs on any thread and appends to a per-user queue under mu_. The output thread's
 * Run takes up to one block from every playing queue, sums them, applies volume and muting, and
 * writes the block to the device or sleeps for its duration. It then hands the block to the mix
 * callback. Construct, Start, then Stop; the destructor stops and closes the stream.
 */
#include "media/AudioOutput.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>

#include "media/EngineStep.h"
#include "media/MediaDevices.h"
#include "media/MediaNotify.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace media {
namespace {

// A user's queue keeps at most 200 ms: a late reader hears the newest audio rather than a growing delay.
constexpr size_t kMaxQueuedSamples = kAudioSampleRate / 5 * kAudioChannels;
// Network audio arrives in bursts of 32 ms codec frames; a queue starts playing (again) only once it holds
// 60 ms, so bursts do not become gaps in every block.
constexpr size_t kStartSamples = kAudioSampleRate * 6 / 100 * kAudioChannels;

PaStream* AsStream(void* stream) { return static_cast<PaStream*>(stream); }

}  // namespace

// stream_ stays null, which means the silent device, when system audio is off, PortAudio is not
// ready, there is no default output, or the open fails. No callback is passed, so the stream is
// blocking and Pa_WriteStream paces Run.
AudioOutput::AudioOutput() {
    if (!GetDeviceSettings().systemAudio || !EnsurePortAudioReady()) return;
    PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return;
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = kAudioChannels;
    output.sampleFormat = paInt16;
    output.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    PaError error =
        Pa_OpenStream(&stream, nullptr, &output, kAudioSampleRate, kAudioBlockFrames, paClipOff, nullptr, nullptr);
    if (error != paNoError) {
        platform::TraceFormat("media: speaker unavailable (%s), playing into the silent device",
                              Pa_GetErrorText(error));
        return;
    }
    stream_ = stream;
}

// Stop runs first so the output thread has ended before the stream it writes to is closed.
AudioOutput::~AudioOutput() {
    Stop();
    if (stream_) Pa_CloseStream(AsStream(stream_.load()));
}

// This does nothing while the thread runs. A stream that will not start is closed and cleared, so
// Run falls back to clock pacing. stop_ is cleared before the thread starts, otherwise an earlier
// Stop would end the new thread at once.
void AudioOutput::Start() {
    if (thread_.joinable()) return;
    if (stream_ && Pa_StartStream(AsStream(stream_.load())) != paNoError) {
        platform::Trace("media: speaker does not start, playing into the silent device");
        Pa_CloseStream(AsStream(stream_.load()));
        stream_ = nullptr;
    }
    stop_ = false;
    thread_ = platform::StartThread([this] { Run(); });
}

// The join returns after at most the current block. The device is stopped only afterwards, and the
// thread is no longer joinable, so Start can run again.
void AudioOutput::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_ && Pa_IsStreamActive(AsStream(stream_.load())) == 1) Pa_StopStream(AsStream(stream_.load()));
}

// length is in bytes, two per sample, and an odd last byte is ignored. An unknown user gets a new
// queue. Trimming keeps the newest samples: at 32 kHz stereo the cap is 12,800, so 12,000 queued
// plus 2,000 new drops the oldest 1,200.
void AudioOutput::Write(int user, const uint8_t* pcm, int length) {
    const int16_t* samples = reinterpret_cast<const int16_t*>(pcm);
    std::lock_guard<std::mutex> lock(mu_);
    std::deque<int16_t>& queue = queues_[user].samples;
    queue.insert(queue.end(), samples, samples + length / 2);
    if (queue.size() > kMaxQueuedSamples) queue.erase(queue.begin(), queue.end() - kMaxQueuedSamples);
}

// A later Write recreates the queue, which must reach kStartSamples again before it plays. The
// user's mute entry is left as it is.
void AudioOutput::Forget(int user) {
    std::lock_guard<std::mutex> lock(mu_);
    queues_.erase(user);
}

void AudioOutput::SetUserMuted(int user, bool muted) {
    std::lock_guard<std::mutex> lock(mu_);
    if (muted)
        mutedUsers_.insert(user);
    else
        mutedUsers_.erase(user);
}

// Out-of-range values are clamped, e.g. 150 becomes 100 and -5 becomes 0.
void AudioOutput::SetVolume(int percent) { volume_ = std::clamp(percent, 0, 100); }

// Run copies the callback under mu_ once per block, so a replacement takes effect from the next
// block.
void AudioOutput::SetMixCallback(MixCallback callback) {
    std::lock_guard<std::mutex> lock(mu_);
    mixCallback_ = std::move(callback);
}

void AudioOutput::Run() {
    constexpr int kSamples = kAudioBlockFrames * kAudioChannels;
    std::vector<int32_t> sum(kSamples);
    std::vector<int16_t> block(kSamples);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        MixCallback callback;
        std::fill(sum.begin(), sum.end(), 0);
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (auto& [user, entry] : queues_) {
                std::deque<int16_t>& queue = entry.samples;
                // A queue that is not playing waits until it holds kStartSamples. It stays playing
                // only while it holds a full block before taking, so taking a short block leaves
                // it waiting to refill.
                if (!entry.playing && queue.size() < kStartSamples) continue;
                entry.playing = queue.size() >= static_cast<size_t>(kSamples);
                size_t n = std::min<size_t>(queue.size(), kSamples);
                // Muted users' audio is taken and dropped, so it does not pile up and play late on unmuting.
                if (!mutedUsers_.count(user))
                    for (size_t i = 0; i < n; ++i) sum[i] += queue[i];
                queue.erase(queue.begin(), queue.begin() + n);
            }
            RunEngineStep("a block of the mix", [&] { callback = mixCallback_; });
        }
        // Whole-output muting zeroes the block, but the queues above have already been drained.
        const int volume = muted_ ? 0 : volume_.load();
        for (int i = 0; i < kSamples; ++i)
            block[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i] * volume / 100, -32768, 32767));
        if (stream_) {
            // The blocking write paces the loop, and underflow is tolerated. Any other error
            // switches to the silent device for good, and next restarts from now so clock pacing
            // does not try to catch up on lost time.
            PaError error = Pa_WriteStream(AsStream(stream_.load()), block.data(), kAudioBlockFrames);
            if (error != paNoError && error != paOutputUnderflowed) {
                platform::TraceFormat("media: speaker write failed (%s), playing into the silent device",
                                      Pa_GetErrorText(error));
                Pa_CloseStream(AsStream(stream_.load()));
                stream_ = nullptr;
                next = std::chrono::steady_clock::now();
            }
        } else {
            // Sleeping until an absolute time keeps rounding from adding up. A 20 ms block at 32
            // kHz is 640 frames, giving 1000*640/32000 = 20 ms.
            next += std::chrono::milliseconds(1000 * kAudioBlockFrames / kAudioSampleRate);
            std::this_thread::sleep_until(next);
        }
        // The callback gets the played block outside mu_, after the device write or sleep.
        if (callback) RunEngineStep("a block of the mix", [&] { callback(block.data(), kAudioBlockFrames); });
    }
}

}  // namespace media
