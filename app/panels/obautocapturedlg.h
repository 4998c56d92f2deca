#pragma once

// The options of an automatic capture (time-lapse) run: the file naming (an image save page), every
// frame or a fixed interval, and an optional number of captures.

#include <QDialog>

class ObSavePanel;
class QCheckBox;
class QRadioButton;
class QSpinBox;

class ObAutoCaptureDlg : public QDialog {
public:
    explicit ObAutoCaptureDlg(QWidget* parent);

    ObSavePanel* savePage() const { return m_pSavePage; }
    // The interval in seconds, 0 in every-frame mode; the number of captures, 0 for no limit.
    int captureInterval() const;
    int captureCount() const;
    // Shows a run's choices as those two numbers read: an interval of 0 chooses every frame, a
    // count of 0 no limit (the boxes keep their numbers then).
    void setCapture(int interval, int count);

    QRadioButton* everyFrameButton() const { return m_pEveryFrame; }
    QRadioButton* intervalButton() const { return m_pInterval; }
    QSpinBox* intervalBox() const { return m_pIntervalBox; }
    QCheckBox* countCheck() const { return m_pCountCheck; }
    QSpinBox* countBox() const { return m_pCountBox; }

    void capRadioToggled();
    void capNumCkbToggled(bool checked);

private:
    ObSavePanel* m_pSavePage = nullptr;
    QRadioButton* m_pEveryFrame = nullptr;
    QRadioButton* m_pInterval = nullptr;
    QSpinBox* m_pIntervalBox = nullptr;
    QCheckBox* m_pCountCheck = nullptr;
    QSpinBox* m_pCountBox = nullptr;
};
