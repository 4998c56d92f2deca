/*
 * Keeps a pool of raw frame buffers moving between a free list and a used list, and works out how
 * many there should be and how large. deqFreeFront hands an empty buffer to the producer, enqUsed
 * queues it filled, deqUsed passes it to the pipeline and enqFreeFront returns it. When the target
 * depth falls, resizeFront frees idle buffers at once and removeFront frees the rest as they come
 * back; growth happens one buffer at a time in deqFreeFront. initFront fills the pool and
 * finiFront empties it.
 */
#include "device/frontimpl.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

namespace zecam {

namespace {

// Frame buffers of two bytes per pixel.
constexpr uint64_t kTwoBytesPerPixel = kModelHighBitDepth | kModelRaw11;
constexpr uint32_t kTrailerRoom = 8192; // room for the transport's trailer
constexpr size_t kBlockAlign = 64;

// Storage bytes per sample of each camera pixel format (RAW8 .. RAW14PACK).
constexpr uint8_t kFormatBytes[kPixelFormatCount] = {
    1, // RAW8
    2, // RAW10
    2, // RAW12
    2, // RAW14
    2, // RAW16
    2, // YUV411
    2, // VUYY
    3, // YUV444
    3, // RGB888
    1, // GMCY8
    2, // GMCY12
    2, // UYVY
    2, // RAW12PACK
    2, // RAW11
    2, // HDR8HL
    2, // HDR10HL
    2, // HDR11HL
    2, // HDR12HL
    2, // HDR14HL
    2, // RAW10PACK
    2, // RAW14PACK
};

// A format outside the table counts as one byte per sample, so a bad index never reads past
// kFormatBytes.
uint32_t FormatBytes(uint8_t format) {
    return format < kPixelFormatCount ? kFormatBytes[format] : 1;
}

// The factor's division rounded down to even; no division at factor 1 (or 0).
uint32_t Binned(uint32_t v, uint8_t factor) {
    // Clearing the low bit keeps the size even: 1083 at factor 2 gives 541, then 540.
    return factor > 1 ? (v / factor) & ~1u : v;
}

} // namespace

// ---- Sizing ----

uint32_t FrontTarget(uint32_t frontEnd, uint32_t backEnd, Cam* cam, const Implcfg* cfg) {
    // With a depth of 4, 8 transport frames and raw mode with a back depth of 3, the target is 15;
    // a null cam or cfg just adds nothing.
    uint32_t target = frontEnd;
    if (cam) target += cam->GetFrameBufferNum();
    if (cfg && cfg->raw) target += backEnd;
    return target;
}

uint32_t FrontSize(const Model* model, const Cam* cam, const PlBase* pl) {
    if (!model) return 0;
    const uint64_t flags = model->flag;
    const unsigned resIndex = cam && cam->m_resIndex ? *cam->m_resIndex : (pl ? pl->resolutionIndex : 0);
    uint32_t pixW = 0, pixH = 0, pixW0 = 0, pixH0 = 0;
    if (model->reslist && model->preview) {
        // An index past the preview count falls back to row 0. Without a list, all sizes stay 0.
        const unsigned i = resIndex < model->preview ? resIndex : 0;
        pixW = model->reslist[i].width;
        pixH = model->reslist[i].height;
        pixW0 = model->reslist[0].width;
        pixH0 = model->reslist[0].height;
    }
    const uint8_t format = pl ? pl->pixelFormat : 0;
    if (flags & kModelNonUsbTransport) {
        const uint8_t bx = cam ? cam->m_binX : 1, by = cam ? cam->m_binY : 1;
        const uint32_t w = Binned(pixW, bx);
        uint32_t h = Binned(pixH, by);
        if (cam && cam->m_windowMode == 1) {
            const int32_t wh = cam->m_readout.bottom - cam->m_readout.top;
            if (wh > 0 && static_cast<uint32_t>(wh) >= h) h = Binned(static_cast<uint32_t>(wh), by);
        }
        // The sample width multiplies the trailer room too: 1920 x 1080 at bin 2 in RAW12 gives
        // (960 x 540 + 8192) x 2 = 1053184 bytes.
        return (w * h + kTrailerRoom) * FormatBytes(format);
    }
    // framebytes is compared with the size formula for row 0. A match means it can be recomputed
    // for the current row and format; any other value is taken as fixed and returned as it is.
    // 0x6000 and 0x4000 are the trailer room times 3 and 2, so the test and the result use the
    // same formula.
    const uint32_t s = model->framebytes;
    if (flags & kModelThreeBytesPerPixel)
        return s == pixW0 * pixH0 * 3 + 0x6000 ? (pixW * pixH + kTrailerRoom) * FormatBytes(format) : s;
    if (flags & kTwoBytesPerPixel)
        return s == pixW0 * pixH0 * 2 + 0x4000 ? (pixW * pixH + kTrailerRoom) * FormatBytes(format) : s;
    if (resIndex == 0) return s;
    // For one-byte models, a framebytes of 1920 x 1080 + 8192 = 2081792 becomes 526592 on a 960 x
    // 540 row; the pixel format plays no part here.
    return s == pixW0 * pixH0 + kTrailerRoom ? pixW * pixH + kTrailerRoom : s;
}

// ---- FrontImpl ----

FrontImpl::~FrontImpl() {
    // Stop has run finiFront, which left the lent buffers out of the table; what remains is ours.
    for (FrontBuffer* b : m_frontTable) DeleteFront(b);
    m_frontTable.clear();
}

FrontBuffer* FrontImpl::newFront(uint32_t size) {
    FrontBuffer* b = new (std::nothrow) FrontBuffer();
    if (!b) {
        ZLOG_E("%s: oom, size = %u", "newFront", size);
        return nullptr;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128,
    // while capacity keeps the requested 100. Size 0 allocates nothing and is treated as out of
    // memory.
    const size_t rounded = (static_cast<size_t>(size) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    void* block = rounded ? std::aligned_alloc(kBlockAlign, rounded) : nullptr;
    if (!block) {
        ZLOG_E("%s: oom, size = %u", "newFront", size);
        delete b;
        return nullptr;
    }
    b->buffer = static_cast<uint8_t*>(block);
    b->data = b->buffer;
    b->capacity = size;
    return b;
}

void FrontImpl::DeleteFront(FrontBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->buffer);
    delete buffer;
}

void FrontImpl::tableRemove(FrontBuffer* buffer) {
    auto it = std::find(m_frontTable.begin(), m_frontTable.end(), buffer);
    if (it != m_frontTable.end()) m_frontTable.erase(it);
}

void FrontImpl::recycle(FrontBuffer* const* list, uint32_t count) {
    if (count) m_host.frontRecycle(const_cast<FrontBuffer**>(list), count);
}

// Dropped buffers go back to the transport in one batch of at most kRecycleBatch records; when the
// transport takes them back, a call drops no more than that, and further old frames are dropped by the
// next call.
void FrontImpl::enqUsed(FrontBuffer* buffer, bool dropOld) {
    if (buffer->kind == kFrontBufferKind) m_host.frontArrived();
    const bool batch = m_frontRecycle && dropOld;
    std::array<FrontBuffer*, kRecycleBatch> list;
    uint32_t count = 0, dropped = 0, total;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        // Dropping happens before the new buffer is queued, so the new one is never dropped by its
        // own call. The loop stops at the first back-buffer record, so frames queued behind a
        // still stay. With recycling on, 1500 old frames lose 1024 now and leave 476 queued, which
        // keeps the array within bounds.
        if (dropOld) {
            while (!m_usedList.empty() && m_usedList.head->kind != kBackBufferKind) {
                if (batch && count == kRecycleBatch) break;
                FrontBuffer* old = m_usedList.popFront();
                m_freeList.pushFront(old);
                ++m_freeCount;
                ++m_frontDiscard;
                ++dropped;
                if (batch) list[count++] = old;
            }
        }
        m_usedList.pushBack(buffer);
        total = m_frontDiscard;
    }
    if (dropped) ZLOG_D("%s: front discard, %u, %u", "enqUsed", dropped, total);
    recycle(list.data(), count);
    m_usedSignal.post();
}

FrontBuffer* FrontImpl::deqUsed(bool dropOld) {
    const bool batch = m_frontRecycle && dropOld;
    std::array<FrontBuffer*, kRecycleBatch> list;
    uint32_t count = 0, dropped = 0, total;
    FrontBuffer* taken;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        if (m_usedList.empty()) return nullptr;
        if (dropOld) {
            // Testing head against tail keeps the last entry, so a non-empty list yields a buffer.
            // The queue frame, frame, still, frame drops two frames and takes the still.
            while (m_usedList.head != m_usedList.tail && m_usedList.head->kind != kBackBufferKind) {
                if (batch && count == kRecycleBatch) break;
                FrontBuffer* old = m_usedList.popFront();
                m_freeList.pushFront(old);
                ++m_freeCount;
                ++m_frontDiscard;
                ++dropped;
                if (batch) list[count++] = old;
            }
        }
        taken = m_usedList.popFront();
        total = m_frontDiscard;
    }
    if (dropped) ZLOG_D("%s: front discard, %u, %u", "deqUsed", dropped, total);
    recycle(list.data(), count);
    return taken;
}

