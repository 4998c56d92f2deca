/*
 * Lays out three slider groups in one grid and switches between two forms of it: the speed-level
 * slider with its end labels, or the precise slider with an optional band-width group. User moves
 * and calls to setFrameSpeedValue() take the same path, from the slider's valueChanged through a
 * slot to the panel's signal. The precise slider gets no range and no connection here; other code
 * supplies both through the public member. Switching forms hides and shows widgets and leaves
 * their values alone.
 */
#include "obframepanel.h"

#include "panels/paneltext.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace {
constexpr int kGridColumns = 8;
constexpr int kSpeedLevels = 3;
constexpr int kBandwidthMax = 100;
} // namespace

ObFramePanel::ObFramePanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObFramePanel::initNavBar() {
    makeNavBar(":/images/speed.png", "ids_framerate", m_pParent);
}

void ObFramePanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* grid = new QGridLayout;

    m_pLowLabel = new QLabel(panelText("ids_low"));
    m_pHighLabel = new QLabel(panelText("ids_high"));
    grid->addWidget(m_pLowLabel, 0, 0, Qt::AlignLeft);
    grid->addWidget(m_pHighLabel, 0, kGridColumns - 1, Qt::AlignRight);

    m_pFrameSpeedSlider = new QSlider(Qt::Horizontal);
    m_pFrameSpeedSlider->setRange(0, kSpeedLevels);
    m_pFrameSpeedSlider->setTickInterval(1);
    m_pFrameSpeedSlider->setTickPosition(QSlider::TicksAbove);
    grid->addWidget(m_pFrameSpeedSlider, 1, 0, 1, kGridColumns);

    auto* bandwidthRow = new QHBoxLayout;
    m_pBandwidthCaption = new QLabel(panelText("ids_bandw"));
    m_pBandwidthValueLabel = new QLabel(QStringLiteral("100%"));
    m_pBandwidthMaxLabel = new QLabel(QStringLiteral("100%"));
    bandwidthRow->addWidget(m_pBandwidthCaption);
    bandwidthRow->addStretch();
    bandwidthRow->addWidget(m_pBandwidthValueLabel);
    bandwidthRow->addStretch();
    bandwidthRow->addWidget(m_pBandwidthMaxLabel);
    grid->addLayout(bandwidthRow, 2, 0, 1, kGridColumns);

    m_pBandwidthSlider = new QSlider(Qt::Horizontal);
    m_pBandwidthSlider->setRange(0, kBandwidthMax);
    m_pBandwidthSlider->setTickInterval(1);
    // Set before the connection below, so the starting value of 100 is not reported as a change.
    m_pBandwidthSlider->setValue(kBandwidthMax);
    grid->addWidget(m_pBandwidthSlider, 3, 0, 1, kGridColumns);

    auto* preciseRow = new QHBoxLayout;
    m_pPreciseCaption = new QLabel(panelText("ids_framerate"));
    m_pPreciseValueLabel = new QLabel;
    m_pPreciseRangeLabel = new QLabel;
    preciseRow->addWidget(m_pPreciseCaption);
    preciseRow->addStretch();
    preciseRow->addWidget(m_pPreciseValueLabel);
    preciseRow->addStretch();
    preciseRow->addWidget(m_pPreciseRangeLabel);
    grid->addLayout(preciseRow, 4, 0, 1, kGridColumns);

    m_pPreciseSlider = new QSlider(Qt::Horizontal);
    grid->addWidget(m_pPreciseSlider, 5, 0, 1, kGridColumns);

    m_pDescLabel = new QLabel(panelText("IDD_CAMERASPEED.com"));
    m_pDescLabel->setWordWrap(true);
    grid->addWidget(m_pDescLabel, 6, 0, 4, kGridColumns);
    // Installing the layout makes the group box the parent of the widgets added to it, including
    // those in the nested rows, so it deletes them.
    m_pGroupBox->setLayout(grid);

    connect(m_pFrameSpeedSlider, &QSlider::valueChanged, this, &ObFramePanel::onValueChangedFrameSpeedLevel);
    connect(m_pBandwidthSlider, &QSlider::valueChanged, this, &ObFramePanel::onValueChangedBandWidth);
}

void ObFramePanel::onValueChangedFrameSpeedLevel(int value) {
    emit valueFrameSpeedChanged(value);
}

void ObFramePanel::onValueChangedBandWidth(int value) {
    m_pBandwidthValueLabel->setText(QString::number(value));
    emit valueBandWidthChanged(value);
}

void ObFramePanel::setFrameSpeedValue(unsigned position, unsigned min, unsigned max) {
    // The range goes first because setValue() clamps: with the slider at 0..3, position 5 of 0..6
    // would otherwise end at 3. Narrowing the range can itself move the slider and send a signal,
    // so from value 3 a call with position 1 of 0..2 reports 2 and then 1.
    if (min != 0 || max != 0) m_pFrameSpeedSlider->setRange(static_cast<int>(min), static_cast<int>(max));
    m_pFrameSpeedSlider->setValue(static_cast<int>(position));
}

void ObFramePanel::setBandwidthVisible(bool visible) {
    // The casts give the braced list one element type; QSlider* and QLabel* mixed would not
    // deduce.
    for (QWidget* w :
         {static_cast<QWidget*>(m_pBandwidthSlider), static_cast<QWidget*>(m_pBandwidthCaption),
          static_cast<QWidget*>(m_pBandwidthValueLabel), static_cast<QWidget*>(m_pBandwidthMaxLabel)})
        w->setVisible(visible);
}

void ObFramePanel::setPreciseVisible(bool visible) {
    for (QWidget* w :
         {static_cast<QWidget*>(m_pPreciseSlider), static_cast<QWidget*>(m_pPreciseCaption),
          static_cast<QWidget*>(m_pPreciseValueLabel), static_cast<QWidget*>(m_pPreciseRangeLabel)})
        w->setVisible(visible);
}

void ObFramePanel::showPreciseFramerate(bool bandwidth) {
    m_pFrameSpeedSlider->hide();
    m_pLowLabel->hide();
    m_pHighLabel->hide();
    setPreciseVisible(true);
    // With bandwidth false the band-width widgets are hidden explicitly, since an earlier call may
    // have shown them.
    setBandwidthVisible(bandwidth);
}

void ObFramePanel::showFramrate() {
    m_pFrameSpeedSlider->show();
    m_pLowLabel->show();
    m_pHighLabel->show();
    setPreciseVisible(false);
    setBandwidthVisible(false);
}
