/*
 * Prepares the pipeline object and the camera for a stream in two steps, and moves a camera to
 * another pixel format. The first step settles the exposure range and precise rate, then has
 * PLInit create, keep or rebuild the pipeline; the second starts that pipeline and sends the
 * camera the settings held in the controller and in the pipeline's Param. A format switch on a
 * started stream goes through PLInit again and repeats only the second step, and only if the
 * pipeline was replaced. The streaming field, set in the first step, gates several sends in both.
 * Camera, model, cfg and pipeline can each be absent and are tested before use.
 */
#include "pipeline/plstart.h"

#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"
#include "pipeline/plkeys.h"
#include "pixel/bandworkers.h"
#include "pixel/pixelformat.h"
#include "pixel/tonelut.h"
#include "pixel/wblut.h"
#include "settings/implcfg.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zecam {
namespace {

// Indexed by the pixel format code. The 21 entries belong with the bound in SampleBitsOf and with
// the highest code, 20, that PutPixelFormat accepts, so a new format has to change all three.
constexpr uint8_t kSampleBits[21] = {8, 10, 12, 14, 16, 8,  8,  8,  8,  8, 12,
                                     8, 12, 11, 16, 16, 16, 16, 16, 10, 14};

// Serves the log lines: an unknown code yields a printable word, so %s never receives a null
// pointer.
const char* FormatName(uint8_t f) {
    const PixelFormatInfo* i = GetPixelFormatInfo(f);
    return i ? i->name : "bad";
}

} // namespace

bool IspActive(const PlBase& b) {
    // A controller with a cfg uses its own setting; the global one counts only when there is no
    // cfg.
    const int32_t mode = b.cfg ? b.cfg->IspEnable : g_dllcfg.IspEnable;
    if (mode == -1) return false;
    if (mode == 1) return true;
    // Other modes leave the choice to the raw fields: the ISP is inactive only with raw set and
    // raw2 clear, so without a cfg the answer is true.
    return !(b.cfg && b.cfg->raw && !b.cfg->raw2);
}

namespace {

bool HasTree(const PlBase& b) {
    return b.cfg && b.cfg->tree;
}

// The rate is stored per format and resolution: format 3 at resolution 1 reads kKeyPrecise
// followed by "31". Both fields must therefore hold their new values before the call. The current
// rate is passed as the default.
void ReadPreciseKey(PlBase& b) {
    if (!HasTree(b) || !(b.ModelFlags() & ZECAM_MODEL_PRECISE_FRAMERATE)) return;
    char key[32];
    std::snprintf(key, sizeof key, "%s%hhu%u", kKeyPrecise, b.pixelFormat, unsigned(b.resolutionIndex));
    b.precise = b.cfg->getUIntDef(key, b.precise);
}

// The black level is held at the model's full depth and shifted down for a format with fewer bits.
// On a 12-bit model a level of 160 becomes 160 >> 4 = 10 for an 8-bit format. Models below 9 bits,
// and formats at least as deep as the model, use it unchanged.
uint16_t BlackLevelForFormat(const PlBase& b) {
    uint16_t v = b.blackLevel;
    const unsigned modelBits = b.model ? b.model->maxbitdepth : 8;
    const unsigned fmtBits = SampleBitsOf(b.pixelFormat);
    if (modelBits >= 9 && fmtBits < modelBits) v = static_cast<uint16_t>(v >> (modelBits - fmtBits));
    return v;
}

// Gives the camera's maximum when it lies above the minimum, otherwise one more than the minimum.
// A minimum of 0 counts as 1, so a camera reporting 0 for both gets 2 and the result is never 0 or
// 1.
uint32_t PreciseDefault(Cam& cam) {
    const uint32_t mn = cam.GetMinPreciseFrameRate();
    const uint32_t m = mn ? mn : 1;
    const uint32_t mx = cam.GetMaxPreciseFrameRate();
    return mx > m ? mx : m + 1;
}

void SendBandwidth(PlBase& b, unsigned value) {
    ZLOG_D("%s: %u, precise = %s", "SetBandwidth", value, "false");
    // The clamped percentage is also stored, so a later start in bandwidth mode sends the same
    // value again. A request of 0 becomes 1.
    b.bandwidth = static_cast<uint8_t>(std::max(1u, std::min(value, 100u)));
    b.cam->bSetBandwidth(b.bandwidth, false);
}

} // namespace

