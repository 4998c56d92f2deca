// The device's identity and small query slots: the transport's pixel-format list, hardware events,
// frame rates and still resolutions, serial number, model name and versions, the two mode times, the
// ST4 guide port, and the register and EEPROM channel of the lens controller.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <cstring>

namespace zecam {

namespace {

// Stands in whenever the table has no usable rate, so a caller that divides by the frame rate does
// not meet a 0.
constexpr uint32_t kDefaultFrameRate = 25;
constexpr uint32_t kUsbLensEepromOffset = 106;

// Gives 25 in three cases: no model, a model without reslist, or a row whose maxfps is 0. The row
// itself is not range-checked here, so callers must pass one that exists; both callers below fall
// back to row 0.
uint32_t FrameRateOf(const Model* m, unsigned row) {
    const uint32_t fps = (m && m->reslist) ? m->reslist[row].maxfps : 0;
    return fps ? fps : kDefaultFrameRate;
}

} // namespace

// Serves two queries: index 0xFF asks for the number of formats, any other index for the code at
// that place. A transport that lists no format answers E_NOTIMPL even when format is null, because
// the count is tested first.
HRESULT BaseImpl::get_HwPixelFormat(uint8_t index, uint32_t* format) {
    if (!m_cam) return ZECAM_E_NOTIMPL;
    PixelFormatList list;
    m_cam->GetPixelFormats(list);
    // At most 8 entries are used, whatever count the transport reports; the count given for 0xFF
    // and the index check below both follow this cap.
    const uint16_t count = list.count > 8 ? 8 : list.count;
    if (count == 0) return ZECAM_E_NOTIMPL;
    if (!format) return ZECAM_E_POINTER;
    if (index == 0xFF) {
        *format = count;
        return ZECAM_S_OK;
    }
    // 0xFF has already returned above, so the values 0x80 to 0xFE are plain errors here. With 3
    // formats, indexes 0 to 2 pass and 3 is refused.
    if ((index & 0x80) || index >= count) return ZECAM_E_INVALIDARG;
    *format = list.code[index];
    return ZECAM_S_OK;
}

// Any non-zero enable reaches the transport as 1.
HRESULT BaseImpl::SetHwEvent(uint16_t event, unsigned enable) {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bSetHwEvent(event, enable != 0 ? 1 : 0);
}

// A plain number: the current resolution's frame rate, 25 when the table gives none.
HRESULT BaseImpl::get_MaxFrameRate() {
    // Without a controller the index counts as 0, and an index at or past the model's preview
    // count also ends up on row 0, so the table is not read beyond its rows.
    const unsigned r = m_pl ? m_pl->resolutionIndex : 0;
    return static_cast<HRESULT>(FrameRateOf(m_model, m_model && r < m_model->preview ? r : 0));
}

// The rate comes back as the return value itself. An index out of range is no error: with 3
// preview rows, index 9 gives the rate of row 0.
HRESULT BaseImpl::get_ResolutionFrameRate(unsigned index) {
    return static_cast<HRESULT>(FrameRateOf(m_model, m_model && index < m_model->preview ? index : 0));
}

// The count is the return value, so 0 means no still sizes here and not merely success; a missing
// model and one flagged as an accessory both give it.
HRESULT BaseImpl::get_StillResolutionNumber() {
    if (!m_model || (m_model->flag & kModelAccessories)) return 0;
    return static_cast<HRESULT>(m_model->still);
}

// Still sizes come from one of two tables. When still is non-zero they are the first rows of the
// preview table res; otherwise they are the model's separate stillres list of stillnum entries.
// Width and height may each be null, and neither is written when the index is refused.
HRESULT BaseImpl::get_StillResolution(unsigned index, int* width, int* height) {
    if (!m_model) return ZECAM_E_INVALIDARG;
    unsigned w = 0, h = 0;
    if (m_model->still) {
        // The index must fit the still count, the preview count and the 16 rows allowed for res,
        // since this branch reads the preview table.
        if (index >= m_model->still || index >= m_model->preview || index >= 16) return ZECAM_E_INVALIDARG;
        w = m_model->res[index].width;
        h = m_model->res[index].height;
    } else {
        if (index >= m_model->stillnum || !m_model->stillres) return ZECAM_E_INVALIDARG;
        w = m_model->stillres[index].width;
        h = m_model->stillres[index].height;
    }
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return ZECAM_S_OK;
}

// Stores the choice only, with nothing sent to the camera. The index is checked against still, so
// a model whose still is 0 refuses each index and keeps the stored one.
HRESULT BaseImpl::put_eStillSize(unsigned index) {
    if (!m_model || index >= m_model->still) return ZECAM_E_INVALIDARG;
    m_stillIndex = static_cast<uint8_t>(index);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_eStillSize(unsigned* index) {
    if (!m_model || (m_model->still == 0 && m_model->stillnum == 0)) return ZECAM_E_INVALIDARG;
    if (!index) return ZECAM_E_POINTER;
    *index = m_stillIndex;
    return ZECAM_S_OK;
}

// Finds a preview row by size and stores its index. A zero width or height matches anything, so
// 1920 x 0 picks the first row that is 1920 wide; 0 x 0 is refused.
HRESULT BaseImpl::put_StillSize(int width, int height) {
    const unsigned count = m_model ? std::min<unsigned>(m_model->preview, 16) : 0;
    if (width || height) {
        for (unsigned k = 0; k < count; ++k) {
            const OrbcamResolution& r = m_model->res[k];
            if ((width && static_cast<int>(r.width) != width) ||
                (height && static_cast<int>(r.height) != height))
                continue;
            // The first matching row decides: if it lies at or past the still count the call fails
            // at once, without trying later rows.
            if (k >= m_model->still) return ZECAM_E_INVALIDARG;
            m_stillIndex = static_cast<uint8_t>(k);
            return ZECAM_S_OK;
        }
    }
    ZLOG_D("%s: bad, %d x %d", "put_StillSize", width, height);
    return ZECAM_E_INVALIDARG;
}

HRESULT BaseImpl::get_StillSize(int* width, int* height) {
    return get_StillResolution(m_stillIndex, width, height);
}

// The caller's buffer must have room for the whole serialNumber field, as its size is not passed
// in.
HRESULT BaseImpl::get_SerialNumber(char* serial) {
    if (!serial) return ZECAM_E_POINTER;
    if (!m_pl || m_pl->serialLength == 0) return ZECAM_E_NOTIMPL;
    // The search stops one byte short of the field, so the text and the terminator written below
    // never exceed the field's size, even when the stored text fills it.
    const size_t n = strnlen(m_pl->serialNumber, sizeof m_pl->serialNumber - 1);
    std::memcpy(serial, m_pl->serialNumber, n);
    serial[n] = '\0';
    return ZECAM_S_OK;
}

// A missing model or name gives an empty string with S_OK, so only a null buffer fails.
HRESULT BaseImpl::get_ModelName(char* name) {
    if (!name) return ZECAM_E_POINTER;
    const char* n = (m_model && m_model->name) ? m_model->name : "";
    std::memcpy(name, n, std::strlen(n) + 1);
    return ZECAM_S_OK;
}

// A failed read is returned, not passed off as a revision made of the status's low half.
HRESULT BaseImpl::get_Revision(unsigned short* revision) {
    if (!revision) return ZECAM_E_POINTER;
    // No buffer is passed: the revision arrives in the low 16 bits of the non-negative result, so
    // 0x00000102 gives 0x0102.
    const HRESULT hr = readPtr("revision", nullptr, 0);
    if (hr < 0) return hr;
    *revision = static_cast<unsigned short>(hr & 0xFFFF);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_ProductionDate(char* date) {
    if (!date) return ZECAM_E_POINTER;
    return readPtr("productiondate", date, 0);
}

HRESULT BaseImpl::get_FwVersion(char* version) {
    if (!version) return ZECAM_E_POINTER;
    return readPtr("fwversion", version, 0);
}

HRESULT BaseImpl::get_HwVersion(char* version) {
    if (!version) return ZECAM_E_POINTER;
    return readPtr("hwversion", version, 0);
}

HRESULT BaseImpl::get_FpgaVersion(char* version) {
    if (!version) return ZECAM_E_POINTER;
    return readPtr("fpgaversion", version, 0);
}

// The exposure time kept for trigger mode (mode non-zero) or video mode; applied at once when the
// camera is in that mode. The exposure setter's failure is returned.
HRESULT BaseImpl::put_ModeTime(int mode, unsigned time) {
    if (!(flags() & kModelTriggerInCamera) || !m_pl || !m_cam) return ZECAM_E_NOTIMPL;
    const bool trigger = mode != 0;
    // The time is stored before it is applied, so it is kept for its mode even if the exposure
    // setter below fails.
    m_pl->SetModeExpoTime(trigger, time);
    HRESULT hr = ZECAM_S_OK;
    // Only the time of the mode the camera is in now goes to the exposure setter; the other one is
    // just remembered.
    if ((m_cam->m_triggerMode != 0) == trigger) {
        const auto settings = lockSettings();
        hr = m_pl->SetExpoTime(time);
    }
    return hr < 0 ? hr : ZECAM_S_OK;
}

HRESULT BaseImpl::get_ModeTime(int mode, unsigned* time) {
    if (!time) return ZECAM_E_POINTER;
    if (!(flags() & kModelTriggerInCamera) || !m_pl) return ZECAM_E_NOTIMPL;
    *time = mode ? m_pl->triggerExpoTime : m_pl->videoExpoTime;
    return ZECAM_S_OK;
}

// Directions 0 to 3 need a non-zero duration. Direction 4 is the one value accepted with a
// duration of 0.
HRESULT BaseImpl::ST4PlusGuide(unsigned direction, unsigned duration) {
    if (direction > 4 || (direction < 4 && duration == 0)) return ZECAM_E_INVALIDARG;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bST4PlusGuide(static_cast<uint8_t>(direction), duration);
}

// 0 while a guide pulse runs, 1 when none does.
HRESULT BaseImpl::ST4PlusGuideState() {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bST4PlusGuideState() != 0 ? ZECAM_S_OK : ZECAM_S_FALSE;
}

HRESULT BaseImpl::AF_Call120(uint16_t address, uint16_t value) {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bWriteReg(address, value);
}

HRESULT BaseImpl::AF_Call121(uint16_t address, uint16_t* value) {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bReadReg(address, value);
}

// The lens controller's part of the EEPROM starts 106 bytes in on a USB camera.
HRESULT BaseImpl::AF_WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (length == 0) return ZECAM_E_INVALIDARG;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    // On a USB camera address 10 becomes byte 116; other transports get the address unchanged. The
    // read below applies the same shift, so both calls use the same addresses.
    return m_cam->bWrEEPROM(m_usb ? address + kUsbLensEepromOffset : address, buffer, length);
}

HRESULT BaseImpl::AF_ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (length == 0) return ZECAM_E_INVALIDARG;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bRdEEPROM(m_usb ? address + kUsbLensEepromOffset : address, buffer, length);
}

} // namespace zecam
