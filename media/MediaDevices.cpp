#include "media/MediaDevices.h"

#include <portaudio.h>

#include <mutex>

#include "platform/trace.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace media {
namespace {

std::mutex g_settingsMutex;
DeviceSettings g_settings;

}  // namespace

void SetDeviceSettings(const DeviceSettings& settings) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

DeviceSettings GetDeviceSettings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

void EnsureFfmpegReady() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library's own chatter would go to stderr; failures are traced by the engine instead.
        av_log_set_level(AV_LOG_ERROR);
        avformat_network_init();
        avdevice_register_all();
    });
}

bool EnsurePortAudioReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        PaError error = Pa_Initialize();
        ready = error == paNoError;
        if (!ready) platform::TraceFormat("media: audio system unavailable: %s", Pa_GetErrorText(error));
    });
    return ready;
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace media
