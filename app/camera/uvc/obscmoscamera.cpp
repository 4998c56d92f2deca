#include "obscmoscamera.h"

#include "obhotplug.h"
#include "obscmosmac.h"

#include "platform/usbdevicesource.h"
#include "platform/v4l2io.h"

// The system's list lives as long as the process: its watcher's notices may come until the end.

OBSCMOSCAMERA* ObSCameraF::m_pSCam = nullptr;

OBSCMOSCAMERA* ObSCameraF::instance() {
    if (!m_pSCam) m_pSCam = new OBSCMOSCAMERAMAC(UsbDeviceSource::system(), V4l2Io::system(), "/sys");
    return m_pSCam;
}

void ObSCameraF::setInstance(OBSCMOSCAMERA* list) {
    m_pSCam = list;
}

OBSCMOSCAMERAMAC::OBSCMOSCAMERAMAC(std::unique_ptr<UsbDeviceSource> source, V4l2Io& io, std::string sysfsRoot)
    : m_io(io), m_sysfsRoot(std::move(sysfsRoot)) {
    m_hotplug = std::make_unique<ObHotplug>(std::move(source));
    connect(m_hotplug.get(), &ObHotplug::devicePlug, this, &OBSCMOSCAMERAMAC::onUVCCamHotplug);
    // The watcher's first report comes on this thread, before the constructor returns.
    m_hotplug->enumCam();
}

OBSCMOSCAMERAMAC::~OBSCMOSCAMERAMAC() = default;

std::unique_ptr<ObSCMOS> OBSCMOSCAMERAMAC::createSCMOSCamera(const QString& id) {
    return std::make_unique<OBSCMOSMAC>(id, m_io, m_sysfsRoot);
}

void OBSCMOSCAMERAMAC::onUVCCamHotplug(const QVector<QString>& ids, const QVector<QString>& names) {
    m_devices.clear();
    for (int i = 0; i < ids.size() && i < names.size(); ++i) m_devices.append({ids[i], names[i]});
    emit scmosHotPlug(QString());
}
