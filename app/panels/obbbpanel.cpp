#include "obbbpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObBBPanel::ObBBPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBBPanel::initNavBar() {
    makeNavBar(":/images/bb.png", "ids_blackbalance", m_pParent);
}

void ObBBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}

void ObBBPanel::hideStatusChanged() {
    emit bbPanelHideStatusChanged(2);
}