unsigned SampleBitsOf(uint8_t format) {
    return format < 21 ? kSampleBits[format] : 8;
}

// A rebuild carries the running settings across: they are exported from the old pipeline into
// params, saved through cfg and handed to PLNew. Export and saving must come before PL_Delete. The
// pixelFormat field keeps the old format until the old object is gone, because the saved black
// balance and the old bit count are both taken from it.
bool PLInit(PlBase& b, uint8_t newFormat) {
    ZLOG_D("%s: newformat = %hhu(%s)", "PLInit", newFormat, FormatName(newFormat));
    const PlBase::CreationKey want = b.CurrentKey(newFormat);
    if (b.Pipeline() && b.plKey == want) return false;
    if (!b.Pipeline()) {
        b.pixelFormat = newFormat;
        b.PLNew(nullptr);
        return true;
    }
    PLConfigT params{};
    // A null pl8 means the 16-bit pipeline here, because the case with no pipeline at all has
    // already returned.
    const bool wasSixteen = b.pl8 == nullptr;
    const uint8_t markAeWindow = b.Pipeline()->markAeWindow; // the caller's pipeline flag stays
    if (wasSixteen)
        ExportPLParam16(b.pl16.get(), &params);
    else
        ExportPLParam8(b.pl8.get(), &params);
    // Stored under the old format and in its scale, so this has to stay ahead of the rescaling
    // below.
    b.SaveBlackBalance(params.blackBalance, b.pixelFormat);
    // The black balance follows the change of sample bits between the old and the new format (a
    // 16-bit to 16-bit rebuild at the same depth keeps it).
    const int oldBits = wasSixteen ? int(SampleBitsOf(b.pixelFormat)) : 8;
    // An 8-bit pipeline counts as 8 bits whatever its format carries; the format's own bits matter
    // only for a 16-bit pipeline.
    const int newBits =
        UsePipeLine16(b.model ? b.model->maxbitdepth : 8, newFormat) ? int(SampleBitsOf(newFormat)) : 8;
    // Going from 8 to 12 bits turns 20 into 20 << 4 = 320, and going back turns 320 into 20. The
    // widening is done in 32 bits and capped at 0xFFFF, so a large value saturates instead of
    // wrapping. Equal depths shift by 0.
    for (uint16_t& v : params.blackBalance) {
        if (newBits > oldBits)
            v = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(v) << (newBits - oldBits), 0xFFFF));
        else
            v = static_cast<uint16_t>(v >> (oldBits - newBits));
    }
    if (wasSixteen) {
        SavePLParam16(*b.pl16, b.cfg);
        // PL_Delete works on the object while pl16 still owns it, so the reset has to follow.
        PL_Delete(b.pl16.get());
        b.pl16.reset();
    } else {
        SavePLParam8(*b.pl8, b.cfg);
        PL_Delete(b.pl8.get());
        b.pl8.reset();
    }
    b.pixelFormat = newFormat;
    b.PLNew(&params);
    ZLOG_D("%s: %d, %d, %d", "PL_SetBlackBalance", params.blackBalance[0], params.blackBalance[1],
           params.blackBalance[2]);
    // If PLNew leaves no pipeline there is nothing to restore, yet the function still returns true
    // because the old one is gone.
    if (PipeLineBase* pl = b.Pipeline()) {
        {
            std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
            std::copy(params.blackBalance, params.blackBalance + 3, pl->Param.blackBalance);
        }
        pl->markAeWindow = markAeWindow;
    }
    return true;
}

