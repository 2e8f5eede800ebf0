#pragma once
// Cameras for the settings dialog and the engine: lists them and runs one as a preview. Frames reach the
// IVideoCaptureNotify on the camera's thread as packed 24-bit pictures of the connected size.

#include <memory>
#include <string>
#include <vector>

#include "media/MediaNotify.h"

namespace media {
class VideoSource;
}

// One entry of the device list: the camera's name (zero-terminated, at most 127 bytes), then the next entry.
struct VideoDeviceEntry {
    char name[128];
    VideoDeviceEntry* next;
};

class CNormalCameraHelper {
  public:
    static constexpr int kDeviceKindCamera = 1;

    CNormalCameraHelper();
    ~CNormalCameraHelper();
    CNormalCameraHelper(const CNormalCameraHelper&) = delete;
    CNormalCameraHelper& operator=(const CNormalCameraHelper&) = delete;

    // The cameras present (kind 1; other kinds give none). The list belongs to the helper and stays valid until
    // the next call, UninitDevice or the helper's end. Null when there is no camera.
    VideoDeviceEntry* getDeviceList(int kind);

    // Opens the named camera for a preview of width x height; 0 on success, -1 otherwise.
    int Connect(const char* deviceName, IVideoCaptureNotify* notify, int width = 320, int height = 240);
    int StartCapture();
    int StopCapture();
    // Stops and closes the camera and frees the device list.
    void UninitDevice();

  private:
    std::vector<VideoDeviceEntry> entries_;
    std::unique_ptr<media::VideoSource> source_;
    IVideoCaptureNotify* notify_ = nullptr;
    std::vector<uint8_t> packed_;
};
