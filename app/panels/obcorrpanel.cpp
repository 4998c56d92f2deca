/*
 * Builds and drives the shared controls of the correction panels. A click on the enable box and a
 * change made by setCheckBoxChecked both pass through stateChanged to onStatusChanged, which hands
 * the new state to the derived class's emitStatus. The frame count runs apart from that:
 * m_askedFrames waits here until takeAskedFrames collects it.
 */
#include "obcorrpanel.h"

#include "panels/obpanelrows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

// The icon and keys are kept as pointers and read later by initNavBar and initGroupBox, so the
// strings must live at least that long; literals do.
ObCorrPanel::ObCorrPanel(QWidget* parent, const char* icon, const char* titleKey, const char* tipKey)
    : ObPanel(parent), m_pParent(parent), m_icon(icon), m_titleKey(titleKey), m_tipKey(tipKey) {}

void ObCorrPanel::initNavBar() {
    makeNavBar(m_icon, m_titleKey, m_pParent);
}

void ObCorrPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    auto* grid = new QGridLayout;

    m_pCheckBox = new QCheckBox(panelText("ids_en"));
    m_pCheckBox->setEnabled(false);
    m_pProgressLabel = new QLabel;
    grid->addWidget(m_pCheckBox, 0, 0, 1, 7, Qt::AlignLeft);
    grid->addWidget(m_pProgressLabel, 0, 7, Qt::AlignRight);

    m_pCaptureBtn = new QPushButton(panelText("ids_capture"));
    grid->addWidget(m_pCaptureBtn, 1, 0, 1, 4, Qt::AlignLeft);
    m_pNumBox = new QSpinBox;
    m_pNumBox->setRange(1, 99);
    m_pNumBox->setSingleStep(1);
    m_pNumBox->setValue(10);
    auto* numRow = new QHBoxLayout;
    numRow->addWidget(new QLabel(panelText("ids_qu")));
    numRow->addWidget(m_pNumBox);
    grid->addLayout(numRow, 1, 5, 1, 4, Qt::AlignRight);
    vbox->addLayout(grid);

    if (m_tipKey) {
        m_pTipLabel = new QLabel(panelText(m_tipKey));
        m_pTipLabel->setWordWrap(true);
        vbox->addWidget(m_pTipLabel);
    }
    m_pGroupBox->setLayout(vbox);
    connect(m_pCheckBox, &QCheckBox::stateChanged, this, &ObCorrPanel::onStatusChanged);
}

void ObCorrPanel::onStatusChanged(int state) {
    emitStatus(state != Qt::Unchecked);
}

void ObCorrPanel::setCheckBoxEnabled(bool enable) {
    m_pCheckBox->setEnabled(enable);
}

void ObCorrPanel::setCheckBoxChecked(bool checked) {
    // Works on a disabled box too; setting the state it already has emits nothing.
    m_pCheckBox->setChecked(checked);
}

void ObCorrPanel::setProgressInfo(const QString& text) {
    m_pProgressLabel->setText(text);
}

int ObCorrPanel::takeAskedFrames() {
    // After a click that asked for 10 frames, the first call gives 10 and the next 0.
    return std::exchange(m_askedFrames, 0);
}
