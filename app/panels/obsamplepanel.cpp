#include "obsamplepanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObSamplePanel::ObSamplePanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObSamplePanel::initNavBar() {
    makeNavBar(":/images/sample.png", "ids_sampling", m_pParent);
}

void ObSamplePanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
