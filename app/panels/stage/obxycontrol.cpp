#include "obxycontrol.h"
#include "motionstateworker.h"

#include "camera/oblibloader.h"
#include "shell/core/threadhandoff.h"
#include "shell/core/utils.h"

#include <algorithm>

const quint8 g_xyParamTable[XYP_COUNT] = {0, 3, 3, 3, 3, 3, 3, 1, 3, 3, 1, 3, 0, 3, 5, 5};

namespace {
constexpr int kBaud = 115200;
constexpr int kTries = 6; // reads and range queries are retried at once, six calls at most
constexpr int kEventMoveEnd = 1;
constexpr int kEventHomed = 2;
constexpr int kEventGone = 0x8000;
constexpr int kEventGoneToo = 0x8001;
constexpr int kDefaultStep = 100;
constexpr int kMaxStep = 65535;
const char* const kStepGroup = "Accessories";
const char* const kStepKeys[2] = {"XYRelativeX", "XYRelativeY"};

bool validId(int id) {
    return id >= 1 && id < XYP_COUNT;
}
} // namespace

ObXYControl::ObXYControl(QObject* parent)
    : QObject(parent), m_worker(new MotionStateWorker(static_cast<MotionStateSource*>(this), nullptr)) {
    qRegisterMetaType<xyParam>("xyParam");
    m_worker->moveToThread(&m_monitorThread);
    connect(m_worker, &MotionStateWorker::motionStopped, this, &ObXYControl::onMotionStopped,
            Qt::QueuedConnection);
    connect(m_worker, &MotionStateWorker::motionError, this, &ObXYControl::onMotionError,
            Qt::QueuedConnection);
    connect(m_worker, &MotionStateWorker::motionTimeout, this, &ObXYControl::onMotionTimeout,
            Qt::QueuedConnection);
    // The poller and its connections, made here, are used by the monitor thread once it starts.
    handoffRelease(m_worker);
    m_monitorThread.start(QThread::InheritPriority);
}

ObXYControl::~ObXYControl() {
    // The poller is deleted on the monitor thread as that thread ends, and stops before the handle
    // closes, so that it never reads through a closed handle.
    const void* worker = m_worker;
    handoffRelease(worker); // the deletion is posted to the monitor thread
    m_worker->deleteLater();
    m_monitorThread.quit();
    m_monitorThread.wait();
    handoffAcquire(worker); // what the monitor thread did, up to deleting the poller, is over
    // Steps edited after the stage dropped are kept too.
    saveSteps();
    closeHandle();
}

void ObXYControl::xyCallback(void* context, int event, int ret, int axis) {
    if (!context) return;
    auto* self = static_cast<ObXYControl*>(context);
    handoffRelease(self); // the signal is queued from the library's thread to the stage thread
    emit self->eventOccurred(event, ret, axis);
}

bool ObXYControl::event(QEvent* e) {
    // Every call that reaches the driver is posted to the stage thread (a queued signal, a call posted
    // by name, the opening posted before the thread starts); its sender released on the driver.
    handoffAcquire(this);
    const bool done = QObject::event(e);
    // What the stage thread did here is seen by the thread that waits for it to end and deletes the driver.
    handoffRelease(this);
    return done;
}

void ObXYControl::stopMonitor() {
    handoffRelease(m_worker); // the call is posted to the monitor thread; the poller acquires on itself
    QMetaObject::invokeMethod(m_worker, "stopMonitor", Qt::QueuedConnection);
}

void ObXYControl::setMonitorIntervals(int pollMs, int timeoutMs) {
    m_worker->setIntervals(pollMs, timeoutMs);
}

int ObXYControl::readMotionState(int axis, int* value) {
    std::lock_guard<std::mutex> lock(m_handleMutex);
    if (!m_handle || !g_lib || !g_lib->xy_Get) return -1;
    return g_lib->xy_Get(m_handle, XYP_MOTION, axis, value);
}

