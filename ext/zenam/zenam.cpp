#include "zenam.h"

#include "cameralist.h"
#include "discovery.h"
#include "netcamera.h"
#include "videowriter.h"
#include "zenamlog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// One opened camera: the handle given out by Zenam_Open.
struct ZenamCamera {
    std::string id;
    std::unique_ptr<zenam::NetCamera> cam;
};

namespace {

using zenam::CameraEntry;

// The library's state: the event sink given to Zenam_Init, the mode of Zenam_PriFlag, the cameras of
// the list file and of the last discovery probe, the open handles, and the worker thread that watches
// the list file and probes the network, reporting event 1 when the set of cameras changes.
struct Session {
    std::mutex lock;
    OrbnamEventCallback cb = nullptr;
    void* ctx = nullptr;
    bool enabled = true;
    std::vector<CameraEntry> found;           // of the recent probes
    std::map<std::string, int> missedProbes;  // id -> probes in a row a found camera did not answer
    std::map<std::string, CameraEntry> known; // id -> entry, of every enumeration so far
    std::set<ZenamCamera*> open;
    // id -> the cancel flags of the opens of that camera in progress
    std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> opening;

    std::thread worker;
    std::condition_variable wake;
    bool stopWorker = false;

    void emitEvent(unsigned event, unsigned param, void* eventCtx) {
        OrbnamEventCallback f;
        {
            std::lock_guard<std::mutex> g(lock);
            f = cb;
            if (!eventCtx) eventCtx = ctx;
        }
        if (f) f(event, param, eventCtx, nullptr);
    }
};

Session& session() {
    static Session s;
    return s;
}

// The cameras of the list file followed by those found by the probe (an address already listed is
// not repeated).
std::vector<CameraEntry> currentCameras(Session& s) {
    std::vector<CameraEntry> all = zenam::loadCameraList(zenam::cameraListPath()).cameras;
    std::lock_guard<std::mutex> g(s.lock);
    for (const CameraEntry& f : s.found) {
        const bool listed = std::any_of(all.begin(), all.end(), [&](const CameraEntry& e) {
            return e.id == f.id || zenam::withoutCredentials(e.url) == zenam::withoutCredentials(f.url);
        });
        if (!listed) all.push_back(f);
    }
    return all;
}

std::string signatureOf(const std::vector<CameraEntry>& list) {
    std::string sig;
    for (const CameraEntry& e : list) sig += e.id + '\n' + e.name + '\n';
    return sig;
}

void workerLoop(Session& s, std::string last) {
    auto nextProbe = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(s.lock);
    while (!s.stopWorker) {
        const bool enabled = s.enabled;
        lk.unlock();
        if (enabled) {
            const zenam::DiscoverySettings d = zenam::loadCameraList(zenam::cameraListPath()).discovery;
            if (d.probe && std::chrono::steady_clock::now() >= nextProbe) {
                std::vector<CameraEntry> found = zenam::probeNetwork(d, [&s] {
                    std::lock_guard<std::mutex> g(s.lock);
                    return s.stopWorker;
                });
                nextProbe = std::chrono::steady_clock::now() + std::chrono::seconds(d.intervalS);
                std::lock_guard<std::mutex> g(s.lock);
                // An open camera whose stream delivers is there, answers or not: it stays listed, so
                // that the caller does not take it for gone.
                std::set<std::string> delivering;
                for (const ZenamCamera* c : s.open)
                    if (c->cam->delivering()) delivering.insert(c->id);
                s.found = zenam::mergeProbeAnswers(s.found, found, s.missedProbes, delivering);
            }
            const std::string sig = signatureOf(currentCameras(s));
            if (sig != last) {
                last = sig;
                s.emitEvent(ZENAM_EVENT_LIST, 0, nullptr);
            }
        }
        lk.lock();
        s.wake.wait_for(lk, std::chrono::seconds(1), [&s] { return s.stopWorker; });
    }
}

void copyText(char* dst, size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(size - 1, src.size()));
}

