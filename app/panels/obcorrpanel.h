#pragma once

#include "panels/obpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The common body of the three calibration-based correction panels (dark frame, flat field, fixed
// pattern): an enable box that only the hub enables once a calibration exists, a progress label, a
// capture button and the number of frames (1..99) to calibrate from, with an optional wrapped tip.
// Each panel names its own capture and enable signals.
class ObCorrPanel : public ObPanel {
    Q_OBJECT
public:
    void setCheckBoxEnabled(bool enable);
    // Checks or unchecks the enable box; a change reports the new state like a click.
    void setCheckBoxChecked(bool checked);
    void setProgressInfo(const QString& text);
    // The number of frames the last capture click asked for, once: 0 after it was taken, so that a
    // finished calibration is told apart from a table loaded or cleared.
    int takeAskedFrames();

    QCheckBox* checkBox() const { return m_pCheckBox; }
    QLabel* progressLabel() const { return m_pProgressLabel; }
    QPushButton* captureButton() const { return m_pCaptureBtn; }
    QSpinBox* numBox() const { return m_pNumBox; }
    QLabel* tipLabel() const { return m_pTipLabel; } // null without a tip

public slots:
    void onStatusChanged(int state);

protected:
    // tipKey null: no tip label.
    ObCorrPanel(QWidget* parent, const char* icon, const char* titleKey, const char* tipKey);

    void initNavBar() override;
    void initGroupBox() override;
    virtual void emitStatus(bool checked) = 0;

    QCheckBox* m_pCheckBox = nullptr;
    QLabel* m_pProgressLabel = nullptr;
    QPushButton* m_pCaptureBtn = nullptr;
    QSpinBox* m_pNumBox = nullptr;
    QLabel* m_pTipLabel = nullptr;
    int m_askedFrames = 0; // set by a capture click, taken when the capture ends

private:
    QWidget* m_pParent;
    const char* m_icon;
    const char* m_titleKey;
    const char* m_tipKey;
};
