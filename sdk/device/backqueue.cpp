/*
 * Circulates output buffers between the pipeline thread that fills them and the callers that read
 * them. Two tables own the buffers, one for the pool and one for stills, while the free, ready and
 * pulled lists only link them, so a buffer sits on at most one list at a time. A pool buffer goes
 * from take() to deliver() or queueReady(), then through takeReady() or popReady() and perhaps
 * lend(), until giveBack() or a recycle call frees it. One mutex guards the lists and counters;
 * m_cond wakes a thread short of buffers, m_arrival the pullers. A direct pull bypasses the lists:
 * the caller offers its own record and the pipeline claims and ends it.
 */
#include "device/backqueue.h"

#include "api/core/log.h"
#include "device/frontimpl.h"

#include <chrono>
#include <new>

namespace zecam {

namespace {

// A waiting take looks at the pipeline's state again at least this often: the pipeline's gate notifies
// the condition without the back mutex, so a notification may fall between the test and the wait.
constexpr auto kBackWaitTick = std::chrono::milliseconds(50);

// Erasing the table entry destroys the buffer, so b must already be off its list and must not be
// used afterwards.
void EraseFrom(std::vector<std::unique_ptr<BackBuffer>>& table, BackBuffer* b) {
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->get() == b) {
            table.erase(it);
            return;
        }
    }
}

} // namespace

// ---- Buffers ----

BackBuffer* BackQueue::add(size_t size, size_t auxSize) {
    std::unique_ptr<BackBuffer> b(new (std::nothrow) BackBuffer);
    if (!b) return nullptr;
    // The id is taken before the allocations, so a failed one uses up a number; ids need only be
    // unique and not above m_bufferId, which giveBack() relies on.
    b->id = ++m_bufferId;
    // A size of 0 means that this block is not wanted and stays empty; it is not a failure.
    if (size > 0 && !b->buf0.allocate(size)) {
        ZLOG_E("%s: oom buf0", "newBack");
        return nullptr;
    }
    if (auxSize > 0 && !b->buf1.allocate(auxSize)) {
        ZLOG_E("%s: oom buf1", "newBack");
        return nullptr;
    }
    BackBuffer* raw = b.get();
    // The table owns the buffer from here on. The raw pointer stays good when the vector grows,
    // because only the unique_ptr moves, not the buffer.
    m_table.push_back(std::move(b));
    return raw;
}

// Destroys a pool buffer together with the raw frame it carries. It does not touch the list links,
// so the caller unlinks b first.
void BackQueue::erase(BackBuffer* b) {
    if (!b) return;
    if (b->raw) {
        FrontImpl::DeleteFront(b->raw);
        b->raw = nullptr;
    }
    EraseFrom(m_table, b);
}

// Fills the pool up front, in pull mode only. On a failed allocation the buffers made so far stay
// in the table and the free list, counted by m_num, until fini() clears them.
HRESULT BackQueue::init() {
    m_num = 0;
    if (!m_host.backPullMode()) return ZECAM_S_OK;
    const uint32_t num = m_host.backTarget();
    size_t size, aux;
    m_host.backSizes(size, aux);
    ZLOG_D("%s: backNum = %u, size = %u, %u", "initBack", num, static_cast<unsigned>(size),
           static_cast<unsigned>(aux));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table.reserve(num);
    for (uint32_t i = 0; i < num; ++i) {
        BackBuffer* b = add(size, aux);
        if (!b) {
            ZLOG_E("%s: oom, i = %u", "initBack", i);
            return ZECAM_E_OUTOFMEMORY;
        }
        m_free.pushBack(b);
        ++m_num;
    }
    ZLOG_D("%s: free = %u", "initBack", m_free.count);
    return ZECAM_S_OK;
}

// The single way back for a used buffer. Apart from reset(), its callers in this class hold
// m_mutex, and it takes no lock itself.
void BackQueue::recycle(BackBuffer* b, bool notify, bool frontLocked) {
    if (!b) return;
    // A still buffer keeps its raw frame and is not part of m_num, so neither the raw return nor
    // the trimming below applies to it.
    if (b->stillBuffer) {
        m_stillFree.pushFront(b);
        return;
    }
    if (b->raw) {
        FrontBuffer* raw = b->raw;
        b->raw = nullptr;
        m_host.backReturnRaw(raw, frontLocked);
    }
    // A shrink that found too few idle buffers is finished here. With m_num 5 and a target of 3,
    // the next two buffers to return are destroyed (5 to 4, 4 to 3); the third finds 3 < 3 false,
    // clears the flag and goes to the free list. Outside pull mode the target counts as 0.
    if (m_trimPending) {
        const uint32_t target = m_host.backPullMode() ? m_host.backTarget() : 0;
        if (target < m_num) {
            --m_num;
            ZLOG_D("%s: trim, backNum = %u, newBack = %u", "enqBack", m_num, target);
            erase(b);
            return;
        }
        m_trimPending = 0;
        ZLOG_D("%s: trimBack = %s", "enqBack", "false");
    }
    m_free.pushBack(b);
    if (notify) m_cond.notify_one();
}

