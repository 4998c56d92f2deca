// The stage driver on its own stage thread, as the options page runs it, against the simulated stage.
#include "stagerig.h"

#include "panels/stage/motionstateworker.h"
#include "panels/stage/obxycontrol.h"
#include "shell/core/threadhandoff.h"
#include "shell/core/utils.h"

#include <QEvent>
#include <QSettings>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

// Collects what the driver and its poller report, on the test's thread.
class Recorder : public QObject {
public:
    void attach(ObXYControl* c) {
        connect(
            c, &ObXYControl::paramRead, this,
            [this](int id, int axis, xyParam p) { params.emplace_back(id, axis, p.value); },
            Qt::QueuedConnection);
        connect(
            c, &ObXYControl::move, this, [this](int div, int dx, int dy) { moves.emplace_back(div, dx, dy); },
            Qt::QueuedConnection);
        connect(
            c, &ObXYControl::initFinished, this, [this](bool ok) { inits.push_back(ok); },
            Qt::QueuedConnection);
        connect(
            c, &ObXYControl::moveFinished, this, [this] { ++moveFinished; }, Qt::QueuedConnection);
        MotionStateWorker* w = c->monitor();
        connect(
            w, &MotionStateWorker::motionStopped, this, [this] { verdicts.push_back('s'); },
            Qt::QueuedConnection);
        connect(
            w, &MotionStateWorker::motionError, this, [this] { verdicts.push_back('e'); },
            Qt::QueuedConnection);
        connect(
            w, &MotionStateWorker::motionTimeout, this, [this] { verdicts.push_back('t'); },
            Qt::QueuedConnection);
    }
    // The last value reported for a parameter, or -1.
    int last(int id, int axis) const {
        for (auto it = params.rbegin(); it != params.rend(); ++it)
            if (std::get<0>(*it) == id && std::get<1>(*it) == axis) return std::get<2>(*it);
        return -1;
    }
    int count(int id, int axis, int value) const {
        int n = 0;
        for (const auto& p : params) n += p == std::make_tuple(id, axis, value);
        return n;
    }
    std::vector<std::tuple<int, int, int>> params, moves;
    std::vector<bool> inits;
    std::vector<char> verdicts;
    int moveFinished = 0;
};

// Runs functors on the thread it lives on, in the order they were posted. A functor that Qt posted
// would be built inside the post, after any release its sender could state to the thread sanitizer;
// here it is queued under a standard mutex, which the sanitizer sees, and a plain event wakes the thread.
class StageCalls : public QObject {
public:
    ~StageCalls() override { std::lock_guard<std::mutex> lock(m_mutex); } // after the thread's last call
    void post(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(f));
        }
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    void customEvent(QEvent*) override {
        std::function<void()> f;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_calls.empty()) return;
            f = std::move(m_calls.front());
            m_calls.pop_front();
        }
        f();
        handoffRelease(this); // seen by the thread that waits for this one to end
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
};

// A driver on a stage thread of its own; slots are reached through queued calls, as from the page.
class StageRig {
public:
    StageRig(int pollMs = 1, int timeoutMs = 3000) : control(new ObXYControl) {
        control->setMonitorIntervals(pollMs, timeoutMs);
        control->moveToThread(&thread);
        calls.moveToThread(&thread);
        rec.attach(control);
        handoffRelease(control); // the driver and its connections go to the stage thread
        thread.start();
    }
    ~StageRig() { destroy(); }
    void destroy() {
        if (!control) return;
        thread.quit();
        thread.wait();
        handoffAcquire(control); // the stage thread is done with the driver
        handoffAcquire(&calls);  // and with what the calls did
        delete control;
        control = nullptr;
    }
    void call(std::function<void(ObXYControl*)> f) {
        ObXYControl* c = control;
        calls.post([c, f] { f(c); });
    }
    bool open() {
        const size_t before = rec.inits.size();
        call([](ObXYControl* c) { c->initxyControl(); });
        return waitFor([&] { return rec.inits.size() > before; }) && rec.inits.back();
    }
    // Reads everything back and waits until it arrived (a barrier through the stage thread).
    void sync() {
        const size_t before = rec.params.size();
        call([](ObXYControl* c) { c->onReadAllParams(); });
        EXPECT_TRUE(waitFor([&] { return rec.params.size() >= before + 30; }));
    }
    bool waitVerdicts(size_t n) {
        return waitFor([&] { return rec.verdicts.size() >= n; });
    }

    QThread thread;
    StageCalls calls;
    ObXYControl* control;
    Recorder rec;
};

void clearSteps() {
    QSettings().remove("Accessories");
}

