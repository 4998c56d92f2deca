/*
 * Binds each model code to the function that builds its device object and hands the pairs to the
 * model table. RegisterModelUnits walks the list from top to bottom and passes each pair to
 * SetModelFactory; the initialiser of g_unitsLoaded calls it at load time, and later calls find
 * the work done. A new unit needs its header included here and one entry in the list.
 */
#include "models/modelunits.h"

#include "models/filterwheel.h"
#include "models/fwupdater.h"
#include "models/ledlightsource.h"
#include "models/modelunit.h"
#include "models/qwf.h"
#include "models/qwf2.h"
#include "models/rva01.h"
#include "models/rva02.h"
#include "models/rva03.h"
#include "models/rva04.h"
#include "models/rva04v2.h"
#include "models/rva05.h"
#include "models/rva06.h"
#include "models/rva07.h"
#include "models/rva08.h"
#include "models/rva09.h"
#include "models/rva10.h"
#include "models/rvb01.h"
#include "models/rvb01v2.h"
#include "models/rvb02.h"
#include "models/rvb03.h"
#include "models/rvc01.h"
#include "models/rvc02.h"
#include "models/rvc02v4.h"
#include "models/rvd01.h"
#include "models/rvd01v4.h"
#include "models/rvd02.h"
#include "models/rve01.h"
#include "models/rve01v2.h"
#include "models/rve02.h"
#include "models/rve02v2.h"
#include "models/table/modeltable.h"

namespace zecam {

// Every row's model unit, by model code: the cameras, then the accessories.
const ModelUnitEntry kModelUnits[] = {
    {"RVA01", NewUsbRVA01},         {"RVA02", NewUsbRVA02},
    {"RVA03", NewUsbRVA03},         {"RVA04", NewUsbRVA04},
    {"RVA04V2", NewUsbRVA04V2},     {"RVA05", NewUsbRVA05},
    {"RVA06", NewUsbRVA06},         {"RVA07", NewUsbRVA07},
    {"RVA08", NewUsbRVA08},         {"RVA09", NewUsbRVA09},
    {"RVA10", NewUsbRVA10},         {"RVB01", NewUsbRVB01},
    {"RVB01V2", NewUsbRVB01V2},     {"RVB02", NewUsbRVB02},
    {"RVB03", NewUsbRVB03},         {"RVC01", NewUsbRVC01},
    {"RVC02", NewUsbRVC02},         {"RVC02V4", NewUsbRVC02V4},
    {"RVD01", NewUsbRVD01},         {"RVD01V4", NewUsbRVD01V4},
    {"RVD02", NewUsbRVD02},         {"RVE01", NewUsbRVE01},
    {"RVE01V2", NewUsbRVE01V2},     {"RVE02", NewUsbRVE02},
    {"RVE02V2", NewUsbRVE02V2},     {"QWF", NewUsbQWF},
    {"QWF2", NewUsbQWF2},           {"FILTERWHEEL", NewUsbFILTERWHEEL},
    {"FwUpdater", NewUsbFwUpdater}, {"LEDLIGHTSOURCE", NewUsbLEDLIGHTSOURCE},
};
// Taken from the array itself, so it follows added or removed entries; other files need it because
// the header declares the array without a bound.
const size_t kModelUnitCount = sizeof kModelUnits / sizeof kModelUnits[0];

void RegisterModelUnits() {
    // The lambda runs while this local static is initialised, which C++ does once and makes
    // concurrent callers wait for, so every caller returns with the whole list registered.
    static const bool done = [] {
        for (const ModelUnitEntry& unit : kModelUnits) SetModelFactory(unit.code, unit.factory);
        return true;
    }();
    (void)done;
}

namespace {

// The units register when the library loads, as the table's rows do.
const bool g_unitsLoaded = (RegisterModelUnits(), true);

} // namespace

} // namespace zecam
