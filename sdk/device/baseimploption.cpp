// The option dispatch: put_Option and get_Option by option id, and the operations that are shortcuts
// through it (bit depth, pixel format).
//
// An id is plain (1..150), extended (0x1001..0x1011), indexed (a class in bits 24-31, an index in bits
// 0-23) or the single internal black level 0x80000015. Plain and extended ids are one table row each;
// a row without a setter is invalid on put unless it is marked read only (0x80004001), a row without a
// reader is invalid on get. A reader runs its support check first (0x80004001 even with a null
// location), then the null check (0x80004003), then reads.
#include "device/baseimpl.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "device/ifilterwheel.h"
#include "device/optionhandlers.h"
#include "device/optiontables.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/calibcontrol.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"
#include "pixel/lutupdate.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "settings/preset.h"
#include "usb/cam.h"
#include "usb/cusb.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace zecam {

namespace {

using PutFn = HRESULT (*)(BaseImpl&, int);
using GetFn = HRESULT (*)(BaseImpl&, int*);

// Both function slots are plain function pointers, so a row can hold a captureless lambda or a
// named handler, and the tables stay constexpr. A handler receives the device as its argument and
// must take all of its state from there.
struct OptionRow {
    unsigned id; // 0: the id names no option
    PutFn put;   // null: invalid, or read only when readOnly is set
    GetFn get;   // null: no reading
    // Consulted only when put is null, where it picks between two refusals: not implemented when
    // set, invalid argument when clear. On a row that has a setter it has no effect on the
    // dispatch.
    bool readOnly;
};

// Transport feature bits tested by the dispatch itself.

constexpr unsigned kOptionClassMask = 0xFF000000u; // the class of an indexed id; the index is below

// An exclusive limit, so motor indexes 0 to 20 pass it. The length of the controller's position
// list is tested as well, and the smaller of the two limits decides.
constexpr unsigned kMaxMotors = 21;
// An inclusive limit: positions run from 1 to 702, so 702 passes and 703 is refused.
constexpr int kMaxMotorPos = 702;

// Without a model the answer is 0, so a test for a set flag fails and the option reads as
// unsupported. The rows lean on the reverse too: once a flag has tested as set, m_model is known
// to be non-null and may be dereferenced without another check.
uint64_t mflags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
// Works like mflags for the camera object: 0 without a camera, so a set feature bit also proves
// that m_cam is non-null. Rows that test a feature first call straight through d.m_cam afterwards
// for that reason.
uint64_t feats(const BaseImpl& d) {
    return d.m_cam ? d.m_cam->GetFeatureFlags() : 0;
}
// Setters use this to decide whether a new value is also sent to the camera or just kept in the
// controller. It looks at the controller and its streaming flag and says nothing about m_cam.
bool isLive(const BaseImpl& d) {
    return d.m_pl && d.m_pl->streaming;
}
// Null stands for two states at once, no controller or a controller without a pipeline. Callers
// can't tell them apart and handle both with one branch, either an error or a default reading.
PipeLineBase* pipe(const BaseImpl& d) {
    return d.m_pl ? d.m_pl->Pipeline() : nullptr;
}
// Without a model the flags are 0, so the device counts as colour and the colour options get past
// this test. The rows therefore check the controller separately.
bool isMono(const BaseImpl& d) {
    return (mflags(d) & ZECAM_MODEL_MONO) != 0;
}
bool isNet(const BaseImpl& d) {
    return (mflags(d) & kModelNetwork) != 0;
}
// The flag test has to come first: it fails when there is no model, which keeps the dereference of
// m_model on the right from running on null.
bool hasTecVoltage(const BaseImpl& d) {
    return (mflags(d) & ZECAM_MODEL_TEC) && d.m_model->tecvoltagemax;
}

// The support check and the null check of a reading.
HRESULT need(bool supported, const int* value) {
    // The support condition is worked out by the caller before this function runs, so that
    // expression must itself cope with missing objects. This is why rows write conditions such as
    // "m_pl != nullptr" or a flag test that yields 0 without a model.
    if (!supported) return ZECAM_E_NOTIMPL;
    // Callers write "if (HRESULT hr = need(...)) return hr;", so success has to be zero for them
    // to go on. After that test both the support condition and a usable location are established,
    // and the rest of the reader may rely on them.
    return value ? ZECAM_S_OK : ZECAM_E_POINTER;
}
// Writes without a null check, so the location must already have been tested through need,
// fromPipe or an explicit comparison. Returning the status lets a reader finish in a single return
// statement.
HRESULT answer(int* value, int v) {
    *value = v;
    return ZECAM_S_OK;
}
// A reading of the pipeline object (0x8000ffff without one).
template <typename F>
HRESULT fromPipe(const BaseImpl& d, int* value, F read) {
    // Tested before the lock is taken and before the pipeline is looked up, so a null location
    // answers 0x80004003 even on a device without a pipeline.
    if (!value) return ZECAM_E_POINTER;
    // Held until the function returns, so fetching the pipeline pointer and reading from it happen
    // under one hold of the settings lock. The read callback therefore runs with the lock held and
    // should stay short.
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipe(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    *value = read(*pl);
    return ZECAM_S_OK;
}
// The shared refusal of setters whose feature is absent. It logs at debug level, not as an error,
// because asking a model for something it lacks is an ordinary outcome; readers give the same code
// through need without logging.
HRESULT putNotimpl(const char* tag) {
    ZLOG_D("%s: notimpl", tag);
    return ZECAM_E_NOTIMPL;
}
// Only reports and returns the code; the comparison is the caller's, so the limits passed here
// must match the ones tested there. For example, an auto-exposure threshold of 16 logs "16, [2,
// 15]" and answers invalid argument.
HRESULT rangeError(const char* tag, int value, int low, int high) {
    ZLOG_E("%s: out of range, %d, [%d, %d]", tag, value, low, high);
    return ZECAM_E_INVALIDARG;
}
// Recomputes the lookup tables after a parameter they depend on has changed. The controller's
// 8-bit pipeline is looked at first and the 16-bit one only if that is null; with neither present
// nothing happens.
void rebuild(PlBase& b) {
    if (b.pl8)
        UpdateAllLuts8(*b.pl8, false);
    else if (b.pl16)
        UpdateAllLuts16(*b.pl16, false);
}
// A value of the pipeline's settings block written under the settings lock and the exposure lock
// (0x8000ffff without a pipeline).
template <typename F>
HRESULT toPipe(BaseImpl& d, F write) {
    // The settings lock is taken first and the exposure lock inside it. Code that needs both must
    // keep this order, since taking them the other way round on another thread could deadlock.
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipe(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    {
        // The narrower scope releases the exposure lock as soon as the write is done. Both locks
        // are gone when toPipe returns, so a caller that then talks to the camera does so without
        // holding either of them.
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        write(*pl);
    }
    return ZECAM_S_OK;
}
// A setter of the controller under the settings lock; 1 (already in force) reads as success, as the
// option interface answers.
template <typename F>
HRESULT viaPl(BaseImpl& d, F set) {
    // A missing controller is reported before the lock is taken. Range checks belong to the
    // calling row and run earlier still, so a value out of range is refused as such even on a
    // device without a controller.
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    const auto settings = d.lockSettings();
    const HRESULT hr = set(*d.m_pl);
    // Negative codes pass through and everything else becomes 0. Rows that don't go through here,
    // such as the timeouts or the test pattern, do hand S_FALSE to the caller for an unchanged
    // value, so moving a row to or from this helper changes what the application sees.
    return hr < 0 ? hr : ZECAM_S_OK;
}
// A pseudo-colour end (start or end of the two-colour blend), 0xBBGGRR, handed to the controller's
// setter (stored with bit 31 marking it set, palette rebuilt). Reading an end never set answers
// 0x80004001.
HRESULT putPseudoEnd(BaseImpl& d, const char* tag, HRESULT (PlBase::*set)(uint32_t), int v) {
    ZLOG_D("%s: %u", tag, static_cast<unsigned>(v));
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // The setter comes in as a member pointer, so one function serves both ends of the blend. It
    // is called without taking the settings lock here, unlike the setters that go through viaPl.
    return (d.m_pl->*set)(static_cast<uint32_t>(v));
}
// The member pointer picks which end is read, so both rows share the checks. The null test comes
// first, then the missing pipeline, then the test for an end that was never set.
HRESULT getPseudoEnd(const BaseImpl& d, uint32_t PLParamT::*end, int* v) {
    if (!v) return ZECAM_E_POINTER;
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipe(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    // Bit 31 is what separates a stored black (0x80000000) from a colour never chosen (0), which
    // the 24 colour bits alone could not do.
    if (!(pl->Param.*end & 0x80000000u)) return ZECAM_E_NOTIMPL;
    // Strips the marker again, so the caller gets back a plain colour: a stored 0x80FF8000 reads
    // as 0x00FF8000.
    return answer(v, static_cast<int>(pl->Param.*end & 0xFFFFFF));
}
// A camera delay: sent, stored on success.
HRESULT putDelay(BaseImpl& d, const char* tag, int value, uint32_t Cam::*field,
                 HRESULT (Cam::*send)(uint32_t)) {
    ZLOG_D("%s: %u", tag, static_cast<unsigned>(value));
    // The feature test already implies a camera, because feats answers 0 without one. No range is
    // checked here; the value goes to the camera as an unsigned number.
    if (!(feats(d) & kFeatDelays) || !d.m_cam) return ZECAM_E_NOTIMPL;
    const HRESULT hr = (d.m_cam->*send)(static_cast<uint32_t>(value));
    if (hr < 0) return hr;
    // Stored only after the camera has taken the value, because the matching readers answer from
    // this field and never ask the camera. Storing it earlier would let a refused delay show up as
    // the current one.
    d.m_cam->*field = static_cast<uint32_t>(value);
    return ZECAM_S_OK;
}
// The three calibration kinds: the state word (low byte 0 no table, 1 on, 2 loaded but off; while a
// calibration runs bits 16-23 the frames to average, bits 8-15 the frames taken).
int calibState(const CalibKind& k) {
    // A worked case: a table that is loaded but switched off gives 2. If a new calibration is
    // running with 16 frames to average and 5 taken, the word becomes 2 | 0x100000 | 0x500 =
    // 0x100502. The fields stay apart only while the count of taken frames fits in 8 bits.
    int word = k.Ready ? (k.Enable ? 1 : 2) : 0;
    if (k.Accum) word |= (k.frames() << 16) | (k.count() << 8);
    return word;
}
// Shared by the three calibration setters, which differ only in the kind and the log tag. The
// value is handed on unchecked as an unsigned word, so its meaning and its limits are those of
// SetCalibStatus.
HRESULT setCalib(BaseImpl& d, const char* tag, CalibFile kind, int value) {
    ZLOG_D("%s: %d", tag, value);
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    return SetCalibStatus(*d.m_pl, kind, static_cast<uint32_t>(value));
}
// The calibration member is a template argument and not a function argument, so each instantiation
// has exactly the GetFn signature and can stand in a table row directly.
template <CalibKind PipeLineBase::*kind>
HRESULT getCalib(BaseImpl& d, int* v) {
    return fromPipe(d, v, [](PipeLineBase& pl) { return calibState(pl.*kind); });
}

// The lane selector of a reading: 0xFF in bits 24-31 asks for the number of lanes, 0xFE with i in bits
// 0-7 for lane i, anything else for the current lane.
HRESULT getLane(BaseImpl& d, int* v) {
    LaneList lanes;
    if (d.m_cam) d.m_cam->GetLaneList(lanes);
    // Support is judged by the camera's lane list, so it has to be fetched before the check. An
    // empty list means the option doesn't exist on this device.
    if (HRESULT hr = need(lanes.count != 0, v)) return hr;
    // The location is an input as well as an output: the caller has to put a selector, or some
    // harmless value such as 0, into it before the call. It can be read here because need has
    // already refused a null pointer.
    const uint32_t selector = static_cast<uint32_t>(*v);
    if ((selector >> 24) == 0xFF) return answer(v, lanes.count);
    if ((selector >> 24) == 0xFE) {
        const unsigned i = selector & 0xFF;
        // The index is held against the list's count and against 8, the limit used for the array,
        // so a larger count can't lead past it. An index beyond the list answers not implemented,
        // not invalid argument. For example, 0xFE000002 asks for entry 2 and needs at least three
        // lanes.
        if (i >= lanes.count || i >= 8) return ZECAM_E_NOTIMPL;
        return answer(v, lanes.lane[i]);
    }
    // This is the index that the setter stores, whereas the 0xFE form answers a list entry. With a
    // list of 1, 2, 4 and index 1 in force, a plain reading gives 1 and the selector 0xFE000001
    // gives 2.
    return answer(v, d.m_pl->lane);
}

// The camera-side network command that switches a calibration in the camera (16-byte record).
HRESULT vendorCommand(BaseImpl& d, const char* tag, uint32_t command) {
    if (!isNet(d)) return putNotimpl(tag);
    // Zeroed as a whole because only the first four bytes are filled below; the other twelve go
    // out as zeros.
    uint8_t record[16] = {};
    // Copied in the byte order of the host. The record then travels through the device's general
    // writePtr under the "vendor" key, so no separate transport path is needed.
    std::memcpy(record, &command, 4);
    return d.writePtr("vendor", record, sizeof record);
}

// Reading of the precise frame-rate limits: only while started or on models live from the first open.
HRESULT getPreciseLimit(BaseImpl& d, int* v, bool max) {
    // Passing this check proves a model, since the flag can't be set without one. Both limits
    // share the function, so they answer not implemented, null location and wrong state in the
    // same order.
    if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) != 0, v)) return hr;
    if (!d.isStarted() && !(mflags(d) & kModelNonUsbTransport)) {
        ZLOG_E(max ? "%s: unexpected, max precise framerate" : "%s: unexpected, min precise framerate",
               "get_Option");
        return ZECAM_E_UNEXPECTED;
    }
    uint32_t mn = d.m_cam->GetMinPreciseFrameRate();
    // A minimum of 0 is lifted to 1, and this happens before the maximum is worked out, because
    // the maximum is compared with the corrected value.
    if (!mn) mn = 1;
    if (!max) return answer(v, static_cast<int>(mn));
    const uint32_t mx = d.m_cam->GetMaxPreciseFrameRate();
    // Keeps the range from being empty or reversed: the maximum is at least one above the minimum.
    // If the camera reports 0 for both, the minimum reads 1 and the maximum 2.
    const int r = static_cast<int>(mx > mn ? mx : mn + 1);
    ZLOG_D("%s: max precise framerate, %d", "get_Option", r);
    return answer(v, r);
}

// ---- The plain table, ids 1..150 (index id - 1). ----
constexpr unsigned kPlainFirst = 1;
// A row's place is its id minus one, so rows can't be reordered and an id without an option keeps
// a placeholder row. A setter or reader returns the code the application gets; the dispatch adds
// nothing to it. Longer setters live in the options namespace, shorter ones are written in place.
constexpr OptionRow kPlain[] = {
    {ZECAM_OPTION_NoFrameTimeout,
             [](BaseImpl& d, int v) -> HRESULT {
                 // Accepts 0, 1 and anything from 500 up; negative values and 2 to 499 are
                 // refused. So 1 is valid and 499 is not, and the two small values must not be
                 // folded into the range test.
                 if (v < 0 || (v >= 2 && v < 500)) {
                     ZLOG_E("%s: invalidarg, %d", "putNoFrameTimeout", v);
                     return ZECAM_E_INVALIDARG;
                 }
                 // An unchanged value answers S_FALSE and is not stored again. The cast is
                 // harmless here because negative values were refused above.
                 if (d.m_noFrameTimeout == static_cast<uint32_t>(v)) {
                     ZLOG_D("%s: sfalse, %d", "putNoFrameTimeout", v);
                     return ZECAM_S_FALSE;
                 }
                 ZLOG_D("%s: %d", "putNoFrameTimeout", v);
                 d.m_noFrameTimeout = static_cast<uint32_t>(v);
                 return ZECAM_S_OK;
             },
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need(true, v)) return hr;
                 return answer(v, static_cast<int>(d.m_noFrameTimeout.load()));
             },
             false},
    {ZECAM_OPTION_ThreadPriority, options::putThreadPriority,
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                 return answer(v, d.m_pl->threadPriority.load());
             },
             false},
    {0, nullptr, nullptr, false}, // 3: no option
    {ZECAM_OPTION_Raw, options::putRaw,
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need(d.m_cfg != nullptr, v)) return hr;
                 // Two configuration flags make one reading of three values: 0 when raw is off, 1
                 // when it is on, and -1 when raw2 is set as well. raw2 has no influence while raw
                 // is off.
                 return answer(v, d.m_cfg->raw ? (d.m_cfg->raw2 ? -1 : 1) : 0);
             },
             false},
    {ZECAM_OPTION_Histogram,
             [](BaseImpl& d, int v) -> HRESULT {
                 ZLOG_D("%s: %d", "putHistogram", v);
                 // Any nonzero value is stored as 1, so the reading answers 0 or 1 and not the
                 // number that was written.
                 d.m_histogramKind = v != 0 ? 1 : 0;
                 return ZECAM_S_OK;
             },
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need(true, v)) return hr;
                 return answer(v, d.m_histogramKind);
             },
             false},
    {ZECAM_OPTION_Bitdepth, options::putBitdepth,
             [](BaseImpl& d, int* v) -> HRESULT {
                 // A model whose samples never exceed 8 bits has nothing to switch, so it counts
                 // as unsupported and not as permanently off.
                 if (HRESULT hr = need(d.m_model && d.m_model->maxbitdepth > 8 && d.m_pl, v)) return hr;
                 // Derived from the pixel format in force, not from a stored switch. Choosing
                 // another pixel format can therefore change this reading without the bit depth
                 // option ever being written.
                 return answer(v, IsSample16Format(d.m_pl->pixelFormat) ? 1 : 0);
             },
             false},
    {ZECAM_OPTION_Fan,
             [](BaseImpl& d, int v) -> HRESULT {
                 ZLOG_D("%s: %d", "putFan", v);
                 // Only the low 16 bits reach the fan setter: 0x10003 arrives as 3 and -1 as
                 // 65535. Support and limits are left to put_Fan.
                 return d.put_Fan(v & 0xFFFF);
             },
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_FAN) && d.m_pl, v)) return hr;
                 return answer(v, d.m_pl->fan);
             },
             false},
    {ZECAM_OPTION_TECEnable,
             [](BaseImpl& d, int v) -> HRESULT {
                 ZLOG_D("%s: %d", "putTECEnable", v);
                 return d.put_TEC(v != 0 ? 1 : 0);
             },
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_TEC) && d.m_pl, v)) return hr;
                 // A model with the TEC flag but without the cooler flag answers 0 with success,
                 // so a caller sees an option that is off and not an unsupported one.
                 return answer(v, (mflags(d) & ZECAM_MODEL_COOLER) ? (d.m_pl->tec ? 1 : 0) : 0);
             },
             false},
    {ZECAM_OPTION_Linear,
             [](BaseImpl& d, int v) -> HRESULT {
                 const auto settings = d.lockSettings();
                 PipeLineBase* pl = pipe(d);
                 if (!pl) return ZECAM_E_UNEXPECTED;
                 ZLOG_D("%s: %d", "putLinear", v);
                 // Changes just the linear bit and leaves the other marker bits alone. The cast is
                 // needed because the complement is computed as an int.
                 pl->Param.marker = static_cast<uint8_t>(v ? (pl->Param.marker | kPLMarkerLinear)
                                                           : (pl->Param.marker & ~kPLMarkerLinear));
                 // The tables are rebuilt under the same hold of the settings lock that covered
                 // the marker change, so marker and tables agree again by the time the lock is
                 // released.
                 rebuild(*d.m_pl);
                 return ZECAM_S_OK;
             },
             [](BaseImpl& d, int* v) -> HRESULT {
                 if (HRESULT hr = need(true, v)) return hr;
                 PipeLineBase* pl = pipe(d);
                 // A device without a pipeline reads as 0 with success here, unlike the readers
                 // built on fromPipe, which answer 0x8000ffff in that state.
                 return answer(v, pl && (pl->Param.marker & kPLMarkerLinear) ? 1 : 0);
             },
             false},
    {ZECAM_OPTION_ToneMapping, options::putToneMapping,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_model && d.m_model->curve, v)) return hr;
                  PipeLineBase* pl = pipe(d);
                  // Support was judged by the device's model, but the flags below belong to the
                  // pipeline with its own model description. If that is absent or has no curve,
                  // the bits mean nothing and the answer is 0.
                  if (!pl || !(pl->ModelDesc && pl->ModelDesc->curve)) return answer(v, 0);
                  // The stored curve is tested first, so it wins if both bits should be set. The
                  // reading is 1 for the stored curve, 2 for the filmic one and 0 for neither.
                  return answer(v, (pl->Param.flags & kPLFlagStoredCurve)   ? 1
                                   : (pl->Param.flags & kPLFlagFilmicCurve) ? 2
                                                                            : 0);
              },
              false},
    {ZECAM_OPTION_TriggerMode, options::putTriggerMode,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  const Cam& c = *d.m_cam;
                  // Mode 3 is not kept as such: the camera object holds it as mode 2 with the mix
                  // flag. The reading puts it together again, so mode 2 with the flag reads 3 and
                  // without it 2; in other modes the flag is ignored.
                  return answer(v, c.m_triggerMode == 2 && c.m_triggerMix ? 3 : c.m_triggerMode.load());
              },
              false},
    {ZECAM_OPTION_RGB, options::putRGB,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, d.m_pl->rgbFormat);
              },
              false},
    {ZECAM_OPTION_Colormatix, options::putColormatix,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(!isMono(d) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->matrixEnable ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_WbGain, options::putWbGain,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(!isMono(d) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->initWbEnable ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_TECTarget,
              [](BaseImpl& d, int v) -> HRESULT {
                  ZLOG_D("%s: %d", "putTECTarget", v);
                  return d.put_TECTarget(v);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_TEC) != 0, v)) return hr;
                  // The null check has already been made, so the device's own getter is called
                  // with a usable location and its status is returned as it is.
                  return d.get_TECTarget(v);
              },
              false},
    {ZECAM_OPTION_AEPolicy, options::putAEPolicy,
              [](BaseImpl& d, int* v) -> HRESULT {
                  return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.aePolicy); });
              },
              false},
    {ZECAM_OPTION_Framerate,
              [](BaseImpl& d, int v) -> HRESULT {
                  // 0 means no limit; the message keeps the range of real limits.
                  if (v < 0 || v > 63) return rangeError("putFramerate", v, 1, 63);
                  ZLOG_D("%s: %d", "putFramerate", v);
                  // The limit is guarded by the frame-rate object's own mutex and not by the
                  // settings lock. The reader below takes the same mutex, and other code touching
                  // m_rateLimit directly should do so too.
                  std::lock_guard<std::mutex> lock(d.frameRate().mutex());
                  d.frameRate().m_rateLimit = static_cast<uint32_t>(v);
                  return ZECAM_S_OK;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  std::lock_guard<std::mutex> lock(d.frameRate().mutex());
                  return answer(v, static_cast<int>(d.frameRate().m_rateLimit));
              },
              false},
    {ZECAM_OPTION_Demosaic, options::putDemosaic,
              [](BaseImpl& d, int* v) -> HRESULT {
                  // The method for video and the one for stills are held separately; this option
                  // presents them as one. The two ids that follow read each of them alone.
                  if (HRESULT hr = need(!isMono(d), v)) return hr;
                  int video = 0, still = 0;
                  HRESULT hr = d.m_pl ? d.m_pl->GetDemosaic(PlBase::DemosaicFrames::Video, &video)
                                      : ZECAM_E_UNEXPECTED;
                  // The second query runs only if the first succeeded, which also means the
                  // controller exists, so it needs no check of its own here.
                  if (hr >= 0) hr = d.m_pl->GetDemosaic(PlBase::DemosaicFrames::Still, &still);
                  if (hr < 0) return hr;
                  // On a model with still resolutions the two methods must agree, or no single
                  // number would be true. With video 1 and still 2 the answer is invalid argument;
                  // a model without still resolutions ignores the still value and answers 1.
                  if (d.m_model->stillnum && video != still) return ZECAM_E_INVALIDARG;
                  return answer(v, video);
              },
              false},
    {ZECAM_OPTION_DemosaicVideo, options::putDemosaicVideo,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(!isMono(d), v)) return hr;
                  return d.m_pl ? d.m_pl->GetDemosaic(PlBase::DemosaicFrames::Video, v) : ZECAM_E_UNEXPECTED;
              },
              false},
    {ZECAM_OPTION_DemosaicStill, options::putDemosaicStill,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(!isMono(d), v)) return hr;
                  return d.m_pl ? d.m_pl->GetDemosaic(PlBase::DemosaicFrames::Still, v) : ZECAM_E_UNEXPECTED;
              },
              false},
    {ZECAM_OPTION_BlackLevel, options::putBlackLevel,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_BLACKLEVEL) && d.m_pl, v)) return hr;
                  const PixelFormatInfo* info = GetPixelFormatInfo(d.m_pl->pixelFormat);
                  // A pixel format without a description is treated as 8 bits per sample, which
                  // gives the largest shift the model allows.
                  const unsigned bits = d.m_model->maxbitdepth, fmt = info ? info->bitsPerSample : 8;
                  // The stored level is in the scale of the sensor's full bit depth and is shifted
                  // down to the scale of the current format. On a 12-bit model with an 8-bit
                  // format a stored 160 reads as 160 >> 4 = 10. No shift applies when the format
                  // is at least as deep as the sensor, or the sensor has 8 bits or fewer.
                  return answer(v, d.m_pl->blackLevel >> (bits > 8 && fmt < bits ? bits - fmt : 0));
              },
              false},
    {ZECAM_OPTION_Multithread, options::putMultithread,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, d.m_pl->pipelineOption ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_DigitalBinning, options::putDigitalBinning,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  return answer(v, d.m_cam->m_digitalBin);
              },
              false},
    {ZECAM_OPTION_Rotate, options::putRotate,
              [](BaseImpl& d, int* v) -> HRESULT {
                  return fromPipe(d, v, [](PipeLineBase& pl) {
                      // The rotation is a field within the shared flags word, so it is masked out
                      // before it is compared. Anything other than the three known patterns reads
                      // as 0 degrees.
                      const uint32_t r = pl.Param.flags & kPLFlagRotateMask;
                      return r == kPLFlagRotate90 ? 90 : r == kPLFlagRotate180 ? 180 : r == kPLFlagRotate270 ? 270 : 0;
                  });
              },
              false},
    {ZECAM_OPTION_ConversionGain, options::putConversionGain,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_CG) != 0, v)) return hr;
                  PipeLineBase* pl = pipe(d);
                  // Before a pipeline exists the model's default is the best available answer. The
                  // flag test above has already shown that the model is there.
                  if (!pl) return answer(v, d.m_model->defcg);
                  // The pipeline's own model description decides whether its two gain bits are
                  // meaningful; without the flag there the answer is 0, even though the device's
                  // model has conversion gain.
                  if (!(pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_CG))) return answer(v, 0);
                  // The mode is split over two separate flag bits and is put together as a number
                  // from 0 to 3. With only the second bit set the reading is 2.
                  return answer(v, ((pl->Param.flags & kPLFlagCgBit0) ? 1 : 0) |
                                       ((pl->Param.flags & kPLFlagCgBit1) ? 2 : 0));
              },
              false},
    {ZECAM_OPTION_PixelFormat, options::putPixelFormat,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, d.m_pl->pixelFormat);
              },
              false},
    {ZECAM_OPTION_FFC,
              [](BaseImpl& d, int v) -> HRESULT { return setCalib(d, "putFFC", CalibFile::Ffc, v); },
              getCalib<&PipeLineBase::Ffc>, false},
    {ZECAM_OPTION_DdrDepth, options::putDdrDepth,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, static_cast<int32_t>(d.m_pl->ddrRealtime));
              },
              false},
    {ZECAM_OPTION_DFC,
              [](BaseImpl& d, int v) -> HRESULT { return setCalib(d, "putDFC", CalibFile::Dfc, v); },
              getCalib<&PipeLineBase::Dfc>, false},
    {ZECAM_OPTION_Sharpen,
              [](BaseImpl& d, int v) -> HRESULT {
                  ZLOG_D("%s: 0x%08x", "putSharpen", static_cast<unsigned>(v));
                  const uint32_t u = static_cast<uint32_t>(v);
                  // One word carries three fields: strength in the low 16 bits, radius in bits
                  // 16-23 and threshold in bits 24-31. For example, 0x050200C8 means strength 200,
                  // radius 2, threshold 5.
                  const unsigned strength = u & 0xFFFF, radius = (u >> 16) & 0xFF, threshold = u >> 24;
                  // Checked before anything is stored, so a refused value leaves controller,
                  // configuration and pipeline as they were. The threshold needs no test because
                  // any byte is accepted.
                  if (strength > 500 || radius > 10) return ZECAM_E_INVALIDARG;
                  if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                  PlBase& b = *d.m_pl;
                  b.usmStrength = static_cast<uint16_t>(strength);
                  // A radius of 0 is replaced by 2, so the reading can differ from what was
                  // written: writing 0x00000064 reads back as 0x00020064.
                  b.usmRadius = static_cast<uint8_t>(radius ? radius : 2);
                  b.usmThreshold = static_cast<uint8_t>(threshold);
                  // The corrected values from the controller are saved, not the raw input, so the
                  // configuration matches what is in force. A device without a configuration skips
                  // this step and still succeeds.
                  if (d.m_cfg) {
                      d.m_cfg->putInt(kKeyUsmStrength, b.usmStrength);
                      d.m_cfg->putInt(kKeyUsmRadius, b.usmRadius);
                      d.m_cfg->putInt(kKeyUsmThreshold, b.usmThreshold);
                  }
                  // The pipeline works on its own copy of the three values. If there is none yet,
                  // the controller's copy is the one that keeps the setting.
                  if (PipeLineBase* pl = pipe(d)) {
                      pl->UsmStrength = b.usmStrength;
                      pl->UsmRadius = b.usmRadius;
                      pl->UsmThreshold = b.usmThreshold;
                  }
                  // A camera that sharpens itself gets the values only while frames are streaming,
                  // and its status then becomes the result. Otherwise the call ends in success
                  // with the values kept on the host.
                  if ((feats(d) & kFeatUsmInCamera) && isLive(d))
                      return d.m_cam->bSetUsm(b.usmStrength, b.usmRadius, b.usmThreshold);
                  return ZECAM_S_OK;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  const PlBase& b = *d.m_pl;
                  // Uses the same layout as the setter. The casts to unsigned matter: a threshold
                  // of 128 or more reaches bit 31, which must not happen in a signed shift.
                  return answer(v, static_cast<int>(b.usmStrength | (uint32_t(b.usmRadius) << 16) |
                                                    (uint32_t(b.usmThreshold) << 24)));
              },
              false},
    {ZECAM_OPTION_Factory,
              [](BaseImpl& d, int) -> HRESULT {
                  // The value of this option is ignored; writing it is the trigger. The test comes
                  // first because the whole preset is applied at once, and that is refused on a
                  // started device.
                  if (d.isStarted()) {
                      ZLOG_E("%s: started, unexpected", "putFactory");
                      return ZECAM_E_UNEXPECTED;
                  }
                  ZLOG_D("%s", "putFactory");
                  PresetItem item;
                  // Cleared first, so that fields the lookup below doesn't fill hold zeros and not
                  // leftovers from the stack when the item is applied.
                  std::memset(&item, 0, sizeof item);
                  // Any failure of the lookup is reported as -1, which is negative and so still
                  // counts as an error, but the original code is not passed on. Nothing has been
                  // applied at that point.
                  if (d.GetPresetItem(-1, &item) < 0) return -1;
                  d.ApplyPreset(item);
                  return ZECAM_S_OK;
              },
              nullptr, false},
    {ZECAM_OPTION_TecVoltage, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(hasTecVoltage(d), v)) return hr;
                  return options::getTecVoltage(d, v);
              },
              true},
    {ZECAM_OPTION_TecVoltageMax, options::putTecVoltageMax,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(hasTecVoltage(d), v)) return hr;
                  // This is the adjustable limit kept in the device. The model's fixed ceiling is
                  // a separate option, TecVoltageMaxRange, and both hang on the same support test.
                  return answer(v, static_cast<int>(d.m_tecVoltageMax));
              },
              false},
    {ZECAM_OPTION_DeviceReset,
              [](BaseImpl& d, int) -> HRESULT {
                  ZLOG_D("%s", "putDeviceReset");
                  HRESULT hr = d.CheckOpen();
                  // The open check comes before the camera is touched, and its error code is
                  // returned unchanged, so a device that isn't open is reported as such and not as
                  // a missing camera.
                  if (hr < 0) return hr;
                  return d.m_cam ? d.m_cam->bDeviceReset() : ZECAM_E_UNEXPECTED;
              },
              nullptr, false},
    {ZECAM_OPTION_UpsideDown, options::putUpsideDown,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, d.m_pl->upsideDown ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_FocusPos,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (!(mflags(d) & ZECAM_MODEL_FOCUS_MOTOR) || !d.m_cam) return putNotimpl("putFocusPos");
                  return d.m_cam->bSetFocusPos(v);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  // Model flag and camera object are tested together, as in the setter. The
                  // position then comes from the camera object on each reading.
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_FOCUS_MOTOR) && d.m_cam, v)) return hr;
                  return answer(v, d.m_cam->bGetFocusPos());
              },
              false},
    {ZECAM_OPTION_AfMode,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (!(mflags(d) & ZECAM_MODEL_LENS)) return putNotimpl("putAfMode");
                  LensCtl* lens = d.m_lens.get();
                  if (!lens) return ZECAM_E_NOTIMPL;
                  // The order of the tests decides the answer: a lens that is present but not
                  // started gives 0x8000ffff even for a mode outside 0 to 4, because the range is
                  // looked at last.
                  if (!d.isStarted()) return ZECAM_E_UNEXPECTED;
                  if (v < 0 || v > 4) return ZECAM_E_INVALIDARG;
                  ZLOG_D("%s: mode = %u, fixwd = %d, near = %u, far = %u", "AF_Set_Mode", static_cast<unsigned>(v),
                         0, 0u, 0u);
                  // The three remaining arguments are fixed to false and zeros, the same values
                  // the log line prints, so this option changes the mode alone.
                  lens->setMode(static_cast<uint32_t>(v), false, 0, 0);
                  return ZECAM_S_OK;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_LENS) != 0, v)) return hr;
                  // Comes after need, so a null location is reported before a missing lens object.
                  // AfStatus below takes the lens into its support test and so answers in the
                  // other order.
                  if (!d.m_lens) return ZECAM_E_NOTIMPL;
                  return answer(v, static_cast<int>(d.m_lens->mode.load()));
              },
              false},
    {0, nullptr, nullptr, false}, // 38: no option
    {ZECAM_OPTION_AfStatus, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (!(mflags(d) & ZECAM_MODEL_LENS)) return ZECAM_E_NOTIMPL;
                  if (HRESULT hr = need(d.m_lens != nullptr, v)) return hr;
                  return answer(v, static_cast<int>(d.m_lens->afResult.load()));
              },
              true},
    {ZECAM_OPTION_TestPattern,
              [](BaseImpl& d, int v) -> HRESULT {
                  ZLOG_D("%s: %d", "putTestPattern", v);
                  if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                  ZLOG_D("%s: %d", "SetTestPattern", v);
                  // The comparison is with the stored pattern, whether or not the camera has
                  // received it. Repeating a value therefore sends nothing.
                  if (d.m_pl->testPattern == static_cast<uint32_t>(v)) return ZECAM_S_FALSE;
                  d.m_pl->testPattern = static_cast<uint32_t>(v);
                  // The pattern is stored first and sent only while streaming. S_FALSE here tells
                  // the caller that the value was kept but did not go to the camera, so it does
                  // not mean that the value was unchanged.
                  return isLive(d) ? d.m_cam->bSetTestPattern(d.m_pl->testPattern) : ZECAM_S_FALSE;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, static_cast<int>(d.m_pl->testPattern));
              },
              false},
    {ZECAM_OPTION_AEThreshold,
              [](BaseImpl& d, int v) -> HRESULT {
                  // The range is checked before the controller, so 1 or 16 is refused as invalid
                  // argument on any device. An accepted value that is already in force answers 0,
                  // because viaPl folds S_FALSE into success.
                  if (v < 2 || v > 15) return rangeError("putAEThreshold", v, 2, 15);
                  return viaPl(d, [v](PlBase& b) { return b.SetAeThreshold(v); });
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  return fromPipe(d, v, [](PipeLineBase& pl) { return pl.Param.aeThreshold; });
              },
              false},
    {ZECAM_OPTION_ByteOrder, options::putByteOrder,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, d.m_pl->bgr ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_NoPacketTimeout,
              [](BaseImpl& d, int v) -> HRESULT {
                  // The limit is 500 with no special small values, unlike the frame timeout of
                  // option 1, where 0 and 1 are allowed. Negative numbers fall under the same
                  // test, which makes the casts below harmless.
                  if (v < 500) {
                      ZLOG_E("%s: out of range, %d", "putNoPacketTimeout", v);
                      return ZECAM_E_INVALIDARG;
                  }
                  if (!d.m_cam) return ZECAM_E_UNEXPECTED;
                  if (d.m_cam->m_noPacketTimeout == static_cast<uint32_t>(v)) return ZECAM_S_FALSE;
                  d.m_cam->m_noPacketTimeout = static_cast<uint32_t>(v);
                  return ZECAM_S_OK;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  return answer(v, static_cast<int>(d.m_cam->m_noPacketTimeout));
              },
              false},
    {ZECAM_OPTION_MaxPreciseFramerate, nullptr, [](BaseImpl& d, int* v) { return getPreciseLimit(d, v, true); },
              true},
    {ZECAM_OPTION_PreciseFramerate, options::putPreciseFramerate,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) && d.m_pl, v)) return hr;
                  return answer(v, static_cast<int>(d.m_pl->precise));
              },
              false},
    {ZECAM_OPTION_Bandwidth, options::putBandwidth,
              [](BaseImpl& d, int* v) -> HRESULT {
                  // Bandwidth depends on the precise frame-rate flag but can be taken away again
                  // by a model flag of its own, so a camera may have the one without the other.
                  const bool ok = (mflags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) && !(mflags(d) & kModelNoBandwidth) && d.m_pl;
                  if (HRESULT hr = need(ok, v)) return hr;
                  return answer(v, d.m_pl->bandwidth);
              },
              false},
    {ZECAM_OPTION_Reload, options::putReload,
              [](BaseImpl& d, int*) -> HRESULT {
                  // Only the status carries information: success where reloading is supported, not
                  // implemented elsewhere. The location is not touched, so null is acceptable.
                  return (feats(d) & kFeatSensorReload) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
              },
              false},
    {ZECAM_OPTION_CallbackThread,
              [](BaseImpl& d, int v) -> HRESULT {
                  // The comparison comes before the started test, so asking for the state already
                  // in force is harmless at any time and answers S_FALSE. Only a real change is
                  // refused while the device runs.
                  if (d.events().useThread() == (v != 0)) {
                      ZLOG_D("%s: sfase, %d", "putCallbackThread", v);
                      return ZECAM_S_FALSE;
                  }
                  if (d.isStarted()) {
                      ZLOG_E("%s: started, unexpected", "putCallbackThread");
                      return ZECAM_E_UNEXPECTED;
                  }
                  d.setUseCallbackThread(v != 0);
                  return ZECAM_S_OK;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  return answer(v, d.events().useThread() ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_FrontDequeLength, options::putFrontDequeLength,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  return answer(v, static_cast<int>(d.m_frontEnd.load()));
              },
              false},
    {ZECAM_OPTION_MinPreciseFramerate, nullptr, [](BaseImpl& d, int* v) { return getPreciseLimit(d, v, false); },
              true},
    {ZECAM_OPTION_SequencerMode,
              [](BaseImpl& d, int v) -> HRESULT {
                  // A set feature bit implies a camera, so the call below needs no separate null
                  // test.
                  if (!(feats(d) & kFeatSequencer)) return putNotimpl("putSequencerMode");
                  return d.m_cam->bSetSequencerMode(v != 0);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatSequencer) != 0, v)) return hr;
                  uint8_t mode = 0;
                  const HRESULT hr = d.m_cam->bGetSequencerMode(&mode);
                  // The mode is read into a local byte and copied only on success. On failure the
                  // caller's value stays as it was, and the camera's own code is returned.
                  if (hr >= 0) *v = mode;
                  return hr;
              },
              false},
    {ZECAM_OPTION_SequencerNumber, options::putSequencerNumber,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatSequencer) && d.m_pl, v)) return hr;
                  // The list leaves out the first step: index 0 of the sequence is the ordinary
                  // exposure time kept in the pipeline, and the list starts at index 1. Three
                  // stored times therefore read as 4 steps.
                  return answer(v, static_cast<int>(d.m_pl->seqExpoTimes.size() + 1));
              },
              false},
    {ZECAM_OPTION_Denoise, options::putDenoise,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatDenoise) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->denoise);
              },
              false},
    {ZECAM_OPTION_HeatMax, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_HEATER) != 0, v)) return hr;
                  return answer(v, d.m_model->maxheater);
              },
              false},
    {ZECAM_OPTION_Heat, options::putHeat,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_HEATER) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->heat);
              },
              false},
    {ZECAM_OPTION_LowNoise, options::putLowNoise,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_LOW_NOISE) != 0, v)) return hr;
                  PipeLineBase* pl = pipe(d);
                  // With a pipeline its current flag is the answer; without one the model's
                  // default stands in. The flag test above guarantees that the model exists for
                  // that second case.
                  return answer(v, pl ? ((pl->Param.flags & kPLFlagLowNoise) ? 1 : 0) : d.m_model->deflownoise);
              },
              false},
    {ZECAM_OPTION_Power, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  return d.m_cam->bGetPower(v);
              },
              true},
    {ZECAM_OPTION_GlobalReset,
              [](BaseImpl& d, int v) -> HRESULT {
                  // Only a camera with the global-reset shutter has the switch: as its reading.
                  if (!(feats(d) & kFeatGlobalReset)) return putNotimpl("putGlobalReset");
                  ZLOG_D("%s: %d", "putGlobalReset", v);
                  return viaPl(d, [v](PlBase& b) { return b.SetGlobalReset(v ? 1 : 0); });
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatGlobalReset) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->globalReset);
              },
              false},
    {ZECAM_OPTION_OpenErrorCode, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  // Answers the result kept in the camera object, without any traffic.
                  // OpenErrorCodeHw further down asks the camera itself.
                  return answer(v, d.m_cam->m_openResult);
              },
              false},
    {0, nullptr, nullptr, false}, // 60: no option
    {ZECAM_OPTION_Flush,
              [](BaseImpl& d, int v) -> HRESULT {
                  // At least one of the two low bits must be set; higher bits are neither tested
                  // nor removed. So 4 is refused, while 5 passes and reaches flush as 5.
                  if (!(v & 3)) {
                      ZLOG_E("%s: invalidarg, %d", "putFlush", v);
                      return ZECAM_E_INVALIDARG;
                  }
                  return d.flush(v);
              },
              nullptr, false},
    {ZECAM_OPTION_DropFrame, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  // The two counters are loaded one after the other while frames may still arrive,
                  // so the difference can come out below zero. Converting both to signed 64-bit
                  // before subtracting keeps such a case from wrapping to a huge number.
                  const int64_t dropped =
                      int64_t(d.frameRate().m_grabbed.load()) - int64_t(d.frameRate().m_delivered.load());
                  // A negative difference is reported as 0. With 100 frames grabbed and 97
                  // delivered the reading is 3, which also counts frames that are still on their
                  // way.
                  return answer(v, dropped > 0 ? static_cast<int>(dropped) : 0);
              },
              false},
    {ZECAM_OPTION_DumpCfg, options::putDumpCfg,
              [](BaseImpl& d, int* v) -> HRESULT {
                  // The switch matters only for a device that has a configuration tree, so both
                  // the configuration and its tree are part of the support test.
                  if (HRESULT hr = need(d.m_cfg && d.m_cfg->tree, v)) return hr;
                  return answer(v, d.m_saveAtStop ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_DefectPixel,
              [](BaseImpl& d, int v) -> HRESULT {
                  ZLOG_D("%s: %d", "putDefectPixel", v);
                  if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                  return d.m_pl->SetDefectEanble(v != 0 ? 1 : 0);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  PipeLineBase* pl = pipe(d);
                  // Without a pipeline this reads 1, meaning on, whereas the linear option above
                  // reads 0 in the same state. The value stands for the default and not for a
                  // measured state.
                  return answer(v, pl ? ((pl->Param.flags & kPLFlagDefect) ? 1 : 0) : 1);
              },
              false},
    {ZECAM_OPTION_BackDequeLength, options::putBackDequeLength,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  return answer(v, static_cast<int>(d.m_backEnd.load()));
              },
              false},
    {ZECAM_OPTION_LightsourceMax, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_LIGHT_SOURCE) != 0, v)) return hr;
                  return answer(v, d.m_model->maxlightsource);
              },
              true},
    {ZECAM_OPTION_LightSource, options::putLightSource,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_LIGHT_SOURCE) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->lightSource);
              },
              false},
    {ZECAM_OPTION_Heartbeat, options::putHeartbeat,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & kModelHwEvents) && d.m_cam, v)) return hr;
                  return d.m_cam->bGetHeartbeat(v);
              },
              false},
    {ZECAM_OPTION_FrontDequeCurrent, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  // The present fill of the queue, as opposed to FrontDequeLength, which reads the
                  // configured limit.
                  return answer(v, static_cast<int>(d.frontQueue().count()));
              },
              true},
    {ZECAM_OPTION_BackDequeCurrent, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  // Counts the entries the back queue has lent out, so this reading and the one
                  // for the front queue don't measure the same thing.
                  return answer(v, static_cast<int>(d.backQueue().lentCount()));
              },
              true},
    {ZECAM_OPTION_TransferCount, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_usb != nullptr, v)) return hr;
                  return answer(v, static_cast<int>(d.m_usb->m_transferCount));
              },
              true},
    // The filter wheel's slot count and position; devices without a wheel answer 0x80004001. A reading
    // below zero is the wheel's status, except position -1 (moving, or standing at another slot).
    {ZECAM_OPTION_FilterWheelSlot,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (!d.m_filterWheel) return ZECAM_E_NOTIMPL;
                  return d.m_filterWheel->SetSlot(static_cast<uint32_t>(v));
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_filterWheel != nullptr, v)) return hr;
                  const HRESULT slots = d.m_filterWheel->GetSlot();
                  return slots < 0 ? slots : answer(v, slots);
              },
              false},
    {ZECAM_OPTION_FilterWheelPosition,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (!d.m_filterWheel) return ZECAM_E_NOTIMPL;
                  return d.m_filterWheel->SetPosition(v);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_filterWheel != nullptr, v)) return hr;
                  const HRESULT position = d.m_filterWheel->GetPosition();
                  // The comparison is with -1 and not with 0, because -1 is a legitimate position
                  // and has to reach the caller as a value with success. From -2 downwards the
                  // number is returned as the status and the location is left alone.
                  return position < -1 ? position : answer(v, position);
              },
              false},
    {ZECAM_OPTION_AEPeak,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (v < 0 || v > 100) {
                      ZLOG_E("%s: out of range, %hhu, [%d, %d]", "putAEPeak", static_cast<uint8_t>(v), 0, 100);
                      return ZECAM_E_INVALIDARG;
                  }
                  ZLOG_D("%s: %hhu", "putAEPeak", static_cast<uint8_t>(v));
                  return viaPl(d, [v](PlBase& b) { return b.SetAePercent(unsigned(v)); });
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.aePercent); });
              },
              false},
    {ZECAM_OPTION_AntiShutter,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (!(feats(d) & kFeatAntiShutter)) return putNotimpl("putAntiShutter");
                  // The value is cut to a byte, so 256 is stored as 0. The pipeline is written
                  // first; if there is none, the error ends the call before the camera is
                  // involved.
                  HRESULT hr = toPipe(d, [v](PipeLineBase& pl) { pl.Param.antiShutter = static_cast<uint8_t>(v); });
                  // The camera is addressed only while streaming and only after the store worked;
                  // otherwise the result is that of the store. No lock is held during this call,
                  // since toPipe has released both.
                  if (hr >= 0 && isLive(d)) hr = d.m_cam->bSetAntiShutter(static_cast<uint8_t>(v));
                  return hr;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatAntiShutter) != 0, v)) return hr;
                  return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.antiShutter); });
              },
              false},
    {ZECAM_OPTION_ChamberHT, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  uint16_t ht[2] = {};
                  const HRESULT hr = d.m_cam->bGetChamberHT(ht);
                  // Two 16-bit quantities share the reading, the first in the low half and the
                  // second in the high half: 0x0190 and 0x00FA give 0x00FA0190. The location is
                  // written only if the camera answered. The environment reading below uses the
                  // same layout.
                  if (hr >= 0) *v = static_cast<int>(ht[0] | (uint32_t(ht[1]) << 16));
                  return hr;
              },
              true},
    {ZECAM_OPTION_EnvironmentHT, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                  uint16_t ht[2] = {};
                  const HRESULT hr = d.m_cam->bGetEnvironmentHT(ht);
                  if (hr >= 0) *v = static_cast<int>(ht[0] | (uint32_t(ht[1]) << 16));
                  return hr;
              },
              true},
    {ZECAM_OPTION_ExposurePreDelay,
              [](BaseImpl& d, int v) {
                  return putDelay(d, "putExposurePreDelay", v, &Cam::m_exposurePreDelay, &Cam::bSetExposurePreDelay);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatDelays) != 0, v)) return hr;
                  // Comes from the value stored at the last accepted write, not from the camera.
                  // The four delay readers work alike, which is why putDelay updates the field
                  // only on success.
                  return answer(v, static_cast<int>(d.m_cam->m_exposurePreDelay));
              },
              false},
    {ZECAM_OPTION_ExposurePostDelay,
              [](BaseImpl& d, int v) {
                  return putDelay(d, "putExposurePostDelay", v, &Cam::m_exposurePostDelay,
                                  &Cam::bSetExposurePostDelay);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatDelays) != 0, v)) return hr;
                  return answer(v, static_cast<int>(d.m_cam->m_exposurePostDelay));
              },
              false},
    {ZECAM_OPTION_AEConv, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  PipeLineBase* pl = pipe(d);
                  return answer(v, pl ? pl->aeConverged : 0);
              },
              true},
    {ZECAM_OPTION_AETrigger,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                  // The comparison is made on the truth value, so writing 5 when the switch is
                  // already on counts as unchanged.
                  if (d.m_pl->aeInTrigger == (v != 0)) return ZECAM_S_FALSE;
                  ZLOG_D("%s: %d", "putAETrigger", v);
                  d.m_pl->aeInTrigger = v != 0;
                  return ZECAM_S_OK;
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  return answer(v, d.m_pl->aeInTrigger ? 1 : 0);
              },
              false},
    {ZECAM_OPTION_LinePreDelay,
              [](BaseImpl& d, int v) {
                  return putDelay(d, "putLinePreDelay", v, &Cam::m_linePreDelay, &Cam::bSetLinePreDelay);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatDelays) != 0, v)) return hr;
                  return answer(v, static_cast<int>(d.m_cam->m_linePreDelay));
              },
              false},
    {ZECAM_OPTION_LinePostDelay,
              [](BaseImpl& d, int v) {
                  return putDelay(d, "putLinePostDelay", v, &Cam::m_linePostDelay, &Cam::bSetLinePostDelay);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((feats(d) & kFeatDelays) != 0, v)) return hr;
                  return answer(v, static_cast<int>(d.m_cam->m_linePostDelay));
              },
              false},
    {ZECAM_OPTION_TecVoltageMaxRange, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(hasTecVoltage(d), v)) return hr;
                  // The model's fixed ceiling, independent of the adjustable limit that
                  // TecVoltageMax reads and writes.
                  return answer(v, static_cast<int>(d.m_model->tecvoltagemax));
              },
              false},
    {ZECAM_OPTION_HighFullwell, options::putHighFullwhell,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & kModelHighFullwell) && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->highFullwell);
              },
              false},
    {ZECAM_OPTION_DynamicDefect,
              [](BaseImpl& d, int v) -> HRESULT {
                  const uint32_t u = static_cast<uint32_t>(v);
                  const uint16_t t1 = static_cast<uint16_t>(u >> 16), t2 = static_cast<uint16_t>(u & 0xFFFF);
                  ZLOG_D("%s: %hu, %hu", "putDynamicDefect", t1, t2);
                  // Keeps the order of errors steady: a percentage above 100 is invalid argument
                  // even without a controller, and only a valid pair reports the missing
                  // controller. For example, 0x000A0014 carries 10 in the high half and 20 in the
                  // low half.
                  if (!d.m_pl) return t1 > 100 || t2 > 100 ? ZECAM_E_INVALIDARG : ZECAM_E_UNEXPECTED;
                  return SetDynamicDefect(*d.m_pl, t1, t2);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(true, v)) return hr;
                  PipeLineBase* pl = pipe(d);
                  // Packs the two thresholds the way the setter takes them. Without a pipeline
                  // both read as 0.
                  return answer(v, pl ? (pl->Param.defectT1 << 16) | pl->Param.defectT2 : 0);
              },
              false},
    {ZECAM_OPTION_HdrKB, options::putHdrKB,
              [](BaseImpl& d, int* v) -> HRESULT {
                  const PlBase* b = d.m_pl;
                  // The option counts as present if the model has the HDR flag or if any of the
                  // three stored HDR numbers is nonzero. The controller is tested inside the
                  // expression because the flag alone can make it true while the pointer is null.
                  const bool hdr = (mflags(d) & ZECAM_MODEL_CG_HDR) || (b && (b->hdrK || b->hdrB || b->hdrThreshold));
                  // The controller appears in this condition again because the model flag may have
                  // satisfied the line above without it, and the answer below dereferences it.
                  if (HRESULT hr = need(hdr && (feats(d) & kFeatHdrKB) && b, v)) return hr;
                  return answer(v, static_cast<int>((uint32_t(b->hdrK) << 16) | b->hdrB));
              },
              false},
    {ZECAM_OPTION_HdrThreshold, options::putHdrThreshold,
              [](BaseImpl& d, int* v) -> HRESULT {
                  const PlBase* b = d.m_pl;
                  // The same rule as for HdrKB, repeated so that both options are supported or
                  // refused together. A change to one condition has to be made in the other.
                  const bool hdr = (mflags(d) & ZECAM_MODEL_CG_HDR) || (b && (b->hdrK || b->hdrB || b->hdrThreshold));
                  if (HRESULT hr = need(hdr && (feats(d) & kFeatHdrKB) && b, v)) return hr;
                  return answer(v, b->hdrThreshold);
              },
              false},
    {0, nullptr, nullptr, false}, // 89: no option
    {ZECAM_OPTION_GigeTimeout, options::putGigeTimeout,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(isNet(d), v)) return hr;
                  return answer(v, static_cast<int>(d.m_gigeTimeout));
              },
              false},
    {ZECAM_OPTION_EepromSize, nullptr,
              // The size is the status; nothing is written.
              [](BaseImpl& d, int*) -> HRESULT { return d.m_cam ? d.m_cam->GetEEPROMSize() : ZECAM_E_NOTIMPL; },
              false},
    {ZECAM_OPTION_OverclockMax, nullptr,
              [](BaseImpl& d, int* v) -> HRESULT {
                  // The maximum serves as the support test too: 0 means that the camera can't be
                  // overclocked. It is therefore fetched before the location is checked, and the
                  // overclock setting below uses the same test.
                  const uint8_t max = d.m_cam ? d.m_cam->GetMaxOverclock() : 0;
                  if (HRESULT hr = need(max != 0, v)) return hr;
                  return answer(v, max);
              },
              true},
    {ZECAM_OPTION_OverClock, options::putOverClock,
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_cam && d.m_cam->GetMaxOverclock() && d.m_pl, v)) return hr;
                  return answer(v, d.m_pl->overclock);
              },
              false},
    {ZECAM_OPTION_ResetSensor,
              [](BaseImpl& d, int) -> HRESULT {
                  ZLOG_D("%s", "putResetSensor");
                  return d.m_cam ? d.m_cam->bResetSensor() : ZECAM_E_UNEXPECTED;
              },
              nullptr, false},
    {ZECAM_OPTION_ISP,
              [](BaseImpl& d, int v) -> HRESULT {
                  ZLOG_D("%s: %d", "putISP", v);
                  return options::IspEnable(d, v);
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need((mflags(d) & kModelIsp) && d.m_cfg, v)) return hr;
                  // Answered from the configuration, not from the controller, so a device without
                  // a configuration doesn't support the reading even if the model flag is set.
                  return answer(v, d.m_cfg->IspEnable);
              },
              false},
    {ZECAM_OPTION_AEDampTime,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (v < 0 || v > 1000) return rangeError("putAEDampTime", v, 0, 1000);
                  // The first argument of SetExpoDamp selects which damping is meant, false for
                  // the time and true for the gain in the next row. The range test above makes the
                  // narrowing to 16 bits lossless.
                  return viaPl(d, [v](PlBase& b) { return b.SetExpoDamp(false, static_cast<uint16_t>(v)); });
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.expoTimeDamp); });
              },
              false},
    {ZECAM_OPTION_AEDampGain,
              [](BaseImpl& d, int v) -> HRESULT {
                  if (v < 0 || v > 1000) return rangeError("putAEDampGain", v, 0, 1000);
                  return viaPl(d, [v](PlBase& b) { return b.SetExpoDamp(true, static_cast<uint16_t>(v)); });
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.expoGainDamp); });
              },
              false},
    {ZECAM_OPTION_MotorNumber,
              [](BaseImpl& d, int v) -> HRESULT {
                  // The number of motor positions, 1 to 20. It is validated before the controller
                  // is looked at, and nothing is changed on refusal.
                  if (v < 1 || v > 20) {
                      ZLOG_E("%s: invalidarg, %d", "putMotorNumber", v);
                      return ZECAM_E_INVALIDARG;
                  }
                  if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                  ZLOG_D("%s: %d", "putMotorNumber", v);
                  return d.m_pl->SetMotorNumber(static_cast<uint32_t>(v));
              },
              [](BaseImpl& d, int* v) -> HRESULT {
                  if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                  // The length of the list is the number of motors; no separate counter exists.
                  // The same length bounds the indexes accepted for MotorPos, so a position can't
                  // be read or written beyond what this reading reports.
                  return answer(v, static_cast<int>(d.m_pl->motorPositions.size()));
              },
              false},
    {ZECAM_OPTION_PseudoColorStart,
              [](BaseImpl& d, int v) { return putPseudoEnd(d, "putPseudoColorStart", &PlBase::SetPseudoStart, v); },
              [](BaseImpl& d, int* v) { return getPseudoEnd(d, &PLParamT::pseudoStart, v); },
              false},
    {ZECAM_OPTION_PseudoColorEnd,
               [](BaseImpl& d, int v) { return putPseudoEnd(d, "putPseudoColorEnd", &PlBase::SetPseudoEnd, v); },
               [](BaseImpl& d, int* v) { return getPseudoEnd(d, &PLParamT::pseudoEnd, v); },
               false},
    {ZECAM_OPTION_PseudoColorEnable,
               [](BaseImpl& d, int v) -> HRESULT {
                   ZLOG_D("%s: %d", "putPseudoColorEnable", v);
                   if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                   // -1 (custom) to 27 (the colour maps): a wider value is refused whole, not taken by its low
                   // byte.
                   return d.m_pl->SetPseudoEnable(v);
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.pseudoEnable); });
               },
               false},
    {ZECAM_OPTION_LowPowerConsumption, options::putLowPowerConsumption,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatLowPower) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->lowPower);
               },
               false},
    {ZECAM_OPTION_FPNC,
               [](BaseImpl& d, int v) -> HRESULT {
                   return setCalib(d, "putFPNC", CalibFile::Fpnc, v);
               },
               getCalib<&PipeLineBase::Fpnc>, false},
    {ZECAM_OPTION_AEOverPolicy, options::putAEOverPolicy,
               [](BaseImpl& d, int* v) -> HRESULT {
                   return fromPipe(d, v, [](PipeLineBase& pl) { return int(pl.Param.overexposure); });
               },
               false},
    {ZECAM_OPTION_ReadoutMode, options::putReadoutMode,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatReadoutMode) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->readoutMode);
               },
               false},
    {ZECAM_OPTION_Taillight, options::putTaillight,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatTaillight) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->taillight);
               },
               false},
    {ZECAM_OPTION_LensState, options::putLensState, nullptr, false},
    {ZECAM_OPTION_AwbContinuous,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (isMono(d)) return putNotimpl("putAwbContinuous");
                   // Colour capability is checked first, so a mono camera answers not implemented
                   // whether or not it has a controller.
                   if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                   return d.m_pl->PL_SetAwbContinuous(v);
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(!isMono(d), v)) return hr;
                   return fromPipe(d, v, [](PipeLineBase& pl) { return pl.Param.awbContinuous; });
               },
               false},
    {ZECAM_OPTION_TECTargetRange, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((mflags(d) & ZECAM_MODEL_TEC) != 0, v)) return hr;
                   int32_t mn = d.m_cfg ? d.m_cfg->MinTecTarget : kTecUnsetValue;
                   int32_t mx = d.m_cfg ? d.m_cfg->MaxTecTarget : kTecUnsetValue;
                   // Each end falls back to the model on its own: a configured value up to and
                   // including kTecNoTarget + 1 doesn't count as a temperature limit. A
                   // configuration may thus narrow one end and leave the other to the model.
                   if (mn <= kTecNoTarget + 1) mn = d.m_model->mintectarget;
                   if (mx <= kTecNoTarget + 1) mx = d.m_model->maxtectarget;
                   // The upper end goes in the high half, the lower end in the low half, both as
                   // signed 16-bit numbers. With -500 and 300 the word is 0x012CFE0C. Cutting the
                   // lower end to 16 bits first is essential, since the sign bits of a negative
                   // value would otherwise overwrite the upper end.
                   return answer(v, static_cast<int>((uint32_t(uint16_t(mx)) << 16) | uint16_t(mn)));
               },
               false},
    {ZECAM_OPTION_CDS, options::putCDS,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatCds) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->cds);
               },
               false},
    {ZECAM_OPTION_LowPowerExpoTime,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (!d.m_model || !d.m_model->lowpowertime || !d.m_pl) return putNotimpl("putLowPowerExpoTime");
                   if (d.m_pl->lowPowerTime == static_cast<uint32_t>(v)) return ZECAM_S_FALSE;
                   // Only kept in the controller; this setter sends nothing. An unchanged value
                   // was already answered with S_FALSE.
                   d.m_pl->lowPowerTime = static_cast<uint32_t>(v);
                   return ZECAM_S_OK;
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->lowpowertime && d.m_pl, v)) return hr;
                   return answer(v, static_cast<int>(d.m_pl->lowPowerTime));
               },
               false},
    {ZECAM_OPTION_ZeroOffset, options::putZeroOffset,
               [](BaseImpl& d, int* v) -> HRESULT {
                   // Either source is enough, the model table or a feature bit of the camera, so a
                   // device can offer the option without a model entry.
                   const bool ok = (d.m_model && d.m_model->zerooffset) || (feats(d) & kFeatZeroOffset);
                   if (HRESULT hr = need(ok && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->zeroOffsetOn ? 1 : 0);
               },
               false},
    {ZECAM_OPTION_GvcpTimeout, options::putGvcpTimeout,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(isNet(d) && d.m_cam, v)) return hr;
                   // Read through the camera object by field name and not from a member of this
                   // library's device, so the status is that of the lookup. The two network
                   // readings that follow work in the same way.
                   return d.m_cam->ReadInfoField("gvcptimeout", v, 0);
               },
               false},
    {ZECAM_OPTION_GvcpRetry, options::putGvcpRetry,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(isNet(d) && d.m_cam, v)) return hr;
                   return d.m_cam->ReadInfoField("gvcpretry", v, 0);
               },
               false},
    {ZECAM_OPTION_GvspWaitPercent, options::putGvspWaitPercent,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(isNet(d) && d.m_cam, v)) return hr;
                   return d.m_cam->ReadInfoField("gvspwaitpercent", v, 0);
               },
               false},
    {ZECAM_OPTION_ResetSeqTimestamp,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (!(feats(d) & kFeatSeqReset)) return putNotimpl("putResetSeqTimestamp");
                   return d.m_cam->bResetSeqTimestamp(static_cast<uint32_t>(v));
               },
               [](BaseImpl& d, int*) -> HRESULT {
                   // The option can only be written. The code still tells the caller something:
                   // invalid argument where the reset exists, not implemented where it doesn't.
                   return (feats(d) & kFeatSeqReset) ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL;
               },
               false},
    {ZECAM_OPTION_TriggerCancelMode, options::putTriggerCancelMode,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatTriggerCancel) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->triggerCancelMode);
               },
               false},
    {ZECAM_OPTION_MechanicalShutter, options::putMechanicalShutter,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatMechanicalShutter) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->shutterMode);
               },
               false},
    {ZECAM_OPTION_LineTime, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   const uint32_t t = d.m_cam ? d.m_cam->GetLineTime() : 0;
                   // A line time of 0 stands for a camera that doesn't report one. The value is
                   // fetched first because it decides support.
                   if (HRESULT hr = need(t != 0, v)) return hr;
                   return answer(v, static_cast<int>(t));
               },
               true},
    {ZECAM_OPTION_ZeroPadding,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (!d.m_pl) return ZECAM_E_UNEXPECTED;
                   if (d.m_pl->zeroPadding == (v != 0)) return ZECAM_S_FALSE;
                   ZLOG_D("%s: %d", "putZeroPadding", v);
                   d.m_pl->zeroPadding = v != 0;
                   return ZECAM_S_OK;
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_pl != nullptr, v)) return hr;
                   return answer(v, d.m_pl->zeroPadding ? 1 : 0);
               },
               false},
    {ZECAM_OPTION_OpenErrorCodeHw, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatOpenErrorCode) != 0, v)) return hr;
                   return d.m_cam->bGetOpenErrorCode(v);
               },
               false},
    {ZECAM_OPTION_BitRange, options::putBitRange,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatBitRange) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->bitRange);
               },
               false},
    {ZECAM_OPTION_ModeSeqTimestamp, options::putModeSeqTimestamp,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatSeqTimestamp) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->modeSeqTimestamp);
               },
               false},
    {ZECAM_OPTION_TimedTriggerNum, options::putTimedTriggerNum,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatTimedTrigger) && d.m_pl, v)) return hr;
                   // The length of the list is the number of timed triggers, and it is also the
                   // limit for the indexes of the low and high halves.
                   return answer(v, static_cast<int>(d.m_pl->timedTriggers.size()));
               },
               false},
    {ZECAM_OPTION_AEThldTrigger,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (v < 2 || v > 64) return rangeError("putAEThldTrigger", v, 2, 64);
                   return viaPl(d, [v](PlBase& b) { return b.SetAeThldTrigger(v); });
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   return fromPipe(d, v, [](PipeLineBase& pl) { return pl.Param.aeThldTrigger; });
               },
               false},
    {ZECAM_OPTION_Lane,
               [](BaseImpl& d, int v) -> HRESULT {
                   // The value is an index into the lane list, as the controller keeps and saves it.
                   if (!d.m_pl || !d.m_cam) return ZECAM_E_UNEXPECTED;
                   // The range only makes sure that the value survives the cast to a byte; 256
                   // would otherwise arrive as 0. Whether the index lies within the camera's lane
                   // list is not tested here.
                   if (v < 0 || v > UINT8_MAX) return rangeError("putLane", v, 0, UINT8_MAX);
                   if (d.m_pl->lane == v) return ZECAM_S_FALSE;
                   const auto settings = d.lockSettings();
                   // Called under the settings lock but without viaPl, so the controller's status
                   // reaches the application unchanged, S_FALSE included.
                   return d.m_pl->SetLane(static_cast<uint8_t>(v));
               },
               getLane, false},
    {ZECAM_OPTION_VoltageBias, options::putVoltageBias,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->VoltageBiasMax && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->voltageBias);
               },
               false},
    {ZECAM_OPTION_VoltageBiasRange, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->VoltageBiasMax, v)) return hr;
                   // The maximum is in the high half and the minimum in the low half. A nonzero
                   // maximum is also what marks the model as having a voltage bias at all.
                   return answer(v, static_cast<int>((uint32_t(d.m_model->VoltageBiasMax) << 16) |
                                                     d.m_model->VoltageBiasMin));
               },
               true},
    {ZECAM_OPTION_ReadTime, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                   const uint32_t t = d.m_cam->GetReadTime();
                   // Here all bits set, not 0, means that the camera gives no such time, so a true
                   // 0 is a valid reading. The two time readings below follow the same rule, while
                   // LineTime treats 0 as absent.
                   return t == 0xFFFFFFFFu ? ZECAM_E_NOTIMPL : answer(v, static_cast<int>(t));
               },
               true},
    {ZECAM_OPTION_AllExpoTime, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                   const uint32_t t = d.m_cam->GetAllExpoTime();
                   return t == 0xFFFFFFFFu ? ZECAM_E_NOTIMPL : answer(v, static_cast<int>(t));
               },
               true},
    {ZECAM_OPTION_CameraPeriod, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                   const uint32_t t = d.m_cam->GetCameraPeriod();
                   return t == 0xFFFFFFFFu ? ZECAM_E_NOTIMPL : answer(v, static_cast<int>(t));
               },
               true},
    {ZECAM_OPTION_FrontFull, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(true, v)) return hr;
                   return answer(v, static_cast<int>(d.m_counters.frontOverflow));
               },
               false},
    {ZECAM_OPTION_BackFull, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(true, v)) return hr;
                   return answer(v, static_cast<int>(d.m_counters.backOverflow));
               },
               false},
    {ZECAM_OPTION_GPS, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   const uint32_t g = d.m_cam ? d.m_cam->GetGps() : 0;
                   // A word of 0 means no GPS, so this is the support test and the value in one,
                   // as with the line length below.
                   if (HRESULT hr = need(g != 0, v)) return hr;
                   return answer(v, static_cast<int>(g));
               },
               false},
    {ZECAM_OPTION_LineLength, options::putLineLength,
               [](BaseImpl& d, int* v) -> HRESULT {
                   const uint32_t l = d.m_cam ? d.m_cam->GetLineLength() : 0;
                   if (HRESULT hr = need(l != 0, v)) return hr;
                   return answer(v, static_cast<int>(l));
               },
               false},
    {ZECAM_OPTION_ScanDirection,
               [](BaseImpl& d, int v) -> HRESULT {
                   ZLOG_D("%s: %u", "putScanDirection", static_cast<unsigned>(v));
                   return d.m_cam ? d.m_cam->bSetScanDirection(static_cast<uint8_t>(v)) : ZECAM_E_UNEXPECTED;
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                   uint8_t dir = 0;
                   const HRESULT hr = d.m_cam->bGetScanDirection(&dir);
                   // Fetched into a byte and copied only on success, so a failed query leaves the
                   // caller's number untouched.
                   if (hr >= 0) *v = dir;
                   return hr;
               },
               false},
    {ZECAM_OPTION_BlackLevelAutoAdjust, options::putBlackLevelAutoAdjust,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatAutoBlackLevel) && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->blackLevelAuto);
               },
               false},
    {ZECAM_OPTION_UserSet,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (!d.m_cam || !d.m_cam->GetUserSetNum()) return putNotimpl("putUserSet");
                   ZLOG_D("%s: %u", "putUserSet", static_cast<unsigned>(v));
                   return d.m_cam->bSetUserSet(v);
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_cam && d.m_cam->GetUserSetNum(), v)) return hr;
                   // Checked after support and the null test. The camera is queried for its user
                   // set only while the device is not started.
                   if (d.isStarted()) {
                       ZLOG_E("%s: started, unexpected", "get_Option");
                       return ZECAM_E_UNEXPECTED;
                   }
                   // The log prints what the caller passed in, so the location has to hold an
                   // initialised value although this is a reading. The camera then receives the
                   // same location.
                   ZLOG_D("%s: user set = %u", "get_Option", static_cast<unsigned>(*v));
                   return d.m_cam->bGetUserSet(v);
               },
               false},
    {ZECAM_OPTION_AntiBlooming, options::putAntiBlooming,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->AntiBloomingMax && d.m_pl, v)) return hr;
                   return answer(v, d.m_pl->antiBlooming);
               },
               false},
    {ZECAM_OPTION_AntiBloomingMax, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->AntiBloomingMax, v)) return hr;
                   return answer(v, d.m_model->AntiBloomingMax);
               },
               false},
    {ZECAM_OPTION_CDSMax, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need((feats(d) & kFeatCds) != 0, v)) return hr;
                   return answer(v, d.m_model->maxCDS);
               },
               false},
    {ZECAM_OPTION_DeviceScanType, options::putDeviceScanType,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
                   return answer(v, d.m_cam->m_scanType);
               },
               false},
    {ZECAM_OPTION_OperationMode, options::putOperationMode,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->operationmode && d.m_pl, v)) return hr;
                   // A stored mode of 0 means that no mode is set, so it answers not implemented
                   // and not a value of 0. The TDI trigger mode, the TDI stage and the frame
                   // interval below are read by the same rule.
                   return d.m_pl->operationMode ? answer(v, d.m_pl->operationMode) : ZECAM_E_NOTIMPL;
               },
               false},
    {ZECAM_OPTION_TDITriggerMode, options::putTDITriggerMode,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->tditriggermode && d.m_pl, v)) return hr;
                   return d.m_pl->tdiTriggerMode ? answer(v, d.m_pl->tdiTriggerMode) : ZECAM_E_NOTIMPL;
               },
               false},
    {ZECAM_OPTION_TDIStage, options::putTDIStage,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->tdistage && d.m_pl, v)) return hr;
                   return d.m_pl->tdiStage ? answer(v, d.m_pl->tdiStage) : ZECAM_E_NOTIMPL;
               },
               false},
    {ZECAM_OPTION_FrameInterval, options::putFrameInterval,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->FrameIntervalMax && d.m_pl, v)) return hr;
                   return d.m_pl->frameInterval ? answer(v, static_cast<int>(d.m_pl->frameInterval))
                                                : ZECAM_E_NOTIMPL;
               },
               false},
    {ZECAM_OPTION_FrameIntervalMin, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   // Support is judged by the maximum here as well, so a model whose minimum is 0
                   // still answers 0 as a true limit.
                   if (HRESULT hr = need(d.m_model && d.m_model->FrameIntervalMax, v)) return hr;
                   return answer(v, static_cast<int>(d.m_model->FrameIntervalMin));
               },
               false},
    {ZECAM_OPTION_FrameIntervalMax, nullptr,
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(d.m_model && d.m_model->FrameIntervalMax, v)) return hr;
                   return answer(v, static_cast<int>(d.m_model->FrameIntervalMax));
               },
               false},
    {ZECAM_OPTION_ImagePtrRaw,
               [](BaseImpl& d, int v) -> HRESULT {
                   // The flag can't be changed while frames are being taken, and the test comes
                   // before the store, so a refused call has no effect.
                   if (d.isStarted()) {
                       ZLOG_E("%s: started, unexpected", "putImagePtrRaw");
                       return ZECAM_E_UNEXPECTED;
                   }
                   // Kept as a byte and not reduced to 0 or 1: writing 2 reads back as 2, and only
                   // the low 8 bits count. The next option, ImagePtrBoth, does reduce its value.
                   d.m_imagePtrRaw = static_cast<uint8_t>(v);
                   ZLOG_D("%s: %d", "putImagePtrRaw", v);
                   return ZECAM_S_OK;
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(true, v)) return hr;
                   return answer(v, d.m_imagePtrRaw);
               },
               false},
    {ZECAM_OPTION_ImagePtrBoth,
               [](BaseImpl& d, int v) -> HRESULT {
                   if (d.isStarted()) {
                       ZLOG_E("%s: started, unexpected", "putImagePtrBoth");
                       return ZECAM_E_UNEXPECTED;
                   }
                   d.m_imagePtrBoth = v != 0 ? 1 : 0;
                   return ZECAM_S_OK;
               },
               [](BaseImpl& d, int* v) -> HRESULT {
                   if (HRESULT hr = need(true, v)) return hr;
                   return answer(v, d.m_imagePtrBoth);
               },
               false},
};

