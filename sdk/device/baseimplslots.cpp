// The device object's slots that have no home of their own: the focus-unit command, the pipeline hooks
// and the ones that forward to the settings module and the pipeline controller. Start, stop, close and
// pause live in baseimplstart.cpp, the pull and trigger slots in baseimplpull.cpp, the small ones in
// baseimpl.cpp.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/iqwf.h"
#include "pipeline/plbase.h"
#include "pixel/tonelut.h"
#include "pixel/wblut.h"
#include "settings/implcfg.h"
#include "settings/preset.h"

#include <atomic>
#include <cstring>

namespace zecam {

// Only the focus units answer focus commands; their device object implements IQWF.
HRESULT BaseImpl::QWF(int action, int value, void* result) {
    if (!(flags() & kModelFocusUnit)) return ZECAM_E_NOTIMPL;
    auto* unit = dynamic_cast<IQWF*>(this);
    if (!unit) return ZECAM_E_NOTIMPL;
    return unit->bQwfCommand(static_cast<unsigned>(action), value, static_cast<int*>(result));
}

HRESULT BaseImpl::Flush() {
    return flush(3);
}

const Model* BaseImpl::query_Model() {
    return m_model;
}

HRESULT BaseImpl::get_CfgValue(const char* key, int* value) {
    if (!m_cfg) return ZECAM_E_UNEXPECTED;
    return m_cfg->getInt(key, value) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
}

HRESULT BaseImpl::put_CfgValue(const char* key, int value) {
    if (!m_cfg) return ZECAM_E_UNEXPECTED;
    m_cfg->putInt(key, value);
    return ZECAM_S_OK;
}

// ---- Pipeline hooks ----

// The histogram callback with the caller's own request word (bit 0 one histogram, bit 1 one with every
// frame), stored as GetHistogram stores its own: in the controller and in the current pipeline.
HRESULT BaseImpl::put_InternalCallback(void* fn, void* ctx, int mode) {
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    if (!m_pl) return ZECAM_S_OK;
    const auto callback = reinterpret_cast<OrbcamHistogramCallback>(reinterpret_cast<void (*)()>(fn));
    const uint32_t request = static_cast<uint32_t>(mode);
    m_pl->histogram.fn = callback;
    m_pl->histogram.ctx = ctx;
    m_pl->histogram.mode = request;
    const auto settings = lockSettings();
    if (PipeLineBase* pl = pipeline()) {
        pl->histogramCallback = reinterpret_cast<HistogramCallback>(reinterpret_cast<void (*)()>(fn));
        pl->histogramContext = ctx;
        pl->histogramRequest.store(request, std::memory_order_release);
    }
    if (request & 1u) requestQueued();
    return ZECAM_S_OK;
}

// The pipeline's state byte (the first byte of its parameter block), then its tone table and, on a
// colour model, its white-balance tables rebuilt from the current settings. Of the byte the pipeline
// reads only bit 2 (kPLMarkerLinear: apply the caller's linear table); the other bits are the caller's.
HRESULT BaseImpl::put_IspRefresh(uint8_t state) {
    const auto settings = lockSettings();
    PipeLineBase* pl = pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    pl->Param.marker = state;
    const bool mono = pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_MONO);
    if (m_pl->pl8) {
        UpdateGammaLut8(*m_pl->pl8);
        if (!mono) BuildWbLut8(*m_pl->pl8);
    } else {
        UpdateGammaLut16(*m_pl->pl16);
        if (!mono) BuildWbLut16(*m_pl->pl16);
    }
    return ZECAM_S_OK;
}

// The state byte of the 8-bit pipeline, else of the 16-bit one, else 0.
HRESULT BaseImpl::get_PipelineState(uint32_t* state) {
    if (!state) return ZECAM_E_POINTER;
    const auto settings = lockSettings();
    const PipeLineBase* pl = pipeline();
    *state = pl ? pl->Param.marker : 0;
    return ZECAM_S_OK;
}

// ---- Presets ----

// The number of records, as a plain number.
HRESULT BaseImpl::preset_Count() {
    return m_pl ? static_cast<HRESULT>(m_pl->presets.size()) : 0;
}

// The table's name (at most 63 characters and its terminator).
HRESULT BaseImpl::preset_Current(char* name) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (!name) return ZECAM_E_POINTER;
    std::memcpy(name, m_pl->tableName, std::strlen(m_pl->tableName) + 1);
    return ZECAM_S_OK;
}