FrontBuffer* FrontImpl::deqFreeFront(bool dropOld) {
    FrontBuffer* added = nullptr;
    FrontBuffer* taken;
    uint32_t dropped = 0, total;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        // Three sources are tried in order: a free buffer, the oldest used frame, a new
        // allocation. Taking a used frame needs at least two queued entries, so that the newest
        // one survives for the pipeline.
        if (m_freeList.empty() && dropOld && m_usedList.head && m_usedList.head != m_usedList.tail &&
            m_usedList.head->kind == kFrontBufferKind) {
            // Real time: the oldest queued frame is replaced instead of overflowing.
            m_freeList.pushFront(m_usedList.popFront());
            ++m_freeCount;
            ++m_frontDiscard;
            dropped = 1;
        }
        // One buffer per call, allocated with the mutex held so that m_frontNum, the table and the
        // free list change together. A failed allocation leaves the counts alone and the caller
        // gets null.
        if (m_freeList.empty() && m_frontGrow && m_host.frontTarget() > m_frontNum) {
            added = newFront(m_host.frontSize());
            if (added) {
                m_frontTable.push_back(added);
                m_freeList.pushFront(added);
                ++m_freeCount;
                ++m_frontNum;
            }
        }
        taken = m_freeList.popFront();
        if (taken) --m_freeCount;
        total = m_frontDiscard;
    }
    if (added) ZLOG_D("%s: %p", "addFront", static_cast<void*>(added));
    // Handing out a buffer ends the overflow episode, so the next shortage is reported again.
    if (taken) m_overflowReported = 0;
    if (dropped) ZLOG_D("%s: front discard, %u, %u", "deqFreeFront", dropped, total);
    return taken;
}