void ObXYControl::closeHandle() {
    XyHandle h = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        std::swap(h, m_handle);
    }
    if (h && g_lib && g_lib->xy_Close) g_lib->xy_Close(h);
}

void ObXYControl::saveSteps() {
    if (!m_stepsLoaded) return;
    for (int axis = 0; axis < 2; ++axis) cfgWrite(kStepGroup, kStepKeys[axis], param(XYP_STEP, axis).value);
}

void ObXYControl::initxyControl() {
    if (m_handle) {
        stopMonitor();
        closeHandle();
    }
    if (!g_lib || !g_lib->xy_DetectPortNum || !g_lib->xy_Open) {
        emit initFinished(false);
        return;
    }
    const int port = g_lib->xy_DetectPortNum();
    if (port < 0) {
        emit initFinished(false);
        return;
    }
    XyHandle h = g_lib->xy_Open(port, kBaud, &ObXYControl::xyCallback, this);
    if (!h) {
        emit initFinished(false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_handle = h;
    }
    connect(this, &ObXYControl::eventOccurred, this, &ObXYControl::onEventCome, Qt::UniqueConnection);
    for (unsigned id = 1; id < XYP_COUNT; ++id)
        for (int axis = 0; axis < 2; ++axis) initaxisParams(id, axis);
    emit initFinished(true);
}

void ObXYControl::initaxisParams(unsigned int id, int axis) {
    if (!m_handle || !validAxis(axis) || !validId(static_cast<int>(id))) return;
    xyParam& p = param(static_cast<int>(id), axis);
    if (id == XYP_STEP) {
        p.value = static_cast<int>(cfgRead(kStepGroup, kStepKeys[axis], kDefaultStep, 0, kMaxStep));
        m_stepsLoaded = true;
        return;
    }
    p.flags = g_xyParamTable[id];
    if (p.flags & XYPARAM_READ) {
        int value = 0;
        for (int i = 0; i < kTries; ++i)
            if (g_lib->xy_Get(m_handle, static_cast<int>(id), axis, &value) >= 0) {
                p.value = value;
                break;
            }
    }
    if ((p.flags & XYPARAM_READ) && (p.flags & XYPARAM_WRITE)) {
        int min = 0, max = 0, aux = 0;
        for (int i = 0; i < kTries; ++i)
            if (g_lib->xy_Range(m_handle, static_cast<int>(id), axis, &min, &max, &aux) >= 0) {
                p.min = min;
                p.max = max;
                p.aux = aux;
                break;
            }
    }
}

void ObXYControl::refreshAndEmit(int id, int axis) {
    initaxisParams(static_cast<unsigned>(id), axis);
    emit paramRead(id, axis, param(id, axis));
}

void ObXYControl::setAndEmit(int id, int axis, int value) {
    param(id, axis).value = value;
    emit paramRead(id, axis, param(id, axis));
}

void ObXYControl::onReadAllParams() {
    for (int axis = 0; axis < 2; ++axis)
        for (int id = 1; id < XYP_COUNT; ++id) emit paramRead(id, axis, param(id, axis));
}

void ObXYControl::onWriteParam(int id, int axis, int val) {
    if (!validId(id) || !validAxis(axis)) return;
    xyParam& p = param(id, axis);
    if (!(g_xyParamTable[id] & XYPARAM_WRITE)) {
        p.value = val;
        return;
    }
    if (val == p.value || !m_handle) return;
    if (g_lib->xy_Set(m_handle, id, axis, val) < 0) {
        emit paramRead(id, axis, param(id, axis));
        return;
    }
    static const struct {
        int id;
        QList<int> rereads;
    } kDependents[] = {
        {1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {3, {11, 13, 10}}, {4, {11, 13, 10}}, {5, {8, 9}}, {6, {8, 9}},
    };
    for (const auto& d : kDependents)
        if (d.id == id)
            for (int other : d.rereads) refreshAndEmit(other, axis);
    if (id == XYP_POSITION && m_worker->isIdle()) {
        setAndEmit(XYP_MOTION, axis, 1);
        startWatch({axis, 0, 0});
    }
    p.value = val;
}

void ObXYControl::startWatch(const Step& step) {
    m_watched = step;
    m_worker->markBusy();
    handoffRelease(m_worker); // the call is posted to the monitor thread; the poller acquires on itself
    QMetaObject::invokeMethod(m_worker, "startMonitor", Qt::QueuedConnection, Q_ARG(int, step.axis),
                              Q_ARG(int, step.dir));
}

void ObXYControl::onStepMove(int axis, int dir) {
    if (!m_handle || !validAxis(axis) || (dir != 1 && dir != -1)) return;
    const int step = param(XYP_STEP, axis).value;
    if (g_lib->xy_Set(m_handle, XYP_STEP, axis, dir * step) < 0) return;
    if (m_worker->isIdle()) {
        setAndEmit(XYP_MOTION, axis, 1);
        startWatch({axis, dir, step});
    } else {
        // Watched after the motion in progress, so that the tracked position takes it too.
        m_pending.append({axis, dir, step});
    }
}

void ObXYControl::onMotionStopped(int axis, int dir) {
    setAndEmit(XYP_MOTION, axis, 0);
    if (dir != 0) {
        const int offset = dir * m_watched.step;
        const int pos = param(XYP_POSITION, axis).value + offset;
        const int lower = param(XYP_LOWER, axis).value;
        const int upper = param(XYP_UPPER, axis).value;
        setAndEmit(XYP_POSITION, axis, pos < lower ? lower : (pos > upper ? upper : pos));
        const int div = param(XYP_DIV, axis).value;
        // The offset is the requested step, also when the position was clamped.
        if (axis == AXIS_X)
            emit move(div, offset, 0);
        else
            emit move(div, 0, offset);
    }
    if (!m_pending.isEmpty() && m_handle) {
        const Step next = m_pending.takeFirst();
        setAndEmit(XYP_MOTION, next.axis, 1);
        startWatch(next);
    }
}

void ObXYControl::onMotionError(int, int) {
    // The motion state stays 1 until the stage reports the end; steps queued behind an unconfirmed
    // motion cannot be confirmed either.
    m_pending.clear();
}

void ObXYControl::onMotionTimeout(int, int) {
    m_pending.clear();
}

void ObXYControl::onReset(int axis) {
    if (!m_handle || !validAxis(axis) || g_lib->xy_Reset(m_handle, axis) < 0) return;
    setAndEmit(XYP_MOTION, axis, 1);
    setAndEmit(XYP_POSITION, axis, param(XYP_TRAVEL, axis).value / 2);
}

void ObXYControl::onGotoHome(int axis) {
    if (!m_handle || !validAxis(axis) || g_lib->xy_GoToHomePoint(m_handle, axis) < 0) return;
    setAndEmit(XYP_MOTION, axis, 1);
    setAndEmit(XYP_HOMED, axis, 0);
    setAndEmit(XYP_POSITION, axis, param(XYP_HOME, axis).value);
}

void ObXYControl::onStop(int axis) {
    if (!m_handle || !validAxis(axis)) return;
    int position = 0;
    if (g_lib->xy_Stop(m_handle, axis, &position) < 0) return;
    setAndEmit(XYP_POSITION, axis, position);
}

void ObXYControl::onReboot() {
    if (m_handle) g_lib->xy_Reboot(m_handle);
}

void ObXYControl::onEventCome(int event, long, int axisId) {
    switch (event) {
    case kEventMoveEnd:
        if (!validAxis(axisId)) return;
        setAndEmit(XYP_MOTION, axisId, 0);
        emit moveFinished();
        break;
    case kEventHomed:
        if (!validAxis(axisId)) return;
        setAndEmit(XYP_HOMED, axisId, 1);
        setAndEmit(XYP_MOTION, axisId, 0);
        emit moveFinished();
        break;
    case kEventGone:
    case kEventGoneToo:
        m_pending.clear();
        stopMonitor();
        closeHandle();
        emit initFinished(false);
        break;
    default:
        break;
    }
}