// Record index, or 400 zero bytes when there is no such record; always 0 for a valid buffer.
HRESULT BaseImpl::preset_Get(int index, void* record) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (!record) return ZECAM_E_POINTER;
    if (index >= 0 && static_cast<size_t>(index) < m_pl->presets.size())
        std::memcpy(record, &m_pl->presets[static_cast<size_t>(index)], sizeof(PresetItem));
    else
        std::memset(record, 0, sizeof(PresetItem));
    return ZECAM_S_OK;
}

// Replaces the whole table with count records (0 empties it) and stores it.
HRESULT BaseImpl::preset_Import(const void* records, unsigned count) {
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    if (count && !records) return ZECAM_E_POINTER;
    const auto* first = static_cast<const PresetItem*>(records);
    m_pl->presets.assign(first, first + count);
    return m_pl->writeBlob();
}

// Adds a record of the current settings under name: 0, -1 no pipeline, -2 empty (or too long) name,
// -3 name in use.
HRESULT BaseImpl::preset_Save(const char* name) {
    if (!m_pl) return -1;
    if (!name) return ZECAM_E_POINTER;
    return m_pl->SavePreset(name);
}

// Replaces record index with the current settings under its old name and stores the table.
HRESULT BaseImpl::preset_Overwrite(int index) {
    if (!m_pl || index < 0 || static_cast<size_t>(index) >= m_pl->presets.size()) return -1;
    PresetItem& record = m_pl->presets[static_cast<size_t>(index)];
    char name[sizeof record.name];
    std::memcpy(name, record.name, sizeof name);
    m_pl->SnapshotPreset(record);
    std::memcpy(record.name, name, sizeof name);
    return m_pl->writeBlob();
}

// Whether a record can be applied to the running stream without a restart: same resolution, pixel
// format, orientation class, hardware binning and ROI.
bool BaseImpl::presetFitsStream(const PresetItem& item) const {
    if (presetField<uint8_t>(item, kPresetResolution) != m_pl->resolutionIndex ||
        presetField<uint8_t>(item, kPresetPixelFormat) != m_pl->pixelFormat)
        return false;
    bool quarterTurn = false;
    if (const PipeLineBase* pl = m_pl->Pipeline()) {
        const uint32_t f = pl->Param.flags;
        quarterTurn = (f & kPLFlagRotate90) || (!(f & kPLFlagRotate180) && (f & kPLFlagRotate270));
    }
    if (quarterTurn != ((item.param.flags & kPLFlagRotateMask) != 0)) return false;
    if (m_cam) {
        NameList values;
        m_cam->GetBinValues(values);
        if (values.count >= 2 && (presetField<uint8_t>(item, kPresetBinValue) != m_cam->m_hwBinValue ||
                                  presetField<uint8_t>(item, kPresetBinMethod) != m_cam->m_hwBinMethod))
            return false;
    }
    const uint16_t x = presetField<uint16_t>(item, kPresetRoiX), y = presetField<uint16_t>(item, kPresetRoiY);
    const uint16_t w = presetField<uint16_t>(item, kPresetRoiWidth),
                   h = presetField<uint16_t>(item, kPresetRoiHeight);
    const bool recordRoi = x || y || w || h;
    if (!m_pl->RoiPresent()) return !recordRoi;
    const CamRect& r = m_cam->m_roi;
    return recordRoi && x == r.left && y == r.top && x + w == r.right && y + h == r.bottom;
}

// Loads record index (-1: the factory record) and applies it; a running stream is restarted when the
// record changes what the stream was built for.
HRESULT BaseImpl::preset_load(int index) {
    ZLOG_D("%s: %u", "preset_load", static_cast<unsigned>(index));
    if (!m_pl) return -1;
    PresetItem item;
    std::memset(&item, 0, sizeof item);
    if (m_pl->GetPresetItem(index, item) < 0) return -1;
    if (!isStarted() || presetFitsStream(item)) {
        m_pl->ApplyPreset(item);
    } else {
        stopStep();
        m_pl->ApplyPreset(item);
        m_started = 1;
        const HRESULT hr = startStep(true);
        if (hr < 0) {
            stop(false);
            return hr;
        }
    }
    if (index == -1) EvtCallback(EvtPresetLoaded, 0, nullptr);
    return ZECAM_S_OK;
}

} // namespace zecam
