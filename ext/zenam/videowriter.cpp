#include "videowriter.h"

#include "zenam.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <mutex>

namespace zenam {

namespace {
constexpr AVRational kMillis{1, 1000};
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
} // namespace

struct VideoWriter::State {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    AVPacket* held = nullptr; // the newest packet, written once the next one tells its duration
    bool haveHeld = false;
    bool headerWritten = false;
    int width = 0;
    int height = 0;
    int64_t lastPts = -1;
    int64_t firstPts = -1;
    int64_t firstStamp = 0; // the caller's time of the first frame, which becomes time 0
    int64_t frames = 0;
    int64_t defaultDuration = 40;

    ~State() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        av_packet_free(&held);
        avcodec_free_context(&enc);
        if (fmt) {
            if (!(fmt->oformat->flags & AVFMT_NOFILE) && fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
    close();
}

bool VideoWriter::open(int width, int height, int fps, int, int quality, const std::string& path,
                       const char* codec) {
    std::lock_guard<std::mutex> guard(m_lock);
    closeLocked();
    if (width <= 0 || height <= 0 || path.empty()) return false;
    fps = std::clamp(fps, 1, 1000);
    quality = std::clamp(quality, 1, 100);

    // FFmpeg's own chatter (encoder statistics) stays out of the program's error output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(std::min(av_log_get_level(), AV_LOG_ERROR)); });
    auto s = std::make_unique<State>();
    s->width = width;
    s->height = height;
    s->defaultDuration = std::max<int64_t>(1, 1000 / fps);
    if (avformat_alloc_output_context2(&s->fmt, nullptr, nullptr, path.c_str()) < 0 || !s->fmt) return false;

    const AVCodec* c = codec ? avcodec_find_encoder_by_name(codec) : nullptr;
    if (!c) c = avcodec_find_encoder(s->fmt->oformat->video_codec);
    if (!c) return false;

    s->stream = avformat_new_stream(s->fmt, nullptr);
    s->enc = avcodec_alloc_context3(c);
    if (!s->stream || !s->enc) return false;
    s->enc->width = (width + 1) & ~1;
    s->enc->height = (height + 1) & ~1;
    s->enc->pix_fmt = AV_PIX_FMT_YUV420P;
    s->enc->time_base = kMillis;
    s->enc->framerate = AVRational{fps, 1};
    s->enc->gop_size = std::max(1, fps * 2);
    // No reordering: packets leave in frame order, so each one's duration is the gap to the next.
    s->enc->max_b_frames = 0;
    if (std::string(c->name) == "libx264") {
        av_opt_set(s->enc->priv_data, "preset", "veryfast", 0);
        av_opt_set_int(s->enc->priv_data, "crf", 18 + (100 - quality) * 33 / 100, 0);
    } else {
        s->enc->bit_rate =
            static_cast<int64_t>(s->enc->width) * s->enc->height * fps * quality / 100 / 4 + 100000;
    }
    if (s->fmt->oformat->flags & AVFMT_GLOBALHEADER) s->enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(s->enc, c, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(s->stream->codecpar, s->enc) < 0) return false;
    s->stream->time_base = kMillis;
    s->stream->avg_frame_rate = AVRational{fps, 1};

    s->frame = av_frame_alloc();
    s->pkt = av_packet_alloc();
    s->held = av_packet_alloc();
    if (!s->frame || !s->pkt || !s->held) return false;
    s->frame->format = s->enc->pix_fmt;
    s->frame->width = s->enc->width;
    s->frame->height = s->enc->height;
    if (av_frame_get_buffer(s->frame, 0) < 0) return false;
    s->sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, s->enc->width, s->enc->height,
                            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s->sws) return false;

    if (!(s->fmt->oformat->flags & AVFMT_NOFILE) && avio_open(&s->fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    if (avformat_write_header(s->fmt, nullptr) < 0) return false;
    s->headerWritten = true;
    m_s = std::move(s);
    return true;
}

int32_t VideoWriter::write(const void* rgb24, int timeMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_s) return kFail;
    if (!rgb24) return ZENAM_E_POINTER;
    State& s = *m_s;
    if (av_frame_make_writable(s.frame) < 0) return kFail;
    const uint8_t* src[1] = {static_cast<const uint8_t*>(rgb24)};
    const int srcStride[1] = {((s.width * 24 + 31) / 32) * 4};
    sws_scale(s.sws, src, srcStride, 0, s.height, s.frame->data, s.frame->linesize);
    // The file starts at its first frame whatever clock the caller counts on: a recording begun long
    // after that clock started must not open with a gap as long.
    if (s.firstPts < 0) s.firstStamp = timeMs;
    int64_t pts = static_cast<int64_t>(timeMs) - s.firstStamp;
    if (pts <= s.lastPts) pts = s.lastPts + 1;
    if (s.firstPts < 0) s.firstPts = pts;
    s.lastPts = pts;
    s.frame->pts = pts;
    ++s.frames;
    if (avcodec_send_frame(s.enc, s.frame) < 0) return kFail;
    return writePacketsLocked(false);
}

// Drains the encoder. Each packet is held back until the next one arrives, whose time stamp gives the
// held packet's duration; at the end the last packet gets the mean frame interval.
int32_t VideoWriter::writePacketsLocked(bool flush) {
    State& s = *m_s;
    for (;;) {
        const int r = avcodec_receive_packet(s.enc, s.pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) return kFail;
        s.pkt->stream_index = s.stream->index;
        if (s.haveHeld) {
            s.held->duration = std::max<int64_t>(1, s.pkt->pts - s.held->pts);
            av_packet_rescale_ts(s.held, s.enc->time_base, s.stream->time_base);
            if (av_interleaved_write_frame(s.fmt, s.held) < 0) return kFail;
        }
        av_packet_unref(s.held);
        av_packet_move_ref(s.held, s.pkt);
        s.haveHeld = true;
    }
    if (flush && s.haveHeld) {
        const int64_t span = s.lastPts - s.firstPts;
        s.held->duration = s.frames > 1 ? std::max<int64_t>(1, span / (s.frames - 1)) : s.defaultDuration;
        av_packet_rescale_ts(s.held, s.enc->time_base, s.stream->time_base);
        const int w = av_interleaved_write_frame(s.fmt, s.held);
        s.haveHeld = false;
        if (w < 0) return kFail;
    }
    return 0;
}

void VideoWriter::close() {
    std::lock_guard<std::mutex> guard(m_lock);
    closeLocked();
}

void VideoWriter::closeLocked() {
    if (!m_s) return;
    State& s = *m_s;
    if (s.headerWritten) {
        avcodec_send_frame(s.enc, nullptr);
        writePacketsLocked(true);
        av_write_trailer(s.fmt);
    }
    m_s.reset();
}

} // namespace zenam
