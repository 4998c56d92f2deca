#pragma once

#include "panels/obpanel.h"

class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// The thermoelectric cooler (on or off, target temperature in whole degrees Celsius) and the fan
// speed. Turning the cooler on runs the fan at its maximum; stopping the fan turns the cooler off.
class ObTecPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObTecPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // value, min, max in tenths of a degree, shown in whole degrees (cut toward zero); a range of
    // 0..0 keeps the spin box's range. Emits nothing.
    void setTemp(int value, int min, int max);
    // A change of state is reported as a click would be.
    void setTecOn(bool on);
    // false also disables the target temperature and its apply button.
    void enableTecOn(bool enable);
    // A range of 0..0 keeps the slider's range. Not blocked: position 0 also turns the cooler off.
    void setFanSpeedValue(unsigned position, unsigned min, unsigned max);
    void enableFanSpeedSet(bool enable);

    QRadioButton* onButton() const { return m_pOnButton; }
    QRadioButton* offButton() const { return m_pOffButton; }
    QSpinBox* tempSpinBox() const { return m_pTempSpinBox; }
    QPushButton* applyButton() const { return m_pApplyButton; }
    QSlider* fanSlider() const { return m_pFanSlider; }

signals:
    void tecStatusChanged(bool enable, int value = 0);
    void tecTempChanged(int value);
    void fanSpeedLevelChanged(int value);

public slots:
    void onTecStatusChanged();
    void onTecTempChanged();
    void onFanSpeedLevelChanged(int value);

private:
    QWidget* m_pParent;
    QRadioButton* m_pOnButton = nullptr;
    QRadioButton* m_pOffButton = nullptr;
    QSpinBox* m_pTempSpinBox = nullptr;
    QPushButton* m_pApplyButton = nullptr;
    QSlider* m_pFanSlider = nullptr;
};
