#pragma once

// Building blocks shared by the panels: a value slider, the caption /
// value / slider rows of an eight-column grid, and the exposure-time text.

#include "panels/paneltext.h"
#include "shell/core/utils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QVBoxLayout>

#include <memory>

// A horizontal value slider, 16 pixels high at most; range and position as given.
inline QSlider* makeValueSlider(int min, int max, int value) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setMaximumHeight(16);
    slider->setRange(min, max);
    slider->setValue(value);
    return slider;
}

// Calls act(value) after every change of the slider's value that the user makes: a drag, a key
// (arrows, Page Up/Down, Home, End), the wheel or a click on the groove, all of which pass through the
// slider's actions; never after setValue(), which is how the program shows a value.
template <typename Act>
inline void connectUserMoves(QSlider* slider, QObject* context, Act act) {
    auto moving = std::make_shared<bool>(false);
    // An action has moved the slider's position; its value follows at once, and is announced only when
    // the two differ.
    QObject::connect(slider, &QAbstractSlider::actionTriggered, context,
                     [slider, moving](int) { *moving = slider->sliderPosition() != slider->value(); });
    QObject::connect(slider, &QAbstractSlider::valueChanged, context, [moving, act](int value) {
        if (!*moving) return;
        *moving = false;
        act(value);
    });
}

// Caption in column 0 (left) and value label in column 7 (right) of row; the slider across the eight
// columns of the next row.
inline void addSliderRows(QGridLayout* grid, int row, QLabel* caption, QLabel* value, QSlider* slider) {
    grid->addWidget(caption, row, 0, Qt::AlignLeft);
    grid->addWidget(value, row, 7, Qt::AlignRight);
    grid->addWidget(slider, row + 1, 0, 1, 8);
}

// A value slider with its value above it on the right and its range below the value (minimum left,
// maximum right), appended to layout; the three labels start at "0".
inline QSlider* addRangeSliderRows(QVBoxLayout* layout, QLabel*& value, QLabel*& min, QLabel*& max) {
    auto* valueRow = new QHBoxLayout;
    value = new QLabel(QStringLiteral("0"));
    valueRow->addStretch();
    valueRow->addWidget(value);
    auto* rangeRow = new QHBoxLayout;
    min = new QLabel(QStringLiteral("0"));
    max = new QLabel(QStringLiteral("0"));
    rangeRow->addWidget(min);
    rangeRow->addStretch();
    rangeRow->addWidget(max);
    auto* slider = new QSlider(Qt::Horizontal);
    layout->addLayout(valueRow);
    layout->addLayout(rangeRow);
    layout->addWidget(slider);
    return slider;
}

// An exposure time in microseconds as the exposure and capture panels show it: "01m05s250.00ms" from
// one minute up (the microseconds dropped), else milliseconds with two decimals ("10.00ms").
inline QString expTimeText(unsigned long long us) {
    unsigned m = 0, s = 0, ms = 0, usec = 0;
    formatTime(us, m, s, ms, usec);
    if (m > 0) return QString::asprintf("%.2dm%.2ds%.2fms", m, s, static_cast<double>(ms));
    return QString::asprintf("%.2fms", s * 1000.0 + ms + usec / 1000.0);
}
