// Integer features set by name (put_Int). Every name ends in exactly one operation, and where a typed
// export or an option id already does what the name means, the name is routed there: the tables below
// hold one row per name. Names are matched whole, folding 'A'..'Z' only.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/ifilterwheel.h"
#include "device/optiontables.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "settings/featurename.h"
#include "settings/implcfg.h"
#include "settings/preset.h"
#include "settings/stroption.h"
#include "usb/cam.h"

#include <cstring>
#include <limits>
#include <vector>

namespace zecam {

namespace {

using PutFn = HRESULT (*)(BaseImpl&, int);

// A row takes one of two forms. With a handler in put, option keeps its default 0 and is not read;
// with put null, option is what put_Int passes on and what PutIntOptionIds reports. A new row must
// fill exactly one of them.
struct PutRow {
    const char* name;
    PutFn put;           // null: the value goes unchanged to the option below
    unsigned option = 0; // the option id that the name stands for
};

// A name that stands for an option id: put_Int hands the value to put_Option.
constexpr PutRow setsOption(const char* name, unsigned option) {
    // The null handler is the mark that both put_Int and PutIntOptionIds test, so option rows need
    // no flag of their own.
    return {name, nullptr, option};
}

// Transport feature bits tested here.

constexpr unsigned kMaxIndex = 0xFFFFFF; // the index bits of an indexed option id

// Without a model this gives 0, so a test for a required flag fails and the feature counts as not
// implemented. A test for the mono flag then reads as "not mono".
uint64_t mflags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
// Gives 0 without a transport. A caller that has found a feature bit set therefore knows that
// m_cam is not null, which putGainMode relies on.
uint64_t feats(const BaseImpl& d) {
    return d.m_cam ? d.m_cam->GetFeatureFlags() : 0;
}
// Null has two causes, no m_pl or no pipeline inside it, and callers need one check for both.
PipeLineBase* pipe(const BaseImpl& d) {
    return d.m_pl ? d.m_pl->Pipeline() : nullptr;
}
// True only when the gain can vary. Equal limits count as no range, and putAeTime then sends a
// fixed gain.
bool gainRange(const BaseImpl& d) {
    return d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain();
}
// Logged at debug level, unlike the error log of outOfRange: asking for a feature the camera lacks
// is treated as an ordinary answer.
HRESULT notimpl(const char* tag) {
    ZLOG_D("%s: notimpl", tag);
    return ZECAM_E_NOTIMPL;
}
// Both bounds are inclusive in the log text. The caller has already made the test; this only
// reports it and supplies the error code.
HRESULT outOfRange(const char* tag, int value, int low, int high) {
    ZLOG_E("%s: out of range, %d, [%d, %d]", tag, value, low, high);
    return ZECAM_E_INVALIDARG;
}
// A value the typed setter's parameter type cannot hold is refused: narrowed, it would reach the setter
// as another, valid value (65537 as 1).
template <typename T>
bool fits(int v) {
    // The limits are compared as int, so T must be narrower than int: for uint8_t the range is 0
    // to 255, for uint16_t 0 to 65535. With a 32-bit unsigned T the upper limit would turn into -1
    // and no value would pass.
    return v >= static_cast<int>(std::numeric_limits<T>::min()) &&
           v <= static_cast<int>(std::numeric_limits<T>::max());
}
template <typename T>
HRESULT notNarrow(const char* tag, int v) {
    // The range reported is that of the parameter type, not of the feature; the typed setter may
    // accept less.
    return outOfRange(tag, v, static_cast<int>(std::numeric_limits<T>::min()),
                      static_cast<int>(std::numeric_limits<T>::max()));
}

// An indexed option id with an index that no table holds refused by the option's own index check.
unsigned indexedId(unsigned cls, uint32_t index) {
    // Or-ing in a larger index would spill into the class bits above the low 24 and name a
    // different option. 0x1000002 becomes 0xFFFFFF here, as does a negative selector value, since
    // it arrives as a large unsigned number.
    return cls | (index > kMaxIndex ? kMaxIndex : index);
}

// A window member changed on a copy of the current window (0 automatic exposure, 1 white balance,
// 2 black balance; member 0 left, 1 top, 2 width, 3 height). The window is kept as edges, so an offset
// moves one edge and a size moves the far edge from the near one.
template <int window, int member>
HRESULT putWindowMember(BaseImpl& d, int v) {
    // White balance has no meaning on a mono sensor, so this is answered before the window is
    // read. The other two windows have no such test.
    if (window == 1 && (mflags(d) & ZECAM_MODEL_MONO)) return ZECAM_E_NOTIMPL;
    ::RECT r{};
    // The setters take a whole rectangle, so the three members not being set must come from the
    // current one.
    HRESULT hr = window == 0   ? d.get_AEAuxRect(&r)
                 : window == 1 ? d.get_AWBAuxRect(&r)
                               : d.get_ABBAuxRect(&r);
    // Only negative codes are failures; a positive success code such as S_FALSE carries on.
    if (hr < 0) return hr;
    switch (member) {
    case 0:
        // The right edge stays, so the width changes with the offset. From left 100, right 300, an
        // offset of 150 leaves a width of 150. To place a window of a given size, set the offset
        // first and the size after it.
        r.left = v;
        break;
    case 1:
        r.top = v;
        break;
    case 2:
        // Measured from the current left edge: with left at 150, a width of 200 puts right at 350.
        // Setting the width before the offset would give a different window.
        r.right = r.left + v;
        break;
    default:
        r.bottom = r.top + v;
        break;
    }
    // The window is written back in one call, and the typed setter's answer becomes the answer for
    // the name.
    return window == 0 ? d.put_AEAuxRect(&r) : window == 1 ? d.put_AWBAuxRect(&r) : d.put_ABBAuxRect(&r);
}

// A calibration switch is a byte; a value outside one is refused here.
template <unsigned id>
HRESULT putCalibEnable(BaseImpl& d, int v) {
    // The test comes before put_Option, which takes an int and would receive 256 or -1 as it
    // stands.
    if (!fits<uint8_t>(v)) return notNarrow<uint8_t>("putCalibEnable", v);
    return d.put_Option(id, v);
}
// Sets a calibration's status, then starts a calibration of that kind on the running stream.
template <unsigned id>
HRESULT putCalibInit(BaseImpl& d, int v) {
    // The status goes in first so that the run started below finds it set. A success code other
    // than S_OK does not stop the sequence, so repeating the same status can still start a
    // calibration.
    HRESULT hr = d.put_Option(id, v);
    if (hr < 0) return hr;
    // By this point the option call has already succeeded. On a stopped camera the caller gets
    // this error although the status was handed over; only the run is not started.
    if (!d.isStarted()) return ZECAM_E_UNEXPECTED;
    // The id is a template argument, so each instance has one fixed branch. An id other than FFC
    // and DFC falls to FpncOnce, so a fourth kind would need its own case here.
    return id == ZECAM_OPTION_FFC ? d.FfcOnce() : id == ZECAM_OPTION_DFC ? d.DfcOnce() : d.FpncOnce();
}

// One of the three unsharp-mask values (0 strength, 1 radius, 2 threshold); the packed option sets them.
template <int member>
HRESULT putSharpen(BaseImpl& d, int v) {
    static const char* const kTags[] = {"putSharpenStrength", "putSharpenRadius", "putSharpenThreshold"};
    // Inclusive limits, indexed by member: strength 0 to 500, radius 1 to 10, threshold 0 to 255.
    // They also keep each value inside its field of the packed option.
    static const unsigned kLow[] = {0, 1, 0}, kHigh[] = {500, 10, 255};
    ZLOG_D("%s: %d", kTags[member], v);
    // Going unsigned lets the upper limit catch negatives too: -1 becomes 4294967295, which is
    // above every limit.
    const unsigned u = static_cast<unsigned>(v);
    if (u < kLow[member] || u > kHigh[member]) return ZECAM_E_INVALIDARG;
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // These are local copies. The packed option sets all three values, so the two not being
    // changed have to be sent again as they are.
    unsigned strength = d.m_pl->usmStrength, radius = d.m_pl->usmRadius, threshold = d.m_pl->usmThreshold;
    // The reference points at a local copy, not at the pipeline's field; the pipeline changes only
    // through put_Option below.
    unsigned& target = member == 0 ? strength : member == 1 ? radius : threshold;
    // An unchanged value ends here with S_FALSE and put_Option is not called.
    if (target == u) return ZECAM_S_FALSE;
    target = u;
    // Strength fills the low 16 bits, radius starts at bit 16 and threshold at bit 24. Strength
    // 100, radius 2 and threshold 3 give 0x03020064. A threshold of 128 or more sets the top bit,
    // so the int is negative and must be unpacked as unsigned.
    return d.put_Option(ZECAM_OPTION_Sharpen,
                        static_cast<int>(strength | (radius << 16) | (threshold << 24)));
}

// A dynamic-defect threshold (0 dead, 1 hot); the packed option sets both.
template <int which>
HRESULT putDynamicDefect(BaseImpl& d, int v) {
    const char* tag = which == 0 ? "putDynamicDefectDead" : "putDynamicDefectHot";
    ZLOG_D("%s: %d", tag, v);
    // One unsigned comparison covers both ends of 0 to 100, as a negative value becomes a very
    // large one.
    if (static_cast<unsigned>(v) > 100) {
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    }
    // These zeros stand when there is no pipeline. A value of 0 then counts as unchanged, and any
    // other value is sent with its partner at 0.
    unsigned t1 = 0, t2 = 0;
    {
        // Both thresholds are read under one guard, so they belong together. The block ends the
        // guard's life before put_Option is called, and the call does not run under it.
        const auto settings = d.lockSettings();
        if (PipeLineBase* pl = pipe(d)) {
            t1 = pl->Param.defectT1;
            t2 = pl->Param.defectT2;
        }
    }
    unsigned& target = which == 0 ? t1 : t2;
    if (target == static_cast<unsigned>(v)) return ZECAM_S_FALSE;
    target = static_cast<unsigned>(v);
    // The dead threshold takes the upper 16 bits and the hot one the lower: 40 and 60 give
    // 0x0028003C. Swapping the halves would exchange the two meanings without an error.
    return d.put_Option(ZECAM_OPTION_DynamicDefect, static_cast<int>((t1 << 16) | t2));
}

// A region of interest member (0 x, 1 y, 2 width, 3 height) replaced in the current region.
template <int member>
HRESULT putRoiMember(BaseImpl& d, int v) {
    static const char* const kTags[] = {"putOffsetX", "putOffsetY", "putWidth", "putHeight"};
    ZLOG_D("%s: %d", kTags[member], v);
    // The region may not change under a running stream, so this is refused before the current
    // region is looked at.
    if (d.isStarted()) {
        ZLOG_E("%s: started, unexpected", kTags[member]);
        return ZECAM_E_UNEXPECTED;
    }
    if (!d.m_cam || !d.m_pl) return ZECAM_E_UNEXPECTED;
    int fw = 0, fh = 0;
    d.m_pl->BinnedFrameSize(fw, fh);
    const CamRect r = d.m_cam->m_roi;
    // Starts from the current offsets with the full binned frame as the size, which is the right
    // answer when no region has been set.
    unsigned roi[4] = {static_cast<unsigned>(r.left), static_cast<unsigned>(r.top), static_cast<unsigned>(fw),
                       static_cast<unsigned>(fh)};
    // Four zero edges mean that no region is set, not that the region is empty.
    const bool set = r.left || r.top || r.right || r.bottom;
    // The stored size is taken only if it is smaller than the frame in at least one direction. In
    // a 1920 x 1080 frame, edges 100, 50, 740, 530 give offset 100, 50 and size 640 x 480; with no
    // region set the size stays 1920 x 1080.
    if (set && (r.right - r.left < fw || r.bottom - r.top < fh)) {
        roi[2] = static_cast<unsigned>(r.right - r.left);
        roi[3] = static_cast<unsigned>(r.bottom - r.top);
    }
    // Only one member is replaced. In the example above, Width 800 calls put_Roi(100, 50, 800,
    // 480). No range test is made here, and a negative number arrives at put_Roi as a large
    // unsigned one.
    roi[member] = static_cast<unsigned>(v);
    return d.put_Roi(roi[0], roi[1], roi[2], roi[3]);
}

// Two raw codes and six processed formats share one number space. Each is turned into the Raw and
// RGB names and passes through put_Int again, so it gets the same handling as if the caller had
// set those names.
HRESULT putOutputFormat(BaseImpl& d, int v) {
    if (v == 253) return d.put_Int("Raw", -1);
    if (v == 254) return d.put_Int("Raw", 1);
    if (v < 0 || v > 5) return ZECAM_E_INVALIDARG;
    // Raw must be switched off before the format is chosen. If that fails, RGB is left untouched;
    // a success code such as S_FALSE, when Raw was already off, goes on.
    const HRESULT hr = d.put_Int("Raw", 0);
    if (hr < 0) return hr;
    return d.put_Int("RGB", v);
}

HRESULT putOutputFormatStill(BaseImpl& d, int v) {
    const char* tag = "putOutputFormatStill";
    // Still formats need a model with still support; the sum is zero only when neither count is
    // set.
    if (!d.m_model || !d.m_pl || (d.m_model->still + d.m_model->stillnum) == 0) return notimpl(tag);
    // The same codes as putOutputFormat accepts, checked here because they are stored directly.
    // All of them fit the byte used below.
    if (!((v >= 0 && v <= 5) || v == 253 || v == 254)) {
        ZLOG_E("%s: invalidarg, %d", tag, v);
        return ZECAM_E_INVALIDARG;
    }
    // Formats 1, 4 and 5 need a sensor deeper than 8 bits. These model tests answer "not
    // implemented", while a code outside the list is an invalid argument.
    if ((v == 1 || v == 4 || v == 5) && d.m_model->maxbitdepth <= 8) {
        ZLOG_E("%s: notimpl, maxbitdepth = %hhu", tag, static_cast<uint8_t>(d.m_model->maxbitdepth));
        return ZECAM_E_NOTIMPL;
    }
    // Formats 3 and 4 need a mono sensor, so format 4 has to pass both this test and the one for
    // depth.
    if ((v == 3 || v == 4) && !(mflags(d) & ZECAM_MODEL_MONO)) {
        ZLOG_E("%s: notimpl, color sensor", tag);
        return ZECAM_E_NOTIMPL;
    }
    // Choosing the format already in force leaves stillFormatSet as it was; the flag is raised
    // only by an actual change.
    if (d.m_pl->stillFormat == static_cast<uint8_t>(v)) {
        ZLOG_D("%s: sfalse, %d", tag, v);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", tag, v);
    d.m_pl->stillFormat = static_cast<uint8_t>(v);
    d.m_pl->stillFormatSet = true;
    return ZECAM_S_OK;
}

HRESULT putPresetDelete(BaseImpl& d, int v) {
    // The double cast makes a negative index huge, so one comparison with the size rejects both
    // ends, and also every index when the list is empty.
    if (!d.m_pl || static_cast<size_t>(static_cast<unsigned>(v)) >= d.m_pl->presets.size())
        return ZECAM_E_INVALIDARG;
    // Later presets move down by one: deleting index 1 of four turns the old 2 and 3 into 1 and 2.
    // Indexes a caller has kept must be read again.
    d.m_pl->presets.erase(d.m_pl->presets.begin() + v);
    // The list in memory is already shorter here, whatever writeBlob returns.
    return d.m_pl->writeBlob();
}

HRESULT putPresetOverwrite(BaseImpl& d, int v) {
    // The size is compared as a signed 64-bit number, so a negative index passes this line and
    // gets its own answer from the next one.
    if (!d.m_pl || static_cast<int64_t>(d.m_pl->presets.size()) <= v) return ZECAM_E_INVALIDARG;
    // Not a named error code, but negative, so callers that test hr < 0 see a failure.
    if (v < 0) return -1;
    return d.preset_Overwrite(v);
}

HRESULT putExposureAuto(BaseImpl& d, int v) {
    const HRESULT hr = d.put_AutoExpoEnable(static_cast<unsigned>(v));
    // Runs whether or not the setter succeeded, and only while ddrRealtime is 0. Its outcome does
    // not reach the caller, who gets the setter's result.
    if (d.m_pl && d.m_pl->ddrRealtime == 0) d.SetDdrRealtime();
    return hr;
}

HRESULT putAeTime(BaseImpl& d, int v, bool max) {
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // The typed setters take time and gain together, so the stored gain is sent along with the new
    // time. Where the gain cannot vary, 100 is sent instead of the stored value.
    const bool range = gainRange(d);
    if (max) return d.put_MaxAutoExpoTimeAGain(static_cast<unsigned>(v), range ? d.m_pl->aeMaxGain : 100);
    return d.put_MinAutoExpoTimeAGain(static_cast<unsigned>(v), range ? d.m_pl->aeMinGain : 100);
}

HRESULT putAeGain(BaseImpl& d, int v, bool max) {
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // The counterpart of putAeTime: here the stored time goes with the new gain. 70000 is refused,
    // where a plain cast would have set 4464.
    if (!fits<uint16_t>(v)) return notNarrow<uint16_t>(max ? "putAEGainMax" : "putAEGainMin", v);
    const auto gain = static_cast<unsigned short>(v);
    if (max) return d.put_MaxAutoExpoTimeAGain(d.m_pl->aeMaxTime, gain);
    return d.put_MinAutoExpoTimeAGain(d.m_pl->aeMinTime, gain);
}

// The entry comes either from the name or from the selector; both pass through indexedId, so one
// beyond the index bits cannot change the option class.
HRESULT putTimedTrigger(BaseImpl& d, uint32_t entry, int v, bool high) {
    return d.put_Option(indexedId(high ? ZECAM_OPTION_TimedTriggerHigh : ZECAM_OPTION_TimedTriggerLow, entry),
                        v);
}

HRESULT putGainMode(BaseImpl& d, int v) {
    const char* tag = "putGainMode";
    // The feature bit also proves that m_cam is present, which the lines below use without another
    // check.
    if (!(feats(d) & kFeatGainModes) || !d.m_pl) return notimpl(tag);
    if (static_cast<unsigned>(v) >= 4) {
        ZLOG_E("%s: invalidarg, %d", tag, v);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", tag, v);
    // True only when mode 3 is entered or left: 0 to 3 and 3 to 1 count, 1 to 2 does not. Only
    // such a change needs a different pixel format, and with it a restart of the stream.
    const bool hdrChange = (v == 3) != (d.m_cam->m_gainMode == 3);
    if (!d.isStarted() || !hdrChange) return d.m_pl->SetGainMode(static_cast<uint8_t>(v));
    // Checked before anything is stopped, so a call from the wrong thread leaves the stream
    // running.
    HRESULT hr = d.CheckWrongThread(tag);
    if (hr < 0) return hr;
    // The order matters: the stream stops, then mode and pixel format change, then it starts
    // again. Frames are thus not delivered with the new mode and the old format.
    d.stopStep();
    d.m_pl->SetGainMode(static_cast<uint8_t>(v));
    // The HDR mode streams the format the transport names for it; the others the requested one.
    uint8_t format = d.m_gainModePixelFormat;
    if (v == 3) {
        PixelFormatList formats;
        d.m_cam->GetPixelFormats(formats);
        // If the transport lists no format, the requested one stays in use.
        if (formats.count > 0) format = formats.code[0];
    }
    PutPixelFormat(*d.m_pl, format, true);
    hr = d.startStep(true);
    if (hr < 0) return hr;
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

// Searched from the top, and the first match wins, so a repeated name further down would not be
// reached. The table is also searched before the indexed names, the I/O line names and the
// frame-grabber names, and a row here takes precedence over them.
const PutRow kPutRows[] = {
    // Handed to the option handler of the same feature.
    setsOption("ThreadPriority", ZECAM_OPTION_ThreadPriority),
    setsOption("Raw", ZECAM_OPTION_Raw),
    setsOption("BitDepth", ZECAM_OPTION_Bitdepth),
    setsOption("ToneMapping", ZECAM_OPTION_ToneMapping),
    setsOption("TriggerMode", ZECAM_OPTION_TriggerMode),
    setsOption("RGB", ZECAM_OPTION_RGB),
    setsOption("Colormatix", ZECAM_OPTION_Colormatix),
    setsOption("WbGain", ZECAM_OPTION_WbGain),
    setsOption("AEPolicy", ZECAM_OPTION_AEPolicy),
    setsOption("Demosaic", ZECAM_OPTION_Demosaic),
    setsOption("DemosaicVideo", ZECAM_OPTION_DemosaicVideo),
    setsOption("DemosaicStill", ZECAM_OPTION_DemosaicStill),
    setsOption("BlackLevel", ZECAM_OPTION_BlackLevel),
    setsOption("MultiThread", ZECAM_OPTION_Multithread),
    setsOption("DigitalBinning", ZECAM_OPTION_DigitalBinning),
    setsOption("Rotate", ZECAM_OPTION_Rotate),
    setsOption("ConversionGain", ZECAM_OPTION_ConversionGain),
    setsOption("PixelFormat", ZECAM_OPTION_PixelFormat),
    setsOption("DdrDepth", ZECAM_OPTION_DdrDepth),
    setsOption("TecVoltageMax", ZECAM_OPTION_TecVoltageMax),
    setsOption("UpsideDown", ZECAM_OPTION_UpsideDown),
    setsOption("ByteOrder", ZECAM_OPTION_ByteOrder),
    setsOption("AcquisitionFrameRate", ZECAM_OPTION_PreciseFramerate),
    setsOption("Bandwidth", ZECAM_OPTION_Bandwidth),
    setsOption("Reload", ZECAM_OPTION_Reload),
    setsOption("FrontDequeLength", ZECAM_OPTION_FrontDequeLength),
    setsOption("SequencerNumber", ZECAM_OPTION_SequencerNumber),
    setsOption("Denoise", ZECAM_OPTION_Denoise),
    setsOption("Heat", ZECAM_OPTION_Heat),
    setsOption("LowNoise", ZECAM_OPTION_LowNoise),
    setsOption("DumpCfg", ZECAM_OPTION_DumpCfg),
    setsOption("BackDequeLength", ZECAM_OPTION_BackDequeLength),
    setsOption("LightSource", ZECAM_OPTION_LightSource),
    setsOption("Heartbeat", ZECAM_OPTION_Heartbeat),
    setsOption("HighFullwell", ZECAM_OPTION_HighFullwell),
    setsOption("HdrKB", ZECAM_OPTION_HdrKB),
    setsOption("HdrThreshold", ZECAM_OPTION_HdrThreshold),
    setsOption("GigeTimeout", ZECAM_OPTION_GigeTimeout),
    setsOption("OverClock", ZECAM_OPTION_OverClock),
    setsOption("LowPowerConsumption", ZECAM_OPTION_LowPowerConsumption),
    setsOption("AEOverPolicy", ZECAM_OPTION_AEOverPolicy),
    setsOption("ReadoutMode", ZECAM_OPTION_ReadoutMode),
    setsOption("Taillight", ZECAM_OPTION_Taillight),
    setsOption("LensState", ZECAM_OPTION_LensState),
    setsOption("CDS", ZECAM_OPTION_CDS),
    setsOption("ZeroOffset", ZECAM_OPTION_ZeroOffset),
    setsOption("GvcpTimeout", ZECAM_OPTION_GvcpTimeout),
    setsOption("GvcpRetry", ZECAM_OPTION_GvcpRetry),
    setsOption("GvspWaitPercent", ZECAM_OPTION_GvspWaitPercent),
    setsOption("TriggerCancelMode", ZECAM_OPTION_TriggerCancelMode),
    setsOption("MechanicalShutter", ZECAM_OPTION_MechanicalShutter),
    setsOption("BitRange", ZECAM_OPTION_BitRange),
    setsOption("ModeSeqTimestamp", ZECAM_OPTION_ModeSeqTimestamp),
    setsOption("TimedTriggerNum", ZECAM_OPTION_TimedTriggerNum),
    setsOption("VoltageBias", ZECAM_OPTION_VoltageBias),
    setsOption("LineLength", ZECAM_OPTION_LineLength),
    setsOption("BlackLevelAutoAdjust", ZECAM_OPTION_BlackLevelAutoAdjust),
    setsOption("AntiBlooming", ZECAM_OPTION_AntiBlooming),
    setsOption("DeviceScanType", ZECAM_OPTION_DeviceScanType),
    setsOption("OperationMode", ZECAM_OPTION_OperationMode),
    setsOption("TDITriggerMode", ZECAM_OPTION_TDITriggerMode),
    setsOption("TDIStage", ZECAM_OPTION_TDIStage),
    setsOption("FrameInterval", ZECAM_OPTION_FrameInterval),
    setsOption("UsmSelect", ZECAM_OPTION_UsmSelect),
    {"Binning",
     [](BaseImpl& d, int v) -> HRESULT {
         NameList values;
         if (d.m_cam) d.m_cam->GetBinValues(values);
         // An empty list, also the result of a missing transport, means that the feature does not
         // exist. The value is a position in this list, not a binning factor: with three entries,
         // 0 to 2 are accepted.
         if (values.count == 0) return ZECAM_E_NOTIMPL;
         if (v < 0 || v >= values.count) return ZECAM_E_INVALIDARG;
         return d.put_Binning(values.name[v], nullptr);
     }},
    {"BinningMode",
     [](BaseImpl& d, int v) -> HRESULT {
         NameList values, methods;
         if (d.m_cam) {
             d.m_cam->GetBinValues(values);
             d.m_cam->GetBinMethods(methods);
         }
         // Support is judged by the list of values but the index by the list of methods. A camera
         // with binning values and no methods therefore answers every number with an invalid
         // argument.
         if (values.count == 0) return ZECAM_E_NOTIMPL;
         if (v < 0 || v >= methods.count) return ZECAM_E_INVALIDARG;
         return d.put_Binning(nullptr, methods.name[v]);
     }},
    {"Preset", [](BaseImpl& d, int v) -> HRESULT { return putPreset(d, v); }},
    {"ISP",
     [](BaseImpl& d, int v) -> HRESULT {
         ZLOG_D("%s: %d", "putISP", v);
         return d.put_Option(ZECAM_OPTION_ISP, v);
     }},

    // Image and exposure.
    {"AETimeMax", [](BaseImpl& d, int v) { return putAeTime(d, v, true); }},
    {"AETimeMin", [](BaseImpl& d, int v) { return putAeTime(d, v, false); }},
    {"AEGainMax", [](BaseImpl& d, int v) { return putAeGain(d, v, true); }},
    {"AEGainMin", [](BaseImpl& d, int v) { return putAeGain(d, v, false); }},
    {"AEOffsetX", putWindowMember<0, 0>},
    {"AEOffsetY", putWindowMember<0, 1>},
    {"AEWidth", putWindowMember<0, 2>},
    {"AEHeight", putWindowMember<0, 3>},
    {"AWBOffsetX", putWindowMember<1, 0>},
    {"AWBOffsetY", putWindowMember<1, 1>},
    {"AWBWidth", putWindowMember<1, 2>},
    {"AWBHeight", putWindowMember<1, 3>},
    {"ABBOffsetX", putWindowMember<2, 0>},
    {"ABBOffsetY", putWindowMember<2, 1>},
    {"ABBWidth", putWindowMember<2, 2>},
    {"ABBHeight", putWindowMember<2, 3>},
    {"ExposureAuto", putExposureAuto},
    {"ExposureTime", [](BaseImpl& d, int v) { return d.put_ExpoTime(static_cast<unsigned>(v)); }},
    {"AETarget",
     [](BaseImpl& d, int v) {
         // The limit is 0 to 65535 although the value is passed on as unsigned, so a negative
         // number is refused here and does not reach the setter as a huge target.
         if (!fits<uint16_t>(v)) return notNarrow<uint16_t>("putAETarget", v);
         return d.put_AutoExpoTarget(static_cast<unsigned>(v));
     }},
    {"Gain",
     [](BaseImpl& d, int v) {
         if (!fits<uint16_t>(v)) return notNarrow<uint16_t>("putGain", v);
         return d.put_ExpoAGain(static_cast<unsigned short>(v));
     }},
    {"Hue", [](BaseImpl& d, int v) { return d.put_Hue(v); }},
    {"Saturation", [](BaseImpl& d, int v) { return d.put_Saturation(v); }},
    {"Brightness", [](BaseImpl& d, int v) { return d.put_Brightness(v); }},
    {"Contrast", [](BaseImpl& d, int v) { return d.put_Contrast(v); }},
    {"Gamma", [](BaseImpl& d, int v) { return d.put_Gamma(v); }},
    {"Chrome", [](BaseImpl& d, int v) { return d.put_Chrome(v); }},
    {"Negative", [](BaseImpl& d, int v) { return d.put_Negative(v); }},
    {"HFlip", [](BaseImpl& d, int v) { return d.put_HFlip(v); }},
    {"ReverseX", [](BaseImpl& d, int v) { return d.put_HFlip(v); }},
    {"VFlip", [](BaseImpl& d, int v) { return d.put_VFlip(v); }},
    {"ReverseY", [](BaseImpl& d, int v) { return d.put_VFlip(v); }},
    {"HZ", [](BaseImpl& d, int v) { return d.put_HZ(v); }},
    setsOption("AEThreshold", ZECAM_OPTION_AEThreshold),
    setsOption("AEDampTime", ZECAM_OPTION_AEDampTime),
    setsOption("AEDampGain", ZECAM_OPTION_AEDampGain),
    setsOption("AEThldTrigger", ZECAM_OPTION_AEThldTrigger),
    setsOption("AEPeak", ZECAM_OPTION_AEPeak),
    setsOption("AETrigger", ZECAM_OPTION_AETrigger),
    setsOption("AwbContinuous", ZECAM_OPTION_AwbContinuous),
    setsOption("AntiShutter", ZECAM_OPTION_AntiShutter),
    setsOption("Linear", ZECAM_OPTION_Linear),
    setsOption("DefectPixel", ZECAM_OPTION_DefectPixel),
    setsOption("DefectSw", ZECAM_OPTION_DefectSw),
    {"DynamicDefectDead", putDynamicDefect<0>},
    {"DynamicDefectHot", putDynamicDefect<1>},
    {"FFCEnable", putCalibEnable<ZECAM_OPTION_FFC>},
    {"DFCEnable", putCalibEnable<ZECAM_OPTION_DFC>},
    {"FPNCEnable", putCalibEnable<ZECAM_OPTION_FPNC>},
    {"FFCInit", putCalibInit<ZECAM_OPTION_FFC>},
    {"DFCInit", putCalibInit<ZECAM_OPTION_DFC>},
    {"FPNCInit", putCalibInit<ZECAM_OPTION_FPNC>},
    {"SharpenStrength", putSharpen<0>},
    {"SharpenRadius", putSharpen<1>},
    {"SharpenThreshold", putSharpen<2>},
    setsOption("PseudoColorStart", ZECAM_OPTION_PseudoColorStart),
    setsOption("PseudoColorEnd", ZECAM_OPTION_PseudoColorEnd),
    setsOption("PseudoColorEnable", ZECAM_OPTION_PseudoColorEnable),
    {"OutputFormat", putOutputFormat},
    {"OutputFormatStill", putOutputFormatStill},
    {"PresetDelete", putPresetDelete},
    {"PresetOverwrite", putPresetOverwrite},
    setsOption("Factory", ZECAM_OPTION_Factory),

    // Device and acquisition.
    {"Speed",
     [](BaseImpl& d, int v) {
         if (!fits<uint16_t>(v)) return notNarrow<uint16_t>("putSpeed", v);
         return d.put_Speed(static_cast<unsigned short>(v));
     }},
    {"Mode", [](BaseImpl& d, int v) { return d.put_Mode(v); }},
    {"RealTime", [](BaseImpl& d, int v) { return d.put_RealTime(v); }},
    {"Pause", [](BaseImpl& d, int v) { return d.pause(v != 0); }},
    setsOption("Flush", ZECAM_OPTION_Flush),
    setsOption("DeviceReset", ZECAM_OPTION_DeviceReset),
    setsOption("ResetSensor", ZECAM_OPTION_ResetSensor),
    setsOption("Framerate", ZECAM_OPTION_Framerate),
    setsOption("NoFrameTimeout", ZECAM_OPTION_NoFrameTimeout),
    setsOption("NoPacketTimeout", ZECAM_OPTION_NoPacketTimeout),
    setsOption("CallbackThread", ZECAM_OPTION_CallbackThread),
    setsOption("Histogram", ZECAM_OPTION_Histogram),
    setsOption("ImagePtrRaw", ZECAM_OPTION_ImagePtrRaw),
    setsOption("ImagePtrBoth", ZECAM_OPTION_ImagePtrBoth),
    setsOption("TECEnable", ZECAM_OPTION_TECEnable),
    setsOption("TECTarget", ZECAM_OPTION_TECTarget),
    setsOption("Fan", ZECAM_OPTION_Fan),
    {"EventHardwareSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         if (!(mflags(d) & kModelHwEvents)) return notimpl("putEventHardwareSelector");
         // Stored without a range test. It is used when EventHardware is set without a number in
         // the name, and indexedId limits it at that point.
         d.m_selectedHwEvent = v;
         return ZECAM_S_OK;
     }},
    setsOption("SequencerMode", ZECAM_OPTION_SequencerMode),
    {"SequencerSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         const char* tag = "putSequencerSelector";
         // The range is tested before the feature, so 0 is an invalid argument even on a camera
         // without a sequencer.
         if (v < 1 || v > 255) return outOfRange(tag, v, 1, 255);
         if (!(feats(d) & kFeatSequencer)) return notimpl(tag);
         ZLOG_D("%s: %d", tag, v);
         // Only remembered; nothing is sent. SequencerExposureTime and SequencerGain use it when
         // the name carries no number.
         d.m_selectedSequencer = v;
         return ZECAM_S_OK;
     }},
    {"TimedTriggerSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         const char* tag = "putTimedTriggerSelector";
         if (!(feats(d) & kFeatTimedTrigger)) return notimpl(tag);
         // Only negatives are refused here; an upper limit is left to the option that later
         // receives the index.
         if (v < 0) {
             ZLOG_E("%s: invalidarg, %d", tag, v);
             return ZECAM_E_INVALIDARG;
         }
         ZLOG_D("%s: %d", tag, v);
         d.m_selectedTimedTrigger = v;
         return ZECAM_S_OK;
     }},
    setsOption("ResetSeqTimestamp", ZECAM_OPTION_ResetSeqTimestamp),
    setsOption("MotorNumber", ZECAM_OPTION_MotorNumber),
    {"FilterWheelSlot",
     [](BaseImpl& d, int v) {
         // Without a wheel the answer is given here and put_Option is not called.
         return d.m_filterWheel ? d.put_Option(ZECAM_OPTION_FilterWheelSlot, v) : ZECAM_E_NOTIMPL;
     }},
    {"FilterWheelPosition",
     [](BaseImpl& d, int v) {
         return d.m_filterWheel ? d.put_Option(ZECAM_OPTION_FilterWheelPosition, v) : ZECAM_E_NOTIMPL;
     }},
    // The wheel answers its speed setter itself (the filter wheel has none: 0x80004001).
    {"FilterWheelSpeed",
     [](BaseImpl& d, int v) -> HRESULT {
         if (!d.m_filterWheel) return ZECAM_E_NOTIMPL;
         ZLOG_D("%s: %d", "putFilterWheelSpeed", v);
         return d.m_filterWheel->SetSpeed(v);
     }},
    setsOption("FocusPos", ZECAM_OPTION_FocusPos),
    setsOption("AfMode", ZECAM_OPTION_AfMode),
    setsOption("TestPattern", ZECAM_OPTION_TestPattern),
    setsOption("GlobalReset", ZECAM_OPTION_GlobalReset),
    setsOption("DigitalGain", ZECAM_OPTION_DigitalGain),
    setsOption("HdrGain", ZECAM_OPTION_HdrGain),
    setsOption("ExposurePreDelay", ZECAM_OPTION_ExposurePreDelay),
    setsOption("ExposurePostDelay", ZECAM_OPTION_ExposurePostDelay),
    setsOption("LinePreDelay", ZECAM_OPTION_LinePreDelay),
    setsOption("LinePostDelay", ZECAM_OPTION_LinePostDelay),
    setsOption("LowPowerExpoTime", ZECAM_OPTION_LowPowerExpoTime),
    setsOption("ScanDirection", ZECAM_OPTION_ScanDirection),
    setsOption("Lane", ZECAM_OPTION_Lane),
    setsOption("UserSet", ZECAM_OPTION_UserSet),
    {"LineSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         const unsigned lines = d.m_model ? d.m_model->ioctrol : 0;
         if (lines == 0 || !d.m_io) return ZECAM_E_NOTIMPL;
         ZLOG_D("%s: %d", "putLineSelector", v);
         if (v < 0 || static_cast<unsigned>(v) >= lines) {
             ZLOG_E("%s: invalidarg", "putLineSelector");
             return ZECAM_E_INVALIDARG;
         }
         d.m_selectedLine = v;
         return ZECAM_S_OK;
     }},
    setsOption("ZeroPadding", ZECAM_OPTION_ZeroPadding),
    {"ShutterTrigger",
     [](BaseImpl& d, int v) -> HRESULT {
         if (!d.m_pl) return ZECAM_E_UNEXPECTED;
         if (!fits<uint8_t>(v)) return notNarrow<uint8_t>("putShutterTrigger", v);
         const auto mode = static_cast<uint8_t>(v);
         // Compared only after the byte check above; a value such as 256 would otherwise match a
         // stored 0.
         if (d.m_pl->shutterVariant == mode) {
             ZLOG_D("%s: sfalse", "putShutterTrigger");
             return ZECAM_S_FALSE;
         }
         ZLOG_D("%s: %d", "putShutterTrigger", v);
         ZLOG_D("%s: %hhu", "SetShutterTrigger", mode);
         d.m_pl->shutterVariant = mode;
         return ZECAM_S_OK;
     }},
    {"GainMode", putGainMode},
    setsOption("DefectHw", ZECAM_OPTION_DefectHw),
    setsOption("FpncHw", ZECAM_OPTION_FpncHw),
    setsOption("DfcHw", ZECAM_OPTION_DfcHw),
    setsOption("FfcHw", ZECAM_OPTION_FfcHw),
    {"OffsetX", putRoiMember<0>},
    {"OffsetY", putRoiMember<1>},
    {"Width", putRoiMember<2>},
    {"Height", putRoiMember<3>},
};

} // namespace

