#include "models/rve01v2.h"

#include "models/newusb.h"

namespace zecam {

namespace {

// The PLL multipliers of USB 2, of USB 3 on FPGA versions below 0x0502, and of USB 3.
constexpr auto kClockUsb2 = SonyV2Clock(0x5A);
constexpr auto kClockUsb3Old = SonyV2Clock(0x7D);
constexpr auto kClockUsb3 = SonyV2Clock(0x96);
// The sensor table: 672 registers from 0x4000 on that take our sensor set-up's values (0 throughout;
// the simulated camera accepts any).
constexpr auto kSensor = SonyV2ZeroRun<672>(0x4000);

} // namespace

const SonyCmosV2Model CRVE01V2::kConstants = {
    BulkTableOf(kClockUsb2),
    BulkTableOf(kClockUsb3Old),
    BulkTableOf(kClockUsb3),
    {kSensor.data(), kSensor.size()},
    kSonyV2Depth8,
    kSonyV2DepthHigh,
    kSonyV2Analog,
    kSonyV2Output,
    // Window offsets by resolution. Resolution 2 is the whole field 3 x 3 binned: the camera takes that
    // readout from a window in the 2 x 2 form that starts at sensor site (1024, 998), and keeps it for
    // the regions programmed after it.
    {{1, 244, 247, 176, 183}, {2, 240, 245, 180, 193}, {2, 1024, 1029, 998, 1011}},
};

BaseImpl* NewUsbRVE01V2(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVE01V2>(id, configuration, model);
}

} // namespace zecam
