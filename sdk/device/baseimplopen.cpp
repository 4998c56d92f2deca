// BaseImpl: the open sequence (CheckOpen, FirstOpen with the capability report).
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "settings/preset.h"
#include "usb/cam.h"
#include "usb/cusb.h"

#include <cstring>

namespace zecam {

namespace {

const char* PixelFormatName(unsigned format) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    return info && info->name ? info->name : "(null)";
}

} // namespace

// Serialised by the open lock, so that two threads finding the transport closed (after CloseUSB) do not
// open it twice. The lock is not held by anything that calls back into the caller.
HRESULT BaseImpl::CheckOpen() {
    std::lock_guard<std::mutex> lock(m_openMutex);
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    if (m_cam->m_openResult != ZECAM_E_UNEXPECTED) return m_cam->m_openResult;

    HRESULT hr;
    if (isNonUsb()) {
        hr = m_cam->bOpen([this] { return FrontBudgetProc(); },
                          [this](FrontBuffer* fb) { return cycFront(fb); },
                          [this](FrontBuffer* fb, bool complete) { FrameReadyProc(fb, complete); },
                          [this] { return framesHeld(); });
        m_cam->m_openResult = hr;
        if (hr >= 0 && isNetwork()) m_cam->bWritePtr("gigetimeout", nullptr, m_gigeTimeout == 2 ? 1u : 0u);
    } else {
        hr = m_pl ? m_pl->OpenUSB() : ZECAM_E_UNEXPECTED;
        m_cam->m_openResult = hr;
    }

    if (m_cfg && !m_cfg->disableAf && hr >= 0 && (flags() & ZECAM_MODEL_LENS) && !m_lens) {
        if (flags() & kModelHwEvents) {
            // Hardware event type 0 (option 0x04000000, index 0) is the device's own switch.
            m_hwEventsEnabled = 1;
            m_cam->bSetHwEvent(0xF001, 1);
            m_cam->bSetHwEvent(0xF002, 1);
        }
        auto lens = std::make_unique<LensCtl>(static_cast<IAF*>(this), isNetwork());
        lens->startThread();
        m_lens = std::move(lens);
    }

    if (m_cfg) {
        const uint32_t usm = (m_cam->GetFeatureFlags() & kFeatUsmInCamera) ? 1u : 2u;
        if (m_cfg->UsmSelect != usm) m_cfg->UsmSelect = usm;
    }
    return hr;
}

void BaseImpl::FirstOpen() {
    if (m_pl) m_defaultPixelFormat = m_pl->DefaultPixelFormat();
    const HRESULT hr = CheckOpen();
    ZLOG_D("%s: hropen = 0x%08x", "FirstOpen", static_cast<unsigned>(hr));
    if (!(PrivateFlag() & kPrivateFlagNoCfgSource) && hr >= 0) {
        plbFirstOpen1();
        if (LogDebugOn() || LogVerboseOn()) capabilityReport();
        if (!isAccessory() && m_cfg && m_pl) {
            // A record that could not be read marks the source unread (loadEEPROM logs it): the camera
            // opens on defaults and no save writes over the record.
            if (m_cfg->loadEEPROM(*this) == 0) {
                m_pl->cfg = m_cfg;
                m_pl->LoadPresets();
            }
        }
        if (!isAccessory()) postCfg();
        m_cfgApplied = true;
        // The settings as applied are what this camera holds of its own: a save writes the keys that
        // change from here on, and leaves those that another camera saved to a shared file.
        if (!isAccessory() && m_cfg) {
            FlushCfg();
            m_cfg->markBaseline();
        }
    }
    if (m_cam) m_cam->PostFirstOpen();
    keepStreamResolution();
}

void BaseImpl::plbFirstOpen1() {
    ZLOG_D("%s", "PlbFirstOpen1");
    if (!m_pl || !m_cam || !m_model) return;
    if (isAccessory()) {
        if (m_model->hid) {
            char sn[32] = {};
            if (m_cam->ReadInfoField("sn", sn, 0) >= 0) {
                sn[sizeof sn - 1] = '\0';
                std::memcpy(m_pl->serialNumber, sn, sizeof m_pl->serialNumber);
                m_pl->serialLength = static_cast<uint32_t>(std::strlen(m_pl->serialNumber));
            }
        }
        return;
    }
    PixelFormatList formats;
    m_cam->GetPixelFormats(formats);
    const unsigned count = formats.count < 8 ? formats.count : 8;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t f = formats.code[i];
        if (f > 20) continue;
        m_pl->formatSupported[f] = true;
        if (f == m_model->defpixelformat) m_pl->pixelFormat = f;
    }
    m_pl->formatCount = static_cast<uint8_t>(m_pl->formatCount + count);
    if (m_usb && m_pl->voltageBiasDefault != m_model->VoltageBiasDef)
        ZLOG_D("%s: voltage bias, def = %hu", "PlbFirstOpen1", m_pl->voltageBiasDefault);
    if (flags() & kModelIsp) {
        IspOffsets offsets;
        m_cam->GetIspOffset(offsets);
        if (offsets.count & 0x7FFF) {
            IspOffsets again;
            m_cam->GetIspOffset(again);
            const unsigned n = again.count & 0x7FFF;
            bool any = false;
            for (unsigned i = 0; i < n && i < 32; ++i) any = any || again.offset[i] != 0;
            // A single offset is not a usable set, even a non-zero one.
            m_pl->hasIspOffset = n >= 2 && any;
        }
    }
    if (m_pl->HasEepromDefect()) InitDefect(*m_pl);
}

