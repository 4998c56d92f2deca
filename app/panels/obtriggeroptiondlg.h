#pragma once

// The trigger options: what happens to each image of a software trigger run (shown in the live view,
// opened in a new tab, or saved under the names of its image save page) and the camera's input and
// output line settings (an IOParam record, one list index or number per field).

#include "shell/core/mwtypes.h"

#include <QDialog>

class ObSavePanel;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

class ObTriggerOptionDlg : public QDialog {
    Q_OBJECT
public:
    explicit ObTriggerOptionDlg(QWidget* parent);

    // Shows (true) or removes (false) the IO page.
    void setIOSupp(const bool& supported);
    bool isIOSupp() const { return m_bIOSupp; }
    // Takes the record and sets the spin boxes from it; the lists keep their last choice.
    void setIOParam(const IOParam& params);
    IOParam getIOParam() const { return m_ioParam; }
    void setTriggerShowMode(const eTriggerShowMode& mode);
    eTriggerShowMode getTriggerShowMode() const { return m_showMode; }
    ObSavePanel* savePage() const { return m_pSavePage; }

    // The enabling rules of the IO page for a line, a GPIO direction and an output mode.
    void setLineSelect(int line);
    void setGpioMode(int mode);
    void setOutputMode(int mode);

    QTabWidget* tabs() const { return m_pTabs; }
    QWidget* ioPage() const { return m_pIOPage; }
    QButtonGroup* showModeGroup() const { return m_pModeGroup; }
    QComboBox* lineBox() const { return m_pLineBox; }
    QComboBox* gpioModeBox() const { return m_pGpioModeBox; }
    QComboBox* inverterBox() const { return m_pInverterBox; }
    QComboBox* activationBox() const { return m_pActivationBox; }
    QComboBox* outputModeBox() const { return m_pOutputModeBox; }
    QComboBox* strobeModeBox() const { return m_pStrobeModeBox; }
    QComboBox* counterSourceBox() const { return m_pCounterSourceBox; }
    QComboBox* pwmSourceBox() const { return m_pPwmSourceBox; }
    QSpinBox* debouncerBox() const { return m_pDebouncerBox; }
    QSpinBox* triggerDelayBox() const { return m_pTriggerDelayBox; }
    QSpinBox* strobeDelayBox() const { return m_pStrobeDelayBox; }
    QSpinBox* strobeDurationBox() const { return m_pStrobeDurationBox; }
    QSpinBox* userValueBox() const { return m_pUserValueBox; }
    QSpinBox* counterValueBox() const { return m_pCounterValueBox; }
    QLabel* formatLabel() const { return m_pFormatLabel; }
    QPushButton* resetButton() const { return m_pResetButton; }

signals:
    void counterReset();

public slots:
    void onAccept();
    void onTriggerModeClicked(int id);
    void onLsComboIndexChanged(int index);
    void onGmComboIndexChanged(int index);
    void onOmComboIndexChanged(int index);

private:
    QWidget* createSequencePage();
    QWidget* createIOPage();

    bool m_bIOSupp = true;
    eTriggerShowMode m_showMode = TRIGGER_SHOW_LIVE;
    IOParam m_ioParam;
    QTabWidget* m_pTabs = nullptr;
    QWidget* m_pIOPage = nullptr;
    QButtonGroup* m_pModeGroup = nullptr;
    ObSavePanel* m_pSavePage = nullptr;
    QComboBox* m_pLineBox = nullptr;
    QComboBox* m_pGpioModeBox = nullptr;
    QComboBox* m_pInverterBox = nullptr;
    QComboBox* m_pActivationBox = nullptr;
    QComboBox* m_pOutputModeBox = nullptr;
    QComboBox* m_pStrobeModeBox = nullptr;
    QComboBox* m_pCounterSourceBox = nullptr;
    QComboBox* m_pPwmSourceBox = nullptr;
    QSpinBox* m_pDebouncerBox = nullptr;
    QSpinBox* m_pTriggerDelayBox = nullptr;
    QSpinBox* m_pStrobeDelayBox = nullptr;
    QSpinBox* m_pStrobeDurationBox = nullptr;
    QSpinBox* m_pUserValueBox = nullptr;
    QSpinBox* m_pCounterValueBox = nullptr;
    QLabel* m_pFormatLabel = nullptr;
    QPushButton* m_pResetButton = nullptr;
};
