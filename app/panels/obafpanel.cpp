/*
 * Drives motorised focus and zoom through two sliders, which hold the current positions. Step
 * buttons, their repeat timers and the wheel just move a slider, and its valueChanged then
 * refreshes the labels and emits the panel's signal. The mode buttons emit clickedAfMode, while
 * setAfMode and setAfPosition bring in outside state without emitting; setZoom does emit through
 * its slider. setAfPosition also stores the distance range from which onValueChangedPosition works
 * out its millimetre label. initGroupBox must have created the widgets before a setter runs.
 */
#include "obafpanel.h"

#include "panels/paneltext.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kStepButtonSize = 20;
constexpr int kSliderMinHeight = 160;
constexpr int kSliderMinWidth = 10;

// Micrometres as millimetres with two decimals.
QString millimetres(long long um) {
    // 1500 reads 1.50mm.
    return QString::number(static_cast<double>(um) / 1000.0, 'f', 2) + "mm";
}

// Tenths of a magnification as a factor with one decimal.
QString factor(int tenths) {
    // 25 reads 2.5x.
    return QString::number(tenths / 10.0, 'f', 1) + "x";
}

QSlider* verticalSlider() {
    auto* slider = new QSlider(Qt::Vertical);
    slider->setMinimumHeight(kSliderMinHeight);
    slider->setMinimumWidth(kSliderMinWidth);
    return slider;
}
} // namespace

ObAfPanel::ObAfPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    // Runs here because virtual calls made in a base constructor would not reach this class's
    // initNavBar and initGroupBox.
    initPanel();
}

void ObAfPanel::initNavBar() {
    makeNavBar(":/images/af.png", "ids_af", m_pParent);
}

void ObAfPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    m_pGrid = new QGridLayout;
    m_pGrid->setHorizontalSpacing(3);
    m_pGrid->setContentsMargins(0, 0, 0, 0);

    const Qt::Alignment right = Qt::AlignRight;
    const Qt::Alignment left = Qt::AlignLeft;
    const Qt::Alignment centred = Qt::AlignHCenter;

    // StepButton values index both arrays, so button i and timer i belong together: 0 and 1 step
    // the focus, 2 and 3 the zoom.
    for (int i = 0; i < 4; ++i) {
        m_stepButtons[i] =
            new QPushButton(i == FocusUp || i == ZoomUp ? QStringLiteral("+") : QStringLiteral("-"));
        m_stepButtons[i]->setFixedSize(kStepButtonSize, kStepButtonSize);
        m_repeatTimers[i] = new QTimer(this);
        m_repeatTimers[i]->setInterval(kRepeatMs);
    }

    m_pZoomCaption = new QLabel(panelText("IDD_ZOOM.t"));
    m_pZoomMaxLabel = new QLabel;
    m_pZoomCurLabel = new QLabel;
    m_pZoomMinLabel = new QLabel;
    m_pZoomSlider = verticalSlider();
    m_pFocusCaption = new QLabel(panelText("ids_focus"));
    m_pFocusMaxLabel = new QLabel(QStringLiteral("0"));
    m_pFocusCurLabel = new QLabel;
    m_pFocusMinLabel = new QLabel(QStringLiteral("0"));
    m_pDistTopLabel = new QLabel(QStringLiteral("0"));
    m_pDistCurLabel = new QLabel;
    m_pDistBottomLabel = new QLabel(QStringLiteral("0"));
    m_pFocusSlider = verticalSlider();
    m_pAutoButton = new QRadioButton(panelText("ids_auto"));
    m_pManualButton = new QRadioButton(panelText("ids_mau"));

    // Columns 0 to 2 hold the zoom side, 5 to 10 the distance, focus and mode widgets. Each slider
    // spans rows 1 to 5, which puts the maximum label beside its top and the minimum beside its
    // bottom.
    m_pGrid->addWidget(m_pZoomCaption, 0, 0, 1, 2, right);
    m_pGrid->addWidget(m_stepButtons[ZoomUp], 0, 2, 1, 1, centred);
    m_pGrid->addWidget(m_stepButtons[FocusUp], 0, 7, 1, 1, centred);
    m_pGrid->addWidget(m_pFocusCaption, 0, 8, 1, 2, left);
    m_pGrid->addWidget(m_pAutoButton, 0, 10, 1, 1, left);
    m_pGrid->addWidget(m_pZoomMaxLabel, 1, 0, 1, 2, right);
    m_pGrid->addWidget(m_pZoomSlider, 1, 2, 5, 1, centred);
    m_pGrid->addWidget(m_pDistTopLabel, 1, 5, 1, 2, right);
    m_pGrid->addWidget(m_pFocusSlider, 1, 7, 5, 1, centred);
    m_pGrid->addWidget(m_pFocusMaxLabel, 1, 8, 1, 2, left);
    m_pGrid->addWidget(m_pManualButton, 1, 10, 1, 1, left);
    m_pGrid->addWidget(m_pZoomCurLabel, 2, 0, 1, 2, right);
    m_pGrid->addWidget(m_pDistCurLabel, 2, 5, 1, 2, right);
    m_pGrid->addWidget(m_pFocusCurLabel, 2, 8, 1, 2, left);
    m_pGrid->addWidget(m_pZoomMinLabel, 5, 0, 1, 2, right);
    m_pGrid->addWidget(m_pDistBottomLabel, 5, 5, 1, 2, right);
    m_pGrid->addWidget(m_pFocusMinLabel, 5, 8, 1, 2, left);
    m_pGrid->addWidget(m_stepButtons[ZoomDown], 6, 2, 1, 1, centred);
    m_pGrid->addWidget(m_stepButtons[FocusDown], 6, 7, 1, 1, centred);
    layout->addLayout(m_pGrid);

    auto* buttons = new QHBoxLayout;
    m_pResetButton = new QPushButton(panelText("ids_reset"));
    m_pOnceButton = new QPushButton(panelText("ids_once"));
    buttons->addWidget(m_pResetButton, 0, Qt::AlignBottom);
    buttons->addWidget(m_pOnceButton, 0, Qt::AlignBottom);
    layout->addLayout(buttons);
    m_pGroupBox->setLayout(layout);

    // clicked does not fire on setChecked, so setAfMode can move the radio buttons without a mode
    // being reported.
    connect(m_pAutoButton, &QRadioButton::clicked, this, &ObAfPanel::onRadioBtnClicked);
    connect(m_pManualButton, &QRadioButton::clicked, this, &ObAfPanel::onRadioBtnClicked);
    connect(m_pOnceButton, &QPushButton::clicked, this, [this] { emit clickedAfMode(kOnce); });
    connect(m_pResetButton, &QPushButton::clicked, this, [this] { emit clickedAfMode(kReset); });
    connect(m_pFocusSlider, &QSlider::valueChanged, this, &ObAfPanel::onValueChangedPosition);
    connect(m_pZoomSlider, &QSlider::valueChanged, this, &ObAfPanel::onValueChangedZoom);
    for (QSlider* slider : {m_pFocusSlider, m_pZoomSlider}) {
        connect(slider, &QSlider::sliderPressed, this, &ObAfPanel::sliderPressed);
        connect(slider, &QSlider::sliderReleased, this, &ObAfPanel::sliderReleased);
    }
    for (int i = 0; i < 4; ++i) {
        const auto which = static_cast<StepButton>(i);
        QTimer* timer = m_repeatTimers[i];
        // The timer waits a full interval before its first timeout, and clicked adds one step on
        // release inside the button. A press held for 250 ms thus steps at 100, at 200 and on
        // release, three steps in all; a short tap gives one.
        connect(m_stepButtons[i], &QPushButton::pressed, timer, QOverload<>::of(&QTimer::start));
        connect(m_stepButtons[i], &QPushButton::released, timer, &QTimer::stop);
        connect(m_stepButtons[i], &QPushButton::clicked, this, [this, which] { step(which); });
        connect(timer, &QTimer::timeout, this, [this, which] { step(which); });
    }
}

