#include "obfpncpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObFpncPanel::ObFpncPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObFpncPanel::initNavBar() {
    makeNavBar(":/images/fpnc.png", "ids_fpnc", m_pParent);
}

void ObFpncPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