TEST(XYControl, OpeningReportsWhetherAStageWasFound) {
    struct Case {
        const char* name;
        AxsimControl fault;
        bool ok;
        int opens;
    } const cases[] = {
        {"no port detected", AXSIM_DETECT_FAIL, false, 0},
        {"the port does not open", AXSIM_OPEN_FAIL, false, 0},
        {"stage found", AXSIM_RESTORE, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimStageLib sim;
        sim(c.fault, 0, 1);
        StageRig rig;
        EXPECT_EQ(rig.open(), c.ok);
        EXPECT_EQ(sim(AXSIM_COUNT_OPEN), c.opens);
        if (c.ok) {
            rig.sync();
            EXPECT_EQ(rig.rec.last(4, 0), 50000); // upper limit, read at opening
            EXPECT_EQ(rig.rec.last(12, 1), 100);  // relative step: the default of the settings
        }
    }
}

TEST(XYControl, RelativeStepMovesTheTrackedPositionWithinTheLimits) {
    struct Case {
        const char* name;
        int axis, start, dir, step, lower, upper, position;
        std::tuple<int, int, int> move;
    } const cases[] = {
        {"clamped at the upper limit", 0, 950, +1, 100, 0, 1000, 1000, {16, 100, 0}},
        {"clamped at the lower limit", 1, 50, -1, 100, 0, 1000, 0, {16, 0, -100}},
        {"inside the limits", 0, 500, -1, 30, 0, 1000, 470, {16, -30, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSteps();
        SimStageLib sim;
        StageRig rig;
        ASSERT_TRUE(rig.open());
        rig.call([c](ObXYControl* x) {
            x->onWriteParam(3, c.axis, c.lower);
            x->onWriteParam(4, c.axis, c.upper);
            x->onWriteParam(12, c.axis, c.step);
            x->onWriteParam(13, c.axis, c.start); // an absolute move, watched with direction 0
        });
        ASSERT_TRUE(rig.waitVerdicts(1));
        rig.call([c](ObXYControl* x) { x->onStepMove(c.axis, c.dir); });
        ASSERT_TRUE(waitFor([&] { return rig.rec.moves.size() == 1; }));
        EXPECT_EQ(rig.rec.moves[0], c.move);
        EXPECT_EQ(rig.rec.last(13, c.axis), c.position);
        EXPECT_EQ(rig.rec.last(15, c.axis), 0);
    }
}

TEST(XYControl, StepSentDuringAWatchedMotionReachesThePosition) {
    clearSteps();
    SimStageLib sim;
    sim(AXSIM_MOVE_POLLS, 0, 5);
    StageRig rig;
    ASSERT_TRUE(rig.open());
    // Both steps reach the stage thread before the poller sees the first one.
    rig.call([](ObXYControl* x) {
        x->onStepMove(0, +1);
        x->onStepMove(0, +1);
    });
    ASSERT_TRUE(waitFor([&] { return rig.rec.moves.size() == 2; }));
    EXPECT_EQ(rig.rec.last(13, 0), 25000 + 200);
    EXPECT_EQ(sim(AXSIM_POSITION, 0), 25000 + 200);
}

TEST(XYControl, PollerVerdicts) {
    struct Case {
        const char* name;
        AxsimControl fault;
        int faultValue;
        char verdict;
        size_t moves;
        int timeoutMs; // the watch's time-out: short where it is the verdict, long where readings end it
    } const cases[] = {
        {"stopped after three readings", AXSIM_MOVE_POLLS, 3, 's', 1, 30000},
        {"moving for ever: time-out", AXSIM_STUCK, 1, 't', 0, 40},
        {"status reads fail: never taken as stopped", AXSIM_FAIL_GET, 15, 't', 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSteps();
        SimStageLib sim;
        StageRig rig(1, c.timeoutMs);
        ASSERT_TRUE(rig.open());
        sim(c.fault, 0, c.faultValue);
        rig.call([](ObXYControl* x) { x->onStepMove(1, +1); });
        ASSERT_TRUE(rig.waitVerdicts(1));
        EXPECT_EQ(rig.rec.verdicts[0], c.verdict);
        rig.sync();
        EXPECT_EQ(rig.rec.moves.size(), c.moves);
        // Without a "stopped" reading the motion state stays 1 and the position stays where it was.
        EXPECT_EQ(rig.rec.last(15, 1), c.moves ? 0 : 1);
        EXPECT_EQ(rig.rec.last(13, 1), c.moves ? 25100 : 25000);
    }
}

TEST(XYControl, WritesRefusedOrKeptByTheApplication) {
    clearSteps();
    SimStageLib sim;
    sim(AXSIM_REFUSE_SET, 0, 2);
    StageRig rig;
    ASSERT_TRUE(rig.open());
    const int sets = sim(AXSIM_COUNT_SET);
    rig.call([](ObXYControl* x) {
        x->onWriteParam(2, 0, 777);    // refused: the old record comes back
        x->onWriteParam(12, 0, 250);   // the application's: not sent
        x->onWriteParam(13, 1, 25000); // the position it already has: no move
    });
    ASSERT_TRUE(waitFor([&] { return rig.rec.count(2, 0, 2000) == 1; }));
    rig.sync();
    EXPECT_EQ(rig.rec.last(2, 0), 2000);
    EXPECT_EQ(rig.rec.last(12, 0), 250);
    EXPECT_EQ(sim(AXSIM_COUNT_SET), sets + 1); // only the refused write reached the stage
    EXPECT_EQ(rig.rec.count(15, 1, 1), 0);

    rig.call([](ObXYControl* x) { x->onStepMove(0, -1); });
    ASSERT_TRUE(waitFor([&] { return rig.rec.moves.size() == 1; }));
    EXPECT_EQ(rig.rec.moves[0], std::make_tuple(16, -250, 0));
    rig.destroy();
    EXPECT_EQ(cfgRead("Accessories", "XYRelativeX", 0, 0, 1000000), 250);
}

TEST(XYControl, StoredRelativeStepIsClampedOnRead) {
    clearSteps();
    cfgWrite("Accessories", "XYRelativeY", 70000);
    SimStageLib sim;
    StageRig rig;
    ASSERT_TRUE(rig.open());
    rig.sync();
    EXPECT_EQ(rig.rec.last(12, 1), 65535);
}

TEST(XYControl, ResetAndHomingTrackThePosition) {
    clearSteps();
    SimStageLib sim;
    StageRig rig;
    ASSERT_TRUE(rig.open());
    rig.call([](ObXYControl* x) {
        x->onWriteParam(3, 0, 0);
        x->onWriteParam(4, 0, 7); // travel (10) re-read: 7
        x->onReset(0);
    });
    ASSERT_TRUE(waitFor([&] { return rig.rec.moveFinished == 1; })); // event 1 from the stage's thread
    EXPECT_EQ(rig.rec.count(10, 0, 7), 1);
    EXPECT_EQ(rig.rec.count(13, 0, 3), 1);
    rig.call([](ObXYControl* x) { x->onGotoHome(1); });
    ASSERT_TRUE(waitFor([&] { return rig.rec.moveFinished == 2; })); // event 2 from the stage's thread
    EXPECT_EQ(rig.rec.count(14, 1, 0), 1);
    EXPECT_EQ(rig.rec.last(14, 1), 1);
    EXPECT_EQ(rig.rec.last(15, 1), 0);
    EXPECT_EQ(rig.rec.last(13, 1), 0);
}

TEST(XYControl, LostStageClosesOnceAndKeepsTheSteps) {
    clearSteps();
    SimStageLib sim;
    StageRig rig;
    ASSERT_TRUE(rig.open());
    rig.call([](ObXYControl* x) { x->onWriteParam(12, 1, 321); });
    ASSERT_EQ(sim(AXSIM_DROP), 0); // event 0x8000 from the stage's own thread
    ASSERT_TRUE(waitFor([&] { return rig.rec.inits.size() == 2; }));
    handoffRelease(rig.control);                   // queued to the stage thread, as from the library's thread
    emit rig.control->eventOccurred(0x8000, 0, 0); // once more, from a foreign thread
    ASSERT_TRUE(waitFor([&] { return rig.rec.inits.size() == 3; }));
    EXPECT_EQ(rig.rec.inits, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(sim(AXSIM_COUNT_CLOSE), 1);
    // A closed driver ignores commands.
    rig.call([](ObXYControl* x) { x->onStepMove(0, 1); });
    rig.sync();
    EXPECT_TRUE(rig.rec.moves.empty());
    rig.destroy();
    EXPECT_EQ(cfgRead("Accessories", "XYRelativeY", 0, 0, 1000000), 321);
}

TEST(XYControl, ReconnectsAfterTheStageWasLost) {
    clearSteps();
    SimStageLib sim;
    StageRig rig;
    ASSERT_TRUE(rig.open());
    ASSERT_EQ(sim(AXSIM_DROP), 0);
    ASSERT_TRUE(waitFor([&] { return rig.rec.inits.size() == 2; }));
    EXPECT_TRUE(rig.open());
    EXPECT_EQ(sim(AXSIM_COUNT_OPEN), 2);
    rig.call([](ObXYControl* x) { x->onStepMove(0, 1); });
    ASSERT_TRUE(waitFor([&] { return rig.rec.moves.size() == 1; }));
}

TEST(XYControl, ClosingWhilePollingNeverReadsThroughAClosedHandle) {
    // The poller reads every millisecond while the stage is lost and the driver destroyed; the
    // sanitizer builds show a read through the freed stage.
    for (int round = 0; round < 20; ++round) {
        SimStageLib sim;
        sim(AXSIM_STUCK, 0, 1);
        StageRig rig(1, 100000);
        ASSERT_TRUE(rig.open());
        rig.call([](ObXYControl* x) { x->onStepMove(0, 1); });
        ASSERT_TRUE(waitFor([&] { return rig.rec.count(15, 0, 1) == 1; }));
        if (round % 2) {
            handoffRelease(rig.control); // queued to the stage thread, as from the library's thread
            emit rig.control->eventOccurred(0x8000, 0, 0);
            ASSERT_TRUE(waitFor([&] { return rig.rec.inits.size() == 2; }));
        }
        rig.destroy();
        EXPECT_EQ(sim(AXSIM_COUNT_CLOSE), 1);
    }
}

} // namespace
