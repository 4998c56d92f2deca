#pragma once

#include "panels/oboemcapturepanel.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

// The capture panel of the Harlo build: besides the buttons and resolution lists of every capture
// panel, a focus control with coarse and fine steps, a light-source slider, a timed capture (interval,
// and no end, a number of captures or a total duration, with optional light compensation) and a date,
// time and temperature watermark. Its settings live under the top-level "OemCapture" keys, read at
// construction and written at destruction.
class ObOemCapturePanel_HARLO : public ObOemCapturePanel {
    Q_OBJECT
public:
    explicit ObOemCapturePanel_HARLO(QWidget* owner);
    ~ObOemCapturePanel_HARLO() override;

    void initNavBar() override;
    void initGroupBox() override;

    void enableUI(int what, bool enable) override;
    void setFocusValue(int value, int min, int max) override;
    void setLightSourceValue(int value, int min, int max) override;
    void setAutoCapStatus(const bool& running) override;
    int getCapTime() const override;
    int getCapNum() const override;
    int getCapTotalTime() const override;
    int getLightCompTime() const override;

    void setCapMode(int mode);
    void showInfo();
    void startInfoTimer(bool on);
    // Whether a timed capture runs: kept here, never read back from the start button's text.
    bool isAutoCapRunning() const { return m_bRunning; }

    // Coarse +, coarse -, fine +, fine -.
    QPushButton* focusStepButton(int i) const { return m_pFocusBtn[i]; }
    QSlider* focusSlider() const { return m_pFocusSlider; }
    QLabel* focusMaxLabel() const { return m_pFocusMaxLabel; }
    QLabel* focusMinLabel() const { return m_pFocusMinLabel; }
    QSlider* lightSlider() const { return m_pLightSlider; }
    QLabel* lightLabel() const { return m_pLightLabel; }
    QSpinBox* intervalMinBox() const { return m_pIntervalMin; }
    QSpinBox* intervalSecBox() const { return m_pIntervalSec; }
    // Modes 0 until stopped, 1 number of captures, 2 total duration.
    QRadioButton* modeButton(int mode) const { return m_pModeRadio[mode]; }
    QSpinBox* numberBox() const { return m_pNumber; }
    QSpinBox* hoursBox() const { return m_pHours; }
    QSpinBox* minutesBox() const { return m_pMinutes; }
    QCheckBox* lightCompCheck() const { return m_pLightComp; }
    QSpinBox* lightCompBox() const { return m_pLightCompBox; }
    QPushButton* startButton() const { return m_pStartBtn; }
    // Date, time, temperature.
    QCheckBox* watermarkCheck(int i) const { return m_pInfoCheck[i]; }
    QLabel* infoLabel(int i) const { return m_pInfoLabel[i]; }
    QTimer* infoTimer() const { return m_pInfoTimer; }

private slots:
    void onCoarseAddCkbClicked();
    void onCoarseReduceCkbClicked();
    void onFineAddCkbClicked();
    void onFineReduceCkbClicked();
    void onFocusSliderReleased();
    void onLightSliderMoved(int value);
    void onCapModeRadioClicked();
    void onCapCompCkbClicked();
    void onCapBtnClicked();
    void onInfoCkbClicked();
    void onInfoTimeout();

private:
    void stepFocus(int delta);
    void emitFocus();
    void loadCapParams();
    void saveCapParams();

    static constexpr int kCoarseStep = 10;
    static constexpr int kFineStep = 2;

    QWidget* m_pParent;
    int m_nCapMode = 0;
    int m_nLightVal = -1; // stored light level, -1: none
    bool m_bRunning = false;
    QTimer* m_pInfoTimer = nullptr;

    QPushButton* m_pFocusBtn[4] = {};
    QSlider* m_pFocusSlider = nullptr;
    QLabel* m_pFocusMaxLabel = nullptr;
    QLabel* m_pFocusMinLabel = nullptr;
    QSlider* m_pLightSlider = nullptr;
    QLabel* m_pLightLabel = nullptr;
    QSpinBox* m_pIntervalMin = nullptr;
    QSpinBox* m_pIntervalSec = nullptr;
    QRadioButton* m_pModeRadio[3] = {};
    QSpinBox* m_pNumber = nullptr;
    QSpinBox* m_pHours = nullptr;
    QSpinBox* m_pMinutes = nullptr;
    QCheckBox* m_pLightComp = nullptr;
    QSpinBox* m_pLightCompBox = nullptr;
    QPushButton* m_pStartBtn = nullptr;
    QCheckBox* m_pInfoCheck[3] = {};
    QLabel* m_pInfoLabel[3] = {};
};
