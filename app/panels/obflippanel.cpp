#include "obflippanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObFlipPanel::ObFlipPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObFlipPanel::initNavBar() {
    makeNavBar(":/images/flip.png", "ids_flip", m_pParent);
}

void ObFlipPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
