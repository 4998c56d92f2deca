#pragma once

#include "panels/obpanel.h"

class QSlider;

// The heater level, 0 (off) to 5 unless the camera gives another range.
class ObHeatPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObHeatPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // A range of 0..0 keeps the slider's range. Not blocked: a change is reported as a user's move.
    void setHeatValue(unsigned position, unsigned min, unsigned max);

    QSlider* heatSlider() const { return m_pHeatSlider; }

signals:
    void heatvalchanged(int value);

private:
    QWidget* m_pParent;
    QSlider* m_pHeatSlider = nullptr;
};
