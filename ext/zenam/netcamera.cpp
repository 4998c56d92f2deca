#include "netcamera.h"

#include "cameralist.h"
#include "filecount.h"
#include "recordfile.h"
#include "zenam.h"
#include "zenamlog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zenam {

namespace {

constexpr int kOpenMs = 10000;
constexpr int kStallMs = 5000;
// FFmpeg protocols a camera address may use (RTSP runs RTP over UDP or TCP, TLS for rtsps/https).
constexpr const char* kStreamProtocols = "rtsp,rtsps,rtp,srtp,udp,tcp,tls,http,https,httpproxy,crypto";

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string avError(int e) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

// The reason of an FFmpeg failure while opening. An interrupted call is the opening's deadline when that
// has passed, else the caller's cancel; a server that closes or sends what no demuxer reads did not
// serve a stream.
int openReason(int e, bool cancelled, bool late) {
    if (late) return ZENAM_REASON_TIMEOUT;
    if (cancelled) return ZENAM_REASON_CANCELLED;
    if (e == AVERROR(ETIMEDOUT)) return ZENAM_REASON_TIMEOUT;
    if (e == AVERROR_HTTP_UNAUTHORIZED || e == AVERROR_HTTP_FORBIDDEN) return ZENAM_REASON_AUTH;
    if (e == AVERROR_HTTP_NOT_FOUND) return ZENAM_REASON_NOTFOUND;
    if (e == AVERROR_HTTP_SERVER_ERROR) return ZENAM_REASON_SERVER;
    if (e == AVERROR(ECONNREFUSED) || e == AVERROR(EHOSTUNREACH) || e == AVERROR(ENETUNREACH))
        return ZENAM_REASON_REFUSED;
    if (e == AVERROR_INVALIDDATA || e == AVERROR_EOF || e == AVERROR(ECONNRESET) ||
        e == AVERROR_PATCHWELCOME || e == AVERROR_DEMUXER_NOT_FOUND || e == AVERROR_DECODER_NOT_FOUND ||
        e == AVERROR_STREAM_NOT_FOUND || e == AVERROR_HTTP_BAD_REQUEST || e == AVERROR(EINVAL))
        return ZENAM_REASON_NOSTREAM;
    return ZENAM_REASON_FAILED;
}

// False when the address's host name does not resolve (FFmpeg gives any failure of its own look-up as
// a plain input/output error). A name that cannot be looked up now counts as not resolving.
bool hostResolves(const std::string& url) {
    std::string host = hostOf(url);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int r = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    return r != EAI_NONAME && r != EAI_NODATA && r != EAI_AGAIN && r != EAI_FAIL;
}

// The full-range ("J") YUV formats as their plain forms; the range goes to the colour details.
AVPixelFormat plainFormat(AVPixelFormat f, bool* full) {
    switch (f) {
    case AV_PIX_FMT_YUVJ420P:
        *full = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *full = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *full = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *full = true;
        return AV_PIX_FMT_YUV440P;
    default:
        return f;
    }
}

} // namespace

struct NetCamera::Av {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr; // the connection of an HTTP stream, opened before the demuxer
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    int video = -1;
    int swsW = 0, swsH = 0, swsFmt = -1;
    bool srcFull = false;
    int colorspace = SWS_CS_DEFAULT;

    ~Av() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        avio_closep(&io);
    }
};

struct NetCamera::Recorder {
    AVFormatContext* out = nullptr;
    AVPacket* pkt = nullptr;
    bool waitKey = true;
    bool toldWait = false; // the sink heard that the recording waits for a key frame
    int64_t taken = 0;     // packets the muxer took
    FileCount count;       // of them, those known to be in the file
    std::string path;
    int64_t start = AV_NOPTS_VALUE;
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t wallStartUs = 0;
    bool byArrival = false; // the stream's own times are made up by the demuxer: the arrival clock is used
};

NetCamera::NetCamera() = default;

