// GImpl's frame geometry and timing operations: each becomes a parameter command of the camera, or is
// answered from the camera's description. Operations on a parameter the description does not list
// answer ZECAM_E_NOTIMPL without traffic; after close every command answers ZECAM_E_UNEXPECTED.
#include "models/gimpl.h"

#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"
#include "net/gdesc.h"
#include "pixel/pixelformat.h"
#include "settings/plparam.h"
#include "usb/roilayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zecam {

namespace {

// Both line delays travel as kGParaLineDelay; value2 tells them apart (our choice, the simulated camera keeps
// them apart the same way): 0 the post-delay, 1 the pre-delay.
constexpr uint32_t kLineDelayPost = 0;
constexpr uint32_t kLineDelayPre = 1;
// The widest line time the camera takes, in clock ticks (an even number).
constexpr uint64_t kLineTimeMax = 0xFFFE;
// The multi-ROI list that also gives the four alignments of the layout check has this length.
constexpr size_t kMultiRoiWithAlign = 5;

const GResolution::Named* LowNoiseTable(const GResolution& r) {
    for (const GResolution::Named& t : r.named)
        if (t.name == "LN") return &t;
    return nullptr;
}

// One value of a per-format list of a resolution entry: a list of one value gives it; a list with one
// value per supported pixel format gives the current format's (supported formats counted in code
// order); otherwise the second value for a 16-bit format on a camera of more than 8 bits a sample, else
// the first.
template <typename T>
double PerFormat(const std::vector<T>& list, const GCamDesc& d, uint8_t format, unsigned cameraBits) {
    if (list.empty()) return 0;
    if (list.size() == 1) return double(list[0]);
    if (list.size() == GFormatCount(d) && GSupportsFormat(d, format)) {
        size_t index = 0;
        for (unsigned code = 0; code < format; ++code) index += GSupportsFormat(d, uint8_t(code)) ? 1 : 0;
        if (index < list.size()) return double(list[index]);
    }
    const bool sixteen = format < 32 && (kSample16FormatMask >> format & 1);
    return double(list[sixteen && cameraBits > 8 ? 1 : 0]);
}

// The timing of the current resolution, from its entry in the description. Units are the camera's: the
// clock C in ticks a second, line times in ticks, lines in lines.
//
// The clock is the sensor clock, or at overclock level n > 0 the description's per-level clock list's
// entry n (its last entry for higher levels): that list's own rule, and the overclock is the setting
// after which the frame interval is applied again. Of a resolution entry, the line-length word is its
// first kept word, the line count its vertical total and the second per-format list its kept list;
// in low-noise readout the "LN" table's hmin and frame-rate lists take the place of the entry's two
// lists.
struct GTiming {
    bool valid = false;
    uint64_t clock = 0;    // C
    uint64_t hmin = 0;     // h
    uint64_t lineTime = 0; // T0
    uint64_t lines = 0;    // N
};

GTiming TimingOf(const GCamDesc& d, const PlBase& pl, const CamRect& roi, bool lowNoise) {
    GTiming t;
    if (pl.resolutionIndex >= d.resolutions.size()) return t;
    const GResolution& r = d.resolutions[pl.resolutionIndex];
    t.clock = d.sensorclock;
    if (pl.overclock > 0 && !d.overclockClocks.empty())
        t.clock = d.overclockClocks[std::min<size_t>(pl.overclock, d.overclockClocks.size() - 1)];
    const unsigned bits = pl.model ? pl.model->maxbitdepth : 8;
    const GResolution::Named* ln = lowNoise ? LowNoiseTable(r) : nullptr;
    t.hmin = uint64_t(PerFormat(ln ? ln->hmin : r.hmin, d, pl.pixelFormat, bits));
    const bool hasRoi = roi.right > roi.left && roi.bottom > roi.top;
    const uint64_t width = hasRoi ? uint64_t(roi.right - roi.left) : r.width;
    const uint64_t height = hasRoi ? uint64_t(roi.bottom - roi.top) : r.height;
    const uint64_t lineLength = r.kept ? r.kept : (uint64_t(d.vminmargin) + r.height) * r.width;
    const double x =
        ln ? PerFormat(ln->maxfps, d, pl.pixelFormat, bits) : PerFormat(r.keptList, d, pl.pixelFormat, bits);
    const bool noSecondList = ln ? ln->maxfps.empty() : r.keptList.empty();
    const double m = double(lineLength) * x;
    t.lineTime = t.hmin;
    if (!noSecondList && m > 0) {
        const double rounded = std::floor((double(width) * double(t.clock) + m / 2) / m);
        if (rounded > double(t.lineTime))
            t.lineTime = rounded >= double(std::numeric_limits<uint32_t>::max())
                             ? std::numeric_limits<uint32_t>::max()
                             : uint64_t(rounded);
    }
    t.lines = r.vtotal ? r.vtotal : height + d.vminmargin;
    t.valid = true;
    return t;
}

uint32_t ToU32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

// Copies at most the list's capacity of codes.
void FillFormats(const std::vector<uint8_t>& codes, PixelFormatList& out) {
    out = PixelFormatList{};
    const size_t n = std::min(codes.size(), sizeof out.code / sizeof out.code[0]);
    std::copy(codes.begin(), codes.begin() + std::ptrdiff_t(n), out.code);
    out.count = uint16_t(n);
}

// The names point into the camera's description, which lives as long as the transport holds it.
void FillNames(const std::vector<std::string>& names, NameList& out) {
    out = NameList{};
    const size_t n = std::min(names.size(), sizeof out.name / sizeof out.name[0]);
    for (size_t i = 0; i < n; ++i) out.name[i] = names[i].c_str();
    out.count = uint16_t(n);
}

// The first 32-bit value a get of id answers; 0 on failure or a short answer.
uint32_t GetWord(GCam* gc, uint32_t id) {
    std::vector<uint8_t> answer;
    if (gc->get(id, 0, 0, 0, answer, 0xFFFF) < 0 || answer.size() < 4) return 0;
    uint32_t v = 0;
    std::memcpy(&v, answer.data(), sizeof v);
    return v;
}

// The pipeline's low-noise readout switch (the model's default before a pipeline exists).
bool LowNoiseReadout(PlBase& pl) {
    std::lock_guard<SettingsLock> settings(pl.settingsLock);
    if (const PipeLineBase* p = pl.Pipeline()) return (p->Param.flags & kPLFlagLowNoise) != 0;
    return pl.model && pl.model->deflownoise;
}

} // namespace

