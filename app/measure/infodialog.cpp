/*
 * Shows one measured shape's properties for editing and hands back a changed copy. setShapeItem
 * keeps the shape in m_item and fills the widgets from it; curShapeItem starts from that copy and
 * overlays what the widgets hold. onAccepted compares the two and accepts only if they differ. The
 * property table is addressed by fixed row numbers, so filling and reading both depend on the
 * order of the titles gathered in the constructor.
 */
#include "infodialog.h"

#include "measure/infotable.h"
#include "measure/obitemwidgets.h"
#include "measure/obmeasureitem.h"
#include "measure/obmeasureutils.h"
#include "shell/core/buildconst.h"
#include "shell/core/dialogbuttons.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows of the property table.
enum eRow : int {
    // These numbers are positions in m_titles, that is, in the list from getMeasureList after the
    // constructor's skipped titles are removed. A change to that list's order must be repeated
    // here, or values land in the wrong rows.
    ROW_LABEL = 0,
    ROW_TEXT = 1,
    ROW_CENTER = 2,
    ROW_START = 3,
    ROW_END = 4,
    ROW_DIAMETER = 5,
    ROW_PERIMETER = 6,
    ROW_AREA = 7,
    ROW_LENGTH = 8,
    ROW_ANGLE = 9,
    ROW_DISTANCE = 10,
    ROW_WIDTH = 11,
};

} // namespace

