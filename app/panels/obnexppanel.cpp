#include "obnexppanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObNExpPanel::ObNExpPanel(QWidget* parent) : ObExpPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObNExpPanel::initNavBar() {
    makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent);
}

void ObNExpPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
