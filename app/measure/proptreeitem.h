#pragma once

#include "measure/measuretypes.h"

#include <QWidget>

class ObMeasureItem;

// The editor of one shape kind's default properties: line width, line colour, line style and label
// colour. Any change of a cell after construction reports treeItemChanged.
class PropTreeItem : public QWidget {
    Q_OBJECT
public:
    PropTreeItem(int width, QColor lineColour, ePenStyle style, QColor labelColour,
                 QWidget* parent = nullptr);

    // The shape kind this row edits (-1 when not set).
    int kind() const { return m_kind; }
    void setKind(int kind) { m_kind = kind; }
    void setValues(int width, const QColor& lineColour, ePenStyle style, const QColor& labelColour);
    tagShapeProperty values() const;
    ObMeasureItem* cell(int row) const { return m_cells[row]; }

signals:
    void treeItemChanged();

private:
    ObMeasureItem* m_cells[4];
    int m_kind = -1;
};
