// The network transport's I/O, sequencer, time-stamp, climate, cooler-voltage, defect-table and GPS
// operations: each one parameter command of the camera, a value the camera notified, or the EEPROM.
#include "models/gimpl.h"

#include <cstring>

namespace zecam {

namespace {

constexpr int16_t kGpsItem = 13; // the GPS block of the frame-information layout
constexpr size_t kDefectFlashZone = 1;

// The first 32-bit value of a get's answer; ZECAM_E_INVALIDARG for an answer shorter than that.
HRESULT GetWord(GCam* gc, uint32_t id, uint32_t& value) {
    if (!gc) return ZECAM_E_UNEXPECTED;
    std::vector<uint8_t> answer;
    const HRESULT hr = gc->get(id, 0, 0, 0, answer, 0xFFFF);
    if (hr < 0) return hr;
    if (answer.size() < 4) return ZECAM_E_INVALIDARG;
    std::memcpy(&value, answer.data(), sizeof value);
    return ZECAM_S_OK;
}

// A temperature and humidity pair the camera notified for a listed id. The camera sends both in the
// low 32 bits of the notified value: the temperature in the low 16 bits, the humidity in the high 16.
HRESULT ClimatePair(GCam* gc, uint32_t id, uint16_t value[2]) {
    if (!gc) return ZECAM_E_UNEXPECTED;
    if (!gc->desc.para(id)) return ZECAM_E_NOTIMPL;
    uint64_t v = 0;
    if (!gc->cachedValue(id, v)) return ZECAM_E_INVALIDARG;
    if (!value) return ZECAM_E_POINTER;
    value[0] = uint16_t(v);
    value[1] = uint16_t(v >> 16);
    return ZECAM_S_OK;
}

// The description names a flash zone for the defect table (its second flash length is not 0).
bool DefectFlashArea(const GCamDesc& d) {
    return d.flashLengths.size() > kDefectFlashZone && d.flashLengths[kDefectFlashZone] != 0;
}

} // namespace

bool GImpl::IsGlobalIoControl(unsigned ioType) {
    return (ioType >= 33 && ioType <= 40) || Cam::IsGlobalIoControl(ioType);
}

bool GImpl::bHoldsFrames() {
    // The stream engine answers the driver query as not implemented: it is no kernel driver that could
    // take the frames over, so the baskets hold the device object's buffers.
    return ReadInfoField("gigepdrv", nullptr, 0) < 0;
}

HRESULT GImpl::bGetSequencerMode(uint8_t* mode) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (!listed(kGParaSequencerMode)) return ZECAM_E_NOTIMPL;
    uint32_t v = 0;
    const HRESULT hr = GetWord(m_gcam.get(), kGParaSequencerMode, v);
    if (hr < 0) return hr;
    if (mode) *mode = v != 0 ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT GImpl::bSetSequencerMode(bool on) {
    return listed(kGParaSequencerMode) ? put1(kGParaSequencerMode, on ? 1 : 0) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bSetSequencerExpoTime(unsigned index, uint32_t us) {
    return listed(kGParaSequencerMode) ? put2(kGParaSequencerExpoTime, index, us) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bSetSequencerExpoGain(unsigned index, uint16_t gain) {
    return listed(kGParaSequencerMode) ? put2(kGParaSequencerExpoGain, index, gain) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bSetModeSeqTimestamp(uint8_t mode) {
    return listed(kGParaModeSeqTimestamp) ? put1(kGParaModeSeqTimestamp, mode) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bResetSeqTimestamp(uint32_t what) {
    return listed(kGParaResetSeqTimestamp) ? put1(kGParaResetSeqTimestamp, what) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bGetChamberHT(uint16_t value[2]) {
    return ClimatePair(m_gcam.get(), kGParaChamberHT, value);
}

HRESULT GImpl::bGetEnvironmentHT(uint16_t value[2]) {
    return ClimatePair(m_gcam.get(), kGParaEnvironmentHT, value);
}

HRESULT GImpl::bGetTecVoltage(int* voltage) {
    uint64_t v = 0;
    const int32_t notified = m_gcam && m_gcam->cachedValue(kGParaTecVoltage, v) ? int32_t(v) : 0;
    if (voltage) *voltage = notified < 0 ? 0 : notified;
    return ZECAM_S_OK;
}

HRESULT GImpl::bSetTecVoltageMax(uint32_t value) {
    return listed(kGParaTecVoltage) ? put1(kGParaTecVoltage, value) : ZECAM_E_NOTIMPL;
}

HRESULT GImpl::bWriteDefect(uint32_t length, const uint8_t* record) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    // A camera with a flash zone for the table keeps it there (written by flash pages), never in the
    // EEPROM.
    if (DefectFlashArea(m_gcam->desc)) return ZECAM_E_NOTIMPL;
    return bWrEEPROM(0, record, length);
}

HRESULT GImpl::bReadDefectBlock(uint32_t length, uint8_t* buffer) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (DefectFlashArea(m_gcam->desc)) return ZECAM_E_NOTIMPL;
    return bRdEEPROM(0, buffer, length);
}

uint32_t GImpl::GetGps() {
    if (!m_gcam) return 0xFFFFFFFF;
    const GCamDesc& d = m_gcam->desc;
    bool item = false;
    for (const GFrameInfoItem& i : d.frameinfo) item = item || (i.kind == kGpsItem && i.offset > 0);
    if (!item || !listed(kGParaGps)) return 0;
    uint32_t v = 0;
    return GetWord(m_gcam.get(), kGParaGps, v) < 0 ? 0xFFFFFFFF : v;
}

} // namespace zecam
