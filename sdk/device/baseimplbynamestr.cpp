// String features by name: put_Str carries commands with a text argument and sets integer features by
// their value names; get_Str copies device texts into the caller's buffer; get_StrPtr hands out texts
// the SDK owns (value names of the current values, sensor type, bin names).
//
// get_Str has no buffer length: the longest text it copies is 128 bytes with the NUL (the network texts
// and the preset names); a caller's buffer of kStrFeatureMax bytes always holds the answer.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "api/core/namedfile.h"
#include "api/core/replacefile.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "settings/featurename.h"
#include "settings/preset.h"
#include "settings/stroption.h"
#include "usb/cam.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zecam {

namespace {

constexpr uint32_t kMaxSlot = 15;
constexpr size_t kStrFeatureMax = 128;

uint64_t mflags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
bool filterWheelModel(const BaseImpl& d) {
    return d.m_model && d.m_model->hid && (mflags(d) & kModelFilterWheel);
}
bool networkModel(const BaseImpl& d) {
    return (mflags(d) & kModelNetwork) != 0;
}

// A preset name cut to the record's name field.
void setPresetName(PresetItem& item, const char* name) {
    std::snprintf(item.name, sizeof item.name, "%s", name);
}

HRESULT presetImport(BaseImpl& d, const char* path) {
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    // A preset file is a table blob: a file longer than the largest table is no preset file, and is
    // refused without being read. A FIFO, device or folder is refused without waiting on it.
    // The statuses are those of the other table files' readers: the system's cause for a file that
    // cannot be opened, 0x80070057 for anything that holds no table of this camera (its log line gives
    // the reader's own code).
    std::string data;
    const NamedFileResult read = ReadNamedFile(path, Preset::kMaxBlobSize, "PresetImport", &data);
    ReportMissingFile("PresetImport", path, read);
    if (read.refusal == FileRefusal::System) return read.status();
    if (!read.ok()) return ZECAM_E_INVALIDARG;
    const int rc = data.empty() ? kPresetBadBlob
                                : Preset::readBlob(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                                   d.m_pl->tableName, d.m_pl->presets);
    if (rc == 0) return ZECAM_S_OK;
    ZLOG_E("%s: %s is no preset table of %s, %d", "PresetImport", path, d.m_pl->tableName, rc);
    return ZECAM_E_INVALIDARG;
}

// The device's preset save answers the controller's codes (-1 no pipeline, -2 a name that is empty or
// does not fit, -3 a name in use, -1 no memory for the table): here they become the interface's own.
// Nothing is stored on any refusal.
HRESULT presetSave(BaseImpl& d, const char* name) {
    const HRESULT hr = d.preset_Save(name);
    switch (hr) {
    case -1:
        return d.m_pl && d.m_pl->Pipeline() ? ZECAM_E_OUTOFMEMORY : ZECAM_E_UNEXPECTED;
    case -2:
        ZLOG_E("%s: bad name, %s", "PresetSave", name);
        return ZECAM_E_INVALIDARG;
    case -3:
        ZLOG_E("%s: name in use, %s", "PresetSave", name);
        return ZECAM_E_INVALIDARG;
    default:
        return hr;
    }
}

HRESULT presetExport(BaseImpl& d, const char* path) {
    if (!d.m_pl) return -1;
    std::vector<uint8_t> blob = d.m_pl->buildBlob();
    if (blob.empty()) return -1;
    return ReplaceFile(path, {FileBytes{blob.data(), blob.size()}}, "PresetExport");
}

} // namespace

