// The command queue shared by a network camera (GCam) and the network manager (GMngr): commands
// (GCmd) with their result slots (GRes), one pending command per queue, the loop side's answer and
// wait handling, resends and give-ups, and the caller side's wait.
//
// Callers on any thread queue under the queue mutex and block only on their command's result slot;
// the pending command, retry counters and send times belong to the loop thread. A result slot's mutex
// is always the innermost lock.
#pragma once

#include "net/gpacket.h"

#include <zecam.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zecam {

// The result slot of one command.
struct GRes {
    using Clock = std::chrono::steady_clock;

    bool done = false;
    HRESULT result = ZECAM_S_OK;
    uint32_t waitTime = 0;   // ms: the tries of the command with their time-outs, as the loop makes them
    Clock::time_point start; // when the caller began to wait
    // The caller waits for the loop's verdict (an answer, or the give-up after the last try); this only
    // ends a wait that the loop never answers (the cap).
    Clock::time_point deadline;
    std::mutex mutex;
    std::condition_variable cond;

    // Completes the slot with result and wakes the caller.
    void complete(HRESULT r);
};

struct GCmd {
    uint32_t para = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t extra = 0;
    uint8_t type = kGPut;
    uint8_t flag = 0;                // session byte when built; 0 for manager commands
    std::atomic<uint8_t> waiting{0}; // 1 while a caller waits; its waitres clears it when it stops
    uint16_t timeout = 0;            // ms before a resend
    uint16_t resend = 1;             // copies per send
    uint16_t expected = 0;           // answer bytes kept: 0 none, 0xFFFF all
    uint32_t lastSend = 0;
    uint32_t firstSend = 0;
    uint32_t seq = 0;
    std::atomic<uint16_t> retry{0};
    std::vector<uint8_t> payload; // request payload; the answer data after an R or r
    std::shared_ptr<GRes> res;

    GCmdBody body() const;
};

// Queued puts of a coalescing id that nobody waits for are dropped when a newer one of the same id
// follows; the camera notifies the values of the cached ids and the host keeps them.
bool GIsCoalescing(uint32_t para);
bool GIsCached(uint32_t para);

// Retries and time-outs double under private flag bit 0x80000.
bool GSlowMode();
uint16_t GEffectiveRetries(uint16_t retries);

// The caller's wait for a command queued with a result slot. The loop ends it: with the answer, or with
// ZECAM_E_TIMEOUT once it has given the command up after its tries (or dropped it), whatever time that
// took on a slow host: the time-outs run from the sends the loop makes, not from the queueing, and an
// answer that arrived is read before a give-up. ZECAM_E_TIMEOUT too when the cap passes first (the
// waiting flag is then cleared so that the loop gives the command up); else the command's result when
// negative, else 0.
HRESULT waitres(GCmd& cmd, uint32_t waitTime);

// Creates the result slot of a command that a caller will wait for; waitTime is the time its tries take
// (for the log), waitCapMs the longest the caller waits at all.
void GAttachResult(GCmd& cmd, uint32_t waitTime, uint32_t waitCapMs);

class GQueue {
public:
    GQueue() = default;
    GQueue(const GQueue&) = delete;
    GQueue& operator=(const GQueue&) = delete;
    virtual ~GQueue();

    // The notification hook, called with a received packet of a cached id.
    virtual void notify(const uint8_t* packet, size_t length);

    // Loop side. An R or r answer (at least 12 bytes; r at least 16) for the pending command.
    void res(const uint8_t* packet, size_t length, uint32_t now);
    // A W for the command with this sequence number: retries back to 0 (so its tries start again).
    void wait(uint32_t seq, uint32_t para, uint32_t now);
    // The time-out check of the pending command: give-up when nobody waits, resend after the
    // time-out, give-up after the retries. True when the pending command was retired.
    bool checkTimeout(uint32_t now);

    uint16_t timeout() const { return m_timeout; }
    uint16_t retries() const { return m_retries; }
    void setTimeout(uint16_t ms) { m_timeout = ms; }
    void setRetries(uint16_t n) { m_retries = n; }
    // The longest a caller waits for a command in all, W-extended or not (ms).
    uint32_t waitCapMs() const { return m_waitCapMs; }
    void setWaitCapMs(uint32_t ms) { m_waitCapMs = ms; }
    bool hasPending() const { return m_pending != nullptr; }
    // Loop side, for a queue the loop lets go of: the pending and queued commands that callers wait for
    // end with ZECAM_E_TIMEOUT.
    void abandon();
    std::mutex& queueMutex() { return m_mutex; }

protected:
    // Sends the pending command again (the loop's resend).
    virtual void resendPending() = 0;
    // Log texts of give-ups and retries differ between cameras and the manager.
    virtual bool isManager() const { return false; }
    void retire() { m_pending.reset(); }
    static void completeLocked(GCmd& cmd, HRESULT result);

    std::mutex m_mutex; // guards m_queue and m_seq (and what the derived class says)
    std::deque<std::shared_ptr<GCmd>> m_queue;
    std::shared_ptr<GCmd> m_pending; // loop thread only
    uint32_t m_seq = 0;
    // Read by callers when they queue; the loop may change them (pseudo-parameters).
    std::atomic<uint16_t> m_timeout{40};
    std::atomic<uint16_t> m_retries{4};
    std::atomic<uint32_t> m_waitCapMs{60000};
};

} // namespace zecam
