// Software (digital) binning: shrinks a raw frame in place by an integer factor N (2..8) in each
// direction, combining each N x N block of samples of one colour phase into one sample, after removing
// the sensor's fixed black offset from the 16-bit raw formats when the camera cannot do it itself.
#pragma once

#include <cstdint>

namespace zecam {

class PlBase;
struct FrontBuffer;

// Binning methods (high nibble of the digital-binning byte).
constexpr uint8_t kBinSaturatingSum = 0x00;
constexpr uint8_t kBinPlainSum = 0x40; // low 8 or 16 bits of the sum, no clipping
constexpr uint8_t kBinAverage = 0x80;  // and every other value
// Formats whose samples get the zero offset removed: RAW10..RAW16, RAW12PACK, RAW11, RAW10PACK,
// RAW14PACK (the packed ones arrive here unpacked).
constexpr uint32_t kZeroOffsetFormatMask = 0x18301E;

// Output size of a binned frame: floor(size / factor) rounded down to an even number.
inline uint32_t BinnedSize(uint32_t size, unsigned factor) {
    return factor ? (size / factor) & ~1u : size;
}

// The per-frame entry on the pipeline thread: zero offset, then binning by the frame's binFactor and
// binMethod. width and height give the frame as it lies at frame.data (after unpacking and cropping).
void OffsetAndBin(PlBase& base, FrontBuffer& frame, uint32_t width, uint32_t height);

// Subtracts offset from the first width samples of each of height rows of width 16-bit samples,
// stopping at 0.
void SubtractZeroOffset(uint16_t* data, uint32_t width, uint32_t height, uint16_t offset);

// Bins one buffer in place into a packed W' x H' frame at its start; everything after it keeps its
// values. YUV, GMCY and unknown formats, a factor outside 2..8 and an output size of 0 leave the buffer
// unchanged. colour selects the Bayer layout (each output sample keeps its input colour phase) for the
// raw formats; RGB888 bins each byte position of a pixel on its own. Never allocates.
void DigitalBinFrame(void* data, uint32_t width, uint32_t height, uint8_t factor, uint8_t method,
                     uint8_t pixelFormat, bool colour);

} // namespace zecam
