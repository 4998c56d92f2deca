#include "mainhubhost.h"

#include "shell/mainwindow.h"

MainHubHost::MainHubHost(MainWindow& window) : m_window(window) {}

ObVideoView* MainHubHost::createVideoView() {
    return m_window.createVideoView();
}

void MainHubHost::addViewTab(ObView* view, const QString& title, int width, int height, double resolution,
                             bool select, QImage::Format format) {
    m_window.addViewTab(view, title, width, height, resolution, select, format);
}

void MainHubHost::resetAdvStatus(bool enable) {
    m_window.resetAdvStatus(enable);
}

void MainHubHost::enableAutoCap(bool enable) {
    m_window.enableAutoCap(enable);
}

void MainHubHost::resetCamStatus(bool enable) {
    m_window.resetCamStatus(enable);
}

double MainHubHost::curCalibrationResolution() {
    return m_window.getCurCalibration().resolution;
}
