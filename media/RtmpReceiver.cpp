#include "media/RtmpReceiver.h"

#include <algorithm>

#include "media/EngineStep.h"
#include "media/FfmpegHandles.h"
#include "media/MediaDevices.h"
#include "media/MediaNotify.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace media {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A stream without a packet for this long is dropped and played afresh; a relay keeps a player of a stream
// whose publisher left waiting, and the new publisher may send headers the old connection misses.
constexpr auto kStallTimeout = std::chrono::seconds(3);
constexpr auto kRetryDelay = std::chrono::milliseconds(300);
constexpr int kQuietFailures = 50;  // a relay that stays away is traced once per address, then every 50th try
// The decoder itself refuses pictures of more pixels than this (about 4K), so a hostile stream's headers cannot
// make it allocate giant frames; what it decodes above the largest frame played is dropped before conversion.
constexpr int64_t kMaxDecodedPixels = 4096 * 2304;

// Waits longer after each failed connect in a row, up to 2.4 s, so an absent relay is not hammered.
std::chrono::milliseconds RetryDelay(int failures) {
    return kRetryDelay * (1 << std::min(failures > 0 ? failures - 1 : 0, 3));
}

}  // namespace

struct RtmpReceiver::Session {
    InputPtr input;
    std::vector<CodecPtr> decoders;  // by stream index, opened on the stream's first packet
    PacketPtr packet;
    FramePtr frame;
    SwsContext* scaler = nullptr;
    SwrPtr resampler;
    AVChannelLayout resamplerLayout{};
    int resamplerRate = 0, resamplerFormat = -1;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> pcm;
    int refusedWidth = 0, refusedHeight = 0;  // the size of the last frame refused, traced once
    ~Session() {
        sws_freeContext(scaler);
        av_channel_layout_uninit(&resamplerLayout);
    }
};

RtmpReceiver::RtmpReceiver(std::vector<RtmpTarget> targets, VideoCallback onVideo, AudioCallback onAudio)
    : targets_(std::move(targets)), onVideo_(std::move(onVideo)), onAudio_(std::move(onAudio)) {}

RtmpReceiver::~RtmpReceiver() { Stop(); }

void RtmpReceiver::Start() {
    if (thread_.joinable()) return;
    EnsureFfmpegReady();
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = false;
    }
    stopFlag_ = false;
    thread_ = platform::StartThread([this] { Run(); });
}

void RtmpReceiver::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    stopFlag_ = true;
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int RtmpReceiver::Interrupt(void* self) {
    auto* receiver = static_cast<RtmpReceiver*>(self);
    if (receiver->stopFlag_) return 1;
    return Clock::now().time_since_epoch().count() > receiver->deadlineNs_ ? 1 : 0;
}

void RtmpReceiver::SetDeadline(std::chrono::milliseconds fromNow) {
    deadlineNs_ = (Clock::now() + fromNow).time_since_epoch().count();
}

bool RtmpReceiver::WaitStop(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, delay, [this] { return stop_; });
}

void RtmpReceiver::Run() {
    int failures = 0;
    for (size_t attempt = 0; !stopFlag_; ++attempt) {
        if (targets_.empty()) return;
        const bool quiet = failures >= static_cast<int>(targets_.size()) && failures % kQuietFailures != 0;
        const RtmpTarget& target = targets_[attempt % targets_.size()];
        bool played = false;
        // Out of memory while playing: the connection is dropped and played afresh after the usual delay.
        RunEngineStep("playing a stream", [&] { played = Play(target, quiet); });
        if (played)
            failures = 0;
        else
            ++failures;
        if (WaitStop(RetryDelay(failures))) return;
    }
}

