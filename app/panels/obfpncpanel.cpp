/*
 * Turns a click on the capture button into a request carrying the spin box's frame count, stored
 * in m_askedFrames before the signal.
 */
#include "obfpncpanel.h"

#include <QPushButton>
#include <QSpinBox>

ObFpncPanel::ObFpncPanel(QWidget* parent) : ObCorrPanel(parent, ":/images/fpnc.png", "ids_fpnc", nullptr) {
    initPanel();
    connect(m_pCaptureBtn, &QPushButton::clicked, this, &ObFpncPanel::onClickedFpncCapture);
}

void ObFpncPanel::onClickedFpncCapture(bool) {
    m_askedFrames = m_pNumBox->value();
    emit clickedFpncCapture(m_askedFrames);
}
