/*
 * Applies option values to the camera object, and reads back two of them. A put handler typically
 * tests that the model or transport has the feature, checks the range, compares with the value
 * held, and then writes the controller's fields, the pipeline, the camera or several of these.
 * Changes that cannot be made under running frames are either refused or wrapped in a stop, change
 * and start; many others are made under d.lockSettings(), which keeps the frame threads from
 * reading them half done. ZECAM_S_FALSE is a success: the value was already in force, or it was
 * stored without being sent.
 */
#include "device/optionhandlers.h"

#include "api/core/cfgkeys.h"
#include "api/core/cframerate.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "device/baseimpl.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "pixel/lutupdate.h"
#include "pixel/pixelformat.h"
#include "pixel/wblut.h"
#include "settings/cfgstatus.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <cstdio>
#include <mutex>

namespace zecam {
namespace options {

namespace {

// Transport feature bits tested by the handlers (Cam::GetFeatureFlags) that pipeline/plbase.h does not
// name.

// Model flags tested only here.
constexpr uint8_t kGainModeHdr = 3;

// A missing model reads as no flags at all, so a handler that tests for a model flag refuses
// without a null test of its own. It also means that once a flag test has passed, d.m_model is
// known to be non-null; putLowNoise relies on that when it reads the model's default.
uint64_t modelFlags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
// With no camera the feature word is 0. A handler that has seen one of these bits set may
// therefore call through d.m_cam without testing the pointer, as putReadoutMode and
// putSequencerNumber do.
uint64_t features(const BaseImpl& d) {
    return d.m_cam ? d.m_cam->GetFeatureFlags() : 0;
}
// Decides whether a changed value is sent now or only kept. It looks at the streaming flag,
// whereas the decisions to stop and restart, or to refuse a change, use d.isStarted(); keep the
// two apart when editing a handler.
bool live(const BaseImpl& d) {
    return d.m_pl && d.m_pl->streaming;
}
// Null both without a controller and when the controller has no pipeline at the moment, so callers
// must test it. Some then fall back to a stored or default value (cgOf, putLowNoise), others
// answer ZECAM_E_UNEXPECTED.
PipeLineBase* pipeline(const BaseImpl& d) {
    return d.m_pl ? d.m_pl->Pipeline() : nullptr;
}
bool mono(const BaseImpl& d) {
    return (modelFlags(d) & ZECAM_MODEL_MONO) != 0;
}
// An unknown model counts as 8 bits deep, which makes putBitdepth and the 16-bit output formats of
// putRGB refuse it.
unsigned modelBits(const BaseImpl& d) {
    return d.m_model ? d.m_model->maxbitdepth : 8;
}

HRESULT notimpl(const char* tag) {
    ZLOG_D("%s: notimpl", tag);
    return ZECAM_E_NOTIMPL;
}
HRESULT started(const char* tag) {
    ZLOG_E("%s: started, unexpected", tag);
    return ZECAM_E_UNEXPECTED;
}
// The code returned here is not negative, so callers that test hr < 0 treat an unchanged value as
// success. Code that must tell "changed" from "already so" has to compare with ZECAM_S_FALSE
// itself.
HRESULT sfalse(const char* tag, int value) {
    ZLOG_D("%s: sfalse, %d", tag, value);
    return ZECAM_S_FALSE;
}
HRESULT outOfRange(const char* tag, int value, int low, int high) {
    ZLOG_E("%s: out of range, %d, [%d, %d]", tag, value, low, high);
    return ZECAM_E_INVALIDARG;
}

// The controller has either an 8-bit or a 16-bit pipeline, and the one that exists gets its tables
// rebuilt; with neither, nothing happens. Callers hold the settings lock, because the tables are
// replaced while frames may be running.
void rebuildTables(PlBase& b) {
    if (b.pl8)
        UpdateAllLuts8(*b.pl8, false);
    else if (b.pl16)
        UpdateAllLuts16(*b.pl16, false);
}

// The common steps of the restarting handlers: the wrong-thread guard, stop when started, the change,
// then the restart. A failed restart is returned with the change made and streaming stopped.
template <typename Change>
HRESULT restart(BaseImpl& d, const char* tag, Change change) {
    // The thread check comes before the stop, so a call from the wrong thread leaves the stream
    // running and the setting as it was.
    HRESULT hr = d.CheckWrongThread(tag);
    if (hr < 0) return hr;
    const bool wasStarted = d.isStarted();
    if (wasStarted) d.stopStep();
    // The change runs whether or not frames were flowing. On a stopped camera it is the whole of
    // the work, and the camera is not started as a side effect.
    change(wasStarted);
    if (wasStarted) {
        hr = d.startStep(true);
        if (hr < 0) {
            ZLOG_E("%s: restart, hr = 0x%08x", tag, static_cast<unsigned>(hr));
            return hr;
        }
    }
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

// A camera-side byte of the controller whose key, where the open reads one, FlushCfg saves at close:
// stored, then sent (it reads the field) while live, else 1. A camera that refuses it, or does not
// answer, gets the previous value back in the field: the reading answers what the camera has.
template <typename T, typename Send>
HRESULT storeThenSend(BaseImpl& d, const char* inner, T& field, T value, Send send) {
    ZLOG_D("%s: %d", inner, static_cast<int>(value));
    // The old value is read inside the same lock that covers the write, so it is the value this
    // call really replaced and the right one to put back.
    T previous;
    {
        // As every other writer of the controller's settings while frames run.
        const auto settings = d.lockSettings();
        previous = field;
        field = value;
    }
    // With no stream the value stays in the field and nothing is sent. This path does no
    // roll-back, since no camera has judged the value.
    if (!live(d)) return ZECAM_S_FALSE;
    // The settings lock is released before the send, so frame processing does not wait for the
    // camera's answer. That leaves a gap in which another thread can write the same field.
    const HRESULT hr = send();
    if (hr < 0) {
        const auto settings = d.lockSettings();
        // Puts the old value back only if the field still holds what this call wrote. If the field
        // went from 0 to 1 here and another thread stored 2 during the send, the 2 stays.
        if (field == value) field = previous;
    }
    return hr;
}

// The restart pattern's frame statistics step: the counters from zero and the frame-time window empty.
void restartFrameStatistics(BaseImpl& d) {
    CFrameRate& rate = d.frameRate();
    std::lock_guard<std::mutex> lock(rate.mutex());
    rate.Restart();
}

// The sample depth of the current pixel format (8 for unknown ones).
unsigned formatBits(const BaseImpl& d) {
    // Used with modelBits to scale black levels between the model's depth and that of the frames
    // now being delivered.
    const PixelFormatInfo* info = d.m_pl ? GetPixelFormatInfo(d.m_pl->pixelFormat) : nullptr;
    return info ? info->bitsPerSample : 8;
}

// The format part of putPixelFormat and putBitdepth, from the unchanged test on.
HRESULT switchFormat(BaseImpl& d, const char* tag, uint8_t format) {
    // Callers have tested d.m_pl already. They differ only in how the format is found:
    // putPixelFormat is given it, putBitdepth searches for it.
    PlBase& b = *d.m_pl;
    // A model with a single format answers ZECAM_S_FALSE whatever format is asked for, because
    // there is nothing to switch between.
    if (format == b.pixelFormat || b.formatCount <= 1) return sfalse(tag, format);
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    ZLOG_D("%s: %hhu(%s)", tag, format, info ? info->name : "");
    // The format is checked against the current resolution before the restart begins, so a refusal
    // here does not interrupt the stream. The check is skipped while stopped.
    if (d.isStarted() && !d.checkPixelFormat(format, b.resolutionIndex)) {
        ZLOG_E("%s: checkepf failed, res = %hhu", tag, b.resolutionIndex);
        return ZECAM_E_NOTIMPL;
    }
    const HRESULT hr = restart(d, tag, [&](bool wasStarted) { PutPixelFormat(b, format, wasStarted); });
    // Remembers the format as the one belonging to the ordinary gain modes. In gain mode 3 the
    // record is left alone, so the format chosen before entering that mode is not overwritten by
    // one chosen inside it. A failed restart skips this too.
    if (hr >= 0 && (features(d) & kFeatGainModes) && d.m_cam && d.m_cam->m_gainMode != kGainModeHdr) {
        d.m_gainModePixelFormat = format;
        if (d.m_cfg) d.m_cfg->putUChar(kKeyGainModePixelFormat, format);
    }
    return hr;
}

// The two flags select which frames are affected: both set gives Both, video alone gives Video,
// and otherwise Still. The three public demosaic handlers differ only in these flags and in their
// log tag.
HRESULT putDemosaicOf(BaseImpl& d, const char* tag, int value, bool video, bool still) {
    // The algorithms are 0 to 4; any other value is refused whole, not taken by its low byte.
    if (value < 0 || value > 4) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (mono(d)) {
        ZLOG_D("%s: sfalse, mono", tag);
        return ZECAM_S_FALSE;
    }
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    const auto settings = d.lockSettings();
    const auto frames = video && still ? PlBase::DemosaicFrames::Both
                        : video        ? PlBase::DemosaicFrames::Video
                                       : PlBase::DemosaicFrames::Still;
    const HRESULT hr = d.m_pl->SetDemosaic(frames, static_cast<uint8_t>(value));
    if (hr == ZECAM_S_FALSE) return sfalse(tag, value);
    if (hr >= 0) ZLOG_D("%s: %d", tag, value);
    return hr;
}

// A level of the model's range sent on success and stored under key (operation mode, TDI, interval).
template <typename T, typename Send>
HRESULT putModelLevel(BaseImpl& d, const char* tag, const char* inner, int value, int low, int high, T& field,
                      const char* key, Send send) {
    // A maximum of 0 is how a model says it lacks the feature, so this test must come before the
    // range test; otherwise the caller would get an invalid-argument answer instead of "not
    // implemented".
    if (high == 0 || !d.m_cam) return notimpl(tag);
    if (value < low || value > high) return outOfRange(tag, value, low, high);
    ZLOG_D("%s: %d", inner, value);
    // The camera is asked first, streaming or not, and the field and the saved setting change only
    // when it accepts. This is the reverse of storeThenSend, which stores first and rolls back.
    const HRESULT hr = send(value);
    if (hr >= 0) {
        field = static_cast<T>(value);
        if (d.m_cfg) d.m_cfg->putInt(key, value);
    }
    return hr;
}

// The pipeline's conversion-gain bits (flags 0x40 value bit 0, 0x200 value bit 1).
int cgOf(const BaseImpl& d) {
    // Without a pipeline the model's default is the current gain. With one, a model that lacks the
    // conversion-gain flag reads as 0; otherwise the two flag bits make the number, so
    // kPLFlagCgBit1 alone gives 2.
    const PipeLineBase* pl = pipeline(d);
    if (!pl) return d.m_model ? d.m_model->defcg : 0;
    if (!(pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_CG))) return 0;
    return ((pl->Param.flags & kPLFlagCgBit0) ? 1 : 0) | ((pl->Param.flags & kPLFlagCgBit1) ? 2 : 0);
}

// min and max of the precise frame rate: a minimum of 0 counts as 1; a maximum not above the minimum as
// the minimum + 1.
void preciseRange(BaseImpl& d, int& low, int& high) {
    // The result is never an empty range. A camera that reports 0 and 0 gives 1 to 2, and one that
    // reports 50 and 50 gives 50 to 51. putPreciseFramerate uses it both to refuse and to clamp.
    const uint32_t mn = d.m_cam ? d.m_cam->GetMinPreciseFrameRate() : 0;
    const uint32_t mx = d.m_cam ? d.m_cam->GetMaxPreciseFrameRate() : 0;
    low = static_cast<int>(mn ? mn : 1);
    high = static_cast<int>(mx) > low ? static_cast<int>(mx) : low + 1;
}

} // namespace

// The limit is 31 at 8 bits and doubles for each bit above that: 10 bits give 31 * 4 = 124, 12
// bits 31 * 16 = 496, 16 bits 31 * 256 = 7936. The deepest flag is tested first, so a model that
// offers both 16 and 12 bits gets 7936. The result is in the model's own scale, not that of the
// current pixel format.
uint32_t BlackLevelLimit(uint64_t f) {
    if (f & kModelDepth16) return 7936;
    if (f & kModelDepth14) return 1984;
    if (f & kModelDepth12) return 496;
    if (f & kModelRaw11) return 248;
    if (f & kModelDepth10) return 124;
    return 31;
}

// ---- Restarting handlers ----

HRESULT putTriggerMode(BaseImpl& d, int value) {
    // Changes the trigger mode with its own stop and start instead of restart(), because the
    // camera needs the previous mode between the change and the start.
    const char* tag = "putTriggerMode";
    ZLOG_D("%s: %d", tag, value);
    if (!d.m_cam || !d.m_pl) return ZECAM_E_UNEXPECTED;
    // The mode the model takes (3, external mixed with software, becomes 2 with the mix flag); the
    // check's refusal is the answer.
    const uint64_t f = modelFlags(d);
    uint32_t checked = static_cast<uint32_t>(value);
    uint8_t mix = 0;
    if (const HRESULT refused = d.m_pl->ValidateTriggerMode(checked, mix); refused < 0) return refused;
    const uint8_t mode = static_cast<uint8_t>(checked);
    Cam& cam = *d.m_cam;
    // Mode 2 exists in two variants that differ only in the mix flag, so for it both mode and flag
    // must match to count as unchanged. Going from 2 without mix to 2 with mix is a real change;
    // for the other modes the flag is ignored.
    if (mode != 2 ? cam.m_triggerMode == mode : cam.m_triggerMode == 2 && cam.m_triggerMix == mix) {
        ZLOG_D("%s: sfalse", tag);
        return ZECAM_S_FALSE;
    }
    HRESULT hr = d.CheckWrongThread(tag);
    if (hr < 0) return hr;
    // Must be read before m_triggerMode is overwritten below, because bTriggerMode is given the
    // old mode once the new one is stored.
    const uint8_t previous = cam.m_triggerMode;
    const bool wasStarted = d.isStarted();
    if (wasStarted) d.stopStep();
    // Done after the stop, so that frames timed in the old mode do not count towards the frame
    // rate shown in the new one.
    restartFrameStatistics(d);
    ZLOG_D("%s: %hhu", "bTriggerMode", mode);
    cam.m_triggerMode = mode;
    if (d.m_cfg) d.m_cfg->putInt(kKeyTriggerMode, mode);
    ZLOG_D("%s: %d", "IsTriggerMix", mix);
    cam.m_triggerMix = mix;
    // Triggered and free-running exposure are kept as two separate times. On models that trigger
    // in the camera the one belonging to the new mode is applied here, while the stream is
    // stopped.
    if (d.m_cfg && d.m_cfg->god && (f & kModelTriggerInCamera) && d.m_cfg->tree)
        d.m_pl->SetExpoTime(mode ? d.m_pl->triggerExpoTime : d.m_pl->videoExpoTime);
    d.SetDdrRealtime();
    if (wasStarted) {
        // The camera is told of the change only when frames were running, just before the start.
        // On a stopped camera the mode waits in m_triggerMode and in the saved settings.
        cam.bTriggerMode(previous);
        hr = d.startStep(true);
        if (hr < 0) return hr;
    }
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

HRESULT putPixelFormat(BaseImpl& d, int value) {
    const char* tag = "putPixelFormat";
    // This bound protects the lookup in formatSupported below, which is indexed directly by the
    // value. Loosen it only together with that table.
    if (value < 0 || value > 20) {
        ZLOG_E("%s: out of range, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<unsigned>(value));
    ZLOG_D("%s: %d(%s)", tag, value, info ? info->name : "");
    if (!d.m_pl->formatSupported[value]) {
        ZLOG_E("%s: not support", tag);
        return ZECAM_E_NOTIMPL;
    }
    return switchFormat(d, tag, static_cast<uint8_t>(value));
}

// Treats the value as a switch, not as a number of bits: any non-zero value selects a deep format
// and 0 selects an 8-bit one. Models of 8 bits or fewer have nothing to switch and are refused.
HRESULT putBitdepth(BaseImpl& d, int value) {
    const char* tag = "putBitdepth";
    if (modelBits(d) <= 8 || !d.m_pl) return notimpl(tag);
    const uint64_t f = modelFlags(d);
    int chosen = -1;
    if (value) {
        // The deepest format the model offers that the current resolution allows.
        static const struct {
            uint64_t flag;
            uint8_t format;
        } kCandidates[] = {
            {kModelFmtRaw16, kPixRaw16},
            {kModelFmtRaw14, kPixRaw14},
            {kModelFmtRaw14Pack, kPixRaw14Pack},
            {kModelFmtRaw12, kPixRaw12},
            {kModelFmtRaw12Pack, kPixRaw12Pack},
            {kModelGmcyWords, kPixGmcy12},
            {kModelRaw11, kPixRaw11},
            {kModelFmtRaw10, kPixRaw10},
            {kModelFmtRaw10Pack, kPixRaw10Pack},
        };
        // The table order is the order of preference, and the first format that passes both tests
        // wins. If a model offers raw 12 and raw 10 but the current resolution does not allow raw
        // 12, raw 10 is taken. Without a match chosen stays -1 and the call is refused.
        for (const auto& c : kCandidates)
            if ((f & c.flag) && d.checkPixelFormat(c.format, d.m_pl->resolutionIndex)) {
                chosen = c.format;
                break;
            }
    } else if (f & kModelRaw8) {
        // When a model has both 8-bit formats, raw 8 wins over the GMCY one. Unlike the deep
        // formats, neither is checked against the resolution here; switchFormat does that if
        // frames are running.
        chosen = kPixRaw8;
    } else if (f & kModelGmcyBytes) {
        chosen = kPixGmcy8;
    }
    if (chosen < 0) return notimpl(tag);
    return switchFormat(d, tag, static_cast<uint8_t>(chosen));
}

// The low four bits are the binning factor and the high four the method. 0x83 means factor 3 with
// method 0x80 and is kept as the byte 0x83; 0x09 and 0x20 are refused because their factors, 9 and
// 0, are outside 1 to 8.
HRESULT putDigitalBinning(BaseImpl& d, int value) {
    const char* tag = "putDigitalBinning";
    ZLOG_D("%s: 0x%08x", tag, static_cast<unsigned>(value));
    if (!d.m_cam || !d.m_pl) return ZECAM_E_UNEXPECTED;
    const unsigned factor = static_cast<unsigned>(value) & 0xF;
    const unsigned method = static_cast<unsigned>(value) & 0xF0;
    uint8_t byte;
    // The binning is one byte: a value with bits beyond it is refused whole, not cut to its low byte.
    if (value < 0 || value > 0xFF) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    } else if (factor == 1) {
        // Factor 1 means no binning, so the method is dropped: 0x81 and 0x01 both become 1 and
        // compare as equal below.
        byte = 1;
    } else if (factor >= 2 && factor <= 8 && (method == 0 || method == 0x80 || method == 0x40)) {
        // Method 0x40 is accepted only while raw output is switched on, and is otherwise reported
        // as not implemented, not as a bad argument.
        if (method == 0x40 && !(d.m_cfg && d.m_cfg->raw)) return notimpl(tag);
        byte = static_cast<uint8_t>(factor + method);
    } else {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (byte == d.m_cam->m_digitalBin) {
        ZLOG_D("%s: sfalse", tag);
        return ZECAM_S_FALSE;
    }
    // The binned picture must keep at least 2 pixels each way. A non-empty region of interest is
    // measured if there is one, else the frame size the controller reports. With a height of 12
    // and factor 8, 12 / 8 gives 1 and the value is refused.
    if (factor > 1) {
        int w = 0, h = 0;
        const CamRect& roi = d.m_cam->m_roi;
        if (roi.right > roi.left && roi.bottom > roi.top) {
            w = roi.right - roi.left;
            h = roi.bottom - roi.top;
        } else {
            d.m_pl->BinnedFrameSize(w, h);
        }
        if (w / static_cast<int>(factor) < 2 || h / static_cast<int>(factor) < 2) {
            ZLOG_E("%s: too small, width = %d, height = %d", tag, w, h);
            return ZECAM_E_INVALIDARG;
        }
    }
    return restart(d, tag, [&](bool) {
        // The calibration is discarded inside the restart, with the stream stopped, since frames
        // captured at one binning do not match those of another.
        d.DiscardCalibration();
        d.m_cam->m_digitalBin = byte;
    });
}

HRESULT putByteOrder(BaseImpl& d, int value) {
    const char* tag = "putByteOrder";
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    const bool bgr = value != 0;
    // Any non-zero value means BGR, so asking for 5 when 1 is in force counts as unchanged and
    // causes no restart.
    if (d.m_pl->bgr == bgr) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    return restart(d, tag, [&](bool) {
        ZLOG_D("%s: %d", "SetByteOrder", value);
        d.m_pl->bgr = bgr;
        // The order is kept in the controller and also pushed into the pipeline if one exists now.
        // Without a pipeline only the controller's copy changes.
        if (PipeLineBase* pl = pipeline(d)) PL_SetByteOrder(pl, bgr);
    });
}

HRESULT putRotate(BaseImpl& d, int value) {
    const char* tag = "putRotate";
    uint32_t bit;
    switch (value) {
    case 0:
        bit = 0;
        break;
    case 90:
        bit = kPLFlagRotate90;
        break;
    case 180:
        bit = kPLFlagRotate180;
        break;
    case 270:
        bit = kPLFlagRotate270;
        break;
    default:
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    }
    PipeLineBase* pl = pipeline(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    const uint32_t current = pl->Param.flags & kPLFlagRotateMask;
    if (current == bit) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    // A turn by 90 or 270 degrees swaps the width and height of the output, which a running
    // pipeline's buffers cannot follow. This mask tells the turns that do so from the others.
    const uint32_t quarter = kPLFlagRotate90 | kPLFlagRotate270;
    // The pipeline may be re-created by the restart: the flags go into the one that exists then.
    auto apply = [&d, value] { d.m_pl->PL_SetRotate(static_cast<uint32_t>(value)); };
    // A restart is needed only when the picture changes between upright and sideways. 0 to 180 and
    // 90 to 270 keep the output size and are applied at once; 0 to 90 goes through the restart.
    if (((current & quarter) != 0) == ((bit & quarter) != 0)) {
        apply();
        return ZECAM_S_OK;
    }
    return restart(d, tag, [&](bool) { apply(); });
}

HRESULT putDeviceScanType(BaseImpl& d, int value) {
    const char* tag = "putDeviceScanType";
    const uint8_t max = d.m_model ? d.m_model->scantype : 0;
    if (!max || !d.m_cam) return notimpl(tag);
    if (value < 0 || value > max) {
        ZLOG_E("%s: out of range, [0, %hhu]", tag, max);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: scantype = %d", tag, value);
    if (d.m_cam->m_scanType == value) {
        ZLOG_D("%s: sfalse", tag);
        return ZECAM_S_FALSE;
    }
    HRESULT hr = d.CheckWrongThread(tag);
    if (hr < 0) return hr;
    const bool wasStarted = d.isStarted();
    if (wasStarted) d.stopStep();
    ZLOG_D("%s: %d", "SetScanType", value);
    // The camera is asked with the stream stopped, and the field and the saved setting follow only
    // if it accepts, so they do not name a scan type the camera refused.
    hr = d.m_cam->bSetScanType(static_cast<uint8_t>(value));
    if (hr >= 0) {
        d.m_cam->m_scanType = static_cast<uint8_t>(value);
        if (d.m_cfg) d.m_cfg->putInt(kKeyScanType, value);
        if (wasStarted) hr = d.startStep(true);
    }
    ZLOG_D("%s: hr = 0x%08x", tag, static_cast<unsigned>(hr));
    return hr;
}

// ---- Processing handlers ----

HRESULT putThreadPriority(BaseImpl& d, int value) {
    const char* tag = "putThreadPriority";
    if (value < 0 || value > 3) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    if (d.m_pl->threadPriority.load() == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->SetThreadPriority(value);
    d.ApplyThreadPriority(value);
    return ZECAM_S_OK;
}

HRESULT putRaw(BaseImpl& d, int value) {
    const char* tag = "putRaw";
    if (!d.m_cfg) return ZECAM_E_UNEXPECTED;
    // Only the sign matters: 1 is the first raw kind, -1 the second and 0 turns raw off. A value
    // of 7 becomes 1.
    int v = value > 1 ? 1 : value < -1 ? -1 : value;
    ZLOG_D("%s: %d", tag, v);
    // The library setting Raw2 turns a request for the first raw kind into the second. It has to
    // act before the comparison below, or asking for 1 again would look like a change.
    if (v > 0 && g_dllcfg.Raw2) {
        v = -1;
        ZLOG_D("%s: %d", tag, v);
    }
    // The frame steps read the switches (whether the camera's processor is in use) under this lock, and
    // the switch between the two raw kinds is taken while streaming.
    const auto settings = d.lockSettings();
    // Rebuilds the same -1, 0, 1 scale from the two stored switches. raw2 counts only while raw is
    // set.
    const int present = d.m_cfg->raw ? (d.m_cfg->raw2 ? -1 : 1) : 0;
    if (present == v) return sfalse(tag, v);
    // Entering or leaving raw needs a stopped camera, but moving between the two raw kinds does
    // not. While streaming, 1 to -1 is accepted and 1 to 0 is refused.
    if ((present == 0) != (v == 0) && d.isStarted()) return started(tag);
    d.m_cfg->raw = v != 0 ? 1 : 0;
    d.m_cfg->raw2 = v < 0 ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT putRGB(BaseImpl& d, int value) {
    const char* tag = "putRGB";
    if (value < 0 || value > 5) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    // Output with 16 bits per sample needs a sensor deeper than 8 bits, and the grey outputs
    // tested next need a mono sensor. A 16-bit grey output must pass both tests.
    if ((value == kRgb48 || value == kGray16 || value == kRgb64) && modelBits(d) <= 8) {
        ZLOG_E("%s: notimpl, maxbitdepth = %hhu", tag, static_cast<uint8_t>(modelBits(d)));
        return ZECAM_E_NOTIMPL;
    }
    if ((value == kGray8 || value == kGray16) && !mono(d)) {
        ZLOG_E("%s: notimpl, color sensor", tag);
        return ZECAM_E_NOTIMPL;
    }
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // The unchanged test comes before the running test, so setting the current format again while
    // streaming answers ZECAM_S_FALSE instead of an error.
    if (d.m_pl->rgbFormat == value) return sfalse(tag, value);
    if (d.isStarted()) return started(tag);
    ZLOG_D("%s: %d(%s)", tag, value, RgbFormatName(static_cast<unsigned>(value)));
    d.m_pl->rgbFormat = static_cast<uint8_t>(value);
    return ZECAM_S_OK;
}

HRESULT putColormatix(BaseImpl& d, int value) {
    const char* tag = "putColormatix";
    if (mono(d)) {
        ZLOG_D("%s: sfalse, mono", tag);
        return ZECAM_S_FALSE;
    }
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", tag, value);
    // The table rebuild also rescales the statistics windows, which the grab thread reads for AE.
    const auto settings = d.lockSettings();
    // The controller's switch is set even when there is no pipeline. If there is one, MatrixActive
    // must be set before the rebuild, so that the tables are made with the new state.
    d.m_pl->matrixEnable = value != 0;
    if (PipeLineBase* pl = pipeline(d)) {
        pl->MatrixActive = d.m_pl->matrixEnable ? 1 : 0;
        rebuildTables(*d.m_pl);
    }
    return ZECAM_S_OK;
}

HRESULT putWbGain(BaseImpl& d, int value) {
    const char* tag = "putWbGain";
    if (mono(d)) {
        ZLOG_D("%s: sfalse, mono", tag);
        return ZECAM_S_FALSE;
    }
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    d.m_pl->initWbEnable = value != 0;
    PipeLineBase* pl = pipeline(d);
    const int32_t* held = d.m_pl->initWbGain;
    // Three zero gains mean that no initial white balance is held, and the pipeline is then left
    // as it is; only the enable flag changes.
    if (pl && (held[0] || held[1] || held[2])) {
        // Switching off writes the same factor, 256, to all three channels, so none is favoured.
        // The held gains are not touched, which is what lets a later switch-on restore them: held
        // gains of 300, 256 and 400 come back as they were.
        for (int i = 0; i < 3; ++i) pl->initWbGain[i] = value ? held[i] : 256;
        if (d.m_pl->pl8)
            BuildWbLut8(*d.m_pl->pl8);
        else if (d.m_pl->pl16)
            BuildWbLut16(*d.m_pl->pl16);
    }
    return ZECAM_S_OK;
}

HRESULT putDemosaic(BaseImpl& d, int value) {
    return putDemosaicOf(d, "putDemosaic", value, true, true);
}
HRESULT putDemosaicVideo(BaseImpl& d, int value) {
    return putDemosaicOf(d, "putDemosaicVideo", value, true, false);
}
HRESULT putDemosaicStill(BaseImpl& d, int value) {
    return putDemosaicOf(d, "putDemosaicStill", value, false, true);
}

HRESULT putMultithread(BaseImpl& d, int value) {
    const char* tag = "putMultithread";
    // There is no unchanged test here, so while frames run even the value already in force is
    // refused.
    if (d.isStarted()) return started(tag);
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->pipelineOption = value ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT putUpsideDown(BaseImpl& d, int value) {
    const char* tag = "putUpsideDown";
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // Compared before the running test: repeating the current orientation while streaming is
    // harmless and answers ZECAM_S_FALSE, while a real change needs a stop.
    if (d.m_pl->upsideDown == (value != 0)) return sfalse(tag, value);
    if (d.isStarted()) return started(tag);
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->upsideDown = value != 0;
    return ZECAM_S_OK;
}

HRESULT putToneMapping(BaseImpl& d, int value) {
    const char* tag = "putToneMapping";
    if (value < 0 || value > 2) return outOfRange(tag, value, 0, 2);
    if (!d.m_model || !d.m_model->curve) return notimpl(tag);
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipeline(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", "PL_SetCurve", value);
    const uint32_t old = pl->Param.flags;
    // Both curve bits are cleared first and at most one is set again, so the stored curve and the
    // filmic curve are never on together. Value 0 leaves both off.
    uint32_t flags = old & ~(kPLFlagStoredCurve | kPLFlagFilmicCurve);
    if (value == 1) flags |= kPLFlagStoredCurve;
    if (value == 2) flags |= kPLFlagFilmicCurve;
    if (flags == old) return sfalse(tag, value);
    pl->Param.flags = flags;
    rebuildTables(*d.m_pl);
    return ZECAM_S_OK;
}

HRESULT putFrontDequeLength(BaseImpl& d, int value) {
    const char* tag = "putFrontDequeLength";
    if (value < 2 || value > 1024) return outOfRange(tag, value, 2, 1024);
    const bool streaming = d.isStarted();
    // While frames run the front queue can be resized only if the camera holds its frames.
    // Otherwise the call is refused before the length is stored, so the old length stays in force.
    if (streaming && !(d.m_cam && d.m_cam->bHoldsFrames())) {
        ZLOG_E("%s: unexpected", tag);
        return ZECAM_E_UNEXPECTED;
    }
    ZLOG_D("%s: %d", tag, value);
    d.m_frontEnd = static_cast<uint32_t>(value);
    // A stopped camera only gets the new number stored. While streaming the front queue is resized
    // at once, and in raw mode the back queue with it.
    if (streaming) {
        d.frontQueue().resizeFront();
        if (d.m_cfg && d.m_cfg->raw) d.resizeBack();
    }
    return ZECAM_S_OK;
}

HRESULT putBackDequeLength(BaseImpl& d, int value) {
    const char* tag = "putBackDequeLength";
    if (value < 2 || value > 1024) return outOfRange(tag, value, 2, 1024);
    ZLOG_D("%s: %d", tag, value);
    d.m_backEnd = static_cast<uint32_t>(value);
    if (d.isStarted()) {
        // The mirror of putFrontDequeLength: with raw output on a USB camera the front queue is
        // resized as well, before the back queue. Other transports resize only the back queue.
        if (d.m_cfg && d.m_cfg->raw && !(modelFlags(d) & kModelNonUsbTransport)) d.frontQueue().resizeFront();
        d.resizeBack();
    }
    return ZECAM_S_OK;
}

// ---- Camera-side handlers ----

HRESULT IspEnable(BaseImpl& d, int value) {
    const char* tag = "IspEnable";
    if (!(modelFlags(d) & kModelIsp) || !d.m_cfg) return notimpl(tag);
    if (d.m_cfg->IspEnable == value) return sfalse(tag, value);
    if (d.isStarted()) return started(tag);
    ZLOG_D("%s: %d", tag, value);
    d.m_cfg->IspEnable = value;
    return ZECAM_S_OK;
}

HRESULT putHeartbeat(BaseImpl& d, int value) {
    const char* tag = "putHeartbeat";
    if (!(modelFlags(d) & kModelHwEvents) || !d.m_cam) return notimpl(tag);
    // 0 is let through beside the range of 100 to 10000, so the range shown in the refusal does
    // not mention it. The value is sent directly and not kept in the controller.
    if (value != 0 && (value < 100 || value > 10000)) return outOfRange(tag, value, 100, 10000);
    ZLOG_D("%s: %d", tag, value);
    return d.m_cam->bSetHeartbeat(static_cast<uint32_t>(value));
}

HRESULT putEventHardware(BaseImpl& d, unsigned type, int value) {
    const char* tag = "putEventHardware";
    if (!(modelFlags(d) & kModelHwEvents) || !d.m_cam) return notimpl(tag);
    // Three kinds of type are accepted: 0 is the general switch for hardware events and needs a
    // stopped camera; 0x4000 to 0x4004 and 0xF001 are single events, passed to the camera at once
    // even while streaming.
    if (type != 0 && !(type >= 0x4000 && type <= 0x4004) && type != 0xF001) {
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: type = 0x%x, value = %d", tag, type, value);
    if (type == 0) {
        if (d.isStarted()) return started(tag);
        d.setHardwareEvents(value != 0);
        return ZECAM_S_OK;
    }
    return d.m_cam->bSetHwEvent(static_cast<uint16_t>(type & 0xFFFF), value ? 1 : 0);
}

HRESULT putDumpCfg(BaseImpl& d, int value) {
    const char* tag = "putDumpCfg";
    if (!d.m_cfg || !d.m_cfg->tree) return notimpl(tag);
    // 0 and 1 turn saving at stop off and on, while -1 saves immediately and leaves that switch
    // alone.
    if (value != 0 && value != 1 && value != -1) {
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", tag, value);
    if (value == -1) {
        // Saving now is asked for: a settings file that was not read is kept as FILE.bad first.
        if (!d.cfgApplied()) return d.cfgNotApplied(tag);
        // The controller's current values must be written into the settings tree before the tree
        // is saved, or the file would hold the older ones.
        d.FlushCfg();
        return d.m_cfg->save(d, true);
    }
    if ((d.m_saveAtStop != 0) == (value != 0)) return ZECAM_S_FALSE;
    d.setSaveAtStop(value != 0);
    return ZECAM_S_OK;
}

HRESULT putLowNoise(BaseImpl& d, int value) {
    const char* tag = "putLowNoise";
    if (!(modelFlags(d) & ZECAM_MODEL_LOW_NOISE) || !d.m_pl) {
        ZLOG_D("%s: lnotimpl", tag);
        return ZECAM_E_NOTIMPL;
    }
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipeline(d);
    // The pipeline's flag is the state in force. Without a pipeline the model's default stands in
    // for it, so asking for the default then counts as unchanged.
    const bool current = pl ? (pl->Param.flags & kPLFlagLowNoise) != 0 : d.m_model->deflownoise != 0;
    if (current == (value != 0)) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    ZLOG_D("%s: %d", "PL_SetLowNoise", value);
    if (pl)
        pl->Param.flags = value ? (pl->Param.flags | kPLFlagLowNoise) : (pl->Param.flags & ~kPLFlagLowNoise);
    // The pipeline's flag is already changed here. The camera is contacted only while streaming,
    // and ZECAM_S_FALSE tells the caller that nothing was sent.
    if (!live(d)) return ZECAM_S_FALSE;
    return d.m_cam->bSetLowNoise(value ? 1 : 0);
}

HRESULT putHighFullwhell(BaseImpl& d, int value) {
    const char* tag = "putHighFullwhell";
    if (!(modelFlags(d) & kModelHighFullwell) || !(modelFlags(d) & ZECAM_MODEL_LOW_NOISE) || !d.m_pl ||
        !d.m_cam)
        return notimpl(tag);
    ZLOG_D("%s: %d", tag, value);
    // The send step reads the field and not the argument, so it depends on storeThenSend having
    // stored the value first. Any non-zero value is stored as 1.
    return storeThenSend(d, "SetHighFullwell", d.m_pl->highFullwell, static_cast<uint8_t>(value != 0),
                         [&] { return d.m_cam->bSetHighFullwell(d.m_pl->highFullwell); });
}

HRESULT putLowPowerConsumption(BaseImpl& d, int value) {
    const char* tag = "putLowPowerConsumption";
    if (!(features(d) & kFeatLowPower) || !d.m_pl) return notimpl(tag);
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->lowPower = value ? 1 : 0;
    ZLOG_D("%s: %d", "SetLowPower", value);
    // A model with a lowpowertime is not sent the switch here, even while streaming; the value is
    // only stored and the answer is ZECAM_S_FALSE.
    if (live(d) && !d.m_model->lowpowertime) return d.m_cam->bSetLowPower(d.m_pl->lowPower);
    return ZECAM_S_FALSE;
}

HRESULT putReadoutMode(BaseImpl& d, int value) {
    if (!(features(d) & kFeatReadoutMode) || !d.m_pl) return notimpl("putReadoutMode");
    // The modes the open restores ("ReadoutMode" within 0..1): a value beyond is refused, not cut to a
    // byte and lost at the next open.
    if (value < 0 || value > 1) return outOfRange("putReadoutMode", value, 0, 1);
    ZLOG_D("%s: %d", "putReadoutMode", value);
    return storeThenSend(d, "SetReadoutMode", d.m_pl->readoutMode, static_cast<uint8_t>(value),
                         [&] { return d.m_cam->bSetReadoutMode(d.m_pl->readoutMode); });
}

HRESULT putTriggerCancelMode(BaseImpl& d, int value) {
    if (!(features(d) & kFeatTriggerCancel) || !d.m_pl) return notimpl("putTriggerCancelMode");
    // The mode is one byte, in the camera and in the parameter record: a wider value is refused whole.
    if (value < 0 || value > 0xFF) return outOfRange("putTriggerCancelMode", value, 0, 0xFF);
    ZLOG_D("%s: %d", "putTriggerCancelMode", value);
    return storeThenSend(d, "SetTriggerCancelMode", d.m_pl->triggerCancelMode, static_cast<uint8_t>(value),
                         [&] { return d.m_cam->bSetTriggerCancelMode(d.m_pl->triggerCancelMode); });
}

HRESULT putMechanicalShutter(BaseImpl& d, int value) {
    if (!(features(d) & kFeatMechanicalShutter) || !d.m_pl) return notimpl("putMechanicalShutter");
    // 0 open, 1 close; the camera takes 2 more for a level trigger, so no other value is a state.
    if (value < 0 || value > 1) return outOfRange("putMechanicalShutter", value, 0, 1);
    ZLOG_D("%s: %d", "putMechanicalShutter", value);
    return storeThenSend(d, "SetMechanicalShutter", d.m_pl->shutterMode, static_cast<uint8_t>(value), [&] {
        // The field keeps the plain state and the trigger variant is added only to the byte that
        // is sent. With variant 1, open goes out as 0 + 2 = 2 and close as 1 + 2 = 3; with other
        // variants they stay 0 and 1.
        const uint8_t level = d.m_pl->shutterVariant == 1 ? 2 : 0;
        return d.m_cam->bSetMechanicalShutter(static_cast<uint8_t>(d.m_pl->shutterMode + level));
    });
}

HRESULT putDenoise(BaseImpl& d, int value) {
    const char* tag = "putDenoise";
    if (!(features(d) & kFeatDenoise) || !d.m_pl) return notimpl(tag);
    if (value < 0 || value > 100) {
        ZLOG_E("%s: out of range, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (d.m_pl->denoise == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetDenoise(static_cast<uint8_t>(value));
}

HRESULT putHeat(BaseImpl& d, int value) {
    const char* tag = "putHeat";
    const uint16_t max = d.m_model ? d.m_model->maxheater : 0;
    if (!(modelFlags(d) & ZECAM_MODEL_HEATER) || !d.m_pl) return notimpl(tag);
    if (value < 0 || value > max) {
        ZLOG_E("%s: out of range, %d, [0, %hu]", tag, value, max);
        return ZECAM_E_INVALIDARG;
    }
    // The unchanged test holds only while started. On a stopped camera the same value goes through
    // again and, if the device is open, is sent again.
    if (d.isStarted() && d.m_pl->heat == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    // Checked before the field is written, so a device that fails the check keeps its previous
    // heater value.
    HRESULT hr = d.CheckOpen();
    if (hr < 0) return hr;
    d.m_pl->heat = static_cast<uint16_t>(value);
    if (d.m_cam && d.m_cam->IsOpen()) return d.m_cam->bSetHeat(d.m_pl->heat);
    return ZECAM_S_FALSE;
}

HRESULT putLightSource(BaseImpl& d, int value) {
    const char* tag = "putLightSource";
    const uint16_t max = d.m_model ? d.m_model->maxlightsource : 0;
    if (!(modelFlags(d) & ZECAM_MODEL_LIGHT_SOURCE) || !d.m_pl) return notimpl(tag);
    if (value < 0 || value > max) {
        ZLOG_E("%s: out of range, %d, [0, %hu]", tag, value, max);
        return ZECAM_E_INVALIDARG;
    }
    // Follows the same rules as putHeat: an equal value is skipped only while started, and the
    // device is checked before the field changes.
    if (d.isStarted() && d.m_pl->lightSource == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    HRESULT hr = d.CheckOpen();
    if (hr < 0) return hr;
    d.m_pl->lightSource = static_cast<uint16_t>(value);
    if (d.m_cam && d.m_cam->IsOpen()) return d.m_cam->bSetLightSource(d.m_pl->lightSource);
    return ZECAM_S_FALSE;
}

HRESULT putSequencerNumber(BaseImpl& d, int value) {
    const char* tag = "putSequencerNumber";
    if (!(features(d) & kFeatSequencer) || !d.m_pl) return notimpl(tag);
    if (value < 1 || value > 255) return outOfRange(tag, value, 1, 255);
    ZLOG_D("%s: %u", "SetSequencerNumber", static_cast<unsigned>(value));
    // Step 0 is the ordinary exposure and gain, so the lists hold one entry fewer than the number
    // of steps: 4 steps keep 3 entries, for steps 1 to 3, and 1 step leaves the lists empty. New
    // entries start at 0, and a smaller number drops those at the end.
    d.m_pl->seqExpoTimes.resize(static_cast<size_t>(value - 1), 0);
    d.m_pl->seqGains.resize(static_cast<size_t>(value - 1), 0);
    return d.m_cam->bSetSequencerNumber(static_cast<uint32_t>(value));
}

HRESULT putSequencerExposureTime(BaseImpl& d, unsigned index, int value) {
    const char* tag = "putSequencerExposureTime";
    if (!(features(d) & kFeatSequencer) || !d.m_pl) return notimpl(tag);
    if (index > 255) {
        ZLOG_E("%s: invalidarg, index > 255", tag);
        return ZECAM_E_INVALIDARG;
    }
    const uint32_t low = d.m_pl->expoMin, high = d.m_pl->expoMax;
    const uint32_t us = static_cast<uint32_t>(value);
    // The sign is tested on the original value, because the unsigned copy of a negative number
    // would be a very large time.
    if (value < 0 || us < low || us > high) {
        ZLOG_E("%s: out of range, %d, [%u, %u]", tag, value, low, high);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u, %u", tag, index, us);
    // Index 0 is not in the sequencer's list: it sets the ordinary exposure time, whose range has
    // already been checked above.
    if (index == 0) return d.m_pl->SetExpoTime(us);
    // Entry index - 1 must exist, so putSequencerNumber has to come first. After a number of 4,
    // the indexes 1 to 3 are accepted here.
    if (index - 1 >= d.m_pl->seqExpoTimes.size()) return ZECAM_E_INVALIDARG;
    HRESULT hr = ZECAM_S_OK;
    // In this one combination, a model with a precise frame rate, a transport with the sequencer
    // precision feature and no precise rate set yet, the time is kept in the list and not sent.
    const bool storeOnly = (modelFlags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) && d.m_pl->precise == 0 &&
                           (features(d) & kFeatSequencerPrecision);
    if (live(d) && !storeOnly) hr = d.m_cam->bSetSequencerExpoTime(index, us);
    // hr is still ZECAM_S_OK when nothing was sent, so the time is stored in that case too. A
    // camera that refuses leaves the list entry unchanged, and any success code is reported as
    // plain ZECAM_S_OK.
    if (hr >= 0) {
        d.m_pl->seqExpoTimes[index - 1] = us;
        hr = ZECAM_S_OK;
    }
    return hr;
}

HRESULT putSequencerGain(BaseImpl& d, unsigned index, int value) {
    const char* tag = "putSequencerGain";
    // An empty range, with the minimum not below the maximum, means the gain cannot be set.
    // Cameras with gain modes are refused as well, even if they have a range.
    const bool gainRange = d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain();
    if (!gainRange || (features(d) & kFeatGainModes) || !(features(d) & kFeatSequencer))
        return notimpl(index == 0 && gainRange ? "put_ExpoAGain" : tag);
    if (index > 255) {
        ZLOG_E("%s: index out of range, %u", tag, index);
        return ZECAM_E_INVALIDARG;
    }
    const uint16_t low = d.m_pl->MinGain(), high = d.m_pl->MaxGain();
    if (value < low || value > high) {
        ZLOG_E("%s: out of range, %u, [%hu, %hu]", tag, static_cast<unsigned>(value), low, high);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u, %u", tag, index, static_cast<unsigned>(value));
    if (index == 0) return d.m_pl->SetExpoGain(static_cast<uint16_t>(value));
    ZLOG_D("%s: %u, %u", "SetSequencerExpogain", index, static_cast<unsigned>(value));
    // The same index rule as for the exposure times: index 0 has already gone to the ordinary
    // gain, and entry index - 1 must have been made by putSequencerNumber.
    if (index - 1 >= d.m_pl->seqGains.size()) return ZECAM_E_INVALIDARG;
    HRESULT hr = ZECAM_S_OK;
    if (live(d)) hr = d.m_cam->bSetSequencerExpoGain(index, static_cast<uint16_t>(value));
    if (hr >= 0) {
        d.m_pl->seqGains[index - 1] = static_cast<uint16_t>(value);
        hr = ZECAM_S_OK;
    }
    return hr;
}

HRESULT putDdrDepth(BaseImpl& d, int value) {
    const char* tag = "putDdrDepth";
    if (!(modelFlags(d) & kModelDdrDepth) || !d.m_pl) return notimpl(tag);
    if (value < -1 || value > 1) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    // The field is unsigned, so -1 is held as 0xFFFFFFFF. The cast back to a signed number is what
    // lets -1 compare equal to itself.
    if (static_cast<int32_t>(d.m_pl->ddrRealtime) == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->ddrRealtime = static_cast<uint32_t>(value);
    // Only a started camera is given the new depth now, and the answer is then that of the
    // camera-side call. Otherwise the value just waits in the field.
    if (d.isStarted()) return d.SetDdrRealtime();
    return ZECAM_S_FALSE;
}

HRESULT putTecVoltageMax(BaseImpl& d, int value) {
    const char* tag = "putTecVoltageMax";
    const uint32_t range = d.m_model ? d.m_model->tecvoltagemax : 0;
    if (!(modelFlags(d) & ZECAM_MODEL_TEC) || !range || !d.m_cam || !d.m_pl) return notimpl(tag);
    // The model packs the range into one word, the minimum in the low half and the maximum in the
    // high half. 0x00500014 allows 20 to 80. If the high half is 0 the low half is the maximum and
    // the minimum is 0, so 0x00000050 allows 0 to 80.
    const uint32_t low = range & 0xFFFF, high = range >> 16 ? range >> 16 : range & 0xFFFF;
    const uint32_t v = static_cast<uint32_t>(value);
    if (value < 0 || v < (range >> 16 ? low : 0) || v > high) {
        ZLOG_E("%s: out of range, %u, [%u, %u]", tag, v, range >> 16 ? low : 0, high);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u", tag, v);
    const HRESULT hr = d.m_cam->bSetTecVoltageMax(v);
    if (hr >= 0) {
        d.m_tecVoltageMax = v;
        return ZECAM_S_OK;
    }
    return hr;
}

HRESULT putHdrKB(BaseImpl& d, int value) {
    const char* tag = "putHdrKB";
    PlBase* b = d.m_pl;
    // Some models are treated as HDR without carrying the flag: a non-zero K, B or threshold in
    // the controller is enough. putHdrThreshold uses the same rule.
    const bool hdr = (modelFlags(d) & ZECAM_MODEL_CG_HDR) || (b && (b->hdrK || b->hdrB || b->hdrThreshold));
    if (!hdr || !(features(d) & kFeatHdrKB) || !b) return notimpl(tag);
    // One integer carries both parameters, K in the high half and B in the low half: 0x00640010
    // gives K = 100 and B = 16. B may take any 16-bit value, while K is limited to 1 to 25500.
    uint16_t k = static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16);
    uint16_t bb = static_cast<uint16_t>(value & 0xFFFF);
    // -1 asks for the defaults and must be tested before the range, because as a packed value it
    // would give K = 65535 and be refused.
    if (value == -1) {
        k = b->hdrDefaults[0];
        bb = b->hdrDefaults[1];
    } else if (k < 1 || k > 25500) {
        ZLOG_E("%s: invalidarg, %hu", tag, k);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %hu, %hu", tag, k, bb);
    ZLOG_D("%s: %hu, %hu", "SetHdrKb", k, bb);
    const auto settings = d.lockSettings();
    return b->SetHdrKB(k, bb);
}

HRESULT putHdrThreshold(BaseImpl& d, int value) {
    const char* tag = "putHdrThreshold";
    PlBase* b = d.m_pl;
    const bool hdr = (modelFlags(d) & ZECAM_MODEL_CG_HDR) || (b && (b->hdrK || b->hdrB || b->hdrThreshold));
    if (!hdr || !(features(d) & kFeatHdrKB) || !b) return notimpl(tag);
    uint16_t t;
    // -1 takes the third default, after the K and B defaults that putHdrKB uses. The default is
    // passed on without the range check.
    if (value == -1)
        t = b->hdrDefaults[2];
    else if (value < 0 || value > 4094)
        return outOfRange(tag, value, 0, 4094);
    else
        t = static_cast<uint16_t>(value);
    ZLOG_D("%s: %hu", tag, t);
    const auto settings = d.lockSettings();
    return b->SetHdrThreshold(t);
}

HRESULT putOverClock(BaseImpl& d, int value) {
    const char* tag = "putOverClock";
    // The limit comes from the camera and not from the model table; without a camera it is 0 and
    // the feature counts as missing.
    const uint8_t max = d.m_cam ? d.m_cam->GetMaxOverclock() : 0;
    if (!max || !d.m_pl) return notimpl(tag);
    if (value < 0 || value > max) {
        ZLOG_E("%s: out of range, %d, [0, %hhu]", tag, value, max);
        return ZECAM_E_INVALIDARG;
    }
    if (d.m_pl->overclock == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetOverclock(static_cast<uint8_t>(value));
}

HRESULT putBitRange(BaseImpl& d, int value) {
    const char* tag = "putBitRange";
    if (!(features(d) & kFeatBitRange) || !d.m_pl) return notimpl(tag);
    if (value < 0 || value > 8) {
        ZLOG_E("%s: out of range, %d, [%d,  %d]", tag, value, 0, 8);
        return ZECAM_E_INVALIDARG;
    }
    if (d.m_pl->bitRange == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetBitRange(static_cast<uint8_t>(value));
}

HRESULT putModeSeqTimestamp(BaseImpl& d, int value) {
    const char* tag = "putModeSeqTimestamp";
    if (!(features(d) & kFeatSeqTimestamp) || !d.m_pl) return notimpl(tag);
    const uint8_t mode = static_cast<uint8_t>(value);
    if (d.m_pl->modeSeqTimestamp == mode) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    return storeThenSend(d, "SetModeSeqTimestamp", d.m_pl->modeSeqTimestamp, mode,
                         [&] { return d.m_cam->bSetModeSeqTimestamp(mode); });
}

HRESULT putTimedTriggerNum(BaseImpl& d, int value) {
    const char* tag = "putTimedTriggerNum";
    if (!(features(d) & kFeatTimedTrigger) || !d.m_pl) return notimpl(tag);
    if (value < 0) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", tag, value);
    // The camera judges the count first: a list sized before its answer could take gigabytes for a
    // count no camera holds.
    const HRESULT hr = d.m_cam->bSetTimedTriggerNum(static_cast<uint32_t>(value));
    // The list follows only a count the camera accepted. Growing it adds entries of 0 and keeps
    // the existing ones; shrinking drops those at the end.
    if (hr >= 0) d.m_pl->timedTriggers.resize(static_cast<size_t>(value), 0);
    return hr;
}

HRESULT putTaillight(BaseImpl& d, int value) {
    const char* tag = "putTaillight";
    if (!(features(d) & kFeatTaillight) || !d.m_pl) return notimpl(tag);
    const uint8_t on = value ? 1 : 0;
    if (d.m_pl->taillight == on) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetTaillight(on);
}

HRESULT putLensState(BaseImpl& d, int value) {
    const char* tag = "putLensState";
    if (!(modelFlags(d) & ZECAM_MODEL_LENS)) return notimpl(tag);
    LensCtl* lens = d.m_lens.get();
    if (!lens) {
        ZLOG_E("%s: unexpected", tag);
        return ZECAM_E_UNEXPECTED;
    }
    ZLOG_D("%s: %d", tag, value);
    // The lens memory's record at offset 0: {1, stop index, lens id (u16), focus target (u16)},
    // little-endian.
    uint8_t rec[6];
    // 1 saves the lens settings to the lens memory; any other value loads them back.
    if (value == 1) {
        // A snapshot is taken once and all the bytes come from it, so stop, lens id and target
        // belong to the same moment even while the lens thread is working. A target of 300, which
        // is 0x012C, is written as 0x2C and then 0x01.
        const LensRecord r = lens->record();
        rec[0] = 1;
        rec[1] = r.stopIndex;
        rec[2] = static_cast<uint8_t>(r.id);
        rec[3] = static_cast<uint8_t>(r.id >> 8);
        rec[4] = static_cast<uint8_t>(r.target);
        rec[5] = static_cast<uint8_t>(r.target >> 8);
        return d.AF_WriteEEPROM(0, rec, sizeof rec);
    }
    const HRESULT hr = d.AF_ReadEEPROM(0, rec, sizeof rec);
    if (hr < 0) return hr;
    const uint16_t id = static_cast<uint16_t>(rec[2] | rec[3] << 8);
    // The record must begin with 1 and name the lens now mounted. Memory that was not written, or
    // was written for another lens, gives ZECAM_E_CRC and leaves the requested stop and target as
    // they were.
    if (rec[0] != 1 || id != lens->record().id) return ZECAM_E_CRC;
    // These two are request fields that the lens thread polls. The call returns without waiting
    // for the aperture or the focus to get there.
    lens->stopIndex = rec[1];
    lens->target = rec[4] | rec[5] << 8;
    return ZECAM_S_OK;
}

HRESULT putCDS(BaseImpl& d, int value) {
    const char* tag = "putCDS";
    if (!(features(d) & kFeatCds) || !d.m_pl) return notimpl(tag);
    const int max = d.m_model->maxCDS;
    // -1 is replaced by the model's default, which then goes through the unchanged test like any
    // other value.
    if (value == -1) {
        value = d.m_model->defCDS;
        ZLOG_D("%s: def = %d", tag, value);
    } else if (value < 0 || value > max) {
        return outOfRange(tag, value, 0, max);
    }
    if (d.m_pl->cds == value) return sfalse(tag, value);
    ZLOG_D("%s: cds, %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetCDS(static_cast<uint8_t>(value));
}

HRESULT putZeroOffset(BaseImpl& d, int value) {
    const char* tag = "putZeroOffset";
    const bool hw = (features(d) & kFeatZeroOffset) != 0;
    if (!(d.m_model && d.m_model->zerooffset) && !hw) return notimpl(tag);
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", tag, value);
    ZLOG_D("%s: %d", "SetZeroOffset", value);
    d.m_pl->zeroOffsetOn = value != 0;
    // When the camera has the feature it does the work, and the software switch below is not
    // touched. Otherwise softZeroOffset turns on the software version. zeroOffsetOn records the
    // request in both cases.
    if (hw) return d.m_cam->bSetZeroOffset(value ? 1 : 0);
    d.m_pl->softZeroOffset = value != 0;
    return ZECAM_S_OK;
}

HRESULT putVoltageBias(BaseImpl& d, int value) {
    const char* tag = "putVoltageBias";
    if (!d.m_model || !d.m_model->VoltageBiasMax || !d.m_pl) return notimpl(tag);
    const uint16_t low = d.m_model->VoltageBiasMin, high = d.m_model->VoltageBiasMax;
    if (value < low || value > high) {
        ZLOG_E("%s: out of range, %d, [%hu, %hu]", tag, value, low, high);
        return ZECAM_E_INVALIDARG;
    }
    if (d.m_pl->voltageBias == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetVoltageBias(static_cast<uint16_t>(value));
}

HRESULT putLineLength(BaseImpl& d, int value) {
    const char* tag = "putLineLength";
    const uint32_t current = d.m_cam ? d.m_cam->GetLineLength() : 0;
    // Compared before the support test, so a value of 0 on a camera that reports no line length
    // answers ZECAM_S_FALSE; other values then get ZECAM_E_UNEXPECTED.
    if (current == static_cast<uint32_t>(value)) return sfalse(tag, value);
    if (!current) {
        ZLOG_E("%s: unexpected", tag);
        return ZECAM_E_UNEXPECTED;
    }
    ZLOG_D("%s: %u", tag, static_cast<unsigned>(value));
    return d.m_cam->bSetLineLength(static_cast<uint32_t>(value));
}

HRESULT putBlackLevelAutoAdjust(BaseImpl& d, int value) {
    const char* tag = "putBlackLevelAutoAdjust";
    if (!(features(d) & kFeatAutoBlackLevel) || !d.m_pl) return notimpl(tag);
    const uint8_t on = value ? 1 : 0;
    if (d.m_pl->blackLevelAuto == on) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetBlacklevelAuto(on);
}

HRESULT putAntiBlooming(BaseImpl& d, int value) {
    const char* tag = "putAntiBlooming";
    const uint8_t max = d.m_model ? d.m_model->AntiBloomingMax : 0;
    if (!max || !d.m_pl) return notimpl(tag);
    if (value < 0 || value > max) {
        ZLOG_E("%s: out of range, %d, [0, %hhu]", tag, value, max);
        return ZECAM_E_INVALIDARG;
    }
    if (d.m_pl->antiBlooming == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    const auto settings = d.lockSettings();
    return d.m_pl->SetAntiBlooming(static_cast<uint8_t>(value));
}

namespace {
// The network-camera values written by name.
HRESULT putNetworkValue(BaseImpl& d, const char* tag, const char* name, int value, int low, int high) {
    // Shared by the three handlers below, which supply only the name and the range. The value goes
    // straight to the camera's transport by name and is not kept here.
    if (!(modelFlags(d) & kModelNetwork) || !d.m_cam) return notimpl(tag);
    if (value < low || value > high) return outOfRange(tag, value, low, high);
    ZLOG_D("%s: %d", tag, value);
    return d.m_cam->bWritePtr(name, nullptr, static_cast<uint32_t>(value));
}
} // namespace

HRESULT putGigeTimeout(BaseImpl& d, int value) {
    const char* tag = "putGigeTimeout";
    if (!(modelFlags(d) & kModelNetwork) || !d.m_cam) return notimpl(tag);
    if (value < 0 || value > 2) {
        ZLOG_E("%s: bad, %u", tag, static_cast<unsigned>(value));
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u", tag, static_cast<unsigned>(value));
    d.setNetworkTimeoutOption(static_cast<uint32_t>(value));
    // Three settings share a two-valued camera switch. The full option is kept in the controller,
    // while the camera gets 1 for option 2 and 0 for options 0 and 1.
    return d.m_cam->bWritePtr("gigetimeout", nullptr, value == 2 ? 1 : 0);
}
HRESULT putGvcpTimeout(BaseImpl& d, int value) {
    return putNetworkValue(d, "putGvcpTimeout", "gvcptimeout", value, 20, 200);
}
HRESULT putGvcpRetry(BaseImpl& d, int value) {
    return putNetworkValue(d, "putGvcpRetry", "gvcpretry", value, 2, 20);
}
HRESULT putGvspWaitPercent(BaseImpl& d, int value) {
    return putNetworkValue(d, "putGvspWaitPercent", "gvspwaitpercent", value, 0, 100);
}

HRESULT putUsmSelect(BaseImpl& d, int value) {
    const char* tag = "putUsmSelect";
    if (!(features(d) & kFeatUsmInCamera) || !d.m_cfg) return notimpl(tag);
    // 0 is an alias for 1, replaced before the comparison so that 0 also counts as unchanged when
    // 1 is in force.
    if (value == 0) value = 1;
    if (value != 1 && value != 2) {
        ZLOG_E("%s: invalidarg,  %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    if (d.m_cfg->UsmSelect == static_cast<uint32_t>(value)) {
        ZLOG_D("%s: sfalse,  %d", tag, value);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", tag, value);
    d.m_cfg->UsmSelect = static_cast<uint32_t>(value);
    // The sharpening moves between the camera and the software at once; a failure to push it is
    // reported with the selection already stored.
    if (!d.m_pl) return ZECAM_S_OK;
    const auto settings = d.lockSettings();
    const HRESULT hr = d.m_pl->SetUsm();
    // ZECAM_E_UNEXPECTED from the push is not reported as a failure, because the selection is
    // already stored. Other codes are passed on.
    return hr == ZECAM_E_UNEXPECTED ? ZECAM_S_OK : hr;
}

HRESULT putOperationMode(BaseImpl& d, int value) {
    const uint8_t max = d.m_model ? d.m_model->operationmode : 0;
    // Refuses a value above the maximum with a message of its own. The test on max lets a model
    // without operation modes fall through to putModelLevel, which answers "not implemented";
    // values below 1 are refused there too.
    if (value > max && max) {
        ZLOG_E("%s: out of range, %d, [1, %hhu]", "putOperationMode", value, max);
        return ZECAM_E_INVALIDARG;
    }
    return putModelLevel(d, "putOperationMode", "SetOperationMode", value, 1, max, d.m_pl->operationMode,
                         kKeyOperationMode,
                         [&](int v) { return d.m_cam->bSetOperationMode(static_cast<uint8_t>(v)); });
}
HRESULT putTDITriggerMode(BaseImpl& d, int value) {
    const uint8_t max = d.m_model ? d.m_model->tditriggermode : 0;
    return putModelLevel(d, "putTDITriggerMode", "SetTDITriggerMode", value, 1, max, d.m_pl->tdiTriggerMode,
                         kKeyTDITriggerMode,
                         [&](int v) { return d.m_cam->bSetTDITriggerMode(static_cast<uint8_t>(v)); });
}
HRESULT putTDIStage(BaseImpl& d, int value) {
    const uint16_t max = d.m_model ? d.m_model->tdistage : 0;
    return putModelLevel(d, "putTDIStage", "SetTDIStage", value, 1, max, d.m_pl->tdiStage, kKeyTDIStage,
                         [&](int v) { return d.m_cam->bSetTDIStage(static_cast<uint16_t>(v)); });
}
HRESULT putFrameInterval(BaseImpl& d, int value) {
    // This is the one level here whose minimum also comes from the model. A missing model gives 0
    // for both limits, which putModelLevel takes as not supported.
    const int low = d.m_model ? static_cast<int>(d.m_model->FrameIntervalMin) : 0;
    const int high = d.m_model ? static_cast<int>(d.m_model->FrameIntervalMax) : 0;
    return putModelLevel(d, "putFrameInterval", "SetFrameInterval", value, low, high, d.m_pl->frameInterval,
                         kKeyFrameInterval,
                         [&](int v) { return d.m_cam->bSetFrameInterval(static_cast<uint32_t>(v)); });
}

HRESULT putConversionGain(BaseImpl& d, int value) {
    const char* tag = "putConversionGain";
    if (!(modelFlags(d) & ZECAM_MODEL_CG) || !d.m_pl) return notimpl(tag);
    const int max = (modelFlags(d) & kModelFlagCgThreeModes) ? 2 : 1;
    if (value < 0 || value > max) return outOfRange(tag, value, 0, max);
    if (cgOf(d) == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    ZLOG_D("%s: %d", "PL_SetCG", value);
    const auto settings = d.lockSettings();
    if (PipeLineBase* pl = pipeline(d)) {
        // Both bits are cleared before the new ones are set, so the old gain cannot mix with the
        // new: going from 1 to 2 must end with bit 1 alone, not with 3, which no model here
        // accepts.
        uint32_t flags = pl->Param.flags & ~(kPLFlagCgBit0 | kPLFlagCgBit1);
        if (value & 1) flags |= kPLFlagCgBit0;
        if (value & 2) flags |= kPLFlagCgBit1;
        pl->Param.flags = flags;
    }
    // Unlike most handlers that store and then send, this one answers ZECAM_S_OK when nothing is
    // streaming.
    if (!live(d)) return ZECAM_S_OK;
    return d.m_cam->bSetCG(static_cast<uint8_t>(value));
}

namespace {
// The black level in the model's scale: stored, then sent (scaled to the current format) while live.
HRESULT setBlackLevel(BaseImpl& d, uint32_t level) {
    // The level is stored in full model scale, so changing the pixel format loses no precision.
    // Only the value sent is reduced: on a 12-bit model delivering 8-bit frames, 160 is kept and
    // 160 >> 4 = 10 is sent.
    d.m_pl->blackLevel = static_cast<uint16_t>(level);
    uint32_t sent = level;
    const unsigned bits = modelBits(d), fmt = formatBits(d);
    if (bits > 8 && fmt < bits) sent >>= bits - fmt;
    if (!live(d)) return ZECAM_S_FALSE;
    return d.m_cam->bSetBlackLevel(static_cast<uint16_t>(sent));
}
} // namespace

// Takes the level in the model's own scale, where putBlackLevel takes it in the scale of the
// current pixel format. Both end in setBlackLevel, which expects the model's scale.
HRESULT putBlacklevelInternal(BaseImpl& d, int value) {
    const char* tag = "putBlacklevelInternal";
    if (!(modelFlags(d) & ZECAM_MODEL_BLACKLEVEL) || !d.m_pl) return notimpl(tag);
    if (d.m_pl->blackLevel == value) return sfalse(tag, value);
    const uint32_t limit = BlackLevelLimit(modelFlags(d));
    if (value < 0 || static_cast<uint32_t>(value) > limit) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", tag, value);
    return setBlackLevel(d, static_cast<uint32_t>(value));
}

HRESULT putBlackLevel(BaseImpl& d, int value) {
    const char* tag = "putBlackLevel";
    if (!(modelFlags(d) & ZECAM_MODEL_BLACKLEVEL) || !d.m_pl) return notimpl(tag);
    const unsigned bits = modelBits(d), fmt = formatBits(d);
    // The number of bits between the model's depth and the format's. A 12-bit model delivering
    // 8-bit frames gives 4, so a value of 10 becomes 160, and the limit of 496 allows values up to
    // 31.
    const unsigned shift = bits > 8 && fmt < bits ? bits - fmt : 0;
    // The comparison is made in the coarser scale. With 165 stored and a shift of 4, a request for
    // 10 counts as unchanged, and the finer stored level is kept instead of being rounded to 160.
    if (value >= 0 && (static_cast<uint32_t>(d.m_pl->blackLevel) >> shift) == static_cast<uint32_t>(value))
        return sfalse(tag, value);
    const uint32_t limit = BlackLevelLimit(modelFlags(d));
    // The shift is done in 64 bits so that a large value cannot wrap round into the valid range. A
    // negative one is turned into limit + 1, which the next test refuses.
    const uint64_t scaled = value < 0 ? limit + 1ull : static_cast<uint64_t>(value) << shift;
    if (scaled > limit) {
        ZLOG_E("%s: out of range, %d, [0, %u]", tag, value, limit >> shift);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", tag, value);
    return setBlackLevel(d, static_cast<uint32_t>(scaled));
}

HRESULT putBandwidth(BaseImpl& d, int value) {
    const char* tag = "putBandwidth";
    if (!(modelFlags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) || (modelFlags(d) & kModelNoBandwidth) || !d.m_pl)
        return notimpl(tag);
    if (value < 1 || value > 100) return outOfRange(tag, value, 1, 100);
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->bandwidthMode = true;
    return d.m_pl->SetBandwidthLoose(static_cast<unsigned>(value));
}

HRESULT putPreciseFramerate(BaseImpl& d, int value) {
    const char* tag = "putPreciseFramerate";
    if (!(modelFlags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) || !d.m_pl) return notimpl(tag);
    int low, high;
    preciseRange(d, low, high);
    if (value < low || value > high) return outOfRange(tag, value, low, high);
    if (static_cast<int>(d.m_pl->precise) == value) return sfalse(tag, value);
    ZLOG_D("%s: %d", tag, value);
    d.m_pl->bandwidthMode = true;
    ZLOG_D("%s: %u", "SetPreciseLoose", static_cast<unsigned>(value));
    // The range is read again after the mode switch above and the value is now clamped instead of
    // refused, so a limit that moved since the first check does not make the call fail.
    preciseRange(d, low, high);
    const int clamped = value < low ? low : value > high ? high : value;
    if (static_cast<int>(d.m_pl->precise) == clamped) {
        ZLOG_D("%s: sfalse, %u, range = [%u, %u]", tag, static_cast<unsigned>(clamped),
               static_cast<unsigned>(low), static_cast<unsigned>(high));
        return ZECAM_S_FALSE;
    }
    d.m_pl->SetPrecise(static_cast<unsigned>(clamped));
    if (d.m_cfg) {
        char key[32];
        // The rate is saved separately for each pair of pixel format and resolution, by adding
        // both numbers to the key: format 3 at resolution 1 ends in "31". The value saved is read
        // back from the controller after SetPrecise.
        std::snprintf(key, sizeof key, "%s%hhu%u", kKeyPrecise, d.m_pl->pixelFormat,
                      unsigned(d.m_pl->resolutionIndex));
        d.m_cfg->putUInt(key, d.m_pl->precise);
    }
    return ZECAM_S_OK;
}

HRESULT putReload(BaseImpl& d, int value) {
    const char* tag = "putReload";
    if (!(features(d) & kFeatSensorReload) || !d.m_cam) return notimpl(tag);
    // While frames run a reload is allowed only in a trigger mode. In mode 0 the camera must be
    // stopped first.
    if (d.isStarted() && d.m_cam->m_triggerMode == 0) return started(tag);
    ZLOG_D("%s: %d", tag, value);
    return d.m_cam->bReload(value);
}

HRESULT putAEPolicy(BaseImpl& d, int value) {
    const char* tag = "putAEPolicy";
    const bool gainRange = d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain() && !(features(d) & kFeatGainModes);
    // Without an adjustable gain there is no policy to choose. 0 is then accepted as already in
    // force, and any other value is not implemented.
    if (!gainRange) {
        if (value == 0) return ZECAM_S_FALSE;
        ZLOG_E("%s: notimpl, %d", tag, value);
        return ZECAM_E_NOTIMPL;
    }
    if (value < 0 || value > 3) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipeline(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    const int old = pl->Param.aePolicy;
    if (old == value) return sfalse(tag, value);
    ZLOG_D("%s: %hhd", "SetAePolicy", static_cast<signed char>(value));
    ZLOG_D("%s: %hhu", "PL_SetAePolicy", static_cast<unsigned char>(value));
    {
        // The exposure lock is taken inside the settings lock, so other code needing both must
        // keep that order. It covers only the write and is released before the camera is called.
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        pl->Param.aePolicy = static_cast<uint8_t>(value);
    }
    if (pl->hardwareAe && d.m_cam) {
        const HRESULT hr = d.m_cam->bSetAEPolicy(static_cast<uint8_t>(value));
        if (hr < 0) return hr;
    }
    int code = 0;
    // Bit 2 marks a change into or out of policy 2, and bit 4 one into or out of policy 0. Going
    // from 0 to 2 gives 6, from 1 to 2 gives 2, and from 1 to 3 gives 0.
    if ((old == 2) != (value == 2)) code |= 2;
    if ((old == 0) != (value == 0)) code |= 4;
    // With hardware exposure control the exposure time and gain calls that the bits ask for are
    // made here. Otherwise the bits themselves are returned at the end, so a result of 2, 4 or 6
    // is a success that the caller has to read.
    if (code >= 2 && (features(d) & kFeatHardwareAe)) {
        if (code & 2) {
            ZLOG_D("%s", "CallExpoTime");
            d.m_pl->ExpoTime(true);
        }
        if (code & 4) {
            ZLOG_D("%s", "CallExpoGain");
            d.m_pl->ExpoGain(pl->curGain, true);
        }
        return ZECAM_S_OK;
    }
    return code;
}

HRESULT putAEOverPolicy(BaseImpl& d, int value) {
    const char* tag = "putAEOverPolicy";
    if (value < 0 || value > 1000) {
        ZLOG_E("%s: invalidarg, %d", tag, value);
        return ZECAM_E_INVALIDARG;
    }
    const auto settings = d.lockSettings();
    PipeLineBase* pl = pipeline(d);
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->Param.overexposure == value) {
        ZLOG_D("%s: sfalse, %u", "PL_SetOverPolicy", static_cast<unsigned>(value));
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", tag, value);
    {
        // As in putAEPolicy, the exposure lock is held only for the write, inside the settings
        // lock, and the camera is called after it is released.
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        pl->Param.overexposure = static_cast<uint16_t>(value);
    }
    if (pl->hardwareAe && d.m_cam) {
        const HRESULT hr = d.m_cam->bSetAEOverPolicy(static_cast<uint16_t>(value));
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

// ---- Readers ----

HRESULT getSequencerGain(BaseImpl& d, unsigned index, int* value) {
    const bool gainRange = d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain();
    if (!gainRange || (features(d) & kFeatGainModes)) return ZECAM_E_NOTIMPL;
    if (index > 255) return ZECAM_E_INVALIDARG;
    if (!value) return ZECAM_E_POINTER;
    // Index 0 reads the gain now in force from the pipeline, which automatic exposure may have
    // moved. Higher indexes read the stored list, so they return what was set and do not ask the
    // camera.
    if (index == 0) {
        PipeLineBase* pl = pipeline(d);
        if (!pl) return ZECAM_E_UNEXPECTED;
        *value = pl->curGain;
        return ZECAM_S_OK;
    }
    if (index - 1 >= d.m_pl->seqGains.size()) return ZECAM_E_INVALIDARG;
    *value = d.m_pl->seqGains[index - 1];
    return ZECAM_S_OK;
}

HRESULT getTecVoltage(BaseImpl& d, int* value, uint32_t now) {
    if (!d.m_cam) return ZECAM_E_NOTIMPL;
    if (d.transportFailed()) return ZECAM_E_UNEXPECTED;
    HRESULT hr = d.CheckOpen();
    if (hr < 0) return hr;
    // -1 stands for "no reading", so a call that succeeds without filling in a value is handled
    // like a failed one and goes on to the last good reading.
    int reading = -1;
    hr = d.m_cam->bGetTecVoltage(&reading);
    // A camera without this function is reported as such at once. Other failures may still be
    // answered from the last good reading.
    if (hr == ZECAM_E_NOTIMPL) return hr;
    const uint32_t ceiling = d.m_model ? d.m_model->tecvoltagemax : 0;
    if (hr >= 0 && reading != -1) {
        *value = reading;
        // Only a reading within the model's ceiling is remembered, so an implausible one cannot
        // become the fallback. A negative reading turns into a very large unsigned number and
        // fails this test as well.
        if (static_cast<uint32_t>(reading) <= ceiling) {
            d.m_lastTecVoltage = reading;
            d.m_lastTecVoltageTime = now;
            return ZECAM_S_OK;
        }
    }
    // The last good reading bridges a failed or implausible one, provided that it exists, is
    // within the ceiling and is no older than kTecVoltageStaleMs. The age is an unsigned
    // difference and so survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 it is 32 ms.
    const int last = d.m_lastTecVoltage;
    if (last < 0 || static_cast<uint32_t>(last) > ceiling ||
        now - d.m_lastTecVoltageTime > kTecVoltageStaleMs)
        return ZECAM_E_FAIL;
    *value = last;
    return ZECAM_S_OK;
}

// Supplies the current time. The form above takes the time as an argument, so the ageing of the
// last reading can be driven with chosen times.
HRESULT getTecVoltage(BaseImpl& d, int* value) {
    return getTecVoltage(d, value, MonotonicMs());
}

} // namespace options
} // namespace zecam