void InitPipeLineStep1(PlBase& b) {
    int w = 0, h = 0;
    b.ResolutionSize(b.resolutionIndex, w, h);
    ZLOG_D("%s: res = %hhu, %dx%d, bin = %hhux%hhu", "InitPipeLineStep1", b.resolutionIndex, w, h,
           b.cam ? b.cam->m_binX : uint8_t(1), b.cam ? b.cam->m_binY : uint8_t(1));
    // Set before anything is sent: anti-shutter, denoise, conversion gain and black level are
    // among the sends that are skipped while it is false.
    b.streaming = true;
    const Model* m = b.model;
    const uint64_t flags = b.ModelFlags();
    // The exposure table is indexed by preview resolution; an index at or beyond the preview count
    // keeps the range already held.
    if (m && m->exporange && b.resolutionIndex < m->preview) {
        b.expoMin = m->exporange[b.resolutionIndex].min;
        b.expoMax = m->exporange[b.resolutionIndex].max;
        b.expoDefault = m->exporange[b.resolutionIndex].def;
    }
    // A rate that is already set wins over the saved one.
    if (b.precise == 0) ReadPreciseKey(b);
    PLInit(b, b.pixelFormat);
    PipeLineBase* pl = b.Pipeline();
    if (b.cfg && b.cfg->god && (flags & kModelTriggerInCamera) && b.cam && !b.cam->m_triggerMode) {
        // The upper bound is cut to 5000000 but never below expoMin, because std::clamp needs its
        // bounds in order. With a range of 100 to 60000000, a saved time of 8000000 comes out as
        // 5000000.
        const uint32_t hi = std::max(b.expoMin, std::min<uint32_t>(b.expoMax, 5000000));
        uint32_t t = std::clamp(b.cfg->getUIntDef(kKeyVideoModeTime, b.expoDefault), b.expoMin, hi);
        if (pl) {
            ZLOG_D("%s: %u", "PL_SetExpoTime", t);
            // The exposure time and the AE counters change under one lock, so code holding the
            // same lock cannot see the new time with the old AE state.
            std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
            t = std::max(std::min(t, pl->aeMaxTime), pl->aeMinTime); // the lower bound wins
            pl->Param.expoTime = t;
            pl->curExpoTime = t;
            pl->aeFrameCount = 0;
            pl->aeStatus = 0;
        }
    }
    if (flags & kModelIsp) b.InitIsp();
    if (!b.cam) return;
    Cam& cam = *b.cam;
    const uint64_t feat = b.Features();
    if ((feat & kFeatAntiShutter) && pl) {
        ZLOG_D("%s: %hhu", "PSetAntiShutter", pl->Param.antiShutter);
        if (b.streaming) cam.bSetAntiShutter(pl->Param.antiShutter);
    }
    // Needs both the global switch and the pipeline's own flag; otherwise an explicit 0 is sent,
    // so the camera does not keep an earlier setting.
    if ((feat & kFeatDefectHw) && pl)
        cam.bSetDefectHW(((g_dllcfg.EnableDefect & 1) && (pl->Param.flags & kPLFlagDefect)) ? 1 : 0);
    if (feat & kFeatDynamicDefect)
        cam.bSetDynamicDefect(pl ? pl->Param.defectT1 : 0, pl ? pl->Param.defectT2 : 0);
    // Variant 1 numbers its modes two higher, so mode 1 is sent as 3.
    if (feat & kFeatMechanicalShutter)
        cam.bSetMechanicalShutter(
            static_cast<uint8_t>(b.shutterVariant == 1 ? b.shutterMode + 2 : b.shutterMode));
    // Cameras not on USB get their exposure here, the others in the second step once the pipeline
    // runs. A format switch, which repeats only the second step, therefore does not resend it
    // here.
    if (flags & kModelNonUsbTransport) b.CallExpoBoth();
}

