// CFrameCount and CFrameRate: the frame statistics of a stream and its frame-rate limit.
//
// CFrameCount counts the frames that arrived (grabbed) and the frames that passed the limit
// (delivered). CFrameRate adds a ring of 151 samples {time, grabbed, delivered}; samples closer than
// 10 ms to the newest one are merged into it, so the ring covers bursts of high frame rates. Times are
// milliseconds of the monotonic clock truncated to 32 bits; every difference is unsigned 32-bit, so the
// clock may wrap.
//
// The operations taking "now" expect the caller to hold mutex(); AdmitFrame and QueryFrameRate take it
// themselves (each also has a form with an explicit now, used by the tests with a fake clock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zecam {

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t MonotonicMs();

class CFrameCount {
public:
    std::atomic<uint32_t> m_startTime{0}; // ms at the first counted frame, 0 until then
    std::atomic<uint32_t> m_grabbed{0};   // frames that arrived
    std::atomic<uint32_t> m_delivered{0}; // frames that passed the frame-rate limit
};

class CFrameRate : public CFrameCount {
public:
    static constexpr uint32_t kSamples = 151;
    static constexpr uint32_t kMergeMs = 10;

    struct Sample {
        uint32_t time;
        uint32_t grabbed;
        uint32_t delivered;
    };

    std::mutex& mutex() { return m_rateMutex; }

    // Caller holds mutex().
    void CountGrabbed(uint32_t now);
    void CountDelivered(uint32_t now);
    bool WithinFrameRate(bool force, uint32_t now) const;
    // The statistics from zero: the three counters and the window of frame times.
    void Restart();

    // Counts the frame as grabbed and, when it is within the limit, as delivered; false (not delivered)
    // when the limit refuses it.
    bool AdmitFrame() { return AdmitFrame(MonotonicMs()); }
    bool AdmitFrame(uint32_t now);

    // Frames grabbed and delivered over the last 1.0 to 1.5 s (or since the first frame when the
    // stream is younger), the time they took and the totals. Any pointer may be null.
    void QueryFrameRate(uint32_t* frames, uint32_t* time, uint32_t* totalGrabbed, uint32_t* delivered,
                        uint32_t* totalDelivered) {
        QueryFrameRate(frames, time, totalGrabbed, delivered, totalDelivered, MonotonicMs());
    }
    void QueryFrameRate(uint32_t* frames, uint32_t* time, uint32_t* totalGrabbed, uint32_t* delivered,
                        uint32_t* totalDelivered, uint32_t now);

    // The limit in frames per second (0: none) and the bypass flag; set under mutex().
    uint32_t m_rateLimit = 0;
    uint8_t m_rateBypass = 0;

    uint32_t sampleCount() const { return m_size; }
    const Sample& sampleAt(uint32_t i) const { return m_ring[(m_head + i) % kSamples]; } // 0 = oldest

private:
    void append(uint32_t now);

    std::mutex m_rateMutex;
    std::array<Sample, kSamples> m_ring{};
    uint32_t m_head = 0; // oldest
    uint32_t m_size = 0;
};

} // namespace zecam
