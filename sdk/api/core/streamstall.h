// StreamStall: when a running stream counts as stalled, the same for every transport. A stream that
// shows no new frame for kStreamStallMs beyond twice its frame period (the longest one frame may take at
// the camera) is stalled: seconds that a loaded host's late reads do not reach. A stall is reported once,
// until a new frame comes. A paused stream, or one whose frames come only on triggers, is not watched:
// it is watched afresh from when it runs on. The stream is looked at by attempts to read a frame, each
// allowing the camera its frame period and kLookSlackMs; an attempt that ends later than that was held
// up by the host (a loaded host runs the read and its time-out late), and the time beyond what it
// allowed is not counted against the stream. Nor is the time the host still holds frames it read from the
// stream that have not reached the caller (a loaded host's pipeline, or a caller slow to take frames, is
// behind): a stall is reported only after every frame read before it was handed on, so the caller is never
// told that the stream stopped and then given a picture the camera sent before. Times are milliseconds of
// the monotonic clock truncated to 32 bits; differences are unsigned, so the clock may wrap.
#pragma once

#include <cstdint>

namespace zecam {

class StreamStall {
public:
    static constexpr uint32_t kStreamStallMs = 10000;
    // What one attempt to read a frame allows the camera beyond the frame period (a frame read's
    // time-out is the exposure plus 3 s).
    static constexpr uint32_t kLookSlackMs = 3000;

    // The longest one frame may take at the camera in ms: the exposure time in force or the longest the
    // automatic exposure may choose (both in microseconds), whichever is longer.
    static uint32_t FramePeriodMs(uint32_t expoTimeUs, uint32_t aeMaxTimeUs);

    // Watches afresh from now; mark stands for the newest frame (a frame number or a count).
    void restart(uint32_t now, uint32_t mark = 0);
    // Follows the stream at now: a mark other than the last one (a new frame), or a stream not watched
    // (paused, or frames only on triggers), restarts the watch and clears a reported stall. True when
    // it restarted.
    bool follow(uint32_t now, uint32_t mark, bool watched);
    // An attempt to read a frame that began at start ended at now without one: what it took beyond the
    // frame period of periodMs and kLookSlackMs is the host's lateness, not the stream's, and the watch
    // does not count it.
    void lookedFrom(uint32_t start, uint32_t now, uint32_t periodMs);
    // At now the host still holds frames read from the stream that have not reached the caller: the watch
    // counts from now, as if the last of them had just come.
    void held(uint32_t now) { m_markTime = now; }
    // True once per stall: the stream showed no new frame for longer than a frame period of periodMs
    // allows. The caller reports it.
    bool due(uint32_t now, uint32_t periodMs);
    // Both: the stream at now, true once when it is found stalled.
    bool look(uint32_t now, uint32_t mark, bool watched, uint32_t periodMs) {
        return !follow(now, mark, watched) && due(now, periodMs);
    }

    bool stalled() const { return m_stalled; }
    // Milliseconds since the newest frame (or the start of the watch) at now.
    uint32_t since(uint32_t now) const { return now - m_markTime; }

private:
    uint32_t m_mark = 0;
    uint32_t m_markTime = 0;
    bool m_stalled = false;
};

} // namespace zecam
