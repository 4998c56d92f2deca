// The defect-pixel lists of one camera: one list per camera mode (resolution, bin or skip readout,
// video or still), each a run of records. The controller keeps the lists read from the camera and their
// ISP-offset copies; the pipeline object keeps its per-geometry cache of the same form.
#pragma once

#include <cstdint>
#include <vector>

namespace zecam {

// Pattern codes of a record.
enum DefectCode : uint8_t {
    kDefectAuto = 0,       // neighbours chosen automatically
    kDefectFour = 5,       // the four neighbours at distance d (only in the correction cache)
    kDefectRowSegment = 6, // columns x..y of row `line`
    kDefectColSegment = 7, // rows x..y of column `line`
};

// One defect. For a pixel: its column x and row y, up to four replacement neighbours (dx, dy) and code
// 1..4 saying how many are listed (0: chosen automatically). For a segment: x its first and y its last
// column (row segment) or row (column segment), line its row or column.
struct DefectRec {
    int16_t x = 0;
    int16_t y = 0;
    int8_t dx[4] = {};
    int8_t dy[4] = {};
    uint8_t code = 0;
    uint16_t line = 0;
};

struct DefectModeList {
    uint16_t mode = 0;
    uint16_t resolution = 0; // only logged
    int32_t roi[4] = {};     // the geometry a cache entry was built for
    uint8_t raw = 0;         // an ISP-offset copy
    uint8_t still = 0;
    bool built = false; // an ISP-offset copy or cache entry has been made (it may hold no records)
    std::vector<DefectRec> records;
    void clear() { *this = DefectModeList(); }
};

constexpr unsigned kDefectModes = 32; // lists per bank (video modes, then still modes)

} // namespace zecam
