#pragma once
// The system calls the V4L2 code makes on a device node, behind one seam so that tests can put an
// in-memory camera in place of /dev/videoN. Results are those of the system call, except that a failure
// comes back as -errno instead of -1 with errno set.
class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;

    // The real device nodes.
    static V4l2Io& system();
};