namespace {

// The frame rate: a bandwidth camera gets its bandwidth (from the speed level when that was set last)
// and its precise rate, a network camera its speed level.
void SendFrameRate(PlBase& b, Cam& cam, uint64_t flags) {
    // True only with the precise rate flag set and the no-bandwidth flag clear.
    if ((flags & (kModelNoBandwidth | ZECAM_MODEL_PRECISE_FRAMERATE)) == ZECAM_MODEL_PRECISE_FRAMERATE) {
        const unsigned maxSpeed = b.model ? b.model->maxspeed : 0;
        if (!b.bandwidthMode) {
            // Spreads the speed levels evenly up to 100 percent: with a maxspeed of 3, level 0
            // gives 100 / 4 = 25 and level 3 gives 400 / 4 = 100.
            SendBandwidth(b, static_cast<uint8_t>((b.speed * 100u + 100u) / (maxSpeed + 1u)));
            b.SetPrecise(PreciseDefault(cam));
        } else {
            SendBandwidth(b, b.bandwidth);
            b.SetPrecise(b.precise ? b.precise : PreciseDefault(cam));
        }
    } else if (flags & kModelNetwork) {
        cam.bSetSpeed(b.speed);
    }
}

// Sharpening within its ranges (radius 0 becomes 2), saved and applied.
void ApplySavedUsm(PlBase& b) {
    // One value out of range drops all three: nothing is saved and nothing is applied. The
    // threshold has no check of its own.
    if (b.usmStrength > 500 || b.usmRadius > 10) return;
    if (b.usmRadius == 0) b.usmRadius = 2;
    ZLOG_D("%s: strength = %d, radius = %d, threshold = %d", "SetUSM", int(b.usmStrength), int(b.usmRadius),
           int(b.usmThreshold));
    if (b.cfg) {
        b.cfg->putUShort(kKeyUsmStrength, b.usmStrength);
        b.cfg->putUChar(kKeyUsmRadius, b.usmRadius);
        b.cfg->putUChar(kKeyUsmThreshold, b.usmThreshold);
    }
    b.SetUsm();
}

// The ISP's white balance, black balance, matrix and gamma set neutral where the ISP does not take the
// pipeline's own (switched off, or that part not enabled), then the pipeline's tables rebuilt.
void NeutraliseIsp(PlBase& b, Cam& cam, uint64_t feat, PipeLineBase* pl) {
    const bool active = IspActive(b);
    const int32_t mode = b.cfg ? b.cfg->IspEnable : g_dllcfg.IspEnable;
    if (mode == -1 || !g_dllcfg.IspWB || !active) {
        const int32_t g[3] = {256, 256, 256};
        cam.bIspSetWB(g);
    }
    // Black balance has no switch of its own, so it depends on the ISP's state alone.
    if (!active) {
        const uint16_t z[3] = {0, 0, 0};
        cam.bIspSetBB(z);
    }
    if (mode == -1 || !g_dllcfg.IspMatrix || !active) {
        const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        cam.bIspSetMatrix(id);
    }
    if (!(feat & kFeatIspNoGamma) && (mode == -1 || !g_dllcfg.IspGamma || !active)) {
        const unsigned depth = b.model && b.model->maxbitdepth ? b.model->maxbitdepth : 8;
        // The camera takes 2^depth 16-bit entries at every depth.
        std::vector<uint16_t> t(size_t(1) << depth);
        // An identity table: at depth 12 it holds 4096 entries, 0 to 4095. Up to a depth of 16
        // every index fits the 16-bit entry.
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(i);
        cam.bIspSetGamma(t.data(), int(depth));
    }
    if (pl && pl->softwareCallbacks.fnIspMatrix) pl->softwareCallbacks.fnIspMatrix(pl->ColorMatrix);
    if (b.pl8) {
        UpdateGammaLut8(*b.pl8);
        BuildWbLut8(*b.pl8);
    } else if (b.pl16) {
        UpdateGammaLut16(*b.pl16);
        BuildWbLut16(*b.pl16);
    }
}

// Cooler target, fan, cooler, heater and light source, each where the model has it; a fan, heater or
// light-source level above the model's maximum is not sent.
void SendCoolingAndLight(PlBase& b, Cam& cam, uint64_t flags) {
    if (flags & ZECAM_MODEL_TEC) b.SetTECTarget(b.tecTarget);
    if (flags & ZECAM_MODEL_FAN) {
        const unsigned maxFan = b.model ? b.model->maxfanspeed : 0;
        if (b.fan <= maxFan) {
            ZLOG_D("%s: %hu", "SetFan", b.fan);
            if (b.fan == 0 && b.cfg && b.cfg->tecFan) b.SetTEC(0);
            if (cam.IsOpen()) cam.bSetFan(b.fan);
        }
    }
    if (flags & ZECAM_MODEL_TEC) b.SetTEC(b.tec);
    if (flags & ZECAM_MODEL_HEATER) {
        const unsigned maxHeat = b.model ? b.model->maxheater : 0;
        if (b.heat > maxHeat) {
            ZLOG_D("%s: val = %hd, max = %hu", "SetHeat", int16_t(b.heat), uint16_t(maxHeat));
        } else {
            ZLOG_D("%s: %hu", "SetHeat", b.heat);
            if (cam.IsOpen()) cam.bSetHeat(b.heat);
        }
    }
    if (flags & ZECAM_MODEL_LIGHT_SOURCE) {
        const unsigned maxLight = b.model ? b.model->maxlightsource : 0;
        if (b.lightSource > maxLight)
            ZLOG_D("%s: val = %hu, max = %hu", "SetLightSource", b.lightSource, uint16_t(maxLight));
        else if (cam.IsOpen())
            cam.bSetLightSource(b.lightSource);
    }
}

// The conversion gain of the pipeline's flag bits (the model's default without a pipeline).
void SendConversionGain(PlBase& b, Cam& cam, uint64_t flags, const PipeLineBase* pl) {
    // The two flag bits form a number from 0 to 3; the second bit alone gives 2.
    uint8_t cg;
    if (pl)
        cg = (flags & ZECAM_MODEL_CG) ? uint8_t(((pl->Param.flags & kPLFlagCgBit0) ? 1 : 0) +
                                                ((pl->Param.flags & kPLFlagCgBit1) ? 2 : 0))
                                      : 0;
    else
        cg = b.model ? b.model->defcg : 0;
    ZLOG_D("%s: %hhu", "PSetCG", cg);
    if ((flags & ZECAM_MODEL_CG) && b.streaming) cam.bSetCG(cg);
}

// The saved level range (one byte per channel in each word) for a camera that applies it; nothing
// when the saved range is the full one.
void RestoreLevelRange(PlBase& b) {
    // Reads cfg without a test, so the caller has to check HasTree first.
    const uint16_t rawMode = b.cfg->getUShortRange(kKeyLevelRange, 0, 0, 0xFFFF);
    // 0xFFFE is -2 stored in 16 bits. Any stored value other than 2 and 0xFFFE falls back to 0.
    const int mode = rawMode == 2 ? 2 : rawMode == 0xFFFE ? -2 : 0;
    const uint32_t low = b.cfg->getUIntDef(kKeyLevelRangeLow, 0);
    const uint32_t high = b.cfg->getUIntDef(kKeyLevelRangeHigh, 0xFFFFFFFF);
    // The defaults above are the full range, so missing keys end here as well.
    if (low == 0 && high == 0xFFFFFFFF) return;
    uint16_t lo[4], hi[4];
    // Channel 0 sits in the lowest byte: a low word of 0x04030201 gives 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i) {
        lo[i] = (low >> (8 * i)) & 0xFF;
        hi[i] = (high >> (8 * i)) & 0xFF;
    }
    ZLOG_D("%s: levelrange = %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
           "InitPipeLineStep2", uint16_t(mode), lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]);
    b.SetLevelRangeV2(static_cast<uint16_t>(mode), nullptr, lo, hi);
}