void BackQueue::recycleAll(BackList& list) {
    if (list.empty()) return;
    // Nobody is notified, so a take() already waiting finds these buffers at its next tick, within
    // about 50 ms.
    std::lock_guard<std::mutex> lock(m_mutex);
    while (BackBuffer* b = list.popFront()) recycle(b, false, false);
}

// The counter is raised under the same lock as the return, so readers holding m_mutex see both
// changes together.
void BackQueue::recycleCounted(BackBuffer* b, bool notify, uint32_t* counter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    recycle(b, notify, false);
    if (counter) ++*counter;
}

// Finds a buffer for the next frame by trying, in order: the free list, dropping the oldest ready
// frame (Live with at least two ready), growing the pool, and waiting. The result is null when the
// pipeline stops or when *full is set, so callers must test it.
BackBuffer* BackQueue::take(TakeFor mode, bool* full) {
    if (full) *full = false;
    const bool keepAll = mode != TakeFor::Live;
    BackBuffer* b = nullptr;
    uint32_t discardBefore, discardAfter;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        discardBefore = m_discard;
        while (m_host.backRunning()) {
            if (!m_free.empty()) {
                b = m_free.popFront();
                m_overflowReported = 0;
                break;
            }
            // Live mode gives up a ready frame only when two or more are queued, so a slow reader
            // always has one left to fetch. The other modes never drop a frame here.
            if (keepAll || m_ready.count <= 1) {
                const bool pull = m_host.backPullMode();
                // The pool grows lazily up to the target, which is how a raised target takes
                // effect. A still may go past it: with target 4 and 4 buffers it gets a fifth, and
                // the trim flag is set.
                if (pull && (m_num < m_host.backTarget() || mode == TakeFor::Still)) {
                    size_t size, aux;
                    m_host.backSizes(size, aux);
                    // If the allocation fails, control falls through to the overflow report and
                    // the wait instead of giving up.
                    if (BackBuffer* added = add(size, aux)) {
                        m_free.pushFront(added);
                        ++m_num;
                        // A still's buffer beyond the target leaves the pool as the next buffer returns.
                        if (m_num > m_host.backTarget()) m_trimPending = 1;
                        ZLOG_D("%s: %p", "addBack", static_cast<void*>(added));
                        // Going round again takes the new buffer through the normal path, which
                        // also checks that the pipeline still runs and rearms the overflow report.
                        continue;
                    }
                }
                if (!m_overflowReported) {
                    // Reported when the queue runs full, before the thread blocks on it, so that the caller
                    // learns of it while no frame moves.
                    m_overflowReported = 1;
                    // The host is called without the mutex, so what was tested above may have
                    // changed on return; the loop therefore starts over. The flag, set before
                    // unlocking, limits this to one report until a free buffer is found again.
                    lock.unlock();
                    m_host.backOverflow();
                    lock.lock();
                    continue;
                }
                // A request of the caller is answered whether or not the caller reads live frames: the
                // pipeline thread goes to serve it instead of waiting for room.
                if (full) {
                    // Asked without the back mutex: the answer reads the snap queue and the pipeline's
                    // one-shot states under their own locks.
                    lock.unlock();
                    const bool waiting = m_host.backRequestWaiting();
                    lock.lock();
                    if (waiting) {
                        *full = true;
                        break;
                    }
                    // A buffer returned while the mutex was open has sent its notification to
                    // nobody, so the list is looked at again before waiting.
                    if (!m_free.empty()) continue;
                }
                m_cond.wait_for(lock, kBackWaitTick);
                continue;
            }
            BackBuffer* old = m_ready.popFront();
            ++m_discard;
            // Going through recycle() hands back the raw frame and honours a pending trim. The
            // free list was empty, so the pop below yields this same buffer, or null if the trim
            // destroyed it.
            recycle(old, false, false);
            b = m_free.popFront();
            break;
        }
        discardAfter = m_discard;
    }
    if (discardAfter != discardBefore)
        ZLOG_D("%s: discard, %u, %u", "deqBack", discardAfter - discardBefore, discardAfter);
    // The buffer still carries the fields of its last use; this one must not leak into the next
    // frame.
    if (b) b->rawStill = 0;
    return b;
}

