/*
 * Runs two simulated axes whose parameters, motion state and event queue are guarded by one mutex.
 * A positioning command through set() only marks the axis as moving, and the host's own reads of
 * parameter 15 carry it to its end. reset() and home() are timed instead by ticks counted in
 * run(). Both paths store the end position, clear the motion state and queue an event through
 * post(), which run() hands to the callback on the stage's thread. The process-wide switches bend
 * these paths for tests and are read as atomics, apart from the mutex.
 */
#include "simstage.h"

#include <algorithm>
#include <chrono>

namespace axsim {

namespace {
constexpr int kRefused = -2;
constexpr int kBadArgument = -3;
constexpr int kEventMoveEnd = 1;
constexpr int kEventHomed = 2;
constexpr int kEventGone = 0x8000;
constexpr int kHomingTicks = 3;

// The simulated stage's parameters, one row per parameter: range and power-on value, in the stage's
// own units (micro-steps for positions). 12 is a command (relative move), never a stored value.
struct ParamRow {
    int id, min, max, value;
};
// initAxis() copies each row into the array slot of its id, so ids must stay within 1 to 15. The
// travel of row 10 has to agree with rows 3 and 4, because set() recomputes it only when a limit
// is written.
constexpr ParamRow kParams[] = {
    {1, 1, 256, 16},          // subdivision
    {2, 1, 20000, 2000},      // speed
    {3, 0, 100000, 0},        // lower limit
    {4, 0, 100000, 50000},    // upper limit
    {5, 1, 1000, 100},        // acceleration
    {6, 1, 1000, 100},        // deceleration
    {7, 0, 99999, 101},       // controller version
    {8, 0, 20000, 200},       // start speed
    {9, 0, 20000, 400},       // stop speed
    {10, 0, 100000, 50000},   // travel (upper limit - lower limit)
    {11, 0, 100000, 0},       // home position
    {12, -100000, 100000, 0}, // relative move command
    {13, 0, 100000, 25000},   // position
    {14, 0, 1, 0},            // homed
    {15, 0, 2, 0},            // motion state: 0 stopped, 1 moving, 2 error
};
} // namespace

void Switches::restore() {
    detectFail = false;
    openFail = false;
    refuseSet = 0;
    failGet = 0;
    stuck = false;
    movePolls = 3;
    tickMs = 50;
    opens = 0;
    closes = 0;
    sets = 0;
}

Switches& switches() {
    static Switches s;
    return s;
}

SimStage::SimStage(EventCallback cb, void* ctx) : m_cb(cb), m_ctx(ctx) {
    for (AxisState& a : m_axes) initAxis(a);
    // The thread starts last, because run() works on the axes without waiting for the constructor
    // to finish.
    m_thread = std::thread([this] { run(); });
}

SimStage::~SimStage() {
    {
        // Setting the flag under the mutex keeps the wake from falling between run()'s check and
        // its wait, which would leave join() blocked.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // The callback must not destroy the stage, since the thread would then be joining itself.
    m_thread.join();
}

void SimStage::initAxis(AxisState& a) {
    a.p[0] = {0, 0, 0};
    for (const ParamRow& r : kParams) a.p[r.id] = {r.min, r.max, r.value};
    a.target = a.p[13].value;
    a.pollsLeft = a.ticksLeft = a.endEvent = 0;
}

void SimStage::post(int event, int axis) {
    m_events.emplace_back(event, axis);
    m_wake.notify_all();
}

int SimStage::get(int id, int axis, int* value) {
    if (!validAxis(axis) || !validId(id) || !value) return kBadArgument;
    if (switches().failGet == id) return kRefused;
    std::lock_guard<std::mutex> lock(m_mutex);
    AxisState& a = m_axes[axis];
    // A move advances with the status reads of the host: the stage reports its end at the n-th read.
    if (id == 15 && a.pollsLeft > 0 && !switches().stuck && --a.pollsLeft == 0) {
        // With movePolls at 3, two status reads answer 1 and the third answers 0 with the position
        // already at the target. The event waits in the queue until this call releases the mutex.
        a.p[13].value = a.target;
        a.p[15].value = 0;
        post(kEventMoveEnd, axis);
    }
    *value = a.p[id].value;
    return 0;
}

int SimStage::set(int id, int axis, int value) {
    // Counted before the checks, so refused and invalid calls are included.
    ++switches().sets;
    if (!validAxis(axis) || !validId(id)) return kBadArgument;
    if (switches().refuseSet == id) return kRefused;
    std::lock_guard<std::mutex> lock(m_mutex);
    AxisState& a = m_axes[axis];
    if (id == 7 || id == 10 || id == 14 || id == 15) return kRefused; // read only
    if (value < a.p[id].min || value > a.p[id].max) return kRefused;
    if (id == 12 || id == 13) {
        // Relative moves add up while one is running: from 25000, two steps of 100 in a row end at
        // 25200, not 25100.
        const int base = a.p[15].value == 1 ? a.target : a.p[13].value;
        a.target = std::clamp(id == 12 ? base + value : value, a.p[3].value, a.p[4].value);
        a.p[15].value = 1;
        // At least one read is needed: with 0 the countdown in get() would not run and the axis
        // would stay moving.
        a.pollsLeft = std::max(1, switches().movePolls.load());
        return 0;
    }
    a.p[id].value = value;
    if (id == 3 || id == 4) {
        // Limits of 1000 and 41000 give a travel of 40000. Home and position are pulled inside the
        // new limits without a move or an event.
        a.p[10].value = std::max(0, a.p[4].value - a.p[3].value);
        a.p[11].value = std::clamp(a.p[11].value, a.p[3].value, a.p[4].value);
        a.p[13].value = std::clamp(a.p[13].value, a.p[3].value, a.p[4].value);
    }
    return 0;
}

int SimStage::range(int id, int axis, int* min, int* max, int* aux) {
    if (!validAxis(axis) || !validId(id) || !min || !max || !aux) return kBadArgument;
    if (switches().failGet == id) return kRefused;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Param& p = m_axes[axis].p[id];
    *min = p.min;
    *max = p.max;
    *aux = 1; // the step of the value: every integer is valid on this stage
    return 0;
}

int SimStage::reset(int axis) {
    if (!validAxis(axis)) return kBadArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    AxisState& a = m_axes[axis];
    a.p[15].value = 1;
    // Drops a move that was waiting for status reads, so that the clock alone ends this motion.
    // The homed flag keeps its value.
    a.pollsLeft = 0;
    a.ticksLeft = kHomingTicks;
    a.endEvent = kEventMoveEnd;
    a.endPosition = a.p[10].value / 2; // the middle of the travel, counted from 0
    m_wake.notify_all();
    return 0;
}

int SimStage::home(int axis) {
    if (!validAxis(axis)) return kBadArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    AxisState& a = m_axes[axis];
    a.p[15].value = 1;
    // Homed reads 0 until run() completes the homing, so one cut short by stop() leaves it at 0.
    a.p[14].value = 0;
    a.pollsLeft = 0;
    a.ticksLeft = kHomingTicks;
    a.endEvent = kEventHomed;
    a.endPosition = a.p[11].value;
    m_wake.notify_all();
    return 0;
}

int SimStage::stop(int axis, int* position) {
    if (!validAxis(axis) || !position) return kBadArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    AxisState& a = m_axes[axis];
    // With both countdowns cleared no end event follows. Positions are not interpolated, so a move
    // from 25000 to 30000 that is stopped early reports 25000.
    a.pollsLeft = a.ticksLeft = 0;
    a.p[15].value = 0;
    a.target = a.p[13].value;
    *position = a.p[13].value;
    return 0;
}

void SimStage::reboot() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Raises no event, and events already queued are still delivered.
    for (AxisState& a : m_axes) initAxis(a);
}

void SimStage::drop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    post(kEventGone, 0);
}

