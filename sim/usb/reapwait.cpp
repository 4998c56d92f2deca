#include "sim/usb/reapwait.h"

#include <algorithm>
#include <cerrno>
#include <umockdev.h>

namespace zecam::sim {

namespace {

// A source with a ready time only: it dispatches once that time has come (at once when set to 0).
gboolean DispatchWhenReady(GSource*, GSourceFunc callback, gpointer data) {
    return callback ? callback(data) : G_SOURCE_REMOVE;
}

GSourceFuncs kReadyTimeFuncs = {nullptr, nullptr, DispatchWhenReady, nullptr, nullptr, nullptr};

// Files remembered as having just been handed an URB; a closed file's entry ages out.
constexpr size_t kJustReapedMax = 64;

} // namespace

// A held reap: the file (referenced) and its source (the list's reference while listed). The source owns
// the record (freed when the source is destroyed).
struct ReapWait::Held {
    std::shared_ptr<Gate> gate;
    UMockdevIoctlClient* client = nullptr;
    GSource* source = nullptr;
};

ReapWait::ReapWait(std::mutex& entry, std::function<bool(UMockdevIoctlClient*)> answer)
    : m_entry(entry), m_answer(std::move(answer)), m_gate(std::make_shared<Gate>()) {
    m_gate->owner = this;
}

ReapWait::~ReapWait() {
    close();
}

void ReapWait::close() {
    {
        std::lock_guard<std::mutex> gate(m_gate->lock);
        m_gate->owner = nullptr;
    }
    std::lock_guard<std::mutex> list(m_listLock);
    for (Held* h : m_held) g_source_unref(h->source);
    m_held.clear();
}

void ReapWait::reaped(UMockdevIoctlClient* client) {
    if (std::find(m_justReaped.begin(), m_justReaped.end(), client) != m_justReaped.end()) return;
    if (m_justReaped.size() >= kJustReapedMax) m_justReaped.erase(m_justReaped.begin());
    m_justReaped.push_back(client);
}

void ReapWait::nothing(UMockdevIoctlClient* client, bool submitted, Clock::time_point readyAt,
                       GMainContext* context) {
    const auto just = std::find(m_justReaped.begin(), m_justReaped.end(), client);
    const bool afterCompletion = just != m_justReaped.end();
    if (afterCompletion) m_justReaped.erase(just);
    if (afterCompletion || !submitted) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = std::min(readyAt, now + kThrottle);
    const gint64 waitUs =
        until > now ? std::chrono::duration_cast<std::chrono::microseconds>(until - now).count() : 0;
    auto* h = new Held{m_gate, static_cast<UMockdevIoctlClient*>(g_object_ref(client)), nullptr};
    h->source = g_source_new(&kReadyTimeFuncs, sizeof(GSource));
    g_source_set_ready_time(h->source, g_get_monotonic_time() + waitUs);
    g_source_set_callback(h->source, reinterpret_cast<GSourceFunc>(Fire), h, Free);
    {
        std::lock_guard<std::mutex> list(m_listLock);
        m_held.push_back(h);
    }
    ++m_heldCount;
    g_source_attach(h->source, context);
}

void ReapWait::serve() {
    if (m_held.empty()) return; // only this thread changes the list
    std::vector<Held*> held;
    {
        std::lock_guard<std::mutex> list(m_listLock);
        held = m_held;
    }
    for (Held* h : held) {
        if (!m_answer(h->client)) continue;
        ++m_heldAnswered;
        reaped(h->client);
        GSource* source = h->source;
        drop(*h);
        g_source_destroy(source); // frees h
        g_source_unref(source);
    }
}

void ReapWait::wake() {
    std::lock_guard<std::mutex> list(m_listLock);
    for (Held* h : m_held) g_source_set_ready_time(h->source, 0);
}

void ReapWait::drop(Held& h) {
    std::lock_guard<std::mutex> list(m_listLock);
    m_held.erase(std::remove(m_held.begin(), m_held.end(), &h), m_held.end());
}

int ReapWait::Fire(void* held) {
    Held& h = *static_cast<Held*>(held);
    std::lock_guard<std::mutex> gate(h.gate->lock);
    if (h.gate->owner)
        h.gate->owner->fire(h);
    else
        umockdev_ioctl_client_complete(h.client, -1, EAGAIN); // the device has left
    return G_SOURCE_REMOVE;
}

void ReapWait::fire(Held& h) {
    std::lock_guard<std::mutex> entry(m_entry);
    drop(h);
    g_source_unref(h.source); // the list's reference; dispatch holds its own
    if (m_answer(h.client)) {
        ++m_heldAnswered;
        reaped(h.client);
    } else {
        umockdev_ioctl_client_complete(h.client, -1, EAGAIN);
    }
}

void ReapWait::Free(void* held) {
    auto* h = static_cast<Held*>(held);
    g_object_unref(h->client);
    delete h;
}

} // namespace zecam::sim
