#pragma once

#include "panels/obwbpanel.h"

class QCheckBox;
class QPushButton;

// White balance as a colour temperature with an automatic switch (0 off, 1 automatic).
class ObAWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    explicit ObAWBPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void enableTemp(bool enable) override;
    void enableAWB(bool enable) override;
    void enableBtns(bool enable) override;
    // Checks the box for a non-zero value (a change reports like a click), then enables the
    // temperature only when automatic is off.
    void setAutoWB(int value) override;
    void setTempValue(unsigned position, unsigned min, unsigned max) override;
    bool isAutoWB() override;
    int getTempSliderPos() override;
    void setTempLabel(int value) override;

    QCheckBox* autoBox() const { return m_pAutoBox; }
    QSlider* tempSlider() const { return m_pTempSlider; }
    QLabel* tempLabel() const { return m_pTempValue; }
    QPushButton* defaultsButton() const { return m_pDftBtn; }

private slots:
    void onStateChangedAWB(int state);
    void onValueChangedWBTemp(int value);

private:
    QWidget* m_pParent;
    QCheckBox* m_pAutoBox = nullptr;
    QSlider* m_pTempSlider = nullptr;
    QLabel* m_pTempValue = nullptr;
    QPushButton* m_pDftBtn = nullptr;
};
