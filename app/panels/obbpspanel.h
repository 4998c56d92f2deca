#pragma once

#include "panels/obpanel.h"

class QLabel;
class QPushButton;
class QSlider;

// The camera's bps value, with a defaults button. Ranges reaching 2000 or more are shown divided by
// 1000 with one decimal.
class ObBpsPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObBpsPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void SetBpsLabel(int value);
    // A range of 0..0 keeps the range, divisor and range labels. Never emits valueBpsChanged.
    void setBpsPosition(int position, int min, int max);

    QSlider* bpsSlider() const { return m_pBpsSlider; }
    QLabel* valueLabel() const { return m_pValueLabel; }
    QLabel* minLabel() const { return m_pMinLabel; }
    QLabel* maxLabel() const { return m_pMaxLabel; }
    QPushButton* defaultsButton() const { return m_pDefaultsButton; }

signals:
    void valueBpsChanged(int value);
    void clickedBpsDft();
    void sliderPressed();
    void sliderReleased();

private:
    void onValueChanged(int value);
    QString scaled(int value) const;

    QWidget* m_pParent;
    QLabel* m_pValueLabel = nullptr;
    QLabel* m_pMinLabel = nullptr;
    QLabel* m_pMaxLabel = nullptr;
    QSlider* m_pBpsSlider = nullptr;
    QPushButton* m_pDefaultsButton = nullptr;
    int m_divisor = 1; // 1 or 1000
};
