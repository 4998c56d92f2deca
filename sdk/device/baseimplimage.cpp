// The device object's image properties: exposure and gain, automatic exposure, white balance by gains
// or by temperature and tint, colour and tone, level range, monochrome output, flips, speed, light
// frequency, bin or skip, vignetting and the stored callbacks. They check their arguments and write the
// settings block of the current pipeline object or hand the value to the pipeline controller.
#include "device/baseimpl.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/expoquantize.h"
#include "pipeline/plbase.h"
#include "pixel/lutupdate.h"
#include "pixel/wbconvert.h"
#include "pixel/wblut.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <algorithm>
#include <cmath>

namespace zecam {

namespace {

// Used to turn the integer vignetting amount from degrees into radians.
constexpr double kPi = 3.141592653589793;

// Rebuilds the pipeline's tables from its settings block, keeping the live white-balance gains.
void RebuildTables(PlBase& b) {
    // One of the two table sets is rebuilt, depending on which pipeline object exists, 8-bit
    // first; with neither, nothing happens. Callers hold the settings lock, since the tables are
    // built from settings that other threads may change.
    if (b.pl8)
        UpdateAllLuts8(*b.pl8, false);
    else if (b.pl16)
        UpdateAllLuts16(*b.pl16, false);
}

// Rebuilds the white-balance tables alone, which is enough after a change of gains.
void RebuildWb(PlBase& b) {
    if (b.pl8)
        BuildWbLut8(*b.pl8);
    else if (b.pl16)
        BuildWbLut16(*b.pl16);
}

// Shared getter for the tone settings: the member pointer selects which int32_t of the settings
// block is read. The pipeline object is looked up after the lock is taken, so the lookup and the
// read see the same state.
HRESULT GetTone(PlBase* b, int32_t PLParamT::*field, int* value) {
    if (!value) return ZECAM_E_POINTER;
    if (!b) return ZECAM_E_UNEXPECTED;
    const std::lock_guard<SettingsLock> settings(b->settingsLock);
    PipeLineBase* pl = b->Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *value = pl->Param.*field;
    return ZECAM_S_OK;
}

} // namespace

bool BaseImpl::monoModel() const {
    return (flags() & ZECAM_MODEL_MONO) != 0;
}

// May return null even when the controller exists, so callers test the result. Those that read or
// write settings take lockSettings first and keep it until they are done with the object.
PipeLineBase* BaseImpl::pipeline() const {
    return m_pl ? m_pl->Pipeline() : nullptr;
}

// Without a controller the returned lock is empty and guards nothing; pipeline() is then null too,
// so callers fail on that test. The result must be kept in a named variable, because a temporary
// would release the lock at the end of the statement.
std::unique_lock<SettingsLock> BaseImpl::lockSettings() const {
    return m_pl ? std::unique_lock<SettingsLock>(m_pl->settingsLock) : std::unique_lock<SettingsLock>();
}

// Takes only the frame part of the settings lock. That part is a recursive mutex, so a thread
// already holding it may take it again.
std::unique_lock<std::recursive_mutex> BaseImpl::lockFrameSettings() const {
    return m_pl ? std::unique_lock<std::recursive_mutex>(m_pl->settingsLock.frame)
                : std::unique_lock<std::recursive_mutex>();
}

// ---- Exposure and gain ----

HRESULT BaseImpl::put_ExpoCallback(OrbcamExpoCallback cb, void* ctx) {
    m_callbacks.setExpo(cb, ctx);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_AutoExpoEnable(int* mode) {
    if (!mode) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *mode = pl->Param.aeEnable;
    return ZECAM_S_OK;
}

// Modes 0, 1 and 2 pass as they are; any higher value counts as 1, so 7 simply switches automatic
// exposure on.
HRESULT BaseImpl::put_AutoExpoEnable(unsigned mode) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    HRESULT hr;
    {
        const auto settings = lockSettings(); // the grab thread's exposure step reads the switch under it
        hr = m_pl->SetAutoExpoEnable(mode > 2 ? 1 : static_cast<int>(mode));
    }
    // Runs after the block above has released the settings lock, and only if the mode was
    // accepted.
    if (hr >= 0 && mode == 2) requestQueued(); // a once-only run waits for frames
    return hr;
}

HRESULT BaseImpl::get_AutoExpoTarget(unsigned short* target) {
    if (!target) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_FAIL;
    *target = pl->Param.aeTarget;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_AutoExpoTarget(unsigned target) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    const auto settings = lockSettings();
    return m_pl->SetAutoExpoTarget(target);
}

// Gives the exposure time as stored in the settings; get_RealExpoTime gives the same value after
// quantizing.
HRESULT BaseImpl::get_ExpoTime(unsigned* microseconds) {
    if (!microseconds) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *microseconds = pl->Param.expoTime;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_ExpoTime(unsigned microseconds) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    return m_pl->SetExpoTime(microseconds);
}

// True when the gain cannot be changed: there is no controller, the range is empty or a single
// value (a minimum of 100 and a maximum of 100, say), or the feature flag says so. Since a missing
// controller counts as fixed, callers may use m_pl freely once this returns false.
bool BaseImpl::gainFixed() const {
    return !m_pl || m_pl->MinGain() >= m_pl->MaxGain() || (m_pl->Features() & kFeatGainFixed);
}

HRESULT BaseImpl::get_ExpoAGain(unsigned short* gain) {
    if (gainFixed()) return ZECAM_E_NOTIMPL;
    if (!gain) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *gain = pl->Param.expoGain;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_ExpoAGain(unsigned short gain) {
    if (gainFixed()) {
        ZLOG_E("%s: notimpl", "put_ExpoAGain");
        return ZECAM_E_NOTIMPL;
    }
    return m_pl->SetExpoGain(gain);
}

HRESULT BaseImpl::get_RealExpoTime(unsigned* microseconds) {
    if (!microseconds) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *microseconds = QuantizeExpoTime(*pl, pl->Param.expoTime);
    return ZECAM_S_OK;
}

// ---- White balance ----

HRESULT BaseImpl::put_WhiteBalanceGain(const int gain[3]) {
    // Gains and temperature/tint are two exclusive modes, chosen by the pipeline's TempTint: this
    // setter refuses the second, put_TempTint refuses the first.
    if (monoModel()) return ZECAM_E_NOTIMPL;
    if (!gain) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (pl && pl->TempTint) return ZECAM_E_NOTIMPL;
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_MONO)) return ZECAM_S_OK;
    ZLOG_D("%s: %d, %d, %d", "PL_SetWhiteBalanceGain", gain[0], gain[1], gain[2]);
    static const char* const kKeys[3] = {"WBGainR", "WBGainG", "WBGainB"};
    int32_t stored[3];
    for (int i = 0; i < 3; ++i) {
        // Out-of-range gains are clamped and not refused, so 200 becomes 127. The configuration
        // keeps this signed value, while the pipeline keeps it shifted by kPLNeutralGain, so that
        // a gain of 0 is stored as the neutral gain.
        const int v = std::clamp(gain[i], -127, 127);
        if (m_cfg) m_cfg->putInt(kKeys[i], v);
        stored[i] = v + kPLNeutralGain;
    }
    std::copy(stored, stored + 3, pl->wbGain);
    // In gain mode wbA holds red and green packed together and wbB holds blue. The same two fields
    // hold temperature and tint in the other mode, so they must not be read without knowing
    // TempTint.
    pl->Param.wbA = PLPackGainRG(stored[0], stored[1]);
    pl->Param.wbB = stored[2];
    // The tables still hold the old gains until they are rebuilt, so this follows the writes above
    // and stays under the same lock.
    RebuildWb(*m_pl);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_WhiteBalanceGain(int gain[3]) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    if (!gain) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (pl && pl->TempTint) return ZECAM_E_NOTIMPL;
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_MONO)) return ZECAM_S_OK;
    // Takes off the shift added by the setter, so the caller gets back the signed, clamped gains.
    for (int i = 0; i < 3; ++i) gain[i] = pl->wbGain[i] - kPLNeutralGain;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_TempTint(int temperature, int tint) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (pl && !pl->TempTint) {
        ZLOG_E("%s: notimpl", "SetTempTint");
        return ZECAM_E_NOTIMPL;
    }
    // Both limits are inclusive: temperature 2000 to 15000, tint 200 to 2500. Unlike the gains,
    // values outside are refused and not clamped.
    if (temperature < 2000 || temperature > 15000 || tint < 200 || tint > 2500) {
        ZLOG_E("%s: out of range, %d, %d, [%d, %d], [%d, %d]", "SetTempTint", temperature, tint, 2000, 15000,
               200, 2500);
        return ZECAM_E_INVALIDARG;
    }
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d, %d", "SetTempTint", temperature, tint);
    ZLOG_D("%s: %d, %d", "PL_SetWhiteBalanceTempTint", temperature, tint);
    // An unchanged pair returns S_FALSE before the conversion, the table rebuild and the
    // configuration write.
    if (pl->Param.wbA == temperature && pl->Param.wbB == tint) return ZECAM_S_FALSE;
    pl->Param.wbA = temperature;
    pl->Param.wbB = tint;
    // The pipeline works with gains, so the pair is converted into wbGain first and the tables are
    // rebuilt from that.
    TempTintToGains(temperature, tint, pl->wbGain);
    RebuildWb(*m_pl);
    if (m_cfg) {
        m_cfg->putInt(kKeyWhiteBalanceTemp, temperature);
        m_cfg->putInt(kKeyWhiteBalanceTint, tint);
    }
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_TempTint(int* temperature, int* tint) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (pl && !pl->TempTint) return ZECAM_E_NOTIMPL;
    // Either pointer may be null, but not both, so a caller can ask for just one of the values.
    if (!temperature && !tint) return ZECAM_E_POINTER;
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (temperature) *temperature = pl->Param.wbA;
    if (tint) *tint = pl->Param.wbB;
    return ZECAM_S_OK;
}

