#include "videowriter.h"

#include "filecount.h"
#include "recordfile.h"
#include "zenam.h"
#include "zenamlog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>

#include <algorithm>
#include <cstring>

namespace zenam {

namespace {
constexpr AVRational kMillis{1, 1000};
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
// The queue holds at most this many bytes of frames (4 frames of 3840 x 2160), and 2 to 8 frames: a
// second's burst of a fast camera waits, a stalled disk or encoder drops frames instead of memory.
constexpr size_t kQueueBytes = size_t{100} << 20;
constexpr int kMinSlots = 2;
constexpr int kMaxSlots = 8;
} // namespace

struct VideoWriter::State {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* src = nullptr; // a queue slot as the conversion's source
    AVPacket* pkt = nullptr;
    AVPacket* held = nullptr; // the newest packet, written once the next one tells its duration
    bool haveHeld = false;
    bool headerWritten = false;
    std::string path;
    int width = 0;
    int height = 0;
    int stride = 0;
    int64_t lastPts = -1;
    int64_t firstPts = -1;
    int64_t firstStamp = 0; // the caller's time of the first frame, which becomes time 0
    int64_t frames = 0;     // frames given to the encoder
    FileCount count;        // packets the muxer took, and those of them known to be in the file
    int64_t defaultDuration = 40;
    std::vector<AVBufferRef*> slots; // the queue's frames, made at open
    std::vector<int> stamps;         // each slot's time

