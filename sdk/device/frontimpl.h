// FrontImpl: the front queue of one device, a pool of raw frame buffers (FrontBuffer) that move between
// a free list and a used list. The producer (the grab thread, or a network transport through the
// device's frame callbacks) takes a free buffer, fills it and queues it as used; the pipeline thread
// takes used buffers and gives them back as free. An owned part of the device object: what the queue
// needs to know of its device (target depth, buffer size, whether trimming applies, which buffers the
// caller still holds) and what it hands back (buffers to the transport, the arrival count) goes through
// Host. The sizing rules of the pool (FrontTarget, FrontSize) are the device's, below.
//
// Ownership: FrontImpl owns every record of its table (record and data block, freed together), except
// that fini leaves allocated the records Host::frontLent still claims: the caller holds them through
// pull_ImagePtr and the device's delivery code frees them later (DeleteFront).
//
// Locks: mutex() guards both lists, the counts, the flags and the table; it is taken after the back
// mutex. Operations marked "caller holds mutex()" expect it held; every other one takes it itself. The
// frame-rate mutex is never taken together with it. Transport calls (Host::frontRecycle), logging and
// signal posts happen after mutex() is released, except in the operations that run with it held. A 'B'
// record (a back buffer carrying a still through the used list) shares the leading fields of FrontBuffer;
// the queue never drops it.
#pragma once

#include "api/core/wakesignal.h"
#include "device/linkedlist.h"
#include "pipeline/frontbuffer.h"

#include <zecam.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zecam {

class Cam;
class Implcfg;
class PlBase;
struct Model;

using FrontList = LinkedList<FrontBuffer>;

// The number of front buffers the pool should hold: the configured depth frontEnd, the transport's
// in-flight frames and, when raw frames travel in front buffers (cfg->raw), the back depth backEnd.
uint32_t FrontTarget(uint32_t frontEnd, uint32_t backEnd, Cam* cam, const Implcfg* cfg);
// Bytes of one front buffer for the current resolution, bin and pixel format.
uint32_t FrontSize(const Model* model, const Cam* cam, const PlBase* pl);

class FrontImpl {
public:
    class Host {
    public:
        // The number of buffers the pool should hold now (called with mutex() held).
        virtual uint32_t frontTarget() = 0;
        // Bytes of a new buffer (called with mutex() held when the pool grows).
        virtual uint32_t frontSize() = 0;
        // Returned buffers may be freed while the pool is above its target (not for network models,
        // whose transport keeps the records).
        virtual bool frontTrims() const = 0;
        // Hands dropped and freed buffers back to the transport (only while recycling is on).
        virtual void frontRecycle(FrontBuffer** list, uint32_t count) = 0;
        // True while the caller of the application interface still holds buffer (pull_ImagePtr).
        virtual bool frontLent(const FrontBuffer* buffer) const = 0;
        // A filled frame arrived (counted for the frame-rate statistics).
        virtual void frontArrived() = 0;

    protected:
        ~Host() = default;
    };

    // The most buffers handed to the transport's bRecycleFrames in one call; longer batches are split.
    static constexpr uint32_t kRecycleBatch = 1024;

    explicit FrontImpl(Host& host) : m_host(host) {}
    ~FrontImpl();
    FrontImpl(const FrontImpl&) = delete;
    FrontImpl& operator=(const FrontImpl&) = delete;

    std::mutex& mutex() { return m_frontMutex; }

