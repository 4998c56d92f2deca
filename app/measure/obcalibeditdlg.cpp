/*
 * Shows one calibration in editable fields and hands back the changed copy once the input passes
 * the checks. The constructor fills the widgets, onAccept() validates them and closes the dialog
 * only on success, and getCalibration() then reads them out. The caller's own record is not
 * touched, so the caller has to store the result after an accepted exec().
 */
#include "obcalibeditdlg.h"

#include "measure/obmeasurehost.h"
#include "shell/core/buildconst.h"
#include "shell/core/dialogbuttons.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

ObCalibEditDlg::ObCalibEditDlg(Calibration calibration, const QList<Calibration>& calibrations,
                               QWidget* parent)
    : QDialog(parent), m_calibration(calibration), m_openedName(calibration.name) {
    setWindowTitle(g_ml->value("ids_edit"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    // Gathers the names of all records passed in, which may include the one being edited;
    // m_openedName lets onAccept() tell that one apart.
    for (const Calibration& c : calibrations) m_names << c.name;

    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    m_magBox = new QComboBox(group);
    m_magBox->setEditable(true);
    m_magBox->addItems({"4X", "10X", "20X", "40X", "100X"});
    // Clears the preset that adding items selects, so that the stored name below is shown as free
    // text with no list entry behind it.
    m_magBox->setCurrentIndex(-1);
    m_magBox->setEditText(calibration.name);
    m_resEdit = new QLineEdit(QString::number(calibration.resolution, 'f', 2), group);
    m_unitBox = new QComboBox(group);
    // The order of these entries must follow the eUnit values starting at 1, because the index is
    // converted to a unit by adding 1.
    m_unitBox->addItem(g_ml->value("ids_nm") + "(nm)");
    m_unitBox->addItem(g_ml->value("ids_um") + "(" + g_ml->value("ids_abbrum") + ")");
    m_unitBox->addItem(g_ml->value("ids_mm") + "(mm)");
    m_unitBox->addItem(g_ml->value("ids_cm") + "(cm)");
    m_unitBox->addItem(g_ml->value("ids_m") + "(m)");
    m_unitBox->addItem(g_ml->value("ids_in") + "(in)");
    m_unitBox->setEditable(true);
    // The line edit exists only once the box is editable, so this must follow setEditable(true).
    // Being read-only, it allows a choice from the list but no typing.
    m_unitBox->lineEdit()->setReadOnly(true);
    // The first entry stands for unit value 1. A unit of 0 gives index -1, so nothing is selected,
    // and getCalibration() turns that back into 0.
    m_unitBox->setCurrentIndex(int(calibration.unit) - 1);
    grid->addWidget(new QLabel(g_ml->value("ids_beilv"), group), 0, 0);
    grid->addWidget(m_magBox, 0, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_res"), group), 1, 0);
    grid->addWidget(m_resEdit, 1, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pm"), group), 1, 2);
    grid->addWidget(new QLabel(g_ml->value("ids_unit"), group), 2, 0);
    grid->addWidget(m_unitBox, 2, 1);

    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = cancelOkRow(this, ok);
    connect(ok, &QPushButton::released, this, &ObCalibEditDlg::onAccept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(sizeHint());
}

// Performs no checks: a resolution that cannot be parsed becomes 0. Call it after the dialog was
// accepted.
Calibration ObCalibEditDlg::getCalibration() {
    m_calibration.name = m_magBox->currentText();
    m_calibration.resolution = singleByteCharSet(m_resEdit->text()).toDouble();
    m_calibration.unit = eUnit(m_unitBox->currentIndex() + 1);
    return m_calibration;
}

void ObCalibEditDlg::onAccept() {
    const QString name = m_magBox->currentText();
    bool ok = false;
    // Uses the same conversion as getCalibration(), so the number checked here is the number
    // returned there.
    const double resolution = singleByteCharSet(m_resEdit->text()).toDouble(&ok);
    // "inf" and "nan" read as numbers too; neither is a resolution.
    if (name.isEmpty() || !ok || !std::isfinite(resolution) || resolution <= 0) {
        ObMeasureHost::instance().runMessageBox(this, g_ml->value("ids_inputv"), ObMessageBox::Ok,
                                                ObMessageBox::Ok);
        return;
    }
    // Keeping the opened name is allowed although it is in the list. The comparison is
    // case-sensitive, so "10x" and "10X" count as different names.
    if (name != m_openedName && m_names.contains(name)) {
        QString message = g_ml->value("ids_calibratedlgmagnificationexists");
        message.replace(QStringLiteral("%s"), name);
        ObMeasureHost::instance().runMessageBox(this, message, ObMessageBox::Ok, ObMessageBox::Ok);
        return;
    }
    accept();
}
