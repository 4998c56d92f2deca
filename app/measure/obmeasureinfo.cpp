/*
 * Shows shape records as rows of property cells and turns clicks, keys and cell edits into
 * postTableMsg signals. m_items holds the record behind each row; records and rows are inserted
 * and removed together, so that one index serves both. Edits arrive through onContentChanged() or
 * the dialog of a double click, are compared with the stored record and leave as a message only
 * when something changed. The selection lives in m_chosen and m_anchor, and updateChoosenList()
 * carries it over to the table's selection model. The held keys are in the global g_iMulti, which
 * the shape manager reads too.
 */
#include "obmeasureinfo.h"

#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/obmeasureitem.h"
#include "measure/obmeasuremanager.h"
#include "measure/obmeasureutils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace {

// The columns of the table, in getInfoList order.
enum eColumn : int {
    // The values index m_titles and the table's columns alike, so a change to getInfoList() needs
    // the same change here.
    COL_VISIBLE = 0,
    COL_LOCK = 1,
    COL_TYPE = 2,
    COL_NAME = 3,
    COL_LABEL = 4,
    COL_TEXT = 5,
    COL_CENTER = 6,
    COL_START = 7,
    COL_END = 8,
    COL_DIAMETER = 9,
    COL_PERIMETER = 10,
    COL_AREA = 11,
    COL_LENGTH = 12,
    COL_ANGLE = 13,
    COL_DISTANCE = 14,
    COL_WIDTH = 15,
    COL_LINEWIDTH = 16,
    COL_LINECOLOR = 17,
    COL_LINESTYLE = 18,
    COL_LABELCOLOR = 19,
};

bool isZero(const QPointF& p) {
    return p.x() == 0 && p.y() == 0;
}

} // namespace

ObMeasureInfo::ObMeasureInfo(QWidget* parent) : QWidget(parent), m_titles(getInfoList(true)) {
    m_table = new InfoTable(m_titles, true, this);
    m_dialog = new InfoDialog(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_table);
    connect(m_table, &InfoTable::tableCellSingleClicked, this, &ObMeasureInfo::onCellSingleClicked);
    connect(m_table, &InfoTable::tableCellDoubleClicked, this, &ObMeasureInfo::onCellDoubleClicked);
}

// A record whose index names an existing row is inserted before it; any other is appended. With
// three rows, index 1 makes the new row 1 and moves two rows down, while -1 or 3 makes row 3.
void ObMeasureInfo::addShapeItem(const tagShapeItem& item) {
    const int row = item.index >= 0 && item.index < m_items.size() ? item.index : m_table->rowCount();
    m_items.insert(row, item);
    m_table->insertRow(row);
    for (int col = 0; col < m_titles.size(); ++col) {
        const eItemType kind = itemType(m_titles[col]);
        auto* cell = new ObMeasureItem(kind);
        m_table->setColumnWidth(col,
                                std::max(m_table->columnWidth(col), ObMeasureItem::minimumWidthOf(kind)));
        m_table->setCellWidget(row, col, cell);
    }
    fillTableItems(row, 0, item);
    m_table->resizeRowsToContents();
    m_table->scrollToBottom();
}

