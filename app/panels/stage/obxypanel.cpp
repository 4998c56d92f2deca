/*
 * Builds the stage group box and relays between its widgets and the outside. The jog pad keeps the
 * jogging state; the panel passes the pad's stepMove and the click on the options button on as
 * signals of its own, and hands direction buttons and time-outs to the pad.
 */
#include "obxypanel.h"
#include "obxyjogpad.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ObXYPanel::ObXYPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    // Called from the body, where m_pParent is set and virtual calls reach this class's overrides.
    initPanel();
}

void ObXYPanel::initNavBar() {
    makeNavBar(":/images/xy.png", "IDD_XYCONTROL.xy", m_pParent);
}

void ObXYPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout(m_pGroupBox);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_pContinuous = new QCheckBox(g_ml->value("ids_conmode"), m_pGroupBox);
    m_pOption = new QPushButton(g_ml->value("ids_option"), m_pGroupBox);
    connect(m_pOption, &QPushButton::clicked, this, &ObXYPanel::btnOptionClicked);
    top->addWidget(m_pContinuous);
    top->addStretch();
    top->addWidget(m_pOption);
    layout->addLayout(top);

    auto* padRow = new QHBoxLayout;
    padRow->setContentsMargins(0, 0, 0, 0);
    padRow->setSpacing(0);
    // The check box must exist by now: the pad keeps the pointer and reads it at each press and
    // release.
    m_pJogPad = new ObXYJogPad(m_pContinuous, m_pGroupBox);
    connect(m_pJogPad, &ObXYJogPad::stepMove, this, &ObXYPanel::stepMove);
    padRow->addStretch();
    padRow->addWidget(m_pJogPad);
    padRow->addStretch();
    layout->addLayout(padRow);
}

void ObXYPanel::connectDirButton(QAbstractButton* button, Axis axis, int dir) {
    m_pJogPad->connectDirButton(button, axis, dir);
}

void ObXYPanel::onJogTimeout() {
    m_pJogPad->onJogTimeout();
}

// The options button is left out, so it still works while the stage controls are off.
void ObXYPanel::enableXY(bool on) {
    m_pContinuous->setEnabled(on);
    m_pJogPad->setButtonsEnabled(on);
}
