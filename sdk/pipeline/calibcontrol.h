// The camera-side control of the three calibrated corrections (flat field, dark field, fixed pattern):
// arming a capture, the status switch, and the calibration files sized from the camera's current
// geometry. Each runs under settingsLock (so a table never changes under a frame) and the kind's lock.
#pragma once

#include "pixel/calibfiles.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class PlBase;

// The frame size a calibration belongs to: the ROI when one is set, else the current resolution over
// the camera's binning; then over the digital-binning factor (its low nibble) when that is 2 or more;
// each division rounded down to even.
void CalibExpectedSize(const PlBase& b, int& w, int& h);

// Arms a capture of the kind: its frame count is 1 unless one was set, nothing is accumulated yet.
// 0x8000FFFF without a pipeline.
HRESULT OnceCalib(PlBase& b, CalibFile kind);

// v = 1 enable (0x8000FFFF without a valid table), 0 disable, 0xFFFFFFFF discard the table (1 when
// there is none, else 0 and the done callback), 0xFF000001..0xFF0000FF the frames a capture averages;
// anything else 0x80070057. 0x8000FFFF without a pipeline.
HRESULT SetCalibStatus(PlBase& b, CalibFile kind, uint32_t v);

// The export and import of the interface: the writer or loader of the current pipeline (8-bit first)
// at the expected size. Import: 0 installed (the done callback follows), 1 installed over a valid table,
// 0x80070057 a file problem, 0x8000FFFF without a pipeline.
HRESULT CalibExportFile(PlBase& b, CalibFile kind, const char* path);
HRESULT CalibImportFile(PlBase& b, CalibFile kind, const char* path);

} // namespace zecam