// Applies a changed target. Growing only wakes a waiting take(), which allocates for itself;
// shrinking removes idle buffers now and leaves the rest to recycle(). With 6 buffers, 2 of them
// free, and a target of 3, both free ones go, m_num becomes 4 and the flag makes the next returned
// buffer go too.
void BackQueue::resize() {
    if (!m_host.backPullMode()) return;
    const uint32_t target = m_host.backTarget();
    if (target == 0) return;
    // Declared outside the locked block so that the image memory is released after the mutex is,
    // without holding up the other threads.
    std::vector<std::unique_ptr<BackBuffer>> trimmed;
    uint32_t num;
    bool pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ZLOG_D("%s: backNum = %u, newNum = %u", "resizeBack", m_num, target);
        if (target > m_num) {
            m_cond.notify_one();
            return;
        }
        while (m_num > target && !m_free.empty()) {
            BackBuffer* b = m_free.popFront();
            --m_num;
            for (auto it = m_table.begin(); it != m_table.end(); ++it) {
                if (it->get() == b) {
                    trimmed.push_back(std::move(*it));
                    m_table.erase(it);
                    break;
                }
            }
        }
        if (m_num > target) m_trimPending = 1;
        pending = m_trimPending != 0;
        num = m_num;
    }
    ZLOG_D("%s: trimNum = %u, newNum = %u, backNum = %u, trimBack = %s", "trimBack",
           static_cast<unsigned>(trimmed.size()), target, num, pending ? "true" : "false");
    for (auto& b : trimmed)
        if (b->raw) FrontImpl::DeleteFront(b->raw);
}

// ---- Still buffers ----

BackBuffer* BackQueue::takeFreeStill() {
    return m_stillFree.popFront();
}

// Takes ownership of a still buffer. Its id comes from the same counter as the pool's, so
// giveBack() can find either kind by number alone.
BackBuffer* BackQueue::addStill(std::unique_ptr<BackBuffer> b) {
    b->stillBuffer = 1;
    b->id = ++m_bufferId;
    m_stillTable.push_back(std::move(b));
    return m_stillTable.back().get();
}

size_t BackQueue::stillCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stillTable.size();
}

// ---- Ready frames ----

void BackQueue::queueStill(BackBuffer* b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stillReady.pushBack(b);
    arrived();
}

// Queues a finished frame and returns how many older ones it displaced. With dropOld, three frames
// ready and 10 discarded before, it returns 3 and sets total to 13. The old frames go first so
// that the new one survives.
uint32_t BackQueue::deliver(BackBuffer* b, bool dropOld, uint32_t& total) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t before = m_discard;
    if (dropOld) {
        while (BackBuffer* old = m_ready.popFront()) {
            ++m_discard;
            recycle(old, false, false);
        }
    }
    m_ready.pushBack(b);
    arrived();
    total = m_discard;
    return total - before;
}

void BackQueue::queueReady(BackBuffer* b, bool still) {
    std::lock_guard<std::mutex> lock(m_mutex);
    (still ? m_stillReady : m_ready).pushBack(b);
    arrived();
}

uint64_t BackQueue::arrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

// The caller reads arrivals() before it looks at the queues and passes that number as seen. A
// frame that comes between the look and the wait has already changed the count, so the wait ends
// at once. Nothing tells a time-out from an arrival, so the caller looks again.
void BackQueue::waitArrival(uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrival.wait_until(lock, until, [&] { return m_arrivals != seen; });
}

void BackQueue::wakePullers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    arrived();
}

// Refused while another offer stands or a frame is ready, since the queued frame is older and must
// be read first. m_direct points at the caller's own record, which must live until waitDirect()
// returns.
bool BackQueue::offerDirect(DirectPull& d) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_direct || m_ready.head) return false;
    d.state = DirectPull::kOffered;
    m_direct = &d;
    return true;
}

