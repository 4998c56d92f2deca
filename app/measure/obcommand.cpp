/*
 * Turns edits of measuring shapes into steps that a QUndoStack can play both ways. A command takes
 * its old value in the constructor; pushing it on the stack calls redo(), which makes the first
 * change as well as later repeats. undo() and redo() change no shape themselves but call the
 * manager's underscore operations. Shapes are held from construction to destruction, so the
 * manager must outlive its commands.
 */
#include "obcommand.h"

#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"

// The two removal commands pass a null shape and fill m_shapes instead, so retainShape and
// releaseShape are called with null too. The base class never touches m_shapes: a subclass that
// fills it must retain and release each entry itself.
ObCommand::ObCommand(ObMeasureManager* manager, ObShape* shape, QUndoCommand* parent)
    : QUndoCommand(parent), m_manager(manager), m_shape(shape) {
    m_manager->retainShape(m_shape);
}

ObCommand::~ObCommand() {
    m_manager->releaseShape(m_shape);
}

AddShapeCommand::AddShapeCommand(ObMeasureManager* manager, ObShape* shape, QUndoCommand* parent)
    : ObCommand(manager, shape, parent) {}

void AddShapeCommand::undo() {
    // The shape is still being drawn (a right click, another tool or Ctrl+Z while drawing): its drawing
    // ends and the stack deletes the step, as a redo would bring the shape back half drawn.
    if (m_manager->unfinishedShape() == m_shape) setObsolete(true);
    // This command still holds the shape here. The stack deletes an obsolete step only after
    // undo() has returned, and the destructor then releases the shape.
    m_manager->_rmShape(m_shape);
}

void AddShapeCommand::redo() {
    // A shape whose step is recorded when its drawing ends (a save cleared the history meanwhile) is
    // listed already.
    if (m_manager->indexOf(m_shape) < 0) m_manager->_addShape(m_shape, -1);
}

// The two lists run in parallel: indexes[i] is the list position of shapes[i].
RemoveShapeCommand::RemoveShapeCommand(ObMeasureManager* manager, const QList<ObShape*>& shapes,
                                       const QList<int>& indexes, QUndoCommand* parent)
    : ObCommand(manager, nullptr, parent), m_indexes(indexes) {
    m_shapes = shapes;
    for (ObShape* s : m_shapes) m_manager->retainShape(s);
}

RemoveShapeCommand::~RemoveShapeCommand() {
    for (ObShape* s : m_shapes) m_manager->releaseShape(s);
}

void RemoveShapeCommand::undo() {
    // Going forwards suits ascending positions. With B and D removed from A B C D, at 1 and 3, A C
    // remains; B goes back to 1, then D to 3. Starting with D would ask for position 3 in a list
    // of two. The loop ends with the shorter list.
    for (int i = 0; i < m_shapes.size() && i < m_indexes.size(); ++i)
        m_manager->_addShape(m_shapes[i], m_indexes[i]);
}

void RemoveShapeCommand::redo() {
    // Removal goes by position, not by pointer, so the list must be in the same order as when the
    // indexes were taken.
    m_manager->_rmShape(m_indexes);
}

RemoveAllShapesCommand::RemoveAllShapesCommand(ObMeasureManager* manager, const QList<ObShape*>& shapes,
                                               QUndoCommand* parent)
    : ObCommand(manager, nullptr, parent) {
    m_shapes = shapes;
    for (ObShape* s : m_shapes) m_manager->retainShape(s);
}

RemoveAllShapesCommand::~RemoveAllShapesCommand() {
    for (ObShape* s : m_shapes) m_manager->releaseShape(s);
}

void RemoveAllShapesCommand::undo() {
    m_manager->_addAllShapes(m_shapes);
}

void RemoveAllShapesCommand::redo() {
    m_manager->_rmAllShapes();
}

