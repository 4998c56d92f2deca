#include "obbitdepthpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObBitdepthPanel::ObBitdepthPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObBitdepthPanel::initNavBar() {
    makeNavBar(":/images/bitdepth.png", "ids_bitdepth", m_pParent);
}

void ObBitdepthPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