NetCamera::~NetCamera() {
    stop();
    {
        std::lock_guard<std::mutex> g(m_recLock);
        finishRecordLocked();
    }
    m_av.reset();
}

size_t NetCamera::frameBytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>((width * 3 + 3) & ~3) * static_cast<size_t>(height);
}

const std::vector<NetCamera::Para>& NetCamera::paras() {
    // Brightness, contrast and saturation act on the colour conversion (brightness -100..100 shifts the
    // luminance, contrast and saturation are percentages); the flips act on each picture as it is
    // handed out; the resolution is the stream's one picture size.
    static const std::vector<Para> table = {
        {ZENAM_PARA_CONTRAST, 0, 200, 100},    {ZENAM_PARA_SATURATION, 0, 200, 100},
        {ZENAM_PARA_BRIGHTNESS, -100, 100, 0}, {ZENAM_PARA_VFLIP, 0, 1, 0},
        {ZENAM_PARA_HFLIP, 0, 1, 0},           {ZENAM_PARA_RESOLUTION, 0, 0, 0},
    };
    return table;
}

int NetCamera::interruptCb(void* self) {
    auto* c = static_cast<NetCamera*>(self);
    if (c->m_abort || (c->m_cancel && c->m_cancel->load())) return 1;
    const int64_t d = c->m_deadline.load();
    return d != 0 && nowMs() > d ? 1 : 0;
}

void NetCamera::setDeadline(int ms) {
    m_deadline = ms > 0 ? nowMs() + ms : 0;
}

