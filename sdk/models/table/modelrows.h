// The rows of the model table as data: the display rows in slot order (the rows of one model code
// together, the codes in the order of the model units' registration list) and the constants of each
// camera model.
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
};

extern const ModelRow kModelRows[];
extern const size_t kModelRowCount;
extern const ModelConstants kModelConstants[];
extern const size_t kModelConstantCount;

// The constants of a camera model code, or null (accessories have none).
const ModelConstants* FindModelConstants(const char* code);
// The complete row as registered (before the fix-up).
Model BuildModel(const ModelRow& row);

// Registers every row in slot order, without factories (called once, by the table); each model unit
// fills the factory slot of its rows when it registers (SetModelFactory).
void RegisterAllRows();

} // namespace zecam
