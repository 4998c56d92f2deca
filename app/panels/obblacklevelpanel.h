#pragma once

#include "panels/obpanel.h"

class QLabel;
class QSlider;

// The black level: one slider whose every change is reported. The hub owns the value and maximum
// labels after construction (it writes them for the camera's bit depth), so they are public.
class ObBlackLevelPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObBlackLevelPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    QSlider* m_pLevelSlider = nullptr;
    QLabel* m_pValueLabel = nullptr;
    QLabel* m_pMaxLabel = nullptr;

signals:
    void sliderValChanged(int value);

private:
    QWidget* m_pParent;
};
