#include "obawbpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObAWBPanel::ObAWBPanel(QWidget* parent) : ObWBPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObAWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObAWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
