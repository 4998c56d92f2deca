/*
 * Offers automatic white balance, a colour temperature slider and a defaults button. User input
 * leaves as signals, and the setters bring outside state in. Automatic mode locks the manual
 * temperature and tint, but that happens in setAutoWB and not in the check box's slot, which only
 * emits.
 */
#include "obawbpanel.h"

#include "panels/obpanelrows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ObAWBPanel::ObAWBPanel(QWidget* parent) : ObWBPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObAWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObAWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    m_pAutoBox = new QCheckBox(panelText("ids_auto"));
    // Stays disabled until enableAWB(true) is called.
    m_pAutoBox->setEnabled(false);
    grid->addWidget(m_pAutoBox, 0, 0, 1, 8, Qt::AlignLeft);
    m_pTempSlider = addRow(grid, 1, "IDD_CAMERAWB.tem", 2000, 15000, 6503, &m_pTempValue);
    vbox->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_pDftBtn = new QPushButton(panelText("ids_defaults"));
    buttons->addWidget(m_pDftBtn);
    vbox->addLayout(buttons);
    m_pGroupBox->setLayout(vbox);
    connect(m_pAutoBox, &QCheckBox::stateChanged, this, &ObAWBPanel::onStateChangedAWB);
    connect(m_pTempSlider, &QSlider::valueChanged, this, &ObAWBPanel::onValueChangedWBTemp);
    connect(m_pDftBtn, &QPushButton::clicked, this, &ObWBPanel::clickedWBDft);
}

void ObAWBPanel::enableTemp(bool enable) {
    m_pTempSlider->setEnabled(enable);
}

void ObAWBPanel::enableAWB(bool enable) {
    m_pAutoBox->setEnabled(enable);
}

void ObAWBPanel::enableBtns(bool enable) {
    m_pDftBtn->setEnabled(enable);
}

void ObAWBPanel::setAutoWB(int value) {
    // If this changes the check it emits stateAutoWBChanged, the same as a user's click.
    m_pAutoBox->setChecked(value != 0);
    enableTemp(value == 0);
    enableTint(value == 0);
}

void ObAWBPanel::setTempValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pTempSlider, position, min, max);
}

bool ObAWBPanel::isAutoWB() {
    return m_pAutoBox->isChecked();
}

int ObAWBPanel::getTempSliderPos() {
    // sliderPosition follows the handle during a drag even where tracking is off and value() lags
    // behind.
    return m_pTempSlider->sliderPosition();
}

void ObAWBPanel::setTempLabel(int value) {
    m_pTempValue->setText(QString::number(value));
}

void ObAWBPanel::onStateChangedAWB(int state) {
    // Qt::Checked is 2, so the state is reduced to 1 or 0 before it is reported.
    emit stateAutoWBChanged(state != 0 ? 1 : 0);
}

void ObAWBPanel::onValueChangedWBTemp(int value) {
    // Directly connected listeners run before the label is written, so the label ends on value
    // even if one of them calls setTempLabel.
    emit valueWBTempChanged(value);
    setTempLabel(value);
}
