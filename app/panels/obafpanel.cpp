#include "obafpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObAfPanel::ObAfPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObAfPanel::initNavBar() {
    makeNavBar(":/images/af.png", "ids_af", m_pParent);
}

void ObAfPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}

void ObAfPanel::hideStatusChanged() {
    emit afPanelHideStatusChanged(13);
}