HRESULT GImpl::bCheckRoiN(CamRect& real, const CamRect* list, unsigned count) {
    uint16_t align[4] = {1, 1, 1, 1}; // left, top, width, height
    if (m_gcam && m_gcam->desc.multiRoi.size() == kMultiRoiWithAlign)
        std::copy(m_gcam->desc.multiRoi.begin() + 1, m_gcam->desc.multiRoi.end(), align);
    return CalcRoiN(real, list, count, align[0], align[1], align[2], align[3]);
}

HRESULT GImpl::bSetBinSkip(uint32_t) {
    // The pipeline controller's selection is what the camera gets, whatever the caller passes.
    return put1(kGParaBinSkip, skip);
}

HRESULT GImpl::bSetLowNoise(uint8_t) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    const GCamDesc& d = m_gcam->desc;
    if (!(d.flags & ZECAM_MODEL_LOW_NOISE)) return ZECAM_E_NOTIMPL;
    const HRESULT hr = put1(kGParaLowNoise, LowNoiseReadout(*this) ? 1 : 0);
    if (hr < 0) return hr;
    // The readout changes the line time where the resolution has a low-noise timing table.
    const bool lnTable =
        resolutionIndex < d.resolutions.size() && LowNoiseTable(d.resolutions[resolutionIndex]);
    if (lnTable && (Cam::ModelFlags() & ZECAM_MODEL_PRECISE_FRAMERATE)) SetPrecise(precise);
    return hr;
}

uint32_t GImpl::GetMinPreciseFrameRate() {
    if (!m_gcam) return Cam::GetMinPreciseFrameRate();
    const GCamDesc& d = m_gcam->desc;
    const GTiming t = TimingOf(d, *this, m_roi, false);
    const uint64_t per = uint64_t(d.vminmax) * t.hmin;
    if (!t.valid || per == 0) return Cam::GetMinPreciseFrameRate();
    return ToU32(t.clock / per + 1);
}

uint32_t GImpl::GetMaxPreciseFrameRate() {
    if (!m_gcam) return Cam::GetMaxPreciseFrameRate();
    const GTiming t = TimingOf(m_gcam->desc, *this, m_roi, LowNoiseReadout(*this));
    const uint64_t percent = bandwidth ? bandwidth : 100;
    uint64_t lineTime = std::min(t.lineTime * 100 / percent, kLineTimeMax);
    lineTime += lineTime & 1;
    const uint64_t per = t.lines * lineTime;
    if (!t.valid || per == 0) return Cam::GetMaxPreciseFrameRate();
    return ToU32(t.clock / per);
}

HRESULT GImpl::bSetPreciseFrameRate(uint32_t rate) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (!(Cam::ModelFlags() & ZECAM_MODEL_PRECISE_FRAMERATE)) return ZECAM_E_NOTIMPL;
    const GTiming t = TimingOf(m_gcam->desc, *this, m_roi, LowNoiseReadout(*this));
    ZLOG_D("%s: %u, line time = %u", "bSetPreciseFrameRate", rate, ToU32(t.lineTime));
    return put2(kGParaPreciseRate, rate, ToU32(t.lineTime));
}

