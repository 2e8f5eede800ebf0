/*
 * Holds the process-wide device settings behind a mutex and runs FFmpeg's and PortAudio's one-time
 * set-up, each in its own std::call_once, so the first caller from any thread does the work and
 * concurrent callers wait for it. FFmpeg's log is routed into the trace, keeping only error-level
 * messages.
 */
#include "media/MediaDevices.h"

#include <portaudio.h>

#include <cstdarg>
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

// Read and written only under g_settingsMutex; GetDeviceSettings hands back a copy, so a caller
// never sees a half-written value.
std::mutex g_settingsMutex;
DeviceSettings g_settings;

// FFmpeg's own messages go into the trace (and so into the log) instead of stderr.
void TraceFfmpegLog(void* object, int level, const char* format, va_list args) {
    // Higher levels are less severe, so warnings and chatter are dropped here as well as by the
    // level set in EnsureFfmpegReady.
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int prefix = 1;
    if (av_log_format_line2(object, level, format, args, line, sizeof line, &prefix) < 0) return;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) platform::Trace("media: ffmpeg: " + text);
}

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
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(&TraceFfmpegLog);
        avformat_network_init();
        avdevice_register_all();
    });
}

bool EnsurePortAudioReady() {
    static std::once_flag once;
    // A failed Pa_Initialize is remembered: later calls return false without retrying.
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
