/*
 * Builds the white balance controls, a temperature and a tint slider with value labels plus two
 * buttons, and links them to the signals of ObWBPanel. A slider change is emitted first and then
 * written to its label, while the button clicks are passed straight on. The remaining methods let
 * the owner enable the controls, place the sliders and read them back.
 */
#include "obtwbpanel.h"

#include "panels/obpanelrows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// m_pParent has to be set before initPanel builds the panel, since initNavBar hands it to
// makeNavBar.
ObTWBPanel::ObTWBPanel(QWidget* parent) : ObWBPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObTWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObTWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    // addRow returns the slider and delivers its value label through the last argument, so both
    // pointers are set before the slots that use them are connected below.
    m_pTempSlider = addRow(grid, 1, "IDD_CAMERAWB.tem", 2000, 15000, 6503, &m_pTempValue);
    m_pTintSlider = addRow(grid, 3, "IDD_CAMERAWB.tint", 200, 2500, 1000, &m_pTintValue);
    vbox->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_pPushBtn = new QPushButton(panelText("ids_whitebalance"));
    m_pDftBtn = new QPushButton(panelText("ids_defaults"));
    buttons->addWidget(m_pPushBtn);
    buttons->addWidget(m_pDftBtn);
    vbox->addLayout(buttons);
    auto* tip = new QLabel(panelText("IDD_CAMERAWB.com"));
    tip->setWordWrap(true);
    vbox->addWidget(tip);
    m_pGroupBox->setLayout(vbox);
    connect(m_pTempSlider, &QSlider::valueChanged, this, &ObTWBPanel::onValueChangedWBTemp);
    connect(m_pTintSlider, &QSlider::valueChanged, this, &ObTWBPanel::onValueChangedWBTint);
    connect(m_pPushBtn, &QPushButton::clicked, this, &ObWBPanel::clickedWB);
    connect(m_pDftBtn, &QPushButton::clicked, this, &ObWBPanel::clickedWBDft);
}

void ObTWBPanel::enableTemp(bool enable) {
    m_pTempSlider->setEnabled(enable);
}

void ObTWBPanel::enableTint(bool enable) {
    m_pTintSlider->setEnabled(enable);
}

void ObTWBPanel::enableBtns(bool enable) {
    m_pPushBtn->setEnabled(enable);
    m_pDftBtn->setEnabled(enable);
}

void ObTWBPanel::setTempValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pTempSlider, position, min, max);
}

void ObTWBPanel::setTintValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pTintSlider, position, min, max);
}

int ObTWBPanel::getTempSliderPos() {
    return m_pTempSlider->sliderPosition();
}

int ObTWBPanel::getTintSliderPos() {
    return m_pTintSlider->sliderPosition();
}

// Changes the text only and leaves the slider alone, so calling it from the slider's own slot
// cannot start a loop.
void ObTWBPanel::setTempLabel(int value) {
    m_pTempValue->setText(QString::number(value));
}

void ObTWBPanel::SetTintLabel(int value) {
    m_pTintValue->setText(QString::number(value));
}

// Because the label is written after the signal, it ends up showing the slider's value even if a
// directly connected receiver has set other text meanwhile.
void ObTWBPanel::onValueChangedWBTemp(int value) {
    emit valueWBTempChanged(value);
    setTempLabel(value);
}

void ObTWBPanel::onValueChangedWBTint(int value) {
    emit valueWBTintChanged(value);
    SetTintLabel(value);
}