void fillDevice(OrbnamDevice& d, const CameraEntry& e, bool discovered) {
    std::memset(&d, 0, sizeof d);
    copyText(d.id, sizeof d.id, e.id);
    copyText(d.displayname, sizeof d.displayname, e.name);
    const bool http = e.url.compare(0, 4, "http") == 0;
    copyText(d.model, sizeof d.model, discovered ? "ONVIF" : http ? "MJPEG/HTTP" : "RTSP");
    copyText(d.ip, sizeof d.ip, zenam::hostOf(e.url));
    for (OrbnamParaDesc& p : d.para) p.unavailable = 1;
    for (const zenam::NetCamera::Para& p : zenam::NetCamera::paras()) {
        if (p.id < 1 || p.id > sizeof d.para / sizeof d.para[0]) continue;
        d.para[p.id - 1] = OrbnamParaDesc{0, p.min, p.max, p.def};
    }
}

zenam::NetCamera* lookup(ZenamHandle h) {
    Session& s = session();
    std::lock_guard<std::mutex> g(s.lock);
    return h && s.open.count(h) ? h->cam.get() : nullptr;
}

} // namespace

ZENAM_API const char* DllPrefix(void) {
    return "Zenam";
}

ZENAM_API int32_t Zenam_Init(OrbnamEventCallback cb, void* ctx) {
    // FFmpeg's own lines stay off the program's error output: a damaged stream would print a line for
    // every broken picture. The library reports its failures through its results, events and log.
    av_log_set_level(AV_LOG_QUIET);
    Session& s = session();
    // The worker announces the first list that holds a camera, and every change after it: the caller
    // enumerates network cameras on the announcement.
    std::string initial;
    std::lock_guard<std::mutex> guard(s.lock);
    s.cb = cb;
    s.ctx = ctx;
    if (!s.worker.joinable()) {
        s.stopWorker = false;
        s.worker = std::thread([&s, initial] { workerLoop(s, initial); });
    }
    return 0;
}

// Closes every camera still open, stops the worker and forgets the event sink.
ZENAM_API void Zenam_Fini(void) {
    Session& s = session();
    std::set<ZenamCamera*> open;
    // id -> the cancel flags of the opens of that camera in progress
    std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> opening;
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopWorker = true;
        open.swap(s.open);
        worker.swap(s.worker);
    }
    s.wake.notify_all();
    if (worker.joinable()) worker.join();
    for (ZenamCamera* c : open) delete c;
    std::lock_guard<std::mutex> guard(s.lock);
    s.cb = nullptr;
    s.ctx = nullptr;
    s.found.clear();
    s.missedProbes.clear();
}

// Zenam_PriFlag(0, mode): mode 1 enables the network cameras (the default), mode 2 turns them off
// (enumeration finds none, no probe is sent). Other selectors than 0 are refused.
ZENAM_API int32_t Zenam_PriFlag(unsigned which, unsigned mode) {
    if (which != 0 || (mode != 1 && mode != 2)) return ZENAM_E_INVALIDARG;
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    s.enabled = mode == 1;
    return 0;
}

ZENAM_API int32_t Zenam_put_LogDir(const char* dir) {
    return zenam::setLogDir(dir ? dir : "") ? 0 : ZENAM_E_INVALIDARG;
}

ZENAM_API unsigned Zenam_Enum(OrbnamDevice* devices, unsigned capacity) {
    if (!devices) return 0;
    Session& s = session();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.enabled) return 0;
    }
    const std::vector<CameraEntry> all = currentCameras(s);
    std::lock_guard<std::mutex> g(s.lock);
    unsigned n = 0;
    for (const CameraEntry& e : all) {
        if (n >= capacity) break;
        const bool discovered =
            std::any_of(s.found.begin(), s.found.end(), [&](const CameraEntry& f) { return f.id == e.id; });
        fillDevice(devices[n++], e, discovered);
        s.known[e.id] = e;
    }
    return n;
}

// The one resolution of an open camera (its stream's picture size); 0 when the camera is not open.
ZENAM_API int32_t Zenam_get_Resolution(const OrbnamDevice* device, OrbnamResolution* table) {
    if (!device || !table) return ZENAM_E_POINTER;
    std::memset(table, 0, sizeof *table);
    const std::string id(device->id, strnlen(device->id, sizeof device->id));
    Session& s = session();
    std::lock_guard<std::mutex> g(s.lock);
    for (ZenamCamera* c : s.open) {
        if (c->id != id) continue;
        c->cam->size(&table->width[0], &table->height[0]);
        table->count = 1;
        return 1;
    }
    return 0;
}

ZENAM_API ZenamHandle Zenam_Open(const OrbnamDevice* device) {
    return Zenam_OpenEx(device, nullptr);
}