// ---- The extended table, ids 0x1001..0x1011 (index id - 0x1001). ----
constexpr unsigned kExtendedFirst = ZECAM_OPTION_DigitalGain;
// Follows the same placement rule as the plain table, starting at 0x1001. The library-wide ids
// keep rows without functions: they hold their place so that later ids line up, and on a device
// both put and get refuse them as invalid argument.
constexpr OptionRow kExtended[] = {
    {ZECAM_OPTION_DigitalGain,
     [](BaseImpl& d, int v) -> HRESULT {
         ZLOG_D("%s: %d", "putDigitalGain", v);
         // Cut to 16 bits without a range check, so the limits of the gain are the camera's own.
         return d.m_cam ? d.m_cam->bSetDigitalGain(static_cast<uint16_t>(v)) : ZECAM_E_UNEXPECTED;
     },
     [](BaseImpl& d, int* v) -> HRESULT {
         if (HRESULT hr = need(d.m_cam != nullptr, v)) return hr;
         uint16_t gain = 0;
         const HRESULT hr = d.m_cam->bGetDigitalGain(&gain);
         if (hr >= 0) *v = gain;
         return hr;
     },
     false},
    {ZECAM_OPTION_AccessoryAf, nullptr,
     // Answers for the autofocus accessory devices only; nothing is written.
     [](BaseImpl& d, int*) -> HRESULT {
         // The status alone is the answer, as with the reload option, so a null location is
         // accepted.
         return (mflags(d) & kModelFocusUnit) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
     },
     false},
    {ZECAM_OPTION_FpncHw,
     [](BaseImpl& d, int v) -> HRESULT {
         if (!(feats(d) & kFeatFpncHw)) return putNotimpl("putFpncHw");
         return d.m_cam->bSetFpncHw(v ? 1 : 0);
     },
     [](BaseImpl& d, int*) -> HRESULT {
         // Another option that can only be written: the reading tells a camera that has the
         // function from one that lacks it, through the choice of error code.
         return (feats(d) & kFeatFpncHw) ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL;
     },
     false},
    {ZECAM_OPTION_HdrGain,
     [](BaseImpl& d, int v) -> HRESULT {
         // The value is made unsigned before the shift so that a high half of 0x8000 or more comes
         // out as a plain 16-bit number. For example, 0x00020001 sends 2 as the high part and 1 as
         // the low part.
         const uint16_t high = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
         const uint16_t low = static_cast<uint16_t>(v & 0xFFFF);
         ZLOG_D("%s: %hu, %hu", "putHdrGain", high, low);
         return d.m_cam ? d.m_cam->bSetHdrGain(high, low) : ZECAM_E_UNEXPECTED;
     },
     nullptr, false},
    {ZECAM_OPTION_DefectHw,
     [](BaseImpl& d, int v) -> HRESULT {
         if (!(feats(d) & kFeatDefectHw) || !d.m_pl) return putNotimpl("putDefectHw");
         ZLOG_D("%s: %d", "SetDefectHW", v);
         d.m_pl->defectHw = v != 0;
         if (!isLive(d)) return ZECAM_E_UNEXPECTED;
         return d.m_cam->bSetDefectHW(v ? 1 : 0);
     },
     [](BaseImpl& d, int* v) -> HRESULT {
         if (HRESULT hr = need((feats(d) & kFeatDefectHw) && d.m_pl, v)) return hr;
         return answer(v, d.m_pl->defectHw ? 1 : 0);
     },
     false},
    {ZECAM_OPTION_DefectSw,
     [](BaseImpl& d, int v) -> HRESULT {
         ZLOG_D("%s: %d", "putDefectSw", v);
         if (!d.m_pl) return ZECAM_E_UNEXPECTED;
         return d.m_pl->SetDefectSW(v != 0 ? 1 : 0);
     },
     nullptr, false},
    // Library-wide options, reached with a null handle only.
    {ZECAM_OPTION_GvspLost, nullptr, nullptr, false},
    {ZECAM_OPTION_GvcpLost, nullptr, nullptr, false},
    {ZECAM_OPTION_MinTecTarget, nullptr, nullptr, false},
    {ZECAM_OPTION_MaxTecTarget, nullptr, nullptr, false},
    {ZECAM_OPTION_SupportWifi, nullptr, nullptr, false},
    {ZECAM_OPTION_MaxGamma, nullptr, nullptr, false},
    {ZECAM_OPTION_DfcHw,
     [](BaseImpl& d, int v) { return vendorCommand(d, "putDfcHw", v ? 0x20000u : 0x10000u); }, nullptr,
     false},
    {ZECAM_OPTION_FfcHw,
     [](BaseImpl& d, int v) { return vendorCommand(d, "putFfcHw", v ? 0x2000000u : 0x1000000u); }, nullptr,
     false},
    // Library-wide options.
    {ZECAM_OPTION_TecFan, nullptr, nullptr, false},
    {ZECAM_OPTION_GvcpBlock, nullptr, nullptr, false},
    {ZECAM_OPTION_UsmSelect, options::putUsmSelect,
     [](BaseImpl& d, int* v) -> HRESULT {
         if (HRESULT hr = need((feats(d) & kFeatUsmInCamera) && d.m_cfg, v)) return hr;
         return answer(v, static_cast<int>(d.m_cfg->UsmSelect));
     },
     false},
};

