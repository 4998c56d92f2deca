// Flat-field (FFC), dark-field (DFC) and fixed-pattern (FPNC) calibration tables of a pipeline object:
// accumulation of N frames into 32-bit sums, the tables computed from them, and their application to
// later frames. Raw Bayer frames (colour by ChannelTable), mono frames (one channel) and RGB images
// (BytesPerPixel bytes per pixel, rows padded to 4 bytes) of 8-bit or 16-bit samples.
//
// Frame size: a table remembers the frame size it was computed for and is applied only to frames of
// that size (a table of another size would be indexed past its end or against the wrong pixels); sums
// of another size are started again at the frame in hand. The hot-pixel repair checks every listed
// pixel and its neighbours against the frame in hand.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// The colour codes 0..2 of a raw sample (x, y) for Bayer order: ChannelTable[4 BayerIndex(order) + 2 (x & 1)
// + (y & 1)]. Accumulators take the kind's lock, add the frame, count it, compute the table when N frames are
// in (N = 0, as left by a clear during a capture, counts as 1), release the lock and call the kind's
// done-callback.
void FfcAccumRaw8Bgr(PipeLine8* pl, const uint8_t* frame, int w, int h, BayerOrderId order);
void FfcAccumRaw8Rgb(PipeLine8* pl, const uint8_t* frame, int w, int h, BayerOrderId order);
void FfcAccumRaw16Bgr(PipeLine16* pl, const uint16_t* frame, int w, int h, BayerOrderId order);
void FfcAccumRaw16Rgb(PipeLine16* pl, const uint16_t* frame, int w, int h, BayerOrderId order);
void FfcAccumRaw8Mono(PipeLine8* pl, const uint8_t* frame, int w, int h);
void FfcAccumRaw16Mono(PipeLine16* pl, const uint16_t* frame, int w, int h);
void FfcAccumBmp8Bgr(PipeLine8* pl, const uint8_t* image, int w, int h);
void FfcAccumBmp8Rgb(PipeLine8* pl, const uint8_t* image, int w, int h);

// Raw or mono (BayerOrderId::None = monochrome).
void DfcAccumRaw8(PipeLine8* pl, const uint8_t* frame, int w, int h, BayerOrderId order);
void DfcAccumRaw16(PipeLine16* pl, const uint16_t* frame, int w, int h, BayerOrderId order);
void DfcAccumBmp8Bgr(PipeLine8* pl, const uint8_t* image, int w, int h);
void DfcAccumBmp8Rgb(PipeLine8* pl, const uint8_t* image, int w, int h);
// The hot-pixel list from DarkFrame (weighted mean m over rows and columns 2 .. n - 3 divided by w x h;
// threshold m + 16k, k = 2^(Bits - 8); a mean above 64k keeps the old list).
void DfcCalcRaw8Bgr(PipeLine8* pl, int w, int h, BayerOrderId order);
void DfcCalcRaw8Rgb(PipeLine8* pl, int w, int h, BayerOrderId order);
void DfcCalcRaw16Bgr(PipeLine16* pl, int w, int h, BayerOrderId order);
void DfcCalcRaw16Rgb(PipeLine16* pl, int w, int h, BayerOrderId order);

void FpncAccumRaw8Bgr(PipeLine8* pl, const uint8_t* frame, int w, int h, BayerOrderId order);
void FpncAccumRaw8Rgb(PipeLine8* pl, const uint8_t* frame, int w, int h, BayerOrderId order);
void FpncAccumRaw16Bgr(PipeLine16* pl, const uint16_t* frame, int w, int h, BayerOrderId order);
void FpncAccumRaw16Rgb(PipeLine16* pl, const uint16_t* frame, int w, int h, BayerOrderId order);
void FpncAccumRaw8Mono(PipeLine8* pl, const uint8_t* frame, int w, int h);
void FpncAccumRaw16Mono(PipeLine16* pl, const uint16_t* frame, int w, int h);
void FpncAccumBmp8Bgr(PipeLine8* pl, const uint8_t* image, int w, int h);
void FpncAccumBmp8Rgb(PipeLine8* pl, const uint8_t* image, int w, int h);

// Application to a frame when the kind is enabled and ready and its table fits the frame. Raw and mono
// frames in place: flat field min(max, v x gain >> 12); dark field max(v - dark, 0) then the hot-pixel
// repair; fixed pattern v - offset limited to 0..max. RGB images: the same per colour plane.
// kinds selects the tables (the per-frame steps apply each right after its own capture stage).
enum CalibKindMask : unsigned { kCalibFfc = 1, kCalibDfc = 2, kCalibFpnc = 4, kCalibAll = 7 };
void CalibApplyRaw8(PipeLine8* pl, uint8_t* frame, int w, int h, unsigned kinds = kCalibAll);
void CalibApplyRaw16(PipeLine16* pl, uint16_t* frame, int w, int h, unsigned kinds = kCalibAll);
void CalibApplyBmp8(PipeLine8* pl, uint8_t* image, int w, int h, unsigned kinds = kCalibAll);

// Hot-pixel repair of raw data: with the software bit of "EnableDefect" and flag bit 12, each listed
// (x, y) becomes the mean of its four neighbours one sample (mono model) or two samples (colour model)
// away. A listed pixel outside the frame, or whose neighbours are, is left alone.
void DfcApplyRaw8(int w, int h, uint8_t* data, PipeLine8* pl);
void DfcApplyRaw16(int w, int h, uint16_t* data, PipeLine16* pl);

} // namespace zecam
