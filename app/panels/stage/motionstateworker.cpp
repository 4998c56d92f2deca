#include "motionstateworker.h"
#include "motionstatesource.h"

#include "shell/core/threadhandoff.h"

#include <QTimer>

MotionStateWorker::MotionStateWorker(void* control, QObject* parent)
    : QObject(parent), m_control(static_cast<MotionStateSource*>(control)), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &MotionStateWorker::pollState);
}

bool MotionStateWorker::event(QEvent* e) {
    // The driver posts startMonitor, stopMonitor and the deletion to the monitor thread, and releases
    // on the poller before each; the deletion may free this object, so the token is kept aside.
    const void* token = this;
    handoffAcquire(token);
    const bool done = QObject::event(e);
    handoffRelease(token); // seen by the driver once it has waited for the monitor thread to end
    return done;
}

void MotionStateWorker::setIntervals(int pollMs, int timeoutMs) {
    m_pollMs = pollMs;
    m_timeoutMs = timeoutMs;
}

void MotionStateWorker::startMonitor(int axis, int dir) {
    m_busy = true;
    m_axis = axis;
    m_dir = dir;
    m_stoppedCount = 0;
    m_clock.restart();
    m_timer->start(m_pollMs.load());
}

void MotionStateWorker::stopMonitor() {
    finish();
}

void MotionStateWorker::finish() {
    m_timer->stop();
    m_busy = false;
}

void MotionStateWorker::pollState() {
    if (m_clock.elapsed() > m_timeoutMs.load()) {
        finish();
        emit motionTimeout(m_axis, m_dir);
        return;
    }
    if (!m_control) {
        finish();
        emit motionError(m_axis, m_dir);
        return;
    }
    int state = 0;
    // A read that failed says nothing about the motion: it is not a "stopped" reading.
    if (m_control->readMotionState(m_axis, &state) < 0) {
        m_stoppedCount = 0;
        return;
    }
    if (state == 2) {
        finish();
        emit motionError(m_axis, m_dir);
    } else if (state == 0) {
        if (++m_stoppedCount >= m_stoppedNeeded) {
            finish();
            emit motionStopped(m_axis, m_dir);
        }
    } else {
        m_stoppedCount = 0;
    }
}
