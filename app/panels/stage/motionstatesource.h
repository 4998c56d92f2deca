#pragma once

// What a MotionStateWorker polls: the stage driver's reading of one axis's motion state (0 stopped,
// 1 moving, 2 error). The worker knows the driver only through this, so the driver owns the worker
// and not the other way round.
class MotionStateSource {
public:
    // A negative result: the read failed. Called on the monitor thread.
    virtual int readMotionState(int axis, int* value) = 0;

protected:
    ~MotionStateSource() = default;
};
