/*
 * Serves a generated test picture on loopback as an RTSP stream and as an HTTP multipart JPEG
 * stream, and answers the discovery and ONVIF requests that lead a client to the RTSP address.
 * start() opens both listeners with an accept thread each; an accepted connection becomes a Client
 * served by its own thread, and RTSP adds a sender thread at PLAY. A connection that streams has
 * its own Encoder, so it shows the picture from frame 0. stop() raises m_stop, shuts the sockets
 * down to wake blocked calls, joins the threads and only then closes descriptors.
 * answerDiscovery() works only after a successful start().
 */
#include "sim/net/streamcamera.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zenamsim {

namespace {

// Largest RTP packet in bytes; it has to stay below 65536, as the interleaved frame header carries
// the size in two bytes.
constexpr int kRtpPacket = 1400;

// Repeats send() because a stream socket may take only part of the data. MSG_NOSIGNAL makes a
// closed peer an error return instead of a SIGPIPE that would end the process. After false, part
// of the data may be out already, so the connection can't carry on.
bool sendAll(int fd, const void* data, size_t len) {
    const auto* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Port 0 lets the kernel pick a free port; getsockname() then reads the real one back into chosen.
// On failure it returns -1 and leaves chosen as it was.
int listenLoopback(int port, int& chosen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    chosen = ntohs(a.sin_port);
    return fd;
}

// The test picture of frame n in packed RGB.
void drawFrame(std::vector<uint8_t>& rgb, int w, int h, int n) {
    // The bar moves 4 pixels a frame and wraps before it would leave the picture: at w = 640 it
    // runs from 0 to 628 and is back at 0 in frame 158 (632 % 632). The modulus of 1 for widths up
    // to 8 avoids a division by zero.
    const int bar = (n * 4) % (w > 8 ? w - 8 : 1);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            // The white bar lives in the top eighth (rows 0 to 59 of 480). Below it the left half
            // stays red and the right half blue, so swapped channels or a mirrored picture show at
            // once.
            if (y < h / 8 && x >= bar && x < bar + 8) {
                p[0] = p[1] = p[2] = 255;
            } else if (x < w / 2) {
                p[0] = 230, p[1] = 20, p[2] = 20;
            } else {
                p[0] = 20, p[1] = 20, p[2] = 230;
            }
        }
    }
}

// One encoder of the picture, with an RTP packetiser in front of it for RTSP clients.
struct Encoder {
    AVCodecContext* enc = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    // Reused for each encoded packet; next() unreferences it after the sink has seen it.
    AVPacket* pkt = nullptr;
    AVFormatContext* rtp = nullptr;
    // Belongs to rtp->pb once that exists, so the destructor frees it through pb and not through
    // this pointer.
    uint8_t* ioBuf = nullptr;
    std::vector<uint8_t> rgb;
    // count is the number of the next picture and also its timestamp, in units of 1/fps.
    int width = 0, height = 0, count = 0;
    // A trailer may be written only after a header that succeeded.
    bool headerWritten = false;

