#include "obdfcpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObDfcPanel::ObDfcPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObDfcPanel::initNavBar() {
    makeNavBar(":/images/dfc.png", "ids_dfc", m_pParent);
}

void ObDfcPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