// Writes the record into the cells of one row, from the given column on. The cells' change signals
// are cut off first and connected again at the end; otherwise a setContent() could come back
// through onContentChanged() as if the user had edited the cell.
void ObMeasureInfo::fillTableItems(const int& row, const int& column, const tagShapeItem& item) {
    QList<ObMeasureItem*> cells;
    for (int col = column; col < m_table->columnCount(); ++col) {
        auto* cell = qobject_cast<ObMeasureItem*>(m_table->cellWidget(row, col));
        cells << cell;
        if (cell) disconnect(cell, &ObMeasureItem::contentChanged, this, &ObMeasureInfo::onContentChanged);
    }
    auto at = [&](int col) {
        return col - column >= 0 && col - column < cells.size() ? cells[col - column] : nullptr;
    };
    auto fill = [&](int col, bool editable, auto value) {
        if (ObMeasureItem* cell = at(col)) {
            cell->setEditable(editable);
            cell->setContent(value);
        }
    };
    fill(COL_VISIBLE, true, item.visible);
    fill(COL_LOCK, true, item.lock);
    fill(COL_TYPE, false, typeToString(item.type));
    fill(COL_NAME, true, item.name);
    if (ObMeasureItem* cell = at(COL_LABEL)) {
        cell->setEditable(true);
        cell->setLabelContent(tagShapeLabel(item.availLabels));
        cell->setContent(tagShapeLabel(item.showLabels));
    }
    // A null text, unlike an empty one, makes the cell read-only; the length cell below follows
    // the same rule.
    fill(COL_TEXT, !item.text.isNull(), item.text);
    // The points the CSV writes, (0, 0) included: every shape's centre, the start and end of the kinds
    // that have them; "--" for the others.
    const bool ends = hasStartAndEnd(item.type);
    fill(COL_CENTER, true, item.center);
    fill(COL_START, ends, item.start);
    fill(COL_END, ends, item.end);
    if (!ends) {
        for (int col : {COL_START, COL_END})
            if (ObMeasureItem* cell = at(col)) cell->setNoPoint();
    }
    fill(COL_DIAMETER, false, item.diameter);
    fill(COL_PERIMETER, false, item.perimeter);
    fill(COL_AREA, false, item.area);
    fill(COL_LENGTH, !item.length.isNull(), item.length);
    fill(COL_ANGLE, false, item.angle);
    fill(COL_DISTANCE, false, item.distance);
    fill(COL_WIDTH, false, item.fWidth);
    fill(COL_LINEWIDTH, true, item.width);
    fill(COL_LINECOLOR, true, item.lineColor);
    fill(COL_LINESTYLE, true, item.style);
    fill(COL_LABELCOLOR, true, item.fontColor);
    for (int i = 0; i < cells.size(); ++i) {
        // A column grows to show its widest value whole (large coordinates, long numbers).
        if (cells[i] && cells[i]->sizeHint().width() > m_table->columnWidth(column + i))
            m_table->setColumnWidth(column + i, cells[i]->sizeHint().width());
    }
    for (ObMeasureItem* cell : cells) {
        if (!cell) continue;
        // The lock comes after setEditable(): in button, colour and style cells both calls switch
        // the same enabled state, and the last one stands.
        cell->setLock(item.lock);
        connect(cell, &ObMeasureItem::contentChanged, this, &ObMeasureInfo::onContentChanged);
    }
}

void ObMeasureInfo::updateShapeItem(const tagShapeItem& item) {
    if (item.index < 0 || item.index >= m_table->rowCount() || item.index >= m_items.size()) return;
    m_items[item.index] = item;
    fillTableItems(item.index, 0, item);
}

void ObMeasureInfo::rmShapeItem(const int& index) {
    if (index < 0) {
        for (int row = m_table->rowCount() - 1; row >= 0; --row) m_table->removeRow(row);
        m_items.clear();
        m_chosen.clear();
        m_anchor = -1;
        return;
    }
    if (index < m_items.size()) m_items.removeAt(index);
    if (index < m_table->rowCount()) m_table->removeRow(index);
    // The selection keeps naming the same shapes: the removed row leaves it, the rows after it move up.
    QList<int> chosen;
    // With rows 1, 3 and 5 chosen, removing row 3 leaves 1 and 4.
    for (int row : m_chosen) {
        if (row < index)
            chosen << row;
        else if (row > index)
            chosen << row - 1;
    }
    m_chosen = chosen;
    if (m_anchor == index)
        m_anchor = -1;
    else if (m_anchor > index)
        --m_anchor;
}

tagShapeItem ObMeasureInfo::getShapeItem(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : tagShapeItem();
}

