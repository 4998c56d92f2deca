/*
 * Takes one frame through the image stages, either from a mosaic in src or from an RGB image
 * already prepared in dst. An entry point first lets the process hook see the source samples, then
 * runs the stages on a work image and last converts that image to the output format. The 8-bit
 * chain works directly in dst; the 16-bit chain uses a scratch image unless the output is wide or
 * no scratch can be had. Colour mosaics that the strip code serves take a separate road, and both
 * roads end in sharpening and the colour median.
 */
#include "pixel/framechain.h"

#include "models/table/model.h"
#include "pixel/bandkernels.h"
#include "pixel/bandworkers.h"
#include "pixel/bayerkernels.h"
#include "pixel/demosaic.h"
#include "pixel/mediandenoise.h"
#include "pixel/outputconvert.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/unsharpmask.h"
#include "pixel/vignettemap.h"

#include <algorithm>
#include <cstring>

namespace zecam {

namespace {

// Row distance in samples of T, not bytes, padding included. Five pixels of three 8-bit samples
// fill 15 bytes, so the next row starts 16 samples on; in 16 bits they fill 30 of 32 bytes, again
// 16 samples.
template <typename T>
size_t RowSamples(int width, unsigned spp) {
    return BandStride<T>(width, spp);
}

// Applies per-colour tables (red, green, blue) to each pixel of an interleaved image; spp 1 uses the
// green table.
template <typename T>
void ApplyPixelTables(T* img, int width, int height, unsigned spp, bool bgr, const T* red, const T* green,
                      const T* blue) {
    const size_t stride = RowSamples<T>(width, spp);
    // Only red and blue change places with the order; green is sample 1 in both, and a fourth
    // sample is not touched. The tables are indexed unchecked, so they must cover every value a
    // sample can take.
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    for (int y = 0; y < height; ++y) {
        T* p = img + size_t(y) * stride;
        if (spp == 1) {
            for (int x = 0; x < width; ++x) p[x] = green[p[x]];
            continue;
        }
        for (int x = 0; x < width; ++x, p += spp) {
            p[ri] = red[p[ri]];
            p[1] = green[p[1]];
            p[bi] = blue[p[bi]];
        }
    }
}

// Subtracts the red, green and blue levels from each pixel, stopping at 0.
template <typename T>
void PixelBlackLevel(T* img, int width, int height, unsigned spp, bool bgr, const T levels[3]) {
    const size_t stride = RowSamples<T>(width, spp);
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    // The comparison comes first because a plain difference would wrap in an unsigned sample: 10
    // less a level of 16 gives 0 instead of 250, and 20 gives 4.
    auto sub = [](T v, T l) { return v > l ? T(v - l) : T(0); };
    for (int y = 0; y < height; ++y) {
        T* p = img + size_t(y) * stride;
        if (spp == 1) {
            for (int x = 0; x < width; ++x) p[x] = sub(p[x], levels[1]);
            continue;
        }
        for (int x = 0; x < width; ++x, p += spp) {
            p[ri] = sub(p[ri], levels[0]);
            p[1] = sub(p[1], levels[1]);
            p[bi] = sub(p[bi], levels[2]);
        }
    }
}

// One table on a grey or colour image: every sample with spp 1, else the first sample looked up and
// written to the first three.
template <typename T>
void ApplyGreyTable(T* img, int width, int height, unsigned spp, const T* table) {
    const size_t stride = RowSamples<T>(width, spp);
    for (int y = 0; y < height; ++y) {
        T* p = img + size_t(y) * stride;
        if (spp == 1) {
            for (int x = 0; x < width; ++x) p[x] = table[p[x]];
            continue;
        }
        for (int x = 0; x < width; ++x, p += spp) p[0] = p[1] = p[2] = table[p[0]];
    }
}

// A pipeline without a model description counts as colour.
bool ColourModel(const PipeLineBase& pl) {
    return !(pl.ModelDesc && (pl.ModelDesc->flag & ZECAM_MODEL_MONO));
}

// A missing model description passes both model tests, so Road.PipelineWB and WbLutActive alone
// decide then.
bool WbTablesApply(const PipeLineBase& pl) {
    return ColourModel(pl) && pl.Road.PipelineWB && !(pl.ModelDesc && (pl.ModelDesc->flag & kModelIsp)) &&
           pl.WbLutActive;
}

// One non-zero level is enough to run the stage for all three colours, since a zero level leaves
// its samples unchanged. CamBlackLevel turns the subtraction off whatever the levels are.
bool AnyBlackLevel(const PipeLineBase& pl) {
    return !pl.CamBlackLevel &&
           (pl.Param.blackBalance[0] || pl.Param.blackBalance[1] || pl.Param.blackBalance[2]);
}

// Sharpening and the colour median, which need the rows around each pixel finished.
template <typename P>
void FinishingStages(P& pl, typename P::Sample* work, int width, int height, unsigned spp, bool colour) {
    if constexpr (sizeof(typename P::Sample) == 1)
        UnsharpMask8(&pl, work, width, height);
    else
        UnsharpMask16(&pl, work, width, height);
    // The median sees the sharpened samples. A mono model is left out here because ChainStages
    // runs the one-sample median on src before the expansion.
    if (colour && !pl.CamDenoise) {
        if constexpr (sizeof(typename P::Sample) == 1)
            MedianDenoise8(work, width, height, spp, pl.Param.defectT1, pl.Param.defectT2);
        else
            MedianDenoise16(work, width, height, spp, pl.Param.defectT1, pl.Param.defectT2);
    }
}

// Stages 2 to 12 on the work image; the mosaic stages on src.
template <typename P>
void ChainStages(P& pl, typename P::Sample* src, typename P::Sample* work, int width, int height) {
    using T = typename P::Sample;
    constexpr bool eight = sizeof(T) == 1;
    // Zero means three samples per pixel. The entry points apply the same rule, and the row
    // strides agree only as long as they do.
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    const bool rgbIn = IsRgbInputFormat(pl.PixelFormat);
    const bool bgr = pl.ColorBGR != 0;
    // These two are independent: colour comes from the camera model, mono from a setting. A colour
    // camera set to mono is still demosaiced and is treated as grey only in the later stages.
    const bool colour = ColourModel(pl);
    const bool mono = pl.Param.monochrome != 0;
    const unsigned algorithm = DemosaicSetting(pl.Param.videoDemosaic, pl.Param.stillDemosaic, true);

    if (!rgbIn && colour && BayerBandsServe(pl, pl.BayerOrder, algorithm)) {
        // The mosaic stages, the demosaic and the per-pixel stages strip by strip on this thread.
        if (pl.Param.vignetEnable) {
            // The map is built before the strips start, because the per-pixel stages run inside
            // RunBayerBandsHere and reach the pipeline's data through f.pl.
            if constexpr (eight)
                BuildVignetteMap8(&pl, width, height);
            else
                BuildVignetteMap16(&pl, width, height);
        }
        BayerBands f;
        f.pl = &pl;
        f.mosaic = src;
        f.output = reinterpret_cast<uint8_t*>(work);
        // Counted in bytes, as output is a byte pointer at both depths: five pixels of three
        // 16-bit samples give 16 samples x 2 = 32.
        f.stride = RowSamples<T>(width, spp) * sizeof(T);
        f.width = width;
        f.height = height;
        f.order = pl.BayerOrder;
        f.black = AnyBlackLevel(pl);
        for (int i = 0; i < 3; ++i)
            f.levels[i] =
                eight ? uint16_t(pl.Param.blackBalance[i] & 0xFF) : uint16_t(pl.Param.blackBalance[i]);
        f.wb = WbTablesApply(pl);
        f.linear = pl.LinearTable && (pl.Param.marker & kPLMarkerLinear);
        f.mono = mono;
        f.wide = !eight;
        RunBayerBandsHere(f);
        FinishingStages(pl, work, width, height, spp, colour);
        // The strips have covered the stages below, so falling through would apply them twice.
        return;
    }
    // The level comes off before the white balance and linear tables, because those are looked up
    // with the result. An RGB input has its image in work, so the stage goes there; a mosaic is
    // changed in src itself.
    if (AnyBlackLevel(pl)) {
        T levels[3];
        for (int i = 0; i < 3; ++i)
            levels[i] = eight ? T(pl.Param.blackBalance[i] & 0xFF) : T(pl.Param.blackBalance[i]);
        if (rgbIn)
            PixelBlackLevel<T>(work, width, height, spp, bgr, levels);
        else if constexpr (eight)
            BayerBlackLevel8(pl.BayerOrder, levels, width, height, src, src);
        else
            BayerBlackLevel16(pl.BayerOrder, levels, width, height, src, src);
    }
    if (WbTablesApply(pl)) {
        if (rgbIn)
            ApplyPixelTables<T>(work, width, height, spp, bgr, pl.WbLut[0], pl.WbLut[1], pl.WbLut[2]);
        else if constexpr (eight)
            BayerApplyLut8(pl.BayerOrder, pl.WbLut[0], pl.WbLut[1], pl.WbLut[2], width, height, src);
        else
            BayerApplyLut16(pl.BayerOrder, pl.WbLut[0], pl.WbLut[1], pl.WbLut[2], width, height, src);
    }
    if (!rgbIn) {
        if (pl.LinearTable && (pl.Param.marker & kPLMarkerLinear)) {
            // The mosaic has no row padding, so one run of width x height samples covers it; the
            // product is taken in size_t to avoid int overflow.
            const size_t n = size_t(width) * size_t(height);
            const T* lin = pl.LinearTable;
            for (size_t i = 0; i < n; ++i) src[i] = lin[src[i]];
        }
        if (!colour) {
            // Denoising comes before the expansion, so each pixel is filtered once, as a single
            // sample.
            if (!pl.CamDenoise) {
                if constexpr (eight)
                    MedianDenoiseMono8(src, width, height, pl.Param.defectT1, pl.Param.defectT2);
                else
                    MedianDenoiseMono16(src, width, height, pl.Param.defectT1, pl.Param.defectT2);
            }
            if constexpr (eight)
                DemosaicMono8(&pl, 1, width, height, src, work);
            else
                DemosaicMono16(&pl, 1, width, height, src, work);
        } else {
            if constexpr (eight)
                Demosaic8(&pl, 1, pl.BayerOrder, pl.ChannelTable, algorithm, width, height, src, work);
            else
                Demosaic16(&pl, 1, pl.BayerOrder, pl.ChannelTable, algorithm, width, height, src, work);
        }
    }
    if (pl.Param.vignetEnable) {
        if constexpr (eight)
            BuildVignetteMap8(&pl, width, height);
        else
            BuildVignetteMap16(&pl, width, height);
        // If the map or the gain is missing after the build, the stage is skipped and the image
        // goes on uncorrected.
        if (pl.VignetMap && pl.VignetGain) VignetteBand(pl, work, width, height, 0);
    }
    // Contrast 0, gamma 100 and brightness 0 are neutral; a mono model with these settings skips
    // the table altogether.
    if (colour) {
        ColorAdjustBand(pl, mono, work, width, height);
    } else if (pl.Param.contrast != 0 || pl.Param.gamma != 100 || pl.Param.brightness != 0) {
        ApplyGreyTable<T>(work, width, height, spp, pl.ToneLut);
    }
    // Table 0 serves the grey image, tables 1 to 3 red, green and blue. The choice follows the
    // mono setting, not the model, so a mono camera without that setting uses the colour tables,
    // or just the green one when spp is 1.
    if (LevelStepWanted(pl, mono)) {
        if (mono)
            ApplyGreyTable<T>(work, width, height, spp, pl.LevelLut[0]);
        else
            ApplyPixelTables<T>(work, width, height, spp, bgr, pl.LevelLut[1], pl.LevelLut[2],
                                pl.LevelLut[3]);
    }
    if (ToneStepAllowed(pl)) ToneStep(ToneCurveTable(pl), spp, work, width, height);
    FinishingStages(pl, work, width, height, spp, colour);
}

// The hook is fetched once into a local, so the callback tested is the one called, with the
// context fetched alongside it. It gets a writable pointer before the first stage runs, so changes
// it makes to a mosaic reach the output.
void CallHook(PipeLineBase& pl, void* src, int width, int height) {
    const ProcessHook hook = GetProcessCallback(pl);
    if (hook.callback) hook.callback('F', 1, kFourCCYYYY, width, height, src, pl.PixelFormat, hook.context);
}

} // namespace

// dst is the work image of the later stages, so it must hold padded rows of spp samples even when
// the final format is smaller. Invalid arguments return before the hook is called.
void FrameChain8(PipeLine8* pl, uint8_t* src, uint8_t* dst, int outBits, int width, int height) {
    if (!pl || !src || !dst || width <= 0 || height <= 0) return;
    CallHook(*pl, src, width, height);
    ChainStages(*pl, src, dst, width, height);
    const bool mono = pl->Param.monochrome != 0;
    if (outBits == 16 || outBits == 48 || outBits == 64) {
        // Widen in place from the last sample backwards: a 16-bit sample never lies before its 8-bit one.
        const unsigned spp = pl->BytesPerPixel ? pl->BytesPerPixel : 3;
        const size_t s8 = BandStride<uint8_t>(width, spp), s16 = BandStride<uint16_t>(width, spp);
        auto* out = reinterpret_cast<uint16_t*>(dst);
        // Row 1 of an image with five pixels of three samples moves from byte 16 to byte 32;
        // starting at row 0 would overwrite it before it was read.
        for (int y = height - 1; y >= 0; --y) {
            const uint8_t* from = dst + size_t(y) * s8;
            uint16_t* to = out + size_t(y) * s16;
            for (size_t i = size_t(width) * spp; i-- > 0;) to[i] = from[i];
        }
        ConvertOutput8(pl, nullptr, out, width, height, mono);
        return;
    }
    ConvertOutput8(pl, dst, nullptr, width, height, mono);
}

void FrameChain16(PipeLine16* pl, uint16_t* src, uint8_t* dst, int outBits, int width, int height,
                  size_t dstCapacity) {
    if (!pl || !src || !dst || width <= 0 || height <= 0) return;
    const unsigned spp = pl->BytesPerPixel ? pl->BytesPerPixel : 3;
    // outBits 16 alone does not make the output wide; unless the format is one of the three named
    // here, the samples are narrowed to 8 bits before the conversion.
    const bool wideOut = pl->RgbFormat == kRgb48 || pl->RgbFormat == kGray16 || pl->RgbFormat == kRgb64 ||
                         outBits == 48 || outBits == 64;
    const bool rgbIn = IsRgbInputFormat(pl->PixelFormat);
    if (rgbIn && spp == 1) return; // no one-sample image of a colour input to work on
    // For 101 pixels of three samples a row takes 606 bytes, padded to 608, so 100 rows need
    // 60800.
    const size_t workBytes = size_t(height) * PaddedRowBytes(size_t(width), spp, 16);
    uint16_t* work = reinterpret_cast<uint16_t*>(dst);
    if (!wideOut) {
        work = reinterpret_cast<uint16_t*>(EnsureScratch16(pl, pl->FrameScratch, width, height));
        if (!work) {
            // workBytes is above zero here, so the default capacity of 0 always ends in this
            // return, before the hook has run and with dst untouched.
            if (dstCapacity < workBytes) return; // dst cannot hold the 16-bit work image
            work = reinterpret_cast<uint16_t*>(dst);
        }
    }
    CallHook(*pl, src, width, height);
    if (rgbIn) {
        // The prepared 8-bit image in dst becomes the 16-bit work image at the pipeline's depth.
        const unsigned shift = pl->Bits > 8 ? pl->Bits - 8 : 0;
        const size_t s8 = BandStride<uint8_t>(width, spp), s16 = BandStride<uint16_t>(width, spp);
        // work may be dst itself, so samples are widened from the last one back. With 12 bits the
        // shift is 4 and 200 becomes 3200, which the narrowing below would turn back into 200.
        for (int y = height - 1; y >= 0; --y) {
            const uint8_t* from = dst + size_t(y) * s8;
            uint16_t* to = work + size_t(y) * s16;
            for (size_t i = size_t(width) * spp; i-- > 0;) to[i] = uint16_t(from[i] << shift);
        }
    }
    ChainStages(*pl, src, work, width, height);
    const bool mono = pl->Param.monochrome != 0;
    if (wideOut) {
        // With a wide output work is dst, so the stages have already left their result where the
        // conversion expects it.
        ConvertOutput16(pl, nullptr, reinterpret_cast<uint16_t*>(dst), width, height, mono, 1);
        return;
    }
    // Narrow into dst; forwards is safe when work is dst (an 8-bit sample never lies after its 16-bit one).
    const unsigned shift = pl->Bits > 8 ? pl->Bits - 8 : 0;
    const size_t s8 = BandStride<uint8_t>(width, spp), s16 = BandStride<uint16_t>(width, spp);
    // The cast keeps the low 8 bits, so samples must lie within the pipeline's depth: with 12 bits
    // 4095 gives 255, but 4096 would give 256 and end as 0.
    for (int y = 0; y < height; ++y) {
        const uint16_t* from = work + size_t(y) * s16;
        uint8_t* to = dst + size_t(y) * s8;
        for (size_t i = 0, n = size_t(width) * spp; i < n; ++i) to[i] = uint8_t(from[i] >> shift);
    }
    ConvertOutput16(pl, dst, nullptr, width, height, mono, 1);
}

} // namespace zecam