void ObAfPanel::hideStatusChanged() {
    emit afPanelHideStatusChanged(kPanelNumber);
}

// Goes through setValue so that a step takes the same path as a drag: the slot updates the label
// and emits. At the end of the range the value does not change, so nothing is emitted.
void ObAfPanel::step(StepButton which) {
    QSlider* slider = which == FocusUp || which == FocusDown ? m_pFocusSlider : m_pZoomSlider;
    if (which == FocusUp || which == ZoomUp)
        slider->setValue(std::min(slider->value() + slider->singleStep(), slider->maximum()));
    else
        slider->setValue(std::max(slider->value() - slider->singleStep(), slider->minimum()));
}

// The zoom controls and the reset button are left alone, so automatic focus does not lock them.
void ObAfPanel::setFocusControlsEnabled(bool enable) {
    m_pOnceButton->setEnabled(enable);
    m_pFocusSlider->setEnabled(enable);
    m_stepButtons[FocusUp]->setEnabled(enable);
    m_stepButtons[FocusDown]->setEnabled(enable);
}

void ObAfPanel::onRadioBtnClicked() {
    // sender() is set only while a signal runs this slot; a direct call matches neither button and
    // does nothing.
    if (sender() == m_pAutoButton) {
        setFocusControlsEnabled(false);
        emit clickedAfMode(kAuto);
    } else if (sender() == m_pManualButton) {
        setFocusControlsEnabled(true);
        emit clickedAfMode(kManual);
    }
}

void ObAfPanel::onValueChangedPosition(int value) {
    // The distance per step is a whole number of micrometres, taken before the multiplication. A
    // slider without a range has no distance per step.
    const int maximum = m_pFocusSlider->maximum();
    // With distances 1000 to 9000 and a maximum of 400 a step is 8000 / 400 = 20, so position 100
    // shows 100 * 20 + 1000 = 3000, or 3.00mm. The cast comes before the subtraction and the wide
    // type carries into the product, so neither overflows int.
    const long long perStep =
        maximum != 0 ? (static_cast<long long>(m_topDistance) - m_bottomDistance) / maximum : 0;
    m_pDistCurLabel->setText(millimetres(value * perStep + m_bottomDistance));
    m_pFocusCurLabel->setText(QString::number(value));
    emit valuePositionChanged(value);
}

