#pragma once
// The capture session of one UVC camera: it finds the video device of a device id (USB vendor and
// product id, "vvvvpppp"), lists and chooses its formats, streams it on the capture worker (the capture
// queue), converts every frame to packed RGB rows padded to four bytes and hands it to one callback,
// and owns the camera's UVC control object, bound to the same device node.
#include "platform/v4l2capture.h"

#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class UVCCameraControl;
class V4l2Io;

class OBSCMOSOC {
public:
    // context, width, height, RGB data; runs on the capture queue.
    using FrameCallback = void (*)(void* context, int width, int height, void* data);

    // The session of the first capture node (lowest /dev/videoN) whose USB ids match the id, read from
    // sysfs under sysfsRoot; null when none does.
    static std::unique_ptr<OBSCMOSOC> init(const QString& id, V4l2Io& io, const std::string& sysfsRoot);
    ~OBSCMOSOC();
    OBSCMOSOC(const OBSCMOSOC&) = delete;
    OBSCMOSOC& operator=(const OBSCMOSOC&) = delete;

    // Cameras whose first listed format is not to be used.
    static bool dropsFirstFormat(const QString& id);
    // The format to use for a size: of that size and the active pixel format, the one with the highest
    // frame rate (the first of equal rates); else the last Motion JPEG one of that size, else the first
    // of that size; -1 when no format has the size.
    static int findFormatIndex(const std::vector<V4l2Format>& formats, uint32_t activeFormat, QSize size);

    void installCallBack(FrameCallback callback, void* context);
    bool startCamera() { return startPreview(); }
    bool startPreview();
    void stopPreview();
    bool isCameraRunning() const;
    // Stops streaming, waiting for the frame in conversion, and releases the device and its controls.
    void stopCamera();

    QSize getRes() const;
    QList<QSize> getReso() const;
    int findFormatIndexForSize(QSize size) const;
    void setPreviewRes(QSize size);
    const std::vector<V4l2Format>& resolutionArray() const { return formats_; }

    // Switch the camera's automatic exposure / white balance on and say whether it then reads back on.
    bool isAutoExposureSupport();
    bool isWhiteBalanceSupport();
    void setAutoExposure(bool on);
    void setWhiteBalance(bool on);

    // The control object; null after stopCamera.
    UVCCameraControl* cameraControl() const { return control_.get(); }
    const std::string& deviceNode() const;
    int videoW() const { return videoW_; }
    int videoH() const { return videoH_; }

private:
    OBSCMOSOC(std::unique_ptr<V4l2Capture> capture, std::unique_ptr<UVCCameraControl> control);
    void onFrame(uint8_t* data, int width, int height);

    std::unique_ptr<V4l2Capture> capture_;
    std::unique_ptr<UVCCameraControl> control_;
    std::vector<V4l2Format> formats_;
    FrameCallback callBack_ = nullptr;
    void* pCtx_ = nullptr;
    // Written on the capture queue, read on the GUI thread.
    std::atomic<int> videoW_{0};
    std::atomic<int> videoH_{0};
};
