#pragma once

// The calibration list of the options dialog: the stored calibrations with Edit, Delete and Clear. It
// works on its own copy of the list, which the main window reads back when the options dialog ends
// with OK.

#include "measure/measuretypes.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class ObCalibManagerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObCalibManagerPanel(QWidget* parent = nullptr);

    void setCalibrations(const QList<Calibration>& calibrations);
    const QList<Calibration>& getCalibrations() const { return m_calibrations; }

    QTableWidget* table() const { return m_table; }
    QPushButton* editButton() const { return m_editBtn; }
    QPushButton* deleteButton() const { return m_deleteBtn; }
    QPushButton* clearButton() const { return m_clearBtn; }

public slots:
    void onItemClicked(QTableWidgetItem* item);
    void onItemDoubleClicked(QTableWidgetItem* item);
    void onEditBtnClicked();
    void onDeleteBtnClicked();
    void onClearBtnClicked();

private:
    void editCalibration();
    void showRow(int row);

    QTableWidget* m_table;
    QPushButton* m_editBtn;
    QPushButton* m_deleteBtn;
    QPushButton* m_clearBtn;
    QList<Calibration> m_calibrations;
};