// A camera that runs AE itself gets every AE setting through the hardware callbacks.
void InitHardwareAe(PipeLineBase& pl) {
    ZLOG_D("%s", "PL_InitAE");
    pl.hardwareAeReady = true;
    const PLHwCallbacks& c = pl.hardwareCallbacks;
    const PLConfigT& p = pl.Param;
    if (c.fnHz) c.fnHz(p.lightFrequency);
    if (c.fnAEOverThreshold) c.fnAEOverThreshold(230);
    if (c.fnAETimeRange) c.fnAETimeRange(pl.aeMinTime, pl.aeMaxTime);
    if (c.fnAEGainRange) c.fnAEGainRange(pl.aeMinGain, pl.aeMaxGain);
    if (c.fnAETarget) c.fnAETarget(p.aeTarget);
    if (c.fnAEPolicy) c.fnAEPolicy(p.aePolicy);
    if (c.fnAEOverPolicy) c.fnAEOverPolicy(p.overexposure);
    if (c.fnAEThreshold) c.fnAEThreshold(static_cast<unsigned char>(p.aeThreshold));
    if (c.fnAEDamp) c.fnAEDamp(p.expoTimeDamp, p.expoGainDamp);
    if (c.fnAEPeak) c.fnAEPeak(p.aePercent);
    // The mode goes out last, when the limits, target and policies have already been sent.
    if (c.fnAEMode) c.fnAEMode(static_cast<unsigned char>(p.aeEnable));
}

} // namespace