void FrontImpl::enqFreeFront(FrontBuffer* buffer, bool queueLocked) {
    if (!buffer) return;
    {
        // std::mutex is not recursive: a caller that already holds it, such as flushUsed, must
        // pass queueLocked as true. The lock is then left untouched, and the recycle or signal
        // below runs under the caller's lock.
        std::unique_lock<std::mutex> lock(m_frontMutex, std::defer_lock);
        if (!queueLocked) lock.lock();
        if (removeFront(buffer)) return;
        m_freeList.pushBack(buffer);
        ++m_freeCount;
    }
    if (m_frontRecycle) {
        FrontBuffer* one[1] = {buffer};
        recycle(one, 1);
    } else {
        m_freeSignal.post();
    }
}

// The caller holds the mutex and buffer is on neither list, because a true answer means it has
// been freed. With 10 buffers and a target of 8, the next two returned are freed and the third
// finds 8 >= 8, clears the pending trim and is kept.
bool FrontImpl::removeFront(FrontBuffer* buffer) {
    if (!m_trimPending || !m_host.frontTrims()) return false;
    const uint32_t target = m_host.frontTarget();
    if (target >= m_frontNum) {
        m_trimPending = 0;
        ZLOG_D("%s: trimFront = %s", "removeFront", "false");
        return false;
    }
    --m_frontNum;
    ZLOG_D("%s: trim, frontNum = %u, newFront = %u", "removeFront", m_frontNum, target);
    tableRemove(buffer);
    DeleteFront(buffer);
    return true;
}

HRESULT FrontImpl::initFront(uint32_t size, uint32_t target) {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    m_trimPending = 0;
    m_frontDiscard = 0;
    m_frontNum = target;
    m_usedList.clear();
    m_freeList.clear();
    m_freeCount = 0;
    // Only the pointers are dropped here, so an earlier pool must have gone through finiFront
    // first.
    m_frontTable.clear();
    m_frontTable.reserve(target);
    for (uint32_t i = 0; i < target; ++i) {
        FrontBuffer* b = newFront(size);
        if (!b) {
            ZLOG_E("%s: oom, i = %d, size = %u", "initFront", static_cast<int>(i), size);
            // The count is cut to what was allocated, and those buffers stay in the table for
            // finiFront to free.
            m_frontNum = static_cast<uint32_t>(m_frontTable.size());
            return ZECAM_E_OUTOFMEMORY;
        }
        m_frontTable.push_back(b);
        m_freeList.pushBack(b);
        ++m_freeCount;
    }
    return ZECAM_S_OK;
}

void FrontImpl::finiFront() {
    ZLOG_D("%s: num = %d, free = %d", "finiFront", static_cast<int>(m_frontNum),
           static_cast<int>(m_freeCount));
    // Both tests matter: adopt adds to the table without raising m_frontNum.
    if (m_frontNum == 0 && m_frontTable.empty()) return;
    for (FrontBuffer* b : m_frontTable) {
        if (m_host.frontLent(b)) continue;
        DeleteFront(b);
    }
    m_frontTable.clear();
    m_usedList.clear();
    m_freeList.clear();
    m_freeCount = 0;
    m_frontNum = 0;
    m_frontDiscard = 0;
    m_trimPending = 0;
    m_frontGrow = 0;
    m_overflowReported = 0;
}

