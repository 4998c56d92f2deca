/*
 * Replaces the table's own mouse handling with a delayed one, so that a single click can be told
 * from a double click. A press stores the position and the cell under it and starts a 200 ms
 * timer; when the timer fires, onSingleClicked either selects that cell or opens its editor. A
 * double click stops the timer and reads position and cell afresh.
 */
#include "infotable.h"

#include "measure/obmeasureitem.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

InfoTable::InfoTable(const QStringList& titles, const bool& horizontal, QWidget* parent)
    : QTableWidget(parent), m_timer(new QTimer(this)) {
    if (horizontal) {
        setColumnCount(titles.size());
        setHorizontalHeaderLabels(titles);
        horizontalHeader()->setFrameShape(QFrame::NoFrame);
        horizontalHeader()->setHighlightSections(false);
        verticalHeader()->hide();
        setShowGrid(false);
    } else {
        setRowCount(titles.size());
        setVerticalHeaderLabels(titles);
        verticalHeader()->setFrameShape(QFrame::NoFrame);
        verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
        verticalHeader()->setHighlightSections(false);
        verticalHeader()->setDefaultSectionSize(26);
        horizontalHeader()->setStretchLastSection(true);
        horizontalHeader()->hide();
        setShowGrid(true);
    }
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &InfoTable::onSingleClicked);
}

void InfoTable::mousePressEvent(QMouseEvent* event) {
    m_pressPos = event->pos();
    m_pressed = indexAt(m_pressPos);
    // A press on empty space clears the current cell and starts no timer. Presses of other buttons
    // are recorded too, but start no timer either.
    if (!m_pressed.isValid()) {
        setCurrentIndex(QModelIndex());
        return;
    }
    if (event->button() == Qt::LeftButton) m_timer->start(200);
}

void InfoTable::onSingleClicked() {
    m_timer->stop();
    if (m_pressed.isValid() && m_pressed.row() == currentRow()) {
        // The cast gives null when the cell has no widget or one of another class, and then
        // nothing is edited. The position is made relative to the cell: a press at (130, 40) in a
        // cell at (100, 26) becomes (30, 14).
        if (auto* cell = qobject_cast<ObMeasureItem*>(cellWidget(m_pressed.row(), m_pressed.column())))
            cell->beginEdit(m_pressPos - visualRect(m_pressed).topLeft());
    } else {
        setCurrentIndex(m_pressed);
    }
    emit tableCellSingleClicked(m_pressed);
}

void InfoTable::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click arrives as this event, in place of a press.
    m_timer->stop();
    m_pressPos = event->pos();
    m_pressed = indexAt(m_pressPos);
    setCurrentIndex(m_pressed);
    emit tableCellDoubleClicked(m_pressed);
}
