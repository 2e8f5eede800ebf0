/*
 * Runs one publishing thread per object: capture threads copy frames and audio blocks into a
 * bounded queue under mu_. Run swaps the whole queue out, connects when it has no Session, and
 * otherwise encodes each item and writes its packets straight to the FLV output. A failed connect
 * moves on to the next target after a growing delay; a failed send drops the Session and
 * reconnects. Every blocking FFmpeg call polls Interrupt, which gives up on stopFlag_ or on the
 * deadline set before each connect and write.
 */
#include "media/RtmpPublisher.h"

#include <algorithm>
#include <cstring>

#include "media/EngineStep.h"
#include "media/FfmpegHandles.h"
#include "media/MediaDevices.h"
#include "media/MediaNotify.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace media {
namespace {

// Deadlines for opening the connection and for each packet write; Interrupt aborts the FFmpeg call
// once they pass.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr auto kWriteTimeout = std::chrono::seconds(3);
constexpr auto kRetryDelay = std::chrono::milliseconds(500);
constexpr int kQuietFailures = 50;  // a relay that stays away is traced once per address, then every 50th try

// Waits longer after each failure in a row, up to 4 s, so an absent relay is not hammered.
std::chrono::milliseconds RetryDelay(int failures) {
    // failures 0 and 1 give 500 ms, 2 gives 1 s, 3 gives 2 s, and 4 or more stay at 4 s, the shift
    // being capped at 3.
    return kRetryDelay * (1 << std::min(failures > 0 ? failures - 1 : 0, 3));
}
// A slow connection drops its oldest pictures rather than falling ever further behind.
constexpr size_t kMaxQueuedVideo = 3;
constexpr size_t kMaxQueuedAudio = 50;  // one second
constexpr int kAudioBitRate = 48000;

using Clock = std::chrono::steady_clock;

}  // namespace

// Everything that lives for one connection: a new connection starts with fresh encoders, so the relay gets
// new sequence headers and a keyframe first.
struct RtmpPublisher::Session {
    OutputPtr output;
    CodecPtr video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    FramePtr videoFrame, audioFrame;
    PacketPtr packet;
    SwsPtr scaler;
    int scalerWidth = 0, scalerHeight = 0;
    Clock::time_point start;
    int64_t lastVideoPts = -1;
    // -1 until the first audio block sets it; after that it advances only by encoded frame sizes.
    int64_t nextAudioPts = -1;  // in samples
    std::vector<float> pendingAudio;
};

// Odd sizes are rounded down to even for 4:2:0 chroma, e.g. 641x361 becomes 640x360; an fps
// outside 1 to 60 becomes 15.
RtmpPublisher::RtmpPublisher(std::vector<RtmpTarget> targets, int width, int height, int fps)
    : targets_(std::move(targets)), width_(width & ~1), height_(height & ~1), fps_(fps < 1 || fps > 60 ? 15 : fps) {}

RtmpPublisher::~RtmpPublisher() { Stop(); }

void RtmpPublisher::Start() {
    Stop();
    EnsureFfmpegReady();
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = false;
        // Items from an earlier run are discarded, and stop_ is cleared under mu_ before the
        // thread starts so its first wait does not end at once.
        queue_.clear();
    }
    stopFlag_ = false;
    thread_ = platform::StartThread([this] { Run(); });
}

void RtmpPublisher::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under mu_ so a waiting Run cannot miss it between its predicate check and sleeping;
        // stopFlag_ is the lock-free copy Interrupt reads.
        stop_ = true;
    }
    stopFlag_ = true;
    cv_.notify_all();
    // Run may still spend up to 500 ms writing the trailer before this join returns.
    if (thread_.joinable()) thread_.join();
    connected_ = false;
}

void RtmpPublisher::PushVideo(const uint8_t* bgrx, int width, int height) {
    Item item;
    item.video = true;
    item.data.assign(bgrx, bgrx + static_cast<size_t>(width) * height * 4);
    item.width = width;
    item.height = height;
    item.captured = Clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
    // With three video items queued, the oldest video item is erased first; audio items are
    // untouched.
    size_t videos = std::count_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.video; });
    if (videos >= kMaxQueuedVideo)
        queue_.erase(std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.video; }));
    queue_.push_back(std::move(item));
    cv_.notify_all();
}

