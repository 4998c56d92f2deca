#include "obffcpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObFfcPanel::ObFfcPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObFfcPanel::initNavBar() {
    makeNavBar(":/images/ffc.png", "ids_ffc", m_pParent);
}

void ObFfcPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
