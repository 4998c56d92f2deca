#include "zenam.h"
#include "videowriter.h"

#include <memory>
#include <mutex>

namespace {

// The event sink given to Zenam_Init, and the private flag word of Zenam_PriFlag.
struct Session {
    std::mutex lock;
    OrbnamEventCallback cb = nullptr;
    void* ctx = nullptr;
    unsigned flags = 0;
};

Session& session() {
    static Session s;
    return s;
}

} // namespace

ZENAM_API const char* DllPrefix(void) {
    return "Zenam";
}

ZENAM_API int32_t Zenam_Init(OrbnamEventCallback cb, void* ctx) {
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    s.cb = cb;
    s.ctx = ctx;
    return 0;
}

ZENAM_API void Zenam_Fini(void) {
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    s.cb = nullptr;
    s.ctx = nullptr;
}

// Bit 1: network cameras in use; bit 2: the build has no network camera support (enumeration off).
ZENAM_API int32_t Zenam_PriFlag(unsigned set, unsigned clear) {
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    s.flags = (s.flags & ~clear) | set;
    return 0;
}

// unfinished (APP-NET): the network camera transport of this library (discovery, control, stream,
// log folder) is built with the network camera; until then no camera is found and every call on a
// camera fails.
ZENAM_API int32_t Zenam_put_LogDir(const char*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API unsigned Zenam_Enum(OrbnamDevice*, unsigned) {
    return 0;
}
ZENAM_API int32_t Zenam_get_Resolution(const OrbnamDevice*, OrbnamResolution*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API ZenamHandle Zenam_Open(const OrbnamDevice*) {
    return nullptr;
}
ZENAM_API void Zenam_Close(ZenamHandle) {}
ZENAM_API int32_t Zenam_get_Device(ZenamHandle, OrbnamDevice*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_StartPullModeWithCallback(ZenamHandle, void*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_Stop(ZenamHandle) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_PullImage(ZenamHandle, void*, int, int*, int*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_get_Size(ZenamHandle, int*, int*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_get_CapSize(ZenamHandle, int*, int*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_get_Para(ZenamHandle, unsigned, int*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_put_Para(ZenamHandle, unsigned, int) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API int32_t Zenam_Record(ZenamHandle, const char*) {
    return ZENAM_E_NOTIMPL;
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
    if (!v) return;
    v->close();
    delete v;
}

// unfinished (APP-NET): the MJPEG decoder is built with the network camera stream.
ZENAM_API ZenamMjpgHandle MJPGDecoderOpen(void) {
    return nullptr;
}
ZENAM_API int32_t MJPGDecoderDecode(ZenamMjpgHandle, const void*, int, void*, int*, int*) {
    return ZENAM_E_NOTIMPL;
}
ZENAM_API void MJPGDecoderClose(ZenamMjpgHandle) {}
