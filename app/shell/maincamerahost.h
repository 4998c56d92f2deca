#pragma once

// The cameras' host while the main window lives: the live view is the main window's current tab when
// that is a video view; file names, resolution and layer mode come from the views' host (the main
// window); the IO settings are the main window's.

#include "camera/obcamerahost.h"

class MainWindow;
class ObVideoView;

class MainCameraHost : public ObCameraHost {
public:
    explicit MainCameraHost(MainWindow& window);

    bool hasLiveView() override;
    QString liveWatermark() override;
    QList<ObShape*> liveShapes() override;
    void setLiveAuxRect(eAuxRectType type, const QRect& rect) override;
    void hideLiveAuxRect(eAuxRectType type, bool hide) override;
    QString getSaveFileName(bool video) override;
    void giveBackSaveFileName(bool video, const QString& name) override;
    double getResolution() override;
    bool measureWithLayer() override;
    double getCaptureTime() override;
    int getCaptureNum() override;
    int getCaptureTotalTime() override;
    int getCaptureCompTime() override;
    IOParam ioParam() override;
    bool openProcessingTab(eAdvMode mode, int width, int height) override;
    void installStitchProcessor(std::shared_ptr<HPictalStitchWrapper> processor) override;
    bool isProcessingView(eAdvMode mode) override;
    void presentStitch(void* data, int outW, int outH, int curW, int curH, int posX, int posY, int quality,
                       float sharpness, int bupdate, int bsize) override;
    void setStitchExpandHint(bool on) override;
    void presentEdfResult(void* data, int width, int height) override;
    void endProcessing() override;
    void resetAdvStatus(bool enable) override;
    StitchParam stitchParam() override;
    bool isHaveXY() override;
    void showError(const QString& text) override;

private:
    ObVideoView* liveView() const;

    MainWindow& m_window;
};
