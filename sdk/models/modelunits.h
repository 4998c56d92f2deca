// The ordered registration list of the model units: each unit hands the model table the factory of its
// rows. The list's order is the order of the table's rows (one model code after another).
#pragma once

#include "models/table/model.h"

#include <cstddef>

namespace zecam {

struct ModelUnitEntry {
    const char* code;
    NewUsbFn factory;
};

// 30 units: 25 cameras, then 5 accessories.
extern const ModelUnitEntry kModelUnits[];
extern const size_t kModelUnitCount;

// Registers every unit in list order, once per process (at load time, and again harmlessly from the
// open path so that no open depends on the order of static initialisers).
void RegisterModelUnits();

} // namespace zecam
