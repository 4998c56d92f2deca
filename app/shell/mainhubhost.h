#pragma once

// The control hub's host while the main window lives: the live view and its tab, the tool-bar
// switches and the current calibration are the main window's; cameras and dialogs as the default.

#include "panels/obhubhost.h"

class MainWindow;

class MainHubHost : public ObHubHost {
public:
    explicit MainHubHost(MainWindow& window);

    ObVideoView* createVideoView() override;
    void addViewTab(ObView* view, const QString& title, int width, int height, double resolution, bool select,
                    QImage::Format format) override;
    void resetAdvStatus(bool enable) override;
    void enableAutoCap(bool enable) override;
    void resetCamStatus(bool enable) override;
    double curCalibrationResolution() override;
    ObImageView* createImageView(bool measure) override;
    ObView* videoView() override;
    QString getCaptureName() override;
    void setCapOem(bool on) override;
    bool measureWithLayer() override;
    void showStatusMessage(const QString& text) override;
    bool closeViewTab(ObView* view) override;
    ObView* currentView() override;
    void updateStatusBar() override;
    void reLayoutActions() override;
    bool isHaveXY() override;
    QObject* multiTriggerReceiver() override;
    unsigned runMessageBox(const QString& text, unsigned buttons, unsigned defaultButton) override;

private:
    MainWindow& m_window;
};
