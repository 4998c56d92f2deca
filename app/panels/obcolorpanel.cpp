#include "obcolorpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObColorPanel::ObColorPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObColorPanel::initNavBar() {
    makeNavBar(":/images/color.png", "ids_coloradjust", m_pParent);
}

void ObColorPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