void ObAfPanel::onValueChangedZoom(int value) {
    m_pZoomCurLabel->setText(factor(value));
    emit valueZoomChanged(value);
}

void ObAfPanel::setAfMode(int mode) {
    if (mode == kAuto) {
        m_pAutoButton->setChecked(true);
        setFocusControlsEnabled(false);
    } else if (mode == kManual) {
        m_pManualButton->setChecked(true);
        setFocusControlsEnabled(true);
    }
}

void ObAfPanel::setDistanceLabelsShown(bool shown) {
    const QSizePolicy::Policy policy = shown ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    for (QLabel* label : {m_pDistTopLabel, m_pDistCurLabel, m_pDistBottomLabel}) {
        label->setVisible(shown);
        label->setSizePolicy(policy, policy);
    }
}

void ObAfPanel::setAfPosition(int position, int min, int max, int distanceMin, int distanceMax) {
    // Without this, setRange and setValue could run onValueChangedPosition and emit
    // valuePositionChanged as if the user had moved the slider.
    const QSignalBlocker blocker(m_pFocusSlider);
    if (min == 0 && max == 0) {
        m_pFocusSlider->setValue(position);
        return;
    }
    if (distanceMin != 0 || distanceMax != 0) {
        setDistanceLabelsShown(true);
        // Kept for onValueChangedPosition, which turns later slider moves into a distance.
        m_topDistance = distanceMax;
        m_bottomDistance = distanceMin;
        m_pDistTopLabel->setText(millimetres(distanceMax));
        m_pDistBottomLabel->setText(millimetres(distanceMin));
    } else {
        setDistanceLabelsShown(false);
    }
    m_pFocusMaxLabel->setText(QString::number(max));
    m_pFocusMinLabel->setText(QString::number(min));
    // The range comes first because setValue clamps to the range in force: a new slider spans 0 to
    // 99, so position 250 would stop at 99.
    m_pFocusSlider->setRange(min, max);
    m_pFocusSlider->setValue(position);
}

void ObAfPanel::setZoomWidgetsShown(bool shown) {
    for (QWidget* w : {static_cast<QWidget*>(m_pZoomCaption), static_cast<QWidget*>(m_pZoomMaxLabel),
                       static_cast<QWidget*>(m_pZoomCurLabel), static_cast<QWidget*>(m_pZoomMinLabel),
                       static_cast<QWidget*>(m_pZoomSlider), static_cast<QWidget*>(m_stepButtons[ZoomUp]),
                       static_cast<QWidget*>(m_stepButtons[ZoomDown])})
        w->setVisible(shown);
}

// Three cases: a non-zero limit sets up the zoom layout with its range; no limits but a position
// moves the slider within its present range; three zeros hide the zoom widgets. The first two can
// emit valueZoomChanged.
void ObAfPanel::setZoom(int position, int min, int max) {
    if (min != 0 || max != 0) {
        setZoomWidgetsShown(true);
        for (QLabel* label : {m_pDistTopLabel, m_pDistCurLabel, m_pDistBottomLabel}) label->hide();
        m_pGrid->invalidate();
        m_pZoomMaxLabel->setText(factor(max));
        m_pZoomMinLabel->setText(factor(min));
        // setRange can emit by itself when the old value falls outside: from 0, a range of 10 to
        // 100 emits 10, and setValue(30) then emits 30.
        m_pZoomSlider->setRange(min, max);
        m_pZoomSlider->setValue(position);
        m_pResetButton->setText(panelText("ids_reset"));
    } else if (position != 0) {
        m_pZoomSlider->setValue(position);
    } else {
        // Drops any width or stretch reserved for the zoom columns 0 to 2, so they can shrink once
        // their widgets are hidden.
        for (int column = 0; column < 3; ++column) {
            m_pGrid->setColumnMinimumWidth(column, 0);
            m_pGrid->setColumnStretch(column, 0);
        }
        setZoomWidgetsShown(false);
        for (QLabel* label : {m_pDistTopLabel, m_pDistCurLabel, m_pDistBottomLabel}) label->show();
        m_pGrid->invalidate();
        m_pResetButton->setText(panelText("IDD_CAMERAAF.c"));
    }
}

// Moves the slider itself rather than through setZoom: a step down to position 0 must not be
// taken for a camera without zoom.
void ObAfPanel::setZoomWheel(int delta) {
    const int stepSize = m_pZoomSlider->singleStep();
    // Only the sign of delta counts, so 120 and 240 both move one step. setValue clamps at the
    // ends of the range.
    m_pZoomSlider->setValue(m_pZoomSlider->value() + (delta > 0 ? stepSize : -stepSize));
}
