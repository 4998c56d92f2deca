/*
 * Forwards the V4l2Io calls to the Linux system calls, turning errno into a negative result; mmap
 * alone reports failure as MAP_FAILED.
 */
#include "v4l2io.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class SystemV4l2Io : public V4l2Io {
public:
    int open(const char* path, int flags) override {
        int fd = ::open(path, flags | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    int close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        // A signal can interrupt the call before it completes, so EINTR is retried and callers do
        // not see it.
        do r = ::ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : r;
    }
    void* mmap(int fd, size_t length, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, size_t length) override { return ::munmap(address, length) < 0 ? -errno : 0; }
    int poll(int fd, int timeoutMs) override {
        pollfd p{fd, POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        if (r < 0) return -errno;
        // An error condition wins even when a frame is readable too, which ends the capture
        // worker's loop.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -ENODEV;
        return r;
    }
};

} // namespace

V4l2Io& V4l2Io::system() {
    // Built on first use and shared by all callers; it holds no state.
    static SystemV4l2Io io;
    return io;
}