bool RtmpReceiver::Play(const RtmpTarget& target, bool quiet) {
    Session s;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return false;
    raw->interrupt_callback = {&RtmpReceiver::Interrupt, this};
    raw->flags |= AVFMT_FLAG_NOBUFFER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtmp_app", target.app.c_str(), 0);
    av_dict_set(&options, "rtmp_playpath", target.playpath.c_str(), 0);
    av_dict_set(&options, "rtmp_live", "live", 0);
    av_dict_set(&options, "tcp_nodelay", "1", 0);
    av_dict_set(&options, "fflags", "nobuffer", 0);
    SetDeadline(kConnectTimeout);
    // The container is always FLV: naming it skips probing, which would wait for data first.
    int error = avformat_open_input(&raw, target.url.c_str(), av_find_input_format("flv"), &options);
    av_dict_free(&options);
    if (error < 0) {
        if (!stopFlag_)
            platform::TraceFormat("media: cannot play %s: %s", target.url.c_str(), AvErrorText(error).c_str());
        return false;
    }
    s.input.reset(raw);
    s.packet.reset(av_packet_alloc());
    s.frame.reset(av_frame_alloc());
    ++connects_;

    while (!stopFlag_) {
        SetDeadline(kStallTimeout);
        error = av_read_frame(raw, s.packet.get());
        if (error < 0) {
            if (!stopFlag_ && error != AVERROR_EXIT)
                platform::TraceFormat("media: stream %s ended: %s", target.url.c_str(), AvErrorText(error).c_str());
            return true;
        }
        const int index = s.packet->stream_index;
        if (index < 0 || index >= static_cast<int>(raw->nb_streams)) {
            av_packet_unref(s.packet.get());
            continue;
        }
        if (static_cast<int>(s.decoders.size()) <= index) s.decoders.resize(index + 1);
        AVCodecParameters* par = raw->streams[index]->codecpar;
        if (!s.decoders[index] && (par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO)) {
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            CodecPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
            if (decoder && avcodec_parameters_to_context(decoder.get(), par) >= 0) {
                decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
                decoder->thread_count = 1;
                if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) decoder->max_pixels = kMaxDecodedPixels;
                if (avcodec_open2(decoder.get(), codec, nullptr) >= 0) s.decoders[index] = std::move(decoder);
            }
            if (!s.decoders[index])
                platform::TraceFormat("media: no decoder for %s stream of %s", avcodec_get_name(par->codec_id),
                                      target.url.c_str());
        }
        AVCodecContext* decoder = s.decoders[index].get();
        if (!decoder || avcodec_send_packet(decoder, s.packet.get()) < 0) {
            av_packet_unref(s.packet.get());
            continue;
        }
        av_packet_unref(s.packet.get());
        while (avcodec_receive_frame(decoder, s.frame.get()) >= 0) {
            // Out of memory for one frame drops that frame; the stream goes on.
            RunEngineStep("a received frame", [&] { HandOut(s, decoder->codec_type, target); });
            av_frame_unref(s.frame.get());
        }
    }
    return true;
}

void RtmpReceiver::HandOut(Session& s, int type, const RtmpTarget& target) {
    AVFrame* f = s.frame.get();
    if (type == AVMEDIA_TYPE_VIDEO) {
        if (f->width <= 0 || f->height <= 0 || f->width > kMaxFrameWidth || f->height > kMaxFrameHeight) {
            // Dropped before it is converted; the stream goes on (its audio, and smaller frames later).
            if (f->width != s.refusedWidth || f->height != s.refusedHeight)
                platform::TraceFormat("media: %dx%d frames of %s refused: larger than %dx%d", f->width, f->height,
                                      target.url.c_str(), kMaxFrameWidth, kMaxFrameHeight);
            s.refusedWidth = f->width;
            s.refusedHeight = f->height;
            return;
        }
        s.scaler = sws_getCachedContext(s.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                        f->height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
        if (s.scaler) {
            ScaleToPackedBgrx(s.scaler, f->data, f->linesize, f->height, f->width, f->height, &s.pixels);
            ++videoFrames_;
            if (onVideo_) onVideo_(s.pixels.data(), static_cast<int>(s.pixels.size()), f->width, f->height);
        }
    } else {
        if (!s.resampler || s.resamplerRate != f->sample_rate || s.resamplerFormat != f->format ||
            av_channel_layout_compare(&s.resamplerLayout, &f->ch_layout) != 0) {
            SwrContext* swr = nullptr;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kAudioSampleRate, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                return;
            }
            s.resampler.reset(swr);
            s.resamplerRate = f->sample_rate;
            s.resamplerFormat = f->format;
            av_channel_layout_uninit(&s.resamplerLayout);
            av_channel_layout_copy(&s.resamplerLayout, &f->ch_layout);
        }
        // A resampler that cannot tell how much it will put out gets nothing to convert.
        const int capacity = swr_get_out_samples(s.resampler.get(), f->nb_samples);
        if (capacity <= 0) {
            return;
        }
        s.pcm.resize(static_cast<size_t>(capacity) * kAudioChannels * 2);
        uint8_t* out[1] = {s.pcm.data()};
        int got =
            swr_convert(s.resampler.get(), out, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got > 0 && onAudio_) onAudio_(s.pcm.data(), got * kAudioChannels * 2);
    }
}

}  // namespace media