    ~State() {
        for (AVBufferRef*& b : slots) av_buffer_unref(&b);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_frame_free(&src);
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
    s->path = path;
    s->width = width;
    s->height = height;
    s->stride = ((width * 24 + 31) / 32) * 4;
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
    // As many threads as the machine has cores (libavcodec's default is one).
    s->enc->thread_count = 0;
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
    s->src = av_frame_alloc();
    s->pkt = av_packet_alloc();
    s->held = av_packet_alloc();
    if (!s->frame || !s->src || !s->pkt || !s->held) return false;
    s->frame->format = s->enc->pix_fmt;
    s->frame->width = s->enc->width;
    s->frame->height = s->enc->height;
    if (av_frame_get_buffer(s->frame, 0) < 0) return false;
    // The conversion to the encoder's format runs in bands on the machine's cores.
    s->sws = sws_alloc_context();
    if (!s->sws) return false;
    av_opt_set_int(s->sws, "srcw", width, 0);
    av_opt_set_int(s->sws, "srch", height, 0);
    av_opt_set_int(s->sws, "src_format", AV_PIX_FMT_RGB24, 0);
    av_opt_set_int(s->sws, "dstw", s->enc->width, 0);
    av_opt_set_int(s->sws, "dsth", s->enc->height, 0);
    av_opt_set_int(s->sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(s->sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(s->sws, "threads", 0, 0);
    if (sws_init_context(s->sws, nullptr, nullptr) < 0) return false;

    const size_t frameBytes = static_cast<size_t>(s->stride) * static_cast<size_t>(height);
    const int depth =
        static_cast<int>(std::clamp<size_t>(kQueueBytes / frameBytes, size_t{kMinSlots}, size_t{kMaxSlots}));
    for (int i = 0; i < depth; ++i) {
        AVBufferRef* b = av_buffer_alloc(frameBytes);
        if (!b) return false;
        s->slots.push_back(b);
    }
    s->stamps.assign(static_cast<size_t>(depth), 0);

    if (!(s->fmt->oformat->flags & AVFMT_NOFILE) && avio_open(&s->fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    // Each packet goes to the file at once: what the muxer has completed is on disk.
    s->fmt->flush_packets = 1;
    AVDictionary* opts = growingFileOptions(s->fmt);
    const int header = avformat_write_header(s->fmt, &opts);
    av_dict_free(&opts);
    if (s->fmt->pb) avio_flush(s->fmt->pb);
    // A file whose start could not be written (a full disk) is no recording: nothing is left of it.
    if (header < 0 || (s->fmt->pb && s->fmt->pb->error < 0)) {
        if (s->fmt->pb) avio_closep(&s->fmt->pb);
        std::remove(path.c_str());
        return false;
    }
    s->count.started(s->fmt);
    s->headerWritten = true;
    m_s = std::move(s);
    {
        std::lock_guard<std::mutex> q(m_qLock);
        m_head = m_count = 0;
        m_stopping = false;
        m_error = 0;
        m_dropped = 0;
    }
    m_thread = std::thread([this] { encodeLoop(); });
    return true;
}

int32_t VideoWriter::write(const void* rgb24, int timeMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_s) return kFail;
    if (!rgb24) return ZENAM_E_POINTER;
    State& s = *m_s;
    const int depth = static_cast<int>(s.slots.size());
    int slot = 0;
    {
        std::lock_guard<std::mutex> q(m_qLock);
        if (m_error < 0) return m_error;
        if (m_count == depth) {
            ++m_dropped;
            return ZENAM_S_DROPPED;
        }
        // Only this thread fills slots (m_lock): the slot after the filled ones stays free while the
        // frame is copied without the queue's lock.
        slot = (m_head + m_count) % depth;
    }
    AVBufferRef* b = s.slots[static_cast<size_t>(slot)];
    std::memcpy(b->data, rgb24, b->size);
    {
        std::lock_guard<std::mutex> q(m_qLock);
        s.stamps[static_cast<size_t>(slot)] = timeMs;
        ++m_count;
    }
    m_qWake.notify_all();
    return 0;
}

// The encoder thread: converts and encodes the queued frames in order. After a failure it encodes no
// more and only empties the queue (write() refuses new frames then).
void VideoWriter::encodeLoop() {
    State& s = *m_s;
    const int depth = static_cast<int>(s.slots.size());
    std::unique_lock<std::mutex> q(m_qLock);
    for (;;) {
        m_qWake.wait(q, [this] { return m_count > 0 || m_stopping; });
        if (m_count == 0) break;
        const int slot = m_head;
        const int stamp = s.stamps[static_cast<size_t>(slot)];
        const bool failed = m_error < 0;
        q.unlock();
        const int32_t r = failed ? 0 : encodeFrame(slot, stamp);
        q.lock();
        if (r < 0 && m_error == 0) m_error = r;
        m_head = (m_head + 1) % depth;
        --m_count;
    }
}

int32_t VideoWriter::encodeFrame(int slot, int timeMs) {
    State& s = *m_s;
    if (av_frame_make_writable(s.frame) < 0) return kFail;
    // The slot's memory as a frame: the conversion takes reference-counted frames.
    AVBufferRef* b = s.slots[static_cast<size_t>(slot)];
    s.src->format = AV_PIX_FMT_RGB24;
    s.src->width = s.width;
    s.src->height = s.height;
    s.src->buf[0] = av_buffer_ref(b);
    if (!s.src->buf[0]) return kFail;
    s.src->data[0] = b->data;
    s.src->linesize[0] = s.stride;
    const int scaled = sws_scale_frame(s.sws, s.frame, s.src);
    av_frame_unref(s.src);
    if (scaled < 0) return kFail;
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
    return writePackets(false);
}

// Drains the encoder. Each packet is held back until the next one arrives, whose time stamp gives the
// held packet's duration; at the end the last packet gets the mean frame interval. A muxer failure is
// the file's (FFmpeg reports the output's write errors through it).
int32_t VideoWriter::writePackets(bool flush) {
    State& s = *m_s;
    for (;;) {
        const int r = avcodec_receive_packet(s.enc, s.pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) return kFail;
        s.pkt->stream_index = s.stream->index;
        if (s.haveHeld) {
            s.held->duration = std::max<int64_t>(1, s.pkt->pts - s.held->pts);
            av_packet_rescale_ts(s.held, s.enc->time_base, s.stream->time_base);
            if (av_interleaved_write_frame(s.fmt, s.held) < 0) return ZENAM_E_WRITEFAULT;
            s.count.written(s.fmt);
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
        if (w < 0) return ZENAM_E_WRITEFAULT;
        s.count.written(s.fmt);
    }
    return 0;
}

int32_t VideoWriter::close() {
    std::lock_guard<std::mutex> guard(m_lock);
    return closeLocked();
}

int64_t VideoWriter::dropped() const {
    std::lock_guard<std::mutex> q(m_qLock);
    return m_dropped;
}

int VideoWriter::queueDepth() const {
    return m_s ? static_cast<int>(m_s->slots.size()) : 0;
}

int32_t VideoWriter::closeLocked() {
    if (!m_s) return kFail;
    {
        std::lock_guard<std::mutex> q(m_qLock);
        m_stopping = true;
    }
    m_qWake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    State& s = *m_s;
    int32_t status = m_error;
    if (s.headerWritten && status == 0) {
        avcodec_send_frame(s.enc, nullptr);
        status = writePackets(true);
    }
    // After a failure the trailer still completes what the muxer holds, as far as the disk lets it.
    bool whole = s.headerWritten && av_write_trailer(s.fmt) >= 0;
    if (!(s.fmt->oformat->flags & AVFMT_NOFILE) && s.fmt->pb) {
        if (s.fmt->pb->error < 0) whole = false;
        if (avio_closep(&s.fmt->pb) < 0) whole = false;
    }
    if (!whole && status == 0) status = ZENAM_E_WRITEFAULT;
    if (whole) s.count.ended();
    if (status == ZENAM_E_WRITEFAULT) cutToWhole(s.path, s.count.wholeEnd());
    if (m_dropped > 0 || status < 0) {
        logLine("Video", s.path + ": " + std::to_string(s.count.kept()) + " frames in the file, " +
                             std::to_string(m_dropped) + " dropped" + (status < 0 ? ", write failed" : ""));
    }
    // A file without a frame is no recording, whatever ended it: it goes, and the caller learns that
    // nothing was kept.
    if (s.count.kept() == 0) {
        std::remove(s.path.c_str());
        status = ZENAM_E_NODATA;
    }
    m_s.reset();
    return status;
}

} // namespace zenam