ZENAM_API ZenamHandle Zenam_OpenEx(const OrbnamDevice* device, int32_t* reason) {
    if (reason) *reason = ZENAM_REASON_FAILED;
    if (!device) return nullptr;
    const std::string id(device->id, strnlen(device->id, sizeof device->id));
    Session& s = session();
    CameraEntry entry;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto it = s.known.find(id);
        if (it != s.known.end()) entry = it->second;
    }
    if (entry.url.empty()) {
        for (const CameraEntry& e : currentCameras(s))
            if (e.id == id) entry = e;
    }
    if (entry.url.empty()) return nullptr;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::multimap<std::string, std::shared_ptr<std::atomic<bool>>>::iterator mine;
    {
        std::lock_guard<std::mutex> g(s.lock);
        mine = s.opening.emplace(id, cancel);
    }
    int why = ZENAM_REASON_FAILED;
    std::unique_ptr<zenam::NetCamera> cam =
        zenam::NetCamera::open(entry.url, entry.transport, nullptr, &why, cancel.get());
    std::lock_guard<std::mutex> g(s.lock);
    s.opening.erase(mine);
    if (!cam) {
        if (reason) *reason = why;
        return nullptr;
    }
    if (reason) *reason = 0;
    auto* h = new ZenamCamera{id, std::move(cam)};
    s.open.insert(h);
    return h;
}

ZENAM_API int32_t Zenam_CancelOpen(const OrbnamDevice* device) {
    if (!device) return ZENAM_E_POINTER;
    const std::string id(device->id, strnlen(device->id, sizeof device->id));
    Session& s = session();
    std::lock_guard<std::mutex> g(s.lock);
    const auto range = s.opening.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) it->second->store(true);
    return 0;
}

// Must not be called from the event callback of the same camera (the reader thread is joined).
ZENAM_API void Zenam_Close(ZenamHandle h) {
    Session& s = session();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!h || !s.open.erase(h)) return;
    }
    delete h;
}

ZENAM_API int32_t Zenam_get_Device(ZenamHandle h, OrbnamDevice* device) {
    if (!device) return ZENAM_E_POINTER;
    Session& s = session();
    std::lock_guard<std::mutex> g(s.lock);
    if (!h || !s.open.count(h)) return ZENAM_E_INVALIDARG;
    const auto it = s.known.find(h->id);
    if (it == s.known.end()) return ZENAM_E_UNEXPECTED;
    fillDevice(*device, it->second, false);
    return 0;
}

ZENAM_API int32_t Zenam_StartPullModeWithCallback(ZenamHandle h, void* ctx) {
    zenam::NetCamera* c = lookup(h);
    if (!c) return ZENAM_E_INVALIDARG;
    return c->start([ctx](unsigned event, unsigned param) { session().emitEvent(event, param, ctx); });
}

ZENAM_API int32_t Zenam_Stop(ZenamHandle h) {
    zenam::NetCamera* c = lookup(h);
    if (!c) return ZENAM_E_INVALIDARG;
    c->stop();
    return 0;
}

ZENAM_API int32_t Zenam_PullImage(ZenamHandle h, void* buffer, int bits, int* width, int* height) {
    zenam::NetCamera* c = lookup(h);
    return c ? c->pull(buffer, bits, width, height) : ZENAM_E_INVALIDARG;
}

ZENAM_API int32_t Zenam_get_Size(ZenamHandle h, int* width, int* height) {
    zenam::NetCamera* c = lookup(h);
    if (!c) return ZENAM_E_INVALIDARG;
    if (!width || !height) return ZENAM_E_POINTER;
    c->size(width, height);
    return 0;
}

// A network camera's capture size is its stream's picture size.
ZENAM_API int32_t Zenam_get_CapSize(ZenamHandle h, int* width, int* height) {
    return Zenam_get_Size(h, width, height);
}

ZENAM_API int32_t Zenam_get_Para(ZenamHandle h, unsigned id, int* value) {
    zenam::NetCamera* c = lookup(h);
    return c ? c->getPara(id, value) : ZENAM_E_INVALIDARG;
}

ZENAM_API int32_t Zenam_put_Para(ZenamHandle h, unsigned id, int value) {
    zenam::NetCamera* c = lookup(h);
    return c ? c->putPara(id, value) : ZENAM_E_INVALIDARG;
}

ZENAM_API int32_t Zenam_Record(ZenamHandle h, const char* path) {
    zenam::NetCamera* c = lookup(h);
    return c ? c->record(path) : ZENAM_E_INVALIDARG;
}

