// White-balance tables: the three effective gains (initial gain x user gain, 256 = 1.0) as ratios against
// the smallest, as software tables and as a gain record for a camera's on-board ISP.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// Fills tables[0..2] (red, green, blue; entries 0 .. 2^bits - 1), wbLutOn and the ISP record isp[3].
// Equal effective gains: wbLutOn = 0, tables untouched, record 256, 256, 256. Otherwise wbLutOn = 1 and,
// with m the smallest effective gain, entry i = min(i x gain / m, max) (identity tables when m <= 0) and
// the record gain x 256 / m (neutral when m <= 0 or any value exceeds 65535). The products are formed in
// 64 bits: large temperature gains times initial gains exceed 32 bits.
template <class T>
void BuildWbTables(const int32_t wbGain[3], const int32_t initWbGain[3], unsigned bits, T* const tables[3],
                   uint8_t& wbLutOn, int32_t isp[3]);

// The pipeline's white-balance tables (WbLut, WbLutActive) from wbGain and the initial gains; a camera
// with an on-board ISP also gets the gain record through fnIspWB.
void BuildWbLut8(PipeLine8& pl);
void BuildWbLut16(PipeLine16& pl);

} // namespace zecam