HRESULT BaseImpl::put_Str(const char* name, const char* value) {
    if (!name || !value) return ZECAM_E_INVALIDARG;
    uint32_t index = 0;
    bool digits = false;
    if (FeatureIndexed("FilterWheelSlotName", name, true, &index, &digits)) {
        if (!filterWheelModel(*this) || !m_cam) return ZECAM_E_NOTIMPL;
        if (index > kMaxSlot) return ZECAM_E_INVALIDARG;
        return m_cam->bWritePtr("slotname", value, index);
    }
    if (FoldEqual("CameraIP", name)) {
        if (!networkModel(*this) || !m_cam) return ZECAM_E_NOTIMPL;
        return m_cam->bWritePtr("ip", value, 0);
    }
    if (FoldEqual("factory", name)) return put_Option(ZECAM_OPTION_Factory, 0);

    struct Command {
        const char* name;
        HRESULT (*run)(BaseImpl&, const char*);
    };
    static const Command kCommands[] = {
        {"PresetLoad",
         [](BaseImpl& d, const char* v) -> HRESULT {
             for (size_t i = 0; d.m_pl && i < d.m_pl->presets.size(); ++i)
                 if (std::strcmp(d.m_pl->presets[i].name, v) == 0) return putPreset(d, static_cast<int>(i));
             ZLOG_E("%s: not found", "putPreset");
             return ZECAM_E_INVALIDARG;
         }},
        {"ExportCfg", [](BaseImpl& d, const char* v) { return d.dump_Cfg(v); }},
        {"ImportCfg", [](BaseImpl& d, const char* v) { return d.Load(v); }},
        {"loadcfg", [](BaseImpl& d, const char* v) { return d.Load(v); }},
        {"PresetSave", presetSave},
        {"PresetImport", presetImport},
        {"PresetExport", presetExport},
        {"DFCImport",
         [](BaseImpl& d, const char* v) {
             ZLOG_D("%s: %s", "DfcImport", v);
             return d.DfcImport(v);
         }},
        {"DFCExport", [](BaseImpl& d, const char* v) { return d.DfcExport(v); }},
        {"FFCImport",
         [](BaseImpl& d, const char* v) {
             ZLOG_D("%s: %s", "FfcImport", v);
             return d.FfcImport(v);
         }},
        {"FFCExport", [](BaseImpl& d, const char* v) { return d.FfcExport(v); }},
        {"FPNCImport",
         [](BaseImpl& d, const char* v) {
             ZLOG_D("%s: %s", "FpncImport", v);
             return d.FpncImport(v);
         }},
        {"FPNCExport", [](BaseImpl& d, const char* v) { return d.FpncExport(v); }},
    };
    const bool rename = FeatureIndexed("PresetRename", name, true, &index, &digits);
    for (const Command& c : kCommands) {
        if (!FoldEqual(c.name, name)) continue;
        return *value ? c.run(*this, value) : ZECAM_E_NOTIMPL;
    }
    if (rename) {
        if (!*value) return ZECAM_E_NOTIMPL;
        if (!m_pl || index >= m_pl->presets.size()) return ZECAM_E_INVALIDARG;
        // A longer name is cut to the 127 characters the record holds.
        setPresetName(m_pl->presets[index], value);
        return m_pl->writeBlob();
    }
    if (FeatureHasPrefix("FrameGrabber:", name)) {
        if (!(mflags(*this) & kModelNoBandwidth) || !m_cam) return ZECAM_E_NOTIMPL;
        return m_cam->bPutFrameGrabberStr(name, value);
    }
    int number = 0;
    if (!ParseOptionValue(name, value, &number)) {
        ZLOG_E("%s: bad value, %s, %s", "put_Str", name, value);
        return ZECAM_E_INVALIDARG;
    }
    return put_Int(name, number);
}

