#include "obpowerpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObPowerPanel::ObPowerPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObPowerPanel::initNavBar() {
    makeNavBar(":/images/light.png", "ids_power", m_pParent);
}

void ObPowerPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
