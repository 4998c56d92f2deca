/*
 * Builds the dark-frame panel on the shared correction base and turns a capture click into a bare
 * signal, leaving the listener to fetch the frame count.
 */
#include "obdfcpanel.h"

#include <QPushButton>
#include <QSpinBox>

ObDfcPanel::ObDfcPanel(QWidget* parent)
    : ObCorrPanel(parent, ":/images/dfc.png", "ids_dfc", "IDD_CAMERADFC.tip") {
    initPanel();
    connect(m_pCaptureBtn, &QPushButton::clicked, this, &ObDfcPanel::onClickedDfcCapture);
}

void ObDfcPanel::onClickedDfcCapture(bool) {
    emit clickedDfcCapture();
}

int ObDfcPanel::getCurrentNums() const {
    return m_pNumBox->value();
}

void ObDfcPanel::setBtnText(const QString& text) {
    m_pCaptureBtn->setText(text);
}
