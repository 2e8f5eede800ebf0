#pragma once
// Publishes one user's camera and microphone to an RTMP relay: H.264 (libx264, ultrafast, zero latency, one
// keyframe per second, no B-frames) and AAC at 32 kHz in FLV. Frames and audio blocks are queued by the
// capture threads and encoded and sent on the publisher's own thread, which connects, and reconnects after a
// failure, by itself. Every network call runs under a deadline, so Stop returns promptly.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/RtmpUrl.h"

namespace media {

class RtmpPublisher {
  public:
    // targets: the addresses to try in turn (the room's first and second RTMP address); width, height and fps
    // of the encoded video (frames of another size are scaled).
    RtmpPublisher(std::vector<RtmpTarget> targets, int width, int height, int fps);
    ~RtmpPublisher();
    RtmpPublisher(const RtmpPublisher&) = delete;
    RtmpPublisher& operator=(const RtmpPublisher&) = delete;

    void Start();
    void Stop();

    // Callable from any thread; never blocks on the network. Old entries are dropped when the queue is full.
    void PushVideo(const uint8_t* bgrx, int width, int height);
    void PushAudio(const int16_t* stereo, int frames);

    bool Connected() const { return connected_; }
    int64_t VideoFramesSent() const { return videoFramesSent_; }

  private:
    struct Item {
        bool video = false;
        std::vector<uint8_t> data;
        int width = 0, height = 0;
        std::chrono::steady_clock::time_point captured;
    };
    struct Session;

    void Run();
    bool Connect(Session& session, const RtmpTarget& target, bool quiet);
    bool SendVideo(Session& session, const Item& item);
    bool SendAudio(Session& session, const Item& item);
    bool Drain(Session& session, bool video);
    static int Interrupt(void* self);
    void SetDeadline(std::chrono::milliseconds fromNow);

    const std::vector<RtmpTarget> targets_;
    const int width_, height_, fps_;

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    bool stop_ = false;
    std::thread thread_;

    std::atomic<bool> stopFlag_{false};
    std::atomic<int64_t> deadlineNs_{0};
    std::atomic<bool> connected_{false};
    std::atomic<int64_t> videoFramesSent_{0};
};

}  // namespace media
