/*
 * Builds two check boxes and relays their clicks as signals carrying the new state, while the
 * setters let other code mirror a state into the boxes.
 */
#include "obflippanel.h"

#include "panels/paneltext.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

ObFlipPanel::ObFlipPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObFlipPanel::initNavBar() {
    makeNavBar(":/images/flip.png", "ids_flip", m_pParent);
}

void ObFlipPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pHFlipBox = new QCheckBox(panelText("ids_horz"));
    m_pVFlipBox = new QCheckBox(panelText("ids_vert"));
    layout->addWidget(m_pHFlipBox);
    layout->addWidget(m_pVFlipBox);
    m_pGroupBox->setLayout(layout);
    // clicked is emitted for a user's click but not by setChecked(), so a state set from code does
    // not come back as a flip request; toggled would report both.
    connect(m_pHFlipBox, &QCheckBox::clicked, this, &ObFlipPanel::clickedHFlip);
    connect(m_pVFlipBox, &QCheckBox::clicked, this, &ObFlipPanel::clickedVFlip);
}

void ObFlipPanel::setHFlipChecked(bool checked) {
    m_pHFlipBox->setChecked(checked);
}

void ObFlipPanel::setVFlipChecked(bool checked) {
    m_pVFlipBox->setChecked(checked);
}

void ObFlipPanel::enabledHFlip(bool enable) {
    m_pHFlipBox->setEnabled(enable);
}

void ObFlipPanel::enabledVFlip(bool enable) {
    m_pVFlipBox->setEnabled(enable);
}
