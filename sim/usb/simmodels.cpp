#include "sim/usb/simmodels.h"

namespace zecam::sim {

namespace {
const SimModel kModels[] = {
    {"RVA01", "VX-2-H", 0x0547, 0x11C0, 0x81041449, false},
    {"RVA02", "VX-3.1-M", 0x0547, 0x113A, 0x81442049, false},
    {"RVA03", "VX-6.3", 0x0547, 0x111A, 0x81442049, false},
    {"RVA04", "VX-6.3", 0x0547, 0x1217, 0x83441049, false},
    {"RVA04V2", "VX-6.3", 0x0547, 0x134B, 0x4083441049, false},
    {"RVA05", "VX-8.3", 0x0547, 0x116C, 0x81042049, false},
    {"RVA06", "VX-8.3", 0x0547, 0x11FA, 0x81442449, false},
    {"RVA07", "VX-8.3", 0x0547, 0x1388, 0x485442449, false},
    {"RVA08", "VX-12", 0x0547, 0x1134, 0x81442041, false},
    {"RVA09", "VX-20", 0x0547, 0x1122, 0x81442041, false},
    {"RVA10", "VX-20", 0x0547, 0x1556, 0x81042049, false},
    {"RVB01", "VX-3.1", 0x0547, 0x1107, 0x80000009, false},
    {"RVB01V2", "VX-3.1", 0x0547, 0x1381, 0x81000009, false},
    {"RVB02", "VX-5.0", 0x0547, 0x1208, 0x81000009, false},
    {"RVB03", "VX-5.3", 0x0547, 0x1108, 0x80000009, false},
    {"RVC01", "VX-3", 0x0547, 0xF310, 0x81000009, false},
    {"RVC02", "VX-5", 0x0547, 0xF510, 0x81000029, false},
    {"RVC02V4", "VX-5", 0x0547, 0x1396, 0x81000029, false},
    {"RVD01", "VX-10", 0x0547, 0x3010, 0x81000061, false},
    {"RVD01V4", "VX-10", 0x0547, 0x139B, 0x81000049, false},
    {"RVD02", "VX-14", 0x0547, 0x3014, 0x81000061, false},
    {"RVE01", "VX-16", 0x0547, 0x113C, 0x81042041, false},
    {"RVE01V2", "VX-16", 0x0547, 0x15FD, 0x81441049, false},
    {"RVE02", "VX-18", 0x0547, 0x1142, 0x81442469, false},
    {"RVE02V2", "VX-18", 0x0547, 0x15FF, 0x81441049, false},
    {"QWF", "QWF", 0x0547, 0x14AD, 0x2000000000000, false},
    {"QWF2", "QWF", 0x0547, 0x16C4, 0x2000000000000, true},
    {"FILTERWHEEL", "FILTERWHEEL", 0x0547, 0xBF10, 0x100000000000, false},
    {"FwUpdater", "FwUpdater", 0x0547, 0x158E, 0x4000000000000, false},
    {"LEDLIGHTSOURCE", "LEDLightSource", 0x0547, 0x14D4, 0x4000000000000, false},
    {nullptr, nullptr, 0, 0, 0, false},
};
} // namespace

const SimModel* SimModels() {
    return kModels;
}

const SimModel* FindSimModel(const std::string& code) {
    for (const SimModel* m = kModels; m->code; ++m)
        if (code == m->code) return m;
    return nullptr;
}

} // namespace zecam::sim
