#include "obframepanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObFramePanel::ObFramePanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObFramePanel::initNavBar() {
    makeNavBar(":/images/speed.png", "ids_framerate", m_pParent);
}

void ObFramePanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
