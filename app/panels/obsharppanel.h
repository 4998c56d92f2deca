#pragma once

#include "panels/obpanel.h"

#include <cstdint>

class QLabel;
class QPushButton;
class QSlider;

// Sharpening: strength, radius and threshold, sent together as one packed 32-bit value on every
// slider change (bits 0-15 strength, 16-23 radius, 24-31 threshold).
class ObSharpPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObSharpPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // The packed value as the camera takes it; a threshold of 128 or more makes it negative.
    static int packSharpness(int strength, int radius, int threshold) {
        return static_cast<int32_t>(static_cast<uint32_t>(strength & 0xffff) |
                                    (static_cast<uint32_t>(radius & 0xff) << 16) |
                                    (static_cast<uint32_t>(threshold & 0xff) << 24));
    }

    void SetStrengthLabel(int value);
    void SetRadiusLabel(int value);
    void SetThresholdLabel(int value);
    // The sliders and the defaults button; the labels keep their numbers.
    void enableSharpness(bool enable);
    // Shows a packed value: threshold, then radius, then strength. Not blocked, so each slider that
    // moves sends the packed value of the three as they stand at that moment. Nonzero min/max fields
    // set the sliders' ranges.
    void setSharpnessValue(int value, int min, int max);

    QSlider* strengthSlider() const { return m_pStrengthSlider; }
    QSlider* radiusSlider() const { return m_pRadiusSlider; }
    QSlider* thresholdSlider() const { return m_pThresholdSlider; }
    QLabel* strengthLabel() const { return m_pStrengthLabel; }
    QLabel* radiusLabel() const { return m_pRadiusLabel; }
    QLabel* thresholdLabel() const { return m_pThresholdLabel; }
    QPushButton* defaultsButton() const { return m_pDefaultsButton; }

signals:
    void clickedSharpDft();
    void valueSharpChanged(int packed);

public slots:
    void onValueChangedStrength(int value);
    void onValueChangedRadius(int value);
    void onValueChangedThreshold(int value);

private:
    QWidget* m_pParent;
    QSlider* m_pStrengthSlider = nullptr;
    QSlider* m_pRadiusSlider = nullptr;
    QSlider* m_pThresholdSlider = nullptr;
    QLabel* m_pStrengthLabel = nullptr;
    QLabel* m_pRadiusLabel = nullptr;
    QLabel* m_pThresholdLabel = nullptr;
    QPushButton* m_pDefaultsButton = nullptr;
};
