/*
 * Joins the general view interface to one canvas that holds two pictures. Fused results go to the
 * canvas itself through presentResult, while live frames passed to present go to its inset. Most
 * other methods hand their call to the canvas. The end of a job goes through setProcessing(false),
 * which puts the inset away and resets the host's status; saving then works on the canvas picture,
 * with or without its shapes.
 */
#include "obedfview.h"

#include "measure/obmeasuremanager.h"
#include "shell/core/utils.h"
#include "shell/views/obedfwidget.h"
#include "shell/views/obviewhost.h"

#include <QHBoxLayout>
#include <QUndoStack>

ObEdfView::ObEdfView(QWidget* parent, ePOS corner)
    : ObProView(parent), m_canvas(new ObEdfWidget(this, corner)) {
    m_scrollLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &ObWidget::postCustomMsg, this, &ObView::customMeasureMsg);
    connect(m_canvas, qOverload<int*, int, bool>(&ObWidget::postProMsg), this, &ObView::profileMsg);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this, &ObView::canUndoChanged);
}

// Deleting the canvas here also takes it out of the view's child list, so the QWidget destructor
// does not delete it again.
ObEdfView::~ObEdfView() {
    delete m_canvas;
}

void ObEdfView::presentResult(void* pixels, int width, int height) {
    // The qualified name picks the presenter's own present, which draws the main picture and not
    // the inset.
    m_canvas->ObPresentWidget::present(pixels, width, height);
}

void ObEdfView::setInitSize(int width, int height, QImage::Format) {
    m_canvas->setInitSize(width, height, QImage::Format_RGB888); // the result is always 24-bit RGB
}

void ObEdfView::present(void* pixels, int width, int height) {
    m_canvas->presentAddtionWidget(pixels, width, height);
}

void ObEdfView::present(const OrbcamImagePtr& frame) {
    m_canvas->presentAddtionWidget(frame);
}

void ObEdfView::setProcessing(const bool& on) {
    ObView::setProcessing(on);
    // A start is recorded by the base class only; the canvas is not told about it.
    if (on) return;
    // This also empties the canvas's undo stack, so steps made during the job can no longer be
    // undone.
    m_canvas->setProcessing(false);
    ObViewHost::instance().resetAdvStatus(true);
}

bool ObEdfView::saveWithFilePath(const QString& path, const bool& withShapes) {
    // The picture and its measurements are written under a name of their own and take path only
    // when both are written.
    const bool ok = writeWhole(path, [&](const QString& to) { return m_canvas->saveImage(to, withShapes); });
    // A failed save leaves the flag alone, so an unsaved result can still be saved.
    if (ok) m_bSaved = true;
    return ok;
}

bool ObEdfView::saveEnabled() const {
    // Steps that can be undone keep saving enabled even after the result itself was saved.
    return m_canvas->getMManager()->undoStack()->canUndo() || !m_bSaved;
}

QString ObEdfView::getCanvResInfo() const {
    return resolutionInfo();
}
void ObEdfView::resetMManager() {
    m_canvas->resetMManager();
}
ObMeasureManager* ObEdfView::getMManager() {
    return m_canvas->getMManager();
}
QPointF ObEdfView::getCenter2Image() const {
    return m_canvas->centerToImageCrood();
}
double ObEdfView::getScale() const {
    return m_canvas->getScale();
}
QImage ObEdfView::getImage() {
    return m_canvas->getImage();
}
void ObEdfView::setScale(const double& scale) {
    m_canvas->setScale(scale);
}
QSize ObEdfView::getWidgetSize() const {
    return m_canvas->screenSize();
}
QSize ObEdfView::getCanvSize() const {
    return m_canvas->getImageSize();
}
void ObEdfView::setYOffset(const int& y) {
    m_canvas->setYOffset(y);
}
void ObEdfView::setXOffset(const int& x) {
    m_canvas->setXOffset(x);
}
QPoint ObEdfView::getOffsetPt() const {
    return m_canvas->getOffsetPt();
}