std::unique_ptr<NetCamera> NetCamera::open(const std::string& url, const std::string& transport,
                                           std::string* error, int* reason, const std::atomic<bool>* cancel) {
    std::unique_ptr<NetCamera> cam;
    auto fail = [&](const std::string& why, int code = ZENAM_REASON_FAILED) -> std::unique_ptr<NetCamera> {
        if (error) *error = why;
        if (reason) *reason = code;
        logLine("Open", withoutCredentials(url) + ": " + why);
        return nullptr;
    };
    // An FFmpeg failure, with its reason.
    auto failAv = [&](int e) {
        const int64_t d = cam->m_deadline.load();
        const bool cancelled = cancel && cancel->load(), late = d != 0 && nowMs() > d;
        if (e == AVERROR(EIO) && !cancelled && !late && !hostResolves(url))
            return fail("host name does not resolve", ZENAM_REASON_NOHOST);
        return fail(avError(e), openReason(e, cancelled, late));
    };
    // Nothing is handed to FFmpeg that it would take for another kind of address, or fail on in a way
    // that reads like the camera's answer (a port out of range is refused before any connection).
    if (!isUsableAddress(url)) return fail("the address cannot be used", ZENAM_REASON_ADDRESS);
    cam.reset(new NetCamera);
    cam->m_cancel = cancel;
    cam->m_av = std::make_unique<Av>();
    Av& av = *cam->m_av;

    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return fail("out of memory");
    fmt->interrupt_callback.callback = &NetCamera::interruptCb;
    fmt->interrupt_callback.opaque = cam.get();
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", kStreamProtocols, 0);
    if (url.compare(0, 4, "rtsp") == 0) av_dict_set(&opts, "rtsp_transport", transport.c_str(), 0);
    av_dict_set(&opts, "timeout", std::to_string(kStallMs * 1000).c_str(), 0);
    cam->setDeadline(kOpenMs);
    // Over HTTP the connection comes first, so that its failures (refusal, credentials, not found,
    // server errors, a name that does not resolve) are told apart from what the demuxer makes of the
    // body: once the camera has answered with a body, a failure to read a stream from it means the
    // answer is no video stream, whichever way FFmpeg fails on it (a body of no stated length that
    // ends or stops early fails as an input/output error or a time-out).
    if (url.compare(0, 4, "http") == 0) {
        AVDictionary* ioOpts = nullptr;
        av_dict_copy(&ioOpts, opts, 0);
        const int opened = avio_open2(&av.io, url.c_str(), AVIO_FLAG_READ, &fmt->interrupt_callback, &ioOpts);
        av_dict_free(&ioOpts);
        if (opened < 0) {
            av_dict_free(&opts);
            avformat_free_context(fmt);
            return failAv(opened);
        }
        fmt->pb = av.io;
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int r = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        const int64_t d = cam->m_deadline.load();
        const bool cancelled = cancel && cancel->load(), late = d != 0 && nowMs() > d;
        if (av.io && av.io->bytes_read > 0 && !cancelled && !late)
            return fail("no stream in the answer (" + avError(r) + ")", ZENAM_REASON_NOSTREAM);
        return failAv(r);
    }
    av.fmt = fmt;
    fmt->max_analyze_duration = 3 * AV_TIME_BASE;
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) return failAv(r);
    const AVCodec* codec = nullptr;
    av.video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (cancel && cancel->load()) return fail("cancelled", ZENAM_REASON_CANCELLED);
    if (av.video < 0 || !codec) return fail("no video stream that can be decoded", ZENAM_REASON_NOSTREAM);
    const AVCodecParameters* par = fmt->streams[av.video]->codecpar;
    av.dec = avcodec_alloc_context3(codec);
    if (!av.dec || avcodec_parameters_to_context(av.dec, par) < 0)
        return fail("decoder", ZENAM_REASON_NOSTREAM);
    av.dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(av.dec, codec, nullptr) < 0) return fail("decoder", ZENAM_REASON_NOSTREAM);
    av.pkt = av_packet_alloc();
    av.frame = av_frame_alloc();
    if (!av.pkt || !av.frame) return fail("out of memory");
    cam->m_width = par->width;
    cam->m_height = par->height;
    if (cam->m_width <= 0 || cam->m_height <= 0 || cam->m_width > 16384 || cam->m_height > 16384)
        return fail("no picture size", ZENAM_REASON_NOSTREAM);
    const size_t bytes = frameBytes(cam->m_width, cam->m_height);
    cam->m_front.assign(bytes, 0);
    cam->m_back.assign(bytes, 0);
    cam->setDeadline(0);
    cam->m_cancel = nullptr;
    // Nothing may block between here and start(): a stream interrupted later must not be taken for a
    // deadline of the opening.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != av.video) fmt->streams[i]->discard = AVDISCARD_ALL;
    logLine("Open", withoutCredentials(url) + ": " + codec->name + " " + std::to_string(cam->m_width) + "x" +
                        std::to_string(cam->m_height));
    return cam;
}

int32_t NetCamera::start(EventSink sink) {
    if (m_thread.joinable() || m_abort) return ZENAM_E_UNEXPECTED;
    m_sink = std::move(sink);
    m_thread = std::thread([this] { run(); });
    return 0;
}

void NetCamera::stop() {
    m_abort = true;
    if (m_thread.joinable()) m_thread.join();
}

bool NetCamera::delivering() const {
    const int64_t last = m_lastPacketMs.load();
    return last != 0 && !m_readerEnded.load() && nowMs() - last <= kStallMs;
}

void NetCamera::size(int* width, int* height) const {
    if (width) *width = m_width;
    if (height) *height = m_height;
}

void NetCamera::run() {
    Av& av = *m_av;
    bool failed = false;
    unsigned reason = ZENAM_REASON_LOST;
    while (!m_abort) {
        setDeadline(kStallMs);
        const int r = av_read_frame(av.fmt, av.pkt);
        if (r == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r < 0) {
            // A live stream has no end: end of file, an error or a stall all mean the camera is gone.
            failed = !m_abort;
            const int64_t d = m_deadline.load();
            if ((d != 0 && nowMs() > d) || r == AVERROR(ETIMEDOUT)) reason = ZENAM_REASON_TIMEOUT;
            if (failed) logLine("Stream", avError(r));
            break;
        }
        if (av.pkt->stream_index == av.video) {
            m_lastPacketMs = nowMs();
            recordPacket();
            decode();
        }
        av_packet_unref(av.pkt);
    }
    setDeadline(0);
    m_readerEnded = true;
    if (failed && m_sink) m_sink(ZENAM_EVENT_ERROR, reason);
}

