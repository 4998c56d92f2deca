#pragma once

#include "motionstatesource.h"
#include "xyparam.h"

#include "axlink.h"

#include <QList>
#include <QObject>
#include <QThread>

#include <mutex>

class MotionStateWorker;

// The XY stage driver: opens the stage that the stage library detects, mirrors the fifteen parameters
// of both axes, moves, homes, resets and stops the axes, and watches each relative or absolute move
// with a MotionStateWorker on a monitor thread of its own. Its slots run on the stage thread that the
// options page moves it to; everything else reaches it through queued signals.
class ObXYControl : public QObject, public MotionStateSource {
    Q_OBJECT
public:
    explicit ObXYControl(QObject* parent = nullptr);
    ~ObXYControl() override;

    // The library's event callback: only emits eventOccurred on the driver given as context.
    static void xyCallback(void* context, int event, int ret, int axis);
    // Refreshes one cached record from the stage (12: from the settings). Nothing while closed.
    void initaxisParams(unsigned int id, int axis);
    // The motion state (15) of axis, for the poller on the monitor thread: the library's status,
    // negative when the read failed or no stage is open. The handle cannot close during the call.
    int readMotionState(int axis, int* value) override;
    // Poll interval and time-out of the motion watch, in ms (200 and 5000).
    void setMonitorIntervals(int pollMs, int timeoutMs);
    // The poller, for watching its verdicts (it lives on the monitor thread).
    MotionStateWorker* monitor() const { return m_worker; }

protected:
    bool event(QEvent* e) override;

signals:
    void paramRead(int id, int axis, xyParam param);
    void eventOccurred(int event, long ret, int axis);
    void move(int div, int offsetX, int offsetY);
    void initFinished(bool ok);
    void moveFinished();

public slots:
    void onReadAllParams();
    void initxyControl();
    void onWriteParam(int id, int axis, int val);
    void onStepMove(int axis, int dir);
    void onReset(int axis);
    void onGotoHome(int axis);
    void onStop(int axis);
    void onReboot();
    void onEventCome(int event, long ret, int axisId);
    void onMotionStopped(int axis, int dir);
    void onMotionError(int axis, int dir);
    void onMotionTimeout(int axis, int dir);

private:
    struct Step {
        int axis, dir, step;
    };
    static bool validAxis(int axis) { return axis == AXIS_X || axis == AXIS_Y; }
    xyParam& param(int id, int axis) { return m_params[axis][id]; }
    void setAndEmit(int id, int axis, int value);
    void refreshAndEmit(int id, int axis);
    void startWatch(const Step& step);
    void stopMonitor(); // posts the poller's stopMonitor
    void closeHandle();
    void saveSteps();

    // Written on the stage thread under m_handleMutex; read there freely and, under the mutex, by
    // the poller on the monitor thread.
    XyHandle m_handle = nullptr;
    std::mutex m_handleMutex; // a standard mutex, so that the thread sanitizer sees the guard
    xyParam m_params[2][XYP_COUNT];
    QThread m_monitorThread;
    MotionStateWorker* m_worker;
    // The relative step being watched, and those sent while it was: each is watched in turn when the
    // one before it has stopped, so that every step reaches the tracked position and `move`.
    Step m_watched{0, 0, 0};
    QList<Step> m_pending;
    bool m_stepsLoaded = false; // the relative steps came from the settings: they are saved at the end
};
