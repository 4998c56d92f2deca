#pragma once
// The UVC camera over its capture session (OBSCMOSOC, with the camera's UVC controls) and its
// extension-unit controller. The device id decides the dialect (camType, an eCamKind): CAM_UVC standard
// UVC controls, a known sensor model taking over exposure, gain and white balance through the extension
// unit; CAM_UVC_GAMMA_HUE a register channel over the gamma (register number) and hue (value) controls;
// CAM_UVC_ROLL_ZOOM and CAM_UVC_QUVAM a register channel over the roll (register number) and zoom (value)
// controls, with ranges through hue, digital multiplier and white-balance component. Operations run on
// the GUI thread; frames arrive on the capture queue.
#include "obscmos.h"

#include "camera/cameratypes.h"

#include <QString>

#include <memory>
#include <string>

class OBSCMOSOC;
class OBSCMOSXUMAC;
class UVCCameraControl;
class V4l2Io;

class OBSCMOSMAC : public ObSCMOS {
    Q_OBJECT
public:
    // The camera of id ("vvvvpppp") among the video devices behind io, found in sysfs under sysfsRoot.
    OBSCMOSMAC(const QString& id, V4l2Io& io, const std::string& sysfsRoot);
    ~OBSCMOSMAC() override;

    // The ids of the CAM_UVC_QUVAM cameras (tested by substring).
    static bool quvam_match(const QString& id);
    // A write of the roll and zoom channel: some ids are plain controls, the others registers.
    void quvam_put(long id, long value);

    int camType() const override { return type_; }
    bool hasModel() const override { return hasModel_; }
    bool hasCapture() const { return oc_ != nullptr; }

    bool startSCMOSCamera() override;
    void stopSCMOSCamera() override;
    QList<QSize> getSupportResolution() override;
    void setPreviewResolution(int index) override;
    QSize getResolution() override;
    bool isAutoExposureSupport() override { return aeSupport_; }
    void setAutoExposure(bool on) override;
    bool isBacklightCompensationSupport() override { return false; }
    void setBacklightCompensation() override {}
    void getDefaultTarget(long* min, long* max, long* def) override;
    void setTarget(long v) override;
    long getExposureTime() override;
    void setExpROI(QRect r) override;
    QRect getExpROI() override;
    long getGain() override;
    void getDefaultExposureTime(long* min, long* max, long* def) override;
    void setExposureTime(long us) override;
    void getDefaultGain(long* min, long* max, long* def) override;
    void setGain(long v) override;
    bool isWBSupp() override { return isAutoWhiteBalanceSupport() || isColorTemptureSupport(); }
    void setWBMode(eWBMode mode) override;
    void setAWBOnePush() override;
    void getDefaultWBRed(long* min, long* max, long* def) override;
    void setWBRed(long v) override;
    long getWBRed() override;
    void getDefaultWBGreen(long* min, long* max, long* def) override;
    void setWBGreen(long v) override;
    long getWBGreen() override;
    void getDefaultWBBlue(long* min, long* max, long* def) override;
    void setWBBlue(long v) override;
    long getWBBlue() override;
    bool isAutoWhiteBalanceSupport() override { return wbSupport_; }
    void setAutoWhiteBalance(int mode) override;
    void getDefaultColorTempture(long* min, long* max, long* def) override;
    void setColorTempture(long v) override;
    long getColorTempture() override;
    void setROI(QRectF r) override;
    void getDefaultHue(long* min, long* max, long* def) override;
    void setHue(long v) override;
    void getDefaultSaturation(long* min, long* max, long* def) override;
    void setSaturation(long v) override;
    void getDefaultBrightness(long* min, long* max, long* def) override;
    void setBrightness(long v) override;
    void getDefaultContrast(long* min, long* max, long* def) override;
    void setContrast(long v) override;
    void getDefaultGamma(long* min, long* max, long* def) override;
    void setGamma(long v) override;
    ePower getPowerFrequency() override;
    void setPowerFrequency(ePower p) override;
    void setColorMode(eColor mode) override;
    bool isSupportFlip(eFlip f) override;
    void setFlipMode(eFlip f, int on) override;
    void getDefaultSharpness(long* min, long* max, long* def) override;
    void setSharpness(long v) override;
    void getDefaultDenoise(long* min, long* max, long* def) override;
    void setDenoise(long v) override;
    void getDefaultAfMode(long* min, long* max, long* def) override;
    void setAfMode(long v) override;
    long getAfMode() override;
    void getDefaultAfPosition(long* min, long* max, long* def) override;
    void setAfPosition(long v) override;
    long getAfPosition() override;
    void getDefaultAbsoluteAfPosition(long* min, long* max, long* def) override;
    void getDefaultAfZone(long* min, long* max, long* def) override;
    void setAfZone(long v) override;
    long getAfZone() override;
    long getAfFeedback() override;
    void getDefaultZoom(long* min, long* max, long* def) override;
    void setZoom(long v) override;
    long getZoom() override;
    void getDefaultBps(long* min, long* max, long* def) override;
    void setBps(long v) override;
    long getBps() override;
    void getDefaultLight(long* min, long* max, long* def) override;
    void setLight(long v) override;
    long getLight() override;
    long getVersion() override;

private:
    UVCCameraControl* ctl() const;
    bool channel5() const { return type_ == CAM_UVC_ROLL_ZOOM || type_ == CAM_UVC_QUVAM; }
    // The register channel of the kind (gamma/hue or roll/zoom).
    void regWrite(long reg, long value);
    long regRead(long reg);
    void regRange(long reg, long* min, long* max, long* def);
    // The gamma/hue channel, also used by CAM_UVC_ROLL_ZOOM for the power frequency.
    void reg4Write(long reg, long value);
    long reg4Read(long reg);
    void writeWBMode(long mode);
    void modelRange(unsigned id, long* min, long* max, long* def);
    long modelGet(unsigned id);
    void modelPut(unsigned id, long value);
    // Exposure rectangle of the extension unit (selector 8: x, y, width, height in full-sensor pixels).
    bool readExpRect(int16_t rect[4]);

    long expCache_[3] = {-1, -1, -1}; // minimum, maximum, default
    bool aeSupport_ = false;
    bool wbSupport_ = false;
    int type_ = CAM_UVC;
    bool hasModel_ = false;
    std::unique_ptr<OBSCMOSOC> oc_;
    QString id_;
    std::unique_ptr<OBSCMOSXUMAC> xu_;
    // The controller's exposure rectangle in preview pixels and the sizes it was set with.
    QRect expRect_;
    QSize curSize_;
    QSize maxSize_;
};
