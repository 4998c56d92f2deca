// HotPlugWatcher: Zecam_HotPlug's watcher. libusb's hot-plug callbacks count the arrivals and removals of
// devices of the model table; one thread pumps the events every 250 ms and calls the caller's callback
// once a burst of such events has been quiet for 500 ms (so 500 to 750 ms after its last event). A null
// callback stops the watching; the library's exit handler stops it too.
//
// The events come from the SDK's shared libusb context (UsbContext), so stopping deregisters the
// callback and leaves the context to the library. Start and stop are meant for one thread at a time; a
// callback may stop (and restart) the watcher from inside itself.
#pragma once

#include <zecam.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace zecam {

// Where the device events come from: libusb hot plug, or a test's fake.
class HotPlugSource {
public:
    // Called for each arrival or removal with the device's ids.
    using Filter = void (*)(void* owner, uint16_t vendorId, uint16_t productId);
    virtual ~HotPlugSource() = default;
    // Registers for arrivals and removals of any device (devices already present are not reported);
    // false when there is no event source at all (a source that exists but cannot register answers true
    // and never reports anything).
    virtual bool open(Filter filter, void* owner) = 0;
    // Handles pending events, waiting at most timeoutMs; the filter runs inside.
    virtual void pump(unsigned timeoutMs) = 0;
};

class HotPlugWatcher {
public:
    static constexpr uint32_t kQuietMs = 500;
    static constexpr unsigned kPumpMs = 250;
    using Clock = uint32_t (*)(); // milliseconds of a steady clock, truncated to 32 bits
    using SourceFactory = std::unique_ptr<HotPlugSource> (*)();

    explicit HotPlugWatcher(SourceFactory factory = LibusbSource, Clock clock = SteadyMs32);
    ~HotPlugWatcher();
    HotPlugWatcher(const HotPlugWatcher&) = delete;
    HotPlugWatcher& operator=(const HotPlugWatcher&) = delete;

    // A non-null callback starts watching unless a callback is installed already (which then stays with
    // its context); a null one stops.
    void set(OrbcamHotplugProc callback, void* ctx);
    void start(OrbcamHotplugProc callback, void* ctx);
    // Clears running and pending, ends the thread (joined, or let go when called from the thread
    // itself), deregisters and forgets the callback. Harmless while idle.
    void stop();
    bool watching() const { return m_callback.load() != nullptr; }

    // The libusb filter: a device of the table (product id held by any slot, vendor 0x0547 or 0, or the
    // bootloader pair) marks an event now.
    void onDeviceEvent(uint16_t vendorId, uint16_t productId);
    // One step of the thread after a pump: true (and the mark taken) when an event is pending and the
    // quiet time has passed at now (modulo 2^32).
    bool takeDue(uint32_t now);

    static std::unique_ptr<HotPlugSource> LibusbSource();
    static uint32_t SteadyMs32();
    // The process-wide watcher of Zecam_HotPlug.
    static HotPlugWatcher& Instance();

private:
    static void Filter(void* owner, uint16_t vendorId, uint16_t productId);
    void run(std::shared_ptr<std::atomic<bool>> running, HotPlugSource* source, void* ctx);

    SourceFactory m_factory;
    Clock m_clock;
    std::atomic<OrbcamHotplugProc> m_callback{nullptr};
    std::unique_ptr<HotPlugSource> m_source;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_running; // one flag per thread, so a restarted watcher never
                                                  // revives a thread that was let go
    std::atomic<int32_t> m_pending{0};
    std::atomic<uint32_t> m_lastEvent{0};
};

// Stops the process-wide watcher (the library's exit handler).
void HotPlugShutdown();

} // namespace zecam