// Each row sits at the place its id gives (gaps hold id 0), so that findRow can index the tables.
template <size_t N>
constexpr bool rowsInPlace(const OptionRow (&rows)[N], unsigned first) {
    // Compares each used row with the id that its place calls for: the pixel format, id 26, must
    // stand at index 25 of the plain table. Placeholder rows are skipped, so a gap is accepted
    // anywhere; what can't slip through is a real option shifted by a missing or an extra row.
    for (size_t i = 0; i < N; ++i)
        if (rows[i].id != 0 && rows[i].id != first + i) return false;
    return true;
}
// Turns a misplaced row into a failed build. Without it findRow would hand out the handlers of a
// neighbouring option with no sign at run time.
static_assert(rowsInPlace(kPlain, kPlainFirst), "a plain option row is out of place");
static_assert(rowsInPlace(kExtended, kExtendedFirst), "an extended option row is out of place");

// The tables' bounds come from their rows: a row added at the end of a table grows its lookup.
template <size_t N>
const OptionRow* rowIn(const OptionRow (&rows)[N], unsigned first, unsigned id) {
    // The lower bound has to be tested first, because the subtraction is unsigned and would wrap
    // for a smaller id. With 150 plain rows, id 150 maps to index 149, while 151 and 0 give null.
    return id >= first && id - first < N ? &rows[id - first] : nullptr;
}

