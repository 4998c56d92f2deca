#include "api/hotplugwatcher.h"

#include "api/core/log.h"
#include "models/table/modeltable.h"
#include "usb/usbcontext.h"

#include <chrono>
#include <libusb.h>

namespace zecam {

namespace {

// libusb hot plug on the SDK's shared context.
class LibusbHotPlugSource : public HotPlugSource {
public:
    ~LibusbHotPlugSource() override {
        if (m_ctx && m_registered) libusb_hotplug_deregister_callback(m_ctx, m_handle);
    }

    bool open(Filter filter, void* owner) override {
        m_ctx = UsbContext();
        if (!m_ctx) return false;
        m_filter = filter;
        m_owner = owner;
        const int r = libusb_hotplug_register_callback(
            m_ctx,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, Callback, this, &m_handle);
        m_registered = r == LIBUSB_SUCCESS;
        // Without hot plug the callback stays installed and nothing is ever notified.
        if (!m_registered) ZLOG_D("%s: register, err = %d", "HotPlug", r);
        return true;
    }

    void pump(unsigned timeoutMs) override {
        timeval tv{0, static_cast<suseconds_t>(timeoutMs) * 1000};
        if (!m_registered) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return;
        }
        libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
    }

private:
    static int LIBUSB_CALL Callback(libusb_context*, libusb_device* device, libusb_hotplug_event,
                                    void* self) {
        auto* source = static_cast<LibusbHotPlugSource*>(self);
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(device, &d) == 0)
            source->m_filter(source->m_owner, d.idVendor, d.idProduct);
        return 0; // stay registered
    }

    libusb_context* m_ctx = nullptr;
    libusb_hotplug_callback_handle m_handle = -1;
    bool m_registered = false;
    Filter m_filter = nullptr;
    void* m_owner = nullptr;
};

bool TableHoldsPid(uint16_t productId) {
    const ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots; ++i) {
        if (table[i].model.holdsPid(productId)) return true;
    }
    return false;
}

} // namespace

HotPlugWatcher::HotPlugWatcher(SourceFactory factory, Clock clock) : m_factory(factory), m_clock(clock) {}

HotPlugWatcher::~HotPlugWatcher() {
    stop();
}

std::unique_ptr<HotPlugSource> HotPlugWatcher::LibusbSource() {
    return std::make_unique<LibusbHotPlugSource>();
}

uint32_t HotPlugWatcher::SteadyMs32() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

HotPlugWatcher& HotPlugWatcher::Instance() {
    // Never destroyed: the library's exit handler, registered before any use of the watcher and so run
    // after the destructors of function statics, still stops it.
    static HotPlugWatcher* const watcher = new HotPlugWatcher();
    return *watcher;
}

void HotPlugWatcher::set(OrbcamHotplugProc callback, void* ctx) {
    if (callback)
        start(callback, ctx);
    else
        stop();
}

void HotPlugWatcher::start(OrbcamHotplugProc callback, void* ctx) {
    if (!callback || m_callback.load()) return;
    std::unique_ptr<HotPlugSource> source = m_factory();
    if (!source) return;
    // Without a libusb context nothing is installed; a source that cannot register its callback still
    // installs the caller's callback, which is then never called.
    if (!source->open(Filter, this)) return;
    m_callback.store(callback);
    m_source = std::move(source);
    m_running = std::make_shared<std::atomic<bool>>(true);
    try {
        m_thread = std::thread(&HotPlugWatcher::run, this, m_running, m_source.get(), ctx);
    } catch (...) {
        m_running->store(false);
    }
}

void HotPlugWatcher::stop() {
    if (m_running) m_running->store(false);
    m_pending.store(0);
    if (m_thread.joinable()) {
        // A callback that stops the watcher runs on the watcher's own thread: joining would wait for
        // itself, so that thread is let go and ends at the top of its loop.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    m_running.reset();
    m_source.reset(); // deregisters
    m_callback.store(nullptr);
}

void HotPlugWatcher::Filter(void* owner, uint16_t vendorId, uint16_t productId) {
    static_cast<HotPlugWatcher*>(owner)->onDeviceEvent(vendorId, productId);
}

void HotPlugWatcher::onDeviceEvent(uint16_t vendorId, uint16_t productId) {
    if (productId == 0 || !IsModelVendor(vendorId, productId) || !TableHoldsPid(productId)) return;
    m_lastEvent.store(m_clock());
    m_pending.store(1);
}

bool HotPlugWatcher::takeDue(uint32_t now) {
    if (now - m_lastEvent.load() < kQuietMs) return false;
    int32_t expected = 1;
    return m_pending.compare_exchange_strong(expected, 0);
}

void HotPlugWatcher::run(std::shared_ptr<std::atomic<bool>> running, HotPlugSource* source, void* ctx) {
    while (running->load()) {
        source->pump(kPumpMs);
        if (!running->load()) break;
        if (takeDue(m_clock())) {
            OrbcamHotplugProc callback = m_callback.load();
            if (callback) callback(ctx);
        }
    }
}

void HotPlugShutdown() {
    HotPlugWatcher::Instance().stop();
}

} // namespace zecam
