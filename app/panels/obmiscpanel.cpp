/*
 * Builds the image-quality controls and relays their changes as signals of the panel. Slider moves
 * pass through handlers that also refresh the number label, the low-noise box through one that
 * converts its state, and the remaining controls are wired signal to signal. The setters drive the
 * same widgets, so a value set by the program takes the same path as a user's choice, unless one
 * of the two index setters with a quiet flag is told to block it. The sharpness widgets exist in
 * both forms, so their accessors and enableSharpness need no null check.
 */
#include "obmiscpanel.h"

#include "panels/paneltext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kGridColumns = 8;

// The range is set before the value because a slider clamps to the range in force: 80 sent to a
// slider still at 0..50 would end at 50. If the new range excludes the old value, the slider moves
// to the nearest bound and reports that move before the final one.
void setRangeAndValue(QSlider* slider, int value, int min, int max) {
    if (min != 0 || max != 0) slider->setRange(min, max);
    slider->setValue(value);
}
} // namespace

ObMiscPanel::ObMiscPanel(QWidget* parent, bool withoutSharpness)
    : ObPanel(parent), m_pParent(parent), m_bWithoutSharpness(withoutSharpness) {
    // initGroupBox chooses its rows by m_bWithoutSharpness, so the flag has to be set in the
    // initialiser list, before the panel is built.
    initPanel();
}

void ObMiscPanel::initNavBar() {
    makeNavBar(":/images/misc.png", "ids_misc", m_pParent);
}

void ObMiscPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;

    auto* grid = new QGridLayout;
    // Built in either form; placed, shown and connected only with the sharpness row.
    m_pSharpnessCaption = new QLabel(panelText("ids_srp"));
    // Matches the value of a new slider. Setting 0 later changes nothing and emits nothing, so the
    // label needs this text from the start.
    m_pSharpnessLabel = new QLabel(QStringLiteral("0"));
    m_pSharpnessSlider = new QSlider(Qt::Horizontal);
    // Each slider takes two grid rows, caption and number above, slider below. With sharpness in
    // rows 1 and 2, denoise starts at row 3; without it, denoise starts at row 1.
    int row = 1;
    if (!m_bWithoutSharpness) {
        grid->addWidget(m_pSharpnessCaption, row, 0, Qt::AlignLeft);
        grid->addWidget(m_pSharpnessLabel, row, kGridColumns - 1, Qt::AlignRight);
        grid->addWidget(m_pSharpnessSlider, row + 1, 0, 1, kGridColumns);
        row += 2;
    } else {
        // Widgets that are in no layout get no parent from setLayout. Parented here, they are
        // deleted with the group box and cannot appear as windows of their own.
        m_pSharpnessCaption->setParent(m_pGroupBox);
        m_pSharpnessLabel->setParent(m_pGroupBox);
        m_pSharpnessSlider->setParent(m_pGroupBox);
        m_pSharpnessCaption->hide();
        m_pSharpnessLabel->hide();
        m_pSharpnessSlider->hide();
    }
    grid->addWidget(new QLabel(panelText("ids_den")), row, 0, Qt::AlignLeft);
    m_pDenoiseLabel = new QLabel(QStringLiteral("0"));
    grid->addWidget(m_pDenoiseLabel, row, kGridColumns - 1, Qt::AlignRight);
    m_pDenoiseSlider = new QSlider(Qt::Horizontal);
    grid->addWidget(m_pDenoiseSlider, row + 1, 0, 1, kGridColumns);
    layout->addLayout(grid);

    auto* lowNoiseRow = new QHBoxLayout;
    m_pLowNoiseBox = new QCheckBox(panelText("ids_lnoise"));
    lowNoiseRow->addWidget(m_pLowNoiseBox);
    lowNoiseRow->addWidget(new QLabel(panelText("ids_lntip")));
    layout->addLayout(lowNoiseRow);

    m_pAntiShutterBox = new QCheckBox(panelText("ids_antise"));
    layout->addWidget(m_pAntiShutterBox);

    auto* boxes = new QGridLayout;
    m_pDebayerBox = new QComboBox;
    m_pDebayerBox->setMinimumWidth(150);
    // The order of the keys matters: setDebayerIndex and DebayerCbbIndexChanged deal in bare
    // positions, 0 for the first key to 3 for the last. The same holds for the tone-mapping list
    // below, with 0 to 2.
    for (const char* key : {"ids_bilinear", "ids_vng", "ids_ahd", "ids_ea"})
        m_pDebayerBox->addItem(panelText(key));
    m_pToneMappingBox = new QComboBox;
    for (const char* key : {"ids_dis", "ids_poly", "ids_log"}) m_pToneMappingBox->addItem(panelText(key));
    // Stays empty here; the entries come later through addItemShutter.
    m_pShutterBox = new QComboBox;
    m_pShutterBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    boxes->addWidget(new QLabel(panelText("ids_debayer")), 0, 0);
    boxes->addWidget(new QLabel(panelText("ids_tonem")), 1, 0);
    boxes->addWidget(new QLabel(panelText("ids_sm")), 2, 0);
    boxes->addWidget(m_pDebayerBox, 0, 1);
    boxes->addWidget(m_pToneMappingBox, 1, 1);
    boxes->addWidget(m_pShutterBox, 2, 1);
    layout->addLayout(boxes);

    m_pDefaultsButton = new QPushButton(panelText("ids_defaults"));
    layout->addStretch();
    layout->addWidget(m_pDefaultsButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_pGroupBox->setLayout(layout);

    if (!m_bWithoutSharpness)
        connect(m_pSharpnessSlider, &QSlider::valueChanged, this, &ObMiscPanel::onValueSharpnessChanged);
    connect(m_pDenoiseSlider, &QSlider::valueChanged, this, &ObMiscPanel::onValueDenoiseChanged);
    connect(m_pLowNoiseBox, &QCheckBox::stateChanged, this, &ObMiscPanel::OnLowNoise);
    connect(m_pAntiShutterBox, &QCheckBox::stateChanged, this, &ObMiscPanel::setAntiShutter);
    // The combo boxes are connected after they are filled: the first item added to an empty box
    // moves its index from -1 to 0, which would otherwise go out as a choice.
    connect(m_pDebayerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObMiscPanel::DebayerCbbIndexChanged);
    connect(m_pToneMappingBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObMiscPanel::ToneMappingCbbIndexChanged);
    connect(m_pShutterBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ObMiscPanel::ShutterCbbIndexChanged);
    connect(m_pDefaultsButton, &QPushButton::clicked, this, &ObMiscPanel::clickedMiscDefault);
}

