#pragma once

#include "panels/obpanel.h"

class QLabel;
class QSlider;

// Hue, saturation, brightness, contrast and gamma of the live image. A user's move reports the value;
// the setters (the camera's values) block the slider and report nothing.
class ObColorPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObColorPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void enableHue(bool enable);
    void enableSat(bool enable);
    void enableBri(bool enable);
    void enableCont(bool enable);
    void enableGamma(bool enable);
    // min and max both 0 keep the range. The values are read as signed (hue -180..180).
    void setHueValue(unsigned value, unsigned min, unsigned max);
    void setSatValue(unsigned value, unsigned min, unsigned max);
    void setBriValue(unsigned value, unsigned min, unsigned max);
    void setContValue(unsigned value, unsigned min, unsigned max);
    void setGammaValue(unsigned value, unsigned min, unsigned max);
    void SetHueLabel(int value);
    void SetSatLabel(int value);
    void SetBriLabel(int value);
    void SetContLabel(int value);
    // Gamma in hundredths: 100 reads "1.00".
    void SetGammaLabel(int value);

    // The widgets, for the tests.
    QSlider* hueSlider() const { return m_pHueSlider; }
    QSlider* satSlider() const { return m_pSatSlider; }
    QSlider* briSlider() const { return m_pBriSlider; }
    QSlider* conSlider() const { return m_pConSlider; }
    QSlider* gamSlider() const { return m_pGamSlider; }
    QLabel* hueLabel() const { return m_pHueValue; }
    QLabel* satLabel() const { return m_pSatValue; }
    QLabel* briLabel() const { return m_pBriValue; }
    QLabel* conLabel() const { return m_pConValue; }
    QLabel* gamLabel() const { return m_pGamValue; }

signals:
    void sliderPressed();
    void sliderReleased();
    void clickedColorDft(bool checked);
    void valueHueChanged(int value);
    void valueSatChanged(int value);
    void valueBriChanged(int value);
    void valueConChanged(int value);
    void valueGamChanged(int value);

private slots:
    void onValueChangedHue(int value);
    void onValueChangedSat(int value);
    void onValueChangedBri(int value);
    void onValueChangedContrast(int value);
    void onValueChangedGamma(int value);

private:
    void setQuiet(QSlider* slider, unsigned value, unsigned min, unsigned max);

    QWidget* m_pParent;
    QSlider* m_pHueSlider = nullptr;
    QSlider* m_pSatSlider = nullptr;
    QSlider* m_pBriSlider = nullptr;
    QSlider* m_pConSlider = nullptr;
    QSlider* m_pGamSlider = nullptr;
    QLabel* m_pHueValue = nullptr;
    QLabel* m_pSatValue = nullptr;
    QLabel* m_pBriValue = nullptr;
    QLabel* m_pConValue = nullptr;
    QLabel* m_pGamValue = nullptr;
};