    // Queue operations. dropOld (real time) drops older queued frames for the newest one.
    void enqUsed(FrontBuffer* buffer, bool dropOld);
    FrontBuffer* deqUsed(bool dropOld);
    FrontBuffer* deqFreeFront(bool dropOld);
    // Returns buffer to the free list (or frees it while a trim is pending); queueLocked: the caller
    // holds mutex().
    void enqFreeFront(FrontBuffer* buffer, bool queueLocked);
    // A used buffer the pipeline could not place goes back to the head of the used list (or is freed while
    // a trim is pending).
    void requeueUsed(FrontBuffer* buffer);
    // Takes buffer by name off the free list (a transport that opens itself); null when it is not free.
    FrontBuffer* takeFree(FrontBuffer* buffer);
    // Moves every used buffer back: frames to the free list (collected in recycled when recycling is on),
    // 'B' records onto stills. Answers how many left the used list.
    uint32_t drainUsed(std::vector<FrontBuffer*>& recycled, FrontList& stills);
    // Flush: every queued frame goes back as free, a 'B' record stays queued; answers how many.
    uint32_t flushUsed();
    // Hands list to the transport in batches of at most kRecycleBatch.
    void recycleToTransport(FrontBuffer** list, size_t count);
    // The frame callbacks' budget: free buffers, plus the target when the pool may still grow.
    int budget();

    // Allocates the pool of target buffers of size bytes at start: ZECAM_S_OK, or 0x8007000E when a
    // buffer cannot be allocated.
    HRESULT initFront(uint32_t size, uint32_t target);
    // Frees the pool at stop (not the lent buffers) and clears counts and flags; no other thread uses
    // the queue then (stop holds mutex()).
    void finiFront();
    // After a depth change while started: grows through the grab thread or trims at once and later.
    void resizeFront();
    // Takes b (made by newFront) into the table without queueing it: it is freed with the pool.
    void adopt(FrontBuffer* b);

    // A zeroed record of kind 'F' with a 64-byte aligned block of size bytes; null when out of memory.
    static FrontBuffer* newFront(uint32_t size);
    // Frees a record made by newFront (block and record).
    static void DeleteFront(FrontBuffer* buffer);

    // Flags set at start: hand dropped and freed buffers back to the transport; free buffers may be
    // allocated up to the target depth.
    void setRecycle(bool on) { m_frontRecycle = on ? 1 : 0; }
    bool recycles() const { return m_frontRecycle.load() != 0; }
    void setGrow(bool on) { m_frontGrow = on ? 1 : 0; }
    // The overflow report of the producer: true once per episode (until a buffer is handed out again).
    bool reportOverflow();
    void clearOverflow();

    // The wake-ups of the producer (a buffer went free) and of the consumer (a frame was queued).
    WakeSignal& freeSignal() { return m_freeSignal; }
    WakeSignal& usedSignal() { return m_usedSignal; }

    // The allocated buffers (handed to the transport at start; stable while started).
    const std::vector<FrontBuffer*>& buffers() const { return m_frontTable; }

    // Looks (each takes the mutex).
    uint32_t count();
    uint32_t freeCount();
    uint32_t usedCount();
    uint32_t discarded();
    bool trimPending();
    size_t tableSize();
    FrontBuffer* firstFree();
    // The newest queued frame's record, copied under the mutex (the buffer itself can be taken for reuse
    // as soon as the mutex is let go); false when none is queued.
    bool newestUsedInfo(FrameInfo* info);

private:
    bool removeFront(FrontBuffer* buffer);
    void recycle(FrontBuffer* const* list, uint32_t count);
    void tableRemove(FrontBuffer* buffer);

    Host& m_host;
    std::mutex m_frontMutex;
    FrontList m_usedList;
    FrontList m_freeList;
    std::atomic<uint8_t> m_frontRecycle{0};     // hand dropped and freed buffers back to the transport
    std::atomic<uint8_t> m_frontGrow{0};        // free buffers may be allocated up to the target depth
    std::atomic<uint8_t> m_overflowReported{0}; // an overflow was posted and no buffer handed out since
    uint8_t m_trimPending = 0;                  // returned buffers are freed until m_frontNum fits the target
    uint32_t m_frontNum = 0;                    // buffers allocated
    uint32_t m_freeCount = 0;
    uint32_t m_frontDiscard = 0;
    WakeSignal m_freeSignal{true};
    WakeSignal m_usedSignal{false};
    std::vector<FrontBuffer*> m_frontTable; // every allocated buffer
};

} // namespace zecam
