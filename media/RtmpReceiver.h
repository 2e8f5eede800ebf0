#pragma once
// Plays one user's stream from an RTMP relay on its own thread and hands out what it decodes: video as BGRX
// frames of the sender's size up to kMaxFrameWidth x kMaxFrameHeight (larger frames are dropped with a trace,
// the stream is kept), audio as 32 kHz 16-bit stereo PCM. A stream that is absent, stalls or ends is
// waited for: the receiver reconnects by itself until it is stopped. Every network call runs under a deadline,
// so Stop returns promptly even while connecting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/RtmpUrl.h"

namespace media {

constexpr int kMaxFrameWidth = 1920;
constexpr int kMaxFrameHeight = 1080;

class RtmpReceiver {
  public:
    using VideoCallback = std::function<void(const uint8_t* bgrx, int length, int width, int height)>;
    using AudioCallback = std::function<void(const uint8_t* pcm, int length)>;

    RtmpReceiver(std::vector<RtmpTarget> targets, VideoCallback onVideo, AudioCallback onAudio);
    ~RtmpReceiver();
    RtmpReceiver(const RtmpReceiver&) = delete;
    RtmpReceiver& operator=(const RtmpReceiver&) = delete;

    void Start();
    // Returns once the thread has ended: no callback runs after it.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    int64_t VideoFrames() const { return videoFrames_; }
    int64_t Connects() const { return connects_; }

  private:
    struct Session;
    void Run();
    // false when the stream could not be opened; true when it was played until it ended or stalled.
    bool Play(const RtmpTarget& target, bool quiet);
    // Converts the frame just decoded (s.frame, of a stream of `type`) and hands it out.
    void HandOut(Session& s, int type, const RtmpTarget& target);
    static int Interrupt(void* self);
    void SetDeadline(std::chrono::milliseconds fromNow);
    bool WaitStop(std::chrono::milliseconds delay);

    const std::vector<RtmpTarget> targets_;
    VideoCallback onVideo_;
    AudioCallback onAudio_;

    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
    std::atomic<bool> stopFlag_{false};
    std::atomic<int64_t> deadlineNs_{0};
    std::atomic<int64_t> videoFrames_{0};
    std::atomic<int64_t> connects_{0};
};

}  // namespace media
