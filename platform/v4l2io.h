#pragma once
// The system calls the V4L2 code makes on a device node, behind one seam so that tests can put an
// in-memory camera in place of /dev/videoN. Results are those of the system call, except that a failure
// comes back as -errno instead of -1 with errno set.
#include <cstddef>
#include <sys/types.h>

class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // mmap of a buffer the driver exported (offset as VIDIOC_QUERYBUF gave it); MAP_FAILED on failure.
    virtual void* mmap(int fd, size_t length, off_t offset) = 0;
    virtual int munmap(void* address, size_t length) = 0;
    // Waits up to timeoutMs for a filled buffer to dequeue: 1 when one is ready, 0 on time-out.
    virtual int poll(int fd, int timeoutMs) = 0;

    // The real device nodes.
    static V4l2Io& system();
};