void RtmpPublisher::PushAudio(const int16_t* stereo, int frames) {
    Item item;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stereo);
    item.data.assign(bytes, bytes + static_cast<size_t>(frames) * kAudioChannels * 2);
    item.captured = Clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
    size_t audios = std::count_if(queue_.begin(), queue_.end(), [](const Item& i) { return !i.video; });
    if (audios >= kMaxQueuedAudio)
        queue_.erase(std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return !i.video; }));
    queue_.push_back(std::move(item));
    cv_.notify_all();
}

int RtmpPublisher::Interrupt(void* self) {
    auto* publisher = static_cast<RtmpPublisher*>(self);
    // Returning 1 makes the blocked FFmpeg call give up; deadlineNs_ holds steady_clock ticks, the
    // unit compared here.
    if (publisher->stopFlag_) return 1;
    return Clock::now().time_since_epoch().count() > publisher->deadlineNs_ ? 1 : 0;
}

void RtmpPublisher::SetDeadline(std::chrono::milliseconds fromNow) {
    deadlineNs_ = (Clock::now() + fromNow).time_since_epoch().count();
}

void RtmpPublisher::Run() {
    size_t targetIndex = 0;
    int failures = 0;
    Clock::time_point nextAttempt = Clock::now();
    std::unique_ptr<Session> session;
    while (true) {
        std::deque<Item> work;
        {
            std::unique_lock<std::mutex> lock(mu_);
            // While connected, wakes for new items or every 200 ms; otherwise sleeps until the
            // next connect attempt, ignoring pushes.
            if (session)
                cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_ || !queue_.empty(); });
            else
                cv_.wait_until(lock, nextAttempt, [this] { return stop_; });
            if (stop_) break;
            // Encoding and network writes then run without mu_ held, so pushes never wait on them.
            work.swap(queue_);
        }
        if (!session) {
            if (Clock::now() < nextAttempt || targets_.empty()) continue;
            const RtmpTarget& target = targets_[targetIndex % targets_.size()];
            // With two targets, failures 0, 1 and 50 give false and 2 to 49 give true.
            const bool quiet = failures >= static_cast<int>(targets_.size()) && failures % kQuietFailures != 0;
            bool connected = false;
            // Out of memory here leaves connected false, so it counts as a failed attempt.
            RunEngineStep("connecting a stream", [&] {
                session = std::make_unique<Session>();
                connected = Connect(*session, target, quiet);
            });
            if (!connected) {
                session.reset();
                ++targetIndex;
                ++failures;
                nextAttempt = Clock::now() + RetryDelay(failures);
                continue;
            }
            failures = 0;
            connected_ = true;
            platform::TraceFormat("media: publishing %s", target.url.c_str());
            continue;  // what was queued while connecting is older than the stream
        }
        bool ok = true;
        if (!RunEngineStep("sending a stream", [&] {
                for (const Item& item : work) {
                    // Timestamps count from session->start, so items captured before it are
                    // skipped rather than sent with negative times.
                    if (item.captured < session->start) continue;
                    ok = item.video ? SendVideo(*session, item) : SendAudio(*session, item);
                    if (!ok) break;
                }
            }))
            ok = false;
        if (!ok) {
            if (!stopFlag_) platform::Trace("media: publishing interrupted, reconnecting");
            session.reset();
            connected_ = false;
            // After a broken stream the wait is the base 500 ms, since failures was reset by the
            // last successful connect.
            nextAttempt = Clock::now() + kRetryDelay;
        }
    }
    if (session && session->output) {
        // A clean end tells the relay at once that the stream is over.
        stopFlag_ = false;
        SetDeadline(std::chrono::milliseconds(500));
        av_write_trailer(session->output.get());
    }
    connected_ = false;
}

