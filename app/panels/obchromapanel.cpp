/*
 * Builds the radio buttons for colour, grey and optionally negative output, and turns a click on
 * one of them into a single signal. The exclusive button group holds the state, and the ids given
 * to it here are the ones clickedColorMode carries.
 */
#include "obchromapanel.h"

#include "panels/obpanelrows.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

ObChromaPanel::ObChromaPanel(QWidget* parent, bool withNegative)
    : ObPanel(parent), m_pParent(parent), m_bWithNegative(withNegative) {
    // The body runs after m_pParent and m_bWithNegative are set, which initNavBar and initGroupBox
    // read.
    initPanel();
}

void ObChromaPanel::initNavBar() {
    makeNavBar(":/images/mode.png", "ids_colorgray", m_pParent);
}

void ObChromaPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* vbox = new QVBoxLayout;
    m_pColor = new QRadioButton(panelText("IDD_CAMERAMODE.color"));
    m_pGray = new QRadioButton(panelText("IDD_CAMERAMODE.gray"));
    // Without the negative choice the button exists (the group's ids stay fixed) but is never shown.
    m_pNeg = new QRadioButton(panelText("IDD_CAMERAMODE.neg"), this);
    m_pNeg->hide();
    m_pGroup = new QButtonGroup(this);
    m_pGroup->setExclusive(true);
    m_pGroup->addButton(m_pColor, 0);
    m_pGroup->addButton(m_pGray, 1);
    m_pGroup->addButton(m_pNeg, 2);
    m_pColor->setChecked(true);
    vbox->addWidget(m_pColor);
    vbox->addWidget(m_pGray);
    if (m_bWithNegative) {
        vbox->addWidget(m_pNeg);
        m_pNeg->show();
    }
    m_pGroupBox->setLayout(vbox);
    for (QRadioButton* b : {m_pColor, m_pGray, m_pNeg})
        connect(b, &QRadioButton::clicked, this, &ObChromaPanel::onClickedColorMode);
}

QRadioButton* ObChromaPanel::button(int id) const {
    return qobject_cast<QRadioButton*>(m_pGroup->button(id));
}

void ObChromaPanel::onClickedColorMode() {
    emit clickedColorMode(m_pGroup->checkedId(), m_pColor->isChecked());
}

// In an exclusive group, unchecking the checked button does nothing, so the second call matters:
// for false with colour checked, the first line leaves colour on and checking grey then clears it.
void ObChromaPanel::setColorModeChecked(bool colour) {
    m_pColor->setChecked(colour);
    m_pGray->setChecked(!colour);
}
