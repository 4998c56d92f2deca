#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>

class QTimer;
class MotionStateSource;

// Watches one stage motion from the monitor thread: reads the axis's motion state every poll interval
// until one "stopped" reading, a state 2 (error), or the time-out.
class MotionStateWorker : public QObject {
    Q_OBJECT
public:
    // control: the MotionStateSource the worker polls (the driver passes itself as one), or null.
    MotionStateWorker(void* control, QObject* parent);

    // False while a motion is watched. Safe from any thread; the driver marks the worker busy itself
    // (markBusy) before it queues startMonitor, so that two steps in a row never both see it idle.
    bool isIdle() const { return !m_busy.load(); }
    void markBusy() { m_busy = true; }
    // Poll interval and time-out in ms (200 and 5000); tests shorten them. Any thread.
    void setIntervals(int pollMs, int timeoutMs);

signals:
    void motionStopped(int axis, int dir);
    void motionError(int axis, int dir);
    void motionTimeout(int axis, int dir);

public slots:
    void startMonitor(int axis, int dir);
    void stopMonitor();
    void pollState();

protected:
    bool event(QEvent* e) override;

private:
    void finish();

    MotionStateSource* m_control;
    QTimer* m_timer;
    QElapsedTimer m_clock;
    int m_axis = 0;
    int m_dir = 0;
    int m_stoppedCount = 0;
    int m_stoppedNeeded = 1;
    std::atomic<int> m_pollMs{200};
    std::atomic<int> m_timeoutMs{5000};
    std::atomic<bool> m_busy{false};
};
