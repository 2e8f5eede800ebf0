#pragma once
// Process-wide device choices of the media engine and the camera and audio helpers, handed in by the
// program (it reads them from its settings). The engine's own set-up (network, audio system) runs once, on
// first use, from whichever thread comes first.

#include <string>

namespace media {

struct DeviceSettings {
    // Lists a synthetic camera (a moving test pattern with a clock) first among the cameras, and makes the
    // microphone a steady tone, so machines without devices can still send.
    bool testDevices = false;
    // false: audio input and output use the silent device even when the system has sound devices.
    bool systemAudio = true;
};

void SetDeviceSettings(const DeviceSettings& settings);
DeviceSettings GetDeviceSettings();

// The name under which the synthetic camera is listed and opened.
inline constexpr char kTestPatternCameraName[] = "lanternhall test pattern";

// Runs avformat_network_init and avdevice_register_all once per process.
void EnsureFfmpegReady();
// Runs Pa_Initialize once per process; false when PortAudio has no working host API.
bool EnsurePortAudioReady();
// FFmpeg's text for an error code.
std::string AvErrorText(int error);

}  // namespace media