void NetCamera::decode() {
    Av& av = *m_av;
    // A damaged packet costs its picture only.
    if (avcodec_send_packet(av.dec, av.pkt) < 0) return;
    while (!m_abort && avcodec_receive_frame(av.dec, av.frame) == 0) {
        convert();
        av_frame_unref(av.frame);
    }
}

void NetCamera::convert() {
    Av& av = *m_av;
    AVFrame* f = av.frame;
    bool full = f->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat src = plainFormat(static_cast<AVPixelFormat>(f->format), &full);
    if (f->width <= 0 || f->height <= 0) return;
    const bool resized = f->width != m_width || f->height != m_height;
    if (!av.sws || f->width != av.swsW || f->height != av.swsH || src != av.swsFmt) {
        sws_freeContext(av.sws);
        av.sws = sws_getContext(f->width, f->height, src, m_width, m_height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
        av.swsW = f->width;
        av.swsH = f->height;
        av.swsFmt = src;
        av.srcFull = full;
        av.colorspace = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        m_colourDirty = true;
        if (!av.sws) return;
    }
    if (m_colourDirty.exchange(false)) {
        int *inv = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, b = 0, c = 0, s = 0;
        // Only a YUV source has colour details (an RGB stream keeps its colours).
        if (sws_getColorspaceDetails(av.sws, &inv, &srcRange, &table, &dstRange, &b, &c, &s) >= 0) {
            const int* coef = sws_getCoefficients(av.colorspace);
            sws_setColorspaceDetails(av.sws, coef, av.srcFull ? 1 : 0, table, 1,
                                     ((m_brightness.load() * 65536) + 50) / 100,
                                     m_contrast.load() * 65536 / 100, m_saturation.load() * 65536 / 100);
        }
    }
    uint8_t* dst[4] = {m_back.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {(m_width * 3 + 3) & ~3, 0, 0, 0};
    sws_scale(av.sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_front.swap(m_back);
        m_fresh = true;
    }
    if (m_sink) m_sink(ZENAM_EVENT_IMAGE, 0);
    if (resized && !m_sizeReported) {
        m_sizeReported = true;
        logLine("Stream", "picture size now " + std::to_string(f->width) + "x" + std::to_string(f->height));
        if (m_sink) m_sink(ZENAM_EVENT_PARA, ZENAM_PARA_RESOLUTION);
    }
}

int32_t NetCamera::pull(void* buffer, int bits, int* width, int* height) {
    if (!buffer) return ZENAM_E_POINTER;
    if (bits != 24) return ZENAM_E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_fresh) return ZENAM_E_PENDING;
    const size_t stride = static_cast<size_t>((m_width * 3 + 3) & ~3);
    const bool vflip = m_vflip.load() != 0, hflip = m_hflip.load() != 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* src = m_front.data() + stride * static_cast<size_t>(vflip ? m_height - 1 - y : y);
        uint8_t* dst = out + stride * static_cast<size_t>(y);
        if (!hflip) {
            std::memcpy(dst, src, stride);
            continue;
        }
        for (int x = 0; x < m_width; ++x) std::memcpy(dst + 3 * x, src + 3 * (m_width - 1 - x), 3);
    }
    m_fresh = false;
    if (width) *width = m_width;
    if (height) *height = m_height;
    return 0;
}

