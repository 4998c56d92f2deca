/*
 * Shows one slider and passes its valueChanged straight on as the panel's signal, whether the user
 * or setHeatValue() moved it.
 */
#include "obheatpanel.h"

#include "panels/paneltext.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kHeatMax = 5;
} // namespace

ObHeatPanel::ObHeatPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObHeatPanel::initNavBar() {
    makeNavBar(":/images/heat.png", "ids_heat", m_pParent);
}

void ObHeatPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    auto* labels = new QHBoxLayout;
    labels->addWidget(new QLabel(panelText("ids_off")));
    labels->addStretch();
    labels->addWidget(new QLabel(panelText("ids_high")));
    m_pHeatSlider = new QSlider(Qt::Horizontal);
    m_pHeatSlider->setRange(0, kHeatMax);
    m_pHeatSlider->setTickInterval(1);
    m_pHeatSlider->setTickPosition(QSlider::TicksAbove);
    layout->addLayout(labels);
    layout->addWidget(m_pHeatSlider);
    m_pGroupBox->setLayout(layout);
    connect(m_pHeatSlider, &QSlider::valueChanged, this, &ObHeatPanel::heatvalchanged);
}

void ObHeatPanel::setHeatValue(unsigned position, unsigned min, unsigned max) {
    // The range is set before the position so that the position is clamped to the new limits: for
    // 8 of 0..10 the starting range 0..5 would cut it to 5. An unchanged value sends no signal.
    if (min != 0 || max != 0) m_pHeatSlider->setRange(static_cast<int>(min), static_cast<int>(max));
    m_pHeatSlider->setValue(static_cast<int>(position));
}
