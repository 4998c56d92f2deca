#include "obfpncpanel.h"

#include <QPushButton>
#include <QSpinBox>

ObFpncPanel::ObFpncPanel(QWidget* parent) : ObCorrPanel(parent, ":/images/fpnc.png", "ids_fpnc", nullptr) {
    initPanel();
    connect(m_pCaptureBtn, &QPushButton::clicked, this, &ObFpncPanel::onClickedFpncCapture);
}

void ObFpncPanel::onClickedFpncCapture(bool) {
    emit clickedFpncCapture(m_pNumBox->value());
}
