#pragma once

#include "panels/obwbpanel.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

// White balance as red, green and blue gains (-127..127). The mode buttons (global id 0, manual id 1,
// region id 2) always exist; only the red-and-blue variant shows two of them (global and manual) and
// hides the green row. In that variant a gain slider is enabled only in manual mode and the one-shot
// button only in region mode; a request to disable always disables.
class ObRGBWBPanel : public ObWBPanel {
    Q_OBJECT
public:
    ObRGBWBPanel(QWidget* parent, bool redBlueOnly);

    void initNavBar() override;
    void initGroupBox() override;
    bool redBlueOnly() const { return m_bRedBlueOnly; }

    void enableBtns(bool enable) override;
    void enableBtnPush(bool enable) override;
    void enableBtnDft(bool enable) override;
    void enableWBR(bool enable) override;
    void enableWBG(bool enable) override;
    void enableWBB(bool enable) override;
    void enableWBMode(bool enable) override;
    void setWBRValue(unsigned position, unsigned min, unsigned max) override;
    void setWBGValue(unsigned position, unsigned min, unsigned max) override;
    void setWBBValue(unsigned position, unsigned min, unsigned max) override;
    bool isManual() override;
    // 0 manual, 1 global, 2 region; other values change nothing. Reports nothing.
    void setWBMode(int mode) override;
    int getWBRSliderPos() override;
    int getWBGSliderPos() override;
    int getWBBSliderPos() override;
    void setWBRLabel(int value) override;
    void setWBGLabel(int value) override;
    void setWBBLabel(int value) override;

    QRadioButton* modeButton(int id) const;
    QSlider* rSlider() const { return m_pRSlider; }
    QSlider* gSlider() const { return m_pGSlider; }
    QSlider* bSlider() const { return m_pBSlider; }
    QLabel* rLabel() const { return m_pRValue; }
    QPushButton* pushButton() const { return m_pPushBtn; }
    QPushButton* defaultsButton() const { return m_pDftBtn; }

private slots:
    void onRadioClickedWB();
    void onValueChangedWBR(int value);
    void onValueChangedWBG(int value);
    void onValueChangedWBB(int value);

private:
    void enableGain(QSlider* slider, bool enable);

    QWidget* m_pParent;
    bool m_bRedBlueOnly;
    QButtonGroup* m_pModeGroup = nullptr;
    QRadioButton* m_pGlobal = nullptr;
    QRadioButton* m_pManual = nullptr;
    QRadioButton* m_pRoi = nullptr;
    QSlider* m_pRSlider = nullptr;
    QSlider* m_pGSlider = nullptr;
    QSlider* m_pBSlider = nullptr;
    QLabel* m_pRValue = nullptr;
    QLabel* m_pGValue = nullptr;
    QLabel* m_pBValue = nullptr;
    QPushButton* m_pPushBtn = nullptr;
    QPushButton* m_pDftBtn = nullptr;
};
