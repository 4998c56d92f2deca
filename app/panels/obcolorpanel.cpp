/*
 * Shows five image adjustments as sliders with value labels and passes changes both ways. An
 * unblocked slider change runs its onValueChanged slot, which emits the value and rewrites the
 * label. Values from outside come in through setters that use setQuiet, so they do not echo back
 * as a change. The widgets are created in initGroupBox, which must have run before a setter or
 * enable method is called.
 */
#include "obcolorpanel.h"

#include "panels/obpanelrows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

ObColorPanel::ObColorPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObColorPanel::initNavBar() {
    makeNavBar(":/images/color.png", "ids_coloradjust", m_pParent);
}

void ObColorPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;

    struct Row {
        const char* caption;
        int min, max, value;
        const char* text;
        QSlider** slider;
        QLabel** label;
        void (ObColorPanel::*slot)(int);
    };
    // The ranges here hold until a setter brings others. Gamma is kept in hundredths, so 20 to 180
    // reads 0.20 to 1.80.
    const Row rows[] = {
        {"ids_hue", -180, 180, 0, "0", &m_pHueSlider, &m_pHueValue, &ObColorPanel::onValueChangedHue},
        {"ids_sat", 0, 255, 128, "128", &m_pSatSlider, &m_pSatValue, &ObColorPanel::onValueChangedSat},
        {"ids_bri", -255, 255, 0, "0", &m_pBriSlider, &m_pBriValue, &ObColorPanel::onValueChangedBri},
        {"ids_con", -255, 255, 0, "0", &m_pConSlider, &m_pConValue, &ObColorPanel::onValueChangedContrast},
        {"ids_gamma", 20, 180, 100, "1.00", &m_pGamSlider, &m_pGamValue, &ObColorPanel::onValueChangedGamma},
    };
    int i = 0;
    for (const Row& r : rows) {
        *r.slider = makeValueSlider(r.min, r.max, r.value);
        *r.label = new QLabel(QString::fromLatin1(r.text));
        // Two grid rows are set aside per entry: hue (i = 0) starts at row 1, gamma (i = 4) at row
        // 9.
        addSliderRows(grid, 2 * i + 1, new QLabel(panelText(r.caption)), *r.label, *r.slider);
        // Connected after the slider has its start value, so building the panel reports no change.
        connect(*r.slider, &QSlider::valueChanged, this, r.slot);
        connect(*r.slider, &QSlider::sliderPressed, this, &ObColorPanel::sliderPressed);
        connect(*r.slider, &QSlider::sliderReleased, this, &ObColorPanel::sliderReleased);
        ++i;
    }
    vbox->addLayout(grid);
    auto* dft = new QPushButton(panelText("ids_defaults"));
    vbox->addWidget(dft);
    // Only the click is passed on; the sliders stay where they are until new values arrive from
    // outside.
    connect(dft, &QPushButton::clicked, this, &ObColorPanel::clickedColorDft);
    m_pGroupBox->setLayout(vbox);
}

// This stops the user's input only: setHueValue still moves a disabled slider.
void ObColorPanel::enableHue(bool enable) {
    m_pHueSlider->setEnabled(enable);
}
void ObColorPanel::enableSat(bool enable) {
    m_pSatSlider->setEnabled(enable);
}
void ObColorPanel::enableBri(bool enable) {
    m_pBriSlider->setEnabled(enable);
}
void ObColorPanel::enableCont(bool enable) {
    m_pConSlider->setEnabled(enable);
}
void ObColorPanel::enableGamma(bool enable) {
    m_pGamSlider->setEnabled(enable);
}

// The range goes first because setValue holds the value to the current range. Negative numbers
// survive the unsigned parameters: -180 arrives as 4294967116 and the cast gives -180 again. The
// earlier blocking state is restored rather than cleared, so a caller's own block stays in force.
void ObColorPanel::setQuiet(QSlider* slider, unsigned value, unsigned min, unsigned max) {
    const bool was = slider->blockSignals(true);
    if (min || max) slider->setRange(static_cast<int>(min), static_cast<int>(max));
    slider->setValue(static_cast<int>(value));
    slider->blockSignals(was);
}

// The label is written separately, since the blocked slider does not run onValueChangedHue.
void ObColorPanel::setHueValue(unsigned value, unsigned min, unsigned max) {
    setQuiet(m_pHueSlider, value, min, max);
    SetHueLabel(static_cast<int>(value));
}
void ObColorPanel::setSatValue(unsigned value, unsigned min, unsigned max) {
    setQuiet(m_pSatSlider, value, min, max);
    SetSatLabel(static_cast<int>(value));
}
void ObColorPanel::setBriValue(unsigned value, unsigned min, unsigned max) {
    setQuiet(m_pBriSlider, value, min, max);
    SetBriLabel(static_cast<int>(value));
}
void ObColorPanel::setContValue(unsigned value, unsigned min, unsigned max) {
    setQuiet(m_pConSlider, value, min, max);
    SetContLabel(static_cast<int>(value));
}
void ObColorPanel::setGammaValue(unsigned value, unsigned min, unsigned max) {
    setQuiet(m_pGamSlider, value, min, max);
    SetGammaLabel(static_cast<int>(value));
}

void ObColorPanel::SetHueLabel(int value) {
    m_pHueValue->setText(QString::number(value));
}
void ObColorPanel::SetSatLabel(int value) {
    m_pSatValue->setText(QString::number(value));
}
void ObColorPanel::SetBriLabel(int value) {
    m_pBriValue->setText(QString::number(value));
}
void ObColorPanel::SetContLabel(int value) {
    m_pConValue->setText(QString::number(value));
}
// 85 gives "0.85"; dividing by the integer 100 would cut it to 0.
void ObColorPanel::SetGammaLabel(int value) {
    m_pGamValue->setText(QString::number(value / 100.0, 'f', 2));
}

void ObColorPanel::onValueChangedHue(int value) {
    emit valueHueChanged(value);
    SetHueLabel(value);
}
void ObColorPanel::onValueChangedSat(int value) {
    emit valueSatChanged(value);
    SetSatLabel(value);
}
void ObColorPanel::onValueChangedBri(int value) {
    emit valueBriChanged(value);
    SetBriLabel(value);
}
void ObColorPanel::onValueChangedContrast(int value) {
    emit valueConChanged(value);
    SetContLabel(value);
}
void ObColorPanel::onValueChangedGamma(int value) {
    emit valueGamChanged(value);
    SetGammaLabel(value);
}
