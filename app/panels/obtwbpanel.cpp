#include "obtwbpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObTWBPanel::ObTWBPanel(QWidget* parent) : ObWBPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObTWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObTWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