int32_t NetCamera::getPara(unsigned id, int* value) {
    if (!value) return ZENAM_E_POINTER;
    switch (id) {
    case ZENAM_PARA_CONTRAST:
        *value = m_contrast;
        return 0;
    case ZENAM_PARA_SATURATION:
        *value = m_saturation;
        return 0;
    case ZENAM_PARA_BRIGHTNESS:
        *value = m_brightness;
        return 0;
    case ZENAM_PARA_VFLIP:
        *value = m_vflip;
        return 0;
    case ZENAM_PARA_HFLIP:
        *value = m_hflip;
        return 0;
    case ZENAM_PARA_RESOLUTION:
        *value = 0;
        return 0;
    default:
        return ZENAM_E_NOTIMPL;
    }
}

int32_t NetCamera::putPara(unsigned id, int value) {
    const auto& t = paras();
    const auto it = std::find_if(t.begin(), t.end(), [id](const Para& p) { return p.id == id; });
    if (it == t.end()) return ZENAM_E_NOTIMPL;
    if (value < it->min || value > it->max) return ZENAM_E_INVALIDARG;
    switch (id) {
    case ZENAM_PARA_CONTRAST:
        m_contrast = value;
        break;
    case ZENAM_PARA_SATURATION:
        m_saturation = value;
        break;
    case ZENAM_PARA_BRIGHTNESS:
        m_brightness = value;
        break;
    case ZENAM_PARA_VFLIP:
        m_vflip = value;
        return 0;
    case ZENAM_PARA_HFLIP:
        m_hflip = value;
        return 0;
    default:
        return 0;
    }
    m_colourDirty = true;
    return 0;
}

// Ends the file. One without a frame (the camera sent no key frame in time, or the disk filled before
// the first frames reached it) is no recording: it goes.
int32_t NetCamera::finishRecordLocked() {
    if (!m_rec) return 0;
    Recorder& r = *m_rec;
    bool whole = av_write_trailer(r.out) >= 0;
    if (!(r.out->oformat->flags & AVFMT_NOFILE) && r.out->pb) {
        if (r.out->pb->error < 0) whole = false;
        if (avio_closep(&r.out->pb) < 0) whole = false;
    }
    avformat_free_context(r.out);
    av_packet_free(&r.pkt);
    int32_t status = whole ? 0 : ZENAM_E_WRITEFAULT;
    if (whole) r.count.ended();
    if (!whole) cutToWhole(r.path, r.count.wholeEnd());
    if (r.count.kept() == 0) {
        std::remove(r.path.c_str());
        logLine("Record", r.path + (r.taken == 0 ? ": no key frame arrived" : ": no frame reached the file") +
                              "; nothing recorded");
        status = ZENAM_E_NODATA;
    }
    m_rec.reset();
    return status;
}

int32_t NetCamera::record(const char* path) {
    std::lock_guard<std::mutex> g(m_recLock);
    // A recording that its write failure ended has been finished already: its end is told now.
    const int32_t ended = m_rec ? finishRecordLocked() : m_failedEnd;
    m_failedEnd = 0;
    if (!path) return ended;
    if (!*path) return ZENAM_E_INVALIDARG;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path) < 0 || !out) return ZENAM_E_INVALIDARG;
    auto failed = [&](int32_t hr) {
        // A file begun here (its start did not fit on the disk) is no recording: nothing is left of it.
        if (out->pb && !(out->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&out->pb);
            std::remove(path);
        }
        avformat_free_context(out);
        logLine("Record", std::string(path) + ": cannot write");
        return hr;
    };
    const AVStream* in = m_av->fmt->streams[m_av->video];
    AVStream* st = avformat_new_stream(out, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0) return failed(ZENAM_E_FAIL);
    st->codecpar->codec_tag = 0;
    const bool byArrival = (m_av->fmt->iformat->flags & AVFMT_NOTIMESTAMPS) != 0;
    // Arrival times are kept to the millisecond; the made-up rate's steps would round them.
    st->time_base = byArrival ? AVRational{1, 1000} : in->time_base;
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        // The path is a file name, never an FFmpeg protocol address.
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        const int r = avio_open2(&out->pb, path, AVIO_FLAG_WRITE, nullptr, &opts);
        av_dict_free(&opts);
        if (r < 0) return failed(ZENAM_E_FAIL);
    }
    // Each packet goes to the file at once, an MP4 in fragments: what was written plays whatever ends
    // the recording.
    out->flush_packets = 1;
    AVDictionary* muxOpts = growingFileOptions(out);
    const int header = avformat_write_header(out, &muxOpts);
    av_dict_free(&muxOpts);
    if (out->pb) avio_flush(out->pb);
    if (header < 0 || (out->pb && out->pb->error < 0)) return failed(ZENAM_E_FAIL);
    m_rec = std::make_unique<Recorder>();
    m_rec->out = out;
    m_rec->path = path;
    m_rec->count.started(out);
    m_rec->pkt = av_packet_alloc();
    m_rec->wallStartUs = av_gettime_relative();
    // MJPEG over HTTP carries no times; FFmpeg's demuxer numbers its pictures at a guessed 25 per second,
    // which would make a clip of a slower camera play fast.
    m_rec->byArrival = byArrival;
    return 0;
}