InfoDialog::InfoDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(g_ml->value("ids_property"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);

    auto* basic = new QGroupBox(g_ml->value("ids_basic"), this);
    auto* basicGrid = new QGridLayout(basic);
    m_typeLabel = new QLabel("type", basic);
    m_nameEdit = new QLineEdit(basic);
    m_visibleBox = new QCheckBox(g_ml->value("ids_layer0"), basic);
    m_lockBox = new QCheckBox(g_ml->value("ids_lock"), basic);
    connect(m_lockBox, &QCheckBox::toggled, this, &InfoDialog::onLockBoxToggled);
    basicGrid->addWidget(new QLabel(g_ml->value("ids_type"), basic), 0, 0);
    basicGrid->addWidget(m_typeLabel, 0, 1);
    basicGrid->addWidget(new QLabel(g_ml->value("ids_name"), basic), 1, 0);
    basicGrid->addWidget(m_nameEdit, 1, 1);
    basicGrid->addWidget(m_visibleBox, 2, 0);
    basicGrid->addWidget(m_lockBox, 2, 1);

    // These properties have their own widgets or label in the basic group. They are matched by
    // displayed text, so both sides must use the same translation.
    const QStringList skip = {g_ml->value("ids_layer0"), g_ml->value("ids_lock"), g_ml->value("ids_type"),
                              g_ml->value("ids_name")};
    for (const QString& title : getMeasureList(true))
        if (!skip.contains(title)) m_titles << title;
    auto* tableBox = new QGroupBox(this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    m_table = new InfoTable(m_titles, false, tableBox);
    m_table->setColumnCount(1);
    m_table->setColumnWidth(0, 140);
    // The 140 is the value column's width set above; what remains of the table's size hint goes to
    // the row titles.
    m_table->verticalHeader()->setFixedWidth(m_table->sizeHint().width() - 140);
    // Each title decides the kind of its cell, so a cell and its title share the same index.
    for (int row = 0; row < m_titles.size(); ++row)
        m_table->setCellWidget(row, 0, new ObMeasureItem(itemType(m_titles[row])));
    tableLayout->addWidget(m_table);

    auto* look = new QGroupBox(g_ml->value("ids_appearance"), this);
    auto* lookGrid = new QGridLayout(look);
    // The starting width, colours and style are placeholders that setShapeItem replaces.
    m_widthBox = new PenWidthItem(0, look);
    m_colorBox = new PenColorItem(QColor("red"), look);
    m_styleBox = new PenStyleItem(PS_SOLID, look);
    m_fontColorBox = new PenColorItem(QColor("red"), look);
    // The two arrays are parallel: the label key at an index belongs to the widget at the same
    // index.
    const char* lookKeys[] = {"ids_linewidth", "ids_linecolor", "ids_linestyle", "ids_llcolor"};
    QWidget* lookBoxes[] = {m_widthBox, m_colorBox, m_styleBox, m_fontColorBox};
    for (int i = 0; i < 4; ++i) {
        lookGrid->addWidget(new QLabel(g_ml->value(lookKeys[i]), look), i, 0);
        lookGrid->addWidget(lookBoxes[i], i, 1);
    }

    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = cancelOkRow(this, ok);
    connect(ok, &QPushButton::released, this, &InfoDialog::onAccepted);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(tableBox);
    layout->addWidget(look);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

// Call this before reading the dialog: m_item supplies the fields that have no widget and is what
// onAccepted compares against.
void InfoDialog::setShapeItem(const tagShapeItem& item) {
    m_item = item;
    m_typeLabel->setText(typeToString(item.type));
    m_nameEdit->setText(item.name);
    m_visibleBox->setChecked(item.visible);
    m_lockBox->setChecked(item.lock);
    // setChecked emits toggled only when the state changes, so this direct call makes the enabled
    // state right even when the box already had the shape's value.
    onLockBoxToggled(item.lock);
    m_widthBox->setValue(item.width);
    m_colorBox->setPenColor(item.lineColor);
    m_fontColorBox->setPenColor(item.fontColor);
    // The style's numeric value is used as the list index, and curShapeItem casts the index back,
    // so the list must follow the order of ePenStyle.
    m_styleBox->setCurrentIndex(item.style);
    fillTableItems(0, 0, item);
    // For a dialog not yet visible, showEvent does the fitting.
    if (isVisible()) fitValueColumn();
}

void InfoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitValueColumn(); // the cells' sizes are known once they are shown
}

// The column needs the widest visible cell, but at least 140. With a cell of 200, a header of 100,
// a grid line, a frame of 1 and a scroll bar of 15, the minimum is 100 + 200 + 1 + 2 + 15 = 318.
// The dialog is then fixed to its new size hint.
void InfoDialog::fitValueColumn() {
    int width = 140;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QWidget* c = m_table->cellWidget(row, 0);
        if (c && !m_table->isRowHidden(row)) width = std::max(width, c->sizeHint().width());
    }
    // A cell is its column less the grid line; room for the vertical scroll bar as well, which the table
    // shows when the dialog is short.
    const int grid = m_table->showGrid() ? 1 : 0;
    m_table->setMinimumWidth(m_table->verticalHeader()->width() + width + grid + 2 * m_table->frameWidth() +
                             m_table->verticalScrollBar()->sizeHint().width());
    setFixedSize(sizeHint());
}

void InfoDialog::fillTableItems(int firstRow, int column, const tagShapeItem& item) {
    m_table->setCurrentIndex(QModelIndex());
    auto cell = [&](int row) {
        return qobject_cast<ObMeasureItem*>(m_table->cellWidget(firstRow + row, column));
    };
    // The value's type selects the setContent overload. Content is set for hidden rows too, so
    // that nothing from a previously shown shape stays in the cell and is read back by
    // curShapeItem.
    auto show = [&](int row, bool hidden, bool editable, auto value) {
        m_table->setRowHidden(firstRow + row, hidden);
        if (ObMeasureItem* c = cell(row)) {
            c->setEditable(editable);
            c->setContent(value);
        }
    };
    // The label row is filled apart from the others because it needs the available labels as well
    // as the shown ones.
    m_table->setRowHidden(firstRow + ROW_LABEL, false);
    if (ObMeasureItem* c = cell(ROW_LABEL)) {
        c->setEditable(true);
        c->setLabelContent(tagShapeLabel(item.availLabels));
        c->setContent(tagShapeLabel(item.showLabels));
    }
    // The test is for a null string, not an empty one: a shape whose text is "" still shows an
    // editable row.
    show(ROW_TEXT, item.text.isNull(), !item.text.isNull(), item.text);
    // The points the table and the CSV show, (0, 0) included: every shape's centre, the start and end
    // of the kinds that have them.
    const bool ends = hasStartAndEnd(item.type);
    show(ROW_CENTER, false, true, item.center);
    show(ROW_START, !ends, ends, item.start);
    show(ROW_END, !ends, ends, item.end);
    // A negative measure means that it does not apply to the shape, so its row is hidden, while 0
    // is shown. Measures are read-only.
    show(ROW_DIAMETER, item.diameter < 0, false, item.diameter);
    show(ROW_PERIMETER, item.perimeter < 0, false, item.perimeter);
    show(ROW_AREA, item.area < 0, false, item.area);
    show(ROW_LENGTH, item.length.isNull(), !item.length.isNull(), item.length);
    show(ROW_ANGLE, item.angle < 0, false, item.angle);
    show(ROW_DISTANCE, item.distance < 0, false, item.distance);
    show(ROW_WIDTH, item.fWidth < 0, false, item.fWidth);
}

