/*
 * Builds a single slider with a value label above it and a scale line showing its ends. Slider
 * changes are forwarded straight out as the panel's own signal, without touching either label.
 * Whoever receives the signal has to write the new value.
 */
#include "obblacklevelpanel.h"

#include "panels/obpanelrows.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

ObBlackLevelPanel::ObBlackLevelPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBlackLevelPanel::initNavBar() {
    makeNavBar(":/images/blacklevel.png", "ids_bl", m_pParent);
}

void ObBlackLevelPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* valueRow = new QHBoxLayout;
    m_pValueLabel = new QLabel(QStringLiteral("0"));
    valueRow->addStretch();
    valueRow->addWidget(m_pValueLabel);
    auto* scaleRow = new QHBoxLayout;
    m_pMaxLabel = new QLabel(QStringLiteral("31"));
    scaleRow->addWidget(new QLabel(QStringLiteral("0")));
    scaleRow->addStretch();
    scaleRow->addWidget(m_pMaxLabel);
    m_pLevelSlider = new QSlider(Qt::Horizontal);
    // The maximum label is plain text and does not follow the slider, so a change of range needs a
    // matching change of that label.
    m_pLevelSlider->setRange(0, 31);
    m_pLevelSlider->setTickInterval(1);
    m_pLevelSlider->setValue(0);
    vbox->addLayout(valueRow);
    vbox->addLayout(scaleRow);
    vbox->addWidget(m_pLevelSlider);
    m_pGroupBox->setLayout(vbox);
    // Connecting one signal to another leaves no slot in between, so blocking the panel's signals
    // silences the report while the slider still moves.
    connect(m_pLevelSlider, &QSlider::valueChanged, this, &ObBlackLevelPanel::sliderValChanged);
}
