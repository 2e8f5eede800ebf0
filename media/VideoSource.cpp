/*
 * Opens cameras as VideoSource objects: a synthetic test-pattern generator paced by a timer, and
 * V4L2 devices read through libavdevice, then decoded and scaled to the asked size.
 * OpenVideoSource checks the size and frame rate and picks the source by a name of the form
 * ListCameraNames produces. Each source runs its own thread from Start and hands every BGRX frame,
 * with a StampClockMs stamp, to the callback inside RunEngineStep. Stop sets a stop flag and joins
 * that thread, and Start stops any earlier thread first, so a second Start replaces the thread
 * instead of adding one.
 */
#include "media/VideoSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/EngineStep.h"
#include "media/FfmpegHandles.h"
#include "media/MediaDevices.h"
#include "media/TestPattern.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace media {
namespace {

// One pixel buffer is reused for every frame and redrawn on the next one, so a callback that needs
// the pixels later must copy them.
class TestPatternSource : public VideoSource {
  public:
    TestPatternSource(int width, int height, int fps)
        : width_(width), height_(height), fps_(fps), pixels_(static_cast<size_t>(width) * height * 4) {}
    ~TestPatternSource() override { Stop(); }

    bool Start(VideoFrameCallback callback) override {
        Stop();
        stop_ = false;
        thread_ = platform::StartThread([this, callback = std::move(callback)] { Run(callback); });
        return true;
    }

    // stop_ is set under the mutex so the wait_until predicate in Run cannot miss it. The notify
    // wakes the timed wait at once instead of after up to one frame period.
    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void Run(const VideoFrameCallback& callback) {
        const auto period = std::chrono::microseconds(1000000 / fps_);
        auto next = std::chrono::steady_clock::now();
        for (int64_t frame = 0;; ++frame) {
            {
                std::unique_lock<std::mutex> lock(mu_);
                if (cv_.wait_until(lock, next, [this] { return stop_; })) return;
            }
            RunEngineStep("a camera frame", [&] {
                uint32_t stamp = StampClockMs();
                DrawTestPattern(pixels_.data(), width_, height_, frame, stamp, std::time(nullptr));
                callback(pixels_.data(), width_, height_, stamp);
            });
            next += period;
            // After a stall (a suspended machine, a slow callback) go on from now instead of catching up.
            auto now = std::chrono::steady_clock::now();
            // At 15 fps the period is about 66.7 ms. After a 1 s stall, next lies about 933 ms
            // behind, so it is reset to now and one frame follows at once instead of a burst of
            // about 15. A lag under one period is kept and caught up.
            if (next < now - period) next = now;
        }
    }

    const int width_, height_, fps_;
    std::vector<uint8_t> pixels_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// A V4L2 camera read through libavdevice; frames are converted and scaled to the asked size.
class V4l2Source : public VideoSource {
  public:
    V4l2Source(std::string device, int width, int height, int fps)
        : device_(std::move(device)), width_(width), height_(height), fps_(fps) {}
    ~V4l2Source() override { Stop(); }

