#pragma once

#include "panels/obexppanel.h"

// The standard exposure panel: automatic exposure with its target (16..220), exposure time and gain
// (shown as the gain itself, two decimals).
class ObNExpPanel : public ObExpPanel {
    Q_OBJECT
public:
    explicit ObNExpPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void enableTarget(bool enable) override;
    void setTargetValue(int value, int min, int max) override;
    void setTargetLabel(int value) override;
    // Milliseconds when m_bExpTimeInMs (converted in 64 bits, so long times are not wrapped).
    void setExpTimeLabel(unsigned int time) override;
    void setGainLabel(int gain) override;

    QSlider* targetSlider() const { return m_pTargetSlider; }
    QLabel* targetLabel() const { return m_pTargetValue; }

private slots:
    void onValueChangedAETgt(int value);

private:
    QSlider* m_pTargetSlider = nullptr;
    QLabel* m_pTargetValue = nullptr;
    QWidget* m_pParent;
};