bool RtmpPublisher::Connect(Session& s, const RtmpTarget& target, bool quiet) {
    // Frames captured while the connection is being made are sent afterwards with small positive
    // times.
    s.start = Clock::now();
    s.packet.reset(av_packet_alloc());

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!h264 || !aac) {
        platform::Trace("media: the H.264 (libx264) or AAC encoder is missing");
        return false;
    }
    s.video.reset(avcodec_alloc_context3(h264));
    AVCodecContext* v = s.video.get();
    v->width = width_;
    v->height = height_;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = {1, 1000};
    v->framerate = {fps_, 1};
    v->gop_size = fps_;  // the relay keeps no keyframe cache: a new player waits at most one second
    v->max_b_frames = 0;
    v->thread_count = 1;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    av_opt_set(v->priv_data, "tune", "zerolatency", 0);
    int error = avcodec_open2(v, h264, nullptr);
    if (error < 0) {
        platform::TraceFormat("media: H.264 encoder: %s", AvErrorText(error).c_str());
        return false;
    }

    s.audio.reset(avcodec_alloc_context3(aac));
    AVCodecContext* a = s.audio.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bit_rate = kAudioBitRate;
    a->time_base = {1, kAudioSampleRate};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    error = avcodec_open2(a, aac, nullptr);
    if (error < 0) {
        platform::TraceFormat("media: AAC encoder: %s", AvErrorText(error).c_str());
        return false;
    }

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "flv", target.url.c_str()) < 0 || !raw) return false;
    s.output.reset(raw);
    raw->interrupt_callback = {&RtmpPublisher::Interrupt, this};
    s.videoStream = avformat_new_stream(raw, nullptr);
    s.audioStream = avformat_new_stream(raw, nullptr);
    if (!s.videoStream || !s.audioStream) return false;
    // avformat_write_header may change these, which is why Drain rescales to the stream's time
    // base after the header.
    s.videoStream->time_base = {1, 1000};
    s.audioStream->time_base = {1, 1000};
    avcodec_parameters_from_context(s.videoStream->codecpar, v);
    avcodec_parameters_from_context(s.audioStream->codecpar, a);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", target.app.c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", target.playpath.c_str(), 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    SetDeadline(kConnectTimeout);
    error = avio_open2(&raw->pb, target.url.c_str(), AVIO_FLAG_WRITE, &raw->interrupt_callback, &options);
    av_dict_free(&options);
    if (error < 0) {
        if (!stopFlag_)
            platform::TraceFormat("media: cannot publish %s: %s", target.url.c_str(), AvErrorText(error).c_str());
        return false;
    }
    AVDictionary* muxOptions = nullptr;
    // Keeps the FLV muxer from going back to fill in duration and file size, which a live network
    // output cannot do.
    av_dict_set(&muxOptions, "flvflags", "no_duration_filesize", 0);
    error = avformat_write_header(raw, &muxOptions);
    av_dict_free(&muxOptions);
    if (error < 0) {
        platform::TraceFormat("media: stream header for %s: %s", target.url.c_str(), AvErrorText(error).c_str());
        return false;
    }

    s.videoFrame.reset(av_frame_alloc());
    s.videoFrame->format = AV_PIX_FMT_YUV420P;
    s.videoFrame->width = width_;
    s.videoFrame->height = height_;
    s.audioFrame.reset(av_frame_alloc());
    s.audioFrame->format = AV_SAMPLE_FMT_FLTP;
    s.audioFrame->sample_rate = kAudioSampleRate;
    s.audioFrame->nb_samples = a->frame_size;
    av_channel_layout_default(&s.audioFrame->ch_layout, 1);
    if (av_frame_get_buffer(s.videoFrame.get(), 0) < 0 || av_frame_get_buffer(s.audioFrame.get(), 0) < 0) return false;
    return true;
}

