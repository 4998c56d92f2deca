#pragma once

#include "panels/obpanel.h"

class QGridLayout;
class QLabel;
class QSlider;

// The white-balance panels' base: the hub drives whichever of the four forms is current through these
// operations; what a form has no widget for does nothing. Mode values: 0 manual, 1 global automatic,
// 2 region. The value setters do not block their slider, so a change reports like a user's move.
// Toggling the panel tells the camera that the white-balance panel was collapsed or expanded (2).
class ObWBPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObWBPanel(QWidget* parent) : ObPanel(parent) {}

    void hideStatusChanged() override { emit wbPanelHideStatusChanged(2); }

    virtual void enableTemp(bool) {}
    virtual void enableTint(bool) {}
    virtual void enableAWB(bool) {}
    virtual void enableBtns(bool) {}
    virtual void enableBtnPush(bool) {}
    virtual void enableBtnDft(bool) {}
    virtual void enableWBR(bool) {}
    virtual void enableWBG(bool) {}
    virtual void enableWBB(bool) {}
    virtual void enableWBMode(bool) {}
    virtual void setAutoWB(int) {}
    // (position, min, max): min and max both 0 keep the range; read as signed values.
    virtual void setTempValue(unsigned, unsigned, unsigned) {}
    virtual void setTintValue(unsigned, unsigned, unsigned) {}
    virtual void setWBRValue(unsigned, unsigned, unsigned) {}
    virtual void setWBGValue(unsigned, unsigned, unsigned) {}
    virtual void setWBBValue(unsigned, unsigned, unsigned) {}
    virtual bool isAutoWB() { return false; }
    virtual bool isManual() { return true; }
    virtual bool isRoi() { return true; }
    virtual void setWBMode(int) {}
    virtual int getTempSliderPos() { return 0; }
    virtual int getTintSliderPos() { return 0; }
    virtual int getWBRSliderPos() { return 0; }
    virtual int getWBGSliderPos() { return 0; }
    virtual int getWBBSliderPos() { return 0; }
    virtual void setTempLabel(int) {}
    virtual void SetTintLabel(int) {}
    virtual void setWBRLabel(int) {}
    virtual void setWBGLabel(int) {}
    virtual void setWBBLabel(int) {}

signals:
    void sliderPressed();
    void sliderReleased();
    void wbPanelHideStatusChanged(int number);
    void stateAutoWBChanged(int state);
    void clickedWB(bool checked);
    void clickedWBDft(bool checked);
    void valueWBTempChanged(int value);
    void valueWBTintChanged(int value);
    void valueWBRChanged(int value);
    void valueWBGChanged(int value);
    void valueWBBChanged(int value);
    void wbMode(int mode);

protected:
    // One caption / value / slider row pair at row of an eight-column grid; the slider's press and
    // release are reported.
    QSlider* addRow(QGridLayout* grid, int row, const char* caption, int min, int max, int value,
                    QLabel** valueLabel);
    static void setSlider(QSlider* slider, unsigned position, unsigned min, unsigned max);
};