// Leaves m_item untouched, so the result can be compared with it.
tagShapeItem InfoDialog::curShapeItem() const {
    tagShapeItem item = m_item;
    item.name = m_nameEdit->text();
    item.visible = m_visibleBox->isChecked();
    item.lock = m_lockBox->isChecked();
    item.width = m_widthBox->value();
    item.lineColor = m_colorBox->currentColor();
    item.fontColor = m_fontColorBox->currentColor();
    item.style = ePenStyle(m_styleBox->currentIndex());
    for (int row = 0; row < m_table->rowCount(); ++row) {
        auto* c = qobject_cast<ObMeasureItem*>(m_table->cellWidget(row, 0));
        if (!c) continue;
        QString text;
        QPointF point(0, 0);
        // Null text and a negative number are skipped below, so the stored field survives. A
        // diameter of -1, for example, stays -1.
        double number = -1;
        tagShapeLabel label = tagShapeLabel(item.showLabels);
        c->getContent(text);
        c->getContent(point);
        c->getContent(number);
        c->getContent(label);
        if (!text.isNull()) {
            if (row == ROW_TEXT) item.text = text;
            if (row == ROW_LENGTH) item.length = text;
        }
        // A shown point row gives its point, (0, 0) included.
        if (row >= ROW_CENTER && row <= ROW_END && !m_table->isRowHidden(row)) {
            // Edited points pass through clampToImage before being stored. Hidden start and end
            // rows do not get here, so those fields keep the values from m_item.
            const QPointF p = clampToImage(point);
            if (row == ROW_CENTER) item.center = p;
            if (row == ROW_START) item.start = p;
            if (row == ROW_END) item.end = p;
        }
        if (number >= 0) {
            switch (row) {
            case ROW_DIAMETER:
                item.diameter = number;
                break;
            case ROW_PERIMETER:
                item.perimeter = number;
                break;
            case ROW_AREA:
                item.area = number;
                break;
            case ROW_ANGLE:
                item.angle = number;
                break;
            case ROW_DISTANCE:
                item.distance = number;
                break;
            case ROW_WIDTH:
                item.fWidth = number;
                break;
            default:
                break;
            }
        }
        if (row == ROW_LABEL) item.showLabels = label;
    }
    return item;
}

// The lock box itself is not in the list, so a locked shape can be unlocked again.
void InfoDialog::onLockBoxToggled(bool locked) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_visibleBox, m_nameEdit, m_table, m_widthBox,
                                                      m_colorBox, m_styleBox, m_fontColorBox})
        w->setEnabled(!locked);
}

// Without a change the dialog is rejected, so a caller that acts on acceptance has no needless
// update to make. Otherwise m_item takes the edited shape before accept, making it the new basis
// for comparison.
void InfoDialog::onAccepted() {
    const tagShapeItem edited = curShapeItem();
    if (isSameShapeItem(edited, m_item)) {
        reject();
        return;
    }
    m_item = edited;
    accept();
}
