#include "obheatpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObHeatPanel::ObHeatPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObHeatPanel::initNavBar() {
    makeNavBar(":/images/heat.png", "ids_heat", m_pParent);
}

void ObHeatPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
