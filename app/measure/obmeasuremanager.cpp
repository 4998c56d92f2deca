#include "obmeasuremanager.h"

#include "obshape.h"

#include <QPainter>
#include <QUndoStack>

ObMeasureManager::ObMeasureManager() : m_undoStack(new QUndoStack(this)) {}

ObMeasureManager::~ObMeasureManager() {
    rmAllObjects();
}

void ObMeasureManager::setMeasureMode(eMMode mode) {
    m_mode = mode;
    m_drawState = (mode == 23 || mode == 24) ? 2 : 0;
    if (mode == 1) emit postMeasureMsg(eMMsg(3), -1, -1);
}

void ObMeasureManager::setCurShape(ObShape* shape) {
    m_curShape = shape;
}

void ObMeasureManager::mousePress(QMouseEvent*, const QPointF&) {}

void ObMeasureManager::mouseMove(const QPointF&) {}

void ObMeasureManager::mouseRelease(QMouseEvent*, const QPointF&) {}

bool ObMeasureManager::mouseDoubleClick(QMouseEvent*, const QPointF&) {
    return false;
}

void ObMeasureManager::paint(QPainter& painter) {
    for (ObShape* s : m_shapes) s->paintShape(painter);
}

void ObMeasureManager::addShape(ObShape* shape) {
    if (!shape) return;
    m_shapes.append(shape);
    emit postMeasureMsg(eMMsg(1), -1, -1);
}

void ObMeasureManager::reSetMMager() {
    rmAllObjects();
    m_undoStack->clear();
    emit postMeasureMsg(eMMsg(5), -1, -1);
}

void ObMeasureManager::rmAllObjects() {
    m_curShape = nullptr;
    qDeleteAll(m_shapes);
    m_shapes.clear();
}
