#pragma once

// The measuring shapes of one image view: the ordered shape list (owned), the current shape and the
// selection, the calibration line while a calibration runs, the measurement mode with the drawing
// state, and the view's undo stack. Public edits build one undo command and push it; the underscore
// operations change the shapes directly, post the measurement messages and are what the commands
// call. The presenting widget passes its mouse events in image coordinates; GUI thread only.

#include "measure/measuretypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>

class AddShapeCommand;
class ObShape;
class QMouseEvent;
class QPainter;
class QUndoCommand;
class QUndoStack;

// Selection modifiers pressed in the view or the measurement table: bit 0 Ctrl, bit 1 Shift.
extern int g_iMulti;

class ObMeasureManager : public QObject {
    Q_OBJECT
public:
    ObMeasureManager();
    ~ObMeasureManager() override;

    QUndoStack* undoStack() const { return m_undoStack; }
    // 0 idle, 1 a shape is being drawn, 2 the mode draws nothing.
    int drawingState() const { return m_drawState; }
    eMMode measureMode() const { return m_mode; }
    int clickCount() const { return m_clickCount; }
    double resolution() const { return m_resolution; }
    void setResolution(double r) { m_resolution = r; }
    ObShape* curShape() const { return m_curShape; }
    ObShape* calibrationShape() const { return m_calibration; }
    QPointF savedLabelOffset() const { return m_savedLabelOffset; }

    // List primitives (no undo command).
    void _addShape(ObShape* s, int index);
    void _rmShape(ObShape* s);
    void _rmShape(QList<int> indexes);
    void _addAllShapes(const QList<ObShape*>& shapes);
    void _rmAllShapes();
    void _setVisible(ObShape* s, const bool& visible);
    void _setLock(ObShape* s, const bool& lock);
    void _setName(ObShape* s, const QString& name);
    void _setColor(ObShape* s, const QColor& color);
    void _setWidth(ObShape* s, const int& width);
    void _setStyle(ObShape* s, const ePenStyle& style);
    void _setFontColor(ObShape* s, const QColor& color);
    void _setText(ObShape* s, const QString& text);
    void _setLabelDiff(ObShape* s, const QPointF& diff);
    // Point primitives.
    void _setPt(ObShape* s, int i, const QPointF& p);
    void _resize(ObShape* s, int handle, const QPointF& p);
    void _setPts(ObShape* s, const QList<QPointF>& pts);

    // Undoable edits.
    void setName(ObShape* s, const QString& name);
    void setColor(ObShape* s, const QColor& color);
    void setFontColor(ObShape* s, const QColor& color);
    void setText(ObShape* s, const QString& text);
    void setPts(ObShape* s, const QList<QPointF>& pts);
    void rmShape();
    void rmAllShapes();
    void move(eDirection d, int step);
    void updateShapeWithInfo(const tagShapeItem& item);
    void setScaleBar(float length, eUnit unit);

    // Ctrl+Z: a shape being drawn goes (also when a save has cleared the step that listed it);
    // otherwise the last step is undone.
    void undo();

    // Direct operations.
    void reSetMMager();
    // The finished shapes went into the image's pixels: they leave the list and the history goes. A
    // shape still being drawn was not burnt: it stays, for the user to finish or drop.
    void rmBurntShapes();
    void rmAllObjects();
    void addExifShapes(const QList<ObShape*>& shapes);
    void setCurShape(ObShape* s);
    void clearFocus();
    void choseShape(const int& i, const bool& keep);
    void choseShape(const int& a, const int& b);
    int indexOf(ObShape* s) const;
    void updateAll();
    void hFlip();
    void vFlip();
    void updateScaleBar();
    void updateScaleBarShape();
    void enableCalibration(bool on);
    const QList<ObShape*>& getShapeListRef() const { return m_shapes; }
    // Copies of the listed shapes, without a shape still being drawn.
    void getShapeList(QList<ObShape*>& out) const;
    // The listed shapes without a shape still being drawn: what a saved image keeps.
    QList<ObShape*> finishedShapes() const;
    // The shape whose drawing began and has not ended (its last press has not come); null when none.
    // It is the shape the first press made, whichever shape the table or an undo made current since.
    ObShape* unfinishedShape() const;
    void getShapeItemList(QList<tagShapeItem>& out) const;
    void paint(QPainter& painter);
    // The default name of a new shape of a kind: its short code and 1 + the listed shapes sharing it.
    QString assignDftName(eShapeType t) const;

    // Drawing and editing with the mouse.
    void setMeasureMode(eMMode mode);
    void mousePress(QMouseEvent* e, const QPointF& p);
    void mouseMove(const QPointF& p);
    void mouseRelease(QMouseEvent* e, const QPointF& p);
    bool mouseDoubleClick(QMouseEvent* e, const QPointF& p);
    int getCursor(ObShape* s, const QPointF& p) const;
    void setMeasureCursor(const QPointF& p);

    // An undo command that may hold a shape outside the list takes and gives back a hold on it; a
    // shape that no command holds and that is not listed is deleted.
    void retainShape(ObShape* s);
    void releaseShape(ObShape* s);

signals:
    void postMeasureMsg(eMMsg msg, int value1, int value2);
    void calibrationLengthChanged(double length);

private:
    void post(eMMsg msg, int v1 = -1, int v2 = -1) { emit postMeasureMsg(msg, v1, v2); }
    // Clears the selection and makes s current and selected unless it already is current.
    void makeCurrent(ObShape* s);
    // After a removal: the last listed shape becomes current, or none.
    void currentToLast();
    void backToSelect();
    // Takes the unfinished shape out, whatever the history holds, leaving no undo or redo step that
    // would bring it back half drawn.
    void dropUnfinished();
    // The unfinished shape is complete: it stays listed with an add step in the history.
    void finishDrawing();
    // Back to the first press of the mode, no shape being drawn.
    void endDrawing();
    // Fixes the point that follows the pointer at p; the last of the kind's points completes the shape.
    void fixNextPoint(eShapeType type, int points, const QPointF& p);
    // The step that listed s, among those done; null when none (a save cleared the history since).
    AddShapeCommand* addStepOf(const ObShape* s) const;
    bool isLastStep(const QUndoCommand* c) const;
    void pressSelect(const QPointF& p);
    void pressDraw(const QPointF& p);
    void pressRight();
    ObShape* grabbedShape(const QPointF& p);
    bool isEditable(const ObShape* s) const;
    void adopt(ObShape* s) { m_held.insert(s); }

    QUndoStack* m_undoStack;
    QList<ObShape*> m_shapes;
    ObShape* m_curShape = nullptr;
    ObShape* m_calibration = nullptr;
    eMMode m_mode = MM_SELECT;
    int m_drawState = 0;
    int m_clickCount = 0;
    // The shape being drawn (drawing state 1). The drawing ends when it leaves the list.
    ObShape* m_drawing = nullptr;
    // The pointer at the last left press, in the widget's units (see mouseRelease).
    QPointF m_pressPos;
    QPointF m_moveAnchor;
    QPointF m_labelAnchor;
    QPointF m_savedLabelOffset;
    bool m_bMoving = false;
    bool m_bResizing = false;
    bool m_bLabelMoving = false;
    bool m_bGeometryDragged = false;
    bool m_bLabelDragged = false;
    int m_handleIndex = -1;
    double m_resolution = 0.0;
    // Every shape this manager owns: the listed ones and those held by undo commands.
    QSet<ObShape*> m_held;
    // Number of undo commands holding each shape.
    QHash<ObShape*, int> m_holds;
};
