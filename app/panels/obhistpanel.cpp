#include "obhistpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObHistPanel::ObHistPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObHistPanel::initNavBar() {
    makeNavBar(":/images/histogram.png", "ids_histogram", m_pParent);
}

void ObHistPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}

void ObHistPanel::hideStatusChanged() {
    emit histPanelHideStatusChanged(9);
}