// Looks a name up in stages: the table, the indexed names, the I/O line commands, the
// frame-grabber names, and last the read-only names. The first stage that knows the name decides
// the result, even when that is an error, and later stages are not tried.
HRESULT BaseImpl::put_Int(const char* name, int value) {
    const char* tag = "put_Int";
    if (!name) return ZECAM_E_INVALIDARG;
    if (!*name) {
        ZLOG_E("%s: invalidarg, %s", tag, name);
        return ZECAM_E_INVALIDARG;
    }
    for (const PutRow& row : kPutRows)
        if (FoldEqual(row.name, name)) return row.put ? row.put(*this, value) : put_Option(row.option, value);

    // Filled in by the matchers below. digits tells whether the name carried its own number; if
    // not, the value remembered by the matching selector is used. With sequencer 7 selected, a
    // plain SequencerGain addresses index 7.
    uint32_t index = 0;
    bool digits = false;
    auto indexed = [&](const char* stem) { return FeatureIndexed(stem, name, true, &index, &digits); };
    if (indexed("SequencerExposureTime"))
        return put_Option(indexedId(ZECAM_OPTION_SequencerExposureTime, digits ? index : m_selectedSequencer),
                          value);
    if (indexed("SequencerGain"))
        return put_Option(indexedId(ZECAM_OPTION_SequencerGain, digits ? index : m_selectedSequencer), value);
    if (indexed("EventHardware"))
        return put_Option(indexedId(ZECAM_OPTION_EventHardware, digits ? index : m_selectedHwEvent), value);
    if (indexed("TimedTriggerHigh"))
        return putTimedTrigger(*this, digits ? index : m_selectedTimedTrigger, value, true);
    if (indexed("TimedTriggerLow"))
        return putTimedTrigger(*this, digits ? index : m_selectedTimedTrigger, value, false);
    // Motors have no selector, so the index is used as the matcher left it, without looking at
    // digits.
    if (indexed("MotorPos")) return put_Option(indexedId(ZECAM_OPTION_MotorPos, index), value);

    // The line number goes to IoControl as it is and not through indexedId, since it is a separate
    // argument there and shares no bits with the command code.
    if (const IoLineCommand* c = FindIoLineCommand(name, true, &index, &digits))
        return IoControl(digits ? index : static_cast<unsigned>(m_selectedLine), c->code, value, nullptr);

    if (FeatureHasPrefix("FrameGrabber:", name)) {
        // The frame-grabber rows share the two model bits that also mark them as having no bandwidth.
        if (!(mflags(*this) & kModelNoBandwidth) || !m_cam) return ZECAM_E_NOTIMPL;
        // The whole name is passed on, prefix included.
        return m_cam->bPutFrameGrabberInt(name, value);
    }
    // A known name that cannot be written is told apart from an unknown one: this gives "not
    // implemented" with a debug log, the end of the function an invalid argument with an error
    // log.
    if (IsReadOnlyFeature(name)) {
        ZLOG_D("%s: notimpl, %s", tag, name);
        return ZECAM_E_NOTIMPL;
    }
    ZLOG_E("%s: invalidarg, %s", tag, name);
    return ZECAM_E_INVALIDARG;
}

// Collects the ids from the option rows in table order, without removing repeats. Options that are
// reached through a handler, such as ISP or the calibration switches, are not included, nor are
// the indexed ones that put_Int builds itself.
std::vector<unsigned> PutIntOptionIds() {
    std::vector<unsigned> ids;
    for (const PutRow& row : kPutRows)
        if (!row.put) ids.push_back(row.option);
    return ids;
}

} // namespace zecam