// The video file writer (videowriter.h). A handle is the writer itself.
struct ZenamVideo : zenam::VideoWriter {};

ZENAM_API ZenamVideoHandle Zenam_OpenVideo(int width, int height, int fps, int flags, int quality,
                                           const char* path, const char* codec) {
    if (!path) return nullptr;
    auto v = std::make_unique<ZenamVideo>();
    if (!v->open(width, height, fps, flags, quality, path, codec)) return nullptr;
    return v.release();
}
ZENAM_API int32_t Zenam_WriteVideo(ZenamVideoHandle v, const void* data, int timeMs) {
    if (!v) return ZENAM_E_INVALIDARG;
    return v->write(data, timeMs);
}
ZENAM_API void Zenam_CloseVideo(ZenamVideoHandle v) {
    Zenam_CloseVideoEx(v);
}
ZENAM_API int32_t Zenam_CloseVideoEx(ZenamVideoHandle v) {
    if (!v) return ZENAM_E_INVALIDARG;
    const int32_t status = v->close();
    delete v;
    return status;
}

// The MJPEG decoder: one JPEG picture to 24-bit RGB (R, G, B), rows padded to 4 bytes. On entry
// *width x *height is the picture size that dst holds; a larger picture is refused with
// ZENAM_E_INVALIDARG and its size. A null dst only reads the size.
struct ZenamMjpg {
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    ~ZenamMjpg() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }
};

ZENAM_API ZenamMjpgHandle MJPGDecoderOpen(void) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return nullptr;
    auto d = std::make_unique<ZenamMjpg>();
    d->dec = avcodec_alloc_context3(codec);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->dec || !d->pkt || !d->frame || avcodec_open2(d->dec, codec, nullptr) < 0) return nullptr;
    return d.release();
}

ZENAM_API int32_t MJPGDecoderDecode(ZenamMjpgHandle d, const void* src, int srcLen, void* dst, int* width,
                                    int* height) {
    if (!d || !src || !width || !height) return ZENAM_E_POINTER;
    if (srcLen <= 0) return ZENAM_E_INVALIDARG;
    if (av_new_packet(d->pkt, srcLen) < 0) return ZENAM_E_FAIL;
    std::memcpy(d->pkt->data, src, static_cast<size_t>(srcLen));
    const int sent = avcodec_send_packet(d->dec, d->pkt);
    av_packet_unref(d->pkt);
    if (sent < 0 || avcodec_receive_frame(d->dec, d->frame) < 0) return ZENAM_E_FAIL;
    const int w = d->frame->width, h = d->frame->height;
    const int capW = *width, capH = *height;
    *width = w;
    *height = h;
    int32_t hr = 0;
    if (dst) {
        if (w > capW || h > capH || w <= 0 || h <= 0) {
            hr = ZENAM_E_INVALIDARG;
        } else {
            bool full = false;
            AVPixelFormat f = static_cast<AVPixelFormat>(d->frame->format);
            if (f == AV_PIX_FMT_YUVJ420P) f = AV_PIX_FMT_YUV420P, full = true;
            if (f == AV_PIX_FMT_YUVJ422P) f = AV_PIX_FMT_YUV422P, full = true;
            if (f == AV_PIX_FMT_YUVJ444P) f = AV_PIX_FMT_YUV444P, full = true;
            d->sws = sws_getCachedContext(d->sws, w, h, f, w, h, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
            if (!d->sws) {
                hr = ZENAM_E_FAIL;
            } else {
                int *inv = nullptr, *table = nullptr, sr = 0, dr = 0, b = 0, c = 0, s = 0;
                if (sws_getColorspaceDetails(d->sws, &inv, &sr, &table, &dr, &b, &c, &s) >= 0)
                    sws_setColorspaceDetails(d->sws, inv, full ? 1 : sr, table, 1, b, c, s);
                uint8_t* planes[4] = {static_cast<uint8_t*>(dst), nullptr, nullptr, nullptr};
                const int strides[4] = {(w * 3 + 3) & ~3, 0, 0, 0};
                sws_scale(d->sws, d->frame->data, d->frame->linesize, 0, h, planes, strides);
            }
        }
    }
    av_frame_unref(d->frame);
    return hr;
}

ZENAM_API void MJPGDecoderClose(ZenamMjpgHandle d) {
    delete d;
}
