#pragma once

#include "panels/obpanel.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

// Motorised focus and, where the camera has one, optical zoom: automatic and manual modes, one-shot
// autofocus, reset (or calibrate), a focus slider in motor steps with the distance in millimetres on
// cameras that report it, a zoom slider in tenths of a magnification, and step buttons that repeat
// while held.
class ObAfPanel : public ObPanel {
    Q_OBJECT
public:
    // Mode codes of clickedAfMode.
    enum { kManual = 0, kAuto = 1, kOnce = 2, kReset = 3 };
    // The number under which the camera hears this panel's collapse toggles.
    static constexpr int kPanelNumber = 13;
    // A held step button steps this often.
    static constexpr int kRepeatMs = 100;

    explicit ObAfPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override;

    // 1 automatic, 0 manual, others ignored. Emits nothing.
    void setAfMode(int mode);
    // Steps and micrometres; 0..0 only moves the slider; a distance range of 0..0 hides the distance
    // labels. Emits nothing.
    void setAfPosition(int position, int min, int max, int distanceMin, int distanceMax);
    // With a range: the zoom layout. 0, 0, 0: a camera without zoom (the distance layout). Not blocked.
    void setZoom(int position, int min, int max);
    // One single step of the zoom slider up (delta > 0) or down.
    void setZoomWheel(int delta);

    enum StepButton { FocusUp, FocusDown, ZoomUp, ZoomDown };
    QPushButton* stepButton(StepButton which) const { return m_stepButtons[which]; }
    QTimer* repeatTimer(StepButton which) const { return m_repeatTimers[which]; }
    QRadioButton* autoButton() const { return m_pAutoButton; }
    QRadioButton* manualButton() const { return m_pManualButton; }
    QPushButton* onceButton() const { return m_pOnceButton; }
    QPushButton* resetButton() const { return m_pResetButton; }
    QSlider* focusSlider() const { return m_pFocusSlider; }
    QSlider* zoomSlider() const { return m_pZoomSlider; }
    QLabel* focusCurLabel() const { return m_pFocusCurLabel; }
    QLabel* focusMaxLabel() const { return m_pFocusMaxLabel; }
    QLabel* focusMinLabel() const { return m_pFocusMinLabel; }
    QLabel* distanceTopLabel() const { return m_pDistTopLabel; }
    QLabel* distanceCurLabel() const { return m_pDistCurLabel; }
    QLabel* distanceBottomLabel() const { return m_pDistBottomLabel; }
    QLabel* zoomCaption() const { return m_pZoomCaption; }
    QLabel* zoomMaxLabel() const { return m_pZoomMaxLabel; }
    QLabel* zoomCurLabel() const { return m_pZoomCurLabel; }
    QLabel* zoomMinLabel() const { return m_pZoomMinLabel; }

signals:
    void clickedAfMode(int mode);
    void sliderPressed();
    void sliderReleased();
    void valuePositionChanged(int value);
    void valueZoomChanged(int value);
    void afPanelHideStatusChanged(int panel);

private slots:
    void onRadioBtnClicked();
    void onValueChangedPosition(int value);
    void onValueChangedZoom(int value);

private:
    void setFocusControlsEnabled(bool enable);
    void setDistanceLabelsShown(bool shown);
    void setZoomWidgetsShown(bool shown);
    void step(StepButton which);

    QWidget* m_pParent;
    QGridLayout* m_pGrid = nullptr;
    QLabel* m_pZoomCaption = nullptr;
    QLabel* m_pZoomMaxLabel = nullptr;
    QLabel* m_pZoomCurLabel = nullptr;
    QLabel* m_pZoomMinLabel = nullptr;
    QSlider* m_pZoomSlider = nullptr;
    QLabel* m_pFocusCaption = nullptr;
    QLabel* m_pFocusMaxLabel = nullptr;
    QLabel* m_pFocusCurLabel = nullptr;
    QLabel* m_pFocusMinLabel = nullptr;
    QLabel* m_pDistTopLabel = nullptr;
    QLabel* m_pDistCurLabel = nullptr;
    QLabel* m_pDistBottomLabel = nullptr;
    QSlider* m_pFocusSlider = nullptr;
    QRadioButton* m_pAutoButton = nullptr;
    QRadioButton* m_pManualButton = nullptr;
    QPushButton* m_pResetButton = nullptr;
    QPushButton* m_pOnceButton = nullptr;
    QPushButton* m_stepButtons[4] = {};
    QTimer* m_repeatTimers[4] = {};
    // Focus distance at the top and the bottom of the slider, in micrometres.
    int m_topDistance = 0;
    int m_bottomDistance = 0;
};
