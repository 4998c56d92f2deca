#include "obmiscpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObMiscPanel::ObMiscPanel(QWidget* parent, bool withoutSharpness)
    : ObPanel(parent), m_pParent(parent), m_bWithoutSharpness(withoutSharpness) {
    initPanel();
}

void ObMiscPanel::initNavBar() {
    makeNavBar(":/images/misc.png", "ids_misc", m_pParent);
}

void ObMiscPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}
