#include "oboemcapturepanel_harlo.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObOemCapturePanel_HARLO::ObOemCapturePanel_HARLO(QWidget* parent)
    : ObOemCapturePanel(parent), m_pParent(parent) {
    initPanel();
}

void ObOemCapturePanel_HARLO::initNavBar() {
    makeNavBar(":/images/res.png", "ids_capres", m_pParent);
}

void ObOemCapturePanel_HARLO::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
