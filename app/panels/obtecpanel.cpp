/*
 * Builds the cooler and fan controls and keeps them consistent through their own Qt signals, so a
 * change made by a setter is reported just like one made by the user. Switching the cooler on
 * reports it and then moves the fan slider to its maximum; moving the slider to 0 checks the off
 * button, which reports the cooler as off. A new target temperature is sent when the apply button
 * is clicked or the cooler is switched on, not while it is being edited.
 */
#include "obtecpanel.h"

#include "panels/paneltext.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The fan slider spans all the columns, and its two captions sit in the first and the last.
constexpr int kGridColumns = 8;
// The camera's temperatures are in tenths of a degree.
constexpr int kTenths = 10;
} // namespace

ObTecPanel::ObTecPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObTecPanel::initNavBar() {
    makeNavBar(":/images/cooling.png", "ids_cool", m_pParent);
}

void ObTecPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;

    auto* tecBox = new QGroupBox(panelText("ids_tec"));
    auto* tecGrid = new QGridLayout;
    tecGrid->setHorizontalSpacing(3);
    m_pOnButton = new QRadioButton(panelText("ids_on"));
    m_pOffButton = new QRadioButton(panelText("ids_off"));
    m_pTempSpinBox = new QSpinBox;
    m_pApplyButton = new QPushButton(panelText("ids_apply"));
    tecGrid->addWidget(m_pOnButton, 0, 0, Qt::AlignLeft);
    // Wraps down to its widest word, so that the row fits the narrowest dock.
    auto* targetLabel = new QLabel(panelText("ids_ttemp") + "(" + panelText("ids_ucelsius") + "):");
    targetLabel->setWordWrap(true);
    int widestWord = 1;
    for (const QString& word : targetLabel->text().split(' ', Qt::SkipEmptyParts))
        widestWord = std::max(widestWord, targetLabel->fontMetrics().horizontalAdvance(word));
    targetLabel->setMinimumWidth(widestWord);
    tecGrid->addWidget(targetLabel, 1, 0, 1, 2, Qt::AlignLeft);
    tecGrid->addWidget(m_pTempSpinBox, 1, 2, Qt::AlignRight);
    tecGrid->addWidget(m_pApplyButton, 1, 3, Qt::AlignRight);
    tecGrid->addWidget(m_pOffButton, 2, 0, Qt::AlignLeft);
    tecBox->setLayout(tecGrid);

    auto* fanBox = new QGroupBox(panelText("ids_fan"));
    auto* fanGrid = new QGridLayout;
    fanGrid->addWidget(new QLabel(panelText("ids_off")), 0, 0, Qt::AlignLeft);
    fanGrid->addWidget(new QLabel(panelText("ids_high")), 0, kGridColumns - 1, Qt::AlignRight);
    m_pFanSlider = new QSlider(Qt::Horizontal);
    m_pFanSlider->setTickInterval(1);
    m_pFanSlider->setTickPosition(QSlider::TicksAbove);
    fanGrid->addWidget(m_pFanSlider, 1, 0, 1, kGridColumns);
    fanBox->setLayout(fanGrid);

    // The panel's content style (no title margin) reaches these boxes too: their titles need room.
    for (QGroupBox* box : {tecBox, fanBox}) {
        // Content in line with the title: the panel's own margins are around the boxes already.
        QMargins margins = box->layout()->contentsMargins();
        margins.setLeft(0);
        margins.setRight(0);
        box->layout()->setContentsMargins(margins);
        box->setStyleSheet("QGroupBox{ margin-top: 3ex; } QGroupBox::title{ subcontrol-origin: margin; }");
    }
    layout->addWidget(tecBox);
    layout->addWidget(fanBox);
    m_pGroupBox->setLayout(layout);

    // Both buttons are connected to the same slot, which reads their present state instead of the
    // signal's argument.
    connect(m_pOnButton, &QRadioButton::toggled, this, &ObTecPanel::onTecStatusChanged);
    connect(m_pOffButton, &QRadioButton::toggled, this, &ObTecPanel::onTecStatusChanged);
    connect(m_pApplyButton, &QPushButton::clicked, this, &ObTecPanel::onTecTempChanged);
    connect(m_pFanSlider, &QSlider::valueChanged, this, &ObTecPanel::onFanSpeedLevelChanged);
}

// Runs for every state change of either button, so a switch between them runs it twice.
void ObTecPanel::onTecStatusChanged() {
    const bool on = m_pOnButton->isChecked();
    m_pTempSpinBox->setEnabled(on);
    m_pApplyButton->setEnabled(on);
    if (on) {
        emit tecStatusChanged(true, m_pTempSpinBox->value());
        // Moving the slider runs onFanSpeedLevelChanged, so the fan level is reported after the
        // cooler's state; a slider already at its maximum reports nothing.
        m_pFanSlider->setValue(m_pFanSlider->maximum());
    } else if (m_pOffButton->isChecked()) {
        // The explicit check matters while neither button is checked, as after construction: then
        // nothing is reported. Switching off leaves the fan slider where it is, which also keeps
        // the two slots from calling each other in a loop.
        emit tecStatusChanged(false, 0);
    }
}

void ObTecPanel::onTecTempChanged() {
    // Sent in whole degrees, unlike the tenths that setTemp takes.
    emit tecTempChanged(m_pTempSpinBox->value());
}

void ObTecPanel::onFanSpeedLevelChanged(int value) {
    // Done before the emit, so listeners hear that the cooler is off before they hear of level 0.
    // If the off button is already checked, nothing toggles and only the level is reported.
    if (value == 0) m_pOffButton->setChecked(true);
    emit fanSpeedLevelChanged(value);
}

void ObTecPanel::setTemp(int value, int min, int max) {
    // The range is set before the value, which would otherwise be clamped to the old limits. A
    // range of -500 to 400 becomes -50 to 40, and a value of -155 shows as -15.
    if (min != 0 || max != 0) m_pTempSpinBox->setRange(min / kTenths, max / kTenths);
    m_pTempSpinBox->setValue(value / kTenths);
}

// Asking for the state already shown toggles nothing and so emits nothing.
void ObTecPanel::setTecOn(bool on) {
    (on ? m_pOnButton : m_pOffButton)->setChecked(true);
}

void ObTecPanel::enableTecOn(bool enable) {
    m_pOnButton->setEnabled(enable);
    m_pOffButton->setEnabled(enable);
    // Enabling leaves the temperature controls alone, because they follow the on button in
    // onTecStatusChanged.
    if (!enable) {
        m_pTempSpinBox->setEnabled(false);
        m_pApplyButton->setEnabled(false);
    }
}

void ObTecPanel::setFanSpeedValue(unsigned position, unsigned min, unsigned max) {
    // The new range goes first so that the position is clamped to it. If the old position lies
    // outside, setRange already moves the slider and reports that level too.
    if (min != 0 || max != 0) m_pFanSlider->setRange(static_cast<int>(min), static_cast<int>(max));
    m_pFanSlider->setValue(static_cast<int>(position));
}

void ObTecPanel::enableFanSpeedSet(bool enable) {
    m_pFanSlider->setEnabled(enable);
}
