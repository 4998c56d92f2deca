#pragma once

#include "panels/obpanel.h"

class QRadioButton;

// The conversion gain: codes 0 LCG, 1 HCG, 2 HDR or MCG (whichever of the two the camera has).
class ObGainPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObGainPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // kind: 0 plain (LCG/HCG), 1 with MCG, 2 with HDR; value: the gain code that takes checked, the
    // other shown buttons the opposite. An impossible value disables the content. Emits nothing.
    void setGainMode(int kind, int value, bool checked);

    QRadioButton* hcgButton() const { return m_pHcgButton; }
    QRadioButton* mcgButton() const { return m_pMcgButton; }
    QRadioButton* lcgButton() const { return m_pLcgButton; }
    QRadioButton* hdrButton() const { return m_pHdrButton; }

signals:
    void clickedGain(int code, bool checked);

public slots:
    void onClickedGain(bool checked = false);

private:
    QWidget* m_pParent;
    QRadioButton* m_pHcgButton = nullptr;
    QRadioButton* m_pMcgButton = nullptr;
    QRadioButton* m_pLcgButton = nullptr;
    QRadioButton* m_pHdrButton = nullptr;
};
