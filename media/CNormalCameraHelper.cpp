/*
 * Lists cameras into linked fixed-size entries and runs one camera as a preview, packing each BGRX
 * frame to 3-byte pixels for the notify. Connect must precede StartCapture, and the destructor
 * stops the camera before `this` goes away.
 */
#include "media/CNormalCameraHelper.h"

#include <cstring>

#include "media/VideoSource.h"

namespace {

// Cuts at a character boundary, keeping the " (/dev/...)" end that opens the device.
std::string FitName(const std::string& name, size_t capacity) {
    if (name.size() < capacity) return name;
    std::string suffix;
    size_t open = name.rfind(" (/dev/");
    // The device suffix is kept only when shorter than half the buffer; a capacity of 128 keeps a
    // suffix of at most 63 bytes.
    if (open != std::string::npos && name.size() - open < capacity / 2) suffix = name.substr(open);
    // One byte is left for the terminator, and the loop backs off over UTF-8 continuation bytes so
    // no character is split. A 200-byte name with a 20-byte suffix keeps at most 107 bytes plus
    // the suffix.
    size_t keep = capacity - 1 - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + suffix;
}

}  // namespace

CNormalCameraHelper::CNormalCameraHelper() = default;

CNormalCameraHelper::~CNormalCameraHelper() { UninitDevice(); }

VideoDeviceEntry* CNormalCameraHelper::getDeviceList(int kind) {
    entries_.clear();
    if (kind != kDeviceKindCamera) return nullptr;
    std::vector<std::string> names = media::ListCameraNames();
    entries_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = FitName(names[i], sizeof entries_[i].name);
        std::memset(entries_[i].name, 0, sizeof entries_[i].name);
        std::memcpy(entries_[i].name, name.data(), name.size());
        // Entries point into `entries_`, so the chain is valid until the vector is cleared or
        // refilled.
        entries_[i].next = i + 1 < names.size() ? &entries_[i + 1] : nullptr;
    }
    return entries_.empty() ? nullptr : entries_.data();
}

int CNormalCameraHelper::Connect(const char* deviceName, IVideoCaptureNotify* notify, int width, int height) {
    StopCapture();
    source_.reset();
    notify_ = notify;
    if (!deviceName) return -1;
    source_ = media::OpenVideoSource(deviceName, width, height, 15);
    return source_ ? 0 : -1;
}

int CNormalCameraHelper::StartCapture() {
    if (!source_) return -1;
    bool started = source_->Start([this](const uint8_t* bgrx, int width, int height, uint32_t) {
        if (!notify_) return;
        const size_t pixels = static_cast<size_t>(width) * height;
        packed_.resize(pixels * 3);
        // Drops the fourth byte of each pixel, so 320×240 becomes 230400 bytes; `packed_` is
        // reused across frames.
        for (size_t i = 0; i < pixels; ++i) std::memcpy(&packed_[i * 3], &bgrx[i * 4], 3);
        notify_->OnVideoCaptureData(packed_.data(), static_cast<int>(packed_.size()), width, height);
    });
    return started ? 0 : -1;
}

int CNormalCameraHelper::StopCapture() {
    if (source_) source_->Stop();
    return 0;
}

void CNormalCameraHelper::UninitDevice() {
    StopCapture();
    source_.reset();
    notify_ = nullptr;
    entries_.clear();
}