    // Also runs after an open() or openRtp() that failed half way: the FFmpeg free functions used
    // here accept null, and the packetiser's parts are tested first. The trailer is written while
    // pb still exists, since pb is the packetiser's output.
    ~Encoder() {
        if (rtp) {
            if (headerWritten) av_write_trailer(rtp); // frees the packetiser's buffer
            if (rtp->pb) {
                av_freep(&rtp->pb->buffer);
                avio_context_free(&rtp->pb);
            }
            avformat_free_context(rtp);
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
        sws_freeContext(sws);
        avcodec_free_context(&enc);
    }

    // keyInterval: frames from one H.264 key frame to the next (0: one a second).
    bool open(StreamCodec codec, int w, int h, int fps, bool globalHeader, int keyInterval = 0) {
        // H.264 asks for libx264 by name because the private options set below are that encoder's
        // own. An FFmpeg build without it makes open() fail.
        const AVCodec* c = codec == StreamCodec::H264 ? avcodec_find_encoder_by_name("libx264")
                                                      : avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (!c) return false;
        enc = avcodec_alloc_context3(c);
        width = w;
        height = h;
        enc->width = w;
        enc->height = h;
        // One tick is one frame, so next() can use its picture counter as the timestamp.
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        if (codec == StreamCodec::H264) {
            enc->pix_fmt = AV_PIX_FMT_YUV420P;
            // At 25 fps, keyInterval 0 gives a key frame every 25 pictures, and 50 gives one every
            // two seconds.
            enc->gop_size = keyInterval > 0 ? keyInterval : fps;
            // Without B-frames packets leave in picture order, and zerolatency keeps the encoder
            // from holding pictures back, so each paced call of next() yields its picture at once.
            enc->max_b_frames = 0;
            av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
            av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
            // Key frames at the interval only, never at a change of picture.
            if (keyInterval > 0) av_opt_set(enc->priv_data, "x264-params", "scenecut=0", 0);
        } else {
            enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
            // Fixed quantiser 4 instead of a bit rate; FF_QP2LAMBDA converts it to the unit FFmpeg
            // expects.
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * 4;
            // RTP carries JPEG with the standard Huffman tables only (RFC 2435).
            av_opt_set(enc->priv_data, "huffman", "default", 0);
            // Writes both the luma and the chroma quantisation table even when they are equal, as
            // JPEG over RTP needs them.
            av_opt_set_int(enc->priv_data, "force_duplicated_matrix", 1, 0);
        }
        // Moves the H.264 parameter sets into the codec's extradata, from where sdp() can announce
        // them before any picture is encoded. HTTP streams do without, as every JPEG stands alone.
        if (globalHeader) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(enc, c, nullptr) < 0) return false;
        // Source and target have the same size; only the pixel format changes.
        sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, enc->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
        frame = av_frame_alloc();
        pkt = av_packet_alloc();
        if (!sws || !frame || !pkt) return false;
        // Format and size must be set before av_frame_get_buffer(), which works out the planes
        // from them.
        frame->format = enc->pix_fmt;
        frame->width = w;
        frame->height = h;
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        rgb.assign(static_cast<size_t>(w) * h * 3, 0);
        return true;
    }

    // The RTP packetiser; every packet (and RTCP report) goes to write(opaque, packet, size).
    bool openRtp(void* opaque, int (*write)(void*, uint8_t*, int)) {
        // Needs a successful open(), as the stream's parameters are copied from the encoder.
        if (avformat_alloc_output_context2(&rtp, nullptr, "rtp", nullptr) < 0) return false;
        AVStream* st = avformat_new_stream(rtp, nullptr);
        if (!st || avcodec_parameters_from_context(st->codecpar, enc) < 0) return false;
        // Only a proposal: writing the header may replace it (RTP video runs at 90 kHz), so the
        // sender rescales each packet to the stream's final time base.
        st->time_base = enc->time_base;
        ioBuf = static_cast<uint8_t*>(av_malloc(kRtpPacket + 100));
        rtp->pb = avio_alloc_context(ioBuf, kRtpPacket + 100, 1, opaque, nullptr, write, nullptr);
        if (!rtp->pb) return false;
        // The packetiser cuts its output to this size and flushes after each packet, so one call
        // of write carries exactly one RTP or RTCP packet. Client::interleaved relies on that for
        // its framing.
        rtp->pb->max_packet_size = kRtpPacket;
        headerWritten = avformat_write_header(rtp, nullptr) >= 0;
        return headerWritten;
    }

    // Valid after openRtp(); an empty string means the description could not be made.
    std::string sdp() {
        char buf[4096] = {};
        if (av_sdp_create(&rtp, 1, buf, sizeof buf) < 0) return std::string();
        return buf;
    }

    // Encodes the next picture; each packet goes to sink(packet). False when the sink refuses.
    template <typename Sink>
    bool next(Sink&& sink) {
        drawFrame(rgb, width, height, count);
        // The encoder may still hold a reference to the previous picture's buffers; this gives the
        // frame its own copy before the planes are overwritten.
        if (av_frame_make_writable(frame) < 0) return false;
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {width * 3};
        sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
        frame->pts = count++;
        // In fixed quantiser mode the JPEG encoder reads the quality from each frame, not from the
        // context.
        frame->quality = enc->global_quality;
        if (avcodec_send_frame(enc, frame) < 0) return false;
        // One picture may give no packet or several. The loop normally ends when the encoder asks
        // for more input, which counts as success.
        while (avcodec_receive_packet(enc, pkt) == 0) {
            const bool ok = sink(pkt);
            // Released before the result is tested, so a refusing sink leaves nothing behind in
            // pkt.
            av_packet_unref(pkt);
            if (!ok) return false;
        }
        return true;
    }
};

