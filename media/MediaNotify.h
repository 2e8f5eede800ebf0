#pragma once
// The callbacks through which the engine hands decoded and captured media to the windows. They are called on
// the engine's own threads, with no lock of the engine held; an implementation may attach and detach streams
// of the engine that called it, but must not call its other operations, nor wait for a thread that may be
// detaching it (post to the window instead of sending). CMediaCoreMgr.h gives the lock order.
// Pixels are 32-bit BGRX rows (blue, green, red, unused), width * 4 bytes each, top row first.
// Audio is 16-bit signed little-endian PCM, two interleaved channels, 32,000 frames per second.

#include <cstdint>

class IVideoPlayDataNotify {
  public:
    virtual ~IVideoPlayDataNotify() = default;
    // user is the sender's id, or 0 for the local camera.
    virtual void OnVideoPlayData(int user, const uint8_t* pixels, int length, int width, int height) = 0;
};

class IAudioCapDataNotify {
  public:
    virtual ~IAudioCapDataNotify() = default;
    virtual void OnAudioCapData(const uint8_t* data, int length) = 0;
};

class IAudioPlayDataNotify {
  public:
    virtual ~IAudioPlayDataNotify() = default;
    // user is the sender's id; 0 for the mixed block that went to the audio output.
    virtual void OnAudioPlayData(int user, const uint8_t* data, int length) = 0;
};

// Frames of a camera helper's preview: packed 24-bit rows (blue, green, red), width * 3 bytes each.
class IVideoCaptureNotify {
  public:
    virtual ~IVideoCaptureNotify() = default;
    virtual void OnVideoCaptureData(const uint8_t* pixels, int length, int width, int height) = 0;
};

namespace media {
constexpr int kAudioSampleRate = 32000;
constexpr int kAudioChannels = 2;
constexpr int kAudioBlockFrames = 640;  // 20 ms: the block size of capture and playback
constexpr int kMediaTypeAudio = 1;
constexpr int kMediaTypeVideo = 2;
}  // namespace media
