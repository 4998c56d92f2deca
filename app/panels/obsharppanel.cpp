/*
 * Builds the three sharpening sliders and converts between their positions and one packed integer.
 * Three Field constants drive both the creation of the sliders and the unpacking, while
 * packSharpness does the packing, so the shifts and masks on both sides have to agree. A slider
 * that moves runs its slot, which sends the packed value of all three and then updates the number
 * beside it. A value set from outside takes the same path, because it is shown by moving the
 * sliders.
 */
#include "obsharppanel.h"

#include "panels/paneltext.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kGridColumns = 8;
constexpr int kSliderMaxHeight = 16;

// The place of one number in the packed value (shift, then mask), with the slider's first range
// and position.
struct Field {
    int shift, mask, min, max, initial;
};
constexpr Field kStrength{0, 0xffff, 0, 500, 0};
constexpr Field kRadius{16, 0xff, 1, 10, 2};
constexpr Field kThreshold{24, 0xff, 0, 255, 0};

// Shifts as unsigned, so a packed value that is negative as an int unpacks like any other:
// 0x80020064 gives strength 0x64 = 100, radius 2 and threshold 0x80 = 128.
int fieldOf(int packed, const Field& f) {
    return static_cast<int>((static_cast<uint32_t>(packed) >> f.shift) & static_cast<uint32_t>(f.mask));
}

QSlider* fieldSlider(const Field& f) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setMaximumHeight(kSliderMaxHeight);
    // The range comes first because setValue clamps to it.
    slider->setRange(f.min, f.max);
    slider->setValue(f.initial);
    return slider;
}

// Position first, then the range from the same bits of min and max unless both are zero.
void showField(QSlider* slider, const Field& f, int value, int min, int max) {
    slider->setValue(fieldOf(value, f));
    // The limits are packed like the value: min 0x00010000 with max 0xff0a01f4 means strength 0 to
    // 500, radius 1 to 10 and threshold 0 to 255.
    if (min == 0 && max == 0) return;
    const int lo = fieldOf(min, f);
    const int hi = fieldOf(max, f);
    if (lo != 0 || hi != 0) slider->setRange(lo, hi);
}
} // namespace

ObSharpPanel::ObSharpPanel(QWidget* parent) : ObPanel(parent), m_pParent(parent) {
    initPanel();
}

void ObSharpPanel::initNavBar() {
    makeNavBar(":/images/usm.png", "ids_sharpen", m_pParent);
}

void ObSharpPanel::initGroupBox() {
    m_pGroupBox = new QGroupBox;
    auto* layout = new QVBoxLayout;
    auto* grid = new QGridLayout;
    m_pStrengthSlider = fieldSlider(kStrength);
    m_pRadiusSlider = fieldSlider(kRadius);
    m_pThresholdSlider = fieldSlider(kThreshold);
    m_pStrengthLabel = new QLabel(QString::number(kStrength.initial));
    m_pRadiusLabel = new QLabel(QString::number(kRadius.initial));
    m_pThresholdLabel = new QLabel(QString::number(kThreshold.initial));
    const struct {
        const char* caption;
        QLabel* value;
        QSlider* slider;
    } rows[] = {
        {"ids_strength", m_pStrengthLabel, m_pStrengthSlider},
        {"ids_radius", m_pRadiusLabel, m_pRadiusSlider},
        {"ids_threshold", m_pThresholdLabel, m_pThresholdSlider},
    };
    // Each field takes two grid rows, caption and number above the slider: strength 1 and 2,
    // radius 3 and 4, threshold 5 and 6.
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(panelText(r.caption)), row, 0, Qt::AlignLeft);
        grid->addWidget(r.value, row, kGridColumns - 1, Qt::AlignRight);
        grid->addWidget(r.slider, row + 1, 0, 1, kGridColumns);
        row += 2;
    }
    m_pDefaultsButton = new QPushButton(panelText("ids_defaults"));
    layout->addLayout(grid);
    layout->addWidget(m_pDefaultsButton);
    m_pGroupBox->setLayout(layout);

    // Connected once all sliders and labels exist, since each slot reads the other two sliders.
    connect(m_pStrengthSlider, &QSlider::valueChanged, this, &ObSharpPanel::onValueChangedStrength);
    connect(m_pRadiusSlider, &QSlider::valueChanged, this, &ObSharpPanel::onValueChangedRadius);
    connect(m_pThresholdSlider, &QSlider::valueChanged, this, &ObSharpPanel::onValueChangedThreshold);
    // The click is only passed on as the panel's own signal; no slider moves here.
    connect(m_pDefaultsButton, &QPushButton::clicked, this, &ObSharpPanel::clickedSharpDft);
}

void ObSharpPanel::onValueChangedStrength(int value) {
    // Strength 100 with radius 2 and threshold 0 is sent as 100 + 2 * 65536 = 131172.
    emit valueSharpChanged(packSharpness(value, m_pRadiusSlider->value(), m_pThresholdSlider->value()));
    SetStrengthLabel(value);
}

void ObSharpPanel::onValueChangedRadius(int value) {
    emit valueSharpChanged(packSharpness(m_pStrengthSlider->value(), value, m_pThresholdSlider->value()));
    SetRadiusLabel(value);
}

void ObSharpPanel::onValueChangedThreshold(int value) {
    emit valueSharpChanged(packSharpness(m_pStrengthSlider->value(), m_pRadiusSlider->value(), value));
    SetThresholdLabel(value);
}

void ObSharpPanel::SetStrengthLabel(int value) {
    m_pStrengthLabel->setText(QString::number(value));
}

void ObSharpPanel::SetRadiusLabel(int value) {
    m_pRadiusLabel->setText(QString::number(value));
}

void ObSharpPanel::SetThresholdLabel(int value) {
    m_pThresholdLabel->setText(QString::number(value));
}

void ObSharpPanel::enableSharpness(bool enable) {
    m_pStrengthSlider->setEnabled(enable);
    m_pRadiusSlider->setEnabled(enable);
    m_pThresholdSlider->setEnabled(enable);
    m_pDefaultsButton->setEnabled(enable);
}

void ObSharpPanel::setSharpnessValue(int value, int min, int max) {
    // Going from 0/2/0 (strength/radius/threshold) to 100/3/10 sends 0/2/10, then 0/3/10, then
    // 100/3/10. A slider already in place sends nothing, so the last one to move carries the full
    // value.
    showField(m_pThresholdSlider, kThreshold, value, min, max);
    showField(m_pRadiusSlider, kRadius, value, min, max);
    showField(m_pStrengthSlider, kStrength, value, min, max);
}
