/*
 * Builds an exposure panel from the common rows of ObExpPanel plus a low-light check box, and
 * formats the time and gain labels. Changes of the box, by hand or through setLLC, are passed on
 * to ObExpPanel::stateLLCChanged.
 */
#include "obllexppanel.h"

#include "panels/obpanelrows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

ObLLExpPanel::ObLLExpPanel(QWidget* parent) : ObExpPanel(parent), m_pParent(parent) {
    m_bExpTimeInMs = false;
    // Called from this constructor because virtual calls made while a base constructor runs would
    // not reach the overrides of this class.
    initPanel();
}

void ObLLExpPanel::initNavBar() {
    makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent);
}

void ObLLExpPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;
    buildCommon(grid);
    m_pLLCBox = new QCheckBox(panelText("IDD_CAMERAEXPOSURE.ll"));
    // Starts disabled; enableLLC unlocks it.
    m_pLLCBox->setEnabled(false);
    grid->addWidget(m_pLLCBox, 1, 0, 1, 8, Qt::AlignLeft);
    vbox->addLayout(grid);
    addDefaultsButton(vbox);
    m_pGroupBox->setLayout(vbox);
    connect(m_pLLCBox, &QCheckBox::stateChanged, this, &ObExpPanel::stateLLCChanged);
    watchSlider(m_pExpTimeSlider);
    watchSlider(m_pGainSlider);
    connect(m_pExpTimeSlider, &QSlider::sliderReleased, this, &ObExpPanel::expTimeSliderReleased);
}

void ObLLExpPanel::enableLLC(bool enable) {
    m_pLLCBox->setEnabled(enable);
}

void ObLLExpPanel::setLLC(bool on) {
    m_pLLCBox->setChecked(on);
}

void ObLLExpPanel::setExpTimeLabel(unsigned int time) {
    m_pExpTimeBtn->setText(expTimeText(time));
}

void ObLLExpPanel::setGainLabel(int gain) {
    // The gain is not scaled, only given a decimal: 5 is shown as 5.0.
    m_pGainValue->setText(QStringLiteral("%1").arg(static_cast<double>(gain), 2, 'f', 1));
}
