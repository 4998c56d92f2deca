// The simulated two-axis stage behind libaxlink (a test tool): parameters 1-15 per axis with ranges,
// relative and absolute moves that end after a few status reads, reset and homing that end on the
// stage's own clock, and events raised from the stage's own thread, as a real stage's library does.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace axsim {

// The stage's event callback: the same signature as libaxlink's XyCallback, which hands it through.
using EventCallback = void (*)(void* ctx, int event, int ret, int axis);

// Process-wide switches (set through axsim_Control).
struct Switches {
    std::atomic<bool> detectFail{false};
    std::atomic<bool> openFail{false};
    std::atomic<int> refuseSet{0};
    std::atomic<int> failGet{0};
    std::atomic<bool> stuck{false};
    std::atomic<int> movePolls{3};
    std::atomic<int> tickMs{50};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> sets{0};
    void restore();
};
Switches& switches();

class SimStage {
public:
    SimStage(EventCallback cb, void* ctx);
    ~SimStage(); // stops the stage's thread: no event is delivered after it returns

    int get(int id, int axis, int* value);
    int set(int id, int axis, int value);
    int range(int id, int axis, int* min, int* max, int* aux);
    int reset(int axis);
    int home(int axis);
    int stop(int axis, int* position);
    void reboot();
    void drop();
    int position(int axis);

private:
    struct Param {
        int min, max, value;
    };
    struct AxisState {
        std::array<Param, 16> p;
        int target = 0;
        int pollsLeft = 0;   // status reads until a move ends
        int ticksLeft = 0;   // clock ticks until a reset or homing ends
        int endEvent = 0;    // the event that the running clock motion raises (1 reset, 2 homing)
        int endPosition = 0; // where that motion ends
    };
    void initAxis(AxisState& a);
    void run();
    void post(int event, int axis); // with m_mutex held
    static bool validAxis(int axis) { return axis == 0 || axis == 1; }
    static bool validId(int id) { return id >= 1 && id <= 15; }

    EventCallback m_cb;
    void* m_ctx;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::array<AxisState, 2> m_axes;
    std::deque<std::pair<int, int>> m_events; // (event, axis)
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace axsim
