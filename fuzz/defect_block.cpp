// The defect block reader: the input is the block as the camera's data port gives it (header, bzip2
// table, serial number, reserved-region descriptor), for a model of two defect modes; and, as a
// decompressed table, the table parser alone. A refused block leaves no lists; a loaded one has at most
// three counts of 0xFFFFF records per mode and a terminated serial number.
#include "fuzzcheck.h"

#include "models/table/model.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    Model model("Fuzz-Cam", 0);
    model.preview = 2;
    model.res[0] = {64, 48};
    model.res[1] = {32, 24};
    model.defectnum = 2;
    PlBase b(&model, nullptr);
    const HRESULT hr = LoadDefectBlock(b, data, size);
    FUZZ_CHECK(hr == 0 || hr == ZECAM_E_FAIL);
    FUZZ_CHECK((hr == 0) == (b.defectLoaded != 0));
    for (const DefectModeList& list : b.defects[0]) {
        FUZZ_CHECK(hr == 0 || list.records.empty());
        FUZZ_CHECK(list.records.size() <= 3 * 0xFFFFFu);
    }
    FUZZ_CHECK(std::memchr(b.serialNumber, 0, sizeof b.serialNumber) != nullptr);

    DefectModeList lists[kDefectModes];
    const bool parsed = ParseDefectTable(data, size, model, lists);
    for (const DefectModeList& list : lists) FUZZ_CHECK(parsed || list.records.empty());
    if (size >= 32) ValidateSn(reinterpret_cast<const char*>(data));
    return 0;
}
