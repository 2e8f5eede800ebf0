/*
 * Provides the notify recorders that the media tests attach to engines, and a polling wait for
 * conditions. VideoRecorder keeps the size, user and pattern checks of the latest frame under its
 * mutex. AudioRecorder appends each block as 16-bit samples and reads them as interleaved stereo,
 * with the left channel at even indexes. Tests usually call Reset, wait, and then read Bytes,
 * Level, Peak or Pitch, all of which lock the same mutex as the notify calls.
 */
#pragma once
// Notify recorders and waiting helpers shared by the media tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/MediaNotify.h"
#include "media/TestPattern.h"

using namespace std::chrono_literals;

inline bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so a zero timeout still evaluates it once, and
    // a condition that is already true returns at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class VideoRecorder : public IVideoPlayDataNotify {
  public:
    void OnVideoPlayData(int user, const uint8_t* pixels, int length, int width, int height) override {
        std::lock_guard<std::mutex> lock(mu);
        ++frames;
        lastUser = user;
        lastLength = length;
        lastWidth = width;
        lastHeight = height;
        uint32_t stamp = 0;
        // Overwritten on every frame, so the flag describes only the latest frame.
        stamped = media::ReadTestPatternStamp(pixels, width, height, &stamp);
        // The red mark at (8, 20) and the blue one at (24, 20), as blue, green, red bytes.
        if (width >= 32 && height >= 28) {
            // Byte offset is (row * width + column) * 4; for example, column 24 of width 320 gives
            // (row * 320 + 24) * 4, with index 0 blue and index 2 red.
            const uint8_t* red = pixels + (static_cast<size_t>(media::kTestPatternMarkTop + 8) * width + 8) * 4;
            const uint8_t* blue = pixels + (static_cast<size_t>(media::kTestPatternMarkTop + 8) * width + 24) * 4;
            coloursInPlace = red[2] > 180 && red[0] < 80 && blue[0] > 180 && blue[2] < 80;
        }
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mu);
        return frames;
    }
    std::mutex mu;
    int frames = 0, lastUser = -1, lastLength = 0, lastWidth = 0, lastHeight = 0;
    bool stamped = false, coloursInPlace = false;
};

// Keeps the PCM it gets, and its level and pitch.
class AudioRecorder : public IAudioPlayDataNotify, public IAudioCapDataNotify {
  public:
    void OnAudioPlayData(int user, const uint8_t* data, int length) override {
        lastUser = user;
        Add(data, length);
    }
    void OnAudioCapData(const uint8_t* data, int length) override { Add(data, length); }

    void Reset() {
        std::lock_guard<std::mutex> lock(mu);
        samples.clear();
        oddLength = false;
    }
    size_t Bytes() {
        std::lock_guard<std::mutex> lock(mu);
        // Counts whole samples only: an odd trailing byte dropped in Add is not counted.
        return samples.size() * 2;
    }
    // Root mean square of the left channel, 0..1.
    double Level() {
        std::lock_guard<std::mutex> lock(mu);
        if (samples.size() < 2) return 0;
        double sum = 0;
        // Sums the even indexes (left channel) only, then divides by the frame count, so a
        // trailing unpaired sample is ignored.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / (samples.size() / 2)) / 32768.0;
    }
    // Largest magnitude of any sample, 0..1: unlike the level, gaps in playback do not lower it.
    double Peak() {
        std::lock_guard<std::mutex> lock(mu);
        int peak = 0;
        for (int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
        return peak / 32768.0;
    }
    // Frequency of the left channel from its rising zero crossings, taking 32,000 frames per second.
    double Pitch() {
        std::lock_guard<std::mutex> lock(mu);
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = 2; i + 1 < samples.size(); i += 2)
            if (samples[i - 2] < 0 && samples[i] >= 0) {
                if (!crossings) first = i / 2;
                last = i / 2;
                ++crossings;
            }
        if (crossings < 2) return 0;
        // A 440 Hz tone gives about one rising crossing every 72.7 frames, so 441 crossings
        // spanning 32,000 frames give 440 * 32000 / 32000 = 440.
        return (crossings - 1) * 32000.0 / double(last - first);
    }
    std::mutex mu;
    std::vector<int16_t> samples;
    // Atomic because OnAudioPlayData writes it outside the mutex.
    std::atomic<int> lastUser{-1};
    bool oddLength = false;

  private:
    void Add(const uint8_t* data, int length) {
        std::lock_guard<std::mutex> lock(mu);
        // Flags blocks that are not whole stereo 16-bit frames; the flag stays set until Reset.
        if (length % 4) oddLength = true;
        size_t at = samples.size();
        samples.resize(at + length / 2);
        std::memcpy(samples.data() + at, data, length / 2 * 2);
    }
};
