/*
 * The table is a function static, so load-time callers find it ready.
 */
#include "models/model.h"

namespace zecam {

ModelEntry* ModelTable() {
    static ModelEntry table[kModelSlots];
    return table;
}

} // namespace zecam
