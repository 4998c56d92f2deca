// FrontImpl: the front queue of one device, a pool of raw frame buffers (FrontBuffer) that move between
// a free list and a used list. The producer (the grab thread, or a network transport through the
// device's frame callbacks) takes a free buffer, fills it and queues it as used; the pipeline thread
// takes used buffers and gives them back as free. A base of BaseImpl; the device object sets the model,
// configuration, transport and controller pointers.
//
// Ownership: FrontImpl owns every record of m_frontTable (record and data block, freed together), except
// that finiFront leaves allocated the records the lent-buffer test still claims: the caller holds them
// through pull_ImagePtr and the device's delivery code frees them later (DeleteFront).
//
// Locks: m_frontMutex guards both lists, the counts, the flags and the table. The frame-rate mutex
// (CFrameRate) is never taken together with it. Transport calls (bRecycleFrames), logging and signal
// posts happen after m_frontMutex is released. A 'B' record (a back buffer carrying a still through the
// used list) shares the leading fields of FrontBuffer; the queue never drops it.
#pragma once

#include "api/core/wakesignal.h"
#include "device/cframerate.h"
#include "device/linkedlist.h"
#include "pipeline/frontbuffer.h"

#include <zecam.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zecam {

class Cam;
class Implcfg;
class PlBase;
struct Model;

using FrontList = LinkedList<FrontBuffer>;

class FrontImpl : public CFrameRate {
public:
    // The most buffers handed to the transport's bRecycleFrames in one call; longer batches are split.
    static constexpr uint32_t kRecycleBatch = 1024;

    FrontImpl(const Model* model, Implcfg* configuration);
    ~FrontImpl();
    FrontImpl(const FrontImpl&) = delete;
    FrontImpl& operator=(const FrontImpl&) = delete;

    // Queue operations.
    void enqUsed(FrontBuffer* buffer, bool dropOld);
    FrontBuffer* deqUsed(bool dropOld);
    FrontBuffer* deqFreeFront(bool dropOld);
    void enqFreeFront(FrontBuffer* buffer, bool queueLocked);
    // Frees buffer instead of keeping it while a trim is pending; the caller holds m_frontMutex.
    bool removeFront(FrontBuffer* buffer);

    // Bytes of one front buffer for the current resolution, bin and pixel format.
    uint32_t SizeFront() const;
    // A zeroed record of kind 'F' with a 64-byte aligned block of size bytes; null when out of memory.
    static FrontBuffer* newFront(uint32_t size);
    // Frees a record made by newFront (block and record).
    static void DeleteFront(FrontBuffer* buffer);
    // FrontEnd + the transport's in-flight frames + BackEnd when raw frames travel in front buffers.
    uint32_t TargetFront() const;

    // Allocates the pool at start: ZECAM_S_OK, or 0x8007000E when a buffer cannot be allocated.
    HRESULT initFront();
    // Frees the pool at stop (not the lent buffers) and clears counts and flags.
    void finiFront();
    // After a depth change while started: grows through the grab thread or trims at once and later.
    void resizeFront();

    // Sets the calling thread's (tid 0) or thread tid's scheduling priority by level: 0, 1, 2 keep the
    // policy at priority 0, -5, -10; 3 the round-robin policy at its maximum priority; above 3 nothing.
    static void ApplyThreadPriority(int tid, int level);

    // Fields shared with the device object.
    const Model* m_model;
    Implcfg* m_cfg; // owned by the device object
    Cam* m_cam = nullptr;
    PlBase* m_pl = nullptr;

    std::mutex m_frontMutex;
    FrontList m_usedList;
    FrontList m_freeList;
    std::atomic<uint8_t> m_frontRecycle{0};     // hand dropped and freed buffers back to the transport
    std::atomic<uint8_t> m_frontGrow{0};        // free buffers may be allocated up to the target depth
    std::atomic<uint8_t> m_overflowReported{0}; // an overflow was posted and no buffer handed out since
    uint8_t m_trimPending = 0;                  // returned buffers are freed until frontNum fits the target
    uint32_t m_frontNum = 0;                    // buffers allocated
    uint32_t m_freeCount = 0;
    std::atomic<uint32_t> m_frontEnd; // configured depths (FrontDequeLength, BackDequeLength), 2..1024
    std::atomic<uint32_t> m_backEnd;
    uint32_t m_frontDiscard = 0;
    WakeSignal m_freeSignal{true};
    WakeSignal m_usedSignal{false};
    std::vector<FrontBuffer*> m_frontTable; // every allocated buffer

    // True while the caller of the application interface still holds buffer (pull_ImagePtr).
    std::function<bool(const FrontBuffer*)> m_lentTest;

private:
    void recycle(FrontBuffer* const* list, uint32_t count);
    void tableRemove(FrontBuffer* buffer);
};

} // namespace zecam
