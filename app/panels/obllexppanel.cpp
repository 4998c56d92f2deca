#include "obllexppanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObLLExpPanel::ObLLExpPanel(QWidget* parent) : ObExpPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObLLExpPanel::initNavBar() {
    makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent);
}

void ObLLExpPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
