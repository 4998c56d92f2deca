/*
 * Answers the cameras' questions and carries out their requests by passing them to the main window
 * or to the views' host. Requests for the live view go through liveView(), so on another tab they
 * end as an empty answer or do nothing. A stitching or depth-of-field job runs in order:
 * openProcessingTab makes the tab and marks it as processing, the present calls fill it while it
 * is in front and still processing, and endProcessing ends it. The window is held by reference and
 * must outlive this object.
 */
#include "maincamerahost.h"

#include "measure/obmeasuremanager.h"
#include "shell/core/buildconst.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/mainwindow.h"
#include "shell/obsetdlg.h"
#include "shell/views/obedfview.h"
#include "shell/views/obstitchview.h"
#include "shell/views/obstitchwidget.h"
#include "shell/views/obvideoview.h"
#include "shell/views/obviewhost.h"

MainCameraHost::MainCameraHost(MainWindow& window) : m_window(window) {}

// A live view that is open behind another tab counts as absent here; MainWindow::videoView() would
// find it.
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

// Either the live view or its measure manager can be missing; both cases give an empty list.
QList<ObShape*> MainCameraHost::liveShapes() {
    ObVideoView* v = liveView();
    ObMeasureManager* mm = v ? v->getMManager() : nullptr;
    return mm ? mm->finishedShapes() : QList<ObShape*>();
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

// The window takes back only the name it handed out last for that kind and ignores others.
void MainCameraHost::giveBackSaveFileName(bool video, const QString& name) {
    m_window.giveBackSaveFileName(video, name);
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

bool MainCameraHost::openProcessingTab(eAdvMode mode, int width, int height) {
    ObProView* view = nullptr;
    if (mode == ADV_EDF)
        view = m_window.createEdfView(POS_BOTTOMLEFT);
    else if (mode == ADV_STITCH)
        view = m_window.createStitchView();
    // A mode other than the two above makes no view and ends here without a tab.
    if (!view) return false;
    // Must come before addViewTab: the tab change that follows reads this state to keep Save and
    // Save As disabled.
    view->setProcessing(true);
    const double resolution = m_window.getCurCalibration().resolution;
    // A stitching canvas starts at four times the frame each way; libpictal reports its real size.
    const int k = mode == ADV_STITCH ? 4 : 1;
    // A frame of 1000 x 800 starts stitching on 4000 x 3200, depth of field on 1000 x 800.
    // addViewTab recognises both titles and appends a running number.
    m_window.addViewTab(view, g_ml->value(mode == ADV_EDF ? "ids_edf" : "ids_stitch"), k * width, k * height,
                        resolution, true, QImage::Format_RGB888);
    return true;
}

// Without a running stitching job this share of the processor is dropped on return.
void MainCameraHost::installStitchProcessor(std::shared_ptr<HPictalStitchWrapper> processor) {
    if (auto* v = qobject_cast<ObStitchView*>(m_window.processingView()))
        v->installProcessor(std::move(processor));
}

// Every mode but ADV_EDF is answered as stitching; without a running job the cast of null gives
// false.
bool MainCameraHost::isProcessingView(eAdvMode mode) {
    ObView* v = m_window.processingView();
    return mode == ADV_EDF ? qobject_cast<ObEdfView*>(v) != nullptr
                           : qobject_cast<ObStitchView*>(v) != nullptr;
}

void MainCameraHost::presentStitch(void* data, int outW, int outH, int curW, int curH, int posX, int posY,
                                   int quality, float sharpness, int bupdate, int bsize) {
    auto* v = qobject_cast<ObStitchView*>(m_window.currentView());
    // Drops a picture that arrives after the job has ended.
    if (v && v->isProcessing())
        v->present(data, outW, outH, curW, curH, posX, posY, quality, sharpness, bupdate, bsize);
}

void MainCameraHost::setStitchExpandHint(bool on) {
    if (auto* v = qobject_cast<ObStitchView*>(m_window.processingView())) v->canvas()->setExpandHint(on);
}

void MainCameraHost::presentEdfResult(void* data, int width, int height) {
    auto* v = qobject_cast<ObEdfView*>(m_window.currentView());
    if (v && v->isProcessing()) v->presentResult(data, width, height);
}

void MainCameraHost::endProcessing() {
    m_window.endProcessing();
}

void MainCameraHost::resetAdvStatus(bool enable) {
    m_window.resetAdvStatus(enable);
}

StitchParam MainCameraHost::stitchParam() {
    return m_window.stitchParam();
}

// False as well while there is no options dialog.
bool MainCameraHost::isHaveXY() {
    return m_window.setDlg() && m_window.setDlg()->isHaveXY();
}

void MainCameraHost::showError(const QString& text) {
    m_window.runMessageBox(&m_window, text, ObMessageBox::Ok, ObMessageBox::Ok);
}