// The two id ranges don't overlap, so the order of the lookups doesn't matter for the result. An
// id in a gap does return a row, one with both functions null; callers must test put or get and
// not just the pointer.
const OptionRow* findRow(unsigned id) {
    if (const OptionRow* row = rowIn(kPlain, kPlainFirst, id)) return row;
    return rowIn(kExtended, kExtendedFirst, id);
}

// The refusal for writes, with the id in the log. Reads of an unknown id return the same code
// without a log entry.
HRESULT invalidId(unsigned id) {
    ZLOG_E("%s: invalidarg, %u", "put_Option", id);
    return ZECAM_E_INVALIDARG;
}

// ---- Indexed options ----

HRESULT putMotorPos(BaseImpl& d, unsigned index, int value) {
    const char* tag = "putMotorPos";
    // The fixed limits are tested first and logged. Position 0 is refused along with negative
    // values, since positions count from 1.
    if (index >= kMaxMotors || value < 1 || value > kMaxMotorPos) {
        ZLOG_E("%s: invalidarg, %u, %u", tag, index, static_cast<unsigned>(value));
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u, %u", tag, index, static_cast<unsigned>(value));
    // The list grows and shrinks with the motor number option, so an index within the fixed limit
    // can still be too high. Missing objects get the same code as a bad index here.
    if (!d.m_pl || !d.m_cam || index >= d.m_pl->motorPositions.size()) return ZECAM_E_INVALIDARG;
    const HRESULT hr = d.m_cam->bSetMotorPos(index, value);
    // Updated only when the camera accepted the move, because the reading of a position comes from
    // this list and not from the camera.
    if (hr >= 0) d.m_pl->motorPositions[index] = static_cast<uint32_t>(value);
    return hr;
}

// Each entry is one 64-bit number written in two halves by two option classes. The low half must
// be written first: it assigns the entry as a whole and so clears whatever stood in the upper
// half.
HRESULT putTimedTrigger(BaseImpl& d, unsigned index, int value, bool high) {
    const char* tag = high ? "putTimedTriggerHigh" : "putTimedTriggerLow";
    if (!(feats(d) & kFeatTimedTrigger) || !d.m_pl) return putNotimpl(tag);
    // The list must already have been given its length through TimedTriggerNum; an index at or
    // beyond that length is refused before either half is touched.
    if (index >= d.m_pl->timedTriggers.size()) return ZECAM_E_INVALIDARG;
    ZLOG_D("%s: %u, %u", tag, index, static_cast<unsigned>(value));
    if (high) return d.m_pl->SetTimedTriggerHigh(index, static_cast<uint32_t>(value));
    // The lower half is only stored (its upper half cleared); the upper half completes and sends it.
    d.m_pl->timedTriggers[index] = static_cast<uint32_t>(value);
    // The low half changes only the host's list, so success here doesn't mean that the camera has
    // received anything yet.
    return ZECAM_S_OK;
}

// The class picks the option and the index the element within it. Each case makes its own support,
// null and index tests, and their order isn't the same throughout: for motor positions a bad index
// is reported before a null location, for the sequencer and the timed triggers after it.
HRESULT getIndexed(BaseImpl& d, unsigned cls, unsigned index, int* v) {
    switch (cls) {
    case ZECAM_OPTION_SequencerExposureTime: {
        if (!(feats(d) & kFeatSequencer) || !d.m_pl) return ZECAM_E_NOTIMPL;
        if (!v) return ZECAM_E_POINTER;
        // A fixed ceiling for sequence indexes, tested ahead of the list's length so that it
        // applies to index 0 and the stored steps alike.
        if (index > 255) return ZECAM_E_INVALIDARG;
        // Step 0 is the normal exposure time held by the pipeline, so it goes through fromPipe and
        // answers 0x8000ffff if there is no pipeline.
        if (index == 0)
            return fromPipe(d, v, [](PipeLineBase& pl) { return static_cast<int>(pl.curExpoTime); });
        // Stored steps begin at index 1, hence the offset; index 0 has already returned, so the
        // subtraction can't wrap. With three stored times the indexes 0 to 3 are valid and 4 is
        // refused.
        if (index - 1 >= d.m_pl->seqExpoTimes.size()) return ZECAM_E_INVALIDARG;
        return answer(v, static_cast<int>(d.m_pl->seqExpoTimes[index - 1]));
    }
    case ZECAM_OPTION_SequencerGain:
        // The gain sequence needs the sequencer and also the absence of the gain-modes feature.
        // Remaining checks, the null location among them, are left to the handler.
        if (!(feats(d) & kFeatSequencer) || (feats(d) & kFeatGainModes)) return ZECAM_E_NOTIMPL;
        return options::getSequencerGain(d, index, v);
    case ZECAM_OPTION_EventHardware: {
        if (HRESULT hr = need((mflags(d) & kModelHwEvents) && d.m_cam, v)) return hr;
        // Index 0 is the general switch for hardware events and comes from the device's own
        // member, without asking the camera.
        if (index == 0) return answer(v, d.m_hwEventsEnabled ? 1 : 0);
        // Besides 0 only the five ids 0x4000 to 0x4004 and 0xF001 name an event. The test also
        // guarantees that the cast to 16 bits below loses nothing.
        if (!((index >= 0x4000 && index <= 0x4004) || index == 0xF001)) return ZECAM_E_INVALIDARG;
        const HRESULT hr = d.m_cam->bGetHwEvent(static_cast<uint16_t>(index));
        if (hr < 0) return hr;
        // The camera call returns the state in its status: negative is an error, 0 is off and any
        // positive number is on. It is turned into a plain 0 or 1 for the caller.
        return answer(v, hr ? 1 : 0);
    }
    case ZECAM_OPTION_MotorPos:
        if (index >= kMaxMotors || !d.m_pl || index >= d.m_pl->motorPositions.size())
            return ZECAM_E_INVALIDARG;
        if (!v) return ZECAM_E_POINTER;
        return answer(v, static_cast<int>(d.m_pl->motorPositions[index]));
    case ZECAM_OPTION_TimedTriggerLow:
    case ZECAM_OPTION_TimedTriggerHigh: {
        // The timed-trigger list is read under the bit that lets it be written; the bit below it
        // (kFeatSeqTimestamp) is the sequence time-stamp mode of option 123.
        if (HRESULT hr = need((feats(d) & kFeatTimedTrigger) && d.m_pl, v)) return hr;
        // Tested after the null check and before the entry is read, since the list has exactly as
        // many elements as the last accepted trigger number gave it.
        if (index >= d.m_pl->timedTriggers.size()) return ZECAM_E_INVALIDARG;
        const uint64_t entry = d.m_pl->timedTriggers[index];
        // Picks one half of the 64-bit entry: for 0x0000000200000010 the low class reads 16 and
        // the high class reads 2. Cutting to unsigned 32 bits first drops the upper half
        // explicitly for the low reading.
        return answer(v, static_cast<int>(static_cast<uint32_t>(
                             cls == ZECAM_OPTION_TimedTriggerLow ? entry : entry >> 32)));
    }
    default:
        return ZECAM_E_INVALIDARG;
    }
}

} // namespace

