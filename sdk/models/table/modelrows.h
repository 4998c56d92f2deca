// The rows of the model table as data: the display rows in slot order, the constants of each camera
// model, and the registration order of the model units.
#pragma once

#include "models/table/model.h"

#include <cstddef>

namespace zecam {

// One display row: what differs between the rows of one model.
struct ModelRow {
    const char* name;
    const char* code;
    uint16_t pid[3];
    uint64_t flag;
    uint32_t maxspeed;
    uint32_t preview;
    uint32_t still;
    float pixelSize; // micrometres, square pixels; 0 for the accessories
};

// The constants every row of one camera model shares.
struct ModelConstants {
    const char* code;
    const ModelResolution* reslist;
    uint8_t bayer;
    uint8_t defres;
    uint8_t defskip;
    uint8_t defcg;
    uint8_t defspeed;
    uint16_t maxgain; // percent; minimum and default are 100
    uint32_t minexpo, maxexpo, defexpo;
    uint32_t wbgain[3];
    double colormatrix[9];
    NewUsbFn factory;
};

extern const ModelRow kModelRows[];
extern const size_t kModelRowCount;
extern const ModelConstants kModelConstants[];
extern const size_t kModelConstantCount;
// The model codes in registration order (30 units: 25 cameras, then 5 accessories).
extern const char* const kModelRegistrationOrder[];
extern const size_t kModelUnitCount;

// The constants of a camera model code, or null (accessories have none).
const ModelConstants* FindModelConstants(const char* code);
// The complete row as registered (before the fix-up).
Model BuildModel(const ModelRow& row);

// Registers every model unit in the registration order (called once, by the table).
void RegisterAllModels();

} // namespace zecam
