#pragma once

#include "panels/obcapturepanel.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

// The capture panel of trigger cameras: the standard buttons and lists plus the output format and
// gain, a video mode (automatic exposure, target, exposure time) and a trigger mode (source, trigger
// time, single / sequence / loop triggering, trigger count, options). The software source is the list
// entry made for it ("ids_sw"), wherever it stands in the list.
class ObTriggerPanel : public ObCapturePanel {
    Q_OBJECT
public:
    explicit ObTriggerPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override;

    void initComBox() override;
    void clearComBox() override;
    // Modes 0-3 as the base; 4 the two capture modes, 6 target, 7 exposure time, 8 gain, 11 single,
    // 12 loop, 13 sequence, 16 format list.
    void enableUI(int mode, bool enable) override;
    void initFormatComBox() override;
    void clearFormatComBox() override;
    void appendFormat(const QString& text) override;
    void setFormatBoxIndex(int index) override;
    void setAutoExp(bool on) override;
    bool isAutoExp() override;
    bool isTriggerMode() const override;
    void setExpTgtValue(int value, int min, int max) override;
    void setExpGainValue(int value, int min, int max) override;
    void setExpTimeValue(int position, int min, int max) override;
    void setExpTgtLabel(int value) override;
    void setExpTimeLabel(unsigned int us) override;
    void setExpGainLabel(int gain) override;
    void enableTriggerPanel(bool enable, const CameraParam& param) override;
    void setVideoModeOn(bool video) override;
    void triggerDone() override;
    // Shows the camera's trigger time (microseconds; each box clamps) without reporting it back:
    // neither the partial values of the single boxes nor a clamped time reach the camera.
    void setTriggerTimeValue(long long time, long maximum) override;
    // flags: the model flags; ZECAM_MODEL_TRIGGER_SOFT offers the software source,
    // ZECAM_MODEL_TRIGGER_EXT the external or IO-control sources.
    void initTriggerSource(unsigned int flags, unsigned int ioControl) override;
    void setTriggerSourceValue(int index, bool enable) override;
    void setTriggerNumberValue(int count, bool enable) override;
    int getExpTimeSliderPos() const override;
    int getExpGainSliderPos() const override;
    unsigned long long getTriggerTimeValue() const override;
    void showGain(bool visible) override;
    // Enables the time boxes down from the largest unit that maximum reaches; 0 disables all four.
    void enableTriggerTimeSpinbox(long long maximum);

    // Whether list entry index is the software source.
    bool isSoftwareSource(int index) const;

    // The widgets, for the tests.
    QComboBox* formatBox() const { return m_pFormatBox; }
    QCheckBox* aeBox() const { return m_pAEBox; }
    QSlider* targetSlider() const { return m_pTargetSlider; }
    QLabel* targetLabel() const { return m_pTargetValue; }
    QSlider* expTimeSlider() const { return m_pExpTimeSlider; }
    QPushButton* expTimeButton() const { return m_pExpTimeBtn; }
    QSlider* gainSlider() const { return m_pGainSlider; }
    QLabel* gainLabel() const { return m_pGainValue; }
    QRadioButton* videoButton() const { return m_pVideoBtn; }
    QRadioButton* triggerButton() const { return m_pTriggerBtn; }
    QGroupBox* expGroup() const { return m_pExpGroup; }
    QGroupBox* triggerGroup() const { return m_pTriggerGroup; }
    QComboBox* sourceBox() const { return m_pSourceBox; }
    QSpinBox* timeBox(int unit) const { return m_pTimeBoxes[unit]; } // 0 min, 1 s, 2 ms, 3 us
    QPushButton* singleButton() const { return m_pSingleBtn; }
    QPushButton* loopButton() const { return m_pLoopBtn; }
    QPushButton* seqButton() const { return m_pSeqBtn; }
    QSpinBox* countBox() const { return m_pCountBox; }
    QPushButton* optionButton() const { return m_pOptionBtn; }

private slots:
    void onExpTgtValueChanged(int value);
    void onExpTimeValueChanged(int value);
    void onExpGainValueChanged(int value);
    void onVideoModeClicked(bool checked);
    void onTriggerModeClicked(bool checked);
    void onTriggerSourceChanged(int index);
    void onTriggerTimeChanged(int value);
    void onBtnSingleClicked();
    void onBtnLoopClicked();
    void onBtnSeqClicked();

private:
    void addSource(const char* key, bool software);
    void fillSources(unsigned int flags);
    // One press of a trigger button: starts a run (type) or stops the one in progress.
    void toggleTrigger(QPushButton* button, const char* idleKey, eTriggerType type);

    QComboBox* m_pFormatBox = nullptr;
    QCheckBox* m_pAEBox = nullptr;
    QSlider* m_pTargetSlider = nullptr;
    QLabel* m_pTargetValue = nullptr;
    QSlider* m_pExpTimeSlider = nullptr;
    QPushButton* m_pExpTimeBtn = nullptr;
    QLabel* m_pGainCaption = nullptr;
    QSlider* m_pGainSlider = nullptr;
    QLabel* m_pGainValue = nullptr;
    QRadioButton* m_pVideoBtn = nullptr;
    QRadioButton* m_pTriggerBtn = nullptr;
    QGroupBox* m_pExpGroup = nullptr;
    QGroupBox* m_pTriggerGroup = nullptr;
    QComboBox* m_pSourceBox = nullptr;
    QSpinBox* m_pTimeBoxes[4] = {};
    QPushButton* m_pSingleBtn = nullptr;
    QPushButton* m_pLoopBtn = nullptr;
    QPushButton* m_pSeqBtn = nullptr;
    QSpinBox* m_pCountBox = nullptr;
    QPushButton* m_pOptionBtn = nullptr;

    bool m_bTriggering = false;
    bool m_bIOControl = false;
    long long m_llTriggerTimeMax = 0; // microseconds
};