// Gives other code a view of the dispatch without exposing the handlers: the id, whether it can be
// put, the read-only mark and whether it can be read. Gap rows are left out. Plain ids come before
// extended ones, so the result is in ascending order; indexed classes and the internal black level
// are not in it.
std::vector<OptionTableRow> OptionTableRows() {
    std::vector<OptionTableRow> rows;
    for (const OptionRow& row : kPlain)
        if (row.id) rows.push_back({row.id, row.put != nullptr, row.readOnly, row.get != nullptr});
    for (const OptionRow& row : kExtended)
        if (row.id) rows.push_back({row.id, row.put != nullptr, row.readOnly, row.get != nullptr});
    return rows;
}

HRESULT BaseImpl::put_Option(unsigned option, int value) {
    // Must come before the split below. The top byte of this id, 0x80, would otherwise be taken
    // for an option class and end in the default branch as invalid.
    if (option == ZECAM_OPTION_BlacklevelInternal) return options::putBlacklevelInternal(*this, value);
    // The top byte selects an indexed option and the remaining 24 bits are its index. Plain and
    // extended ids have a top byte of 0, so a nonzero class is enough to tell the two kinds apart.
    const unsigned cls = option & kOptionClassMask;
    const unsigned index = option & ~kOptionClassMask;
    if (cls) {
        switch (cls) {
        case ZECAM_OPTION_SequencerExposureTime:
            return options::putSequencerExposureTime(*this, index, value);
        case ZECAM_OPTION_SequencerGain:
            return options::putSequencerGain(*this, index, value);
        case ZECAM_OPTION_EventHardware:
            return options::putEventHardware(*this, index, value);
        case ZECAM_OPTION_MotorPos:
            return putMotorPos(*this, index, value);
        case ZECAM_OPTION_TimedTriggerLow:
            return putTimedTrigger(*this, index, value, false);
        case ZECAM_OPTION_TimedTriggerHigh:
            return putTimedTrigger(*this, index, value, true);
        default:
            // The whole id is passed on, class and index together, so the log shows what the
            // caller sent.
            return invalidId(option);
        }
    }
    const OptionRow* row = findRow(option);
    if (!row) return invalidId(option);
    // A gap in the table ends up here as well: its row exists, but it has neither a setter nor the
    // read-only mark, so it is refused as an invalid id.
    if (!row->put) {
        if (!row->readOnly) return invalidId(option);
        ZLOG_D("%s: notimpl, %u", "put_Option", option);
        return ZECAM_E_NOTIMPL;
    }
    // The handler's status goes to the application unchanged, including S_FALSE from setters that
    // report an unchanged value.
    return row->put(*this, value);
}

