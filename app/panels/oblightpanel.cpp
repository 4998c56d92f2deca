/*
 * Shows one slider with its value and range labels and relays its moves. A change made by hand or
 * through setLightPosition passes through onValueChanged, which writes the value label before it
 * reports the value.
 */
#include "oblightpanel.h"

#include "panels/obpanelrows.h"

#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

ObLightPanel::ObLightPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObLightPanel::initNavBar() {
    makeNavBar(":/images/lightsource.png", "ids_lightsource", m_pParent);
}

void ObLightPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pLightSlider = addRangeSliderRows(layout, m_pValueLabel, m_pMinLabel, m_pMaxLabel);
    m_pGroupBox->setLayout(layout);
    connect(m_pLightSlider, &QSlider::valueChanged, this, &ObLightPanel::onValueChanged);
    connect(m_pLightSlider, &QSlider::sliderPressed, this, &ObLightPanel::sliderPressed);
    connect(m_pLightSlider, &QSlider::sliderReleased, this, &ObLightPanel::sliderReleased);
}

void ObLightPanel::onValueChanged(int value) {
    m_pValueLabel->setText(QString::number(value));
    emit valueLightChanged(value);
}

void ObLightPanel::setLightPosition(int position, int min, int max) {
    if (min != 0 || max != 0) {
        m_pMinLabel->setText(QString::number(min));
        m_pMaxLabel->setText(QString::number(max));
        // The range goes first because a slider clamps its value to the range in force. The
        // clamping can report a change of its own: at 50, a call with position 80 and range
        // 60..100 reports 60, then 80.
        m_pLightSlider->setRange(min, max);
    }
    m_pLightSlider->setValue(position);
}
