/*
 * Holds one list pointer for the process; setInstance neither deletes the list it replaces nor
 * refuses null, after which instance() creates another.
 */
#include "obuvcdevicelist.h"

namespace {
ObUvcDeviceList* g_uvcList = nullptr;
} // namespace

ObUvcDeviceList* ObUvcDeviceList::instance() {
    if (!g_uvcList) g_uvcList = new ObUvcDeviceList;
    return g_uvcList;
}

void ObUvcDeviceList::setInstance(ObUvcDeviceList* list) {
    g_uvcList = list;
}

void ObUvcDeviceList::setDevices(const QVector<tagOBSCMOSDev>& devices) {
    m_devices = devices;
    emit scmosHotPlug(QString());
}
