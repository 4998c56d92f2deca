/*
 * Turns a pixel length and a typed physical length into pixels per metre and hands the result out
 * by signal. A new line length, typed length or unit leads to updateRes, which recomputes
 * m_resolution and shows it with two decimals. updateOk reads that shown text back when a length
 * or the magnification changes. Every way out passes through QDialog::finished into onFinished,
 * which emits the record and sets m_finished so that OK and Apply do nothing afterwards.
 */
#include "obcalibrationdlg.h"

#include "measure/obmeasurehost.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Text that does not parse counts as 0, so an unreadable actual length gives inf or nan and keeps
// OK disabled.
double readNumber(const QString& text) {
    bool ok = false;
    const double v = singleByteCharSet(text).toDouble(&ok);
    return ok ? v : 0.0;
}

// Only a finite resolution above 0 makes a usable calibration: 0 (no line yet), "nan" (0/0), "inf"
// (an actual length of 0) and negative lengths would turn every later measurement into nonsense.
bool usable(double resolution) {
    return std::isfinite(resolution) && resolution > 0;
}

QString fixed2(double v) {
    if (std::isinf(v)) return QStringLiteral("inf");
    if (std::isnan(v)) return QStringLiteral("nan");
    return QString::number(v, 'f', 2);
}

} // namespace

ObCalibrationDlg::ObCalibrationDlg(const QList<Calibration>& calibrations, bool apply, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(g_ml->value("ids_calibrate"));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint) |
                   Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    for (const Calibration& c : calibrations) m_names << c.name;
    initPanel(apply);
    // Filling the box selected its first entry. Clearing it here, after initPanel has connected
    // the signals, sends the empty text through onMagnificationEditChanged, which disables OK from
    // the start.
    m_magBox->setCurrentIndex(-1);
    m_magBox->setEditText(QString());
    m_magBox->setFocus();
    resize(sizeHint());
    connect(this, &QDialog::finished, this, &ObCalibrationDlg::onFinished);
}