// ---- Colour and tone ----

HRESULT BaseImpl::put_Hue(int hue) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return m_pl ? m_pl->SetHue(hue) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::get_Hue(int* hue) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return GetTone(m_pl, &PLParamT::hue, hue);
}
HRESULT BaseImpl::put_Saturation(int saturation) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return m_pl ? m_pl->SetSaturation(saturation) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::get_Saturation(int* saturation) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return GetTone(m_pl, &PLParamT::saturation, saturation);
}
HRESULT BaseImpl::put_Brightness(int brightness) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return m_pl ? m_pl->SetBrightness(brightness) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::get_Brightness(int* brightness) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return GetTone(m_pl, &PLParamT::brightness, brightness);
}
HRESULT BaseImpl::put_Contrast(int contrast) {
    // Contrast and gamma are also offered on monochrome models, unlike hue, saturation and
    // brightness.
    return m_pl ? m_pl->SetContrast(contrast) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::get_Contrast(int* contrast) {
    return GetTone(m_pl, &PLParamT::contrast, contrast);
}
HRESULT BaseImpl::put_Gamma(int gamma) {
    return m_pl ? m_pl->SetGamma(gamma) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::get_Gamma(int* gamma) {
    return GetTone(m_pl, &PLParamT::gamma, gamma);
}

// Sets the low and high level of four channels. All eight values are checked before the first is
// stored, so a refused call leaves the old range whole.
HRESULT BaseImpl::put_LevelRange(const unsigned short low[4], const unsigned short high[4]) {
    if (!low || !high) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: low = %hu, %hu, %hu, %hu; high = %hu, %hu, %hu, %hu", "put_LevelRange", low[0], low[1],
           low[2], low[3], high[0], high[1], high[2], high[3]);
    // The levels are kept in bytes: a wider one would come back as its low byte.
    for (int i = 0; i < 4; ++i)
        if (low[i] > 255 || high[i] > 255) {
            ZLOG_E("%s: level out of range, %hu, %hu, [0, 255]", "put_LevelRange", low[i], high[i]);
            return ZECAM_E_INVALIDARG;
        }
    for (int i = 0; i < 4; ++i) {
        const uint8_t l = static_cast<uint8_t>(low[i]), h = static_cast<uint8_t>(high[i]);
        // A channel whose low level is not below its high level gets the full range: low 200 with
        // high 100 is stored as 0 and 255, and so is 80 with 80. The stored low is therefore
        // always below the stored high.
        pl->Param.levelLow[i] = l < h ? l : 0;
        pl->Param.levelHigh[i] = l < h ? h : 255;
    }
    // Models with the hardware level range flag need no new tables here; for them the levels are
    // only stored.
    if (!(flags() & kModelHwLevelRange)) RebuildTables(*m_pl);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_LevelRange(unsigned short low[4], unsigned short high[4]) {
    if (!low || !high) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    for (int i = 0; i < 4; ++i) {
        low[i] = pl->Param.levelLow[i];
        high[i] = pl->Param.levelHigh[i];
    }
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_Chrome(int* mono) {
    if (!mono) return ZECAM_E_POINTER;
    // A monochrome model always reports 1, and S_FALSE tells the caller that this is no setting;
    // put_Chrome refuses such a model.
    if (monoModel()) {
        *mono = 1;
        return ZECAM_S_FALSE;
    }
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *mono = pl->Param.monochrome ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_Chrome(int mono) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return m_pl ? m_pl->SetMonochrome(mono != 0 ? 1 : 0) : ZECAM_E_UNEXPECTED;
}

HRESULT BaseImpl::put_ChromeCallback(OrbcamChromeCallback cb, void* ctx) {
    m_callbacks.setChrome(cb, ctx);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_MonoMode() {
    // The answer is the return value: 0 (S_OK) for a monochrome model, 1 (S_FALSE) for a colour
    // one, so a test for success alone cannot tell them apart.
    return monoModel() ? 0 : 1;
}

HRESULT BaseImpl::get_MaxBitDepth() {
    // The bit depth itself is the return value, 0 without a model.
    return m_model ? m_model->maxbitdepth : 0;
}

// ---- Flips ----

HRESULT BaseImpl::putMirrorBit(uint8_t bit, int on) {
    // Sets or clears one flip bit and leaves the other alone: horizontal is 1, vertical is 2. With
    // horizontal on (1), switching vertical on gives 1 | 2 = 3, and switching it off again gives 3
    // & ~2 = 1.
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    const bool was = (pl->Param.mirror & bit) != 0;
    // Any non-zero on counts as set, so the comparison is between two booleans. An unchanged flip
    // returns S_FALSE, which is still a success code.
    if (was == (on != 0)) return ZECAM_S_FALSE;
    pl->Param.mirror = static_cast<uint8_t>(on ? (pl->Param.mirror | bit) : (pl->Param.mirror & ~bit));
    return ZECAM_S_OK;
}

HRESULT BaseImpl::getMirrorBit(uint8_t bit, int* on) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (!on) return ZECAM_E_POINTER;
    *on = (pl->Param.mirror & bit) ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_VFlip(int* flip) {
    return getMirrorBit(2, flip);
}
HRESULT BaseImpl::put_VFlip(int flip) {
    return putMirrorBit(2, flip);
}
HRESULT BaseImpl::get_HFlip(int* flip) {
    return getMirrorBit(1, flip);
}
HRESULT BaseImpl::put_HFlip(int flip) {
    return putMirrorBit(1, flip);
}

// ---- Speed, light frequency, bin or skip ----

HRESULT BaseImpl::put_Speed(unsigned short speed) {
    // A model whose top speed is 0 has nothing to choose, so the setting counts as not
    // implemented.
    if (!m_model || m_model->maxspeed < 1 || !m_pl) return ZECAM_E_NOTIMPL;
    // Too high a speed is lowered to the model's maximum instead of failing: 9 on a model with
    // maxspeed 3 becomes 3. The configuration and the controller both get the lowered value.
    if (speed > m_model->maxspeed) {
        const auto max = static_cast<unsigned short>(m_model->maxspeed);
        ZLOG_E("%s: %hu, out of range, force to %hu", "put_Speed", speed, max);
        speed = max;
    }
    if (m_cfg) m_cfg->putUInt(kKeyFrameRate, speed);
    const HRESULT hr = m_pl->tSetSpeed(speed, false);
    if (hr < 0) return hr;
    // A speed set by hand ends bandwidth mode, but only once the controller has accepted it; after
    // a failure the mode stays as it was.
    m_pl->bandwidthMode = false;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_Speed(unsigned short* speed) {
    if (!m_model || m_model->maxspeed < 1 || !m_pl) return ZECAM_E_UNEXPECTED;
    if (!speed) return ZECAM_E_POINTER;
    *speed = m_pl->speed;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_HZ(int frequency) {
    return m_pl ? m_pl->PL_SetLightFrquency(static_cast<unsigned>(frequency)) : ZECAM_E_UNEXPECTED;
}

HRESULT BaseImpl::get_HZ(int* frequency) {
    if (!frequency) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    const PipeLineBase* pl = pipeline();
    *frequency = pl ? pl->Param.lightFrequency : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_Mode(int skip) {
    if (!(flags() & ZECAM_MODEL_BINSKIP) || !m_pl) return ZECAM_E_NOTIMPL;
    ZLOG_D("%s: %d", "SetBinSkipMode", skip);
    const uint32_t value = skip ? 1 : 0;
    // S_FALSE reports that the mode already had this value. The configuration is written further
    // down in either case.
    HRESULT hr = ZECAM_S_FALSE;
    if (m_pl->skip != value) {
        m_pl->skip = value;
        hr = ZECAM_S_OK;
        // The camera is told at once only while it streams at a resolution index other than 0.
        // Otherwise only the stored value changes.
        if (m_pl->resolutionIndex != 0 && m_pl->streaming && m_cam) m_cam->bSetBinSkip(value);
    }
    if (m_cfg) m_cfg->putUInt(kKeySkip, value);
    return hr;
}

HRESULT BaseImpl::get_Mode(int* skip) {
    if (!(flags() & ZECAM_MODEL_BINSKIP) || !m_pl) return ZECAM_E_NOTIMPL;
    if (!skip) return ZECAM_E_POINTER;
    *skip = m_pl->skip ? 1 : 0;
    return ZECAM_S_OK;
}

// ---- Pipeline switches and vignetting ----

HRESULT BaseImpl::put_PipelineFlag(int value) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    pl->markAeWindow = value != 0 ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_PipelineFlag(int* value) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (!value) return ZECAM_E_POINTER;
    *value = pl->markAeWindow;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_VignetEnable(int enable) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    pl->Param.vignetEnable = enable != 0 ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_VignetEnable(int* enable) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (!enable) return ZECAM_E_POINTER;
    *enable = pl->Param.vignetEnable;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_VignetAmount(double amount) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // Amounts outside -100 to 100 are clamped, so 250.0 is kept as 100.0.
    pl->Param.vignetAmount = std::clamp(amount, -100.0, 100.0);
    // Changing the amount makes the present map out of date; the zero width marks it so. A new
    // setting that shapes the map must reset this too.
    pl->VignetMapWidth = 0; // rebuilt before the next frame
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_VignetAmount(double* amount) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (!amount) return ZECAM_E_POINTER;
    *amount = pl->Param.vignetAmount;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_VignetMidPoint(double midPoint) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // The mid point is kept as a fraction from 0 to 0.25; the integer form below spreads this over
    // 0 to 100.
    pl->Param.vignetMidPoint = std::clamp(midPoint, 0.0, 0.25);
    pl->VignetMapWidth = 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_VignetMidPoint(double* midPoint) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (!midPoint) return ZECAM_E_POINTER;
    *midPoint = pl->Param.vignetMidPoint;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_VignetAmountInt(int amount) {
    // The integer is scaled as degrees to radians and then by 0.6: 100 gives about 1.047, well
    // inside the clamp of put_VignetAmount.
    return put_VignetAmount(amount * kPi / 180.0 * 0.6);
}

HRESULT BaseImpl::get_VignetAmountInt(int* amount) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // Undoes the scaling of put_VignetAmountInt: 1.8849555921538759 is pi times 0.6. The result is
    // cut towards zero and not rounded. A null pointer is accepted and simply gets no value.
    if (amount) *amount = static_cast<int>(std::trunc(pl->Param.vignetAmount * 180.0 / 1.8849555921538759));
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_VignetMidPointInt(int midPoint) {
    // One step is 0.0025, so 50 gives 0.125 and 100 reaches the upper limit 0.25; larger values
    // are clamped there.
    return put_VignetMidPoint(midPoint * 0.0025);
}

HRESULT BaseImpl::get_VignetMidPointInt(int* midPoint) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // The reverse factor is 100 * 4 = 400, so 0.125 reads back as 50. The product is cut and not
    // rounded.
    if (midPoint) *midPoint = static_cast<int>(std::trunc(pl->Param.vignetMidPoint * 100.0 * 4.0));
    return ZECAM_S_OK;
}

// ---- One-shot requests ----

HRESULT BaseImpl::LevelRangeAuto() {
    // Needs a started camera, since the range is worked out on request and not read from a stored
    // setting.
    if (!isStarted() || !m_pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s", "LevelRangeAuto");
    m_pl->CalcLevelRangeAuto();
    return ZECAM_S_OK;
}

// Queues a request for one histogram and returns at once. Callback, context and mode are kept in
// the controller and copied to the current pipeline object if there is one; without one the call
// still succeeds.
HRESULT BaseImpl::GetHistogram(OrbcamHistogramCallback cb, void* ctx) {
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    // The kind sits above bit 0: kind 0 gives mode 1 and kind 1 gives mode 3. The value is never
    // 0, which keeps a request distinct from none.
    const uint32_t mode = 2u * m_histogramKind + 1u; // bit 0: one histogram pending
    if (!m_pl) return ZECAM_S_OK;
    m_pl->histogram.fn = cb;
    m_pl->histogram.ctx = ctx;
    m_pl->histogram.mode = mode;
    const auto settings = lockSettings();
    if (PipeLineBase* pl = pipeline()) {
        pl->histogramCallback = reinterpret_cast<HistogramCallback>(reinterpret_cast<void (*)()>(cb));
        pl->histogramContext = ctx;
        // The request is stored last and with release order, so a thread that loads it with
        // acquire order also sees the callback and context written just before. Moving it up could
        // pair a new request with an old callback.
        pl->histogramRequest.store(mode, std::memory_order_release);
    }
    requestQueued();
    return ZECAM_S_OK;
}

// One-shot white balance for gain mode; AwbOnce is its counterpart for temperature and tint. Only
// the request is made here, and the caller hears the gains through its callback.
HRESULT BaseImpl::AwbInit(OrbcamWhiteBalanceCallback cb, void* ctx) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (pl && pl->TempTint) return ZECAM_E_NOTIMPL;
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_MONO)) return ZECAM_E_NOTIMPL;
    m_callbacks.setWhiteBalance(cb, ctx);
    ZLOG_D("%s", "AwbInit");
    // The controller keeps a plain function pointer, so the lambda captures nothing and gets this
    // object through ctx. It goes through the stored callbacks, so the caller's function is looked
    // up when the result arrives.
    m_pl->awbInit.fn = [](const int gains[3], void* self) {
        static_cast<BaseImpl*>(self)->m_callbacks.whiteBalance(gains);
    };
    m_pl->awbInit.ctx = this;
    ZLOG_D("%s", "PL_AwbInit");
    // Set after the callbacks are in place, and under the settings lock, so that a result does not
    // find the previous caller's callback.
    pl->wbInitPending = 1;
    requestQueued();
    return ZECAM_S_OK;
}

HRESULT BaseImpl::AwbOnce(OrbcamTempTintCallback cb, void* ctx) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    // The reverse of the test in AwbInit: this call needs a pipeline that works with temperature
    // and tint.
    if (pl && !pl->TempTint) return ZECAM_E_NOTIMPL;
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_MONO)) return ZECAM_E_NOTIMPL;
    m_callbacks.setTempTint(cb, ctx);
    ZLOG_D("%s", "AwbOnce");
    m_pl->awbOnce.fn = [](int temp, int tint, void* self) {
        static_cast<BaseImpl*>(self)->m_callbacks.tempTint(temp, tint);
    };
    m_pl->awbOnce.ctx = this;
    ZLOG_D("%s", "PL_AwbOnce");
    // Same flag as in AwbInit. The two calls cannot both be accepted for one pipeline object in
    // the same mode, because TempTint lets only one of them get this far.
    pl->wbInitPending = 1;
    requestQueued();
    return ZECAM_S_OK;
}

// ---- Measuring windows ----

// A window in binned full-frame pixels: non-negative, at least 4 x 4, inside the frame and the ROI.
HRESULT BaseImpl::CheckRect(const ::RECT& r, const char* tag) const {
    if (!m_pl) {
        ZLOG_E("%s: bad rect", tag);
        return ZECAM_E_INVALIDARG;
    }
    // The caller's global RECT is copied field by field into the library's own RECT, which is a
    // separate type.
    return m_pl->CheckRect(RECT{r.left, r.top, r.right, r.bottom}, tag);
}

// Window numbers are 0 for exposure, 1 for white balance and 2 for the third window (abbWindow).
// The tag only names the calling operation for the controller.
HRESULT BaseImpl::putWindow(int k, const ::RECT* rect, const char* tag) {
    if (!rect) return ZECAM_E_POINTER;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    return m_pl->SetStatRect(k, RECT{rect->left, rect->top, rect->right, rect->bottom}, tag);
}

HRESULT BaseImpl::getWindow(int k, ::RECT* rect) {
    if (!rect) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // The order of this array fixes the meaning of k and must match the numbers used by the
    // setters. k is not checked here, so only 0 to 2 may be passed.
    const RECT* windows[3] = {&pl->aeWindow, &pl->awbWindow, &pl->abbWindow};
    *rect = ::RECT{windows[k]->left, windows[k]->top, windows[k]->right, windows[k]->bottom};
    return ZECAM_S_OK;
}

// Gives all three measuring windows the same rectangle. Both checks come before the first window
// is set, so a rectangle refused by either leaves all three as they were.
HRESULT BaseImpl::SetAuxRect(const ::RECT* rect) {
    if (!rect) return ZECAM_E_POINTER;
    ZLOG_D("%s: [%d, %d, %d, %d]", "SetAuxRect", rect->left, rect->top, rect->right, rect->bottom);
    HRESULT hr = CheckRect(*rect, "SetAuxRect");
    if (hr < 0) return hr;
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // An optional hook may refuse the rectangle as well; its negative status goes back to the
    // caller unchanged.
    if (pl->softwareCallbacks.fnCheckRect) {
        const RECT r{rect->left, rect->top, rect->right, rect->bottom};
        hr = pl->softwareCallbacks.fnCheckRect(&r);
        if (hr < 0) return hr;
    }
    for (int k = 0; k < 3; ++k) putWindow(k, rect, "SetAuxRect");
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_AuxRect(::RECT* rect) {
    // Reads the white-balance window on behalf of all three. That matches SetAuxRect until one
    // window is set on its own: after put_AEAuxRect this still gives the white-balance rectangle.
    return getWindow(1, rect);
}

HRESULT BaseImpl::put_AWBAuxRect(const ::RECT* rect) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return putWindow(1, rect, "SetAWBRect");
}

HRESULT BaseImpl::get_AWBAuxRect(::RECT* rect) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    return getWindow(1, rect);
}

HRESULT BaseImpl::put_AEAuxRect(const ::RECT* rect) {
    return putWindow(0, rect, "SetAERect");
}

HRESULT BaseImpl::get_AEAuxRect(::RECT* rect) {
    return getWindow(0, rect);
}

// ---- Automatic-exposure limits ----

HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(unsigned maxTime, unsigned short maxGain) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    // Both limits are handed over in one call under the settings lock, so a thread that takes the
    // lock does not see a new time limit with an old gain limit.
    const auto settings = lockSettings();
    return m_pl->SetMaxAutoExpoTimeGain(maxTime, maxGain);
}

} // namespace zecam
