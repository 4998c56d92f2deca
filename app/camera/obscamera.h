#pragma once

// The camera for one UVC camera of the UVC device list. The device itself is an ObSCMOS made by the
// list's factory; its frames (packed RGB) arrive on the capture queue and are handled there by
// onImageCome, directly; every setting is a plain call on the ObSCMOS on the GUI thread. A UVC camera
// reports nothing by itself, so a 500 ms monitor timer polls automatic exposure, white balance and
// focus. The frame buffer is replaced on the GUI thread (resolution change, close) under the frame
// lock that onImageCome holds while it uses the buffer.

#include "camera/obcamera.h"
#include "camera/uvc/obscmoscamera.h"

#include <QElapsedTimer>
#include <QRect>
#include <QSize>

#include <memory>
#include <mutex>
#include <vector>

class ObSCMOS;
class QTimer;

class ObSCamera : public ObCamera {
    Q_OBJECT
public:
    explicit ObSCamera(const tagOBSCMOSDev& dev, QObject* parent = nullptr);
    ~ObSCamera() override;

    bool isOpen() const { return m_scmos != nullptr; }
    ObSCMOS* device() const { return m_scmos.get(); }
    QRect wbRect() const { return m_rcWB; }
    QRect aeRect() const { return m_rcAE; }
    QSize maxRes() const { return m_maxRes; }
    unsigned frameCount() const { return m_frameCount; }
    // Bytes of one frame: RGB rows padded to four bytes.
    static unsigned frameByteSize(int width, int height);

    // ObCamera
    int camType() const override;
    QString displayName() const override;
    int openDevice() override;
    void closeDevice() override;
    bool isWBSupp() override;
    bool xuCtrl() const override;
    bool isWBRoiSupp() override { return camType() == CAM_UVC_QUVAM; }
    bool isAERoiSupp() override { return xuCtrl(); }
    void enableQuickSave(bool) override;
    void getRects(QRect& bb, QRect& ae, QRect& wb) override;
    QRect getAfRect() override { return m_rcAF; }
    QString fpsInfo() override;
    void setParams(const CameraParam& param) override;

    // Reads the exposure and focus rectangles back, mirrors them for the flips and emits auxRectChanged.
    void reCalAuxRect();

public slots:
    void onImageCome(void* data, int width, int height);
    void onMonitor();
    std::optional<CameraParam> loadParamsCfg() override;
    void saveParamsCfg() override;
    void onAuxRectChanged(QRect rect, eAuxRectType type) override;
    void onAfRectChanged(QPointF pos) override;
    void onCurPreviewResIndexChanged(int index) override;
    void onAutoExpStateChanged(int state) override;
    void onExpDftClicked(bool) override;
    void onExpTgtValueChanged(int target) override;
    void onExpTimeValueChanged(int us) override;
    void onExpGainValueChanged(int gain) override;
    void onAWBStateChanged(int state) override;
    void onWBClicked(bool) override;
    void onWBMode(int mode) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int temp) override;
    void onWBRValueChanged(int v) override;
    void onWBGValueChanged(int v) override;
    void onWBBValueChanged(int v) override;
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onLightFrequencyClicked(int index, bool) override;
    void onColorModeClicked(int index, bool) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onAfModeChanged(int mode) override;
    void onAfPositionChanged(int pos) override;
    void onAfZoneChanged(int zone) override;
    void onZoomChanged(int zoom) override;
    void onBpsValueChanged(int v) override;
    void onBpsDftClicked() override;
    void onLightValueChanged(int v) override;
    void onCaptureImageClicked(bool) override;
    void onRecordVideoClicked(bool) override;
    void onPanelHideStatusChanged(int panel) override;

protected:
    int _real2ExpSlider(long us) override;
    long _expSlider2Real(int pos) override;
    void _expSliderRange(long min, long max, int* sliderMin, int* sliderMax) override;
    void initResList() override;

private:
    // Records take the value; "differs" compares with the record.
    bool supported(int i) const { return m_param[i].flag != 0; }
    bool differs(int i, long long v) const { return m_param[i].val != v; }
    void loadAuxRect();
    // The rectangle mirrored in the frame for the flips that are on.
    QRect mirrored(const QRect& r, int w, int h) const;
    QRect afCell(long zone, int w, int h) const;
    bool exposureInCodes() const;
    // The monitor's look at the pictures: a camera that delivered none for the stall margin (10 s
    // beyond twice the exposure time) has stopped sending pictures; a picture since makes it tell again.
    void watchPictures();
    bool takePendingCapture() override;

    std::unique_ptr<ObSCMOS> m_scmos;
    tagOBSCMOSDev m_dev;
    QSize m_maxRes{-1, -1};
    QRect m_rcAE;
    QRect m_rcWB; // unflipped frame coordinates
    QRect m_rcAF;
    QTimer* m_monitorTimer = nullptr;
    int m_afCols = 0;
    int m_afRows = 0;
    int m_afFeedback = 0;
    bool m_bSoftVFlip = false;
    bool m_bSoftHFlip = false;
    // Guards the frame buffer and its size against their replacement on the GUI thread.
    std::mutex m_frameMutex;
    std::vector<uint8_t> m_frame;
    int m_frameW = 0;
    int m_frameH = 0;
    // Since the last picture delivered (or the capture's start at this size).
    QElapsedTimer m_pictureClock;
    long m_expLo = 0; // the slider's lowest value: a code for exposure in codes
};
