#pragma once
// The UVC devices present and the factory of their camera objects. OBSCMOSCAMERA is the interface the
// control hub uses; OBSCMOSCAMERAMAC keeps the list from the USB hot-plug watcher. One list exists per
// process (ObSCameraF::m_pSCam), made on first use on the GUI thread and kept until the process ends.
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>
#include <string>

class ObHotplug;
class ObSCMOS;
class UsbDeviceSource;
class V4l2Io;

// One UVC device: the id (USB vendor and product id, four lower-case hexadecimal digits each, "vvvvpppp"),
// then the display name.
struct tagOBSCMOSDev {
    QString id;
    QString name;
};

class OBSCMOSCAMERA : public QObject {
    Q_OBJECT
public:
    // A copy of the current list.
    virtual QVector<tagOBSCMOSDev> enumSCMOSDevice() = 0;
    // A new camera object for the id (any id: one whose device is missing fails when started).
    virtual std::unique_ptr<ObSCMOS> createSCMOSCamera(const QString& id) = 0;

public slots:
    // Replaces the list by a full report (index-aligned ids and names) and emits scmosHotPlug.
    virtual void onUVCCamHotplug(const QVector<QString>& ids, const QVector<QString>& names) = 0;

signals:
    // After every refresh of the list, always with an empty text.
    void scmosHotPlug(QString);
};

class OBSCMOSCAMERAMAC : public OBSCMOSCAMERA {
    Q_OBJECT
public:
    // The list over a device source (the system's USB devices by default); cameras are opened through
    // io with the device nodes found under sysfsRoot. The list is filled before the constructor returns.
    OBSCMOSCAMERAMAC(std::unique_ptr<UsbDeviceSource> source, V4l2Io& io, std::string sysfsRoot);
    ~OBSCMOSCAMERAMAC() override;

    QVector<tagOBSCMOSDev> enumSCMOSDevice() override { return m_devices; }
    std::unique_ptr<ObSCMOS> createSCMOSCamera(const QString& id) override;
    void onUVCCamHotplug(const QVector<QString>& ids, const QVector<QString>& names) override;

private:
    QVector<tagOBSCMOSDev> m_devices;
    std::unique_ptr<ObHotplug> m_hotplug;
    V4l2Io& m_io;
    std::string m_sysfsRoot;
};

struct ObSCameraF {
    // The process's list: the one installed, else the system's, made on first use and never deleted.
    static OBSCMOSCAMERA* instance();
    // Installs a list (not owned; tests). Null makes instance() create the system's list again.
    static void setInstance(OBSCMOSCAMERA* list);
    static OBSCMOSCAMERA* m_pSCam;
};