void FrontImpl::resizeFront() {
    const uint32_t target = m_host.frontTarget();
    if (target == 0) return;
    FrontList trimmed;
    uint32_t freed = 0, frontNum;
    bool pending;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        ZLOG_D("%s: frontNum = %u, newFront = %u", "resizeFront", m_frontNum, target);
        if (target > m_frontNum) {
            // A waiting grab thread wakes and grows the pool through deqFreeFront.
            m_freeSignal.post();
            return;
        }
        if (target == m_frontNum) return;
        // With 10 buffers, 3 free and a target of 5, three go now, leaving 7, and the pending trim
        // takes two more as they are returned.
        while (m_frontNum > target && !m_freeList.empty()) {
            FrontBuffer* b = m_freeList.popFront();
            --m_freeCount;
            --m_frontNum;
            tableRemove(b);
            trimmed.pushBack(b);
            ++freed;
        }
        if (m_frontNum > target) m_trimPending = 1;
        frontNum = m_frontNum;
        pending = m_trimPending != 0;
    }
    ZLOG_D("%s: trimNum = %u, newNum = %u, frontNum = %u, trimFront = %s", "trimFront", freed, target,
           frontNum, pending ? "true" : "false");
    while (FrontBuffer* b = trimmed.popFront()) DeleteFront(b);
}

void FrontImpl::requeueUsed(FrontBuffer* buffer) {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    if (!removeFront(buffer)) m_usedList.pushFront(buffer);
}

FrontBuffer* FrontImpl::takeFree(FrontBuffer* buffer) {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    for (FrontBuffer* b = m_freeList.head; b; b = b->next) {
        if (b == buffer) {
            m_freeList.unlink(b);
            --m_freeCount;
            m_overflowReported = 0;
            return b;
        }
    }
    return nullptr;
}

uint32_t FrontImpl::drainUsed(std::vector<FrontBuffer*>& recycled, FrontList& stills) {
    uint32_t count = 0;
    std::lock_guard<std::mutex> lock(m_frontMutex);
    while (FrontBuffer* fb = m_usedList.popFront()) {
        ++count;
        if (fb->kind == kFrontBufferKind) {
            m_freeList.pushFront(fb);
            ++m_freeCount;
            if (m_frontRecycle) recycled.push_back(fb);
        } else {
            stills.pushBack(fb);
        }
    }
    return count;
}

uint32_t FrontImpl::flushUsed() {
    uint32_t count = 0;
    std::lock_guard<std::mutex> lock(m_frontMutex);
    for (FrontBuffer* fb = m_usedList.head; fb;) {
        // next is read first, because enqFreeFront moves the buffer to another list or frees it.
        FrontBuffer* next = fb->next;
        if (fb->kind == kFrontBufferKind) {
            m_usedList.unlink(fb);
            enqFreeFront(fb, true);
            ++count;
        }
        fb = next;
    }
    return count;
}

void FrontImpl::recycleToTransport(FrontBuffer** list, size_t count) {
    // 2500 buffers go out as 1024, 1024 and 452; an empty list makes no call.
    for (size_t i = 0; i < count; i += kRecycleBatch) {
        const size_t n = std::min<size_t>(kRecycleBatch, count - i);
        m_host.frontRecycle(list + i, static_cast<uint32_t>(n));
    }
}

int FrontImpl::budget() {
    const uint32_t target = m_host.frontTarget();
    std::lock_guard<std::mutex> lock(m_frontMutex);
    int n = static_cast<int>(m_freeCount);
    // The whole target is added, not the difference: 2 free, 6 allocated and a target of 8 give
    // 10.
    if (m_frontGrow && target > m_frontNum) n += static_cast<int>(target);
    return n;
}

void FrontImpl::adopt(FrontBuffer* b) {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    // m_frontNum stays as it is, so an adopted buffer does not count towards the target depth.
    m_frontTable.push_back(b);
}

bool FrontImpl::reportOverflow() {
    uint8_t clear = 0;
    // The exchange lets only one of several simultaneous callers see true.
    return m_overflowReported.compare_exchange_strong(clear, 1);
}

void FrontImpl::clearOverflow() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    m_overflowReported = 0;
}

uint32_t FrontImpl::count() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_frontNum;
}

uint32_t FrontImpl::freeCount() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_freeCount;
}

uint32_t FrontImpl::usedCount() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_usedList.size();
}

uint32_t FrontImpl::discarded() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_frontDiscard;
}

bool FrontImpl::trimPending() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_trimPending != 0;
}

size_t FrontImpl::tableSize() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_frontTable.size();
}

FrontBuffer* FrontImpl::firstFree() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_freeList.head;
}

bool FrontImpl::newestUsedInfo(FrameInfo* info) {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    // info is left untouched when nothing is queued.
    if (!m_usedList.tail) return false;
    *info = m_usedList.tail->info;
    return true;
}
} // namespace zecam
