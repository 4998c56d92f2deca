#include "obrgbwbpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObRGBWBPanel::ObRGBWBPanel(QWidget* parent, bool redBlueOnly)
    : ObWBPanel(parent), m_pParent(parent), m_bRedBlueOnly(redBlueOnly) {
    initPanel();
}

void ObRGBWBPanel::initNavBar() {
    makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent);
}

void ObRGBWBPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
