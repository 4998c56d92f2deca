#include "obxypanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObXYPanel::ObXYPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObXYPanel::initNavBar() {
    makeNavBar(":/images/xy.png", "IDD_XYCONTROL.xy", m_pParent);
}

void ObXYPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