// The old flag must be read before the push runs redo(), which sets the new one. The shape is
// dereferenced, so it must not be null here, nor in the commands below that read their old value
// from it.
SetVisibleCommand::SetVisibleCommand(ObMeasureManager* manager, ObShape* shape, bool visible,
                                     QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_bVisible), m_new(visible) {}
void SetVisibleCommand::undo() {
    m_manager->_setVisible(m_shape, m_old);
}
void SetVisibleCommand::redo() {
    m_manager->_setVisible(m_shape, m_new);
}

SetLockCommand::SetLockCommand(ObMeasureManager* manager, ObShape* shape, bool lock, QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_bLocked), m_new(lock) {}
void SetLockCommand::undo() {
    m_manager->_setLock(m_shape, m_old);
}
void SetLockCommand::redo() {
    m_manager->_setLock(m_shape, m_new);
}

SetNameCommand::SetNameCommand(ObMeasureManager* manager, ObShape* shape, const QString& name,
                               QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_name), m_new(name) {}
void SetNameCommand::undo() {
    m_manager->_setName(m_shape, m_old);
}
void SetNameCommand::redo() {
    m_manager->_setName(m_shape, m_new);
}

SetColorCommand::SetColorCommand(ObMeasureManager* manager, ObShape* shape, const QColor& color,
                                 QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_lineColor), m_new(color) {}
void SetColorCommand::undo() {
    m_manager->_setColor(m_shape, m_old);
}
void SetColorCommand::redo() {
    m_manager->_setColor(m_shape, m_new);
}

SetWidthCommand::SetWidthCommand(ObMeasureManager* manager, ObShape* shape, int width, QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_width), m_new(width) {}
void SetWidthCommand::undo() {
    m_manager->_setWidth(m_shape, m_old);
}
void SetWidthCommand::redo() {
    m_manager->_setWidth(m_shape, m_new);
}

SetStyleCommand::SetStyleCommand(ObMeasureManager* manager, ObShape* shape, ePenStyle style,
                                 QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_style), m_new(style) {}
void SetStyleCommand::undo() {
    m_manager->_setStyle(m_shape, m_old);
}
void SetStyleCommand::redo() {
    m_manager->_setStyle(m_shape, m_new);
}

SetFontColorCommand::SetFontColorCommand(ObMeasureManager* manager, ObShape* shape, const QColor& color,
                                         QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->m_fontColor), m_new(color) {}
void SetFontColorCommand::undo() {
    m_manager->_setFontColor(m_shape, m_old);
}
void SetFontColorCommand::redo() {
    m_manager->_setFontColor(m_shape, m_new);
}

SetTextCommand::SetTextCommand(ObMeasureManager* manager, ObShape* shape, const QString& text,
                               QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->getText()), m_new(text) {}
void SetTextCommand::undo() {
    m_manager->_setText(m_shape, m_old);
}
void SetTextCommand::redo() {
    m_manager->_setText(m_shape, m_new);
}

// savedPts() must still hold the points from before the edit when this runs. Both lists are
// complete, so one step covers a dragged handle as well as a move of the whole shape.
SetPtsCommand::SetPtsCommand(ObMeasureManager* manager, ObShape* shape, const QList<QPointF>& pts,
                             QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(shape->savedPts()), m_new(pts) {}
void SetPtsCommand::undo() {
    m_manager->_setPts(m_shape, m_old);
}
void SetPtsCommand::redo() {
    m_manager->_setPts(m_shape, m_new);
}

// savedLabelOffset() takes no shape, so the command has to be built while the manager's recorded
// offset still belongs to this one.
SetLabelDiffCommand::SetLabelDiffCommand(ObMeasureManager* manager, ObShape* shape, const QPointF& diff,
                                         QUndoCommand* parent)
    : ObCommand(manager, shape, parent), m_old(manager->savedLabelOffset()), m_new(diff) {}
void SetLabelDiffCommand::undo() {
    m_manager->_setLabelDiff(m_shape, m_old);
}
void SetLabelDiffCommand::redo() {
    m_manager->_setLabelDiff(m_shape, m_new);
}
