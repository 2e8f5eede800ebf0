/*
 * Delivers microphone blocks to a callback on a thread of its own. The constructor picks the kind:
 * a tone when the test devices are on, the default PortAudio input when it opens, and silence
 * otherwise. Run either reads the device, which blocks and so paces the loop, or generates tone or
 * silence paced by the clock. A device that fails to start or to read turns the source into
 * silence.
 */
#include "media/AudioSource.h"

#include <portaudio.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "media/EngineStep.h"
#include "media/MediaDevices.h"
#include "media/MediaNotify.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace media {
namespace {

constexpr double kToneHz = 440.0;
// The peak is 32767 * 0.25, about 8,191.
constexpr double kToneLevel = 0.25;

}  // namespace

// With test devices on, the tone is used without opening any device, even when system audio is
// available.
AudioSource::AudioSource() {
    DeviceSettings settings = GetDeviceSettings();
    if (settings.testDevices) {
        kind_ = Kind::Tone;
        return;
    }
    if (!settings.systemAudio || !EnsurePortAudioReady()) return;
    PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice) return;
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = kAudioChannels;
    input.sampleFormat = paInt16;
    input.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaStream* stream = nullptr;
    PaError error =
        Pa_OpenStream(&stream, &input, nullptr, kAudioSampleRate, kAudioBlockFrames, paClipOff, nullptr, nullptr);
    if (error != paNoError) {
        platform::TraceFormat("media: microphone unavailable (%s), sending silence", Pa_GetErrorText(error));
        return;
    }
    stream_ = stream;
    kind_ = Kind::Device;
}

AudioSource::~AudioSource() {
    Stop();
    if (stream_) Pa_CloseStream(static_cast<PaStream*>(stream_));
}

// Always returns true. A call while the thread runs keeps the first callback and ignores the new
// one.
bool AudioSource::Start(AudioBlockCallback callback) {
    if (thread_.joinable()) return true;
    if (stream_ && Pa_StartStream(static_cast<PaStream*>(stream_)) != paNoError) {
        platform::Trace("media: microphone does not start, sending silence");
        Pa_CloseStream(static_cast<PaStream*>(stream_));
        stream_ = nullptr;
        kind_ = Kind::Silence;
    }
    stop_ = false;
    thread_ = platform::StartThread([this, callback = std::move(callback)] { Run(callback); });
    return true;
}

void AudioSource::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_ && Pa_IsStreamActive(static_cast<PaStream*>(stream_)) == 1)
        Pa_StopStream(static_cast<PaStream*>(stream_));
}

// sample keeps counting across blocks, so the tone's phase continues from one block to the next. A
// failed read switches to silence for good, and next restarts from now; the stream stays open
// until the destructor.
void AudioSource::Run(const AudioBlockCallback& callback) {
    std::vector<int16_t> block(kAudioBlockFrames * kAudioChannels);
    auto next = std::chrono::steady_clock::now();
    int64_t sample = 0;
    while (!stop_) {
        if (kind_ == Kind::Device) {
            PaError error = Pa_ReadStream(static_cast<PaStream*>(stream_), block.data(), kAudioBlockFrames);
            if (error != paNoError && error != paInputOverflowed) {
                platform::TraceFormat("media: microphone read failed: %s", Pa_GetErrorText(error));
                kind_ = Kind::Silence;
                next = std::chrono::steady_clock::now();
                continue;
            }
        } else {
            next += std::chrono::milliseconds(1000 * kAudioBlockFrames / kAudioSampleRate);
            std::this_thread::sleep_until(next);
            for (int i = 0; i < kAudioBlockFrames; ++i, ++sample) {
                int16_t value = 0;
                if (kind_ == Kind::Tone)
                    value = static_cast<int16_t>(32767 * kToneLevel *
                                                 std::sin(2 * M_PI * kToneHz * sample / kAudioSampleRate));
                // The same mono value goes into both interleaved channels of each frame.
                block[i * 2] = block[i * 2 + 1] = value;
            }
        }
        RunEngineStep("a microphone block", [&] { callback(block.data(), kAudioBlockFrames); });
    }
}

}  // namespace media
