#pragma once

#include "panels/obpanel.h"

class ObHistWidget;
class QComboBox;
class QPushButton;

// The histogram panel: the plot, the channel list (red, green, blue, RGB for colour cameras; grey for
// monochrome ones), a defaults and an auto button. Toggling it tells the camera that the histogram
// panel was collapsed or expanded (9).
class ObHistPanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObHistPanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override;

    void setHistogramChannel(unsigned char channel);
    void setHistogram(const float (*hist)[256]);
    void setLevel(const unsigned short* low, const unsigned short* high);
    // 0 colour camera, 1 monochrome; other modes leave the list empty.
    void setHistMode(int mode);

    ObHistWidget* histWidget() const { return m_pHistWidget; }
    QComboBox* channelBox() const { return m_pChannelBox; }
    QPushButton* defaultsButton() const { return m_pDftBtn; }
    QPushButton* autoButton() const { return m_pAutoBtn; }

signals:
    void levelChanged(ushort* low, ushort* high);
    void currentIndexChanged(int index);
    void clickedHisDft(bool checked);
    void clickedHisAuto(bool checked);
    void histPanelHideStatusChanged(int number);

private:
    void fillColourChannels();

    ObHistWidget* m_pHistWidget = nullptr;
    QComboBox* m_pChannelBox = nullptr;
    QPushButton* m_pDftBtn = nullptr;
    QPushButton* m_pAutoBtn = nullptr;
    QWidget* m_pParent;
};
