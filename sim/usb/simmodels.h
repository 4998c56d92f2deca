// The models that the simulated bus can present, by model code: a view over the SDK's model table, one
// entry per model with the name, product id, flags and HID byte of its first row.
#pragma once

#include <cstdint>
#include <string>

namespace zecam::sim {

struct SimModel {
    const char* code; // model code ("RVA01")
    const char* name; // display name
    uint16_t vendorId;
    uint16_t productId;
    uint64_t flag;
    bool hid;      // reached through HID reports
    uint8_t bayer; // the SDK's Bayer order index of the sensor (4: none)
    // The model's default white-balance gains (red, green, blue; 256 = 1.0): white reaches the sensor's
    // sites divided by them.
    uint32_t wbgain[3];
    // The model's colour matrix (row-major), which a camera with an on-board processor applies.
    double colormatrix[9];
};

// The model of a code (case as written), or null.
const SimModel* FindSimModel(const std::string& code);
// Every model, in table order, ending with a null code.
const SimModel* SimModels();

} // namespace zecam::sim
