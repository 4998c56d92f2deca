/*
 * Connects the control hub to the main window: the methods hand each request on to the window,
 * which is held by reference and must outlive this object. A view made by createVideoView or
 * createImageView becomes a tab only through addViewTab. Closing a tab, the question about XY and
 * the message box do a little more than forward.
 */
#include "mainhubhost.h"

#include "shell/mainwindow.h"
#include "shell/obsetdlg.h"
#include "shell/obtabwidget.h"
#include "shell/views/obview.h"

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

ObImageView* MainHubHost::createImageView(bool measure) {
    return m_window.createImageView(measure);
}

ObView* MainHubHost::videoView() {
    return m_window.videoView();
}

QString MainHubHost::getCaptureName() {
    return m_window.getCaptureName();
}

void MainHubHost::setCapOem(bool on) {
    m_window.setCapOem(on);
}

bool MainHubHost::measureWithLayer() {
    return m_window.measureWithLayer();
}

void MainHubHost::showStatusMessage(const QString& text) {
    m_window.showStatusMessage(text);
}

// False means that there is no tab widget or that the view is in none of its tabs, for which
// indexOf gives -1. True means only that the tab was found and its closing was asked for.
bool MainHubHost::closeViewTab(ObView* view) {
    ObTabWidget* tabs = m_window.viewTabs();
    const int index = tabs ? tabs->indexOf(view) : -1;
    if (index < 0) return false;
    tabs->closeWidgetAt(index);
    return true;
}

ObView* MainHubHost::currentView() {
    return m_window.currentView();
}

void MainHubHost::updateStatusBar() {
    m_window.updateStatusBar();
}

void MainHubHost::reLayoutActions() {
    m_window.reLayoutActions();
}

// False as well while the window has no options dialog.
bool MainHubHost::isHaveXY() {
    return m_window.setDlg() && m_window.setDlg()->isHaveXY();
}

QObject* MainHubHost::multiTriggerReceiver() {
    return &m_window;
}

// The hub asks about its camera (whether a time-lapse goes on): the question goes with the camera.
unsigned MainHubHost::runMessageBox(const QString& text, unsigned buttons, unsigned defaultButton) {
    return m_window.runCameraBox(text, buttons, defaultButton);
}
