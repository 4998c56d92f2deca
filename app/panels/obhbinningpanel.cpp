#include "obhbinningpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObHBinningPanel::ObHBinningPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObHBinningPanel::initNavBar() {
    makeNavBar(":/images/binning.png", "ids_hwbin", m_pParent);
}

void ObHBinningPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