DirectPull::State BackQueue::waitDirect(DirectPull& d, uint64_t seen,
                                        std::chrono::steady_clock::time_point until, uint32_t* pulled) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrival.wait_until(lock, until, [&] {
        return d.state == DirectPull::kFilled || d.state == DirectPull::kDeclined || m_arrivals != seen;
    });
    // claimDirect() changes the state under the same mutex, so an offer is either withdrawn here
    // or claimed there, never both. An arrival of another kind also withdraws it.
    if (d.state == DirectPull::kOffered) {
        m_direct = nullptr;
        d.state = DirectPull::kWithdrawn;
    } else {
        // Claimed: the frame step under way ends it, whatever the caller's time-out or a stop.
        m_arrival.wait(lock, [&] { return d.state != DirectPull::kClaimed; });
    }
    if (d.state == DirectPull::kFilled && pulled) ++*pulled;
    return d.state;
}

// The offer stays in m_direct while claimed, and the state test keeps it from being claimed twice.
// The ready list is tested again because a frame may have been queued since the offer.
DirectPull* BackQueue::claimDirect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_direct || m_direct->state != DirectPull::kOffered || m_ready.head) return nullptr;
    m_direct->state = DirectPull::kClaimed;
    return m_direct;
}

// The state is set before the wake-up so that the waiter sees the outcome. Once the mutex is
// released the waiter may return and its record vanish, so d must not be touched after this.
void BackQueue::endDirect(DirectPull& d, bool filled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    d.state = filled ? DirectPull::kFilled : DirectPull::kDeclined;
    if (m_direct == &d) m_direct = nullptr;
    arrived();
}

uint32_t BackQueue::countDiscard() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_discard;
}

// Empties the live ready list without adding to m_discard; ready stills are left alone. The number
// of frames removed is returned.
uint32_t BackQueue::flushReady() {
    uint32_t count = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    while (BackBuffer* b = m_ready.popFront()) {
        recycle(b, false, false);
        ++count;
    }
    return count;
}

HRESULT BackQueue::peek(bool still, FrameInfo* info, bool reportPending) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const BackList& list = still ? m_stillReady : m_ready;
    if (list.empty()) {
        if (reportPending) ZLOG_E("%s: pending", "peekbuffer");
        return ZECAM_E_PENDING;
    }
    if (info) *info = list.head->info;
    return ZECAM_S_OK;
}

BackBuffer* BackQueue::popReady(bool still) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return (still ? m_stillReady : m_ready).popFront();
}

// Unlike popReady(), this refuses a frame with no image and no raw data, or with a zero width or
// height: it is recycled, and the caller gets null as if the queue were empty.
BackBuffer* BackQueue::takeReady(bool still) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BackBuffer* b = (still ? m_stillReady : m_ready).popFront();
    if (b && ((!b->buf0 && !b->raw) || b->info.width == 0 || b->info.height == 0)) {
        recycle(b, !still, false);
        b = nullptr;
    }
    return b;
}

// The buffer must already be off the ready list, because its one pair of links now serves the
// pulled list.
uint32_t BackQueue::lend(BackBuffer* b, uint32_t& counter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pulled.pushBack(b);
    return ++counter;
}

// Accepts a lent buffer by id, first among the pulled ones, then among those fini() staged because
// the caller still held them. fini() does not reset m_bufferId, so ids lent before it still pass
// the range test.
HRESULT BackQueue::giveBack(uint32_t id) {
    const char* tag = "push_ImagePtr";
    std::unique_ptr<BackBuffer> staged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == 0 || id > m_bufferId) {
            ZLOG_E("%s: out of range, %u, [1, %u]", tag, id, m_bufferId);
            return ZECAM_E_INVALIDARG;
        }
        if (BackBuffer* b = m_pulled.findId(id)) {
            // Unlinking comes first, since recycle() reuses the same links for another list.
            m_pulled.unlink(b);
            recycle(b, !b->stillBuffer, false);
            ZLOG_D("%s: free, id = %u", tag, id);
            return ZECAM_S_OK;
        }
        for (auto it = m_staged.begin(); it != m_staged.end(); ++it) {
            if ((*it)->id == id) {
                staged = std::move(*it);
                m_staged.erase(it);
                break;
            }
        }
    }
    if (!staged) {
        ZLOG_E("%s: bad, id = %u", tag, id);
        return ZECAM_E_INVALIDARG;
    }
    // A staged buffer no longer belongs to the pool, so its raw frame is deleted here instead of
    // going back through the host.
    if (staged->raw) FrontImpl::DeleteFront(staged->raw);
    ZLOG_D("%s: stage, id = %u", tag, id);
    return ZECAM_S_OK;
}

