// The complementary-colour mosaic conversion shared by video frames and stills.
#pragma once

#include <cstdint>

namespace zecam {

// Turns a G/Mg/Cy/Ye mosaic of w x h samples (16-bit for GMCY12 with the maximum 4095, else 8-bit with
// 255) into an RGGB Bayer mosaic in place through scratch (w x h samples). Frames with fewer than four
// rows or three columns have no complete neighbourhood and are left as they are; false then.
bool ConvertGmcy(void* data, uint32_t w, uint32_t h, uint8_t pixelFormat, void* scratch);

} // namespace zecam
