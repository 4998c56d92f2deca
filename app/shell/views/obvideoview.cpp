/*
 * Hands nearly every call straight to one canvas and keeps no copy of its scale, offset or size.
 * The zoom and scroll code in ObView reads and sets these through the overrides here, while the
 * canvas's signals come back re-emitted as the view's own.
 */
#include "obvideoview.h"

#include "measure/obmeasuremanager.h"
#include "shell/views/obpresentwidget.h"

#include <QHBoxLayout>
#include <QUndoStack>

ObVideoView::ObVideoView(QWidget* parent) : ObView(parent), m_canvas(new ObPresentWidget(true, this)) {
    m_scrollLayout->insertWidget(0, m_canvas);
    connect(m_canvas, &ObPresentWidget::mousePress, this, &ObView::mousePress);
    connect(m_canvas, &ObWidget::postCustomMsg, this, &ObView::customMeasureMsg);
    // postProMsg is overloaded, so connect needs the signature spelled out.
    connect(m_canvas, qOverload<int*, int, bool>(&ObWidget::postProMsg), this, &ObView::profileMsg);
    connect(m_canvas, &ObPresentWidget::auxRectChanged, this, &ObVideoView::auxRectChanged);
    connect(m_canvas, &ObPresentWidget::auxRectChangedFini, this, &ObVideoView::auxRectChangedFini);
    connect(m_canvas->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this, &ObView::canUndoChanged);
}

ObVideoView::~ObVideoView() {
    // Deleted while this class's part of the object still exists; left to the QWidget base, the
    // canvas would outlive it. Deletion also takes it off the parent's child list, so it is not
    // freed twice.
    delete m_canvas;
}

void ObVideoView::setAuxRect(eAuxRectType type, const QRect& rect) {
    m_canvas->setAuxRect(type, rect);
}
void ObVideoView::hideAuxRect(eAuxRectType type, const bool& hide) {
    m_canvas->hideAuxRect(type, hide);
}
void ObVideoView::setAuxRectInfo(eAuxRectType type, const QString& text) {
    m_canvas->setAuxRectInfo(type, text);
}
void ObVideoView::setAuxRectInfoColors(eAuxRectType type, const QHash<QString, QColor>& colors) {
    m_canvas->setAuxRectInfoColors(type, colors);
}
void ObVideoView::present(const QImage& image) {
    m_canvas->present(image);
}
void ObVideoView::setInitSize(int width, int height, QImage::Format format) {
    m_canvas->setInitSize(width, height, format);
}
void ObVideoView::resetMManager() {
    m_canvas->resetMManager();
}
ObMeasureManager* ObVideoView::getMManager() {
    return m_canvas->getMManager();
}
QPointF ObVideoView::getCenter2Image() const {
    return m_canvas->centerToImageCrood();
}
double ObVideoView::getScale() const {
    return m_canvas->getScale();
}
void ObVideoView::present(void* pixels, int width, int height) {
    m_canvas->present(pixels, width, height);
}
void ObVideoView::present(const OrbcamImagePtr& frame) {
    m_canvas->present(frame);
}
// The save flag is ignored and closing is never refused: listeners get close first, then the
// caller gets true.
bool ObVideoView::closeView(bool) {
    emit close(viewType());
    return true;
}
void ObVideoView::setWatermark(const QString& text) {
    m_canvas->setWatermark(text);
}
QString ObVideoView::getWatermark() {
    return m_canvas->getWatermark();
}
void ObVideoView::setScale(const double& scale) {
    m_canvas->setScale(scale);
}
QSize ObVideoView::getWidgetSize() const {
    return m_canvas->screenSize();
}
QSize ObVideoView::getCanvSize() const {
    return m_canvas->getImageSize();
}
// In image pixels from the centre. A canvas 3000 high in a widget 1000 high at scale 0.5 shows
// 2000 rows, so the bar runs from -50 to 50 and offsets from -500 to 500.
void ObVideoView::setYOffset(const int& y) {
    m_canvas->setYOffset(y);
}
void ObVideoView::setXOffset(const int& x) {
    m_canvas->setXOffset(x);
}
QPoint ObVideoView::getOffsetPt() const {
    return m_canvas->getOffsetPt();
}
