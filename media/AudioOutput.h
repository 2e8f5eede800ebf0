#pragma once
// Plays the mix of all received users: PortAudio's default output device, or a silent device that consumes
// the mix at the same pace when there is none. Each user has a short queue; the mix is taken every 20 ms on
// the output's own thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace media {

class AudioOutput {
  public:
    using MixCallback = std::function<void(const int16_t* stereo, int frames)>;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void Start();
    void Stop();
    // Callable from any thread while the output thread may give the device up.
    bool SilentDevice() const { return stream_.load() == nullptr; }

    // 32 kHz stereo 16-bit PCM of one user. Callable from any thread.
    void Write(int user, const uint8_t* pcm, int length);
    void Forget(int user);
    void SetMuted(bool muted) { muted_ = muted; }
    void SetUserMuted(int user, bool muted);
    void SetVolume(int percent);  // 0..100
    // Called with every block that was played (after volume and muting), on the output thread.
    void SetMixCallback(MixCallback callback);

  private:
    void Run();

    // PaStream; cleared by the output thread when the device fails, read by SilentDevice from any thread.
    std::atomic<void*> stream_{nullptr};
    std::mutex mu_;
    struct Queue {
        std::deque<int16_t> samples;
        bool playing = false;  // false while refilling after running dry
    };
    std::map<int, Queue> queues_;
    std::set<int> mutedUsers_;
    MixCallback mixCallback_;
    std::atomic<bool> muted_{false};
    std::atomic<int> volume_{100};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace media
