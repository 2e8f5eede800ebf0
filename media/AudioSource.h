#pragma once
// The microphone: PortAudio's default input device, a steady tone when the test devices are on, or silence
// when there is no input device. Delivers 20 ms blocks of 32 kHz 16-bit stereo PCM on its own thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace media {

using AudioBlockCallback = std::function<void(const int16_t* stereo, int frames)>;

class AudioSource {
  public:
    enum class Kind { Device, Tone, Silence };

    // Picks the kind from the device settings and what the system offers.
    AudioSource();
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    bool Start(AudioBlockCallback callback);
    void Stop();
    Kind kind() const { return kind_; }

  private:
    void Run(const AudioBlockCallback& callback);

    Kind kind_ = Kind::Silence;
    void* stream_ = nullptr;  // PaStream
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace media
