/*
 * Builds four identical slider rows, one per channel, and keeps their sliders, value labels and
 * captions in three arrays that share the channel index. A slider change runs the channel's slot,
 * which emits the panel's signal and then writes the number into the label. The slider setters
 * take the same path, because they only move the slider; the label setters touch the text alone.
 * The two show methods choose between the three colour rows and the grey one, and hidden rows keep
 * their values.
 */
#include "obbbpanel.h"

#include "panels/obpanelrows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
// These values index the arrays of sliders, labels and captions, so their order must match both
// tables in initGroupBox.
enum { kRed, kGreen, kBlue, kGray };
} // namespace

// Virtual calls made from this constructor's body reach the overrides of this class, which they
// would not do from the base constructor.
ObBBPanel::ObBBPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBBPanel::initNavBar() {
    makeNavBar(":/images/bb.png", "ids_blackbalance", m_pParent);
}

void ObBBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;
    const char* const captions[4] = {"ids_red", "ids_green", "ids_blue", "ids_gray"};
    void (ObBBPanel::*const handlers[4])(int) = {
        &ObBBPanel::onValueChangedBBRed, &ObBBPanel::onValueChangedBBGreen, &ObBBPanel::onValueChangedBBBlue,
        &ObBBPanel::onValueChangedBBGray};
    for (int i = 0; i < 4; ++i) {
        // No range of its own: the hub sets 0 .. 2^bits - 1 for the camera's bit depth.
        m_sliders[i] = new QSlider(Qt::Horizontal);
        m_sliders[i]->setMaximumHeight(16);
        m_values[i] = new QLabel(QStringLiteral("0"));
        m_captions[i] = new QLabel(panelText(captions[i]));
        // Each channel starts two grid rows after the one before it: red at 1, green at 3, blue at
        // 5 and grey at 7.
        addSliderRows(grid, 2 * i + 1, m_captions[i], m_values[i], m_sliders[i]);
        connect(m_sliders[i], &QSlider::valueChanged, this, handlers[i]);
    }
    vbox->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* once = new QPushButton(panelText("ids_blackbalance"));
    auto* dft = new QPushButton(panelText("ids_defaults"));
    buttons->addWidget(once);
    buttons->addWidget(dft);
    vbox->addLayout(buttons);
    m_pGroupBox->setLayout(vbox);
    // Neither button is checkable, so a click passes false as the checked argument.
    connect(once, &QPushButton::clicked, this, &ObBBPanel::clickedBB);
    connect(dft, &QPushButton::clicked, this, &ObBBPanel::clickedBBDft);
}

void ObBBPanel::hideStatusChanged() {
    emit bbPanelHideStatusChanged(2);
}

void ObBBPanel::setBBRedLabel(int value) {
    m_values[kRed]->setText(QString::number(value));
}
void ObBBPanel::setBBGreenLabel(int value) {
    m_values[kGreen]->setText(QString::number(value));
}
void ObBBPanel::setBBBlueLabel(int value) {
    m_values[kBlue]->setText(QString::number(value));
}
void ObBBPanel::setBBGrayLabel(int value) {
    m_values[kGray]->setText(QString::number(value));
}

// The slider clamps the value to its range and reports only a real change, so the range has to be
// set first. With a range of 0 to 255, a value of 300 becomes 255, and setting 255 again runs no
// slot.
void ObBBPanel::SetBBRedSliderVal(int value) {
    m_sliders[kRed]->setValue(value);
}
void ObBBPanel::SetBBGreenSliderVal(int value) {
    m_sliders[kGreen]->setValue(value);
}
void ObBBPanel::SetBBBlueSliderVal(int value) {
    m_sliders[kBlue]->setValue(value);
}
void ObBBPanel::SetBBGraySliderVal(int value) {
    m_sliders[kGray]->setValue(value);
}

int ObBBPanel::GetBBRedSliderVal() const {
    return m_sliders[kRed]->value();
}
int ObBBPanel::GetBBGreenSliderVal() const {
    return m_sliders[kGreen]->value();
}
int ObBBPanel::GetBBBlueSliderVal() const {
    return m_sliders[kBlue]->value();
}
int ObBBPanel::GetBBGraySliderVal() const {
    return m_sliders[kGray]->value();
}

// Narrowing the range can move the slider, and that move is reported like any other: a value of
// 200 under a new range of 0 to 100 becomes 100 and reaches onValueChangedBBRed.
void ObBBPanel::SetBBRedSlideRangde(int min, int max) {
    m_sliders[kRed]->setRange(min, max);
}
void ObBBPanel::SetBBGreenSlideRangde(int min, int max) {
    m_sliders[kGreen]->setRange(min, max);
}
void ObBBPanel::SetBBBlueSlideRangde(int min, int max) {
    m_sliders[kBlue]->setRange(min, max);
}
void ObBBPanel::SetBBGraySlideRangde(int min, int max) {
    m_sliders[kGray]->setRange(min, max);
}

// The index is not checked, so channel must be 0 to 3.
void ObBBPanel::showRow(int channel, bool visible) {
    m_captions[channel]->setVisible(visible);
    m_sliders[channel]->setVisible(visible);
    m_values[channel]->setVisible(visible);
}

void ObBBPanel::showRGBblackbalance() {
    for (int c : {kRed, kGreen, kBlue}) showRow(c, true);
    showRow(kGray, false);
}

void ObBBPanel::showGrayblackbalance() {
    for (int c : {kRed, kGreen, kBlue}) showRow(c, false);
    showRow(kGray, true);
}

// Blocking the panel's signals silences only this emit. The slider is a separate object and still
// calls the slot, so the label keeps following the value.
void ObBBPanel::onValueChangedBBRed(int value) {
    emit valueBBRedChanged(value);
    setBBRedLabel(value);
}
void ObBBPanel::onValueChangedBBGreen(int value) {
    emit valueBBGreenChanged(value);
    setBBGreenLabel(value);
}
void ObBBPanel::onValueChangedBBBlue(int value) {
    emit valueBBBlueChanged(value);
    setBBBlueLabel(value);
}
void ObBBPanel::onValueChangedBBGray(int value) {
    emit valueBBGrayChanged(value);
    setBBGrayLabel(value);
}