// Replacing stays in the current column, or takes column 0 when there is none. Neither way moves
// m_anchor, so a later Shift click still starts from the last plain click.
void ObMeasureInfo::choseShapeItem(const int& row, bool replace) {
    if (row < 0) return;
    if (replace) {
        m_chosen.clear();
        const int col = m_table->currentColumn() >= 0 ? m_table->currentColumn() : 0;
        m_table->setCurrentCell(row, col);
        m_chosen << row;
    } else {
        addItem2List(row, false);
        updateChoosenList(true);
    }
}

void ObMeasureInfo::choseAllShapes(bool focus) {
    m_chosen.clear();
    for (int row = 0; row < m_table->rowCount(); ++row) m_chosen << row;
    updateChoosenList(focus);
    // A range travels as one row times 65536 plus the other. Five rows give 327680: 5, one past
    // the last row, in the upper part and 0 in the lower.
    emit postTableMsg(MMSG_TABLE_RANGE, m_table->rowCount() * 65536);
}

void ObMeasureInfo::cancelChose(bool focus) {
    m_chosen.clear();
    updateChoosenList(focus);
    emit postTableMsg(MMSG_TABLE_RANGE, -1);
}

void ObMeasureInfo::setShapeItemStates(const QList<bool>& states) {
    if (states.size() != m_table->columnCount()) return;
    for (int col = 0; col < states.size(); ++col) m_table->setColumnHidden(col, !states[col]);
}

// In g_iMulti the value 1 stands for Ctrl and 2 for Shift, each set on press and taken out on
// release, so A selects everything only while Ctrl is down. focus says whether the table takes the
// keyboard focus when the selection changes.
void ObMeasureInfo::handleKeyPressEvent(QKeyEvent* event, bool focus) {
    switch (event->key()) {
    case Qt::Key_A:
        if (g_iMulti & 1) choseAllShapes(focus);
        break;
    case Qt::Key_Shift:
        g_iMulti |= 2;
        break;
    case Qt::Key_Control:
        g_iMulti |= 1;
        break;
    case Qt::Key_Escape:
        cancelChose(focus);
        break;
    default:
        break;
    }
}

void ObMeasureInfo::handleKeyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift)
        g_iMulti &= ~2;
    else if (event->key() == Qt::Key_Control)
        g_iMulti &= ~1;
}

void ObMeasureInfo::keyPressEvent(QKeyEvent* event) {
    handleKeyPressEvent(event, true);
    QWidget::keyPressEvent(event);
}

void ObMeasureInfo::keyReleaseEvent(QKeyEvent* event) {
    handleKeyReleaseEvent(event);
}

// Toggles the row. After a clear the list is empty, so the row is then added in any case.
void ObMeasureInfo::addItem2List(const int& row, bool clear) {
    if (clear) m_chosen.clear();
    if (m_chosen.contains(row))
        m_chosen.removeAll(row);
    else
        m_chosen << row;
}