// Looks only at lines after the first line break, so the request line never matches. The name is
// compared without regard to case and must be followed directly by a colon: "cseq: 3" gives "3"
// for "CSeq". A missing header gives an empty string.
std::string headerValue(const std::string& req, const char* name) {
    const size_t n = std::strlen(name);
    size_t pos = 0;
    while ((pos = req.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        // The length test comes first so that req[pos + n] stays inside the text.
        if (req.size() - pos > n && strncasecmp(req.c_str() + pos, name, n) == 0 && req[pos + n] == ':') {
            size_t v = pos + n + 1;
            while (v < req.size() && req[v] == ' ') ++v;
            return req.substr(v, req.find("\r\n", v) - v);
        }
    }
    return std::string();
}

} // namespace

// One connection. m_clients and the serving threads share ownership, and the descriptor stays open
// until stop() has joined those threads, so its number can't be reused under a running one.
struct StreamCamera::Client {
    int fd = -1;
    // The RTSP thread's replies and the sender's packets go out on one socket; each must be
    // written whole under this lock or the client loses the framing.
    std::mutex writeLock;
    // Set by whichever thread sees the connection end; the serving and sending loops both test it.
    std::atomic<bool> done{false};
    // Used by RTSP only, created at DESCRIBE; an HTTP stream keeps its encoder in a local
    // variable.
    std::unique_ptr<Encoder> encoder;
    std::thread sender;

    bool write(const void* data, size_t len) {
        std::lock_guard<std::mutex> g(writeLock);
        return sendAll(fd, data, len);
    }
    // RTP on channel 0, RTCP (payload types 200 to 204) on channel 1.
    static int interleaved(void* opaque, uint8_t* buf, int size) {
        auto* c = static_cast<Client*>(opaque);
        // Byte 1 of an RTP packet is the marker bit and the payload type: type 96 gives 96 or 224,
        // JPEG's type 26 gives 26 or 154, all outside 200 to 204.
        const bool rtcp = size > 1 && buf[1] >= 200 && buf[1] <= 204;
        // The size is sent high byte first: 1400 (0x0578) becomes 0x05, 0x78.
        uint8_t head[4] = {'$', static_cast<uint8_t>(rtcp ? 1 : 0), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size & 0xFF)};
        // Held over header and packet together, so that no RTSP reply can slip in between.
        std::lock_guard<std::mutex> g(c->writeLock);
        if (!sendAll(c->fd, head, 4) || !sendAll(c->fd, buf, static_cast<size_t>(size))) {
            c->done = true;
            return AVERROR(EPIPE);
        }
        return size;
    }
};

StreamCamera::StreamCamera() = default;

StreamCamera::~StreamCamera() {
    stop();
}

// Stops a running camera first. A false return leaves nothing running. Port 0 picks a free port,
// which rtspUrl() and httpUrl() then show.
bool StreamCamera::start(StreamCodec codec, int width, int height, int fps, int rtspPort, int httpPort) {
    stop();
    // Opened only to learn whether this codec and size work, before any port is taken; each
    // connection makes its own later.
    Encoder probe;
    if (!probe.open(codec, width, height, fps, false)) return false;
    m_codec = codec;
    m_width = width;
    m_height = height;
    m_fps = fps;
    m_stop = false;
    m_frozen = false;
    m_rtspFd = listenLoopback(rtspPort, m_rtspPort);
    m_httpFd = listenLoopback(httpPort, m_httpPort);
    // One listener may have opened although the other failed; stop() closes whichever did.
    if (m_rtspFd < 0 || m_httpFd < 0) {
        stop();
        return false;
    }
    m_threads.emplace_back([this] { acceptLoop(m_rtspFd, false); });
    m_threads.emplace_back([this] { acceptLoop(m_httpFd, true); });
    return true;
}

