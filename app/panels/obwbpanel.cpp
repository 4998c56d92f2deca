/*
 * Builds a form's slider rows and moves its sliders; addRow connects press and release only,
 * leaving value changes and label updates to the form.
 */
#include "obwbpanel.h"

#include "panels/obpanelrows.h"

QSlider* ObWBPanel::addRow(QGridLayout* grid, int row, const char* caption, int min, int max, int value,
                           QLabel** valueLabel) {
    QSlider* slider = makeValueSlider(min, max, value);
    *valueLabel = new QLabel(QString::number(value));
    addSliderRows(grid, row, new QLabel(panelText(caption)), *valueLabel, slider);
    connect(slider, &QSlider::sliderPressed, this, &ObWBPanel::sliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &ObWBPanel::sliderReleased);
    return slider;
}

void ObWBPanel::setSlider(QSlider* slider, unsigned position, unsigned min, unsigned max) {
    // The range goes first because setValue clamps: with 0 to 100 still set, 150 would end as 100.
    if (min || max) slider->setRange(static_cast<int>(min), static_cast<int>(max));
    slider->setValue(static_cast<int>(position));
}
