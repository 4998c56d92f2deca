#include "models/rve02v2.h"

#include "models/newusb.h"

namespace zecam {

namespace {

// The PLL multipliers of USB 2, of USB 3 on FPGA versions below 0x0502, and of USB 3.
constexpr auto kRve02v2ClockUsb2 = SonyV2Clock(0x54);
constexpr auto kRve02v2ClockUsb3Old = SonyV2Clock(0x78);
constexpr auto kRve02v2ClockUsb3 = SonyV2Clock(0x8C);
// The sensor table: 672 registers from 0x4400 on that take our sensor set-up's values (0 throughout;
// the simulated camera accepts any).
constexpr auto kRve02v2Sensor = SonyV2ZeroRun<672>(0x4400);

} // namespace

const SonyCmosV2Model CRVE02V2::kConstants = {
    BulkTableOf(kRve02v2ClockUsb2),
    BulkTableOf(kRve02v2ClockUsb3Old),
    BulkTableOf(kRve02v2ClockUsb3),
    {kRve02v2Sensor.data(), kRve02v2Sensor.size()},
    kSonyV2Depth8,
    kSonyV2DepthHigh,
    kSonyV2Analog,
    kSonyV2Output,
    // Window offsets by resolution. Resolution 2 is the whole field 4 x 4 binned: the camera takes that
    // readout from a window in the 2 x 2 form that starts at sensor site (1332, 998), and keeps it for
    // the regions programmed after it.
    {{1, 104, 107, 78, 85}, {2, 104, 109, 78, 91}, {2, 1332, 1337, 998, 1011}},
};

BaseImpl* NewUsbRVE02V2(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVE02V2>(id, configuration, model);
}

} // namespace zecam
