/*
 * Gives a new pipeline object neutral tables, so an unconfigured one passes white balance and
 * colour through unchanged, and supplies the helpers its users share. Scratch buffers are sized so
 * that a frame and its quarter turn both fit. Callback pairs go in and out under CallbackLock,
 * while the byte order is written without a lock.
 */
#include "pixel/pipeline.h"

#include "api/core/log.h"
#include "pixel/pixelformat.h"

#include <algorithm>

namespace zecam {

// Entries are truncated toward zero and not clamped: k = 0 gives -18, k = 255 gives 278.
PipeLineBase::PipeLineBase() {
    // Video-range luma expansion read by the automatic exposure.
    for (int k = 0; k < 256; ++k) YuvLuma[k] = static_cast<int32_t>((k - 16) * 1.164);
    // Indices 0, 4 and 8 are the diagonal, which makes the matrix the identity.
    for (int i = 0; i < 3; ++i) ColorMatrix[4 * i] = 1.0;
}

template <typename T>
PipeLineTables<T>::PipeLineTables() {
    Bits = 8 * sizeof(T);
    // The counter is wider than T, which would wrap before reaching N.
    for (size_t v = 0; v < N; ++v) {
        for (int c = 0; c < 3; ++c) WbLut[c][v] = static_cast<T>(v);
        LumaWeights[0][v] = v * 0.299;
        LumaWeights[1][v] = v * 0.587;
        LumaWeights[2][v] = v * 0.114;
    }
}

template struct PipeLineTables<uint8_t>;
template struct PipeLineTables<uint16_t>;

// Negative sizes count as 0 instead of wrapping to huge values. With 3 bytes per pixel, 6 x 2
// needs max(20 x 2, 8 x 6) = 48 bytes.
size_t ScratchNeed(int a, int b, unsigned bytesPerPixel, unsigned sampleBits) {
    const size_t w = static_cast<size_t>(std::max(a, 0));
    const size_t h = static_cast<size_t>(std::max(b, 0));
    return std::max(PaddedRowBytes(w, bytesPerPixel, sampleBits) * h,
                    PaddedRowBytes(h, bytesPerPixel, sampleBits) * w);
}

uint8_t* EnsureScratch(const PipeLineBase& pl, AlignedBuffer& buffer, int a, int b, unsigned sampleBits) {
    const size_t need = ScratchNeed(a, b, pl.BytesPerPixel, sampleBits);
    // Growth can replace the memory, so pointers from earlier calls must not be kept.
    if (buffer) return buffer.reserve(need);
    // First allocation: room for the configured frame in either orientation too.
    return buffer.allocate(std::max(need, ScratchNeed(pl.Width, pl.Height, pl.BytesPerPixel, sampleBits)));
}

void PL_SetByteOrder(PipeLineBase* pl, bool colorBgr) {
    ZLOG_D("%s: ColorBGR = %s", "PL_SetByteOrder", colorBgr ? "true" : "false");
    pl->ColorBGR = colorBgr ? 1 : 0;
    BuildChannelTable(colorBgr, pl->ChannelTable);
}

void PutDemosaicCallback(PipeLineBase* pl, OrbcamDemosaicCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(pl->CallbackLock);
    pl->DemosaicCallback = callback;
    pl->DemosaicContext = context;
}

void PutProcessCallback(PipeLineBase* pl, OrbcamProcessCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(pl->CallbackLock);
    pl->ProcessCallback = callback;
    pl->ProcessContext = context;
}

// The lock ends with the copy, so a frame may still call the old pair just after a Put returns.
DemosaicHook GetDemosaicCallback(PipeLineBase& pl) {
    std::lock_guard<std::mutex> lock(pl.CallbackLock);
    return {pl.DemosaicCallback, pl.DemosaicContext};
}

ProcessHook GetProcessCallback(PipeLineBase& pl) {
    std::lock_guard<std::mutex> lock(pl.CallbackLock);
    return {pl.ProcessCallback, pl.ProcessContext};
}

} // namespace zecam
