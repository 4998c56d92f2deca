#pragma once

// The frame rate the status bar shows: the frames that reached the program, counted, and their rate
// over the last frames. The rate is measured between the newest frame and an older one at least a
// second before it (or the oldest kept), so that it holds steady between frames at long exposures
// (a frame every 5 s reads 0.2, not 0 until the next frame); once no frame has come for longer than
// that measured period, the time since the last frame bounds the rate, which then falls towards 0.
// Times are milliseconds of one monotonic clock.

#include <QtGlobal>

#include <array>

class FrameRateMeter {
public:
    // Forgets every frame (a new start).
    void reset();
    // One frame arrived at time ms.
    void frame(qint64 ms);
    // Frames per second at time now; 0 before the second frame.
    double rate(qint64 now) const;
    // The frames counted since the last reset.
    unsigned count() const { return m_count; }

private:
    static constexpr int kKept = 64;
    static constexpr qint64 kSpanMs = 1000;
    std::array<qint64, kKept> m_times{}; // ring of the newest frames' times
    unsigned m_count = 0;
};
