/*
 * Lists sound devices for one direction. The test tone comes first, for capture when the settings
 * enable it. Then come the PortAudio devices with channels in that direction, and the silent
 * device only when the list would otherwise be empty.
 */
#include "media/CNormalAudioHelper.h"

#include <portaudio.h>

#include "media/MediaDevices.h"

namespace {

std::vector<std::string> ListDevices(bool capture) {
    std::vector<std::string> names;
    media::DeviceSettings settings = media::GetDeviceSettings();
    if (capture && settings.testDevices) names.push_back(kTestToneDeviceName);
    if (settings.systemAudio && media::EnsurePortAudioReady()) {
        int count = Pa_GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || !info->name) continue;
            // Input channels count for capture, output channels for playback.
            int channels = capture ? info->maxInputChannels : info->maxOutputChannels;
            if (channels > 0) names.push_back(info->name);
        }
    }
    if (names.empty()) names.push_back(kSilentAudioDeviceName);
    return names;
}

}  // namespace

std::vector<std::string> CNormalAudioHelper::GetCaptureDevices() const { return ListDevices(true); }
std::vector<std::string> CNormalAudioHelper::GetPlaybackDevices() const { return ListDevices(false); }