bool BackQueue::isLent(const FrontBuffer* fb) const {
    for (const BackBuffer* b = m_pulled.head; b; b = b->next)
        if (b->raw == fb) return true;
    return false;
}

// ---- Stop and close ----

void BackQueue::reset() {
    // Returns the ready frames, stills included, to their free lists but keeps the buffers
    // allocated. Lent buffers stay with the caller.
    ZLOG_D("%s", "resetBack");
    ZLOG_D("%s: pull back buffer, %u", "resetBack", m_pulled.count);
    ZLOG_D("%s: used still back buffer, %d", "resetBack", static_cast<int>(m_stillReady.count));
    while (BackBuffer* b = m_stillReady.popFront()) recycle(b, false, true);
    ZLOG_D("%s: used back buffer, %d", "resetBack", static_cast<int>(m_ready.count));
    while (BackBuffer* b = m_ready.popFront()) recycle(b, false, true);
    arrived(); // a waiting puller sees the stop at once
    ZLOG_D("%s: num = %d, free = %d", "resetBack", static_cast<int>(m_num), static_cast<int>(m_free.count));
}

void BackQueue::fini() {
    ZLOG_D("%s: still buffer, free = %d, used = %d", "finiBack", static_cast<int>(m_stillFree.count),
           static_cast<int>(m_stillTable.size() - m_stillFree.count));
    ZLOG_D("%s: back buffer, free = %d, used = %d, num = %u", "finiBack", static_cast<int>(m_free.count),
           static_cast<int>(m_table.size() - m_free.count), m_num);
    ZLOG_D("%s: pull back buffer, %d", "finiBack", static_cast<int>(m_pulled.count));
    // Lent buffers leave the tables before these are cleared, so the memory the caller is reading
    // outlives the pool. Both tables are searched because a lent buffer may be a still.
    while (BackBuffer* b = m_pulled.popFront()) {
        for (auto* table : {&m_table, &m_stillTable}) {
            for (auto it = table->begin(); it != table->end(); ++it) {
                if (it->get() == b) {
                    m_staged.push_back(std::move(*it));
                    table->erase(it);
                    break;
                }
            }
        }
    }
    ZLOG_D("%s: stage back buffer, %d", "finiBack", static_cast<int>(m_staged.size()));
    for (auto* table : {&m_table, &m_stillTable})
        for (auto& b : *table)
            if (b->raw && b->stillBuffer) FrontImpl::DeleteFront(b->raw);
    m_table.clear();
    m_stillTable.clear();
    // The lists held borrowed pointers to buffers that are now destroyed, so from here on they may
    // only be emptied, not walked.
    m_free.clear();
    m_ready.clear();
    m_stillFree.clear();
    m_stillReady.clear();
    m_num = 0;
    m_discard = 0;
    m_trimPending = 0;
    m_overflowReported = 0;
}

// Ends the grace given to lent buffers: pointers the caller kept become invalid, and giving such
// an id back is then refused as bad. The swap keeps the freeing outside the lock.
void BackQueue::freeStaged() {
    std::vector<std::unique_ptr<BackBuffer>> staged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        staged.swap(m_staged);
    }
    ZLOG_D("%s: stage back buffer, %d", "close", static_cast<int>(staged.size()));
    for (auto& b : staged)
        if (b->raw) FrontImpl::DeleteFront(b->raw);
}

void BackQueue::clearDiscarded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discard = 0;
}

// ---- Looks ----

uint32_t BackQueue::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_num;
}

uint32_t BackQueue::discarded() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discard;
}

bool BackQueue::trimPending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trimPending != 0;
}

size_t BackQueue::freeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.count;
}

size_t BackQueue::readyCount(bool still) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return (still ? m_stillReady : m_ready).count;
}

size_t BackQueue::stagedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_staged.size();
}

size_t BackQueue::lentCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pulled.count;
}

uint32_t BackQueue::lastId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bufferId;
}

size_t BackQueue::tableSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table.size();
}

// The frame stays queued, so the pointer holds only as long as no other thread takes or recycles
// it.
BackBuffer* BackQueue::oldestReady(bool still) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return (still ? m_stillReady : m_ready).head;
}

// The vector is a snapshot, but its entries still point at live pool buffers that take() may hand
// out at any time.
std::vector<const BackBuffer*> BackQueue::freeBuffers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<const BackBuffer*> list;
    for (const BackBuffer* b = m_free.head; b; b = b->next) list.push_back(b);
    return list;
}

} // namespace zecam