// The report's line set beyond the quoted forms is ours; it changes nothing on the device.
void BaseImpl::capabilityReport() {
    const char* tag = "log";
    if (isAccessory()) {
        if (m_model->hid && m_pl) ZLOG_D("%s: sn = %s", tag, m_pl->serialNumber);
        char fw[16] = {};
        const HRESULT hr = readPtr("fwversion", fw, 0);
        if (hr >= 0)
            ZLOG_D("%s: fwver = %s", tag, fw);
        else
            ZLOG_D("%s: fwver, hr = 0x%08x", tag, static_cast<unsigned>(hr));
        return;
    }
    const uint64_t f = flags();
    ZLOG_D("%s: sensor = %s", tag, (f & ZECAM_MODEL_MONO) ? "mono" : "color");
    ZLOG_D("%s: physical pixel size = (%.3f, %.3f)(um)", tag, static_cast<double>(m_model->xpixsz),
           static_cast<double>(m_model->ypixsz));
    ZLOG_D("%s: preview = %u, still = %u", tag, m_model->preview, m_model->still);
    if (m_usb) ZLOG_D("%s: revision = %d", tag, static_cast<int>(m_usb->request().revision()));
    char text[16] = {};
    HRESULT hr = readPtr("hwversion", text, 0);
    if (hr >= 0)
        ZLOG_D("%s: hwver = %s", tag, text);
    else
        ZLOG_D("%s: hwver, hr = 0x%08x", tag, static_cast<unsigned>(hr));
    hr = readPtr("fwversion", text, 0);
    if (hr >= 0)
        ZLOG_D("%s: fwver = %s", tag, text);
    else
        ZLOG_D("%s: fwver, hr = 0x%08x", tag, static_cast<unsigned>(hr));
    if (m_cam && (m_cam->GetFeatureFlags() & kFeatOemId)) ZLOG_D("%s: oemid = %u", tag, 0u);
    ZLOG_D("%s: res, def = %hhu", tag, m_model->defres);
    ZLOG_D("%s: pixel format, def = %s", tag, PixelFormatName(m_defaultPixelFormat));
    ZLOG_D("%s: max bitdepth = %hhu", tag, m_model->maxbitdepth);
    ZLOG_D("%s: autoexpostep = %u", tag, m_model->autoexpostep);
    ZLOG_D("%s: expotime = [%u, %u]", tag, m_model->minexpo, m_model->maxexpo);
    ZLOG_D("%s: gain = [%hu, %hu]", tag, m_model->mingain, m_model->maxgain);
    const bool soft = f & ZECAM_MODEL_TRIGGER_SOFT, ext = f & ZECAM_MODEL_TRIGGER_EXT;
    if (soft && ext)
        ZLOG_D("%s: trigger = software, external, %s", tag, "support");
    else if (soft)
        ZLOG_D("%s: trigger = software", tag);
    else if (ext)
        ZLOG_D("%s: trigger = external", tag);
    else
        ZLOG_D("%s: trigger, na", tag);
    ZLOG_D("%s: ddr = %s", tag, (f & kModelFrameMemory) ? "support" : "na");
    if (f & ZECAM_MODEL_PRECISE_FRAMERATE)
        ZLOG_D("%s: precise framerate = %s", tag, "support");
    else
        ZLOG_D("%s: speed, max = %u, def = %hhu", tag, m_model->maxspeed, m_model->defspeed);
    ZLOG_D("%s: isp = %s", tag, (f & kModelIsp) ? "hardware" : "software");
    ZLOG_D("%s: fan = %s", tag, (f & ZECAM_MODEL_FAN) ? "support" : "na");
    ZLOG_D("%s: tec = %s", tag, (f & ZECAM_MODEL_TEC) ? "support" : "na");
}

} // namespace zecam
