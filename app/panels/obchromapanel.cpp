#include "obchromapanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObChromaPanel::ObChromaPanel(QWidget* parent, bool withNegative)
    : ObPanel(parent), m_pParent(parent), m_bWithNegative(withNegative) {
    initPanel();
}

void ObChromaPanel::initNavBar() {
    makeNavBar(":/images/mode.png", "ids_colorgray", m_pParent);
}

void ObChromaPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
