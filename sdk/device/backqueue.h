// BackQueue: the back queue of one device, the pool of finished frames in pull mode. The pipeline thread
// takes a free buffer (take), fills it and queues it as ready (deliver, queueReady); the caller pulls a
// ready frame (popReady, takeReady) and gives it back (recycle), or borrows it through pull_ImagePtr
// (lend) and returns it by id (giveBack). Video buffers and still buffers have their own free and ready
// lists; the tables own every buffer. At stop, buffers still lent move to the staged list and stay valid
// until they are given back or the device closes (freeStaged).
//
// What the queue needs to know of its device (pull mode, target depth, buffer sizes, whether the pipeline
// runs) and what it hands back (raw frames to the front queue, the overflow report) goes through Host.
//
// Locks: mutex() is the back mutex, taken before the front-list mutex. Operations marked "caller holds
// mutex()" expect it held; every other one takes it itself. Host calls happen with it held, except
// backOverflow and backRequestWaiting.
#pragma once

#include "device/backbuffer.h"

#include <zecam.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zecam {

// A waiting video pull that lends its own buffer: the pipeline thread may build the next frame straight
// into it (an RGB24 frame in the caller's row layout) instead of into a back buffer that the pull would
// then copy. The pipeline thread writes the buffer only between its claim and the end it reports; the
// caller returns only once its offer was withdrawn before any claim, or has ended.
struct DirectPull {
    enum State : uint8_t { kWithdrawn, kOffered, kClaimed, kFilled, kDeclined };
    uint8_t* dst = nullptr;
    int rowPitch = 0; // the caller's: -1 packed rows, 0 the default 4-byte padded rows, else bytes
    State state = kWithdrawn;
    FrameInfo info{}; // the frame built, once filled
};

class BackQueue {
public:
    class Host {
    public:
        // Pull mode: the queue holds buffers only then.
        virtual bool backPullMode() const = 0;
        // The number of buffers the queue should hold now.
        virtual uint32_t backTarget() const = 0;
        // Bytes of a new buffer's image block and 16-bit companion block (0: none).
        virtual void backSizes(size_t& size, size_t& aux) const = 0;
        // The pipeline runs (not paused, stopping or stopped): a waiting take goes on waiting.
        virtual bool backRunning() const = 0;
        // The queue ran full; called without the back mutex, once per episode.
        virtual void backOverflow() = 0;
        // A request of the caller waits for frames (a still, a one-shot measurement): a take that finds
        // the queue full and its overflow reported answers at once rather than waiting for a buffer.
        virtual bool backRequestWaiting() const = 0;
        // A raw frame that travelled with a buffer goes back to the front queue.
        virtual void backReturnRaw(FrontBuffer* raw, bool frontLocked) = 0;

    protected:
        ~Host() = default;
    };

    explicit BackQueue(Host& host) : m_host(host) {}
    BackQueue(const BackQueue&) = delete;
    BackQueue& operator=(const BackQueue&) = delete;

    std::mutex& mutex() { return m_mutex; }
    void notifyOne() { m_cond.notify_one(); }
    void notifyAll() { m_cond.notify_all(); }

    // Allocates the pool at start (pull mode only): ZECAM_S_OK, or 0x8007000E when out of memory.
    HRESULT init();
    // What a take may do when the pool is full: Live recycles the oldest ready frame (real time, more
    // than one ready); KeepAll drops nothing; Still drops nothing and never waits: a still the caller
    // asked for gets a buffer beyond the target, trimmed when a buffer next comes back.
    enum class TakeFor : uint8_t { Live, KeepAll, Still };
    // A free buffer for the next frame, or null when the pipeline stops running. Grows the pool up to the
    // target; when it is full, recycles the oldest ready frame (Live with more than one ready) or reports
    // the overflow once and waits for a buffer to come back. That wait ends, with null and *full set,
    // when a request waits (Host::backRequestWaiting), so that the pipeline thread serves it.
    BackBuffer* take(TakeFor mode, bool* full = nullptr);
    // Returns b to its free list (trimming it while the pool is above its target); its raw frame goes
    // back to the front queue, which the caller holds locked when frontLocked. Caller holds mutex().
    void recycle(BackBuffer* b, bool notify, bool frontLocked);
    // Recycles every buffer of list.
    void recycleAll(BackList& list);
    // Recycles b and, when counter is given, counts it, in one hold of the mutex.
    void recycleCounted(BackBuffer* b, bool notify, uint32_t* counter);
    // After a depth change while started: frees free buffers above the target, the rest as they return.
    void resize();

    // Still buffers (caller holds mutex()): the head of the free-still list or null; a new still buffer
    // joins the still table with the next id and is answered.
    BackBuffer* takeFreeStill();
    BackBuffer* addStill(std::unique_ptr<BackBuffer> b);
    size_t stillCount() const;

    // Queues a finished frame: a still on the still ready list; a video frame on the ready list, after
    // recycling the ready frames when dropOld (real time). Answers the frames dropped; total is the
    // running discard count.
    void queueStill(BackBuffer* b);
    uint32_t deliver(BackBuffer* b, bool dropOld, uint32_t& total);
    // Queues b as ready without dropping anything.
    void queueReady(BackBuffer* b, bool still);
    // Recycles every ready video frame (flush); answers how many.
    uint32_t flushReady();
    // Counts a frame dropped for want of room while the queue stays full (as the overflow said).
    uint32_t countDiscard();

