// A USB device's descriptors as the UVC control object reads them from sysfs: any bytes. The
// video-control interface's descriptors must come out whole and within the input, and the unit walk
// and a request addressed through it must stay inside them.
#include "fuzzcheck.h"

#include "app/camera/uvc/uvccameracontrol.h"
#include "platform/uvcinterface.h"
#include "platform/v4l2io.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace {

// A device node that opens and refuses every ioctl.
class NoDevice : public V4l2Io {
public:
    int open(const char*, int) override { return 3; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long, void*) override { return -EIO; }
    void* mmap(int, size_t, off_t) override { return MAP_FAILED; }
    int munmap(void*, size_t) override { return -EINVAL; }
    int poll(int, int) override { return -EIO; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t number = 0;
    std::vector<uint8_t> descriptors;
    if (!UvcInterface::findVideoControl(data, size, &number, &descriptors)) return 0;
    FUZZ_CHECK(descriptors.size() <= size);
    for (size_t pos = 0; pos < descriptors.size(); pos += descriptors[pos]) {
        FUZZ_CHECK(descriptors[pos] >= 2);
        FUZZ_CHECK(pos + descriptors[pos] <= descriptors.size());
    }
    static NoDevice io;
    UVCCameraControl control(std::make_unique<UvcInterface>(io, "/dev/video0", number, descriptors));
    for (int kind = 0; kind < 8; ++kind) FUZZ_CHECK(control.unitID(kind) >= 0 && control.unitID(kind) <= 255);
    int64_t v = 0;
    FUZZ_CHECK(!control.setBrightness(1));
    control.getExposure(&v);
    FUZZ_CHECK(v == 0);
    return 0;
}
