// Creation of the pipeline object of a camera: the creation record with its callbacks into the
// controller and the camera, the object itself, its parameters and the caller callbacks it inherits.
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pipeline/plkeys.h"
#include "pixel/histogram.h"
#include "pixel/pixelformat.h"
#include "pixel/plconfig.h"
#include "pixel/tonelut.h"
#include "settings/implcfg.h"

#include <cmath>
#include <cstring>

namespace zecam {
namespace {

// Tolerance for rounding when FillPipeline compares the colour matrix with the identity.
constexpr double kMatrixEpsilon = 1.1920928955078125e-7; // 2^-23

// The ISP gate of the ISP callbacks: the ISP mode is not -1; unless it is 1, the configuration is not
// in plain raw mode; and the camera's ISP is in use.
bool IspGateOpen(const PlBase& b) {
    if (!b.cfg) return false;
    const int32_t mode = b.cfg->IspEnable;
    if (mode == -1) return false;
    if (mode != 1 && b.cfg->raw && !b.cfg->raw2) return false;
    return b.ispEnabled;
}

// A missing model or a depth of 0 gives 8, so the result is never 0 and fnIspGamma can use it as a
// shift count.
uint8_t IspGammaDepth(const PlBase& b) {
    // No model row carries an ISP gamma depth of its own: the largest bit depth applies.
    return b.model && b.model->maxbitdepth ? b.model->maxbitdepth : 8;
}

// The callbacks capture the PlBase itself and look up its sinks and camera at the time of the
// call. Sinks installed after creation therefore take effect without rebuilding the pipeline, but
// the PlBase must outlive each pipeline holding these callbacks.
void MakeSwCallbacks(PlBase& b, PLSwCallbacks& c) {
    PlBase* self = &b;
    c.fnEventProc = [self](unsigned code) {
        ZLOG_D("%s: 0x%x", "EventProc", code);
        if (self->sinkEvent) self->sinkEvent(code, 0, nullptr);
    };
    c.fnExpoBoth = [self](unsigned short gain, bool fromAeHw) { self->fnExpoBoth(gain, fromAeHw); };
    // The one-shot receivers are taken and cleared before the call, so each result is delivered once.
    // The event sink is checked like every other sink: a result before a stream start installs the
    // sinks must not call an empty one.
    c.fnTempTint = [self](int temp, int tint) {
        // Working on a copy also lets the receiver register a new one-shot from inside its own
        // call; clearing afterwards would wipe that new request.
        const auto r = self->awbOnce;
        self->awbOnce = {};
        if (r.fn) r.fn(temp, tint, r.ctx);
        // The event follows the receiver, so whoever reacts to it finds the one-shot already
        // answered.
        if (self->sinkEvent) self->sinkEvent(EvtTempTint, 0, nullptr);
    };
    c.fnWbGain = [self](const int gains[3]) {
        const auto r = self->awbInit;
        self->awbInit = {};
        if (r.fn) r.fn(gains, r.ctx);
        if (self->sinkEvent) self->sinkEvent(EvtWbGain, 0, nullptr);
    };
    c.fnBlackBalance = [self](const unsigned short levels[3]) {
        const auto r = self->abbOnce;
        self->abbOnce = {};
        if (r.fn) r.fn(levels, r.ctx);
    };
    c.fnBalanceFailed = [self](unsigned event, int32_t status) {
        // The one-shot's receiver is dropped: it is answered by the failure, never by a balance.
        if (event == EvtBlack)
            self->abbOnce = {};
        else if (event == EvtWbGain)
            self->awbInit = {};
        else if (event == EvtTempTint)
            self->awbOnce = {};
        // The status is handed over by the address of a local, with its size as the length. The
        // sink has to copy it before returning.
        if (self->sinkEvent)
            self->sinkEvent(event, int(sizeof status), reinterpret_cast<const unsigned char*>(&status));
    };
    c.fnFfcDone = [self] {
        if (self->sinkFfc) self->sinkFfc();
    };
    c.fnDfcDone = [self] {
        if (self->sinkDfc) self->sinkDfc();
    };
    c.fnFpncDone = [self] {
        if (self->sinkFpnc) self->sinkFpnc();
    };
    // The matrix, white-balance and gamma callbacks each have a configuration switch on top of the
    // common gate; the black-balance one depends on the gate and the camera alone.
    c.fnIspMatrix = [self](const double m[9]) {
        if (IspGateOpen(*self) && g_dllcfg.IspMatrix && self->cam) self->cam->bIspSetMatrix(m);
    };
    c.fnIspWB = [self](const int gains[3]) {
        if (IspGateOpen(*self) && g_dllcfg.IspWB && self->cam) self->cam->bIspSetWB(gains);
    };
    c.fnIspBB = [self](const unsigned short levels[3]) {
        if (IspGateOpen(*self) && self->cam) self->cam->bIspSetBB(levels);
    };
    c.fnIspGamma = [self](void* table) {
        if (!IspGateOpen(*self) || !g_dllcfg.IspGamma || !self->cam || (self->Features() & kFeatIspNoGamma))
            return;
        const uint8_t depth = IspGammaDepth(*self);
        // Deeper tables already have 16-bit entries and go to the camera unchanged.
        if (depth > 8) {
            self->cam->bIspSetGamma(table, depth);
            return;
        }
        // Tables of 8 bits or less come as one byte per entry; the camera takes 16-bit entries.
        uint16_t wide[256] = {};
        const auto* bytes = static_cast<const uint8_t*>(table);
        // The depth is at most 8 here, so the loop writes no more than the 256 entries of wide: 8
        // bits fill it exactly, and a smaller depth leaves zeros behind.
        for (size_t i = 0; i < (size_t(1) << depth); ++i) wide[i] = bytes[i];
        self->cam->bIspSetGamma(wide, depth);
    };
    // Without a camera the requested time is returned as it came, so the caller still gets a
    // usable exposure.
    c.fnRealExpoTime = [self](unsigned us) { return self->cam ? self->cam->GetRealExpoTime(us) : us; };
    c.fnCheckRect = [self](const RECT* r) { return r ? self->CheckRect(*r, "CheckRect") : ZECAM_E_POINTER; };
}

// Used only for cameras with hardware auto exposure; for others PLNew leaves the record empty.
// Without a camera each of these callbacks returns ZECAM_E_UNEXPECTED.
void MakeHwCallbacks(PlBase& b, PLHwCallbacks& c) {
    PlBase* self = &b;
    // Fetches the camera pointer on each call instead of capturing it, so a camera replaced or
    // dropped after creation is noticed.
    auto cam = [self]() { return self->cam; };
    c.fnAEMode = [cam](unsigned char v) { return cam() ? cam()->bSetAEMode(v) : ZECAM_E_UNEXPECTED; };
    c.fnAETarget = [cam](unsigned short v) { return cam() ? cam()->bSetAETarget(v) : ZECAM_E_UNEXPECTED; };
    c.fnAEPolicy = [cam](unsigned char v) { return cam() ? cam()->bSetAEPolicy(v) : ZECAM_E_UNEXPECTED; };
    c.fnAETimeRange = [cam](unsigned mn, unsigned mx) {
        return cam() ? cam()->bSetAETimeRange(mn, mx) : ZECAM_E_UNEXPECTED;
    };
    c.fnAEGainRange = [cam](unsigned short mn, unsigned short mx) {
        return cam() ? cam()->bSetAEGainRange(mn, mx) : ZECAM_E_UNEXPECTED;
    };
    c.fnAEThreshold = [cam](unsigned char v) {
        return cam() ? cam()->bSetAEThreshold(v) : ZECAM_E_UNEXPECTED;
    };
    c.fnAEPeak = [cam](unsigned char p) {
        // Anything outside 1..100 is sent as 100. A setting of 0 therefore reaches the camera as
        // 100, in line with the settings, where both values mean the average brightness.
        const uint8_t v = (p >= 1 && p <= 100) ? p : 100;
        return cam() ? cam()->bSetAEPeak(v) : ZECAM_E_UNEXPECTED;
    };
    c.fnAEDamp = [cam](unsigned short a, unsigned short bb) {
        return cam() ? cam()->bSetAEDamp(a, bb) : ZECAM_E_UNEXPECTED;
    };
    c.fnAEOverThreshold = [cam](unsigned short v) {
        return cam() ? cam()->bSetAEOverThreshold(v) : ZECAM_E_UNEXPECTED;
    };
    c.fnAEOverPolicy = [cam](unsigned short v) {
        return cam() ? cam()->bSetAEOverPolicy(v) : ZECAM_E_UNEXPECTED;
    };
    c.fnHz = [cam](unsigned char v) { return cam() ? cam()->bSetHz(v) : ZECAM_E_UNEXPECTED; };
}

uint8_t ChannelsOf(uint8_t rgbFormat) {
    return RgbFormatBytesPerPixel(rgbFormat);
}

// Steps shared by both kinds, after the object exists.
template <typename P>
void FillPipeline(PlBase& b, P& pl, const PlBase::CreationKey& key, const double matrix[9], bool ispBypass,
                  bool ispCurve, uint64_t feat) {
    // The model, settings link, size and exposure limits filled in here are what the default,
    // import and read steps in PLNew work from, so this has to run before them.
    pl.ModelDesc = b.model;
    BindSettings(pl, b.cfg);
    pl.Road = {g_dllcfg.PipelineMatrix, g_dllcfg.PipelineWB, g_dllcfg.EnableDefect, g_dllcfg.MaxGamma};
    pl.PixelFormat = key.pixelFormat;
    const PixelFormatInfo* info = GetPixelFormatInfo(key.pixelFormat);
    // An 8-bit pipeline has 8 bits whatever the pixel format says. The 16-bit one takes the depth
    // of its format, or 16 if the format is unknown; a monochrome read later derives its
    // black-level limit from this.
    pl.Bits = sizeof(typename P::Sample) == 1 ? 8 : (info ? info->bitsPerPixel : 16);
    pl.IspBypass = ispBypass;
    pl.ispCurve = ispCurve;
    pl.AntiShutterCap = (feat & kFeatAntiShutter) ? 1 : 0;
    pl.FlaggedDarkOnly = (feat & kFeatDarkFramesOnly) ? 1 : 0;
    pl.CamDenoise = (feat & kFeatHwDynamicDefect) ? 1 : 0;
    pl.HwAutoExposure = (feat & kFeatHardwareAe) ? 1 : 0;
    pl.hardwareAe = (feat & kFeatHardwareAe) != 0;
    pl.timeGainTogether = (feat & kFeatTimeGainTogether) != 0;
    pl.ispStatistics = b.model && (b.model->ispae || (b.model->flag & kModelIspAeRect));
    pl.statisticsBits = b.model && b.model->maxbitdepth ? b.model->maxbitdepth : 8;
    pl.wbTrailerSums = b.wbTrailerSums;
    pl.pipelineOption = key.pipelineOption;
    pl.RgbFormat = key.rgbFormat;
    pl.BayerOrder = key.bayerPattern;
    // Despite the helper's name this is a count of bytes per pixel, not of channels.
    pl.BytesPerPixel = ChannelsOf(key.rgbFormat);
    PL_SetByteOrder(&pl, key.bgr);
    pl.UpsizeDown = key.upsideDown;
    pl.ResolutionIndex = static_cast<int32_t>(key.resolutionIndex);
    pl.Width = key.width;
    pl.Height = key.height;
    pl.expoMin = b.expoMin;
    pl.expoMax = b.expoMax;
    pl.expoDefault = b.expoDefault;
    // Auto exposure starts with the camera's whole time range; PLNew narrows it later through
    // PL_SetAutoExpoRange.
    pl.aeMinTime = b.expoMin;
    pl.aeMaxTime = b.expoMax;
    pl.curExpoTime = b.expoDefault;
    std::memcpy(pl.ColorMatrix, matrix, sizeof pl.ColorMatrix);
    pl.MatrixActive = 0;
    // Elements 0, 4 and 8 are the diagonal. The matrix counts as active as soon as one element
    // differs from the identity by more than the tolerance.
    for (int i = 0; i < 9; ++i)
        if (std::fabs(matrix[i] - ((i % 4) == 0 ? 1.0 : 0.0)) > kMatrixEpsilon) pl.MatrixActive = 1;
    // The middle fifth of the image in each direction: at a width of 1920 it runs from 768 to
    // 1152. The divisions are whole-number ones, so very small images can give an empty window.
    const RECT centre{2 * key.width / 5, 2 * key.height / 5, 2 * key.width / 5 + key.width / 5,
                      2 * key.height / 5 + key.height / 5};
    pl.aeWindow = pl.awbWindow = pl.abbWindow = centre;
    // The wanted windows start out the same, but windowSet is not raised here, so this default by
    // itself does not make a save write window keys.
    for (RECT& w : pl.wantWindow) w = centre;
    // Start gains of the camera are used if enabled and if the first one is positive; otherwise
    // all three are 256. The live gains begin at 256 in either case.
    const bool ownGains = b.initWbEnable && b.initWbGain[0] > 0;
    for (int i = 0; i < 3; ++i) {
        pl.initWbGain[i] = ownGains ? b.initWbGain[i] : 256;
        pl.wbGain[i] = 256;
    }
    // A model without a maximum gain is treated as having no gain range and starts at 100.
    pl.curGain = b.model && b.model->maxgain ? b.model->defgain : 100;
    pl.UsmRadius = 2;
    // Decided at compile time, so each pipeline type is compiled with the table of its own sample
    // width alone.
    if constexpr (sizeof(typename P::Sample) == 1)
        pl.LinearTable = b.linear8;
    else
        pl.LinearTable = b.linear16;
}

} // namespace

// The order matters: the object is filled in, the default block written, the given or stored
// parameters applied on top, and only then is the pipeline published in pl8 or pl16. The
// callbacks, curves and sharpening held by the PlBase come last, because they need the finished
// object.
void PlBase::PLNew(const PLConfigT* params) {
    ZLOG_D("%s: pixelformat = %hhu, rgb = %u(%s), bgr = %c, upsizedown = %c", "PLNew", pixelFormat,
           unsigned(rgbFormat), RgbFormatName(rgbFormat), bgr ? 'y' : 'n', upsideDown ? 'y' : 'n');
    const CreationKey key = CurrentKey(pixelFormat);
    const uint64_t feat = Features();
    const bool isp = (ModelFlags() & kModelIsp) != 0;
    // On an ISP model without gamma in the ISP, the tone curve is left to software. ispBypass and
    // ispCurve are never both true.
    const bool ispBypass = isp && (feat & kFeatIspNoGamma);
    const bool ispCurve = isp && !ispBypass && (feat & kFeatIspCurve);

    // Colour matrix: each row scaled to sum 1 when it is off by more than 1 %. A row summing to
    // (nearly) 0 is left as it is: scaling it by 1/0 would fill the matrix with inf/NaN.
    double matrix[9];
    NormalisedColorMatrix(matrix);

    PLSwCallbacks sw;
    PLHwCallbacks hw;
    MakeSwCallbacks(*this, sw);
    if (feat & kFeatHardwareAe) MakeHwCallbacks(*this, hw);

    const unsigned modelBits = model && model->maxbitdepth ? model->maxbitdepth : 8;
    const bool sixteen = UsePipeLine16(modelBits, pixelFormat);
    ZLOG_D("%s: ColorBGR = %s", "PL_New", bgr ? "true" : "false");
    // No pipeline can be built for an empty image. The early return also leaves plKey as it was,
    // since the key is recorded only after a successful build.
    if (key.width < 1 || key.height < 1) {
        (sixteen ? static_cast<void>(pl16.reset()) : static_cast<void>(pl8.reset()));
        return;
    }

    // A generic lambda, so both widths share the same steps. The callback records are copied into
    // the pipeline, which is why sw and hw may be locals.
    auto build = [&](auto& pl) {
        CopySwCallbacks(pl.softwareCallbacks, sw);
        CopyHwCallbacks(pl.hardwareCallbacks, hw);
        FillPipeline(*this, pl, key, matrix, ispBypass, ispCurve, feat);
        pl.windowBounds = StatBounds();
    };
    const bool toneInSoftware = model && model->curve && (!isp || ispBypass);
    PipeLineBase* created = nullptr;
    if (sixteen) {
        auto pl = std::make_unique<PipeLine16>();
        build(*pl);
        // The defaults must come before the read, which keeps the block's current value for
        // several missing keys.
        DefaultPLParam16(pl.get(), &pl->Param);
        pl->Param.marker = kPLMarker;
        if (toneInSoftware) BuildToneCurve16(*pl);
        // Parameters passed in replace the stored ones: the settings tree is then not read for the
        // block.
        if (params)
            ImportPLParam16(pl.get(), params);
        else
            ReadPLParam16(*pl, cfg);
        // The pipeline stays local until its parameters are loaded, so an exception on the way
        // frees it and leaves the member untouched. Moving the unique_ptr does not move the
        // object, so created stays valid.
        pl16 = std::move(pl);
        created = pl16.get();
    } else {
        auto pl = std::make_unique<PipeLine8>();
        build(*pl);
        DefaultPLParam8(pl.get(), &pl->Param);
        pl->Param.marker = kPLMarker;
        if (toneInSoftware) BuildToneCurve8(*pl);
        if (params)
            ImportPLParam8(pl.get(), params);
        else
            ReadPLParam8(*pl, cfg);
        pl8 = std::move(pl);
        created = pl8.get();
    }
    plKey = key;
    if (g_dllcfg.FrameRateHistogramV2 || (cfg && cfg->god)) {
        created->HistGate = std::make_unique<CFrameRate>();
        // A configured rate is used as it is; a rate of 0 gets here through cfg->god and becomes
        // 6.
        created->HistGate->m_rateLimit = g_dllcfg.FrameRateHistogramV2 ? g_dllcfg.FrameRateHistogramV2 : 6;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(pixelFormat);
    ZLOG_D(
        "%s: width = %d, height = %d, format = %s, bitdepth = %d, rgb = %u(%s), comp = %d, upsidedown = %d, "
        "simd = %d, ipp = %d, ipplut = %d, cpulut = %d",
        "PL_New", key.width, key.height, info ? info->name : "bad", int(created->Bits), unsigned(rgbFormat),
        RgbFormatName(rgbFormat), int(created->BytesPerPixel), int(upsideDown), 0, 0, 0, int(ispBypass));
    // From here on pl8 decides which width is meant, so it must be empty when a 16-bit pipeline
    // has just been built. Note the argument order: each maximum comes before its minimum.
    if (pl8)
        PL_SetAutoExpoRange(pl8.get(), aeMaxTime, aeMinTime, aeMaxGain, aeMinGain);
    else
        PL_SetAutoExpoRange(pl16.get(), aeMaxTime, aeMinTime, aeMaxGain, aeMinGain);
    if (pl8)
        SetHistogramCb8(pl8.get(), histogramV2.fn, histogramV2.ctx);
    else
        SetHistogramCb16(pl16.get(), histogramV2.fn, histogramV2.ctx);
    if (demosaicCb.callback) PutDemosaicCallback(created, demosaicCb.callback, demosaicCb.context);
    if (processCb.callback) PutProcessCallback(created, processCb.callback, processCb.context);
    // Curves set on the PlBase carry over to the new pipeline. The tables built above did not know
    // them, so the affected one is rebuilt: the gamma table when the ISP applies gamma, otherwise
    // the software tone curve if the model has one.
    if (curve8 || curve16) {
        created->Curve8 = curve8;
        created->Curve16 = curve16;
        if (isp && !ispBypass) {
            if (pl8)
                UpdateGammaLut8(*pl8);
            else
                UpdateGammaLut16(*pl16);
        } else if (model && model->curve) {
            if (pl8)
                BuildToneCurve8(*pl8);
            else
                BuildToneCurve16(*pl16);
        }
    }
    created->histogramCallback =
        reinterpret_cast<HistogramCallback>(reinterpret_cast<void (*)()>(histogram.fn));
    created->histogramContext = histogram.ctx;
    // Stored last and with release order: a thread that reads the request with acquire order also
    // sees the callback and context written before it.
    created->histogramRequest.store(histogram.mode, std::memory_order_release);
    if (!(feat & kFeatUsmInCamera)) {
        ZLOG_D("%s: strength = %d, radius = %d, threshold = %d", "PL_SetUSM", int(usmStrength),
               int(usmRadius), int(usmThreshold));
        // A strength above 500 or a radius above 10 leaves the sharpening values from creation
        // untouched. A radius of 0 stands for the default of 2.
        if (usmStrength <= 500) {
            const int radius = usmRadius ? usmRadius : 2;
            if (radius <= 10) {
                created->UsmStrength = usmStrength;
                created->UsmRadius = radius;
                created->UsmThreshold = usmThreshold;
            }
        }
    }
}

} // namespace zecam
