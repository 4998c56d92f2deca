/*
 * Turns presses on the arrow buttons into stepMove signals. Each row of the button table becomes
 * one button in the grid, and connectDirButton binds its axis and direction to press and release.
 * A press either emits at once or stores the axis and direction and starts the timer, whose ticks
 * emit the stored pair.
 */
#include "obxyjogpad.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

namespace {
struct ButtonRow {
    const char* image;
    const char* tip;
    int w, h;
    Axis axis;
    int dir;
    int row, col, rowSpan, colSpan;
    Qt::Alignment align;
};
// Rows stand in the order of the Button enum, because button() looks a button up by the index of
// its row. Up and down share the two middle columns; left and right span both grid rows at columns
// 0 and 3.
const ButtonRow kButtons[ObXYJogPad::BTN_COUNT] = {
    {":/images/xyup.png", "ids_up", 40, 20, AXIS_Y, +1, 0, 1, 1, 2, Qt::AlignCenter},
    {":/images/xydown.png", "ids_down", 40, 20, AXIS_Y, -1, 1, 1, 1, 2, Qt::AlignCenter},
    {":/images/xyleft.png", "ids_scrleft", 20, 40, AXIS_X, -1, 0, 0, 2, 1, Qt::AlignRight},
    {":/images/xyright.png", "ids_scrright", 20, 40, AXIS_X, +1, 0, 3, 2, 1, Qt::AlignLeft},
};
} // namespace

ObXYJogPad::ObXYJogPad(QCheckBox* continuous, QWidget* parent)
    : QWidget(parent), m_continuous(continuous), m_jogTimer(new QTimer(this)) {
    m_jogTimer->setInterval(1000);
    connect(m_jogTimer, &QTimer::timeout, this, &ObXYJogPad::onJogTimeout);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(2);
    grid->setContentsMargins(0, 10, 0, 10);
    for (int i = 0; i < BTN_COUNT; ++i) {
        const ButtonRow& r = kButtons[i];
        auto* b = new QPushButton(this);
        b->setIcon(QIcon(r.image));
        b->setToolTip(g_ml->value(r.tip));
        b->setFixedSize(r.w, r.h);
        grid->addWidget(b, r.row, r.col, r.rowSpan, r.colSpan, r.align);
        m_buttons[i] = b;
        connectDirButton(b, r.axis, r.dir);
    }
}

void ObXYJogPad::connectDirButton(QAbstractButton* button, Axis axis, int dir) {
    // Without this a click would take the keyboard focus from the widget that holds it.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QAbstractButton::pressed, this, [this, axis, dir] { press(axis, dir); });
    connect(button, &QAbstractButton::released, this, &ObXYJogPad::release);
}

void ObXYJogPad::press(int axis, int dir) {
    if (!m_continuous->isChecked()) {
        emit stepMove(axis, dir);
        return;
    }
    // A second press while jogging is ignored, so the first axis and direction stay until the
    // release.
    if (m_jogging) return;
    m_jogging = true;
    m_jogAxis = axis;
    m_jogDir = dir;
    m_jogTimer->start();
}

void ObXYJogPad::release() {
    if (!m_continuous->isChecked() || !m_jogging) return;
    m_jogging = false;
    m_jogTimer->stop();
}

void ObXYJogPad::stopJogTimer() {
    // m_jogging stays set, so in continuous mode a new press does nothing until release() has
    // cleared it.
    m_jogTimer->stop();
}

void ObXYJogPad::setButtonsEnabled(bool on) {
    for (QAbstractButton* b : m_buttons) b->setEnabled(on);
}

void ObXYJogPad::setJogInterval(int ms) {
    m_jogTimer->setInterval(ms);
}

void ObXYJogPad::onJogTimeout() {
    emit stepMove(m_jogAxis, m_jogDir);
}
