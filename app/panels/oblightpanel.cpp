#include "oblightpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObLightPanel::ObLightPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObLightPanel::initNavBar() {
    makeNavBar(":/images/lightsource.png", "ids_lightsource", m_pParent);
}

void ObLightPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