HRESULT GImpl::bSetBandwidth(uint8_t percent, bool apply) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (!(Cam::ModelFlags() & ZECAM_MODEL_PRECISE_FRAMERATE)) return ZECAM_E_NOTIMPL;
    const GTiming t = TimingOf(m_gcam->desc, *this, m_roi, LowNoiseReadout(*this));
    ZLOG_D("%s: %hhu, line time = %u", "bSetBandwidth", percent, ToU32(t.lineTime));
    const HRESULT hr = put1(kGParaBandwidthPercent, percent);
    if (hr < 0) return hr;
    if (apply) SetPrecise(precise);
    return ZECAM_S_OK;
}

HRESULT GImpl::bSetExposurePostDelay(uint32_t value) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return (GetFeatureFlags() & kFeatDelays) ? put1(kGParaExposurePostDelay, value) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetExposurePreDelay(uint32_t value) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return (GetFeatureFlags() & kFeatDelays) ? put1(kGParaExposurePreDelay, value) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetLinePostDelay(uint32_t value) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return (GetFeatureFlags() & kFeatDelays) ? put2(kGParaLineDelay, value, kLineDelayPost) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetLinePreDelay(uint32_t value) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return (GetFeatureFlags() & kFeatDelays) ? put2(kGParaLineDelay, value, kLineDelayPre) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bSetOverclock(uint8_t level) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    const GParaRange* r = m_gcam->desc.para(kGParaOverclock);
    if (!r) return ZECAM_E_NOTIMPL;
    if (int32_t(level) > r->max) return ZECAM_E_INVALIDARG;
    const HRESULT hr = put1(kGParaOverclock, level);
    if (hr < 0) return hr;
    // The clock, and so the frame interval, follows the overclock level.
    SetPrecise(precise);
    return ZECAM_S_OK;
}

uint8_t GImpl::GetMaxOverclock() {
    const GParaRange* r = m_gcam ? m_gcam->desc.para(kGParaOverclock) : nullptr;
    return r ? uint8_t(r->max) : 0;
}

HRESULT GImpl::bSetBitRange(uint8_t range) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return listed(kGParaBitRange) ? put1(kGParaBitRange, range) : ZECAM_E_NOTIMPL;
}

void GImpl::GetPixelFormats(PixelFormatList& out) {
    // The codes beyond those the flags name: the device core marks them supported at open.
    FillFormats(m_gcam ? m_gcam->desc.extraFormats : std::vector<uint8_t>{}, out);
}

void GImpl::GetEpf(uint8_t resolution, PixelFormatList& out) {
    // The resolution entry's own format list as the camera declares it.
    if (!m_gcam || resolution >= m_gcam->desc.resolutions.size()) {
        out = PixelFormatList{};
        return;
    }
    FillFormats(m_gcam->desc.resolutions[resolution].formats, out);
}

uint32_t GImpl::GetLineTime() {
    return listed(kGParaLineTime) ? GetWord(m_gcam.get(), kGParaLineTime) : 0;
}

uint32_t GImpl::GetLineLength() {
    return listed(kGParaLineLength) ? GetWord(m_gcam.get(), kGParaLineLength) : 0;
}

HRESULT GImpl::bSetLineLength(uint32_t length) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return listed(kGParaLineLength) ? put1(kGParaLineLength, length) : ZECAM_E_NOTIMPL;
}

void GImpl::GetBinValues(NameList& out) {
    if (!m_gcam) {
        out = NameList{};
        return;
    }
    FillNames(m_gcam->desc.binValues, out);
}

void GImpl::GetBinMethods(NameList& out) {
    if (!m_gcam) {
        out = NameList{};
        return;
    }
    FillNames(m_gcam->desc.binMethods, out);
}

HRESULT GImpl::bApplyHwBin(bool, bool methodChanged) {
    // A new bin value reaches the camera in the next start packet; only the method is a command.
    if (!methodChanged) return ZECAM_S_FALSE;
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    return listed(kGParaHwBinMethod) ? put1(kGParaHwBinMethod, m_hwBinMethod) : ZECAM_E_NOTIMPL;
}

void GImpl::GetLaneList(LaneList& out) {
    out = LaneList{};
    if (!m_gcam) return;
    const std::vector<uint8_t>& lanes = m_gcam->desc.lanes;
    const size_t n = std::min(lanes.size(), sizeof out.lane / sizeof out.lane[0]);
    std::copy(lanes.begin(), lanes.begin() + std::ptrdiff_t(n), out.lane);
    out.count = uint16_t(n);
}

} // namespace zecam
