#pragma once

// The measurement table: one row per shape of the current view, twenty columns of property cells,
// and the row selection (plain, Ctrl toggle, Shift range) kept in step with the shapes. The table
// never changes a shape: every user action leaves as postTableMsg for the main window, which applies
// it to the current view's manager and keeps the rows in step with the drawing.

#include "measure/measuretypes.h"

#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QWidget>

class InfoDialog;
class InfoTable;
class QKeyEvent;

class ObMeasureInfo : public QWidget {
    Q_OBJECT
public:
    explicit ObMeasureInfo(QWidget* parent = nullptr);

    void addShapeItem(const tagShapeItem& item);
    void updateShapeItem(const tagShapeItem& item);
    // A row, or every row when index < 0.
    void rmShapeItem(const int& index);
    // The row's record; an empty record when the row does not exist.
    tagShapeItem getShapeItem(int index) const;
    const QList<tagShapeItem>& shapeItems() const { return m_items; }
    // Moves the selection without a message: replace selects the row alone, otherwise it is toggled.
    void choseShapeItem(const int& row, bool replace);
    void choseAllShapes(bool focus);
    void cancelChose(bool focus);
    // One flag per column (shown when true); another count changes nothing.
    void setShapeItemStates(const QList<bool>& states);
    void handleKeyPressEvent(QKeyEvent* event, bool focus);
    void handleKeyReleaseEvent(QKeyEvent* event);
    void modifyShapeItemByIndex(const int& row, const int& col);
    void modifyShapeItem(tagShapeItem item);

    InfoTable* table() const { return m_table; }
    InfoDialog* infoDialog() const { return m_dialog; }
    const QList<int>& chosenRows() const { return m_chosen; }
    int anchorRow() const { return m_anchor; }

signals:
    void postTableMsg(eMMsg msg, int value);

public slots:
    void onCellSingleClicked(QModelIndex index);
    void onCellDoubleClicked(QModelIndex index);
    void onContentChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void addItem2List(const int& row, bool clear);
    void updateChoosenList(bool focus);
    void fillTableItems(const int& row, const int& column, const tagShapeItem& item);

    QList<tagShapeItem> m_items;
    QStringList m_titles;
    int m_anchor = -1;
    QList<int> m_chosen;
    InfoTable* m_table;
    InfoDialog* m_dialog;
};
