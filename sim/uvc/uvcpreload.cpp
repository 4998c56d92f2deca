// Preloaded into a program that zecam-sim runs with --uvc: serves the simulated cameras' video nodes
// (ZECAM_SIM_UVC_NODES, comma-separated paths such as /dev/video0) from in-memory UVC cameras inside
// that program, so that its V4L2 capture, controls and mmap streaming work on a machine without one.
// Everything else goes on to the next definition (umockdev's, then the C library's).
#include "sim/uvc/uvcsimcamera.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Node {
    std::unique_ptr<UvcSimCamera> camera;
};

struct Open {
    UvcSimCamera* camera;
    int simFd;
};

// A camera as a UVC driver presents it: Motion JPEG at two sizes and YUYV, the usual controls.
std::unique_ptr<UvcSimCamera> makeCamera(const std::string& node) {
    auto cam = std::make_unique<UvcSimCamera>(node);
    cam->addFormat(V4L2_PIX_FMT_MJPEG, 1280, 720, 30);
    cam->addFormat(V4L2_PIX_FMT_MJPEG, 640, 480, 30);
    cam->addFormat(V4L2_PIX_FMT_YUYV, 640, 480, 30);
    cam->addV4l2Control(V4L2_CID_EXPOSURE_AUTO, {0, 3, 1, 3, 3, 0});
    cam->addV4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE, {1, 10000, 1, 156, 156, 0});
    cam->addV4l2Control(V4L2_CID_AUTO_WHITE_BALANCE, {0, 1, 1, 1, 1, 0});
    cam->addV4l2Control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, {2800, 6500, 10, 4600, 4600, 0});
    for (uint32_t cid : {V4L2_CID_BRIGHTNESS, V4L2_CID_HUE}) cam->addV4l2Control(cid, {-64, 64, 1, 0, 0, 0});
    for (uint32_t cid :
         {V4L2_CID_CONTRAST, V4L2_CID_SATURATION, V4L2_CID_GAMMA, V4L2_CID_GAIN, V4L2_CID_SHARPNESS})
        cam->addV4l2Control(cid, {0, 255, 1, 32, 32, 0});
    return cam;
}

struct State {
    std::mutex mutex;
    std::map<std::string, Node> nodes;
    std::map<int, Open> fds;
    std::set<void*> mappings;

    State() {
        const char* list = std::getenv("ZECAM_SIM_UVC_NODES");
        std::string s = list ? list : "";
        size_t pos = 0;
        while (pos < s.size()) {
            size_t comma = s.find(',', pos);
            if (comma == std::string::npos) comma = s.size();
            const std::string node = s.substr(pos, comma - pos);
            if (!node.empty()) nodes[node].camera = makeCamera(node);
            pos = comma + 1;
        }
    }
};

State& state() {
    static State* s = new State; // lives as long as the program: its last close may come at exit
    return *s;
}

bool find(int fd, Open* out) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    auto it = st.fds.find(fd);
    if (it == st.fds.end()) return false;
    *out = it->second;
    return true;
}

int result(int r) {
    if (r >= 0) return r;
    errno = -r;
    return -1;
}

int openNode(const char* path, int flags, bool* handled) {
    State& st = state();
    auto it = path ? st.nodes.find(path) : st.nodes.end();
    *handled = it != st.nodes.end();
    if (!*handled) return -1;
    const int simFd = it->second.camera->open(path, flags);
    if (simFd < 0) return result(simFd);
    // A real descriptor stands for the node, so that the number is the program's own.
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
        it->second.camera->close(simFd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(st.mutex);
    st.fds[fd] = {it->second.camera.get(), simFd};
    return fd;
}

// open and open64 alike: the simulated node, or the C library's own call.
int OpenEither(bool large, const char* path, int flags, mode_t mode) {
    bool handled;
    const int fd = openNode(path, flags, &handled);
    if (handled) return fd;
    using OpenCall = int (*)(const char*, int, ...);
    static auto real = next<OpenCall>("open");
    static auto real64 = next<OpenCall>("open64");
    return (large ? real64 : real)(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return OpenEither(false, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return OpenEither(true, path, flags, mode);
}

int close(int fd) {
    static auto real = next<int (*)(int)>("close");
    Open o;
    if (find(fd, &o)) {
        {
            State& st = state();
            std::lock_guard<std::mutex> lock(st.mutex);
            st.fds.erase(fd);
        }
        o.camera->close(o.simFd);
    }
    return real(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    Open o;
    if (find(fd, &o)) return result(o.camera->ioctl(o.simFd, request, arg));
    static auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, arg);
}

void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    Open o;
    if (find(fd, &o)) {
        void* p = o.camera->mmap(o.simFd, length, offset);
        if (p == MAP_FAILED) {
            errno = EINVAL;
            return p;
        }
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        st.mappings.insert(p);
        return p;
    }
    static auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    return real(address, length, prot, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    return mmap(address, length, prot, flags, fd, offset);
}

int munmap(void* address, size_t length) {
    {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.mappings.erase(address)) return 0; // the camera's own buffer
    }
    static auto real = next<int (*)(void*, size_t)>("munmap");
    return real(address, length);
}

// The C library declares poll's array as written only; here it is read first, as the kernel does.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
int poll(struct pollfd* fds, nfds_t count, int timeout) {
    Open o;
    if (count == 1 && find(fds[0].fd, &o)) {
        const int r = o.camera->poll(o.simFd, timeout);
        fds[0].revents = r > 0 ? POLLIN : r < 0 ? POLLERR : 0;
        return r < 0 ? 1 : r;
    }
    static auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return real(fds, count, timeout);
}
#pragma GCC diagnostic pop

} // extern "C"
