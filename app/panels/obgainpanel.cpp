#include "obgainpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObGainPanel::ObGainPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObGainPanel::initNavBar() {
    makeNavBar(":/images/cg.png", "ids_cvtgain", m_pParent);
}

void ObGainPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
