#pragma once

// The options page of the shapes' default drawing properties (one row per kind 0..24) and of the live
// view's edge snapping.

#include "measure/measuretypes.h"
#include "shell/core/mwtypes.h"

#include <QList>
#include <QWidget>

class PropTreeItem;
class QCheckBox;
class QSpinBox;
class QTreeWidget;

class ObShapeSetPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObShapeSetPanel(QWidget* parent = nullptr);

    // Fills the rows from 25 records without reporting.
    void setProps(const QList<tagShapeProperty>& props);
    const QList<tagShapeProperty>& props() const { return m_props; }
    void setAutoEdgeParam(AutoEdgeParam param);
    AutoEdgeParam getAutoEdgeParam() const;

    PropTreeItem* row(int kind) const { return kind >= 0 && kind < m_rows.size() ? m_rows[kind] : nullptr; }
    QCheckBox* enableBox() const { return m_enable; }
    QCheckBox* predictionBox() const { return m_prediction; }
    QSpinBox* radiusBox() const { return m_radius; }

public slots:
    void onTreeItemChanged();
    void onDefBtnClicked();

private:
    void initTree();
    void fillRow(int kind, int width, const QColor& lineColour, ePenStyle style, const QColor& labelColour);

    QTreeWidget* m_tree = nullptr;
    QList<PropTreeItem*> m_rows;
    QList<tagShapeProperty> m_props;
    QCheckBox* m_enable = nullptr;
    QCheckBox* m_prediction = nullptr;
    QSpinBox* m_radius = nullptr;
};