void ObMiscPanel::onValueSharpnessChanged(int value) {
    // Directly connected receivers run before the label is written, so a text they set through
    // setSharpnessLabel is replaced by the plain number.
    emit valueSharpnessChanged(value);
    setSharpnessLabel(value);
}

void ObMiscPanel::onValueDenoiseChanged(int value) {
    emit valueDenoiseChanged(value);
    setDenoiseLabel(value);
}

void ObMiscPanel::OnLowNoise(int val) {
    // The box sends 0 for unchecked and 2 for checked, and the signal carries 0 or 1; the partial
    // state, 1, is not passed on. The anti-shutter box has no such step, so setAntiShutter carries
    // the raw 0 or 2.
    if (val == Qt::Unchecked)
        emit enableLowNoise(0);
    else if (val == Qt::Checked)
        emit enableLowNoise(1);
}

void ObMiscPanel::setSharpnessLabel(int value) {
    m_pSharpnessLabel->setText(QString::number(value));
}

void ObMiscPanel::setDenoiseLabel(int value) {
    m_pDenoiseLabel->setText(QString::number(value));
}

void ObMiscPanel::setSharpnessValue(int value, int min, int max) {
    if (m_bWithoutSharpness) return;
    setRangeAndValue(m_pSharpnessSlider, value, min, max);
}

void ObMiscPanel::setDenoiseValue(int value, int min, int max) {
    setRangeAndValue(m_pDenoiseSlider, value, min, max);
}

void ObMiscPanel::enableSharpness(bool enable) {
    m_pSharpnessSlider->setEnabled(enable);
}

void ObMiscPanel::enableDenoise(bool enable) {
    m_pDenoiseSlider->setEnabled(enable);
}

void ObMiscPanel::enableLownoise(bool enable) {
    m_pLowNoiseBox->setEnabled(enable);
}

void ObMiscPanel::enableAntiShutter(bool enable) {
    m_pAntiShutterBox->setEnabled(enable);
}

void ObMiscPanel::enableDebayer(bool enable) {
    m_pDebayerBox->setEnabled(enable);
}

void ObMiscPanel::enabletonemapping(bool enable) {
    m_pToneMappingBox->setEnabled(enable);
}

void ObMiscPanel::setDebayerIndex(int index, bool quiet) {
    // A blocker given a null pointer blocks nothing, so one line serves both cases. Signals come
    // back when it goes out of scope.
    const QSignalBlocker blocker(quiet ? m_pDebayerBox : nullptr);
    m_pDebayerBox->setCurrentIndex(index);
}

void ObMiscPanel::setTonemappingIndex(int index, bool quiet) {
    const QSignalBlocker blocker(quiet ? m_pToneMappingBox : nullptr);
    m_pToneMappingBox->setCurrentIndex(index);
}

void ObMiscPanel::clearItemShutter() {
    m_pShutterBox->clear();
}

void ObMiscPanel::addItemShutter(const QString& text) {
    // The first entry added to an empty box becomes current, and ShutterCbbIndexChanged reports
    // index 0. Nothing is blocked here, so a caller that refills the list must expect it.
    m_pShutterBox->addItem(text);
}

void ObMiscPanel::setShutterIndex(int index) {
    // Fill the list first: an index past the last entry leaves the box without a choice, at -1.
    m_pShutterBox->setCurrentIndex(index);
}
