/*
 * Builds the flat-field panel and, on a capture click, records the asked frame count before
 * sending it with the signal.
 */
#include "obffcpanel.h"

#include <QPushButton>
#include <QSpinBox>

ObFfcPanel::ObFfcPanel(QWidget* parent)
    : ObCorrPanel(parent, ":/images/ffc.png", "ids_ffc", "IDD_CAMERAFFC.tip") {
    initPanel();
    connect(m_pCaptureBtn, &QPushButton::clicked, this, &ObFfcPanel::onClickedFfcCapture);
}

void ObFfcPanel::onClickedFfcCapture(bool) {
    m_askedFrames = m_pNumBox->value();
    emit clickedFfcCapture(m_askedFrames);
}
