#pragma once
// Cameras: the synthetic test pattern and V4L2 devices (through libavdevice). A source delivers BGRX frames
// of the size it was opened with, on its own thread, between Start and Stop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

using VideoFrameCallback = std::function<void(const uint8_t* bgrx, int width, int height, uint32_t stampMs)>;

class VideoSource {
  public:
    virtual ~VideoSource() = default;
    virtual bool Start(VideoFrameCallback callback) = 0;
    // Returns once the last callback has returned.
    virtual void Stop() = 0;
};

// The names of the cameras present: the synthetic camera first when the settings turn it on, then the V4L2
// devices as "description (/dev/videoN)".
std::vector<std::string> ListCameraNames();

// Opens a camera by a name of ListCameraNames (a bare device path works too); null when it cannot be opened.
std::unique_ptr<VideoSource> OpenVideoSource(const std::string& name, int width, int height, int fps);

}  // namespace media