// May be called repeatedly or before start(). It joins the camera's threads, so it must not be
// called from one of them.
void StreamCamera::stop() {
    m_stop = true;
    std::vector<std::thread> threads;
    {
        // acceptLoop() tests m_stop under this same lock: a connection is either registered before
        // this block and shut down here, or turned away.
        std::lock_guard<std::mutex> g(m_lock);
        for (int fd : {m_rtspFd, m_httpFd, m_udpFd})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        for (auto& c : m_clients) {
            c->done = true;
            ::shutdown(c->fd, SHUT_RDWR);
        }
        // Taken out so that the joins run without the lock, which an accept thread may still need
        // in order to finish.
        threads.swap(m_threads);
    }
    for (auto& t : threads) t.join();
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& c : m_clients) ::close(c->fd);
    m_clients.clear();
    for (int* fd : {&m_rtspFd, &m_httpFd, &m_udpFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Refuses when the camera isn't started or already answers. udpPort 0 picks a free port, kept in
// m_udpPort; a non-empty relatesTo replaces the request's own id in the answers, giving replies
// that match no request.
bool StreamCamera::answerDiscovery(const std::string& name, int udpPort, const std::string& relatesTo) {
    if (m_rtspFd < 0 || m_udpFd >= 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(udpPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Set before the thread starts, which reads them without a lock.
    m_name = name;
    m_relatesTo = relatesTo;
    m_udpPort = ntohs(a.sin_port);
    std::lock_guard<std::mutex> g(m_lock);
    m_udpFd = fd;
    m_threads.emplace_back([this] { discoveryLoop(); });
    return true;
}

// Answers each Probe with one ProbeMatch naming the device service on the HTTP port.
void StreamCamera::discoveryLoop() {
    // Larger than any UDP datagram over IPv4 can be, so no probe is cut.
    std::vector<char> buf(65536);
    while (!m_stop) {
        // The time limit lets the loop look at m_stop ten times a second.
        pollfd p{m_udpFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(m_udpFd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        const std::string probe(buf.data(), static_cast<size_t>(n));
        // A plain text search: leaving out the prefix and the "<" accepts whatever namespace
        // prefix the client uses.
        const size_t id = probe.find("MessageID>");
        if (id == std::string::npos || probe.find("Probe>") == std::string::npos) continue;
        // Counts ignored probes too, so a test can see that requests arrived.
        ++m_probes;
        // Negative ignores all probes; a positive number ignores that many: with 2, the third
        // probe is the first to be answered.
        const int ignore = m_ignoreProbes.load();
        if (ignore < 0) continue;
        if (ignore > 0) {
            --m_ignoreProbes;
            continue;
        }
        const size_t idEnd = probe.find('<', id);
        // 10 is the length of "MessageID>", so the id is the text from there to the next "<".
        std::string relates = probe.substr(id + 10, idEnd - id - 10);
        if (!m_relatesTo.empty()) relates = m_relatesTo;
        std::string scopeName;
        // Scopes are a list separated by spaces, so a name must not contain one: "Front Door"
        // becomes "Front%20Door".
        for (char ch : m_name) scopeName += ch == ' ' ? std::string("%20") : std::string(1, ch);
        // The address ends in 100000000000 plus the HTTP port, always twelve digits as a UUID
        // needs: port 8080 gives 100000008080. Cameras on different ports thus look like different
        // devices.
        const std::string answer =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
            "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><SOAP-ENV:Header>"
            "<wsa:RelatesTo>" +
            relates +
            "</wsa:RelatesTo></SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches>"
            "<d:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:5f1c0de0-0000-4000-8000-" +
            std::to_string(100000000000 + m_httpPort) +
            "</wsa:Address></wsa:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>"
            "<d:Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/" +
            scopeName + "</d:Scopes><d:XAddrs>http://127.0.0.1:" + std::to_string(m_httpPort) +
            "/onvif/device_service</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>"
            "</d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        ::sendto(m_udpFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// Answers the three requests a client makes in turn: the capabilities give the media service's
// address, the profiles give the token main_1, and that token gets the RTSP address. Requests are
// told apart by their text, not by the path posted to; an unknown one gives an empty string, which
// serveHttp() turns into a 400.
std::string StreamCamera::soapAnswer(const std::string& request) const {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope "
                             "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                             "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
                             "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
                             "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><env:Body>";
    const std::string tail = "</env:Body></env:Envelope>";
    const std::string media = "http://127.0.0.1:" + std::to_string(m_httpPort) + "/onvif/media_service";
    if (request.find("GetCapabilities") != std::string::npos)
        return head + "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr>" + media +
               "</tt:XAddr></tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>" + tail;
    if (request.find("GetProfiles") != std::string::npos)
        return head +
               "<trt:GetProfilesResponse><trt:Profiles fixed=\"true\" token=\"main_1\"><tt:Name>main"
               "</tt:Name></trt:Profiles></trt:GetProfilesResponse>" +
               tail;
    if (request.find("GetStreamUri") != std::string::npos && request.find("main_1") != std::string::npos)
        return head + "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + rtspUrl() +
               "</tt:Uri><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>" + tail;
    return std::string();
}

void StreamCamera::resizeHttp(int width, int height) {
    // Both sizes in one value, so a stream can't see a new width with an old height: 640 x 480 is
    // stored as 41943520. Each must fit its half; 0 stands for the size given to start(). Running
    // HTTP streams change over at their next picture, RTSP streams keep their size.
    m_httpSize = (width << 16) | height;
}

std::string StreamCamera::rtspUrl() const {
    return "rtsp://127.0.0.1:" + std::to_string(m_rtspPort) + "/live";
}

std::string StreamCamera::httpUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + "/video.mjpg";
}

void StreamCamera::acceptLoop(int fd, bool http) {
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int cfd = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0) continue;
        auto c = std::make_shared<Client>();
        c->fd = cfd;
        // Registering the client and starting its thread happen under one lock, so stop() sees
        // both or neither.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop) {
            ::close(cfd);
            break;
        }
        m_clients.push_back(c);
        m_threads.emplace_back([this, c, http] { http ? serveHttp(c) : serveRtsp(c); });
    }
}

// Data may arrive split or with several requests at once: in keeps what isn't complete yet, and
// the inner loop answers each finished request in order.
void StreamCamera::serveRtsp(const std::shared_ptr<Client>& c) {
    std::string in;
    const std::string session = "5A3E11";
    while (!m_stop && !c->done) {
        pollfd p{c->fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[2048];
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        size_t end;
        while ((end = in.find("\r\n\r\n")) != std::string::npos) {
            // Keeps the last header's line break but drops the blank line.
            const std::string req = in.substr(0, end + 2);
            in.erase(0, end + 4);
            const std::string method = req.substr(0, req.find(' '));
            // The default answer; methods without a branch of their own, such as the GET_PARAMETER
            // clients send to keep a session alive, get just this.
            std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + headerValue(req, "CSeq") + "\r\n";
            std::string body;
            if (method == "OPTIONS") {
                reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
            } else if (method == "DESCRIBE") {
                // A repeated DESCRIBE reuses the encoder, so a running sender keeps the one it is
                // using.
                if (!c->encoder) {
                    c->encoder = std::make_unique<Encoder>();
                    if (!c->encoder->open(m_codec, m_width, m_height, m_fps, true, m_keyInterval) ||
                        !c->encoder->openRtp(c.get(), &Client::interleaved)) {
                        // Without an encoder there is no description to send: the connection ends
                        // without a reply.
                        c->done = true;
                        break;
                    }
                }
                body = c->encoder->sdp();
                reply += "Content-Base: " + rtspUrl() + "/\r\nContent-Type: application/sdp\r\n";
            } else if (method == "SETUP") {
                // Only RTP inside the RTSP connection is offered; a client that asks for UDP gets
                // 461 and can try again with TCP.
                if (headerValue(req, "Transport").find("TCP") == std::string::npos) {
                    reply =
                        "RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + headerValue(req, "CSeq") + "\r\n";
                } else {
                    reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: " + session +
                             ";timeout=60\r\n";
                }
            } else if (method == "PLAY" && c->encoder && !c->sender.joinable()) {
                reply += "Session: " + session + "\r\n";
                ++m_served;
                // Joined at the end of serveRtsp(), so the encoder and the socket outlive it.
                c->sender = std::thread([this, c] {
                    const auto period = std::chrono::microseconds(1000000 / m_fps);
                    // Pictures are due at fixed times, 40 ms apart at 25 fps, so the time spent
                    // encoding doesn't add up to a drift.
                    auto due = std::chrono::steady_clock::now();
                    AVStream* st = c->encoder->rtp->streams[0];
                    while (!m_stop && !c->done) {
                        // A freeze keeps the connection open but silent. due stands still
                        // meanwhile, so afterwards the owed pictures follow without a pause until
                        // the schedule is met again.
                        if (m_frozen) {
                            std::this_thread::sleep_for(period);
                            continue;
                        }
                        const bool ok = c->encoder->next([&](AVPacket* pkt) {
                            // From frames to the packetiser's clock: at 25 fps and 90 kHz, picture
                            // 2 goes from 2 to 7200.
                            av_packet_rescale_ts(pkt, c->encoder->enc->time_base, st->time_base);
                            pkt->stream_index = 0;
                            return av_write_frame(c->encoder->rtp, pkt) >= 0;
                        });
                        if (!ok) break;
                        ++m_pictures;
                        due += period;
                        std::this_thread::sleep_until(due);
                    }
                });
            } else if (method == "TEARDOWN") {
                // The reply below is still sent; the outer loop ends afterwards.
                c->done = true;
            }
            if (!body.empty()) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            reply += "\r\n" + body;
            if (!c->write(reply.data(), reply.size())) c->done = true;
        }
    }
    // Set before the join, as it is what ends the sender's loop when the client has simply gone.
    c->done = true;
    if (c->sender.joinable()) c->sender.join();
    ::shutdown(c->fd, SHUT_RDWR);
}

// A POST is answered once as an ONVIF request and the connection closed; any other request,
// whatever its path, gets the JPEG stream.
void StreamCamera::serveHttp(const std::shared_ptr<Client>& c) {
    std::string in;
    while (!m_stop && in.find("\r\n\r\n") == std::string::npos) {
        pollfd p{c->fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[2048];
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
    }
    if (in.compare(0, 5, "POST ") == 0) {
        // An ONVIF request: the body follows the header.
        const size_t bodyAt = in.find("\r\n\r\n") + 4;
        // Without a Content-Length this is 0, and the body is whatever has arrived so far.
        const size_t want = static_cast<size_t>(std::atoi(headerValue(in, "Content-Length").c_str()));
        while (!m_stop && in.size() - bodyAt < want) {
            char buf[2048];
            // Waits without a time limit; the shutdown in stop() ends it.
            const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
        }
        const std::string body = soapAnswer(in.substr(bodyAt));
        const std::string reply = (body.empty() ? std::string("HTTP/1.1 400 Bad Request\r\n")
                                                : std::string("HTTP/1.1 200 OK\r\n")) +
                                  "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        c->write(reply.data(), reply.size());
        ::shutdown(c->fd, SHUT_RDWR);
        return;
    }
    auto e = std::make_unique<Encoder>();
    // Kept in a local copy, so that the width, the height and the later test for a change refer to
    // the same value.
    int size = m_httpSize.load();
    if (m_stop || !e->open(StreamCodec::Mjpeg, size ? size >> 16 : m_width, size ? size & 0xFFFF : m_height,
                           m_fps, false))
        return;
    // No total length is given: the stream lasts until the connection closes.
    const std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=zenamframe\r\n"
        "Cache-Control: no-cache\r\n\r\n";
    if (!c->write(head.data(), head.size())) return;
    ++m_served;
    const auto period = std::chrono::microseconds(1000000 / m_fps);
    auto due = std::chrono::steady_clock::now();
    while (!m_stop && !c->done) {
        if (m_httpSize.load() != size) {
            size = m_httpSize.load();
            // An encoder has a fixed size, so a change needs a new one. The connection carries on
            // with larger or smaller parts, and the bar starts again at the left.
            e = std::make_unique<Encoder>();
            if (!e->open(StreamCodec::Mjpeg, size >> 16, size & 0xFFFF, m_fps, false)) break;
        }
        // Each part states its JPEG's length, so a client can cut the stream without searching the
        // image data for the boundary.
        const bool ok = e->next([&](AVPacket* pkt) {
            const std::string part =
                "--zenamframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(pkt->size) +
                "\r\n\r\n";
            return c->write(part.data(), part.size()) &&
                   c->write(pkt->data, static_cast<size_t>(pkt->size)) && c->write("\r\n", 2);
        });
        if (!ok) break;
        ++m_pictures;
        due += period;
        std::this_thread::sleep_until(due);
    }
    ::shutdown(c->fd, SHUT_RDWR);
}

} // namespace zenamsim
