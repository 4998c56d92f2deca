#pragma once

// Drags a slider's handle with the mouse, as a user does: press on the handle, move with the left
// button held, release.

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

inline QPoint sliderHandleCentre(QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.subControls = QStyle::SC_SliderHandle;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// Moves the handle by dx pixels in steps of a few pixels; returns after the release.
inline void dragSlider(QSlider* s, int dx) {
    const QPoint start = sliderHandleCentre(s);
    QMouseEvent press(QEvent::MouseButtonPress, start, s->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(s, &press);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = start + QPoint(dx * i / steps, 0);
        QMouseEvent move(QEvent::MouseMove, p, s->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
    const QPoint end = start + QPoint(dx, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, end, s->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(s, &release);
}
