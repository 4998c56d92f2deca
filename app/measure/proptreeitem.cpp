/*
 * Lays out a label and an editor cell for each of four drawing properties and carries the values
 * in and out of those cells by position, with the signals connected only once the starting values
 * are in place.
 */
#include "proptreeitem.h"

#include "measure/obmeasureitem.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

PropTreeItem::PropTreeItem(int width, QColor lineColour, ePenStyle style, QColor labelColour, QWidget* parent)
    : QWidget(parent) {
    auto* box = new QGroupBox(this);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(0);
    grid->setContentsMargins(5, 5, 5, 5);
    const char* keys[] = {"ids_linewidth", "ids_linecolor", "ids_linestyle", "ids_llcolor"};
    // Runs in step with keys: index 0 is the width, 1 the line colour, 2 the style and 3 the label
    // colour. setValues and values use the same indices, so a reordering must change all of them.
    const eItemType kinds[] = {IT_PENWIDTH, IT_COLOR, IT_PENSTYLE, IT_COLOR};
    for (int row = 0; row < 4; ++row) {
        m_cells[row] = new ObMeasureItem(kinds[row], box);
        m_cells[row]->setEditable(true);
        grid->addWidget(new QLabel(g_ml->value(keys[row]), box), row, 0);
        grid->addWidget(m_cells[row], row, 1);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    setValues(width, lineColour, style, labelColour);
    for (ObMeasureItem* c : m_cells)
        connect(c, &ObMeasureItem::contentChanged, this, &PropTreeItem::treeItemChanged);
}

void PropTreeItem::setValues(int width, const QColor& lineColour, ePenStyle style,
                             const QColor& labelColour) {
    m_cells[0]->setContent(width);
    m_cells[1]->setContent(lineColour);
    m_cells[2]->setContent(style);
    m_cells[3]->setContent(labelColour);
}

tagShapeProperty PropTreeItem::values() const {
    tagShapeProperty p;
    // Stays -1 until setKind is called, so a record read earlier names no kind.
    p.type = m_kind;
    m_cells[0]->getContent(p.width);
    m_cells[1]->getContent(p.lineColor);
    m_cells[2]->getContent(p.style);
    m_cells[3]->getContent(p.fontColor);
    return p;
}
