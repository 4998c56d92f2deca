#include "obtriggerpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

ObTriggerPanel::ObTriggerPanel(QWidget* parent) : ObCapturePanel(parent), m_pParent(parent) {
    initPanel();
}

void ObTriggerPanel::initNavBar() {
    makeNavBar(":/images/res.png", "ids_capres", m_pParent);
}

void ObTriggerPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(new QVBoxLayout);
}

void ObTriggerPanel::hideStatusChanged() {
    emit expPanelHideStatusChanged(1);
}
