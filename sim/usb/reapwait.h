// ReapWait: the reaps (USBDEVFS_REAPURBNDELAY) of one simulated device that found no URB to complete.
//
// libusb polls a umockdev device node as always writable, so after every poll it reaps until it gets
// EAGAIN. A reap that ends such a loop (its open file's last answer completed an URB) is answered EAGAIN
// at once, and so is the reap of a file with no URB submitted (another device's transfers woke the
// host's poll). A reap that comes back with nothing completed in between is the host polling for data: it is
// held until an URB of its file can complete, answered then with that URB, and at the latest after the
// throttle with EAGAIN (an immediate EAGAIN there makes libusb spin a core; a longer hold keeps the
// host's other calls waiting, since umockdev's preload library serialises a process's ioctls).
//
// Every call but wake() runs on the testbed's thread, under the device's entry lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GSource GSource;
typedef struct _GMainContext GMainContext;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace zecam::sim {

class ReapWait {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kThrottle = std::chrono::milliseconds(1);

    // answer: completes the reap of a held file with an URB that can complete now (true), else false.
    // entry: the device's entry lock, taken when a held reap's time comes.
    ReapWait(std::mutex& entry, std::function<bool(UMockdevIoctlClient*)> answer);
    ~ReapWait();
    ReapWait(const ReapWait&) = delete;
    ReapWait& operator=(const ReapWait&) = delete;

    // The file was handed a completed URB.
    void reaped(UMockdevIoctlClient* client);
    // A reap of the file found nothing: EAGAIN now after a completion or when the file has no URB
    // submitted (nothing can come for it while its caller waits here), else held until readyAt (when an
    // URB of the file can complete by itself; Clock::time_point::max(): not by itself) or the throttle.
    void nothing(UMockdevIoctlClient* client, bool submitted, Clock::time_point readyAt,
                 GMainContext* context);
    // After every call the device answered: held reaps whose URB can complete now get it.
    void serve();
    // The device's state changed on another thread (data queued, a stream started): held reaps look again
    // at once. Any thread.
    void wake();
    // The device leaves: held reaps are answered EAGAIN when their time comes, without the device.
    void close();

    // Reaps held so far, and those of them answered with an URB (woken by its arrival).
    uint64_t held() const { return m_heldCount.load(); }
    uint64_t heldAnswered() const { return m_heldAnswered.load(); }

private:
    struct Gate {
        std::mutex lock;
        ReapWait* owner = nullptr;
    };
    struct Held;
    static int Fire(void* held);
    static void Free(void* held);
    void fire(Held& h);
    void drop(Held& h);

    std::mutex& m_entry;
    std::function<bool(UMockdevIoctlClient*)> m_answer;
    std::shared_ptr<Gate> m_gate;
    std::vector<UMockdevIoctlClient*>
        m_justReaped;      // files whose last answer completed an URB (not referenced)
    std::mutex m_listLock; // m_held against wake()
    std::vector<Held*> m_held;
    std::atomic<uint64_t> m_heldCount{0}, m_heldAnswered{0};
};

} // namespace zecam::sim
