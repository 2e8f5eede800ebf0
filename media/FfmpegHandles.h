#pragma once
// Owning handles for the FFmpeg objects the engine keeps.

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputDeleter {
    void operator()(AVFormatContext* c) const {
        if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

// Converts a picture to packed BGRX rows of width * 4 bytes in `out` with a scaler made for that. The
// converter writes whole blocks of pixels per row, so it works on rows padded to 16 pixels, which are packed
// afterwards when the width is not a multiple of that.
inline void ScaleToPackedBgrx(SwsContext* scaler, const uint8_t* const* srcPlanes, const int* srcStrides, int srcHeight,
                              int width, int height, std::vector<uint8_t>* out) {
    const int packedStride = width * 4;
    const int paddedStride = FFALIGN(width, 16) * 4;
    out->resize(static_cast<size_t>(paddedStride) * height);
    uint8_t* planes[4] = {out->data()};
    int strides[4] = {paddedStride};
    sws_scale(scaler, srcPlanes, srcStrides, 0, srcHeight, planes, strides);
    if (paddedStride != packedStride)
        for (int row = 1; row < height; ++row)
            std::memmove(out->data() + static_cast<size_t>(row) * packedStride,
                         out->data() + static_cast<size_t>(row) * paddedStride, packedStride);
    out->resize(static_cast<size_t>(packedStride) * height);
}

}  // namespace media
