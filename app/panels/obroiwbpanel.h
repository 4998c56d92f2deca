#pragma once

#include "panels/obwbpanel.h"

class QPushButton;
class QRadioButton;

// White balance in three modes (global automatic, manual, region) with red, green and blue gains
// (-127..127) that only manual mode enables. No mode is checked until the first setAutoWB or click.
class ObROIWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    explicit ObROIWBPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    void enableBtnDft(bool enable) override;
    void enableWBR(bool enable) override;
    void enableWBG(bool enable) override;
    void enableWBB(bool enable) override;
    void enableWBMode(bool enable) override;
    // 0 manual, 2 region, anything else global automatic; gains enabled only for manual. A
    // programmatic check reports nothing.
    void setAutoWB(int mode) override;
    void setWBRValue(unsigned position, unsigned min, unsigned max) override;
    void setWBGValue(unsigned position, unsigned min, unsigned max) override;
    void setWBBValue(unsigned position, unsigned min, unsigned max) override;
    bool isManual() override;
    bool isRoi() override;
    int getWBRSliderPos() override;
    int getWBGSliderPos() override;
    int getWBBSliderPos() override;
    void setWBRLabel(int value) override;
    void setWBGLabel(int value) override;
    void setWBBLabel(int value) override;

    QRadioButton* globalButton() const { return m_pGlAuto; }
    QRadioButton* manualButton() const { return m_pManual; }
    QRadioButton* roiButton() const { return m_pRoi; }
    QSlider* rSlider() const { return m_pRSlider; }
    QSlider* gSlider() const { return m_pGSlider; }
    QSlider* bSlider() const { return m_pBSlider; }
    QPushButton* defaultsButton() const { return m_pDftBtn; }

private slots:
    void onWBRadioClicked();
    void onWBRValueChanged(int value);
    void onWBGValueChanged(int value);
    void onWBBValueChanged(int value);

private:
    QWidget* m_pParent;
    QRadioButton* m_pGlAuto = nullptr;
    QRadioButton* m_pManual = nullptr;
    QRadioButton* m_pRoi = nullptr;
    QSlider* m_pRSlider = nullptr;
    QSlider* m_pGSlider = nullptr;
    QSlider* m_pBSlider = nullptr;
    QLabel* m_pRValue = nullptr;
    QLabel* m_pGValue = nullptr;
    QLabel* m_pBValue = nullptr;
    QPushButton* m_pDftBtn = nullptr;
};
