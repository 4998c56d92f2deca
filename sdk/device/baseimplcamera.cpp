// The device object's camera properties: sensor temperature, cooling and fan, model data, the colour
// matrix and the caller's tables, black balance, negative image, the level range with mode and
// rectangle, the calibration captures and their state, I/O control, LED, UART and pipes, real-time mode,
// the software and self trigger, the limits of automatic exposure, the raw format, the supported pixel
// formats and hardware binning. Each checks its arguments and forwards to the pipeline controller, the
// current pipeline object, the transport or the I/O interface.
#include "device/baseimpl.h"

#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "device/savedcfg.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/calibcontrol.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "pixel/lutupdate.h"
#include "pixel/pixelformat.h"
#include "pixel/tonelut.h"
#include "pixel/wblut.h"
#include "settings/implcfg.h"
#include "settings/rangecfg.h"
#include "settings/stroption.h"
#include "usb/cam.h"
#include "usb/cio.h"
#include "usb/cusb.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace zecam {

namespace {

constexpr uint8_t kTriggerSoftware = 1;
constexpr uint8_t kTriggerExternal = 2;
// With an external trigger mode, this source still lets trigger() fire by software.
constexpr uint8_t kTriggerSourceSoftware = 5;
// Bounds the readings get_Temperature believes: -1000 to 1000, that is -100.0 to +100.0 degrees.
constexpr int kTemperatureLimit = 1000; // 0.1 degree C either side of zero
// The greatest age, in milliseconds, at which get_Temperature still answers with the last good
// reading.
constexpr uint64_t kTemperatureKeepMs = 2000;

// The steady clock does not jump when the system time is set, so the difference of two values is a
// true age.
uint64_t SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The I/O types: name and whether a successful write is saved. Reads and writes of a pair share the
// name (odd read, even write).
struct IoType {
    // The odd (read) code of the pair; FindIoType maps the even write code onto it.
    unsigned type;
    const char* name;
    bool saved;
};
// The names do more than label log lines: ioWriteCheck matches them against the string-option
// table and builds the Min and Max range keys from them. Changing a name therefore changes which
// values a write accepts.
constexpr IoType kIoTypes[] = {
    {1, "SupportedMode", false},
    {3, "LineMode", true},
    {5, "LineFormat", true},
    {7, "LineInverter", true},
    {9, "InputActivation", true},
    {11, "DebouncerTime", true},
    {13, "TriggerSource", true},
    {15, "TriggerDelay", true},
    {17, "BurstCounter", true},
    {19, "CounterSource", true},
    {21, "CounterValue", true},
    {23, "CounterReset", false},
    {25, "PWMFreq", false},
    {27, "PWMDutyRatio", false},
    {29, "PWMSource", true},
    {31, "LineSource", true},
    {33, "StrobeDelayMode", true},
    {35, "StrobeDelayTime", true},
    {37, "StrobeDuration", true},
    {39, "UserOutputValue", true},
    {41, "UARTEnable", false},
    {43, "UARTBaudrate", false},
    {45, "UARTLineMode", false},
    {47, "ExpoActiveMode", true},
    {49, "ExpoStartLine", true},
    {51, "ExpoEndLine", true},
    {53, "ExpoEvtActiveMode", true},
    {55, "OutputCounterValue", true},
    {57, "OutputPause", false},
    {59, "InputState", false},
    {61, "UserPulseHigh", false},
    {63, "UserPulseLow", false},
    {65, "UserPulseNumber", false},
    {67, "ExternalTriggerNumber", false},
    {69, "DebouncerTriggerNumber", false},
    {71, "EffectiveTriggerNumber", false},
};

const IoType* FindIoType(unsigned type) {
    // Write type 16 becomes 15 and finds TriggerDelay. Type 0 wraps to the largest unsigned value,
    // which no row holds, so it ends in the null return.
    const unsigned pair = (type & 1u) ? type : type - 1; // the read of the pair carries the row
    for (const IoType& t : kIoTypes)
        if (t.type == pair) return &t;
    return nullptr;
}

// name, or name followed by decimal digits only, compared without regard to ASCII case.
bool NameOrNumbered(const char* entry, const char* name) {
    // The name must not be null, as its length is taken before any test; a null entry is simply no
    // match.
    const size_t n = std::strlen(name);
    if (!entry || strncasecmp(entry, name, n) != 0) return false;
    // The rest of the entry may hold digits only: for the name LineMode, the entries LineMode and
    // LineMode12 match, while LineModeX does not.
    for (const char* p = entry + n; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The largest black-balance offset of the current format: 255 for 8-bit data, else by the sensor's
// black-level width, and never beyond what the format's samples hold, which is what the frame steps
// apply and the open restores (ReadBlackBalance): a wider offset would be accepted and then lost.
unsigned BlackBalanceLimit(const Model* model, uint8_t pixelFormat) {
    // Stays the limit, before the final cut to the format's maximum, for a deeper model that has
    // none of the depth flags below.
    unsigned limit = 65535;
    // Without a model the 8-bit limit applies as well, so the model's flags are read only once the
    // pointer is known to be set.
    if (!model || model->maxbitdepth <= 8 || !IsSample16Format(pixelFormat)) {
        limit = 255;
    } else {
        const uint64_t f = model->flag;
        // The first flag found decides: a model with both kModelDepth10 and kModelDepth12 gets
        // 1023.
        if (f & kModelDepth10)
            limit = 1023;
        else if (f & kModelRaw11)
            limit = 2047;
        else if (f & kModelDepth12)
            limit = 4095;
        else if (f & kModelDepth14)
            limit = 16383;
    }
    return std::min<unsigned>(limit, BlackBalanceMax(pixelFormat));
}

} // namespace

// IoControl uses this to decide whether the trigger source can be read from the device before the
// stream is started.
bool BaseImpl::liveFromOpen() const {
    return (flags() & kModelNonUsbTransport) != 0;
}

// The image size the property checks use: the current resolution divided by the hardware bin factors.
void BaseImpl::propertyFrameSize(unsigned& width, unsigned& height) const {
    // Both sizes stay 0 when there is no controller.
    int w = 0, h = 0;
    if (m_pl) m_pl->BinnedFrameSize(w, h);
    width = static_cast<unsigned>(w);
    height = static_cast<unsigned>(h);
}

// ---- Raw format (bit depth and pixel format are options) ----

HRESULT BaseImpl::get_RawFormat(unsigned* fourCC, unsigned* bitsPerPixel) {
    // Without a controller the answer is that of format 0. Either output may be null, and the call
    // then fills just the other one.
    const uint8_t format = m_pl ? m_pl->pixelFormat : 0;
    if (fourCC) {
        // Indexed by the distance from kRgbInputFirst, so the order must follow the pixel format
        // codes, and a new RGB input format needs its entry here.
        static const char* const kOwn[] = {"Y411", "VUYY", "Y444", "RGB8", "RGGB", "RGGB", "UYVY"};
        uint32_t code = kFourCCYYYY;
        if (monoModel())
            code = kFourCCYYYY;
        else if (IsRgbInputFormat(format))
            std::memcpy(&code, kOwn[format - kRgbInputFirst], 4);
        else if (m_pl)
            code = BayerFourCC(m_pl->bayerPattern);
        // The code is four characters in memory order, so it is copied as bytes and not converted
        // as a number.
        std::memcpy(fourCC, &code, 4);
    }
    if (bitsPerPixel) {
        // A format without a table entry is reported as 8 bits per pixel.
        const PixelFormatInfo* info = GetPixelFormatInfo(format);
        *bitsPerPixel = info ? info->bitsPerPixel : 8;
    }
    return ZECAM_S_OK;
}

// Index with low byte 0xFF: the count; otherwise the index-th supported code in ascending order.
HRESULT BaseImpl::get_PixelFormatSupport(int index, int* format) {
    if (!format) return ZECAM_E_POINTER;
    // Only the low byte counts: -1 and 0x1FF both become 0xFF and ask for the count.
    const unsigned i = static_cast<unsigned>(index) & 0xFF;
    if (i == 0xFF) {
        *format = m_pl ? m_pl->formatCount : 0;
        return ZECAM_S_OK;
    }
    // Counts the supported codes passed so far. With codes 0, 3 and 5 supported and index 1, code
    // 0 raises it to 1, codes 1 and 2 are skipped, and code 3 is the answer.
    unsigned seen = 0;
    for (unsigned code = 0; m_pl && code < kPixelFormatCount; ++code) {
        if (!m_pl->formatSupported[code]) continue;
        if (seen++ == i) {
            *format = static_cast<int>(code);
            return ZECAM_S_OK;
        }
    }
    // Reached when the index is not below the number of supported codes, and for each index other
    // than the count request when there is no controller.
    return ZECAM_E_INVALIDARG;
}

// ---- Temperature, cooling and fan ----

HRESULT BaseImpl::get_Temperature(short* temperature) {
    // The model is tested before the pointer, so a camera without this feature answers NOTIMPL
    // even to a null pointer.
    if (!(flags() & kModelTemperature)) return ZECAM_E_NOTIMPL;
    if (!temperature) return ZECAM_E_POINTER;
    // Once the transport has counted device failures the call ends here, and not even the kept
    // reading is given out.
    if (m_usb && m_usb->request().deviceFailures() != 0) return ZECAM_E_UNEXPECTED;
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    // True only if every bit of kModelTecTarget is set. The reading then runs under the cooler
    // lock, so that it cannot mix with other work done under that lock.
    const bool serialised = m_pl && (flags() & kModelTecTarget) == kModelTecTarget;
    int16_t value = 0;
    hr = ZECAM_E_FAIL;
    // Tells a reading that was tried from a camera that is not open; the final return needs the
    // difference.
    bool read = false;
    if (m_cam && m_cam->IsOpen()) {
        if (serialised) m_pl->LockCooler();
        hr = m_cam->bGetTemperature(&value);
        if (serialised) m_pl->UnlockCooler();
        read = true;
    }
    const uint64_t now = SteadyMs();
    if (read && hr >= 0 && value >= -kTemperatureLimit && value <= kTemperatureLimit) {
        // Only a plausible reading is kept, so a bad one can neither replace the kept value nor
        // renew its time.
        m_lastTemperature = value;
        m_lastTemperatureTime = now;
        *temperature = value;
        return hr;
    }
    // A failed or implausible reading shortly after a good one answers the good one.
    if (m_lastTemperature >= -kTemperatureLimit && m_lastTemperature <= kTemperatureLimit &&
        now - m_lastTemperatureTime <= kTemperatureKeepMs) {
        *temperature = m_lastTemperature;
        // For example, with a good reading at 10000 ms, a failure at 11500 ms still answers it
        // with success, while one at 12500 ms is past the 2000 ms and reports an error.
        return ZECAM_S_OK;
    }
    // The camera's own error is passed on if the reading failed. An implausible value, or a camera
    // that is not open, gives E_FAIL.
    return read && hr < 0 ? hr : ZECAM_E_FAIL;
}

// Sets the cooling target, whereas get_Temperature reads the measured value, so reading back does
// not return what was set here.
HRESULT BaseImpl::put_Temperature(int temperature) {
    return put_TECTarget(temperature);
}

// Answers the level kept in the controller; the device is not asked.
HRESULT BaseImpl::get_Fan(unsigned short* level) {
    if (!(flags() & ZECAM_MODEL_FAN)) return ZECAM_E_NOTIMPL;
    if (!level) return ZECAM_E_POINTER;
    *level = m_pl ? m_pl->fan : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_Fan(int level) {
    const char* tag = "put_Fan";
    if (!(flags() & ZECAM_MODEL_FAN)) {
        ZLOG_E("%s: notimpl", tag);
        return ZECAM_E_NOTIMPL;
    }
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    // A level with bit 15 set after the cut to 16 bits asks for the model's default: -1 becomes
    // 0xFFFF and so selects deffanspeed.
    uint16_t v = static_cast<uint16_t>(level);
    if (v & 0x8000) {
        v = m_model->deffanspeed;
        ZLOG_D("%s: default, %hu", tag, v);
    }
    // An unchanged level is skipped only while streaming. Before the start it is written again,
    // since the stored value alone does not prove that the device has it.
    if (isStarted() && v == m_pl->fan) {
        ZLOG_D("%s: sfalse, %hu", tag, v);
        return ZECAM_S_FALSE;
    }
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    // Tested after the default is filled in, so the default has to keep within the model's maximum
    // too.
    if (v > m_model->maxfanspeed) return ZECAM_E_INVALIDARG;
    ZLOG_D("%s: %hu", "SetFan", v);
    // Stored before the device is reached: with no open camera the level is kept, get_Fan reports
    // it, and the answer is S_FALSE.
    m_pl->fan = v;
    // With tecFan configured, fan level 0 also switches the cooling off, and does so before the
    // fan is written, so the cooler is not left on without its fan.
    if (v == 0 && m_cfg && m_cfg->tecFan) m_pl->SetTEC(0);
    if (!m_cam || !m_cam->IsOpen()) return ZECAM_S_FALSE;
    return m_cam->bSetFan(v);
}

// Answers the stored switch. A model with ZECAM_MODEL_TEC but without ZECAM_MODEL_COOLER reads 0
// whatever is stored.
HRESULT BaseImpl::get_TEC(unsigned* on) {
    if (!(flags() & ZECAM_MODEL_TEC)) return ZECAM_E_NOTIMPL;
    if (!on) return ZECAM_E_POINTER;
    *on = m_pl && (flags() & ZECAM_MODEL_COOLER) ? m_pl->tec : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_TEC(unsigned on) {
    const char* tag = "put_TEC";
    if (!(flags() & ZECAM_MODEL_TEC)) {
        ZLOG_E("%s: notimpl", tag);
        return ZECAM_E_NOTIMPL;
    }
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    unsigned current = 0;
    // Goes through the getter so that the comparison uses the value the caller would see,
    // including the 0 for models without ZECAM_MODEL_COOLER.
    get_TEC(&current);
    if (isStarted() && on == current) {
        ZLOG_D("%s: sfalse, %d", tag, static_cast<int>(on));
        return ZECAM_S_FALSE;
    }
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_pl->SetTEC(on);
}

HRESULT BaseImpl::get_TECTarget(int* target) {
    if (!(flags() & ZECAM_MODEL_TEC)) return ZECAM_E_NOTIMPL;
    if (!target) return ZECAM_E_POINTER;
    // The device is asked first. Only its NOTIMPL leads on to the stored target; success and every
    // other error are returned as they are.
    if (m_usb) {
        const HRESULT hr = m_usb->bGetTECTarget(target);
        if (hr != ZECAM_E_NOTIMPL) return hr;
    }
    *target = m_pl ? m_pl->tecTarget : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_TECTarget(int target) {
    const char* tag = "put_TECTarget";
    if (!(flags() & ZECAM_MODEL_TEC)) {
        ZLOG_E("%s: notimpl", tag);
        return ZECAM_E_NOTIMPL;
    }
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    // In tenths of a degree -2730 is absolute zero, so no usable target is lost by letting it and
    // all lower values mean the default.
    if (target <= -2730) {
        // A configured default of -2730 or more wins over the model's. With DefTecTarget = -100
        // the target is -100; with -3000 the model's deftectarget is used.
        target = m_cfg && m_cfg->DefTecTarget >= -2730 ? m_cfg->DefTecTarget : m_model->deftectarget;
        ZLOG_D("%s: default, %d", tag, target);
    }
    // Compared after the default is resolved, so asking for the default twice while streaming also
    // ends in S_FALSE.
    if (isStarted() && target == m_pl->tecTarget) {
        ZLOG_D("%s: sfalse, %d", tag, target);
        return ZECAM_S_FALSE;
    }
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_pl->SetTECTarget(target);
}

// The status value itself carries the speed, so callers must treat a non-negative result as data
// and not just as success.
HRESULT BaseImpl::get_FanMaxSpeed() {
    if (!(flags() & ZECAM_MODEL_FAN)) return ZECAM_E_NOTIMPL;
    return static_cast<HRESULT>(m_model->maxfanspeed);
}

// ---- Model data ----

HRESULT BaseImpl::get_ResolutionRatio(unsigned index, int* numerator, int* denominator) {
    // The index is tested against the resolution count before the list is read. Both outputs are
    // optional.
    if (index >= static_cast<unsigned>(get_ResolutionNumber()) || !m_model->reslist)
        return ZECAM_E_INVALIDARG;
    if (numerator) *numerator = static_cast<int>(m_model->reslist[index].ratioNum);
    if (denominator) *denominator = static_cast<int>(m_model->reslist[index].ratioDen);
    return ZECAM_S_OK;
}

// The field value is returned in place of a status; 0 also stands for no model.
HRESULT BaseImpl::get_Field() {
    return m_model ? m_model->field : 0;
}

HRESULT BaseImpl::get_PixelSize(unsigned index, float* x, float* y) {
    if (index >= static_cast<unsigned>(get_ResolutionNumber()) || !m_model->reslist)
        return ZECAM_E_INVALIDARG;
    if (!x && !y) return ZECAM_E_POINTER;
    const ModelResolution& r = m_model->reslist[index];
    // A zero denominator in the table counts as 1, which avoids a division by zero.
    const float den = r.ratioDen ? static_cast<float>(r.ratioDen) : 1.0f;
    // Hardware binning joins sensor pixels, so the effective pixel grows with it. A ratio of 2/1,
    // a pixel of 2.4 and a bin factor of 2 give 2 * 2.4 * 2 / 1 = 9.6.
    const float binX = m_cam ? m_cam->m_binX : 1, binY = m_cam ? m_cam->m_binY : 1;
    if (x) *x = static_cast<float>(r.ratioNum) * m_model->xpixsz * binX / den;
    if (y) *y = static_cast<float>(r.ratioNum) * m_model->ypixsz * binY / den;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::query_Flags(uint64_t* value) {
    if (!value) return ZECAM_E_POINTER;
    *value = flags();
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_FocusMotor(OrbcamFocusMotor* motor) {
    if (!(flags() & ZECAM_MODEL_FOCUS_MOTOR)) return ZECAM_E_NOTIMPL;
    if (!motor) return ZECAM_E_POINTER;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    m_pl->GetFocusMotor(motor);
    return ZECAM_S_OK;
}

// ---- Tone, colour and black balance ----

HRESULT BaseImpl::put_Linear(const unsigned char* lut8, const unsigned short* lut16) {
    // Models deeper than 8 bits can run either pipeline, so they need both tables or neither; two
    // null pointers remove the tables. An 8-bit model may pass the 8-bit table alone.
    if (m_model->maxbitdepth > 8 && (lut8 == nullptr) != (lut16 == nullptr)) return ZECAM_E_POINTER;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    // The tables are used in place: the caller keeps them valid while they are set.
    m_pl->linear8 = lut8;
    m_pl->linear16 = lut16;
    // The pipeline in use gets the table of its own sample width; the other one stays in the
    // controller only.
    if (m_pl->pl8)
        m_pl->pl8->LinearTable = lut8;
    else if (m_pl->pl16)
        m_pl->pl16->LinearTable = lut16;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_Curve(const unsigned char* lut8, const unsigned short* lut16) {
    if (!m_model->curve) return ZECAM_E_NOTIMPL;
    // The same pairing rule as in put_Linear: both tables or neither on models deeper than 8 bits.
    if (m_model->maxbitdepth > 8 && (lut8 == nullptr) != (lut16 == nullptr)) return ZECAM_E_POINTER;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    m_pl->curve8 = lut8;
    m_pl->curve16 = lut16;
    PipeLineBase* pl = pipeline();
    // Either flag means that a tone-mapping curve is active in the pipeline.
    const bool toneMapping = pl && (pl->Param.flags & (kPLFlagStoredCurve | kPLFlagFilmicCurve));
    // Chooses which lookup table is rebuilt below: the gamma table on ISP models without tone
    // mapping, the tone curve in all other cases.
    const bool gammaTable = (flags() & kModelIsp) && !toneMapping;
    if (PipeLine8* p = m_pl->pl8.get()) {
        // Unlike put_Linear, the pipeline gets both tables whatever its own width. They must be
        // set before the rebuild, which is handed nothing but the pipeline.
        p->Curve8 = lut8;
        p->Curve16 = lut16;
        gammaTable ? UpdateGammaLut8(*p) : BuildToneCurve8(*p);
    } else if (PipeLine16* p16 = m_pl->pl16.get()) {
        p16->Curve8 = lut8;
        p16->Curve16 = lut16;
        gammaTable ? UpdateGammaLut16(*p16) : BuildToneCurve16(*p16);
    }
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_ColorMatrix(const double matrix[9]) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A null matrix asks for the default: the model's own matrix if ThisMatrix is configured,
    // otherwise the identity, which leaves colours unchanged.
    const double* source = matrix ? matrix : (g_dllcfg.ThisMatrix ? m_model->colormatrix : kIdentity);
    // The nine values are copied, so the caller's array is free again after the call, unlike the
    // tables of put_Linear.
    std::memcpy(m_pl->colorMatrix, source, sizeof m_pl->colorMatrix);
    m_pl->SetColorMatrix();
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_InitWBGain(const unsigned short gain[3]) {
    if (monoModel()) return ZECAM_E_NOTIMPL;
    if (!gain) return ZECAM_E_POINTER;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    for (int i = 0; i < 3; ++i) m_pl->initWbGain[i] = gain[i];
    // A zero first gain is stored, but the pipeline keeps its present gains and its table is not
    // rebuilt.
    if (gain[0] == 0) return ZECAM_S_OK;
    if (PipeLineBase* pl = pipeline()) {
        // With initWbEnable off the pipeline works with 256 for each colour, while the caller's
        // gains remain stored in the controller.
        for (int i = 0; i < 3; ++i) pl->initWbGain[i] = m_pl->initWbEnable ? gain[i] : 256;
        // The white-balance table is derived from the gains, so new gains have no effect on it
        // until it is rebuilt.
        if (m_pl->pl8)
            BuildWbLut8(*m_pl->pl8);
        else if (m_pl->pl16)
            BuildWbLut16(*m_pl->pl16);
    }
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_BlackBalance(const unsigned short offset[3]) {
    if (!offset) return ZECAM_E_POINTER;
    // A mono sensor has a single black level, so the three offsets must agree: {10, 10, 10} passes
    // and {10, 10, 12} is refused.
    if (monoModel() && (offset[0] != offset[1] || offset[0] != offset[2])) return ZECAM_E_INVALIDARG;
    // The limit follows the format in use: a 12-bit model allows at most 4095 in a 16-bit format
    // and at most 255 in an 8-bit one.
    const unsigned limit = BlackBalanceLimit(m_model, m_pl ? m_pl->pixelFormat : 0);
    for (int i = 0; i < 3; ++i)
        if (offset[i] > limit) return ZECAM_E_INVALIDARG;
    const auto settings = lockSettings(); // the frame step reads the offsets
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d, %d, %d", "PL_SetBlackBalance", offset[0], offset[1], offset[2]);
    // Written only after all three offsets have passed, so a refused call changes none of them.
    for (int i = 0; i < 3; ++i) pl->Param.blackBalance[i] = offset[i];
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_BlackBalance(unsigned short offset[3]) {
    if (!offset) return ZECAM_E_POINTER;
    const auto settings = lockSettings(); // as every reader of the settings block
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    for (int i = 0; i < 3; ++i) offset[i] = pl->Param.blackBalance[i];
    return ZECAM_S_OK;
}

HRESULT BaseImpl::AbbOnce(OrbcamBlackBalanceCallback cb, void* ctx) {
    // The balance is worked out from frames, so the stream has to be running.
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // The callback and the trampoline are set before bbInitPending is raised, so that the request
    // finds them in place when it is taken up.
    m_callbacks.setBlackBalance(cb, ctx);
    ZLOG_D("%s", "AbbOnce");
    m_pl->abbOnce.fn = BlackBalanceTrampoline;
    // A void pointer loses its type, and with several base classes the address may differ between
    // them. The trampoline must cast back to exactly ImplCallback*.
    m_pl->abbOnce.ctx = static_cast<ImplCallback*>(this);
    ZLOG_D("%s", "PL_AbbOnce");
    pl->bbInitPending = 1;
    requestQueued();
    return ZECAM_S_OK;
}

// Window number 2 selects this rectangle; the getter below has to use the same number.
HRESULT BaseImpl::put_ABBAuxRect(const ::RECT* rect) {
    return putWindow(2, rect, "SetABBRect");
}

HRESULT BaseImpl::get_ABBAuxRect(::RECT* rect) {
    return getWindow(2, rect);
}

HRESULT BaseImpl::put_Negative(int negative) {
    // Any non-zero value is brought to 1 before it reaches the controller.
    return m_pl ? m_pl->SetNegative(negative != 0 ? 1 : 0) : ZECAM_E_UNEXPECTED;
}

HRESULT BaseImpl::get_Negative(int* negative) {
    if (!negative) return ZECAM_E_POINTER;
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    *negative = (pl->Param.flags & kPLFlagNegative) ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_LevelRangeV2(unsigned short mode, const ::RECT* rect, const unsigned short low[4],
                                   const unsigned short high[4]) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (rect) {
        // Only the left edge and the width are tested. With an alignment of 4, left 8 and right 40
        // pass (width 32), while left 6 is refused. Without a camera the value 1 turns the test
        // off.
        const uint16_t align = m_cam ? m_cam->GetLevelRangeAlign() : 1;
        if (align > 1 && (rect->left % align != 0 || (rect->right - rect->left) % align != 0))
            return ZECAM_E_INVALIDARG;
    }
    // The global RECT and the library's RECT are separate types, hence the copy member by member.
    // A missing rectangle is passed on as null, not as an empty one.
    const RECT r = rect ? RECT{rect->left, rect->top, rect->right, rect->bottom} : RECT{};
    return m_pl->SetLevelRangeV2(mode, rect ? &r : nullptr, low, high);
}

HRESULT BaseImpl::get_LevelRangeV2(unsigned short* mode, ::RECT* rect, unsigned short low[4],
                                   unsigned short high[4]) {
    // On models without kModelHwLevelRange the caller's mode and rectangle are left untouched
    // although the call succeeds, so callers should set them beforehand.
    if (m_pl && (flags() & kModelHwLevelRange)) {
        if (mode) *mode = static_cast<unsigned short>(m_pl->levelRangeMode);
        if (rect)
            *rect = ::RECT{m_pl->levelRangeRect[0], m_pl->levelRangeRect[1], m_pl->levelRangeRect[2],
                           m_pl->levelRangeRect[3]};
    }
    const PipeLineBase* pl = pipeline();
    // Without a pipeline the levels are answered as 0.
    for (int i = 0; i < 4; ++i) {
        if (low) low[i] = pl ? pl->Param.levelLow[i] : 0;
        if (high) high[i] = pl ? pl->Param.levelHigh[i] : 0;
    }
    return ZECAM_S_OK;
}

// ---- Calibration captures ----

namespace {

// Packs the state into one number: the low byte is 0 for no data, 1 for ready and enabled, 2 for
// ready but off. During a capture the frames taken start at bit 8 and the frames wanted at bit 16.
// Ready, enabled, 3 of 10 frames: 1 | 0x300 | 0xA0000 = 0xA0301.
HRESULT CalibState(PipeLineBase* pl, CalibKind PipeLineBase::*kind, PLLockIndex lock, unsigned* state) {
    if (!state) return ZECAM_E_POINTER;
    if (!pl) return ZECAM_E_UNEXPECTED;
    // The flags and counts must come from one moment, so callers have to pass the lock that
    // belongs to the same calibration kind.
    std::lock_guard<std::recursive_mutex> g(pl->locks[lock]);
    const CalibKind& k = pl->*kind;
    unsigned s = k.Ready ? (k.Enable ? 1u : 2u) : 0u;
    // A frame total of 0 is reported as 1, so a caller who works out progress does not divide by
    // zero.
    if (k.Accum) s |= unsigned(k.count()) << 8 | unsigned(k.frames() ? k.frames() : 1) << 16;
    *state = s;
    return ZECAM_S_OK;
}

} // namespace

// OnceCalib sets up the capture and the frames of the running stream feed it, which is why a
// stopped camera is refused. The request is announced only if the setup succeeded; progress can be
// followed with get_Ffc.
HRESULT BaseImpl::FfcOnce() {
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s", "OnceFfc");
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = OnceCalib(*m_pl, CalibFile::Ffc);
    if (hr >= 0) requestQueued();
    return hr;
}

// The same sequence as FfcOnce for the Dfc data, with get_Dfc for the progress.
HRESULT BaseImpl::DfcOnce() {
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s", "OnceDfc");
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = OnceCalib(*m_pl, CalibFile::Dfc);
    if (hr >= 0) requestQueued();
    return hr;
}

// The same sequence as FfcOnce for the Fpnc data, with get_Fpnc for the progress.
HRESULT BaseImpl::FpncOnce() {
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s", "OnceFpnc");
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = OnceCalib(*m_pl, CalibFile::Fpnc);
    if (hr >= 0) requestQueued();
    return hr;
}

HRESULT BaseImpl::get_Ffc(unsigned* state) {
    return CalibState(pipeline(), &PipeLineBase::Ffc, kLockFfc, state);
}

HRESULT BaseImpl::get_Dfc(unsigned* state) {
    return CalibState(pipeline(), &PipeLineBase::Dfc, kLockDfc, state);
}

HRESULT BaseImpl::get_Fpnc(unsigned* state) {
    return CalibState(pipeline(), &PipeLineBase::Fpnc, kLockFpnc, state);
}

// This and the five calls after it differ only in direction and CalibFile kind. put_Str reaches
// them through its DFC, FFC and FPNC commands.
HRESULT BaseImpl::FfcExport(const char* path) {
    if (!path) return ZECAM_E_POINTER;
    return m_pl ? CalibExportFile(*m_pl, CalibFile::Ffc, path) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::FfcImport(const char* path) {
    if (!path) return ZECAM_E_POINTER;
    return m_pl ? CalibImportFile(*m_pl, CalibFile::Ffc, path) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::DfcExport(const char* path) {
    if (!path) return ZECAM_E_POINTER;
    return m_pl ? CalibExportFile(*m_pl, CalibFile::Dfc, path) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::DfcImport(const char* path) {
    if (!path) return ZECAM_E_POINTER;
    return m_pl ? CalibImportFile(*m_pl, CalibFile::Dfc, path) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::FpncExport(const char* path) {
    if (!path) return ZECAM_E_POINTER;
    return m_pl ? CalibExportFile(*m_pl, CalibFile::Fpnc, path) : ZECAM_E_UNEXPECTED;
}
HRESULT BaseImpl::FpncImport(const char* path) {
    if (!path) return ZECAM_E_POINTER;
    return m_pl ? CalibImportFile(*m_pl, CalibFile::Fpnc, path) : ZECAM_E_UNEXPECTED;
}

// ---- I/O, accessories and memory ----

// The value checks of an I/O write: the string-option values of the type's name, the configured range
// of the name and, for the delays and durations, the maximum exposure time.
HRESULT BaseImpl::ioWriteCheck(unsigned line, unsigned type, const char* name, int out) {
    const StrOption* table = StrOptionTable();
    for (size_t k = 0; k < kStrOptionCount; ++k) {
        const StrOption* o = &table[k];
        // Entries without a value list are passed over, so the search goes on to a later entry
        // that has one.
        if (!NameOrNumbered(o->name, name) || o->count == 0) continue;
        bool listed = false;
        for (size_t i = 0; i < o->count; ++i) listed = listed || o->values[i].value == out;
        if (!listed) {
            ZLOG_E("%s: %s, bad value: %d", "IoNameCheck", name, out);
            return ZECAM_E_INVALIDARG;
        }
        // The first matching entry with values settles the question; later ones are not consulted.
        break;
    }
    // The longest names in kIoTypes have 22 characters, so with the suffix and the NUL a key takes
    // 26 bytes at most.
    char minKey[48], maxKey[48];
    std::snprintf(minKey, sizeof minKey, "%sMin", name);
    std::snprintf(maxKey, sizeof maxKey, "%sMax", name);
    int low = 0, high = 0;
    // The range applies only if both ends are configured. Write type 12 looks up DebouncerTimeMin
    // and DebouncerTimeMax; if either is missing, no range test is made.
    if (getRangeCfg(*this, minKey, &low) >= 0 && getRangeCfg(*this, maxKey, &high) >= 0 &&
        (out < low || out > high)) {
        ZLOG_E("%s: out of range, line = %u, type = %u(%s), out = %d, range = [%d, %d]", "IoControl", line,
               type, name, out, low, high);
        return ZECAM_E_INVALIDARG;
    }
    // The writes of TriggerDelay, StrobeDelayTime and StrobeDuration. Without a controller the
    // maximum is 0, so only the value 0 passes.
    if (type == 16 || type == 36 || type == 38) {
        const unsigned maxExpo = m_pl ? m_pl->expoMax : 0;
        if (out < 0 || static_cast<unsigned>(out) > maxExpo) {
            ZLOG_E("%s: max exposure time, line = %u, type = %u(%s), out = %d > %d", "IoControl", line, type,
                   name, out, static_cast<int>(maxExpo));
            return ZECAM_E_INVALIDARG;
        }
    }
    ZLOG_D("%s: line = %u, type = %u(%s), out = %d", "IoControl", line, type, name, out);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::IoControl(unsigned line, unsigned type, int outValue, int* inValue) {
    const char* tag = "IoControl";
    const unsigned lines = m_model ? m_model->ioctrol : 0;
    if (lines == 0 || !m_io || !m_cam) return ZECAM_E_NOTIMPL;
    const uint64_t feat = m_cam->GetFeatureFlags();
    if (!IoCodeOffered(static_cast<int>(type), feat)) return ZECAM_E_NOTIMPL;
    if (line >= lines && !(line == 4 && (type == 15 || type == 16))) {
        ZLOG_E("%s: bad, line = %u", tag, line);
        return ZECAM_E_INVALIDARG;
    }
    if (m_cam->IsGlobalIoControl(type)) line = 0;
    const IoType* row = FindIoType(type);
    // A type without a row goes on with an empty name and is never saved.
    const char* name = row ? row->name : "";
    const bool write = (type & 1u) == 0;
    if (write) {
        const HRESULT hr = ioWriteCheck(line, type, name, outValue);
        if (hr < 0) return hr;
    } else if (!inValue) {
        // Only reads need the output pointer; a write may pass null.
        return ZECAM_E_POINTER;
    }
    // Before the start the trigger source is answered from the remembered value, except on
    // transports that are live from the open.
    if (type == 13 && !isStarted() && !liveFromOpen()) {
        *inValue = m_cam->m_triggerSource;
        return ZECAM_S_OK;
    }
    // trigger() relies on this copy to tell whether a software trigger is allowed, and so does the
    // early answer for type 13.
    if (type == 14) m_cam->m_triggerSource = static_cast<uint8_t>(outValue);
    const HRESULT hr = m_io->bIoControl(line, type, outValue, inValue);
    if (hr < 0) return hr;
    if (write && row && row->saved && m_cfg) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%ux%u", kKeyIo, line, type);
        m_cfg->putInt(key, outValue);
    }
    if (!write && (type == 67 || type == 69 || type == 71))
        ZLOG_D("%s: %s, line = %u, val = %d", tag, name, line, *inValue);
    return hr;
}

HRESULT BaseImpl::put_LEDState(unsigned short index, unsigned short state, unsigned short period) {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bSetLEDState(index, state, period);
}

HRESULT BaseImpl::read_UART(unsigned char* buffer, unsigned length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    // Cameras with I/O lines and the UART feature go through the I/O interface; all others use the
    // camera's own UART call.
    if (m_io && m_model->ioctrol && (m_cam->GetFeatureFlags() & kFeatUart))
        return m_io->bReadUart(buffer, length);
    // The zero length is refused on the camera path only; the I/O interface gets it as it is.
    if (length == 0) return ZECAM_E_INVALIDARG;
    return m_cam->bReadUart(buffer, length);
}

HRESULT BaseImpl::write_UART(const unsigned char* buffer, unsigned length) {
    if (!buffer) return ZECAM_E_POINTER;
    // Unlike read_UART, a zero length is refused before the path is chosen, so it applies to both.
    if (length == 0) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    if (m_io && m_model->ioctrol && (m_cam->GetFeatureFlags() & kFeatUart))
        return m_io->bWriteUart(buffer, length);
    return m_cam->bWriteUart(buffer, length);
}

HRESULT BaseImpl::read_Pipe(unsigned pipe, unsigned char* buffer, unsigned length) {
    if (!buffer) return ZECAM_E_POINTER;
    // The transfer's length and the count of bytes moved are both signed 32-bit values.
    if (length == 0 || length > INT32_MAX) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    // The read gives up when the device closes.
    return m_cam->bReadPipe(static_cast<uint8_t>(pipe), buffer, length, &m_pipeRun);
}

HRESULT BaseImpl::write_Pipe(unsigned pipe, const unsigned char* buffer, unsigned length) {
    if (!buffer) return ZECAM_E_POINTER;
    // The transfer's length and the count of bytes moved are both signed 32-bit values.
    if (length == 0 || length > INT32_MAX) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bWritePipe(static_cast<uint8_t>(pipe), buffer, length);
}

// Offered on USB transports only, which is tested first, before the camera and its open state.
HRESULT BaseImpl::feed_Pipe(unsigned pipe) {
    if (flags() & kModelNonUsbTransport) return ZECAM_E_NOTIMPL;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bFeedPipe(static_cast<uint8_t>(pipe));
}

HRESULT BaseImpl::put_XY(int x, int y) {
    if (!m_cam) return ZECAM_E_NOTIMPL;
    return m_cam->bSetXY(x, y);
}

// ---- Acquisition control ----

HRESULT BaseImpl::put_RealTime(int mode) {
    ZLOG_D("%s: %d", "put_RealTime", mode);
    if (mode < -2 || mode > 2) return ZECAM_E_INVALIDARG;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    // The sign is dropped, so -2 and 2 are the same setting, and changing from one to the other
    // answers S_FALSE.
    const uint32_t magnitude = static_cast<uint32_t>(mode < 0 ? -mode : mode);
    if (magnitude == m_pl->realTime) return ZECAM_S_FALSE;
    // Must be stored before SetDdrRealtime, which takes no argument. If the camera is not
    // streaming, storing it is all that happens.
    m_pl->realTime = magnitude;
    if ((flags() & kModelFrameMemory) && isStarted()) return SetDdrRealtime();
    return ZECAM_S_OK;
}

HRESULT BaseImpl::trigger(unsigned short count) {
    const char* tag = "trigger";
    ZLOG_V("%s: %hu", tag, count);
    // Such models accept only the counts 0 and 1.
    if ((flags() & ZECAM_MODEL_TRIGGER_SINGLE) && count > 1) {
        ZLOG_E("%s: single trigger, num = %hu", tag, count);
        return ZECAM_E_INVALIDARG;
    }
    if (!isStarted() || !m_cam) {
        ZLOG_E("%s: unexpected", tag);
        return ZECAM_E_UNEXPECTED;
    }
    const uint8_t mode = m_cam->m_triggerMode;
    // A software trigger is valid in software mode, and in external mode if the modes are mixed or
    // the selected source is the software one.
    const bool software = mode == kTriggerSoftware ||
                          (mode == kTriggerExternal &&
                           (m_cam->m_triggerMix || m_cam->m_triggerSource == kTriggerSourceSoftware));
    if (!software) {
        ZLOG_E("%s: must software trigger", tag);
        return ZECAM_E_UNEXPECTED;
    }
    // These cameras count the triggers themselves, so the host-side count and signal further down
    // are not used.
    if (flags() & kModelTriggerInCamera) {
        const HRESULT hr = m_cam->bTrigger(count);
        if (hr < 0) {
            ZLOG_E("%s: failed, hr = 0x%08x", tag, static_cast<unsigned>(hr));
            return hr;
        }
        if (count == 0) {
            // The state changes under the mutex, so a waiting thread cannot miss the wake-up
            // between testing the state and going to sleep.
            std::lock_guard<std::mutex> lock(m_triggerSyncMutex);
            m_triggerSyncState = -1;
            m_triggerSyncCond.notify_all();
        }
        return hr;
    }
    // The flush comes before the new count is set and signalled, so it cannot touch what this
    // trigger brings in.
    flush(3);
    // The count 0xFFFF becomes 0x7FFFFFFF, practically without end. It must be stored before the
    // post, since the woken thread may use it at once.
    m_triggerCount = count == 0xFFFF ? 0x7FFFFFFF : count;
    if (m_triggerSignal) m_triggerSignal->post();
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_SelfTrigger(const OrbcamSelfTrigger* record) {
    const char* tag = "SetSelfTrigger";
    if (!(flags() & kModelTriggerMix)) return ZECAM_E_NOTIMPL;
    if (!record) return ZECAM_E_POINTER;
    if (!m_pl || !m_cam) return ZECAM_E_UNEXPECTED;
    const OrbcamSelfTrigger& r = *record;
    ZLOG_D("%s: sensing = [%u, %u, %u, %u]", tag, r.x, r.y, r.width, r.height);
    ZLOG_D("%s: threshold = [%u, %u], count = [%u, %u]", tag, r.threshold[0], r.threshold[1],
           unsigned(r.count[0]), unsigned(r.count[1]));
    ZLOG_D("%s: expoTime = %u, expoGain = %hu", tag, r.expotime, r.expogain);
    unsigned W = 0, H = 0;
    propertyFrameSize(W, H);
    // Written with subtractions so that large values cannot wrap. With W = 1920, x = 1900 and
    // width = 100, the test is 100 <= 20 and fails. The test of x comes first because W - x is
    // meaningful only then.
    const bool inFrame = r.x <= W && r.width <= W - r.x && r.y <= H && r.height <= H - r.y;
    const bool expoOk = r.expotime >= m_pl->expoMin && r.expotime <= m_pl->expoMax;
    const bool gainOk = r.expogain >= m_pl->MinGain() && r.expogain <= m_pl->MaxGain();
    const bool countsOk = r.count[0] >= 1 && r.count[0] <= 1000 && r.count[1] >= 1 && r.count[1] <= 1000;
    if (!inFrame || !expoOk || !gainOk || !countsOk) {
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    }
    OrbcamSelfTrigger& stored = m_pl->selfTrigger;
    // selfTriggerSet makes sure the first record is sent even if it equals the initial contents.
    // The comparison covers the whole record, byte by byte.
    if (m_pl->selfTriggerSet && std::memcmp(&stored, &r, sizeof r) == 0) {
        ZLOG_D("%s: sfalse", tag);
        return ZECAM_S_FALSE;
    }
    stored = r;
    m_pl->selfTriggerSet = true;
    // Hands over the stored copy, not the caller's record, so the pointer stays good after this
    // call returns.
    return m_cam->bSetSelfTrigger(&m_pl->selfTrigger);
}

HRESULT BaseImpl::get_SelfTrigger(OrbcamSelfTrigger* record) {
    if (!(flags() & kModelTriggerMix)) return ZECAM_E_NOTIMPL;
    if (!record) return ZECAM_E_POINTER;
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    *record = m_pl->selfTrigger;
    return ZECAM_S_OK;
}

// ---- Automatic-exposure limits ----

HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(unsigned* maxTime, unsigned short* maxGain) {
    // A camera whose minimum gain is not below its maximum has nothing to regulate, and its limit
    // is reported as 100.
    const bool gainRange = m_pl && m_pl->MinGain() < m_pl->MaxGain();
    if (maxTime) *maxTime = m_pl ? m_pl->aeMaxTime.load() : 0;
    if (maxGain) *maxGain = gainRange ? m_pl->aeMaxGain : 100;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_MinAutoExpoTimeAGain(unsigned minTime, unsigned short minGain) {
    return m_pl ? m_pl->SetMinAutoExpoTimeGain(minTime, minGain) : ZECAM_E_UNEXPECTED;
}

HRESULT BaseImpl::get_MinAutoExpoTimeAGain(unsigned* minTime, unsigned short* minGain) {
    // The same rule as for the maximum: a fixed gain is reported as 100.
    const bool gainRange = m_pl && m_pl->MinGain() < m_pl->MaxGain();
    if (minTime) *minTime = m_pl ? m_pl->aeMinTime : 0;
    if (minGain) *minGain = gainRange ? m_pl->aeMinGain : 100;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_AutoExpoRange(unsigned maxTime, unsigned minTime, unsigned short maxGain,
                                    unsigned short minGain) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    const auto settings = lockSettings(); // as the controller's own range setters
    return m_pl->SetAutoExpoRange(maxTime, minTime, maxGain, minGain);
}

HRESULT BaseImpl::get_AutoExpoRange(unsigned* maxTime, unsigned* minTime, unsigned short* maxGain,
                                    unsigned short* minGain) {
    // The first result may be dropped because that call always succeeds. Each of the four outputs
    // may be null.
    get_MaxAutoExpoTimeAGain(maxTime, maxGain);
    return get_MinAutoExpoTimeAGain(minTime, minGain);
}

// ---- Hardware binning ----

HRESULT BaseImpl::get_BinningNumber() {
    if (!m_cam) return 0;
    NameList values;
    m_cam->GetBinValues(values);
    return values.count;
}

HRESULT BaseImpl::get_BinningValue(unsigned index, const char** value) {
    NameList values;
    if (m_cam) m_cam->GetBinValues(values);
    // An empty list means no hardware binning, and this is reported before the index is judged, so
    // callers can tell it from a bad index.
    if (values.count == 0) return ZECAM_E_NOTIMPL;
    if (index >= values.count) return ZECAM_E_INVALIDARG;
    if (value) *value = values.name[index];
    return ZECAM_S_OK;
}

// Methods have a list and index of their own, so an index valid for get_BinningValue need not be
// valid here.
HRESULT BaseImpl::get_BinningMethod(unsigned index, const char** method) {
    NameList methods;
    if (m_cam) m_cam->GetBinMethods(methods);
    if (methods.count == 0) return ZECAM_E_NOTIMPL;
    if (index >= methods.count) return ZECAM_E_INVALIDARG;
    if (method) *method = methods.name[index];
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_Binning(const char** value, const char** method) {
    NameList values, methods;
    if (m_cam) {
        m_cam->GetBinValues(values);
        m_cam->GetBinMethods(methods);
    }
    // Only the camera fills the list, so past this point m_cam is known to be set.
    if (values.count == 0) return ZECAM_E_NOTIMPL;
    if (value) *value = m_cam->m_hwBinValue < values.count ? values.name[m_cam->m_hwBinValue] : nullptr;
    // A camera may have bin values but no methods; the method is then null and the call still
    // succeeds.
    if (method) *method = m_cam->m_hwBinMethod < methods.count ? methods.name[m_cam->m_hwBinMethod] : nullptr;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_Binning(const char* value, const char* method) {
    const char* tag = "put_Binning";
    NameList values, methods;
    if (m_cam) {
        m_cam->GetBinValues(values);
        m_cam->GetBinMethods(methods);
    }
    if (values.count == 0) return ZECAM_E_NOTIMPL;
    ZLOG_D("%s: %s, %s", tag, value ? value : "(null)", method ? method : "(null)");
    if (!value && !method) return ZECAM_S_FALSE;
    // Turns a text into a list index. Null keeps the current choice, an empty text selects index
    // 0, and anything else must match exactly, including case. In the list 1x1, 2x2 the text 2x2
    // gives 1.
    auto find = [](const NameList& list, const char* text, uint8_t current, uint8_t& index) {
        if (!text) {
            index = current;
            return true;
        }
        if (!*text) {
            index = 0;
            return true;
        }
        for (uint16_t i = 0; i < list.count && i < 64; ++i)
            if (list.name[i] && std::strcmp(list.name[i], text) == 0) {
                index = static_cast<uint8_t>(i);
                return true;
            }
        return false;
    };
    // Both texts are resolved before anything is changed, so an unknown name leaves the camera as
    // it was.
    uint8_t v = 0, m = 0;
    if (!find(values, value, m_cam->m_hwBinValue, v)) {
        ZLOG_E("%s: bad, %s", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (!find(methods, method, m_cam->m_hwBinMethod, m)) {
        ZLOG_E("%s: bad, %s", tag, method);
        return ZECAM_E_INVALIDARG;
    }
    const bool valueChanged = v != m_cam->m_hwBinValue, methodChanged = m != m_cam->m_hwBinMethod;
    if (!valueChanged && !methodChanged) {
        ZLOG_D("%s: sfalse, %hhu, %hhu", tag, v, m);
        return ZECAM_S_FALSE;
    }
    if (methodChanged) {
        ZLOG_D("%s: %hhu", "bHwBinMethod", m);
        m_cam->m_hwBinMethod = m;
    }
    if (valueChanged) {
        // A new value changes the frame size and rebuilds the pipeline below, so no worker or
        // event thread may still be using it. Changing the method alone is allowed while
        // streaming.
        if (isStarted() || m_workers.running(WorkerThreads::kGrab) ||
            m_workers.running(WorkerThreads::kPipeline) || m_events.hasThread()) {
            ZLOG_E("%s: unexpected", tag);
            return ZECAM_E_UNEXPECTED;
        }
        // The region of interest belongs to the old binning, as after a resolution change.
        m_cam->m_roiValid = 0;
        m_cam->m_roi = m_cam->m_requestedRoi = m_cam->m_adjustedRoi = CamRect{};
        m_cam->m_roiList.clear();
        m_cam->m_gridColumns.clear();
        m_cam->m_gridRows.clear();
        ZLOG_D("%s: %hhu, %s", "bHwBinValue", v, values.name[v]);
        m_cam->m_hwBinValue = v;
        uint8_t bx = 1, by = 1;
        // The name 2x2 gives the factors 2 and 2. If it does not hold two numbers, or one of them
        // is 0, both fall back to 1.
        if (std::sscanf(values.name[v], "%hhux%hhu", &bx, &by) != 2 || bx == 0 || by == 0) bx = by = 1;
        ZLOG_D("%s: %hhux%hhu", "SetHwBin", bx, by);
        m_cam->m_binX = bx;
        m_cam->m_binY = by;
        if (m_pl) {
            // Rebuilds the pipeline for the same pixel format with the new bin factors, so these
            // must already be set. A pipeline missing afterwards is reported as lack of memory.
            PLInit(*m_pl, m_pl->pixelFormat);
            if (!m_pl->Pipeline()) return ZECAM_E_OUTOFMEMORY;
        }
        // Runs last of the host-side steps, because the region was cleared above and has to be
        // loaded for the new binning.
        LoadRoiCfg();
    }
    // The device is told once the host side is consistent; the two flags say which of the settings
    // changed.
    const HRESULT hr = m_cam->bApplyHwBin(valueChanged, methodChanged);
    if (hr < 0) return hr;
    // The method list may be empty, in which case m is no valid index into it.
    ZLOG_D("%s: ok, %s, %s", tag, values.name[v], methods.count ? methods.name[m] : "");
    return ZECAM_S_OK;
}

} // namespace zecam
