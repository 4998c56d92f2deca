#pragma once

#include "panels/obpanel.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;

// The exposure panels' base: the hub drives whichever form is current through these operations; what
// a form has no widget for does nothing. Exposure times arrive in microseconds, gains as the gain times
// 100. The value setters move their slider through its ordinary change, so the panel's gating applies:
// the target is reported only with automatic exposure on, the time only while the user drags with it
// off, the gain only with it off. Toggling the panel tells the camera that the exposure panel was
// collapsed or expanded (1).
class ObExpPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObExpPanel(QWidget* parent) : ObPanel(parent) {}

    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }

    virtual void enableTarget(bool) {}
    // The slider only with automatic exposure off; the value button only where the slider is enabled
    // and the time may be typed.
    virtual void enableExpTime(bool enable);
    virtual void enableGain(bool enable);
    virtual void enableLLC(bool) {}
    virtual void enableAE(bool enable);
    virtual void enableDefBtn(bool enable);
    // Checks the box (a change is reported), then enables time and gain for off, the target for on.
    virtual void setAutoExp(bool on);
    virtual void setLLC(bool) {}
    virtual bool isAutoExp();
    // (value, min, max): a non-zero min or max sets the range first.
    virtual void setTargetValue(int, int, int) {}
    virtual void setGainValue(int value, int min, int max);
    // Moves the slider only when position is more than one step away.
    virtual void setExpTimeValue(int position, int min, int max);
    virtual int getExpSliderPos();
    virtual int getGainSliderPos();
    virtual void setTargetLabel(int) {}
    virtual void setExpTimeLabel(unsigned int time) = 0;
    virtual void setGainLabel(int gain) = 0;

    // The times given to setExpTimeLabel are milliseconds (honoured by the standard form only).
    bool m_bExpTimeInMs = false;
    // The exposure-time value button may be enabled (it opens the hub's exact-entry dialog).
    bool m_bExpTimeEditable = false;
    // The open camera takes a gain (set by enableGain).
    bool m_bGainSupported = true;

    QCheckBox* aeBox() const { return m_pAEBox; }
    QSlider* expTimeSlider() const { return m_pExpTimeSlider; }
    QPushButton* expTimeButton() const { return m_pExpTimeBtn; }
    QSlider* gainSlider() const { return m_pGainSlider; }
    QLabel* gainLabel() const { return m_pGainValue; }
    QPushButton* defaultsButton() const { return m_pDftBtn; }

signals:
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void stateAEChanged(int state);
    void stateLLCChanged(int state);
    void clickedExpDft(bool checked);
    void valueAETgtChanged(int value);
    void valueExpTimeChanged(int value);
    void valueExpGainChanged(int value);
    void expPanelHideStatusChanged(int number);
    void valueExpTimeEdit();

protected:
    // The automatic-exposure box at row 0; the time and gain rows at rows 4-7 of grid; the defaults
    // button under it in vbox; and their connections.
    void buildCommon(QGridLayout* grid);
    void addDefaultsButton(QLayout* vbox);
    void watchSlider(QSlider* slider);

    QCheckBox* m_pAEBox = nullptr;
    QSlider* m_pExpTimeSlider = nullptr;
    QPushButton* m_pExpTimeBtn = nullptr;
    QSlider* m_pGainSlider = nullptr;
    QLabel* m_pGainValue = nullptr;
    QPushButton* m_pDftBtn = nullptr;

protected slots:
    void onValueChangedExpTime(int value);
    void onValueChangedExpGain(int value);
};
