#include "obblacklevelpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObBlackLevelPanel::ObBlackLevelPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBlackLevelPanel::initNavBar() {
    makeNavBar(":/images/blacklevel.png", "ids_bl", m_pParent);
}

void ObBlackLevelPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
