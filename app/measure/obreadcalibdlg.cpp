/*
 * Lets the user pick a resolution from a combo box or type one, and hands it out through
 * getResolution. The list m_resolutions runs parallel to the combo box, with the custom value at
 * index 0 and the calibrations behind it. Only the custom entry can be edited; its text is read
 * when the dialog is accepted, so getResolution gives a newly typed value only after onAccept.
 */
#include "obreadcalibdlg.h"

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

ObReadCalibDlg::ObReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(g_ml->value("ids_res"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    // Goes in before the calibrations, so that index i fits entry i of the combo box.
    m_resolutions << resolution;

    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    m_magBox = new QComboBox(group);
    m_magBox->addItem(g_ml->value("ids_customize"));
    for (const Calibration& c : calibrations) {
        m_magBox->addItem(c.name);
        m_resolutions << c.resolution;
    }
    m_magBox->setCurrentIndex(0);
    // Connected after the box is filled: the slot writes to m_resEdit, which is created only on
    // the next statement.
    connect(m_magBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObReadCalibDlg::onMagnificationIndexChanged);
    m_resEdit = new QLineEdit(QString::number(resolution, 'f', 2), group);
    grid->addWidget(new QLabel(g_ml->value("ids_beilv"), group), 0, 0);
    grid->addWidget(m_magBox, 0, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_res"), group), 1, 0);
    grid->addWidget(m_resEdit, 1, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pm"), group), 1, 2);

    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = cancelOkRow(this, ok);
    connect(ok, &QPushButton::released, this, &ObReadCalibDlg::onAccept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(sizeHint());
}

double ObReadCalibDlg::getResolution() const {
    const int i = m_magBox->currentIndex();
    return i >= 0 && i < m_resolutions.size() ? m_resolutions[i] : 0.0;
}

void ObReadCalibDlg::onMagnificationIndexChanged(int index) {
    if (index < 0 || index >= m_resolutions.size()) return;
    m_resEdit->setText(QString::number(m_resolutions[index], 'f', 2));
    m_resEdit->setEnabled(index == 0);
    // The chosen calibration becomes the custom value, so going back to entry 0 continues from it.
    if (index >= 1) m_resolutions[0] = m_resolutions[index];
}

void ObReadCalibDlg::onAccept() {
    if (m_resEdit->isEnabled()) {
        bool ok = false;
        const double v = singleByteCharSet(m_resEdit->text()).toDouble(&ok);
        // "inf" and "nan" read as numbers but are no resolution.
        m_resolutions[0] = ok && std::isfinite(v) ? v : -1.0;
    }
    // A failed conversion arrives here as -1 and keeps the dialog open, while 0 is accepted.
    if (getResolution() < 0) {
        ObMeasureHost::instance().runMessageBox(this, g_ml->value("ids_inputv"), ObMessageBox::Ok,
                                                ObMessageBox::Ok);
        return;
    }
    accept();
}
