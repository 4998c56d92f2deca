/*
 * Holds the widgets and gating shared by the exposure forms. A form has to run buildCommon before
 * the setters and enablers are used, because they dereference the widgets it creates, and
 * addDefaultsButton before enableDefBtn. User moves leave as signals, while the setters push
 * values into the same widgets; the automatic-exposure box decides whether time and gain changes
 * are reported.
 */
#include "obexppanel.h"

#include "panels/obpanelrows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

void ObExpPanel::watchSlider(QSlider* slider) {
    connect(slider, &QSlider::sliderPressed, this, &ObExpPanel::sliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &ObExpPanel::sliderReleased);
}

void ObExpPanel::buildCommon(QGridLayout* grid) {
    m_pAEBox = new QCheckBox(panelText("ids_autoe"));
    grid->addWidget(m_pAEBox, 0, 0, 1, 8, Qt::AlignLeft);

    m_pExpTimeSlider = new QSlider(Qt::Horizontal);
    m_pExpTimeSlider->setMaximumHeight(16);
    m_pExpTimeBtn = new QPushButton(QStringLiteral("10ms"));
    m_pExpTimeBtn->setFlat(true);
    m_pExpTimeBtn->setStyleSheet(QStringLiteral("QPushButton{text-align:right;background:transparent;}"
                                                "QPushButton:hover{border:1px solid light gray;}"));
    grid->addWidget(new QLabel(panelText("ids_expti")), 4, 0, Qt::AlignLeft);
    grid->addWidget(m_pExpTimeBtn, 4, 7, Qt::AlignRight);
    grid->addWidget(m_pExpTimeSlider, 5, 0, 1, 8);

    m_pGainSlider = new QSlider(Qt::Horizontal);
    m_pGainSlider->setMaximumHeight(16);
    m_pGainValue = new QLabel(QStringLiteral("1.00"));
    addSliderRows(grid, 6, new QLabel(panelText("ids_gain")), m_pGainValue, m_pGainSlider);

    // A click on the box is just passed on here; the enabled states of time and gain change when
    // setAutoExp or the enable methods are called.
    connect(m_pAEBox, &QCheckBox::stateChanged, this, &ObExpPanel::stateAEChanged);
    connect(m_pExpTimeBtn, &QPushButton::clicked, this, &ObExpPanel::valueExpTimeEdit);
    connectUserMoves(m_pExpTimeSlider, this, [this](int value) { onValueChangedExpTime(value); });
    // Unlike the time slider, this one also reacts to values set by setGainValue, which is how the
    // gain label follows them.
    connect(m_pGainSlider, &QSlider::valueChanged, this, &ObExpPanel::onValueChangedExpGain);
}

void ObExpPanel::addDefaultsButton(QLayout* vbox) {
    m_pDftBtn = new QPushButton(panelText("ids_defaults"));
    vbox->addWidget(m_pDftBtn);
    connect(m_pDftBtn, &QPushButton::clicked, this, &ObExpPanel::clickedExpDft);
}

void ObExpPanel::enableExpTime(bool enable) {
    m_pExpTimeSlider->setEnabled(enable && !m_pAEBox->isChecked());
    // Reads the state the slider has just been given, so the slider must be set first.
    m_pExpTimeBtn->setEnabled(m_pExpTimeSlider->isEnabled() && m_bExpTimeEditable);
}

void ObExpPanel::enableGain(bool enable) {
    m_bGainSupported = enable;
    m_pGainSlider->setEnabled(enable && !m_pAEBox->isChecked());
}

void ObExpPanel::enableAE(bool enable) {
    m_pAEBox->setEnabled(enable);
}

void ObExpPanel::enableDefBtn(bool enable) {
    m_pDftBtn->setEnabled(enable);
}

void ObExpPanel::setAutoExp(bool on) {
    // The box comes first because enableExpTime reads it: with the old tick still in place,
    // switching automatic exposure off would leave the time slider disabled.
    m_pAEBox->setChecked(on);
    enableExpTime(!on);
    // A camera without gain keeps its slider disabled whatever the automatic exposure.
    m_pGainSlider->setEnabled(m_bGainSupported && !on);
    enableTarget(on);
}

bool ObExpPanel::isAutoExp() {
    return m_pAEBox->isChecked();
}

void ObExpPanel::setGainValue(int value, int min, int max) {
    // The range goes first because a slider clamps its value: at the default 0 to 99, a gain of
    // 300 would stop at 99. Two zeros keep the present range.
    if (min || max) m_pGainSlider->setRange(min, max);
    m_pGainSlider->setValue(value);
}

void ObExpPanel::setExpTimeValue(int position, int min, int max) {
    if (min || max) m_pExpTimeSlider->setRange(min, max);
    // With the slider at 500, 501 is ignored and 502 moves it. The subtraction is done in 64 bits
    // so that distant positions cannot overflow.
    if (qAbs(static_cast<long long>(position) - m_pExpTimeSlider->value()) > 1)
        m_pExpTimeSlider->setValue(position);
}

int ObExpPanel::getExpSliderPos() {
    return m_pExpTimeSlider->sliderPosition();
}

int ObExpPanel::getGainSliderPos() {
    return m_pGainSlider->sliderPosition();
}

void ObExpPanel::onValueChangedExpTime(int value) {
    // Called for the user's moves only (drag, keys, wheel, groove clicks): a time the program shows is
    // not sent back. The hub formats the label (it knows the step).
    if (!m_pAEBox->isChecked()) emit valueExpTimeChanged(value);
}

void ObExpPanel::onValueChangedExpGain(int value) {
    if (!m_pAEBox->isChecked()) emit valueExpGainChanged(value);
    // Outside the check, so the label keeps up while automatic exposure is on.
    setGainLabel(value);
}
