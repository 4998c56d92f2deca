#pragma once

#include "panels/obpanel.h"

class QLabel;
class QSlider;

// The brightness of the camera's light source.
class ObLightPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObLightPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // A range of 0..0 only moves the slider. Not blocked: a change is reported as a user's move.
    void setLightPosition(int position, int min, int max);

    QSlider* lightSlider() const { return m_pLightSlider; }
    QLabel* valueLabel() const { return m_pValueLabel; }
    QLabel* minLabel() const { return m_pMinLabel; }
    QLabel* maxLabel() const { return m_pMaxLabel; }

signals:
    void valueLightChanged(int value);
    void sliderPressed();
    void sliderReleased();

private:
    void onValueChanged(int value);

    QWidget* m_pParent;
    QLabel* m_pValueLabel = nullptr;
    QLabel* m_pMinLabel = nullptr;
    QLabel* m_pMaxLabel = nullptr;
    QSlider* m_pLightSlider = nullptr;
};
