#pragma once

#include "camera/cameratypes.h"
#include "panels/obpanel.h"

#include <QStringList>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

// The capture panel's base: snapshot and record buttons and the preview and snapshot resolution
// lists, and the fixed row of operations through which the hub drives whichever capture form (standard,
// trigger, OEM) is current; what a form has no widget for does nothing or answers 0.
class ObCapturePanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObCapturePanel(QWidget* parent) : ObPanel(parent), m_pHubWidget(parent) {}

    // Filling a list reports nothing; quiet index changes report nothing either.
    void appendPreviewRes(const QString& text);
    void appendSnapRes(const QString& text);
    void setPreviewBoxIndex(int index, bool quiet);
    void setSnapBoxIndex(int index, bool quiet);
    // Replaces both resolution lists by texts, quietly, unless they hold those already (a camera whose
    // picture size changed). The caller sets the indices.
    void setResolutions(const QStringList& texts);
    // The record button's icon and text for recording or not; its shortcut stays F9.
    void setRecordState(bool recording);

    // Both lists to no selection (a list that had one reports -1).
    virtual void initComBox();
    virtual void clearComBox();
    // Modes 0 capture button, 1 record button, 2 snapshot list, 3 preview list; forms add more.
    virtual void enableUI(int mode, bool enable);
    virtual void initFormatComBox() {}
    virtual void clearFormatComBox() {}
    virtual void appendFormat(const QString&) {}
    virtual void setFormatBoxIndex(int) {}
    virtual void setAutoExp(bool) {}
    virtual bool isAutoExp() { return false; }
    virtual bool isTriggerMode() const { return false; }
    virtual void setExpTgtValue(int, int, int) {}
    virtual void setExpGainValue(int, int, int) {}
    virtual void setExpTimeValue(int, int, int) {}
    virtual void setExpTgtLabel(int) {}
    virtual void setExpTimeLabel(unsigned int) {}
    virtual void setExpGainLabel(int) {}
    virtual void enableTriggerPanel(bool, const CameraParam&) {}
    virtual void setVideoModeOn(bool) {}
    // A trigger run started from the panel is over.
    virtual void triggerDone() {}
    virtual void setTriggerTimeValue(long long, long) {}
    virtual void initTriggerSource(unsigned int, unsigned int) {}
    virtual void setTriggerSourceValue(int, bool) {}
    virtual void setTriggerNumberValue(int, bool) {}
    virtual int getExpTimeSliderPos() const { return 0; }
    virtual int getExpGainSliderPos() const { return 0; }
    virtual unsigned long long getTriggerTimeValue() const { return 0; }
    virtual void setFocusValue(int, int, int) {}
    virtual void setLightSourceValue(int, int, int) {}
    virtual void setAutoCapStatus(const bool&) {}
    virtual int getCapTime() const { return 0; }
    virtual int getCapNum() const { return 0; }
    virtual int getCapTotalTime() const { return 0; }
    virtual int getLightCompTime() const { return 0; }
    virtual void showGain(bool) {}

    // The exposure-time value button may be enabled (written by the hub).
    bool m_bExpTimeEditable = false;

    QComboBox* previewBox() const { return m_pPreviewBox; }
    QComboBox* snapBox() const { return m_pSnapBox; }
    QPushButton* captureButton() const { return m_pCaptureBtn; }
    QPushButton* recordButton() const { return m_pRecordBtn; }
    // What the record button tells about the recording (its tool tip); empty: nothing.
    void setRecordNote(const QString& text);

signals:
    void expPanelHideStatusChanged(int number);
    void curPrevResIndexChanged(int index);
    void curSnapResIndexChanged(int index);
    void curFormatIndexChanged(int index);
    void clickedBtnCapture(bool checked);
    void clickedBtnRecord(bool checked);
    // Declared for the hub's wiring; no capture form emits them.
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void aexpStateChanged(int state);
    void expTgtValueChanged(int value);
    void expTimeValueChanged(int value);
    void expGainValueChanged(int value);
    void captureModeChanged(bool video);
    void trigger(eTriggerType type);
    void triggerTimeChange(unsigned long long us);
    void triggerSourceChange(int index);
    void triggerNumberChange(int count);
    void btnOptionClicked();
    void valueExpTimeEdit();
    void focusValueChanged(int value);
    void lightValueChanged(int value);
    void startCapture(bool start);
    void showWatermark(const QString& text);

protected:
    // The capture and record buttons (60 pixels high, F8 and F9), reporting their clicks.
    QHBoxLayout* makeButtonRow();
    // The preview and snapshot rows at grid rows 0 and 1, the lists spanning columns 1..lastColumn.
    void addResolutionRows(QGridLayout* grid, int lastColumn);

    QWidget* m_pHubWidget; // the hub: parent of the header and the two buttons
    QComboBox* m_pPreviewBox = nullptr;
    QComboBox* m_pSnapBox = nullptr;
    QPushButton* m_pCaptureBtn = nullptr;
    QPushButton* m_pRecordBtn = nullptr;
};
