/*
 * Ties one stitching canvas to the tab: calls from the host go straight to the canvas, and the
 * canvas's signals come back to drive the scroll bars and the tab's own signals. A job starts with
 * installProcessor, is fed by stitched frames and camera frames, and is ended by
 * setProcessing(false), which only begins the ending. The result arrives later, announced by
 * jobFinished, and until then saveEnabled answers no. The saved flag kept by the base class is
 * combined here with the canvas's undo stack to decide whether there is something to save.
 */
#include "obstitchview.h"

#include "measure/obmeasuremanager.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/utils.h"
#include "shell/views/obstitchwidget.h"
#include "shell/views/obviewhost.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QUndoStack>

#include <cmath>

ObStitchView::ObStitchView(QWidget* parent) : ObProView(parent), m_canvas(new ObStitchWidget(this)) {
    m_scrollLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &ObStitchWidget::canvasSizeChanged, this, &ObStitchView::onCanvasSizeChanged);
    connect(m_canvas, &ObStitchWidget::trackModeChanged, this, &ObStitchView::onTrackModeChanged);
    connect(m_canvas, &ObStitchWidget::changeVerScrollValue, m_verBar, &QScrollBar::setValue);
    connect(m_canvas, &ObStitchWidget::changeHorScrollValue, m_horBar, &QScrollBar::setValue);
    connect(m_canvas, &ObWidget::postCustomMsg, this, &ObView::customMeasureMsg);
    connect(m_canvas, &ObStitchWidget::stopFinished, this, &ObView::jobFinished);
    connect(m_canvas, qOverload<int*, int, bool>(&ObWidget::postProMsg), this, &ObView::profileMsg);
    // Must come after the connections: setTrack emits trackModeChanged, and that signal is what
    // disables the scroll bars from the start.
    m_canvas->setTrack(true);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this, &ObView::canUndoChanged);
}

ObStitchView::~ObStitchView() {
    delete m_canvas;
}

void ObStitchView::installProcessor(std::shared_ptr<HPictalStitchWrapper> processor) {
    m_canvas->installProcessor(std::move(processor));
}

void ObStitchView::present(void* pixels, int canvasWidth, int canvasHeight, int frameWidth, int frameHeight,
                           int frameX, int frameY, int quality, float sharpness, int update, int resized) {
    m_canvas->present(pixels, canvasWidth, canvasHeight, frameWidth, frameHeight, frameX, frameY, quality,
                      sharpness, update, resized);
}

// The format is dropped because the canvas keeps its live, region and final images as RGB888.
void ObStitchView::setInitSize(int width, int height, QImage::Format) {
    m_canvas->setInitSize(width, height);
}

void ObStitchView::present(void* pixels, int width, int height) {
    m_canvas->present(pixels, width, height);
}

void ObStitchView::present(const OrbcamImagePtr& frame) {
    m_canvas->present(frame);
}

void ObStitchView::setProcessing(const bool& on) {
    ObView::setProcessing(on);
    if (on) return;
    m_canvas->endStitch();
    ObViewHost::instance().resetAdvStatus(true);
}

// Both sides are rounded to the nearest pixel: a canvas of 4001 x 3003 is reported as 1000 x 751
// during the job and at its full size afterwards.
QSize ObStitchView::getFrameSize() const {
    const QSize s = getCanvSize();
    if (!m_bProcessing) return s;
    return QSize(static_cast<int>(std::lround(s.width() * 0.25)),
                 static_cast<int>(std::lround(s.height() * 0.25)));
}

bool ObStitchView::saveWithFilePath(const QString& path, const bool& withShapes) {
    // The picture and its measurements are written under a name of their own and take path only
    // when both are written.
    const bool ok = writeWhole(path, [&](const QString& to) { return m_canvas->saveImage(to, withShapes); });
    // Set on success only, so a failed write leaves the tab counted as unsaved.
    if (ok) m_bSaved = true;
    return ok;
}

bool ObStitchView::saveEnabled() const {
    // Nothing to save until the job's result is there.
    if (m_canvas->isFinishing()) return false;
    // A step that can be undone keeps saving enabled even after a save, because the shapes are
    // part of what is saved.
    return m_canvas->getMManager()->undoStack()->canUndo() || !m_bSaved;
}

bool ObStitchView::isFinishing() const {
    return m_canvas->isFinishing();
}

// Runs inside the canvas's emit, on the same thread. The bars are brought up to date before
// canvChanged goes out, so its listeners find them already adjusted.
void ObStitchView::onCanvasSizeChanged(double scale) {
    updateScrollBar(scale);
    emit canvChanged();
}

// While tracking, the canvas chooses the region and moves the bars itself through setValue, which
// works on a disabled bar too; disabling only keeps the user's hand off them.
void ObStitchView::onTrackModeChanged(bool bTrack) {
    m_verBar->setEnabled(!bTrack);
    m_horBar->setEnabled(!bTrack);
}

QString ObStitchView::getCanvResInfo() const {
    return resolutionInfo();
}
void ObStitchView::resetMManager() {
    m_canvas->resetMManager();
}
ObMeasureManager* ObStitchView::getMManager() {
    return m_canvas->getMManager();
}
QPointF ObStitchView::getCenter2Image() const {
    return m_canvas->centerToImageCrood();
}
double ObStitchView::getScale() const {
    return m_canvas->getScale();
}
QImage ObStitchView::getImage() {
    return m_canvas->getImage();
}
void ObStitchView::setScale(const double& scale) {
    m_canvas->setScale(scale);
}
QSize ObStitchView::getWidgetSize() const {
    return m_canvas->screenSize();
}
QSize ObStitchView::getCanvSize() const {
    return m_canvas->getImageSize();
}
void ObStitchView::setYOffset(const int& y) {
    m_canvas->setYOffset(y);
}
void ObStitchView::setXOffset(const int& x) {
    m_canvas->setXOffset(x);
}
QPoint ObStitchView::getOffsetPt() const {
    return m_canvas->getOffsetPt();
}
