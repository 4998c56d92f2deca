/*
 * The three mode buttons decide whether the colour gains can be moved. setAutoWB() turns a mode
 * into a checked button and enabled or disabled sliders; a click goes through it first and is then
 * reported, while a call from the program stays silent. Slider changes are reported with their
 * value and then shown in the colour's label.
 */
#include "obroiwbpanel.h"

#include "panels/obpanelrows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ObROIWBPanel::ObROIWBPanel(QWidget* parent) : ObWBPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObROIWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObROIWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    // Exclusive as siblings of one parent; no group, so none is checked at first.
    m_pGlAuto = new QRadioButton(panelText("ids_glauto"));
    m_pManual = new QRadioButton(panelText("ids_mau"));
    m_pRoi = new QRadioButton(panelText("ids_roi"));
    for (QRadioButton* b : {m_pGlAuto, m_pManual, m_pRoi}) {
        vbox->addWidget(b, 1, Qt::AlignLeft);
        // clicked, unlike toggled, is not raised by setChecked(), so setAutoWB() does not re-enter
        // the handler.
        connect(b, &QRadioButton::clicked, this, &ObROIWBPanel::onWBRadioClicked);
    }
    auto* grid = new QGridLayout;
    m_pRSlider = addRow(grid, 0, "ids_red", -127, 127, -101, &m_pRValue);
    m_pGSlider = addRow(grid, 2, "ids_green", -127, 127, -112, &m_pGValue);
    m_pBSlider = addRow(grid, 4, "ids_blue", -127, 127, -95, &m_pBValue);
    vbox->addLayout(grid);
    m_pDftBtn = new QPushButton(panelText("ids_defaults"));
    vbox->addWidget(m_pDftBtn);
    // setLayout() gives the widgets placed so far the content box as parent, which is what makes
    // the three radio buttons siblings.
    m_pGroupBox->setLayout(vbox);
    connect(m_pRSlider, &QSlider::valueChanged, this, &ObROIWBPanel::onWBRValueChanged);
    connect(m_pGSlider, &QSlider::valueChanged, this, &ObROIWBPanel::onWBGValueChanged);
    connect(m_pBSlider, &QSlider::valueChanged, this, &ObROIWBPanel::onWBBValueChanged);
    connect(m_pDftBtn, &QPushButton::clicked, this, &ObWBPanel::clickedWBDft);
}

void ObROIWBPanel::enableBtnDft(bool enable) {
    m_pDftBtn->setEnabled(enable);
}

// Sets the slider whatever the mode is; the next setAutoWB() sets it again by the mode.
void ObROIWBPanel::enableWBR(bool enable) {
    m_pRSlider->setEnabled(enable);
}

void ObROIWBPanel::enableWBG(bool enable) {
    m_pGSlider->setEnabled(enable);
}

void ObROIWBPanel::enableWBB(bool enable) {
    m_pBSlider->setEnabled(enable);
}

void ObROIWBPanel::enableWBMode(bool enable) {
    for (QRadioButton* b : {m_pGlAuto, m_pManual, m_pRoi}) b->setEnabled(enable);
}

void ObROIWBPanel::setAutoWB(int mode) {
    QRadioButton* b = mode == 0 ? m_pManual : mode == 2 ? m_pRoi : m_pGlAuto;
    b->setChecked(true);
    enableWBR(mode == 0);
    enableWBG(mode == 0);
    enableWBB(mode == 0);
}

void ObROIWBPanel::setWBRValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pRSlider, position, min, max);
}

void ObROIWBPanel::setWBGValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pGSlider, position, min, max);
}

void ObROIWBPanel::setWBBValue(unsigned position, unsigned min, unsigned max) {
    setSlider(m_pBSlider, position, min, max);
}

bool ObROIWBPanel::isManual() {
    return m_pManual->isChecked();
}

bool ObROIWBPanel::isRoi() {
    return m_pRoi->isChecked();
}

int ObROIWBPanel::getWBRSliderPos() {
    return m_pRSlider->sliderPosition();
}

int ObROIWBPanel::getWBGSliderPos() {
    return m_pGSlider->sliderPosition();
}

int ObROIWBPanel::getWBBSliderPos() {
    return m_pBSlider->sliderPosition();
}

void ObROIWBPanel::setWBRLabel(int value) {
    m_pRValue->setText(QString::number(value));
}

void ObROIWBPanel::setWBGLabel(int value) {
    m_pGValue->setText(QString::number(value));
}

void ObROIWBPanel::setWBBLabel(int value) {
    m_pBValue->setText(QString::number(value));
}

void ObROIWBPanel::onWBRadioClicked() {
    const QObject* s = sender();
    // The fallback 0 stands for the manual button; a direct call has no sender and would also
    // count as manual. Clicking a button that is already checked reports its mode once more.
    const int mode = s == m_pGlAuto ? 1 : s == m_pRoi ? 2 : 0;
    // Before the signal, so that a directly connected receiver finds the sliders already matching
    // the mode and can still change them.
    setAutoWB(mode);
    emit stateAutoWBChanged(mode);
}

// valueChanged also follows a setValue() made by the program, so such a gain is reported too
// unless the slider's signals are blocked.
void ObROIWBPanel::onWBRValueChanged(int value) {
    emit valueWBRChanged(value);
    setWBRLabel(value);
}

void ObROIWBPanel::onWBGValueChanged(int value) {
    emit valueWBGChanged(value);
    setWBGLabel(value);
}

void ObROIWBPanel::onWBBValueChanged(int value) {
    emit valueWBBChanged(value);
    setWBBLabel(value);
}
