#include "sim/usb/simmodels.h"

#include "models/table/modeltable.h"

#include <cstring>
#include <vector>

namespace zecam::sim {

namespace {

// One entry per model code of the SDK's model table: its first row in slot order (the USB 3 row and its
// first product id), under the maker's vendor id.
std::vector<SimModel> BuildModels() {
    std::vector<SimModel> list;
    const ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots && table[i].model.name; ++i) {
        const Model& m = table[i].model;
        bool seen = false;
        for (const SimModel& s : list) seen = seen || std::strcmp(s.code, m.code) == 0;
        if (!seen)
            list.push_back(
                {m.code,
                 m.name,
                 kModelVendorId,
                 m.pid[0],
                 m.flag,
                 m.hid != 0,
                 m.bayer,
                 {m.wbgain[0], m.wbgain[1], m.wbgain[2]},
                 {m.colormatrix[0], m.colormatrix[1], m.colormatrix[2], m.colormatrix[3], m.colormatrix[4],
                  m.colormatrix[5], m.colormatrix[6], m.colormatrix[7], m.colormatrix[8]}});
    }
    list.push_back({nullptr, nullptr, 0, 0, 0, false, 0, {0, 0, 0}, {}});
    return list;
}

} // namespace

const SimModel* SimModels() {
    static const std::vector<SimModel> models = BuildModels();
    return models.data();
}

const SimModel* FindSimModel(const std::string& code) {
    for (const SimModel* m = SimModels(); m->code; ++m)
        if (code == m->code) return m;
    return nullptr;
}

} // namespace zecam::sim
