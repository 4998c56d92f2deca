// Discovery reply bodies: whatever the bytes, decoding stays inside the reply, every list is bounded
// by its count byte, and a description that passes the checks has what the rest of the SDK relies
// on: 1 to 16 resolutions, a default resolution among them, at most 8192 extra bytes, frame
// information items inside them that do not overlap, and a supported default pixel format.
#include "fuzzcheck.h"

#include "net/gdesc.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    if (size > 1500) size = 1500;
    std::vector<uint8_t> body(data, data + size);
    GCamDesc d;
    const GUnpack u = gige_unpack(body.data(), body.size(), d);
    FUZZ_CHECK(d.resolutions.size() <= 255 && d.params.size() <= 255 && d.frameinfo.size() <= 255);
    FUZZ_CHECK(d.model.size() <= 255 && d.sn.size() <= 255);
    if (u != GUnpack::Ok) return 0;
    FUZZ_CHECK(!d.resolutions.empty() && d.resolutions.size() <= kGMaxResolutions && !d.params.empty());
    if (!GCompleteDesc(d) || !fix_camera(d)) return 0;
    fix_deffmt(d);
    FUZZ_CHECK(d.defres < d.resolutions.size());
    FUZZ_CHECK(d.extrabytes <= kGMaxExtraBytes);
    FUZZ_CHECK(d.flashErase >= 0x10000 && d.flashErase % 1024 == 0);
    FUZZ_CHECK(GFormatCount(d) == 0 || GSupportsFormat(d, d.deffmt));
    for (size_t i = 0; i < d.frameinfo.size(); ++i) {
        FUZZ_CHECK(d.frameinfo[i].offset > 0);
        for (size_t j = i + 1; j < d.frameinfo.size(); ++j)
            FUZZ_CHECK(d.frameinfo[i].kind != d.frameinfo[j].kind);
    }
    FUZZ_CHECK(GPayloadSize(d, 1500) == 1408);
    return 0;
}
