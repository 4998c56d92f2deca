#include "obncapturepanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObNCapturePanel::ObNCapturePanel(QWidget* parent) : ObCapturePanel(parent), m_pParent(parent) {
    initPanel();
}

void ObNCapturePanel::initNavBar() {
    makeNavBar(":/images/res.png", "ids_capres", m_pParent);
}

void ObNCapturePanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
