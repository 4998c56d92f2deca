#pragma once

#include "panels/obpanel.h"

class QLabel;
class QSlider;

// The frame-speed level (0..3), or, for a camera with a precise frame rate, the band width and the
// precise frame rate. The hub gives the precise slider its range and connections and writes the
// band-width and precise labels itself.
class ObFramePanel : public ObPanel {
    Q_OBJECT
public:
    explicit ObFramePanel(QWidget* parent);

    void initNavBar() override;
    void initGroupBox() override;

    // A range of 0..0 keeps the slider's range. Not blocked: a change is reported as a user's move.
    void setFrameSpeedValue(unsigned position, unsigned min, unsigned max);
    // The precise form: band-width row shown only when bandwidth is true.
    void showPreciseFramerate(bool bandwidth);
    // The frame-speed form.
    void showFramrate();

    QSlider* frameSpeedSlider() const { return m_pFrameSpeedSlider; }
    QLabel* lowLabel() const { return m_pLowLabel; }
    QLabel* highLabel() const { return m_pHighLabel; }
    QLabel* bandwidthCaption() const { return m_pBandwidthCaption; }
    QLabel* bandwidthMaxLabel() const { return m_pBandwidthMaxLabel; }
    QLabel* preciseCaption() const { return m_pPreciseCaption; }
    QLabel* descriptionLabel() const { return m_pDescLabel; }

    QSlider* m_pBandwidthSlider = nullptr;
    QLabel* m_pBandwidthValueLabel = nullptr;
    QSlider* m_pPreciseSlider = nullptr;
    QLabel* m_pPreciseValueLabel = nullptr;
    QLabel* m_pPreciseRangeLabel = nullptr;

signals:
    void valueFrameSpeedChanged(int value);
    void valueBandWidthChanged(int value);

public slots:
    void onValueChangedFrameSpeedLevel(int value);
    void onValueChangedBandWidth(int value);

private:
    void setBandwidthVisible(bool visible);
    void setPreciseVisible(bool visible);

    QWidget* m_pParent;
    QSlider* m_pFrameSpeedSlider = nullptr;
    QLabel* m_pLowLabel = nullptr;
    QLabel* m_pHighLabel = nullptr;
    QLabel* m_pBandwidthCaption = nullptr;
    QLabel* m_pBandwidthMaxLabel = nullptr;
    QLabel* m_pPreciseCaption = nullptr;
    QLabel* m_pDescLabel = nullptr;
};