bool RtmpPublisher::SendVideo(Session& s, const Item& item) {
    // Rebuilt when the camera's size changes; a failed creation fails the send and so the session.
    if (!s.scaler || s.scalerWidth != item.width || s.scalerHeight != item.height) {
        s.scaler.reset(sws_getContext(item.width, item.height, AV_PIX_FMT_BGR0, width_, height_, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        s.scalerWidth = item.width;
        s.scalerHeight = item.height;
        if (!s.scaler) return false;
    }
    // The encoder may still reference the previous picture; this gives the frame its own buffer
    // before it is overwritten.
    if (av_frame_make_writable(s.videoFrame.get()) < 0) return false;
    const uint8_t* planes[4] = {item.data.data()};
    int strides[4] = {item.width * 4};
    sws_scale(s.scaler.get(), planes, strides, 0, item.height, s.videoFrame->data, s.videoFrame->linesize);
    int64_t pts = std::chrono::duration_cast<std::chrono::milliseconds>(item.captured - s.start).count();
    // Keeps pts strictly rising: two frames captured at 40 ms get 40 and 41.
    if (pts <= s.lastVideoPts) pts = s.lastVideoPts + 1;
    s.lastVideoPts = pts;
    s.videoFrame->pts = pts;
    if (avcodec_send_frame(s.video.get(), s.videoFrame.get()) < 0) return false;
    ++videoFramesSent_;
    return Drain(s, true);
}

bool RtmpPublisher::SendAudio(Session& s, const Item& item) {
    const int frameSize = s.audio->frame_size;
    if (s.nextAudioPts < 0) {
        auto offset = std::chrono::duration_cast<std::chrono::milliseconds>(item.captured - s.start).count();
        // At 250 ms after start, audio begins at sample 8000; later capture times are ignored, so
        // the audio timeline has no gaps.
        s.nextAudioPts = offset * kAudioSampleRate / 1000;
    }
    size_t frames = item.data.size() / (kAudioChannels * 2);
    for (size_t i = 0; i < frames; ++i) {
        int16_t left, right;
        std::memcpy(&left, &item.data[i * 4], 2);
        std::memcpy(&right, &item.data[i * 4 + 2], 2);
        // Averages both channels: left 16384 and right 16384 give 32768 / 65536 = 0.5.
        s.pendingAudio.push_back((left + right) / 65536.0f);
    }
    size_t used = 0;
    // With a frame_size of 1024, one 640-frame block sends nothing, the second sends one frame and
    // leaves 256 pending.
    while (s.pendingAudio.size() - used >= static_cast<size_t>(frameSize)) {
        if (av_frame_make_writable(s.audioFrame.get()) < 0) return false;
        std::memcpy(s.audioFrame->data[0], s.pendingAudio.data() + used, frameSize * sizeof(float));
        used += frameSize;
        s.audioFrame->pts = s.nextAudioPts;
        s.nextAudioPts += frameSize;
        if (avcodec_send_frame(s.audio.get(), s.audioFrame.get()) < 0 || !Drain(s, false)) return false;
    }
    s.pendingAudio.erase(s.pendingAudio.begin(), s.pendingAudio.begin() + used);
    return true;
}

bool RtmpPublisher::Drain(Session& s, bool video) {
    AVCodecContext* codec = video ? s.video.get() : s.audio.get();
    AVStream* stream = video ? s.videoStream : s.audioStream;
    while (true) {
        int error = avcodec_receive_packet(codec, s.packet.get());
        // EAGAIN means the encoder needs more input; both it and EOF end draining with success.
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
        if (error < 0) return false;
        if (!video) {
            // The AAC encoder dates its packets back by its priming samples; undo it so audio lines up with
            // video and no timestamp is negative.
            s.packet->pts += codec->initial_padding;
            s.packet->dts += codec->initial_padding;
        }
        // For audio, 32000 samples in 1/32000 become 1000 in milliseconds.
        av_packet_rescale_ts(s.packet.get(), codec->time_base, stream->time_base);
        s.packet->stream_index = stream->index;
        // Each write gets its own 3 s budget, so one stuck write is bounded, not the whole
        // session.
        SetDeadline(kWriteTimeout);
        // Written at once: the interleaving writer would hold packets back waiting for the other stream.
        error = av_write_frame(s.output.get(), s.packet.get());
        // The packet is reused for the next receive, so it is released whether or not the write
        // worked.
        av_packet_unref(s.packet.get());
        if (error < 0) {
            if (!stopFlag_) platform::TraceFormat("media: sending failed: %s", AvErrorText(error).c_str());
            return false;
        }
    }
}

}  // namespace media
