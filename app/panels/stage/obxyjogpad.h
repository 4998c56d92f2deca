#pragma once

#include "xyparam.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QTimer;

// The jog pad of both stage panels: four arrow buttons and the jogging that they drive. Without
// continuous mode a press sends one step; with it, the first step comes one jog interval after the
// press and one more every interval until a release.
class ObXYJogPad : public QWidget {
    Q_OBJECT
public:
    enum Button { BTN_UP, BTN_DOWN, BTN_LEFT, BTN_RIGHT, BTN_COUNT };

    // continuous: the panel's continuous-mode check box.
    ObXYJogPad(QCheckBox* continuous, QWidget* parent);

    QAbstractButton* button(Button b) const { return m_buttons[b]; }
    void connectDirButton(QAbstractButton* button, Axis axis, int dir);
    void press(int axis, int dir);
    void release();
    void stopJogTimer();
    bool isJogging() const { return m_jogging; }
    void setButtonsEnabled(bool on);
    // The jog interval in ms (1000); tests shorten it.
    void setJogInterval(int ms);

signals:
    void stepMove(int axis, int dir);

public slots:
    void onJogTimeout();

private:
    QCheckBox* m_continuous;
    QTimer* m_jogTimer;
    QAbstractButton* m_buttons[BTN_COUNT];
    bool m_jogging = false;
    int m_jogAxis = 0;
    int m_jogDir = 0;
};