    // Arrivals on the ready lists (and resets at stop), counted so that a waiting puller wakes when one
    // happens after it read the count: waitArrival returns when the count differs from seen or at until.
    uint64_t arrivals() const;
    void waitArrival(uint64_t seen, std::chrono::steady_clock::time_point until);
    // Wakes the waiting pullers as an arrival does, so that they look again at once: the pull has ended
    // (stop), which they see in their next attempt.
    void wakePullers();

    // A puller's buffer lent to the next video frame (see DirectPull). offerDirect: false (nothing
    // lent) while a video frame is ready or another offer stands. waitDirect: waits until the offer ends,
    // an arrival after seen (a still, the stop) or until; an offer still unclaimed then is withdrawn, a
    // claimed one is waited for to its end. A filled offer counts in *pulled. Answers the final state.
    bool offerDirect(DirectPull& d);
    DirectPull::State waitDirect(DirectPull& d, uint64_t seen, std::chrono::steady_clock::time_point until,
                                 uint32_t* pulled);
    // The pipeline thread: the standing offer, claimed, when no video frame is ready (null otherwise);
    // then endDirect, filled or declined (the frame goes the usual way), as its last touch of it.
    DirectPull* claimDirect();
    void endDirect(DirectPull& d, bool filled);

    // The oldest ready frame's information: ZECAM_S_OK, or 0x8000000A when none is ready (logged when
    // reportPending).
    HRESULT peek(bool still, FrameInfo* info, bool reportPending);
    // Takes the oldest ready frame off its list, or null.
    BackBuffer* popReady(bool still);
    // Takes the oldest ready frame only when check(frame) accepts it (answers >= 0), under the queue's
    // lock: a pull whose arguments the frame refuses leaves it queued. Null with *status set otherwise.
    template <class Check>
    BackBuffer* popReadyIf(bool still, Check&& check, HRESULT* status);
    // Like popReady, but a frame without an image goes back to its free list and null is answered.
    BackBuffer* takeReady(bool still);
    // Puts b on the lent list; answers ++counter, counted under the mutex.
    uint32_t lend(BackBuffer* b, uint32_t& counter);
    // push_ImagePtr: a lent buffer given back by its id goes back to its free list, a staged one is freed.
    HRESULT giveBack(uint32_t id);
    // True while the caller holds fb, a raw frame that travels with a lent buffer.
    bool isLent(const FrontBuffer* fb) const;

    // At stop: the ready frames go back to the free lists (caller holds mutex() and the front-list mutex),
    // then every buffer but the lent ones is freed and the counts cleared (caller holds mutex()).
    void reset();
    void fini();
    // Frees the staged buffers at close.
    void freeStaged();
    // Clears the discard count (start).
    void clearDiscarded();

    // Looks (each takes the mutex).
    uint32_t count() const;
    uint32_t discarded() const;
    bool trimPending() const;
    size_t freeCount() const;
    size_t readyCount(bool still) const;
    size_t stagedCount() const;
    size_t lentCount() const;
    uint32_t lastId() const;
    size_t tableSize() const;
    BackBuffer* oldestReady(bool still) const;
    std::vector<const BackBuffer*> freeBuffers() const;

private:
    // Counts an arrival and wakes the waiting pullers. Caller holds mutex().
    void arrived() {
        ++m_arrivals;
        m_arrival.notify_all();
    }
    BackBuffer* add(size_t size, size_t auxSize);
    void erase(BackBuffer* b);

    Host& m_host;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_arrival; // pullers waiting for a ready frame
    uint64_t m_arrivals = 0;
    DirectPull* m_direct = nullptr; // the standing offer of a waiting puller, until it ends
    // The free and ready lists of video buffers, the free-still and still ready lists, the buffers lent
    // through pull_ImagePtr; the tables own every buffer; lent buffers move to m_staged at stop.
    BackList m_free;
    BackList m_ready;
    BackList m_stillFree;
    BackList m_stillReady;
    BackList m_pulled;
    std::vector<std::unique_ptr<BackBuffer>> m_table;
    std::vector<std::unique_ptr<BackBuffer>> m_stillTable;
    std::vector<std::unique_ptr<BackBuffer>> m_staged;
    uint32_t m_num = 0;     // buffers allocated
    uint32_t m_discard = 0; // ready frames dropped for newer ones
    uint8_t m_trimPending = 0;
    uint8_t m_overflowReported = 0;
    uint32_t m_bufferId = 0; // ids of back and still buffers are 1..m_bufferId
};

template <class Check>
BackBuffer* BackQueue::popReadyIf(bool still, Check&& check, HRESULT* status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BackList& list = still ? m_stillReady : m_ready;
    if (!list.head) {
        *status = ZECAM_E_PENDING;
        return nullptr;
    }
    *status = check(static_cast<const BackBuffer&>(*list.head));
    return *status < 0 ? nullptr : list.popFront();
}

} // namespace zecam
