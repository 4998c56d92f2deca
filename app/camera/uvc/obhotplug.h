#pragma once
// Watches the USB devices for arrivals and removals and, at construction and after every change, reports
// the whole list of present devices that are UVC cameras of the accepted set: ids "vvvvpppp" (four
// lower-case hexadecimal digits each) and names, index-aligned. The device source's notices are taken
// on the thread that constructs the watcher (the GUI thread), through its event loop, so the watcher needs
// no thread of its own.
#include <QObject>
#include <QVector>

#include <memory>

class QSocketNotifier;
class UsbDeviceSource;

class ObHotplug : public QObject {
    Q_OBJECT
public:
    explicit ObHotplug(std::unique_ptr<UsbDeviceSource> source, QObject* parent = nullptr);
    ~ObHotplug() override;

    // Lists the accepted devices present and emits devicePlug, also when there is none.
    void enumCam();
    // True when (vid, pid) is in the accepted table.
    static bool match_pid_vid(unsigned short vid, unsigned short pid);

signals:
    void devicePlug(QVector<QString> vecID, QVector<QString> vecName);

private:
    void onChange();

    std::unique_ptr<UsbDeviceSource> source_;
    QSocketNotifier* notifier_ = nullptr; // owned by this object (Qt parent)
};