void ObCalibrationDlg::initPanel(bool apply) {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    m_magBox = new QComboBox(this);
    m_magBox->setEditable(true);
    m_magBox->addItems({"4X", "10X", "20X", "40X", "100X"});
    m_actualEdit = new QLineEdit(this);
    m_unitBox = new QComboBox(this);
    m_unitBox->addItem(g_ml->value("ids_nm") + " (nm)");
    m_unitBox->addItem(g_ml->value("ids_um") + " (" + g_ml->value("ids_abbrum") + ")");
    m_unitBox->addItem(g_ml->value("ids_mm") + " (mm)");
    m_unitBox->addItem(g_ml->value("ids_cm") + " (cm)");
    m_unitBox->addItem(g_ml->value("ids_m") + " (m)");
    m_unitBox->addItem(g_ml->value("ids_in") + " (in)");
    m_unitBox->setEditable(true);
    m_unitBox->lineEdit()->setReadOnly(true);
    m_unitBox->setCurrentIndex(0);
    m_pixelEdit = new QLineEdit(this);
    m_pixelEdit->setEnabled(false);
    m_resEdit = new QLineEdit(this);
    m_resEdit->setEnabled(false);
    grid->addWidget(new QLabel(g_ml->value("ids_beilv"), this), 0, 0);
    grid->addWidget(m_magBox, 0, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.ac"), this), 1, 0);
    grid->addWidget(m_actualEdit, 1, 1);
    grid->addWidget(m_unitBox, 1, 2);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pi"), this), 2, 0);
    grid->addWidget(m_pixelEdit, 2, 1);
    grid->addWidget(new QLabel(g_ml->value("ids_res"), this), 3, 0);
    grid->addWidget(m_resEdit, 3, 1);
    grid->addWidget(new QLabel(g_ml->value("IDD_CALIBRATE.pm"), this), 3, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelBtn = new QPushButton(g_ml->value("ids_cancel"), this);
    m_okBtn = new QPushButton(g_ml->value("ids_ok"), this);
    m_okBtn->setAutoDefault(true);
    m_okBtn->setDefault(true);
    buttons->addWidget(m_cancelBtn);
    buttons->addWidget(m_okBtn);
    if (apply) {
        m_applyBtn = new QPushButton(g_ml->value("ids_apply"), this);
        buttons->addWidget(m_applyBtn);
        connect(m_applyBtn, &QPushButton::clicked, this, &ObCalibrationDlg::onApply);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_okBtn, &QPushButton::clicked, this, &ObCalibrationDlg::onOk);
    // Connected after the boxes are filled: adding entries changes the magnification text, and
    // updateOk would then use m_resEdit and m_okBtn before they exist.
    connect(m_magBox, &QComboBox::editTextChanged, this, &ObCalibrationDlg::onMagnificationEditChanged);
    connect(m_unitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObCalibrationDlg::onCurUnitIndexChanged);
    connect(m_actualEdit, &QLineEdit::textChanged, this, &ObCalibrationDlg::onActualLengthEditTextChanged);
}

// The factors are units per metre in the order of the unit box, so the two must change together.
// 200 pixels over 50 micrometres give 200 / 50 * 1e6 = 4,000,000 pixels per metre. An index
// outside 0 to 5 counts as metres.
double ObCalibrationDlg::resolutionOf(double pixels, double actual, int unitIndex) {
    static const double kFactors[] = {1e9, 1e6, 1000.0, 100.0, 1.0, 1.0 / 0.0254};
    const double f = unitIndex >= 0 && unitIndex < 6 ? kFactors[unitIndex] : 1.0;
    return pixels / actual * f;
}

void ObCalibrationDlg::updateRes(double actual) {
    const double p = readNumber(m_pixelEdit->text());
    m_resolution = resolutionOf(p, actual, m_unitBox->currentIndex());
    m_resEdit->setText(fixed2(m_resolution));
}

// The check uses the rounded text, not m_resolution: 0.004 pixels per metre is shown as 0.00 and
// leaves OK disabled.
void ObCalibrationDlg::updateOk() {
    bool ok = false;
    const double r = m_resEdit->text().toDouble(&ok);
    m_okBtn->setEnabled(!m_actual.isEmpty() && !m_magBox->currentText().isEmpty() && ok && usable(r));
}

// Changes of up to 1e-6 pixels are ignored. updateRes takes the length back from the field, so
// 123.456 enters the resolution as 123.46.
void ObCalibrationDlg::onLengthChanged(double length) {
    if (std::abs(m_pixels - length) <= 1e-6) return;
    m_pixels = length;
    m_pixelEdit->setText(QString::number(length, 'f', 2));
    onActualLengthEditTextChanged(m_actualEdit->text());
}

void ObCalibrationDlg::onActualLengthEditTextChanged(QString text) {
    m_actual = text;
    if (!text.isEmpty())
        updateRes(readNumber(text));
    else
        m_resEdit->clear();
    updateOk();
}

void ObCalibrationDlg::onCurUnitIndexChanged(int) {
    if (!m_actual.isEmpty()) updateRes(readNumber(m_actual));
}

void ObCalibrationDlg::onMagnificationEditChanged(QString text) {
    m_magnification = text;
    updateOk();
}

void ObCalibrationDlg::onOk(bool) {
    if (m_finished) return;
    // The names were copied at construction and compare case-sensitively, so "4x" is accepted
    // beside "4X". On a duplicate the dialog stays open for another name.
    if (m_names.contains(m_magnification)) {
        // The name goes in as text, never as a format.
        QString message = g_ml->value("ids_calibratedlgmagnificationexists");
        message.replace(QStringLiteral("%s"), m_magnification);
        ObMeasureHost::instance().runMessageBox(this, message, ObMessageBox::Ok, ObMessageBox::Ok);
        return;
    }
    accept();
}

void ObCalibrationDlg::onFinished(int result) {
    // One end only: a dialog ended from outside (its image went) may still be clicked until it is gone.
    if (m_finished) return;
    // Set before the emit, so a slot that calls back into this dialog finds it already ended.
    m_finished = true;
    Calibration c;
    c.resolution = 1.0;
    if (result == QDialog::Accepted) {
        c.name = m_magnification;
        c.resolution = m_resolution;
        // The unit box counts from 0 while its first entry becomes eUnit(1), so the entries have
        // to keep the order of the enum.
        c.unit = eUnit(m_unitBox->currentIndex() + 1);
    }
    emit calibrationComplete(c);
}

// Apply stays clickable (it may be used again once the length is corrected), but never hands on a
// resolution that OK would refuse.
void ObCalibrationDlg::onApply() {
    if (m_finished || !usable(m_resolution)) return;
    emit calibrationApply(m_resolution);
}
