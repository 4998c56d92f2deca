/*
 * Lists calibrations in a table and lets the user edit, delete or clear them. The panel works on
 * its own copy in m_calibrations, where the entry at index i belongs to table row i; each
 * operation changes the list and the table together to keep that pairing. Editing goes through
 * ObCalibEditDlg, and both ways of deleting ask for confirmation first.
 */
#include "obcalibmanagerpanel.h"

#include "measure/obcalibeditdlg.h"
#include "measure/obmeasurehost.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ObCalibManagerPanel::ObCalibManagerPanel(QWidget* parent) : QWidget(parent) {
    m_table = new QTableWidget(0, 2, this);
    m_table->setHorizontalHeaderLabels({g_ml->value("ids_name"), g_ml->value("ids_res")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells cannot be edited in place, so a double click is free to open the dialog and changes
    // pass its checks.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_table, &QTableWidget::itemClicked, this, &ObCalibManagerPanel::onItemClicked);
    connect(m_table, &QTableWidget::itemDoubleClicked, this, &ObCalibManagerPanel::onItemDoubleClicked);

    m_editBtn = new QPushButton(g_ml->value("ids_edit"), this);
    m_deleteBtn = new QPushButton(g_ml->value("ids_del"), this);
    m_clearBtn = new QPushButton(g_ml->value("IDD_MAG.cla"), this);
    // Edit and Delete work on the current row, so they start disabled and are enabled by a click
    // on an item.
    m_editBtn->setEnabled(false);
    m_deleteBtn->setEnabled(false);
    connect(m_editBtn, &QPushButton::clicked, this, &ObCalibManagerPanel::onEditBtnClicked);
    connect(m_deleteBtn, &QPushButton::clicked, this, &ObCalibManagerPanel::onDeleteBtnClicked);
    connect(m_clearBtn, &QPushButton::clicked, this, &ObCalibManagerPanel::onClearBtnClicked);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_editBtn);
    buttons->addWidget(m_deleteBtn);
    buttons->addWidget(m_clearBtn);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
}

// Fills both cells from the list entry. The row must already exist in the table. The table owns
// the new items and deletes the ones they replace, so this also serves to refresh a row after an
// edit.
void ObCalibManagerPanel::showRow(int row) {
    const Calibration& c = m_calibrations[row];
    // Two decimals are for display only; the list keeps the full value.
    const QString texts[] = {c.name, QString::number(c.resolution, 'f', 2)};
    for (int col = 0; col < 2; ++col) {
        auto* item = new QTableWidgetItem(texts[col]);
        item->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(row, col, item);
    }
}

void ObCalibManagerPanel::setCalibrations(const QList<Calibration>& calibrations) {
    // Removing from the bottom up keeps the indexes of the remaining rows unchanged during the
    // loop.
    for (int row = m_table->rowCount() - 1; row >= 0; --row) m_table->removeRow(row);
    m_clearBtn->setEnabled(!calibrations.isEmpty());
    m_calibrations = calibrations;
    for (int row = 0; row < m_calibrations.size(); ++row) {
        // The row has to be inserted first, since showRow() places items into an existing row.
        m_table->insertRow(row);
        showRow(row);
    }
    // Selects the last record, cell by cell because each item is selected separately. An empty
    // list gives -1 and skips this.
    if (const int last = m_table->rowCount() - 1; last >= 0) {
        m_table->item(last, 0)->setSelected(true);
        m_table->item(last, 1)->setSelected(true);
    }
}

void ObCalibManagerPanel::onItemClicked(QTableWidgetItem*) {
    m_editBtn->setEnabled(true);
    m_deleteBtn->setEnabled(true);
}

void ObCalibManagerPanel::onItemDoubleClicked(QTableWidgetItem*) {
    editCalibration();
}

void ObCalibManagerPanel::onEditBtnClicked() {
    editCalibration();
}

void ObCalibManagerPanel::editCalibration() {
    const int row = m_table->currentRow();
    // The current row is -1 when the table has none, and the list must not be indexed with that.
    if (row < 0 || row >= m_calibrations.size()) return;
    // The dialog gets the whole list so that it can refuse a name used by another record.
    ObCalibEditDlg dlg(m_calibrations[row], m_calibrations, this);
    if (dlg.exec() != QDialog::Accepted) return;
    // Only an accepted dialog reaches this line; cancelling leaves both the list and the table as
    // they were.
    m_calibrations[row] = dlg.getCalibration();
    showRow(row);
}

void ObCalibManagerPanel::onDeleteBtnClicked() {
    if (ObMeasureHost::instance().runMessageBox(this, g_ml->value("ids_deleteitem"),
                                                ObMessageBox::Cancel | ObMessageBox::Ok,
                                                ObMessageBox::Ok) != ObMessageBox::Ok)
        return;
    // Read after the confirmation, so it is the row that is current at the moment of deletion.
    const int row = m_table->currentRow();
    if (row < 0) return;
    // The list entry and the table row go together; removing just one would make later edits hit
    // the wrong record.
    if (row < m_calibrations.size()) m_calibrations.removeAt(row);
    m_table->removeRow(row);
    // Deleting the last remaining record leaves nothing to clear, so the button is disabled.
    m_clearBtn->setEnabled(!m_calibrations.isEmpty());
}

void ObCalibManagerPanel::onClearBtnClicked() {
    if (ObMeasureHost::instance().runMessageBox(this, g_ml->value("ids_deleteallitem"),
                                                ObMessageBox::Cancel | ObMessageBox::Ok,
                                                ObMessageBox::Ok) != ObMessageBox::Ok)
        return;
    // Runs only after the user confirms; any answer other than Ok has already returned.
    m_calibrations.clear();
    for (int row = m_table->rowCount() - 1; row >= 0; --row) m_table->removeRow(row);
}
