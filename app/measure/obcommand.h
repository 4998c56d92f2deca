#pragma once

// The undo commands of the measuring shapes. Each keeps the value before and after one edit and hands
// one of them to the matching underscore operation of the manager, which changes the shape and posts
// the messages. The old value is read when the command is built, except for the point list (the
// shape's saved points) and the label offset (recorded when the drag began).
//
// Every command holds the shape it names, and the commands that take shapes out of the list (or put
// one in) hold the shapes they keep, so that the same objects come back and an edit step outlives a
// shape that left the list without a step (a shape being drawn when it is dropped); when a command is
// destroyed it hands its shapes back to the manager, which deletes those that neither are listed nor
// held by another command.

#include "measure/measuretypes.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUndoCommand>

class ObMeasureManager;
class ObShape;

class ObCommand : public QUndoCommand {
public:
    ObCommand(ObMeasureManager* manager, ObShape* shape, QUndoCommand* parent);
    ~ObCommand() override;
    void undo() override = 0;
    void redo() override = 0;
    ObShape* shape() const { return m_shape; }

protected:
    ObMeasureManager* m_manager;
    ObShape* m_shape;
    QList<ObShape*> m_shapes;
};

class AddShapeCommand : public ObCommand {
public:
    AddShapeCommand(ObMeasureManager* manager, ObShape* shape, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;
};

class RemoveShapeCommand : public ObCommand {
public:
    RemoveShapeCommand(ObMeasureManager* manager, const QList<ObShape*>& shapes, const QList<int>& indexes,
                       QUndoCommand* parent = nullptr);
    ~RemoveShapeCommand() override;
    void undo() override;
    void redo() override;

private:
    QList<int> m_indexes;
};

class RemoveAllShapesCommand : public ObCommand {
public:
    RemoveAllShapesCommand(ObMeasureManager* manager, const QList<ObShape*>& shapes,
                           QUndoCommand* parent = nullptr);
    ~RemoveAllShapesCommand() override;
    void undo() override;
    void redo() override;
};

class SetVisibleCommand : public ObCommand {
public:
    SetVisibleCommand(ObMeasureManager* manager, ObShape* shape, bool visible,
                      QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    bool m_old;
    bool m_new;
};

class SetLockCommand : public ObCommand {
public:
    SetLockCommand(ObMeasureManager* manager, ObShape* shape, bool lock, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    bool m_old;
    bool m_new;
};

class SetNameCommand : public ObCommand {
public:
    SetNameCommand(ObMeasureManager* manager, ObShape* shape, const QString& name,
                   QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QString m_old;
    QString m_new;
};

class SetColorCommand : public ObCommand {
public:
    SetColorCommand(ObMeasureManager* manager, ObShape* shape, const QColor& color,
                    QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QColor m_old;
    QColor m_new;
};

class SetWidthCommand : public ObCommand {
public:
    SetWidthCommand(ObMeasureManager* manager, ObShape* shape, int width, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    int m_old;
    int m_new;
};

class SetStyleCommand : public ObCommand {
public:
    SetStyleCommand(ObMeasureManager* manager, ObShape* shape, ePenStyle style,
                    QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    ePenStyle m_old;
    ePenStyle m_new;
};

class SetFontColorCommand : public ObCommand {
public:
    SetFontColorCommand(ObMeasureManager* manager, ObShape* shape, const QColor& color,
                        QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QColor m_old;
    QColor m_new;
};

class SetTextCommand : public ObCommand {
public:
    SetTextCommand(ObMeasureManager* manager, ObShape* shape, const QString& text,
                   QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QString m_old;
    QString m_new;
};

class SetPtsCommand : public ObCommand {
public:
    SetPtsCommand(ObMeasureManager* manager, ObShape* shape, const QList<QPointF>& pts,
                  QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QList<QPointF> m_old;
    QList<QPointF> m_new;
};

class SetLabelDiffCommand : public ObCommand {
public:
    SetLabelDiffCommand(ObMeasureManager* manager, ObShape* shape, const QPointF& diff,
                        QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QPointF m_old;
    QPointF m_new;
};