void ObMeasureInfo::updateChoosenList(bool focus) {
    if (focus) m_table->setFocus(Qt::OtherFocusReason);
    QItemSelectionModel* model = m_table->selectionModel();
    model->clearSelection();
    QItemSelection all;
    for (int row : m_chosen) {
        if (row < 0 || row >= m_table->rowCount()) continue;
        // selectRow() can replace the selection made for the row before, so each result is
        // gathered in all and the whole is applied after the loop.
        m_table->selectRow(row);
        all.merge(model->selection(), QItemSelectionModel::Select);
    }
    model->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ObMeasureInfo::onCellSingleClicked(QModelIndex index) {
    const int row = index.row();
    if (g_iMulti & 1) {
        addItem2List(row, false);
        updateChoosenList(true);
        emit postTableMsg(MMSG_SELECTION_ADD, row);
    } else if (g_iMulti & 2) {
        // The first Shift click without an anchor only sets it; nothing is selected or sent.
        if (m_anchor == -1) {
            m_anchor = row;
            return;
        }
        // The anchor may lie above or below the clicked row. With anchor 2 and a click on row 5,
        // rows 2 to 5 are chosen and the message carries 5 * 65536 + 2 = 327682.
        const int low = std::min(m_anchor, row);
        const int high = std::min(std::max(m_anchor, row), m_table->rowCount() - 1);
        m_chosen.clear();
        for (int r = low; r <= high; ++r) m_chosen << r;
        updateChoosenList(true);
        emit postTableMsg(MMSG_TABLE_RANGE, row * 65536 + m_anchor);
    } else {
        m_anchor = row;
        addItem2List(row, true);
        emit postTableMsg(MMSG_CURRENT, row);
    }
}

// The row is announced as current before the dialog opens on its record. An accepted record finds
// its way back by the index it carries, not by the row clicked.
void ObMeasureInfo::onCellDoubleClicked(QModelIndex index) {
    const int row = index.row();
    if (row < 0 || row >= m_items.size()) return;
    emit postTableMsg(MMSG_CURRENT, row);
    m_dialog->setShapeItem(m_items[row]);
    if (m_dialog->exec() == QDialog::Accepted) modifyShapeItem(m_dialog->curShapeItem());
}

void ObMeasureInfo::onContentChanged() {
    auto* cell = qobject_cast<QWidget*>(sender());
    if (!cell) return;
    m_table->setFocus(Qt::OtherFocusReason);
    // No row is stored with a cell, since insertions and removals shift it; it is looked up from
    // the cell's position in the table.
    const QModelIndex index = m_table->indexAt(cell->geometry().center());
    if (!index.isValid()) return;
    m_table->setCurrentIndex(index);
    modifyShapeItemByIndex(index.row(), index.column());
}

// Takes just the edited column over into a copy of the record. A column without a case below
// leaves the copy equal to the stored record, so nothing is sent.
void ObMeasureInfo::modifyShapeItemByIndex(const int& row, const int& col) {
    if (row < 0 || row >= m_items.size()) return;
    auto* cell = qobject_cast<ObMeasureItem*>(m_table->cellWidget(row, col));
    if (!cell) return;
    tagShapeItem item = m_items[row];
    // A reading of (0, 0) counts as no point and leaves the field as it was; other points go
    // through clampToImage().
    auto takePoint = [cell](QPointF& field) {
        QPointF p;
        cell->getContent(p);
        if (!isZero(p)) field = clampToImage(p);
    };
    switch (col) {
    case COL_VISIBLE:
        cell->getContent(item.visible);
        break;
    case COL_LOCK:
        cell->getContent(item.lock);
        break;
    case COL_NAME:
        cell->getContent(item.name);
        break;
    case COL_TEXT:
        cell->getContent(item.text);
        break;
    case COL_LABEL: {
        tagShapeLabel label = tagShapeLabel(item.showLabels);
        cell->getContent(label);
        item.showLabels = label;
        break;
    }
    case COL_LINEWIDTH:
        cell->getContent(item.width);
        break;
    case COL_LINECOLOR:
        cell->getContent(item.lineColor);
        break;
    case COL_LABELCOLOR:
        cell->getContent(item.fontColor);
        break;
    case COL_LINESTYLE:
        cell->getContent(item.style);
        break;
    case COL_CENTER:
        takePoint(item.center);
        break;
    case COL_START:
        takePoint(item.start);
        break;
    case COL_END:
        takePoint(item.end);
        break;
    default:
        break;
    }
    if (isSameShapeItem(item, m_items[row])) return;
    // The record is stored before the signal, so a slot that calls getShapeItem() finds the new
    // values.
    m_items[row] = item;
    emit postTableMsg(MMSG_SHAPES_CHANGED, row);
}

void ObMeasureInfo::modifyShapeItem(tagShapeItem item) {
    if (item.index < 0 || item.index >= m_items.size()) return;
    if (isSameShapeItem(item, m_items[item.index])) return;
    m_items[item.index] = item;
    emit postTableMsg(MMSG_SHAPES_CHANGED, item.index);
}
