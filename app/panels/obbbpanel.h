#pragma once

#include "panels/obpanel.h"

class QLabel;
class QSlider;

// Black balance: one offset slider per channel (red, green, blue for colour cameras, grey for
// monochrome ones), a one-shot button and a defaults button. Nothing is blocked: a setter's change
// reports like a user's move (the hub blocks the whole panel where the camera must not hear it).
class ObBBPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObBBPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override;

    void setBBRedLabel(int value);
    void setBBGreenLabel(int value);
    void setBBBlueLabel(int value);
    void setBBGrayLabel(int value);
    void SetBBRedSliderVal(int value);
    void SetBBGreenSliderVal(int value);
    void SetBBBlueSliderVal(int value);
    void SetBBGraySliderVal(int value);
    int GetBBRedSliderVal() const;
    int GetBBGreenSliderVal() const;
    int GetBBBlueSliderVal() const;
    int GetBBGraySliderVal() const;
    void SetBBRedSlideRangde(int min, int max);
    void SetBBGreenSlideRangde(int min, int max);
    void SetBBBlueSlideRangde(int min, int max);
    void SetBBGraySlideRangde(int min, int max);
    void showRGBblackbalance();
    void showGrayblackbalance();

    // Channel 0 red, 1 green, 2 blue, 3 grey; for the tests.
    QSlider* slider(int channel) const { return m_sliders[channel]; }
    QLabel* valueLabel(int channel) const { return m_values[channel]; }
    QLabel* caption(int channel) const { return m_captions[channel]; }

signals:
    void bbPanelHideStatusChanged(int number);
    void clickedBB(bool checked);
    void clickedBBDft(bool checked);
    void valueBBRedChanged(int value);
    void valueBBGreenChanged(int value);
    void valueBBBlueChanged(int value);
    void valueBBGrayChanged(int value);

public slots:
    void onValueChangedBBRed(int value);
    void onValueChangedBBGreen(int value);
    void onValueChangedBBBlue(int value);
    void onValueChangedBBGray(int value);

private:
    void showRow(int channel, bool visible);

    QWidget* m_pParent;
    QSlider* m_sliders[4] = {};
    QLabel* m_values[4] = {};
    QLabel* m_captions[4] = {};
};
