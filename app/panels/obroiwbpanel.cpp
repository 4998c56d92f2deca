#include "obroiwbpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObROIWBPanel::ObROIWBPanel(QWidget* parent) : ObWBPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObROIWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObROIWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
