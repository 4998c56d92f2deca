#include "maincamerahost.h"

#include "measure/obmeasuremanager.h"
#include "shell/mainwindow.h"
#include "shell/views/obvideoview.h"
#include "shell/views/obviewhost.h"

MainCameraHost::MainCameraHost(MainWindow& window) : m_window(window) {}

ObVideoView* MainCameraHost::liveView() const {
    ObView* v = m_window.currentView();
    return v && v->viewType() == eVideoView ? qobject_cast<ObVideoView*>(v) : nullptr;
}

bool MainCameraHost::hasLiveView() {
    return liveView() != nullptr;
}

QString MainCameraHost::liveWatermark() {
    ObVideoView* v = liveView();
    return v ? v->getWatermark() : QString();
}

QList<ObShape*> MainCameraHost::liveShapes() {
    ObVideoView* v = liveView();
    ObMeasureManager* mm = v ? v->getMManager() : nullptr;
    return mm ? mm->getShapeListRef() : QList<ObShape*>();
}

void MainCameraHost::setLiveAuxRect(eAuxRectType type, const QRect& rect) {
    if (ObVideoView* v = liveView()) v->setAuxRect(type, rect);
}

void MainCameraHost::hideLiveAuxRect(eAuxRectType type, bool hide) {
    if (ObVideoView* v = liveView()) v->hideAuxRect(type, hide);
}

QString MainCameraHost::getSaveFileName(bool video) {
    return ObViewHost::instance().getSaveFileName(video);
}

double MainCameraHost::getResolution() {
    return ObViewHost::instance().getResolution();
}

bool MainCameraHost::measureWithLayer() {
    return ObViewHost::instance().measureWithLayer();
}

double MainCameraHost::getCaptureTime() {
    return m_window.getCaptureTime();
}

int MainCameraHost::getCaptureNum() {
    return m_window.getCaptureNum();
}

int MainCameraHost::getCaptureTotalTime() {
    return m_window.getCaptureTotalTime();
}

int MainCameraHost::getCaptureCompTime() {
    return m_window.getCaptureCompTime();
}

IOParam MainCameraHost::ioParam() {
    return m_window.ioParam();
}
