#include "obsharppanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObSharpPanel::ObSharpPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObSharpPanel::initNavBar() {
    makeNavBar(":/images/usm.png", "ids_sharpen", m_pParent);
}

void ObSharpPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
