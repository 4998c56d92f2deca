#pragma once

#include "panels/obpanel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// Image-quality settings: sharpness (unless built without it), denoise, low noise, anti-shutter,
// demosaic method, tone mapping and shutter mode, with a defaults button.
class ObMiscPanel : public ObPanel {
    Q_OBJECT
public:
    ObMiscPanel(QWidget* parent, bool withoutSharpness);

    void initNavBar() override;
    void initGroupBox() override;
    bool withoutSharpness() const { return m_bWithoutSharpness; }

    // A range of 0..0 keeps the slider's range. Not blocked: a change is reported as a user's move.
    void setSharpnessValue(int value, int min, int max);
    void setDenoiseValue(int value, int min, int max);
    void setSharpnessLabel(int value);
    void setDenoiseLabel(int value);

    void enableSharpness(bool enable);
    void enableDenoise(bool enable);
    void enableLownoise(bool enable);
    void enableAntiShutter(bool enable);
    void enableDebayer(bool enable);
    void enabletonemapping(bool enable);

    // quiet: the combo box's signals are blocked for the call, so nothing is relayed.
    void setDebayerIndex(int index, bool quiet);
    void setTonemappingIndex(int index, bool quiet);

    void clearItemShutter();
    void addItemShutter(const QString& text);
    void setShutterIndex(int index);

    QSlider* sharpnessSlider() const { return m_pSharpnessSlider; }
    QLabel* sharpnessLabel() const { return m_pSharpnessLabel; }
    QSlider* denoiseSlider() const { return m_pDenoiseSlider; }
    QLabel* denoiseLabel() const { return m_pDenoiseLabel; }
    QCheckBox* lowNoiseBox() const { return m_pLowNoiseBox; }
    QCheckBox* antiShutterBox() const { return m_pAntiShutterBox; }
    QComboBox* debayerBox() const { return m_pDebayerBox; }
    QComboBox* toneMappingBox() const { return m_pToneMappingBox; }
    QComboBox* shutterBox() const { return m_pShutterBox; }
    QPushButton* defaultsButton() const { return m_pDefaultsButton; }

signals:
    void valueSharpnessChanged(int value);
    void valueDenoiseChanged(int value);
    void clickedMiscDefault();
    void enableLowNoise(int enable);
    void setAntiShutter(int state);
    void DebayerCbbIndexChanged(int index);
    void ToneMappingCbbIndexChanged(int index);
    void ShutterCbbIndexChanged(int index);

public slots:
    void onValueSharpnessChanged(int value);
    void onValueDenoiseChanged(int value);
    void OnLowNoise(int val);

private:
    QWidget* m_pParent;
    bool m_bWithoutSharpness;
    QLabel* m_pSharpnessCaption = nullptr;
    QLabel* m_pSharpnessLabel = nullptr;
    QSlider* m_pSharpnessSlider = nullptr;
    QLabel* m_pDenoiseLabel = nullptr;
    QSlider* m_pDenoiseSlider = nullptr;
    QCheckBox* m_pLowNoiseBox = nullptr;
    QCheckBox* m_pAntiShutterBox = nullptr;
    QComboBox* m_pDebayerBox = nullptr;
    QComboBox* m_pToneMappingBox = nullptr;
    QComboBox* m_pShutterBox = nullptr;
    QPushButton* m_pDefaultsButton = nullptr;
};
