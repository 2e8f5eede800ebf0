#pragma once
// The sound devices the settings dialog lists: capture and playback devices by name, through PortAudio. When
// the system has none, the silent device stands in, so there is always one entry.

#include <string>
#include <vector>

inline constexpr char kSilentAudioDeviceName[] = "silent device";
inline constexpr char kTestToneDeviceName[] = "lanternhall test tone";

class CNormalAudioHelper {
  public:
    std::vector<std::string> GetCaptureDevices() const;
    std::vector<std::string> GetPlaybackDevices() const;
};
