#include "obtecpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObTecPanel::ObTecPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObTecPanel::initNavBar() {
    makeNavBar(":/images/cooling.png", "ids_cool", m_pParent);
}

void ObTecPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