    // Must succeed before Start, which refuses to run without input_. OpenVideoSource discards the
    // object when this fails partway.
    bool Open() {
        const AVInputFormat* format = av_find_input_format("video4linux2");
        if (!format) return false;
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) return false;
        // libavformat calls this during blocking operations and gives up when it returns nonzero.
        // That lets Stop end a read that is waiting on the device.
        raw->interrupt_callback = {&V4l2Source::Interrupt, this};
        AVDictionary* options = nullptr;
        av_dict_set(&options, "framerate", std::to_string(fps_).c_str(), 0);
        // On failure avformat_open_input frees the context itself, so raw is not released here.
        int error = avformat_open_input(&raw, device_.c_str(), format, &options);
        av_dict_free(&options);
        if (error < 0) {
            platform::TraceFormat("media: camera %s cannot be opened: %s", device_.c_str(), AvErrorText(error).c_str());
            return false;
        }
        // From here input_ owns the context, so every later early return still releases it.
        input_.reset(raw);
        int stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        stream_ = stream;
        const AVCodec* codec = avcodec_find_decoder(raw->streams[stream]->codecpar->codec_id);
        if (!codec) return false;
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), raw->streams[stream]->codecpar) < 0 ||
            avcodec_open2(decoder_.get(), codec, nullptr) < 0)
            return false;
        return true;
    }

    bool Start(VideoFrameCallback callback) override {
        Stop();
        if (!input_) return false;
        stop_ = false;
        thread_ = platform::StartThread([this, callback = std::move(callback)] { Run(callback); });
        return true;
    }

    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    static int Interrupt(void* self) { return static_cast<V4l2Source*>(self)->stop_ ? 1 : 0; }

    // sws_getCachedContext keeps the scaler while the decoded size and pixel format stay the same,
    // and rebuilds it when they change.
    void Run(const VideoFrameCallback& callback) {
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
        SwsContext* scaler = nullptr;
        while (!stop_) {
            int error = av_read_frame(input_.get(), packet.get());
            // The device has no frame ready yet; the read is retried after 5 ms.
            if (error == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Any other error ends the thread, including the abort caused by Interrupt after Stop.
            // The trace is written only when no stop was asked for.
            if (error < 0) {
                if (!stop_)
                    platform::TraceFormat("media: camera %s stopped delivering: %s", device_.c_str(),
                                          AvErrorText(error).c_str());
                break;
            }
            // Packets of other streams, and packets the decoder refuses, are skipped, but each
            // packet is still unreferenced below. All frames the packet yields are handed out.
            if (packet->stream_index == stream_ && avcodec_send_packet(decoder_.get(), packet.get()) >= 0) {
                while (avcodec_receive_frame(decoder_.get(), frame.get()) >= 0) {
                    uint32_t stamp = StampClockMs();
                    scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                                  static_cast<AVPixelFormat>(frame->format), width_, height_,
                                                  AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    if (!scaler) break;
                    RunEngineStep("a camera frame", [&] {
                        ScaleToPackedBgrx(scaler, frame->data, frame->linesize, frame->height, width_, height_,
                                          &pixels);
                        callback(pixels.data(), width_, height_, stamp);
                    });
                    av_frame_unref(frame.get());
                }
            }
            av_packet_unref(packet.get());
        }
        // scaler is still null when no frame was decoded, which sws_freeContext accepts.
        sws_freeContext(scaler);
    }

    const std::string device_;
    const int width_, height_, fps_;
    InputPtr input_;
    CodecPtr decoder_;
    int stream_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Accepts a bare /dev path or the "description (/dev/videoN)" form. For "USB cam (/dev/video2)",
// open is 7 and the substring from 9 of length 11 is "/dev/video2". Anything else gives an empty
// path.
std::string DevicePathOf(const std::string& name) {
    if (name.rfind("/dev/", 0) == 0) return name;
    size_t open = name.rfind(" (/dev/");
    if (open == std::string::npos || name.back() != ')') return std::string();
    return name.substr(open + 2, name.size() - open - 3);
}

}  // namespace

std::vector<std::string> ListCameraNames() {
    EnsureFfmpegReady();
    std::vector<std::string> names;
    if (GetDeviceSettings().testDevices) names.push_back(kTestPatternCameraName);
    const AVInputFormat* format = av_find_input_format("video4linux2");
    AVDeviceInfoList* list = nullptr;
    if (format && avdevice_list_input_sources(format, nullptr, nullptr, &list) >= 0 && list) {
        for (int i = 0; i < list->nb_devices; ++i) {
            const AVDeviceInfo* device = list->devices[i];
            // A device that lists no media types is kept as a possible camera.
            bool hasVideo = device->nb_media_types == 0;
            for (int t = 0; t < device->nb_media_types; ++t)
                hasVideo = hasVideo || device->media_types[t] == AVMEDIA_TYPE_VIDEO;
            if (!hasVideo || !device->device_name) continue;
            std::string description = device->device_description ? device->device_description : "camera";
            names.push_back(description + " (" + device->device_name + ")");
        }
    }
    avdevice_free_list_devices(&list);
    return names;
}

std::unique_ptr<VideoSource> OpenVideoSource(const std::string& name, int width, int height, int fps) {
    EnsureFfmpegReady();
    // Sizes must be even and between 64 x 48 and 4096 x 4096; 64 x 48 is also the smallest size
    // DrawTestPattern takes.
    if (width < 64 || height < 48 || width > 4096 || height > 4096 || width % 2 || height % 2) {
        platform::TraceFormat("media: camera size %dx%d refused", width, height);
        return nullptr;
    }
    // An out-of-range frame rate is not refused but replaced by 15.
    if (fps < 1 || fps > 60) fps = 15;
    if (name == kTestPatternCameraName) {
        // The synthetic camera opens only while the settings enable test devices, the same
        // condition that lists it.
        if (!GetDeviceSettings().testDevices) return nullptr;
        return std::make_unique<TestPatternSource>(width, height, fps);
    }
    std::string path = DevicePathOf(name);
    if (path.empty()) {
        platform::TraceFormat("media: no camera named \"%s\"", name.c_str());
        return nullptr;
    }
    auto source = std::make_unique<V4l2Source>(path, width, height, fps);
    if (!source->Open()) return nullptr;
    return source;
}

}  // namespace media
