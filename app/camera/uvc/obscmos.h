#pragma once
// One UVC camera as the application uses it: start and stop, resolutions, and a range, set and get
// operation per setting. Range operations fill minimum, maximum and default, and leave the three values
// as the caller set them where the camera has no such setting. imageCome carries each frame (packed
// RGB, rows padded to four bytes) on the capture queue; its receiver connects directly and copies the
// frame before returning.
#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>

enum eWBMode : int {};
enum ePower : int {};
enum eColor : int {};
enum eFlip : int { FLIP_HORIZONTAL = 0, FLIP_VERTICAL = 1 };

class ObSCMOS : public QObject {
    Q_OBJECT
public:
    // The frame callback of the capture session: context is the ObSCMOS.
    static void eventCallback(void* context, int width, int height, void* data);

    virtual bool startSCMOSCamera() = 0;
    virtual void stopSCMOSCamera() = 0;
    virtual QList<QSize> getSupportResolution() = 0;
    virtual void setPreviewResolution(int index) = 0;
    virtual QSize getResolution() = 0;
    virtual bool isAutoExposureSupport() = 0;
    virtual void setAutoExposure(bool on) = 0;
    virtual bool isBacklightCompensationSupport() = 0;
    virtual void setBacklightCompensation() = 0;
    virtual void getDefaultTarget(long* min, long* max, long* def) = 0;
    virtual void setTarget(long v) = 0;
    virtual long getExposureTime() = 0;
    virtual void setExpROI(QRect r) = 0;
    virtual QRect getExpROI() = 0;
    virtual long getGain() = 0;
    virtual void getDefaultExposureTime(long* min, long* max, long* def) = 0;
    virtual void setExposureTime(long us) = 0;
    virtual void getDefaultGain(long* min, long* max, long* def) = 0;
    virtual void setGain(long v) = 0;
    virtual bool isGainSupport() { return true; }
    virtual bool isWBSupp() = 0;
    virtual void setWBMode(eWBMode mode) = 0;
    virtual void setAWBOnePush() = 0;
    virtual void getDefaultWBRed(long* min, long* max, long* def) = 0;
    virtual void setWBRed(long v) = 0;
    virtual long getWBRed() = 0;
    virtual void getDefaultWBGreen(long* min, long* max, long* def) = 0;
    virtual void setWBGreen(long v) = 0;
    virtual long getWBGreen() = 0;
    virtual void getDefaultWBBlue(long* min, long* max, long* def) = 0;
    virtual void setWBBlue(long v) = 0;
    virtual long getWBBlue() = 0;
    virtual bool isAutoWhiteBalanceSupport() = 0;
    virtual void setAutoWhiteBalance(int mode) = 0;
    virtual void getDefaultColorTempture(long* min, long* max, long* def) = 0;
    virtual void setColorTempture(long v) = 0;
    virtual long getColorTempture() = 0;
    // A range of colour temperatures with 0 < minimum < maximum and the default within it.
    virtual bool isColorTemptureSupport();
    virtual void setROI(QRectF r) = 0;
    virtual void getDefaultHue(long* min, long* max, long* def) = 0;
    virtual void setHue(long v) = 0;
    virtual void getDefaultSaturation(long* min, long* max, long* def) = 0;
    virtual void setSaturation(long v) = 0;
    virtual void getDefaultBrightness(long* min, long* max, long* def) = 0;
    virtual void setBrightness(long v) = 0;
    virtual void getDefaultContrast(long* min, long* max, long* def) = 0;
    virtual void setContrast(long v) = 0;
    virtual void getDefaultGamma(long* min, long* max, long* def) = 0;
    virtual void setGamma(long v) = 0;
    virtual ePower getPowerFrequency() = 0;
    virtual void setPowerFrequency(ePower p) = 0;
    virtual void setColorMode(eColor mode) = 0;
    virtual bool isSupportFlip(eFlip f) = 0;
    virtual void setFlipMode(eFlip f, int on) = 0;
    virtual void getDefaultSharpness(long* min, long* max, long* def) = 0;
    virtual void setSharpness(long v) = 0;
    virtual void getDefaultDenoise(long* min, long* max, long* def) = 0;
    virtual void setDenoise(long v) = 0;
    virtual void getDefaultAfMode(long* min, long* max, long* def) = 0;
    virtual void setAfMode(long v) = 0;
    virtual long getAfMode() = 0;
    virtual void getDefaultAfPosition(long* min, long* max, long* def) = 0;
    virtual void setAfPosition(long v) = 0;
    virtual long getAfPosition() = 0;
    virtual void getDefaultAbsoluteAfPosition(long* min, long* max, long* def) = 0;
    virtual void getDefaultAfZone(long* min, long* max, long* def) = 0;
    virtual void setAfZone(long v) = 0;
    virtual long getAfZone() = 0;
    virtual long getAfFeedback() = 0;
    virtual void getDefaultZoom(long* min, long* max, long* def) = 0;
    virtual void setZoom(long v) = 0;
    virtual long getZoom() = 0;
    virtual void getDefaultBps(long* min, long* max, long* def) = 0;
    virtual void setBps(long v) = 0;
    virtual long getBps() = 0;
    virtual void getDefaultLight(long* min, long* max, long* def) = 0;
    virtual void setLight(long v) = 0;
    virtual long getLight() = 0;
    virtual long getVersion() = 0;

    // The dialect of the camera (an eCamKind, CAM_UVC to CAM_UVC_QUVAM), fixed at construction.
    virtual int camType() const = 0;
    // The camera has an extension-unit model (its formulas carry exposure and gain).
    virtual bool hasModel() const = 0;

signals:
    void imageCome(void* data, int width, int height);
};
