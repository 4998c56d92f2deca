/*
 * Asks for a length and, in a calibrated view, a unit, and closes with success only for a usable
 * length. Text that cannot be read as a finite number becomes 0 in getLength, so onAccept needs a
 * single comparison to turn down unreadable, zero and negative input alike. After a refusal the
 * message appears and the dialog stays open with the text unchanged.
 */
#include "obscalebardlg.h"

#include "measure/obmeasurehost.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

ObScaleBarDlg::ObScaleBarDlg(bool calibrated, int unit, QWidget* parent)
    : QDialog(parent), m_bCalibrated(calibrated) {
    setWindowTitle(g_ml->value("ids_scalebar"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);

    m_edit = new QLineEdit(this);
    auto* row = new QHBoxLayout;
    row->addWidget(m_edit);
    if (calibrated) {
        m_unitBox = new QComboBox(this);
        // The editable box with a read-only line edit shows its text in an edit field, yet only
        // the listed units can be chosen.
        m_unitBox->setEditable(true);
        m_unitBox->lineEdit()->setReadOnly(true);
        // The entries must follow the values of eUnit, since the index is used directly as the
        // unit, both for the preselection below and in getUnit.
        m_unitBox->addItem(g_ml->value("IDD_CALIBRATE.pi"));
        m_unitBox->addItem(g_ml->value("ids_nm") + "(nm)");
        m_unitBox->addItem(g_ml->value("ids_um") + "(" + g_ml->value("ids_abbrum") + ")");
        m_unitBox->addItem(g_ml->value("ids_mm") + "(mm)");
        m_unitBox->addItem(g_ml->value("ids_cm") + "(cm)");
        m_unitBox->addItem(g_ml->value("ids_m") + "(m)");
        m_unitBox->addItem(g_ml->value("ids_in") + "(in)");
        m_unitBox->setCurrentIndex(unit);
        row->addWidget(m_unitBox);
    } else {
        row->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pi"), this));
    }

    auto* cancel = new QPushButton(g_ml->value("ids_cancel"), this);
    cancel->setObjectName("cancelButton");
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(g_ml->value("ids_ok"), this);
    ok->setObjectName("okButton");
    ok->setAutoDefault(true);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    connect(ok, &QPushButton::pressed, this, &ObScaleBarDlg::onAccept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    m_edit->setFocus();
    resize(sizeHint());
}

float ObScaleBarDlg::getLength() const {
    bool ok = false;
    const float v = singleByteCharSet(m_edit->text()).toFloat(&ok);
    // "inf" reads as a float too: an endless scale bar cannot be drawn.
    return ok && std::isfinite(v) ? v : 0.0f;
}

int ObScaleBarDlg::getUnit() const {
    // Without calibration no unit box exists, and 0 stands for pixels.
    return m_bCalibrated && m_unitBox ? m_unitBox->currentIndex() : 0;
}

void ObScaleBarDlg::onAccept() {
    // FLT_MIN is the smallest normal positive float, so the length must be truly above 0.
    if (getLength() > FLT_MIN) {
        accept();
        return;
    }
    ObMeasureHost::instance().runMessageBox(this, g_ml->value("ids_inputv"), ObMessageBox::Ok,
                                            ObMessageBox::Ok);
}
