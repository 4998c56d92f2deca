/*
 * Adds an exposure-target row to the common rows of ObExpPanel and formats the time and gain
 * labels. The target counts only under automatic exposure: both enableTarget and the change
 * handler look at m_pAEBox before they act.
 */
#include "obnexppanel.h"

#include "panels/obpanelrows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

ObNExpPanel::ObNExpPanel(QWidget* parent) : ObExpPanel(parent), m_pParent(parent) {
    m_bExpTimeInMs = false;
    initPanel();
}

void ObNExpPanel::initNavBar() {
    makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent);
}

void ObNExpPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;
    buildCommon(grid);
    m_pTargetSlider = makeValueSlider(16, 220, 120);
    // Repeats the slider's starting value, because the label is rewritten only when a change is
    // reported.
    m_pTargetValue = new QLabel(QStringLiteral("120"));
    addSliderRows(grid, 2, new QLabel(panelText("ids_expta")), m_pTargetValue, m_pTargetSlider);
    vbox->addLayout(grid);
    addDefaultsButton(vbox);
    m_pGroupBox->setLayout(vbox);
    connect(m_pTargetSlider, &QSlider::valueChanged, this, &ObNExpPanel::onValueChangedAETgt);
    watchSlider(m_pTargetSlider);
    watchSlider(m_pExpTimeSlider);
    watchSlider(m_pGainSlider);
    connect(m_pExpTimeSlider, &QSlider::sliderReleased, this, &ObExpPanel::expTimeSliderReleased);
}

void ObNExpPanel::enableTarget(bool enable) {
    // The box is read only at this moment, so the call has to be repeated after the box changes.
    m_pTargetSlider->setEnabled(enable && m_pAEBox->isChecked());
}

void ObNExpPanel::setTargetValue(int value, int min, int max) {
    // Range before value, or the slider would clamp the new value to its old bounds.
    if (min || max) m_pTargetSlider->setRange(min, max);
    m_pTargetSlider->setValue(value);
}

void ObNExpPanel::setTargetLabel(int value) {
    m_pTargetValue->setText(QString::number(value));
}

void ObNExpPanel::setExpTimeLabel(unsigned int time) {
    // The ULL factor widens the product: 5,000,000 ms gives 5,000,000,000 us, more than 32 bits
    // can hold.
    const unsigned long long us = m_bExpTimeInMs ? time * 1000ULL : time;
    m_pExpTimeBtn->setText(expTimeText(us));
}

void ObNExpPanel::setGainLabel(int gain) {
    // The gain comes in hundredths: 150 is shown as 1.50.
    m_pGainValue->setText(QStringLiteral("%1").arg(gain / 100.0, 2, 'f', 2));
}

void ObNExpPanel::onValueChangedAETgt(int value) {
    // With automatic exposure off the move is not reported, yet the label still follows the
    // slider.
    if (m_pAEBox->isChecked()) emit valueAETgtChanged(value);
    setTargetLabel(value);
}
