#pragma once

#include "xyparam.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QTableWidget;
class QThread;
class ObXYControl;
class ObXYJogPad;

// The stage page of the options dialog: the fifteen parameters of both axes, reset, go home and stop
// per axis, continuous mode, reconnection, reboot, the jog pad and the arrow keys. It owns the stage
// driver and the stage thread it runs on, and talks to the driver through queued signals only.
class ObXYControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit ObXYControlPanel(QWidget* parent);
    ~ObXYControlPanel() override;

    void initPanel();
    void connectDirButton(QAbstractButton* button, Axis axis, int dir);
    void enableControl(bool on);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // True while a driver exists.
    bool hasControl() const { return m_control != nullptr; }
    // The poll interval and time-out handed to each new driver (200 and 5000 ms); tests shorten them.
    void setMonitorIntervals(int pollMs, int timeoutMs);

    QTableWidget* table() const { return m_table; }
    QWidget* editor(int id, int axis) const { return m_editors[axis][id]; }
    QPushButton* axisButton(int row, int axis) const { return m_axisButtons[axis][row]; }
    QCheckBox* continuousBox() const { return m_continuous; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    QPushButton* rebootButton() const { return m_reboot; }
    ObXYJogPad* jogPad() const { return m_jogPad; }

    enum AxisButton { BTN_RESET, BTN_HOME, BTN_STOP, AXIS_BUTTONS };

signals:
    void readAllParams();
    void writeParam(int id, int axis, int val);
    void stepMove(int axis, int dir);
    void movePlatform(int div, int offsetX, int offsetY);
    void reset(int axis);
    void gotoHome(int axis);
    void stop(int axis);
    void reboot();
    void initFinished(bool ok);

public slots:
    void setupControl();
    void onJogTimeout();
    void onParamRead(int id, int axis, xyParam param);
    void onInitFinished(bool ok);
    void onMoveFinished();

private:
    void destroyControl();
    void onAxisButton(int row, int axis);

    QTableWidget* m_table = nullptr;
    QWidget* m_editors[2][XYP_COUNT] = {};
    QPushButton* m_axisButtons[2][AXIS_BUTTONS] = {};
    QCheckBox* m_continuous = nullptr;
    QPushButton* m_reconnect = nullptr;
    QPushButton* m_reboot = nullptr;
    ObXYJogPad* m_jogPad = nullptr;
    QThread* m_thread = nullptr;
    ObXYControl* m_control = nullptr;
    int m_pollMs = 200;
    int m_timeoutMs = 5000;
};
