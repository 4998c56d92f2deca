/*
 * Narrows the white-balance base to a form with temperature and tint sliders, their value labels
 * and two buttons. Operations not overridden here, such as enableAWB or setWBRValue, keep the
 * base's empty bodies, so the hub may call them on this form without effect.
 */
#pragma once

#include "panels/obwbpanel.h"

class QPushButton;

// White balance as colour temperature and tint, with a one-shot button.
class ObTWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    explicit ObTWBPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void enableTemp(bool enable) override;
    void enableTint(bool enable) override;
    void enableBtns(bool enable) override;
    void setTempValue(unsigned position, unsigned min, unsigned max) override;
    void setTintValue(unsigned position, unsigned min, unsigned max) override;
    int getTempSliderPos() override;
    int getTintSliderPos() override;
    void setTempLabel(int value) override;
    void SetTintLabel(int value) override;

    // The accessors hand out the stored pointers unchecked. They are null until the widgets have
    // been made, so a caller must not dereference them earlier.
    QSlider* tempSlider() const { return m_pTempSlider; }
    QSlider* tintSlider() const { return m_pTintSlider; }
    QLabel* tempLabel() const { return m_pTempValue; }
    QLabel* tintLabel() const { return m_pTintValue; }
    QPushButton* pushButton() const { return m_pPushBtn; }
    QPushButton* defaultsButton() const { return m_pDftBtn; }

private slots:
    void onValueChangedWBTemp(int value);
    void onValueChangedWBTint(int value);

private:
    QWidget* m_pParent;
    QSlider* m_pTempSlider = nullptr;
    QSlider* m_pTintSlider = nullptr;
    QLabel* m_pTempValue = nullptr;
    QLabel* m_pTintValue = nullptr;
    QPushButton* m_pPushBtn = nullptr;
    QPushButton* m_pDftBtn = nullptr;
};
