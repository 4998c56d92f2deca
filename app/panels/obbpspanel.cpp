#include "obbpspanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObBpsPanel::ObBpsPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBpsPanel::initNavBar() {
    makeNavBar(":/images/bps.png", "ids_bpsmb", m_pParent);
}

void ObBpsPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