int SimStage::position(int axis) {
    if (!validAxis(axis)) return kBadArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_axes[axis].p[13].value;
}

void SimStage::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        // The queue is checked before waiting because an event posted during a callback has
        // already sent its notification.
        if (m_events.empty()) {
            const bool clockRuns = m_axes[0].ticksLeft > 0 || m_axes[1].ticksLeft > 0;
            if (clockRuns)
                m_wake.wait_for(lock, std::chrono::milliseconds(switches().tickMs.load()));
            else
                m_wake.wait(lock);
            if (m_quit) break;
            for (int axis = 0; axis < 2; ++axis) {
                AxisState& a = m_axes[axis];
                // The wake sent by home() or reset() counts as a tick too: on an idle stage, 3
                // ticks of 50 ms end after about 100 ms. While stuck is set the count stands
                // still, and it resumes once the switch is cleared.
                if (a.ticksLeft > 0 && !switches().stuck && --a.ticksLeft == 0) {
                    a.p[13].value = a.target = a.endPosition;
                    a.p[15].value = 0;
                    if (a.endEvent == kEventHomed) a.p[14].value = 1;
                    post(a.endEvent, axis);
                }
            }
        }
        while (!m_events.empty() && !m_quit) {
            const auto [event, axis] = m_events.front();
            m_events.pop_front();
            // The host's callback runs without the stage's lock: it may call back into the library.
            lock.unlock();
            if (m_cb) m_cb(m_ctx, event, 0, axis);
            lock.lock();
        }
    }
}

} // namespace axsim
