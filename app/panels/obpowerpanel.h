#pragma once

#include "panels/obpanel.h"

class QRadioButton;

// The mains frequency of the lighting: AC 50 Hz (code 1), AC 60 Hz (code 0) or DC (code 2), which also
// sets the step of the exposure-time control.
class ObPowerPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObPowerPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // type: the light-frequency code. The handler listens to toggled, so checking a button that was
    // not checked is reported exactly as a user's click.
    void setChecked(int type, bool checked);

    QRadioButton* ac50Button() const { return m_pAc50Button; }
    QRadioButton* ac60Button() const { return m_pAc60Button; }
    QRadioButton* dcButton() const { return m_pDcButton; }

signals:
    void clickedLightFrequency(int code, bool checked);
    void expTimeStepChanged(float ms);

public slots:
    void onClickedLightFrequency(bool checked = false);

private:
    QWidget* m_pParent;
    QRadioButton* m_pAc50Button = nullptr;
    QRadioButton* m_pAc60Button = nullptr;
    QRadioButton* m_pDcButton = nullptr;
};
