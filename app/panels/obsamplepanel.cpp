/*
 * Two radio buttons choose binning or skipping; clicks are reported as code 0 or 1, while
 * setSubSampleMode() shows a mode silently because setChecked() does not raise clicked.
 */
#include "obsamplepanel.h"

#include "panels/paneltext.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

ObSamplePanel::ObSamplePanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObSamplePanel::initNavBar() {
    makeNavBar(":/images/sample.png", "ids_sampling", m_pParent);
}

void ObSamplePanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pBinButton = new QRadioButton(panelText("ids_bin"));
    m_pSkipButton = new QRadioButton(panelText("ids_skip"));
    for (QRadioButton* b : {m_pBinButton, m_pSkipButton}) {
        layout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, &ObSamplePanel::onClickedSubsample);
    }
    m_pGroupBox->setLayout(layout);
}

void ObSamplePanel::onClickedSubsample(bool checked) {
    emit clickedSubSample(m_pBinButton->isChecked() ? 0 : 1, checked);
}

void ObSamplePanel::setSubSampleMode(int mode, bool checked) {
    // Unchecking the checked button of an exclusive pair has no effect by itself; with checked
    // false it is the second call, checking the other button, that makes the switch.
    if (mode == 0) {
        m_pBinButton->setChecked(checked);
        m_pSkipButton->setChecked(!checked);
    } else if (mode == 1) {
        m_pSkipButton->setChecked(checked);
        m_pBinButton->setChecked(!checked);
    } else {
        setEnable(false);
    }
}
