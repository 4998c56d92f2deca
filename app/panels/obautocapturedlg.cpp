/*
 * Collects the settings of an automatic capture run and reduces the mode part to an interval and a
 * count. The radio buttons and the check box enable or disable their number box, and
 * captureInterval and captureCount read that enabled state to choose between the number and 0.
 * setCapture works the other way through the same signals, so it relies on the connections made in
 * the constructor.
 */
#include "obautocapturedlg.h"

#include "panels/obsavepanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}
} // namespace

ObAutoCaptureDlg::ObAutoCaptureDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(text("IDD_AUTO.tl"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    auto* column = new QVBoxLayout(this);
    auto* pageBox = new QGroupBox;
    auto* pageRow = new QHBoxLayout(pageBox);
    m_pSavePage = new ObSavePanel(false, pageBox);
    pageRow->addWidget(m_pSavePage);
    column->addWidget(pageBox);

    auto* modeBox = new QGroupBox(text("IDD_AUTO.cm"));
    auto* grid = new QGridLayout(modeBox);
    m_pEveryFrame = new QRadioButton(text("IDD_AUTO.ef"));
    m_pInterval = new QRadioButton(text("IDD_AUTO.time"));
    // This and the checked count option match the enabled state of a new spin box, so no slot has
    // to run before the connections are made.
    m_pInterval->setChecked(true);
    m_pIntervalBox = new QSpinBox;
    m_pIntervalBox->setRange(1, 3600);
    m_pIntervalBox->setValue(5);
    m_pCountCheck = new QCheckBox(text("IDD_AUTO.tt"));
    m_pCountCheck->setChecked(true);
    m_pCountBox = new QSpinBox;
    m_pCountBox->setRange(1, 9999);
    m_pCountBox->setValue(10);
    grid->addWidget(m_pEveryFrame, 0, 0);
    grid->addWidget(m_pInterval, 1, 0);
    grid->addWidget(m_pIntervalBox, 1, 1);
    grid->addWidget(m_pCountCheck, 2, 0);
    grid->addWidget(m_pCountBox, 2, 1);
    column->addWidget(modeBox);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    auto* cancel = new QPushButton(text("ids_cancel"));
    auto* ok = new QPushButton(text("ids_ok"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    // A change of choice toggles both buttons and calls the slot twice, which does no harm as it
    // reads m_pInterval afresh.
    connect(m_pEveryFrame, &QRadioButton::toggled, this, [this] { capRadioToggled(); });
    connect(m_pInterval, &QRadioButton::toggled, this, [this] { capRadioToggled(); });
    connect(m_pCountCheck, &QCheckBox::toggled, this, [this](bool on) { capNumCkbToggled(on); });
    setFixedSize(sizeHint());
}

void ObAutoCaptureDlg::capRadioToggled() {
    m_pIntervalBox->setEnabled(m_pInterval->isChecked());
}

void ObAutoCaptureDlg::capNumCkbToggled(bool checked) {
    m_pCountBox->setEnabled(checked);
}

int ObAutoCaptureDlg::captureInterval() const {
    // isEnabled is also false while a parent is disabled, so disabling the dialog would make both
    // getters return 0.
    return m_pIntervalBox->isEnabled() ? m_pIntervalBox->value() : 0;
}

int ObAutoCaptureDlg::captureCount() const {
    return m_pCountBox->isEnabled() ? m_pCountBox->value() : 0;
}

// setCapture(30, 0) selects the interval button with 30 and unchecks the count, so the getters
// return 30 and 0. Numbers above a box's range are clamped: an interval of 7200 becomes 3600.
void ObAutoCaptureDlg::setCapture(int interval, int count) {
    if (interval > 0) {
        m_pIntervalBox->setValue(interval);
        m_pInterval->setChecked(true);
    } else {
        m_pEveryFrame->setChecked(true);
    }
    // A count of 0 would be clamped to 1 and overwrite the kept number.
    if (count > 0) m_pCountBox->setValue(count);
    m_pCountCheck->setChecked(count > 0);
}
