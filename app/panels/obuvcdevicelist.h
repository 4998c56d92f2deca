#pragma once

#include <QObject>
#include <QString>
#include <QVector>

// One UVC device: the identifier (USB vendor and product id, four lower-case hexadecimal digits each),
// then the display name.
struct tagOBSCMOSDev {
    QString id;
    QString name;
};

// The one UVC device list the hub enumerates, created on first use and never deleted; it signals
// scmosHotPlug with an empty text whenever its list was replaced.
// unfinished (APP-UVC): the platform's UVC device list (arrival and removal watching) takes this
// place; until then the list is empty. Tests install a list of their own with setInstance.
class ObUvcDeviceList : public QObject {
    Q_OBJECT
public:
    ObUvcDeviceList() = default;

    static ObUvcDeviceList* instance();
    static void setInstance(ObUvcDeviceList* list);

    // A copy of the current list.
    virtual QVector<tagOBSCMOSDev> enumSCMOSDevice() { return m_devices; }

    // The list as a test or a watcher replaces it; signals scmosHotPlug.
    void setDevices(const QVector<tagOBSCMOSDev>& devices);

signals:
    void scmosHotPlug(QString);

private:
    QVector<tagOBSCMOSDev> m_devices;
};
