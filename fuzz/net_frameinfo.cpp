// The frame-information trailer of a network camera's frame: a description's item layout (kinds and
// offsets as the camera announced them, any values) over the frame's last bytes. Nothing is read
// outside the frame, and only the flags of the kinds the layout names are set.
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include "models/gimpl.h"
#include "net/gdesc.h"
#include "pipeline/frontbuffer.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    FuzzInput in(data, size);
    GCamDesc desc;
    const uint8_t head = in.u8();
    static const double kClock[] = {0, 1, 1000, 90000, 1e-300, -5, 1e300, 3.5};
    desc.tsclock = kClock[head & 7];
    const unsigned items = (head >> 3) % 16;
    uint32_t allowed = 0;
    for (unsigned i = 0; i < items; ++i) {
        GFrameInfoItem item;
        item.kind = int16_t(in.u16());
        item.offset = int16_t(in.u16());
        // Small kinds and offsets most of the time: the interesting layouts.
        if (!(item.kind & 0x100)) item.kind = int16_t((item.kind & 0xFF) % 16);
        desc.frameinfo.push_back(item);
        static const uint32_t kFlag[] = {0x1,  0x2, 0x4, 0x8,   0x10,  0x20,  0x80,
                                         0x80, 0,   0,   0x100, 0x100, 0x100, 0x40};
        if (item.kind >= 0 && item.kind <= 13) allowed |= kFlag[item.kind];
    }
    size_t got = 0;
    const uint8_t* rest = in.rest(&got);
    // The frame as an exact allocation, so that any read outside it is seen.
    std::vector<uint8_t> frame(rest, rest + got);
    FrameInfo info;
    std::memset(&info, 0, sizeof info);
    GFillFrameInfo(desc, frame.empty() ? nullptr : frame.data(), uint32_t(frame.size()), info);
    FUZZ_CHECK((info.flag & ~allowed) == 0);
    return 0;
}
