// Black and white balance measured on the frame in the per-frame step: the window preparation, the
// camera's sums from the statistics trailer or software sums over the current data, the one-shot black
// balance ("BBInitMono/Raw/Bmp") and the one-shot or continuous white balance ("WBInitRaw/Bmp").
#pragma once

#include "pixel/pipeline.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zecam {

// Moves the window into ROI pixels (logging "bad rc" under tag when it is not inside the ROI), clamps
// it to the frame fw x fh and, for software sums with bin 2 or more, divides it by bin rounded down to
// even. False when there is nothing to measure. Right and bottom are exclusive.
bool PrepareBalanceWindow(const char* tag, const RECT& window, const RECT* roi, int fw, int fh, uint8_t bin,
                          bool software, RECT& out);

// The sums of channels (1 to 3) at layout from a statistics trailer of trailerBytes bytes: false when
// the trailer does not hold every one of them (nothing is read past its end).
bool ReadTrailerSums(const uint8_t* trailer, size_t trailerBytes, const TrailerSumsLayout& layout,
                     int channels, uint64_t out[3]);
// Whether a camera's sums over a window of area samples of bits bits are a measurement: every one above 0
// (a camera that does not measure leaves its record zero, a window without light sums to zero) and below
// area x (2^bits - 1): a channel whose samples are all at full scale is clipped, its sum says only that
// the light was at least that much.
bool PlausibleSums(const uint64_t sums[3], int channels, uint64_t area, unsigned bits);

// The statistics windows by number (PipeLineBase::statsFromGrab).
constexpr int kAeWindow = 0, kAwbWindow = 1, kAbbWindow = 2;
// Whether the frame of grabNumber (FrontBuffer::grabNumber) was begun after what mark waits for reached
// the camera: mark holds the first grab number that shows it, 0 when nothing waits. The first frame that
// reaches it clears it (a newer mark set meanwhile stays).
bool GrabReachedMark(std::atomic<uint32_t>& mark, uint32_t grabNumber);
// The mark of a setting written to the camera now: the frames grabbed by then (grabCount), the one on
// its way and the next, which the camera may begin as the last block of that one leaves, show the one
// before.
uint32_t MarkAfterWrite(uint32_t grabCount);
// Whether the camera's sums behind the frame of grabNumber are over statistics window k as it is now:
// false for a frame the camera began before it was told the window.
bool SumsOverWindowInUse(PipeLineBase& pl, int window, uint32_t grabNumber);

struct BalanceSums {
    double sum[3] = {};       // red, green, blue (mono: sum[0])
    uint32_t count[3] = {};   //
    uint32_t clipped[3] = {}; // samples at or above the channel's clip value (software sums only)
};

// The data a balance stage measures.
struct BalanceFrame {
    enum Road { Mono, Bayer, Image } road;
    const uint8_t* data;  // raw data (mono, Bayer) or the output image (image road)
    int w, h;             // size of data (after binning)
    BayerOrderId order;   // Bayer order of the frame
    const uint8_t* input; // the input frame as delivered
    size_t inputPixels;   // pixels of the frame as the camera sent it (trailer offset)
    unsigned inputBytesPerPixel;
    const RECT* roi;
    uint8_t bin;
    bool wide = false; // data holds 16-bit samples (mono and Bayer roads of the 16-bit step)
};

// Sums over the window, its rows counted from the top of the picture: window row y is memory row h - 1 - y
// of the output image, and of the raw data of an upside-down pipeline; of other raw data it is row y
// (the demosaic turns the raw rows over). With clipAt, a sample of channel c at or above clipAt[c]
// counts as clipped.
void SoftwareBalanceSums(const PipeLineBase& pl, const BalanceFrame& f, const RECT& win, BalanceSums& out,
                         const uint32_t* clipAt = nullptr);

// What a window must hold before a balance is made from it (every bound in pixel/signalbounds.h):
// no channel clipped over more than a small share, and for a white balance every channel above the
// noise of black, for a black balance every channel dark. sums holds the sums and clipped counts of
// samples of bits bits. False, with the reason logged under tag, when the window cannot carry it.
enum class BalanceKind { White, Black };
bool WindowCarries(const char* tag, BalanceKind kind, const BalanceSums& sums, int channels, unsigned bits);
// The same for the sums a camera's processor sends (no samples, so the clipped share is judged from
// the means: MeanShowsClipping).
bool CameraSumsCarry(const char* tag, BalanceKind kind, const uint64_t sums[3], int channels, uint64_t area,
                     unsigned bits);

// The stages; each does nothing unless due. nowMs is the steady clock in milliseconds. Camera sums that
// are missing or implausible, a window that cannot carry the balance (WindowCarries, CameraSumsCarry),
// or sums that give no balance, are no measurement: nothing is applied, saved
// or reported, and a one-shot tries the next frame; after 8 frames without one it is logged at error
// level under tag and answered through fnBalanceFailed. A window that does not fit reports the balance
// in force (nothing measured, nothing applied).
void BlackBalanceStage(PipeLine8& pl, const char* tag, const BalanceFrame& f);
void BlackBalanceStage(PipeLine16& pl, const char* tag, const BalanceFrame& f);
bool WhiteBalanceDue(PipeLineBase& pl, uint32_t nowMs);
void WhiteBalanceStage(PipeLine8& pl, const char* tag, const BalanceFrame& f, uint32_t nowMs);
void WhiteBalanceStage(PipeLine16& pl, const char* tag, const BalanceFrame& f, uint32_t nowMs);

// The steady clock in milliseconds, truncated to 32 bits (a test may replace it).
extern uint32_t (*g_balanceClockMs)();

} // namespace zecam