// The sink hears the recording's changes of state outside the recording's lock (it may stop it).
void NetCamera::recordPacket() {
    unsigned state = 0;
    {
        std::lock_guard<std::mutex> g(m_recLock);
        state = recordPacketLocked();
    }
    if (state != 0 && m_sink) m_sink(ZENAM_EVENT_RECORD, state);
}

// Packets go to the file from the first key frame on, their times shifted to start at 0 and kept
// increasing; a stream without times (MJPEG over HTTP) is timed by the arrival of its pictures. Returns
// the recording's new state (ZENAM_RECORD_*), 0 when unchanged.
unsigned NetCamera::recordPacketLocked() {
    if (!m_rec) return 0;
    Recorder& r = *m_rec;
    const AVPacket* pkt = m_av->pkt;
    unsigned state = 0;
    if (r.waitKey) {
        if (!(pkt->flags & AV_PKT_FLAG_KEY)) {
            if (r.toldWait) return 0;
            r.toldWait = true;
            return ZENAM_RECORD_WAITKEY;
        }
        r.waitKey = false;
        state = ZENAM_RECORD_WRITING;
    }
    const AVStream* in = m_av->fmt->streams[m_av->video];
    if (av_packet_ref(r.pkt, pkt) < 0) return state;
    AVPacket* p = r.pkt;
    AVRational base = in->time_base;
    int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    int64_t pts = p->pts;
    if (r.byArrival) {
        base = AV_TIME_BASE_Q;
        ts = pts = av_gettime_relative() - r.wallStartUs;
        p->duration = 0; // counted in the made-up rate too
    } else if (ts == AV_NOPTS_VALUE) {
        ts = av_rescale_q(av_gettime_relative() - r.wallStartUs, AV_TIME_BASE_Q, in->time_base);
    }
    if (r.start == AV_NOPTS_VALUE) r.start = ts;
    if (pts == AV_NOPTS_VALUE) pts = ts;
    p->dts = ts - r.start;
    p->pts = std::max(pts - r.start, p->dts);
    av_packet_rescale_ts(p, base, r.out->streams[0]->time_base);
    if (r.lastDts != AV_NOPTS_VALUE && p->dts <= r.lastDts) {
        p->dts = r.lastDts + 1;
        p->pts = std::max(p->pts, p->dts);
    }
    r.lastDts = p->dts;
    p->stream_index = 0;
    p->pos = -1;
    if (av_interleaved_write_frame(r.out, p) < 0) {
        logLine("Record", "write failed; recording stopped");
        m_failedEnd = finishRecordLocked();
        return ZENAM_RECORD_FAILED;
    }
    ++r.taken;
    r.count.written(r.out);
    return state;
}

} // namespace zenam
