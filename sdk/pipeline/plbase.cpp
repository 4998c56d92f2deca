/*
 * Sets up a camera controller from three sources, the model record, the DLL-wide settings and the
 * per-camera configuration, and derives sizes, limits and formats from that state. Construction
 * runs in dependency order: the resolution index selects the exposure range, which bounds the
 * automatic-exposure limits, and the supported-format table is filled before the default format is
 * picked from it. A missing model, configuration, transport or pipeline is tolerated by the
 * getters, which then answer with zero or a neutral value. Teardown releases the pipeline objects
 * first, then the defect lists, then the sinks.
 */
#include "pipeline/plbase.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/frontbuffer.h"
#include "pixel/bandworkers.h"
#include "pixel/defectcorrect.h"
#include "pixel/demosaic.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"

#include <algorithm>
#include <cstring>

namespace zecam {
namespace {

// Capability bit of each pixel format, walked in this order when the supported formats are counted.
struct FormatBit {
    uint64_t bit;
    uint8_t format;
};
// Each format value is an index into formatSupported, which has 21 entries, so a new row must stay
// at 20 or below.
constexpr FormatBit kFormatBits[] = {
    {kModelRaw8, kPixRaw8},        {kModelFmtRaw10, kPixRaw10},         {kModelFmtRaw10Pack, kPixRaw10Pack},
    {kModelRaw11, kPixRaw11},      {kModelFmtRaw12, kPixRaw12},         {kModelFmtRaw12Pack, kPixRaw12Pack},
    {kModelFmtRaw14, kPixRaw14},   {kModelFmtRaw14Pack, kPixRaw14Pack}, {kModelFmtRaw16, kPixRaw16},
    {kModelFmtYuv411, kPixYuv411}, {kModelFmtVuyy, kPixVuyy},           {kModelFmtYuv444, kPixYuv444},
    {kModelFmtRgb888, kPixRgb888}, {kModelGmcyBytes, kPixGmcy8},        {kModelGmcyWords, kPixGmcy12},
    {kModelFmtUyvy, kPixUyvy},
};

// Black-level scale by the model's deepest format bit, tested in this order.
struct LevelScale {
    // The test is a plain AND, so one matching bit is enough to select the row.
    uint64_t bits;
    uint16_t scale;
};
// Deepest first, because the search stops at the first match: a model with both 12-bit and 10-bit
// formats gets 16. Each scale is 2^(depth - 8), which lifts an 8-bit level to that depth.
constexpr LevelScale kLevelScales[] = {
    {kModelDepth16, 256}, {kModelDepth14, 64}, {kModelDepth12, 16}, {kModelRaw11, 8}, {kModelDepth10, 4},
};

} // namespace

PlBase::PlBase(const Model* model_, Implcfg* cfg_) : Preset(cfg_), model(model_) {
    // Needs model, set in the initialiser list, since the presets are looked up by the model's
    // name.
    LoadPresets();
    ZLOG_D("%s", "PlBase");
    const Model* m = model;
    const uint64_t flags = m ? m->flag : 0;
    realTime = g_dllcfg.RealTime;
    threadPriority = static_cast<int32_t>(g_dllcfg.ThreadPriority);
    zeroPadding = g_dllcfg.ZeroPadding;
    bandwidthMode = (flags & ZECAM_MODEL_PRECISE_FRAMERATE) != 0;
    // Indices 0, 4 and 8 are the diagonal, so the matrix starts as identity and stays so unless
    // the model's own matrix is copied over it below.
    for (int i = 0; i < 3; ++i) colorMatrix[4 * i] = 1.0;
    if (m) {
        resolutionIndex = m->defres;
        bayerPattern = BayerOrderOf(m->bayer);
        if (g_dllcfg.ThisMatrix) std::memcpy(colorMatrix, m->colormatrix, sizeof colorMatrix);
        for (int i = 0; i < 3; ++i) initWbGain[i] = static_cast<int32_t>(m->wbgain[i]);
        highFullwell = m->defhighfullwell;
        denoise = m->defdenoise;
        cds = m->defCDS;
        antiBlooming = m->AntiBloomingDef;
        lowPower = m->deflowpower;
        readoutMode = m->defReadout;
        triggerCancelMode = m->deftriggercancelmode;
        usmStrength = m->defusm;
        fan = m->deffanspeed;
        speed = m->defspeed;
        // The live value and the remembered default start equal; later changes to the live one
        // leave hdrDefaults as the model gave it.
        hdrDefaults[0] = hdrK = m->HdrK;
        hdrDefaults[1] = hdrB = m->HdrB;
        hdrDefaults[2] = hdrThreshold = m->hdrThreshold;
        voltageBias = voltageBiasDefault = m->VoltageBiasDef;
        lightSource = m->maxlightsource / 2;
        tdiStage = m->tdistage;
        frameInterval = m->FrameIntervalDef;
        lowPowerTime = m->lowpowertime;
        operationMode = m->operationmode;
        tdiTriggerMode = m->tditriggermode;
        if (flags & ZECAM_MODEL_TEC) tec = m->deftec;
        if (flags & ZECAM_MODEL_BINSKIP) skip = m->defskip;
        // The model record carries no default for lane, automatic black level, heater level or shutter
        // variant: they start at 0.
        if (flags & ZECAM_MODEL_BLACKLEVEL) {
            uint16_t scale = 1;
            for (const LevelScale& s : kLevelScales)
                if (flags & s.bits) {
                    scale = s.scale;
                    break;
                }
            // With a default of 10 on a model whose deepest format is 12-bit, the stored level is
            // 10 * 16 = 160. The product is cut to 16 bits, so at scale 256 only defaults up to
            // 255 fit.
            blackLevel = static_cast<uint16_t>(m->defblacklevel * scale);
        }
    }
    // In units of 0.1 degree C, -2730 is about absolute zero, so a configured target below it
    // counts as not set and the model's default applies.
    tecTarget = (cfg && cfg->DefTecTarget >= -2730) ? cfg->DefTecTarget : (m ? m->deftectarget : 0);
    if (cfg) diagnostic = cfg->god, diagnosticWord = cfg->god;

    // Exposure range of the current resolution.
    if (m && m->exporange && resolutionIndex < std::max(1u, m->preview)) {
        expoMin = m->exporange[resolutionIndex].min;
        expoMax = m->exporange[resolutionIndex].max;
        expoDefault = m->exporange[resolutionIndex].def;
    } else if (m) {
        expoMin = m->minexpo;
        expoMax = m->maxexpo;
        expoDefault = m->defexpo;
    }
    // Starts at 350 ms or the camera's longest exposure, whichever is shorter: a maximum of 100000
    // us gives 100000.
    aeMaxTime = std::min<uint32_t>(350000, expoMax);
    aeMinTime = expoMin;
    videoExpoTime = expoDefault;
    triggerExpoTime = std::min<uint32_t>(expoMax, 5000000);
    aeMaxGain = std::min<uint16_t>(500, MaxGain());
    aeMinGain = std::min<uint16_t>(100, MinGain());

    for (const FormatBit& f : kFormatBits)
        if (flags & f.bit) {
            formatSupported[f.format] = true;
            ++formatCount;
        }
    // Must follow the loop above, because it reads formatSupported.
    pixelFormat = DefaultPixelFormat();
}

// The pipelines go before DefectClear, so Pipeline() is null there and only the controller's own
// lists are emptied. Each unique_ptr still owns its object during PL_Delete and destroys it at
// reset. The model and transport pointers are not deleted.
PlBase::~PlBase() {
    ZLOG_D("%s", "~PlBase");
    if (pl8) {
        PL_Delete(pl8.get());
        pl8.reset();
    }
    if (pl16) {
        PL_Delete(pl16.get());
        pl16.reset();
    }
    DefectClear();
    sinkStill = nullptr;
    sinkBackBuffer = nullptr;
    sinkFpnc = nullptr;
    sinkDfc = nullptr;
    sinkFfc = nullptr;
    sinkChrome = nullptr;
    sinkExpo = nullptr;
    sinkEvent = nullptr;
}

HRESULT PlBase::OpenUSB() {
    return ZECAM_E_UNEXPECTED;
}

int PlBase::GrabRaw(FrontBuffer*, int, int, const RunFlag*) {
    return -1;
}

// The caller's buffer must hold at least 32 bytes; null is ignored.
void PlBase::GetFocusMotor(void* record32) {
    if (record32) std::memset(record32, 0, 32);
}

uint64_t PlBase::ModelFlags() const {
    return model ? model->flag : 0;
}

uint64_t PlBase::Features() const {
    return cam ? cam->GetFeatureFlags() : 0;
}

// A model without a gain range (maximum 0) keeps 100 % as its only gain.
uint16_t PlBase::MinGain() const {
    return model && model->maxgain ? model->mingain : 100;
}
uint16_t PlBase::MaxGain() const {
    return model && model->maxgain ? model->maxgain : 100;
}

void PlBase::ResolutionSize(unsigned index, int& width, int& height) const {
    width = height = 0;
    if (!model || model->preview == 0) return;
    // Clamps to the last listed entry and never past the 16th: index 7 with 3 resolutions reads
    // entry 2. The early return for an empty list matters, since 0 - 1 would wrap to a huge
    // unsigned index.
    const unsigned i = std::min<unsigned>(index, std::min<unsigned>(model->preview, 16) - 1);
    width = static_cast<int>(model->res[i].width);
    height = static_cast<int>(model->res[i].height);
}

void PlBase::BinnedFrameSize(int& width, int& height) const {
    // The transport's index wins when it has one; the controller's own is the fallback.
    ResolutionSize(cam && cam->m_resIndex ? *cam->m_resIndex : resolutionIndex, width, height);
    // Clearing the low bit rounds down to even after the division: 1936 / 3 = 645 becomes 644.
    // Unbinned sizes pass through unchanged.
    if (cam && cam->m_binX > 1) width = (width / cam->m_binX) & ~1;
    if (cam && cam->m_binY > 1) height = (height / cam->m_binY) & ~1;
}

PipeLineBase* PlBase::Pipeline() const {
    if (pl8) return pl8.get();
    return pl16.get();
}

HRESULT PlBase::SetDemosaic(DemosaicFrames frames, unsigned algorithm) {
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (algorithm > kDemosaicEA) return ZECAM_E_INVALIDARG;
    PLParamT& p = pl->Param;
    // Both makes the two flags true, so each half of the check below applies only to a setting
    // that was named.
    const bool video = frames != DemosaicFrames::Still, still = frames != DemosaicFrames::Video;
    // One differing setting is enough to go on: with Both, video 3, still 1 and a request for 3,
    // the still setting differs and both are written.
    if ((!video || DemosaicSetting(p.videoDemosaic, p.stillDemosaic, false) == algorithm) &&
        (!still || DemosaicSetting(p.videoDemosaic, p.stillDemosaic, true) == algorithm))
        return ZECAM_S_FALSE;
    if (video) SetDemosaicSetting(p.videoDemosaic, uint8_t(algorithm));
    if (still) SetDemosaicSetting(p.stillDemosaic, uint8_t(algorithm));
    return 0;
}

HRESULT PlBase::GetDemosaic(DemosaicFrames frames, int* algorithm) const {
    if (!algorithm) return ZECAM_E_POINTER;
    const PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *algorithm = int(
        DemosaicSetting(pl->Param.videoDemosaic, pl->Param.stillDemosaic, frames == DemosaicFrames::Still));
    return 0;
}

// fb must not be null. An active ROI replaces the width and height arguments entirely.
unsigned PlBase::FrameBytes(const FrontBuffer* fb, int width, int height) const {
    uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    if (fb->roiActive)
        pixels = static_cast<uint32_t>(fb->roiRect.right - fb->roiRect.left) *
                 static_cast<uint32_t>(fb->roiRect.bottom - fb->roiRect.top);
    uint32_t bytes;
    switch (fb->pixelFormat) {
    case kPixYuv444:
    case kPixRgb888:
        bytes = 3 * pixels;
        break;
    case kPixRaw12Pack:
        // Packed formats are rounded up to a multiple of 16 bytes: 1000 pixels at 12 bits take
        // 1500 bytes, stored as 1504.
        bytes = ((3 * pixels) / 2 + 15) & ~15u;
        break;
    case kPixRaw10Pack:
        bytes = ((10 * pixels) / 8 + 15) & ~15u;
        break;
    case kPixRaw14Pack:
        // The multiplication comes before the division to keep fractions; it stays within 32 bits
        // up to about 306 million pixels.
        bytes = ((14 * pixels) / 8 + 15) & ~15u;
        break;
    default:
        bytes =
            (IsSample16Format(fb->pixelFormat) || fb->pixelFormat == kPixUyvy || fb->pixelFormat == kPixVuyy)
                ? 2 * pixels
                : pixels;
        break;
    }
    // Added after the rounding, so the total itself need not be a multiple of 16.
    return bytes + fb->trailerBytes;
}

// The model's default counts only if its capability bit marked it supported; otherwise the
// lowest-numbered supported format is taken, whatever the table order, and 0 when there is none.
uint8_t PlBase::DefaultPixelFormat() const {
    const uint8_t d = model ? model->defpixelformat : 0;
    if (d <= 20 && formatSupported[d]) return d;
    for (uint8_t f = 0; f <= 20; ++f)
        if (formatSupported[f]) return f;
    return 0;
}

void PlBase::LoadPresets() {
    Preset::LoadPresets(model ? model->name : "");
}

void PlBase::DefectClear() {
    ZLOG_D("%s", "DefectClear");
    defectLoaded = 0;
    // Both banks are indexed by camera mode (video modes, then still modes), so every entry is freed,
    // not only as many as the model has resolutions.
    {
        // Held only for the lists and released before the pipeline is called, so defectLock is not
        // held across PL_DefectClear.
        std::lock_guard<std::mutex> lock(defectLock);
        for (auto& bank : defects)
            for (auto& list : bank) list.clear();
    }
    if (PipeLineBase* pl = Pipeline()) {
        ZLOG_D("%s", "PL_DefectClear");
        PL_DefectClear(*pl);
    }
}

// Compares every member of the key. A new creation setting has to be added here and in CurrentKey,
// or a change to it would go unnoticed.
bool PlBase::CreationKey::operator==(const CreationKey& o) const {
    return pixelFormat == o.pixelFormat && bayerPattern == o.bayerPattern && rgbFormat == o.rgbFormat &&
           preserveInput == o.preserveInput && pipelineOption == o.pipelineOption && bgr == o.bgr &&
           upsideDown == o.upsideDown && zeroPadding == o.zeroPadding &&
           resolutionIndex == o.resolutionIndex && width == o.width && height == o.height;
}

// The format is an argument, so a key can be built for a format other than the current
// pixelFormat.
PlBase::CreationKey PlBase::CurrentKey(uint8_t format) const {
    CreationKey k{};
    k.pixelFormat = format;
    k.bayerPattern = bayerPattern;
    k.rgbFormat = rgbFormat;
    // Requires a configuration with raw off and a positive diagnosticWord; without a configuration
    // it is false.
    k.preserveInput = cfg && !cfg->raw && diagnosticWord > 0;
    k.pipelineOption = pipelineOption;
    k.bgr = bgr;
    k.upsideDown = upsideDown;
    k.zeroPadding = zeroPadding;
    k.resolutionIndex = resolutionIndex;
    // Takes the size after binning, so a new bin factor that alters the size changes the key even
    // at the same resolution index.
    BinnedFrameSize(k.width, k.height);
    return k;
}

} // namespace zecam
