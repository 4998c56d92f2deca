#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QTableWidget>

class QTimer;

// The table of property cells used by the measurement table (horizontal: one column per title) and
// the shape information dialog (vertical: one row per title). Cells are edited through their cell
// widgets, never by the table: a first click selects a row, a second single click on the current row
// (after the 200 ms single-click time) edits the clicked cell, and a double click never edits.
class InfoTable : public QTableWidget {
    Q_OBJECT
public:
    InfoTable(const QStringList& titles, const bool& horizontal, QWidget* parent = nullptr);

    QTimer* singleClickTimer() const { return m_timer; }

signals:
    void tableCellSingleClicked(QModelIndex index);
    void tableCellDoubleClicked(QModelIndex index);

public slots:
    void onSingleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QModelIndex m_pressed;
    QPoint m_pressPos;
    QTimer* m_timer;
};
