// The FPGA programming image: the image checks, then every block range an action may program. Whatever
// the bytes, a range that CanProgram accepts has every frame count and every 16-byte frame inside the
// image.
#include "fuzzcheck.h"

#include "usb/fpgaimage.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    // A copy of exactly size bytes, so that any read past the image is a read past the allocation.
    std::vector<uint8_t> image(data, data + size);
    FpgaImage fpga;
    if (fpga.Parse(image.data(), image.size()) != FpgaImage::Check::Ok) return 0;
    struct Range {
        uint32_t first, last;
        uint8_t component;
    };
    const Range ranges[] = {
        {1, fpga.lastBlock, 8},
        {fpga.lastBlockAction3 - fpga.blockCountAction3 + 1u, fpga.lastBlockAction3, 9},
    };
    for (const Range& r : ranges) {
        if (!fpga.CanProgram(r.first, r.last, r.component) || r.last - r.first > 64) continue;
        uint64_t bit = 0;
        for (uint32_t n = r.first; n <= r.last; ++n) {
            uint32_t frames = 0;
            FUZZ_CHECK(fpga.FrameCount(n, &frames));
            for (uint32_t k = 0; k < frames && k < 4096; ++k, bit += 128) {
                const uint8_t* frame = fpga.FrameData(r.component, bit);
                FUZZ_CHECK(frame != nullptr);
                uint8_t copy[16];
                std::memcpy(copy, frame, sizeof copy);
            }
        }
    }
    return 0;
}
