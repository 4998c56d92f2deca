#pragma once

// Building blocks shared by the slider panels: the translated text of a key, a value slider, and the
// caption / value / slider rows of an eight-column grid.

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QString>

// The text of a translation key; empty while no table is loaded.
inline QString panelText(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}

// A horizontal value slider, 16 pixels high at most; range and position as given.
inline QSlider* makeValueSlider(int min, int max, int value) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setMaximumHeight(16);
    slider->setRange(min, max);
    slider->setValue(value);
    return slider;
}

// Caption in column 0 (left) and value label in column 7 (right) of row; the slider across the eight
// columns of the next row.
inline void addSliderRows(QGridLayout* grid, int row, QLabel* caption, QLabel* value, QSlider* slider) {
    grid->addWidget(caption, row, 0, Qt::AlignLeft);
    grid->addWidget(value, row, 7, Qt::AlignRight);
    grid->addWidget(slider, row + 1, 0, 1, 8);
}
