/*
 * Filters the USB devices present down to the accepted UVC cameras and reports them as two
 * index-aligned lists of ids and display names. A readable notice on the source's descriptor leads
 * to onChange, which asks the source whether its list changed and, if so, runs enumCam; that
 * builds the whole list anew and emits it. No earlier list is kept, so a receiver replaces its own
 * list and does not merge.
 */
#include "obhotplug.h"

#include "shell/core/buildconst.h"

#include "platform/usbdevicesource.h"

#include <QSocketNotifier>

namespace {

struct VidPid {
    unsigned short vid;
    unsigned short pid;
};

// A vendor id with a run of consecutive product ids.
struct VidPidRun {
    // Both ends of the run belong to it; a single product has first equal to last. The row A547,
    // 0001 to 002F accepts 47 products.
    unsigned short vid;
    unsigned short first;
    unsigned short last;
};

// The accepted cameras, in table order.
const VidPidRun kAccepted[] = {
    {0x1E4E, 0x0100, 0x0100}, {0x1E4E, 0x0102, 0x0102}, {0x1E4E, 0x0568, 0x0568}, {0x05E3, 0x0510, 0x0510},
    {0x05E3, 0xF12C, 0xF12C}, {0x2CE3, 0x3894, 0x3894}, {0x0BDA, 0x3027, 0x3027}, {0x0BDA, 0x3036, 0x3036},
    {0x0BDA, 0x3038, 0x3038}, {0x0BDA, 0x5035, 0x5035}, {0x1B17, 0x3346, 0x3346}, {0x1B17, 0x6689, 0x6689},
    {0x1B17, 0x8689, 0x8689}, {0x0603, 0x3140, 0x3140}, {0x0AC8, 0x3370, 0x3370}, {0x0AC8, 0x3420, 0x3420},
    {0x0AC8, 0x3450, 0x3450}, {0x0AC8, 0x3610, 0x3610}, {0x0AC8, 0x8370, 0x8370}, {0x0AC8, 0x8371, 0x8371},
    {0x0AC8, 0x8450, 0x8450}, {0x0AC8, 0x8610, 0x8610}, {0x04FC, 0x2000, 0x2000}, {0x112F, 0x0002, 0x0002},
    {0x1E5E, 0x0204, 0x0204}, {0x0C45, 0x6366, 0x6366}, {0x0C45, 0x6367, 0x6367}, {0x053A, 0x2710, 0x2710},
    {0x053A, 0x9230, 0x9230}, {0x058F, 0x3822, 0x3822}, {0x058F, 0x5566, 0x5566}, {0x5001, 0x0547, 0x0547},
    {0x0547, 0xAB01, 0xAB1F}, {0x0547, 0xABCD, 0xABCD}, {0x0547, 0xABCE, 0xABCE}, {0x0547, 0xDB01, 0xDB01},
    {0x0BC8, 0x5880, 0x5880}, {0x088F, 0x5132, 0x5132}, {0xA547, 0x0001, 0x002F}, {0x0A47, 0x310A, 0x310A},
    {0x0A47, 0x510A, 0x510A}, {0xAA47, 0x092A, 0x092C}, {0xAA47, 0x12AA, 0x12AC}, {0xAA47, 0x1301, 0x1301},
    {0xAA47, 0x1311, 0x1311}, {0xAA47, 0x210A, 0x210D}, {0xAA47, 0x2111, 0x2111}, {0xAA47, 0x2112, 0x2112},
    {0xAA47, 0x310B, 0x310B}, {0xAA47, 0x310C, 0x310C}, {0xAA47, 0x3502, 0x3502}, {0xAA47, 0x3503, 0x3503},
    {0xAA47, 0x5102, 0x5102}, {0xAA47, 0x5103, 0x5103}, {0xAA47, 0x510A, 0x510F}, {0xAA47, 0x5111, 0x5111},
    {0xAA47, 0x830A, 0x830F},
};

// Names that replace the device's own, by product id.
struct NameOverride {
    // Compared with the product id alone, whatever the vendor. 0547 is a product id here: the
    // accepted table has it under vendor 5001.
    unsigned short pid;
    const char* (*name)();
};
const NameOverride kNames[] = {
    {0x0547, get__MURIX480PHA},
    {0xABCE, get__KELDA480B},
    {0xABCD, get__KELDA480A},
};

} // namespace

bool ObHotplug::match_pid_vid(unsigned short vid, unsigned short pid) {
    for (const VidPidRun& r : kAccepted)
        if (r.vid == vid && pid >= r.first && pid <= r.last) return true;
    return false;
}

ObHotplug::ObHotplug(std::unique_ptr<UsbDeviceSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
    // Without a source, or with a negative descriptor, there is no notifier, and the list is
    // refreshed only when someone calls enumCam.
    const int fd = source_ ? source_->changeFd() : -1;
    if (fd >= 0) {
        // Created on the constructing thread: its notices come through that thread's event loop.
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ObHotplug::onChange);
    }
    // No outside receiver can be connected yet, so an owner that needs the first list calls
    // enumCam again after connecting.
    enumCam();
}

ObHotplug::~ObHotplug() = default;

void ObHotplug::onChange() {
    // The notifier exists only when there is a source, so source_ needs no null check here.
    if (source_->readChanges()) enumCam();
}

void ObHotplug::enumCam() {
    QVector<QString> ids;
    QVector<QString> names;
    if (source_) {
        for (const UsbDeviceInfo& d : source_->devices()) {
            if (!match_pid_vid(d.vendor, d.product)) continue;
            QString name = QString::fromStdString(d.name);
            for (const NameOverride& o : kNames) {
                if (o.pid == d.product) {
                    name = QString::fromLatin1(o.name());
                    break;
                }
            }
            names.append(name);
            // Vendor 0x0547 with product 0xAB01 gives "0547ab01"; the zero padding and lower case
            // matter, because the camera class picks its dialect by searching for such text.
            ids.append(QString("%1%2").arg(d.vendor, 4, 16, QChar('0')).arg(d.product, 4, 16, QChar('0')));
        }
    }
    emit devicePlug(ids, names);
}