HRESULT BaseImpl::get_Option(unsigned option, int* value) {
    if (option == ZECAM_OPTION_BlacklevelInternal) {
        if (HRESULT hr = need((flags() & ZECAM_MODEL_BLACKLEVEL) && m_pl, value)) return hr;
        // Answers the stored level in the sensor's full scale. The public black level option
        // shifts the same number to the current format's scale, so the two readings can differ:
        // 160 here is 10 there for a 12-bit sensor and an 8-bit format.
        return answer(value, m_pl->blackLevel);
    }
    const unsigned cls = option & kOptionClassMask;
    if (cls) return getIndexed(*this, cls, option & ~kOptionClassMask, value);
    const OptionRow* row = findRow(option);
    // Unlike a put, a get has just one refusal for a known id without a reader and for an unknown
    // one, and it doesn't look at the read-only mark.
    if (!row || !row->get) return ZECAM_E_INVALIDARG;
    return row->get(*this, value);
}

// The bit depth, the pixel format and the three calibration switches are options 6, 26, 27, 29 and 103.
HRESULT BaseImpl::put_Bitdepth(int high) {
    // Goes through the general dispatch and not straight to the handler, so this method and the
    // option id can't drift apart in their checks or result codes. The other shortcuts below
    // follow the same pattern.
    return put_Option(ZECAM_OPTION_Bitdepth, high);
}
HRESULT BaseImpl::get_Bitdepth(int* high) {
    return get_Option(ZECAM_OPTION_Bitdepth, high);
}
HRESULT BaseImpl::put_PixelFormat(int format) {
    return put_Option(ZECAM_OPTION_PixelFormat, format);
}
HRESULT BaseImpl::get_PixelFormat(int* format) {
    return get_Option(ZECAM_OPTION_PixelFormat, format);
}
HRESULT BaseImpl::put_Ffc(int value) {
    // The three calibration shortcuts exist for writing only. The state word is read through
    // get_Option with the same id.
    return put_Option(ZECAM_OPTION_FFC, value);
}
HRESULT BaseImpl::put_Dfc(int value) {
    return put_Option(ZECAM_OPTION_DFC, value);
}
HRESULT BaseImpl::put_Fpnc(int value) {
    return put_Option(ZECAM_OPTION_FPNC, value);
}

} // namespace zecam
