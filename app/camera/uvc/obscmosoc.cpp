/*
 * Opens the first capture node that matches a USB id and runs its stream beside the UVC controls
 * of the same node. A session is built by init(), which settles the format list and a starting
 * format before frames can flow. Frames pass from the capture worker through onFrame() to the one
 * installed callback. Format changes go through findFormatIndex(), so a caller names a size and
 * never a pixel format. After stopCamera() the controls and the format list are gone, and the
 * control methods do nothing or return false.
 */
#include "obscmosoc.h"

#include "uvccameracontrol.h"

#include "platform/uvcinterface.h"

#include <linux/videodev2.h>

OBSCMOSOC::OBSCMOSOC(std::unique_ptr<V4l2Capture> capture, std::unique_ptr<UVCCameraControl> control)
    : capture_(std::move(capture)), control_(std::move(control)) {}

// The worker must end before the members go: the frame callback holds a raw pointer to this object
// and writes its fields.
OBSCMOSOC::~OBSCMOSOC() {
    stopCamera();
}

bool OBSCMOSOC::dropsFirstFormat(const QString& id) {
    return id.contains(QLatin1String("aa47510c")) || id.contains(QLatin1String("aa47510b"));
}

std::unique_ptr<OBSCMOSOC> OBSCMOSOC::init(const QString& id, V4l2Io& io, const std::string& sysfsRoot) {
    bool ok = false;
    // Only the last eight characters are parsed, as hexadecimal, so "1234abcd" becomes 0x1234abcd;
    // an id that does not parse gives no session.
    const uint32_t number = id.right(8).toUInt(&ok, 16);
    if (!ok) return nullptr;
    for (const std::string& node : UvcInterface::deviceNodesForId(number, sysfsRoot)) {
        auto capture = std::make_unique<V4l2Capture>(io, node);
        if (capture->open() != 0) continue; // a metadata node or a busy one
        auto control = std::make_unique<UVCCameraControl>(UvcInterface::forDeviceNode(node, io, sysfsRoot));
        std::unique_ptr<OBSCMOSOC> oc(new OBSCMOSOC(std::move(capture), std::move(control)));
        oc->formats_ = oc->capture_->formats();
        // Erased before a format is chosen, so neither the choice below nor getReso() can offer
        // it.
        if (dropsFirstFormat(id) && !oc->formats_.empty()) oc->formats_.erase(oc->formats_.begin());
        // Motion JPEG first: the camera's full frame rate at every size.
        for (const V4l2Format& f : oc->formats_) {
            if (f.pixelFormat == V4L2_PIX_FMT_MJPEG) {
                oc->capture_->setFormat(f);
                break;
            }
        }
        // The raw pointer stays valid when oc is returned, because moving the unique_ptr does not
        // move the object.
        oc->capture_->setFrameCallback(
            [p = oc.get()](uint8_t* data, int width, int height) { p->onFrame(data, width, height); });
        return oc;
    }
    return nullptr;
}

void OBSCMOSOC::installCallBack(FrameCallback callback, void* context) {
    // Not while frames are delivered: the capture worker reads both.
    const bool running = isCameraRunning();
    if (running) capture_->stop();
    callBack_ = callback;
    pCtx_ = context;
    if (running) capture_->start();
}

void OBSCMOSOC::onFrame(uint8_t* data, int width, int height) {
    videoW_ = width;
    videoH_ = height;
    // A null context silences the callback just as a null function does.
    if (callBack_ && pCtx_) callBack_(pCtx_, width, height, data);
}

bool OBSCMOSOC::startPreview() {
    return capture_ && capture_->isOpen() && capture_->start() == 0;
}

void OBSCMOSOC::stopPreview() {
    if (capture_) capture_->stop();
}

bool OBSCMOSOC::isCameraRunning() const {
    return capture_ && capture_->isRunning();
}

void OBSCMOSOC::stopCamera() {
    // close() stops the worker first: the frame in conversion is finished before anything goes.
    if (capture_) capture_->close();
    // Pointers obtained earlier from cameraControl() dangle from here on.
    control_.reset();
    formats_.clear();
}

const std::string& OBSCMOSOC::deviceNode() const {
    return capture_->deviceNode();
}

QSize OBSCMOSOC::getRes() const {
    if (!capture_ || !capture_->isOpen()) return QSize(0, 0);
    V4l2Format f = capture_->activeFormat();
    return QSize(f.width, f.height);
}

QList<QSize> OBSCMOSOC::getReso() const {
    QList<QSize> sizes;
    for (const V4l2Format& f : formats_) {
        QSize s(f.width, f.height);
        // A size offered in several pixel formats is listed once, so positions in this list are
        // not positions in formats_.
        if (!sizes.contains(s)) sizes.append(s);
    }
    return sizes;
}

int OBSCMOSOC::findFormatIndex(const std::vector<V4l2Format>& formats, uint32_t activeFormat, QSize size) {
    int best = -1;
    double bestRate = 0.0;
    int fallback = -1;
    for (size_t i = 0; i < formats.size(); ++i) {
        const V4l2Format& f = formats[i];
        if (f.width != size.width() || f.height != size.height()) continue;
        // With MJPEG active and YUYV at 5, MJPEG at 30 and MJPEG at 60 frames all of the wanted
        // size, the result is index 2. A format with rate 0 can win only as the fallback.
        if (f.pixelFormat == activeFormat && f.maxFrameRate > bestRate) {
            best = int(i);
            bestRate = f.maxFrameRate;
        }
        if (fallback == -1 || f.pixelFormat == V4L2_PIX_FMT_MJPEG) fallback = int(i);
    }
    return best != -1 ? best : fallback;
}

int OBSCMOSOC::findFormatIndexForSize(QSize size) const {
    if (!capture_ || formats_.empty()) return -1;
    return findFormatIndex(formats_, capture_->activeFormat().pixelFormat, size);
}

void OBSCMOSOC::setPreviewRes(QSize size) {
    const int index = findFormatIndexForSize(size);
    // A size that no format has leaves the current format in place.
    if (index >= 0) capture_->setFormat(formats_[size_t(index)]);
}

bool OBSCMOSOC::isAutoExposureSupport() {
    if (!control_) return false;
    // The probe changes the camera: automatic exposure stays on afterwards if the camera accepted
    // it.
    control_->setAutoExposure(true);
    return control_->getAutoExposure();
}

bool OBSCMOSOC::isWhiteBalanceSupport() {
    if (!control_) return false;
    control_->setAutoWhiteBalance(true);
    return control_->getAutoWhiteBalance();
}

void OBSCMOSOC::setAutoExposure(bool on) {
    if (control_) control_->setAutoExposure(on);
}

void OBSCMOSOC::setWhiteBalance(bool on) {
    if (control_) control_->setAutoWhiteBalance(on);
}