void ReadAeLimits(PlBase& b) {
    if (!b.cfg) return;
    // The default of 0 lies below the accepted range, so a missing key fails the same test as a
    // bad value.
    const uint32_t t = b.cfg->getUIntDef(kKeyAeMaxTime, 0);
    if (t >= kAeMaxTimeLow && t <= kAeMaxTimeHigh) b.aeMaxTime = t;
    if (b.MaxGain() > b.MinGain()) {
        const uint32_t g = b.cfg->getUIntDef(kKeyAeMaxGain, 0);
        // The upper limit of 5000 fits 16 bits, so the cast loses nothing.
        if (g >= kAeMaxGainLow && g <= kAeMaxGainHigh) b.aeMaxGain = static_cast<uint16_t>(g);
    }
}

// Relies on the first step, or PLInit in a format switch, having settled the pipeline. Without
// one, the pipeline's own settings are skipped and the rest still goes to the camera.
void InitPipeLineStep2(PlBase& b) {
    ZLOG_D("%s", "InitPipeLineStep2");
    const uint64_t flags = b.ModelFlags();
    // IspSyncRect sends no window while both this and streaming are off, so it is set well before
    // IspSyncAllRects below.
    if (flags & kModelIsp) b.ispEnabled = true;
    if (!b.cam) return;
    Cam& cam = *b.cam;
    const uint64_t feat = b.Features();
    if (feat & kFeatReadoutMode) cam.bSetReadoutMode(b.readoutMode);
    SendFrameRate(b, cam, flags);
    if (feat & kFeatDenoise) {
        ZLOG_D("%s: %hhu", "PSetDenoise", b.denoise);
        if (b.streaming) cam.bSetDenoise(b.denoise);
    }
    ApplySavedUsm(b);
    PipeLineBase* pl = b.Pipeline();
    if (pl) {
        PL_Start(pl);
        b.SetAutoExpoEnable(pl->Param.aeEnable);
    }
    if ((feat & kFeatAePercent) && pl) {
        ZLOG_D("%s: %hhu", "SetHwPercent", pl->Param.aePercent);
        if (pl->Param.aePercent <= 100 && b.streaming) cam.bSetAePercent(pl->Param.aePercent);
    }
    if (b.testPattern) cam.bSetTestPattern(b.testPattern);
    if (feat & kFeatHdrKB) {
        cam.bSetHdrKB(b.hdrK, b.hdrB);
        cam.bSetHdrThreshold(b.hdrThreshold);
    }
    if (feat & kFeatGlobalReset) cam.bSetGlobalReset(b.globalReset);
    if (flags & kModelIsp) NeutraliseIsp(b, cam, feat, pl);
    if (!(flags & kModelNonUsbTransport)) b.CallExpoBoth();
    if (b.Is2630()) InitDefect(b);
    if (b.streaming) cam.bSetBlackLevel(BlackLevelForFormat(b));
    SendCoolingAndLight(b, cam, flags);
    SendConversionGain(b, cam, flags, pl);
    // Sends the windows of those statistics the camera measures itself. On USB, IspSyncRect holds
    // a window back while a set region differs from the one being read out.
    b.IspSyncAllRects();
    if ((flags & kModelHwLevelRange) && HasTree(b)) RestoreLevelRange(b);
    if (HasTree(b)) {
        ReadAeLimits(b);
        b.SetMaxAutoExpoTimeGain(b.aeMaxTime, b.aeMaxGain);
    }
    if (feat & kFeatTaillight) cam.bSetTaillight(b.taillight);
    // Kept after the saved AE limits are read and applied above.
    if ((feat & kFeatHardwareAe) && pl) InitHardwareAe(*pl);
}

