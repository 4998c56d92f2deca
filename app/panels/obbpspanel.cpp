/*
 * Shows one value on a slider with labels for the value and both ends of the range. The slider
 * always holds the unscaled number; m_divisor only decides how the text is written. User moves
 * pass through onValueChanged, which updates the label and emits. setBpsPosition updates
 * everything with the slider silenced.
 */
#include "obbpspanel.h"

#include "panels/obpanelrows.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {
// A range whose maximum reaches this is shown in thousands.
constexpr int kScaledFrom = 2000;
constexpr int kScale = 1000;
} // namespace

ObBpsPanel::ObBpsPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBpsPanel::initNavBar() {
    makeNavBar(":/images/bps.png", "ids_bpsmb", m_pParent);
}

void ObBpsPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pBpsSlider = addRangeSliderRows(layout, m_pValueLabel, m_pMinLabel, m_pMaxLabel);
    m_pDefaultsButton = new QPushButton(panelText("ids_defaults"));
    layout->addWidget(m_pDefaultsButton);
    m_pGroupBox->setLayout(layout);
    connect(m_pBpsSlider, &QSlider::valueChanged, this, &ObBpsPanel::onValueChanged);
    connect(m_pBpsSlider, &QSlider::sliderPressed, this, &ObBpsPanel::sliderPressed);
    connect(m_pBpsSlider, &QSlider::sliderReleased, this, &ObBpsPanel::sliderReleased);
    connect(m_pDefaultsButton, &QPushButton::clicked, this, &ObBpsPanel::clickedBpsDft);
}

void ObBpsPanel::onValueChanged(int value) {
    SetBpsLabel(value);
    emit valueBpsChanged(value);
}

// The cast keeps the fraction: 2500 gives "2.5", where integer division would give 2.
QString ObBpsPanel::scaled(int value) const {
    return QString::number(value / static_cast<double>(kScale), 'f', 1);
}

void ObBpsPanel::SetBpsLabel(int value) {
    m_pValueLabel->setText(m_divisor == 1 ? QString::number(value) : scaled(value));
}

// The blocker covers both setRange and setValue, as either can change the value. It also stops
// onValueChanged, so the label is written by hand at the end, after m_divisor is settled. For
// example, position 5000 in 1000 to 20000 shows "1.0", "20.0" and "5.0", while a maximum of 1999
// is shown unscaled.
void ObBpsPanel::setBpsPosition(int position, int min, int max) {
    const QSignalBlocker blocker(m_pBpsSlider);
    if (min != 0 || max != 0) {
        if (max < kScaledFrom) {
            m_pMinLabel->setText(QString::number(min));
            m_pMaxLabel->setText(QString::number(max));
            m_divisor = 1;
        } else {
            m_pMinLabel->setText(scaled(min));
            m_pMaxLabel->setText(scaled(max));
            m_divisor = kScale;
        }
        m_pBpsSlider->setRange(min, max);
    }
    m_pBpsSlider->setValue(position);
    SetBpsLabel(position);
}
