#pragma once

// unfinished (APP-MEASURE): the measurement manager (shapes, modes, drawing and editing with the
// mouse, undo commands, calibration) is built with the measurement subsystem. This stand-in keeps the
// interface the canvases use: the shape list it owns, the undo stack, the drawing state, the
// resolution, the messages to its canvas, and mouse entry points that draw nothing yet.

#include "measure/measuretypes.h"

#include <QList>
#include <QObject>
#include <QPointF>

class ObShape;
class QMouseEvent;
class QPainter;
class QUndoStack;

class ObMeasureManager : public QObject {
    Q_OBJECT
public:
    ObMeasureManager();
    ~ObMeasureManager() override;

    QUndoStack* undoStack() const { return m_undoStack; }
    // 0 idle, 1 a shape is being drawn, 2 the mode draws nothing.
    int drawingState() const { return m_drawState; }
    double resolution() const { return m_resolution; }
    void setResolution(double r) { m_resolution = r; }

    void setMeasureMode(eMMode mode);
    void setCurShape(ObShape* shape);
    void mousePress(QMouseEvent* e, const QPointF& point);
    void mouseMove(const QPointF& point);
    void mouseRelease(QMouseEvent* e, const QPointF& point);
    bool mouseDoubleClick(QMouseEvent* e, const QPointF& point);
    void paint(QPainter& painter);

    const QList<ObShape*>& getShapeListRef() const { return m_shapes; }
    // Takes ownership of a shape (what opening an image with stored measurements does).
    void addShape(ObShape* shape);
    // Removes all shapes and clears the undo stack.
    void reSetMMager();
    // Deletes all shapes without undo.
    void rmAllObjects();

signals:
    void postMeasureMsg(eMMsg msg, int value1, int value2);
    void calibrationLengthChanged(double length);

private:
    QUndoStack* m_undoStack;
    QList<ObShape*> m_shapes;
    ObShape* m_curShape = nullptr;
    int m_mode = 1;
    int m_drawState = 0;
    double m_resolution = 0.0;
};