void SwitchPipeline(PlBase& b, uint8_t newFormat, bool started) {
    ZLOG_D("%s: newformat = %hhu(%s), bStarted = %s", "SwitchPipeline", newFormat, FormatName(newFormat),
           started ? "true" : "false");
    // One preview resolution with a format list of its own is enough to store the choice per
    // resolution, with the index appended to the key; otherwise a single key serves them all.
    bool perResolution = false;
    if (b.cam && b.model)
        for (unsigned i = 0; i < b.model->preview && !perResolution; ++i) {
            PixelFormatList list;
            b.cam->GetEpf(static_cast<uint8_t>(i), list);
            perResolution = list.count != 0;
        }
    if (b.cfg) {
        if (perResolution) {
            char key[32];
            std::snprintf(key, sizeof key, "%s%u", kKeyPixelFormat, unsigned(b.resolutionIndex));
            b.cfg->putUChar(key, newFormat);
        } else {
            b.cfg->putUChar(kKeyPixelFormat, newFormat);
        }
    }
    if (started) {
        if (PLInit(b, newFormat)) {
            // Has to run after PLInit, which sets the new format the key is built from, and before
            // the second step, which sends the rate.
            ReadPreciseKey(b);
            InitPipeLineStep2(b);
        }
    } else {
        // Without a started stream the format is only recorded; InitPipeLineStep1 later builds the
        // pipeline from it.
        b.pixelFormat = newFormat;
        ReadPreciseKey(b);
    }
}

void PutPixelFormat(PlBase& b, uint8_t newFormat, bool started) {
    ZLOG_D("%s: newformat = %hhu(%s)", "PutPixelFormat", newFormat, FormatName(newFormat));
    // The range test must come first because the code indexes formatSupported.
    if (newFormat > 20 || !b.formatSupported[newFormat] || newFormat == b.pixelFormat) return;
    // Cameras with the no-bandwidth flag are told of the change even before a stream is started.
    const bool tell = started || (b.ModelFlags() & kModelNoBandwidth);
    // With exactly two formats the camera takes a 0 or 1 depth choice; with three or more it takes
    // the format code.
    if (b.formatCount == 2) {
        SwitchPipeline(b, newFormat, started);
        if (tell && b.cam)
            b.cam->bSetBitDepth(IsSample16Format(newFormat) ? 1 : 0);
        else
            return;
    } else if (b.formatCount >= 3) {
        SwitchPipeline(b, newFormat, started);
        if (tell && b.cam)
            b.cam->bSetPixelFormat(b.pixelFormat);
        else
            return;
    } else {
        return;
    }
    // The black level depends on the format's bits, so it is sent again after the camera has been
    // told. The returns above guarantee a camera here.
    if (b.streaming) b.cam->bSetBlackLevel(BlackLevelForFormat(b));
}

} // namespace zecam