HRESULT BaseImpl::get_Str(const char* name, char* value) {
    if (!name || !value) return ZECAM_E_INVALIDARG;
    if (FoldEqual("DeviceModelName", name)) {
        std::snprintf(value, kStrFeatureMax, "%s", m_model && m_model->name ? m_model->name : "");
        return ZECAM_S_OK;
    }
    struct Named {
        const char* name;
        const char* key;
        bool network;
        int size;
    };
    static const Named kNamed[] = {
        {"FPGAVersion", "fpgaversion", false, 0},
        {"FirmwareVersion", "fwversion", false, 0},
        {"HardwareVersion", "hwversion", false, 0},
        {"ProductionDate", "productiondate", false, 0},
        {"MCUVersion", "mcuversion", false, 0},
        {"CameraIP", "ip", true, 128},
        {"CameraMAC", "~mac", true, 0},
        {"HostAdapter", "nic", true, 128},
        {"hostip", "hostip", true, 128},
        {"hostmac", "~hostmac", true, 0},
    };
    uint32_t slot = 0;
    bool digits = false;
    if (FeatureIndexed("FilterWheelSlotName", name, true, &slot, &digits)) {
        if (!filterWheelModel(*this) || !m_cam) return ZECAM_E_NOTIMPL;
        if (slot > kMaxSlot) return ZECAM_E_INVALIDARG;
        return m_cam->ReadInfoField("slotname", value, slot);
    }
    for (const Named& n : kNamed) {
        if (!FoldEqual(n.name, name)) continue;
        if (n.network && !networkModel(*this)) return ZECAM_E_NOTIMPL;
        return readPtr(n.key, value, n.size);
    }
    if (FeatureHasPrefix("FrameGrabber:", name)) {
        if (!(mflags(*this) & kModelNoBandwidth) || !m_cam) return ZECAM_E_NOTIMPL;
        return m_cam->bGetFrameGrabberStr(name, value, kStrFeatureMax);
    }
    const char* text = nullptr;
    const HRESULT hr = get_StrPtr(name, &text);
    if (hr < 0) return hr;
    if (text) std::snprintf(value, kStrFeatureMax, "%s", text);
    return hr;
}

HRESULT BaseImpl::get_StrPtr(const char* name, const char** value) {
    if (!name || !value) return ZECAM_E_INVALIDARG;
    if (FoldEqual("clsname", name)) {
        *value = m_model && m_model->code ? m_model->code : "";
        return ZECAM_S_OK;
    }
    if (FoldEqual("DeviceID", name)) {
        if (!m_pl || !m_pl->serialNumber[0]) {
            *value = nullptr;
            return ZECAM_E_NOTIMPL;
        }
        *value = m_pl->serialNumber;
        return ZECAM_S_OK;
    }
    const uint64_t f = mflags(*this);
    if (FoldEqual("SensorType", name)) {
        if (f & kModelSensorCmos)
            *value = (f & ZECAM_MODEL_GLOBAL_SHUTTER) ? "GlobalShutterCMOS" : "RollingShutterCMOS";
        else if (f & kModelSensorCcdProgressive)
            *value = "ProgressiveCCD";
        else if (f & kModelSensorCcdInterlaced)
            *value = "InterlacedCCD";
        else
            return ZECAM_E_NOTIMPL;
        return ZECAM_S_OK;
    }
    uint32_t index = 0;
    bool digits = false;
    if (FeatureIndexed("Binning", name, true, &index, &digits)) return get_BinningValue(index, value);
    if (FeatureIndexed("BinningMode", name, true, &index, &digits)) return get_BinningMethod(index, value);

    int number = 0;
    const HRESULT hr = get_Int(name, &number);
    if (hr < 0) return hr;
    if (FoldEqual("ConversionGain", name) && number == 2) {
        *value = (f & ZECAM_MODEL_CG_HDR) ? "HDR" : "MCG";
        return ZECAM_S_OK;
    }
    if (FoldEqual("PixelFormat", name)) {
        if (number < 0 || static_cast<size_t>(number) >= kPixelFormatNameCount) return ZECAM_E_INVALIDARG;
        *value = PixelFormatNames[number];
        return ZECAM_S_OK;
    }
    if (IsBooleanOption(name)) {
        *value = number ? "On" : "Off";
        return ZECAM_S_OK;
    }
    const StrOption* table = StrOptionTable();
    for (size_t k = 0; k < kStrOptionCount; ++k) {
        const StrOption& o = table[k];
        if (!(o.numbered ? FoldEqualNumbered(o.name, name) : FoldEqual(o.name, name))) continue;
        for (size_t i = 0; i < o.count; ++i) {
            if (o.values[i].value == number) {
                *value = o.values[i].name;
                return ZECAM_S_OK;
            }
        }
    }
    return ZECAM_E_INVALIDARG;
}

} // namespace zecam
