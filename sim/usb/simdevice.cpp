#include "sim/usb/simdevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <linux/usbdevice_fs.h>
#include <memory>
#include <stddef.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

namespace zecam::sim {

namespace {

// ThreadSanitizer cannot see that the reap (a syscall into umockdev) orders the device's write into the
// URB buffer before the host reads it, so under it bulk IN data takes the copying path, whose write into
// the host's memory happens on the host's own thread.
#if defined(__SANITIZE_THREAD__)
constexpr bool kDirectBulkIn = false;
#else
constexpr bool kDirectBulkIn = true;
#endif

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

// umockdev_ioctl_data_resolve hands out a reference of its own (the parent keeps another): every
// resolved piece is released once the call or the URB is done with it, else each transfer's copy of the
// host's memory stays behind.
struct DataUnref {
    void operator()(UMockdevIoctlData* d) const { g_object_unref(d); }
};
using DataRef = std::unique_ptr<UMockdevIoctlData, DataUnref>;

} // namespace

// The URB and, when copied, its buffer, each holding the reference its resolve gave; the open file that
// submitted it (referenced), the only one that reaps or discards it.
struct SimDevice::Pending {
    UMockdevIoctlClient* client = nullptr;
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr; // null in direct mode for bulk IN
    bool discarded = false;
    bool done = false; // filled, to be reaped after a later URB that completed first
    usbdevfs_urb* u() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
};

SimDevice::SimDevice(uint16_t vendorId, uint16_t productId, uint16_t revision)
    : m_vid(vendorId), m_pid(productId), m_revision(revision),
      m_reaps(m_entry, [this](UMockdevIoctlClient* c) { return reapNow(c, m_unplugged.load()); }) {}

SimDevice::~SimDevice() {
    releaseAll();
    for (UMockdevIoctlClient* client : m_files) g_object_unref(client);
    if (m_handler) g_object_unref(m_handler);
    for (UMockdevIoctlBase* h : m_formerHandlers) g_object_unref(h);
}

void SimDevice::releaseAll() {
    for (Pending* p : m_pending) Release(p);
    m_pending.clear();
    for (auto& claim : m_claims) g_object_unref(claim.second);
    m_claims.clear();
}

void SimDevice::prepareReturn() {
    std::lock_guard<std::mutex> entry(m_entry);
    releaseAll();
    m_unplugged = false;
}

void SimDevice::Release(Pending* p) {
    g_object_unref(p->client);
    g_object_unref(p->urb);
    if (p->buffer) g_object_unref(p->buffer);
    delete p;
}

void SimDevice::place(uint8_t bus, uint8_t port, uint8_t address, const std::string& sysfsPath,
                      bool inProcess) {
    m_bus = bus;
    m_port = port;
    m_address = address;
    m_sysfsPath = sysfsPath;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, address);
    m_devNode = node;
    m_inProcess = inProcess;
}

std::vector<uint8_t> SimDevice::deviceDescriptor() const {
    const uint16_t bcdUsb = speedMbps >= 5000 ? 0x0300 : 0x0200;
    const uint8_t mps0 = speedMbps >= 5000 ? 9 : 64;
    return {18,
            1,
            uint8_t(bcdUsb),
            uint8_t(bcdUsb >> 8),
            deviceClass(),
            0,
            0,
            mps0,
            uint8_t(m_vid),
            uint8_t(m_vid >> 8),
            uint8_t(m_pid),
            uint8_t(m_pid >> 8),
            uint8_t(m_revision),
            uint8_t(m_revision >> 8),
            1,
            2,
            3,
            1};
}

std::string SimDevice::description() const {
    std::vector<uint8_t> descriptors = deviceDescriptor();
    std::vector<uint8_t> config = configDescriptor();
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    char text[1024];
    std::snprintf(text, sizeof text,
                  "P: %s\nN: bus/usb/%03u/%03u\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: DEVNAME=%s\nE: BUSNUM=%03u\nE: DEVNUM=%03u\n"
                  "A: busnum=%u\\n\nA: devnum=%u\\n\nA: speed=%u\\n\nA: bConfigurationValue=1\\n\n"
                  "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\nA: bcdDevice=%04x\\n\nA: bDeviceClass=%02x\\n\n"
                  "A: manufacturer=%s\\n\nA: product=%s\\n\nA: serial=%s\\n\n",
                  m_sysfsPath.c_str(), m_bus, m_address, m_devNode.c_str(), m_bus, m_address, m_bus,
                  m_address, speedMbps, m_vid, m_pid, m_revision, deviceClass(), manufacturer.c_str(),
                  product.c_str(), serial.c_str());
    return std::string(text) + "H: descriptors=" + Hex(descriptors) + "\n";
}

bool SimDevice::attach(void* testbed) {
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(HandleIoctl), this);
    g_signal_connect(handler, "client-connected", G_CALLBACK(FileOpened), this);
    {
        std::lock_guard<std::mutex> entry(m_entry);
        if (m_handler) m_formerHandlers.push_back(m_handler);
        m_handler = handler;
        m_nodes.push_back(m_devNode);
    }
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(static_cast<UMockdevTestbed*>(testbed), m_devNode.c_str(), handler,
                                       &error)) {
        std::fprintf(stderr, "sim: attach %s: %s\n", m_devNode.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

void SimDevice::setControlFault(uint8_t request, Fault fault) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_faults[request] = fault;
}

void SimDevice::clearFaults() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_faults.clear();
    m_claimError = 0;
}

int SimDevice::HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self) {
    // This runs on umockdev's thread, at the ordinary priority: while a file of the device is open,
    // libusb reaps up to a thousand times a second (a reap with nothing to complete is held 1 ms, see
    // ReapWait), so the thread is busy a third of a CPU or so and would crowd out the host's threads it
    // serves if raised above them. The SDK waits seconds for a USB request, which a crowded host meets.
    auto* device = static_cast<SimDevice*>(self);
    std::lock_guard<std::mutex> entry(device->m_entry);
    if (device->m_detached) return FALSE;
    // A node the device had before it re-enumerated answers as an unplugged device does.
    const bool former = handler != device->m_handler;
    const bool handled = device->ioctl(client, former || device->m_unplugged.load());
    device->m_reaps.serve();
    return handled ? TRUE : FALSE;
}

// umockdev tells of an open file as it connects; of its close only by the client's connection state,
// which openFiles() reads.
void SimDevice::FileOpened(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* device = static_cast<SimDevice*>(self);
    std::lock_guard<std::mutex> guard(device->m_filesLock);
    device->m_files.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
}

int SimDevice::openFiles() const {
    std::lock_guard<std::mutex> guard(m_filesLock);
    int open = 0;
    for (UMockdevIoctlClient* client : m_files) open += umockdev_ioctl_client_get_connected(client) ? 1 : 0;
    return open;
}

std::vector<std::string> SimDevice::nodes() const {
    std::lock_guard<std::mutex> entry(m_entry);
    return m_nodes;
}

void SimDevice::detach() {
    m_reaps.close();
    if (m_handler) g_signal_handlers_disconnect_by_data(m_handler, this);
    for (UMockdevIoctlBase* h : m_formerHandlers) g_signal_handlers_disconnect_by_data(h, this);
    std::lock_guard<std::mutex> entry(m_entry);
    m_detached = true;
}

// A closed file loses its claims and its URBs, as in the kernel. umockdev tells of the close only by the
// client's connection state, so this runs when another file finds the claim held by a closed one.
void SimDevice::dropClient(UMockdevIoctlClient* client) {
    for (auto it = m_claims.begin(); it != m_claims.end();) {
        if (it->second != client) {
            ++it;
            continue;
        }
        g_object_unref(it->second);
        it = m_claims.erase(it);
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if ((*it)->client != client) {
            ++it;
            continue;
        }
        Release(*it);
        it = m_pending.erase(it);
    }
}

bool SimDevice::claimedByOther(unsigned interface, UMockdevIoctlClient* client) {
    auto it = m_claims.find(interface);
    if (it == m_claims.end() || it->second == client) return false;
    if (umockdev_ioctl_client_get_connected(it->second)) return true;
    dropClient(it->second);
    return false;
}

bool SimDevice::ioctl(UMockdevIoctlClient* c, bool gone) {
    const gulong request = umockdev_ioctl_client_get_request(c);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
        answerCapabilities(c, arg);
        return true;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: // both arguments start with the interface number
        claimInterface(c, arg, gone);
        return true;
    case USBDEVFS_RELEASEINTERFACE:
        releaseInterface(c, arg, gone);
        return true;
    case USBDEVFS_CLEAR_HALT:
        clearHalt(c, arg, gone);
        return true;
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
        umockdev_ioctl_client_complete(c, gone ? -1 : 0, gone ? ENODEV : 0);
        return true;
    case USBDEVFS_IOCTL: // driver connect/disconnect: no kernel driver here
    case USBDEVFS_GETDRIVER:
        umockdev_ioctl_client_complete(c, -1, ENODATA);
        return true;
    case USBDEVFS_SUBMITURB:
        submitUrb(c, arg, gone);
        return true;
    case USBDEVFS_DISCARDURB:
        discardUrb(c, arg);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reapUrb(c, gone);
        return true;
    default:
        if (gone) {
            umockdev_ioctl_client_complete(c, -1, ENODEV);
            return true;
        }
        std::fprintf(stderr, "sim: %s: unhandled ioctl 0x%lx\n", m_devNode.c_str(), request);
        return false;
    }
}

void SimDevice::answerCapabilities(UMockdevIoctlClient* c, UMockdevIoctlData* arg) {
    GError* error = nullptr;
    DataRef d(umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &error));
    g_clear_error(&error);
    if (!d) {
        umockdev_ioctl_client_complete(c, -1, EFAULT);
        return;
    }
    *reinterpret_cast<guint32*>(d->data) = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                                           USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET |
                                           USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
    umockdev_ioctl_client_complete(c, 0, 0);
}

void SimDevice::claimInterface(UMockdevIoctlClient* c, UMockdevIoctlData* arg, bool gone) {
    GError* error = nullptr;
    DataRef d(gone ? nullptr : umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error));
    g_clear_error(&error);
    if (gone) {
        umockdev_ioctl_client_complete(c, -1, ENODEV);
    } else if (int e = m_claimError.load()) {
        umockdev_ioctl_client_complete(c, -1, e);
    } else if (!d) {
        umockdev_ioctl_client_complete(c, -1, EFAULT);
    } else {
        // One open file at a time holds an interface; another file's claim is refused until it is
        // released or that file is closed.
        const unsigned interface = *reinterpret_cast<unsigned*>(d->data);
        if (claimedByOther(interface, c)) {
            umockdev_ioctl_client_complete(c, -1, EBUSY);
        } else {
            if (!m_claims.count(interface))
                m_claims[interface] = static_cast<UMockdevIoctlClient*>(g_object_ref(c));
            umockdev_ioctl_client_complete(c, 0, 0);
        }
    }
}

void SimDevice::releaseInterface(UMockdevIoctlClient* c, UMockdevIoctlData* arg, bool gone) {
    GError* error = nullptr;
    DataRef d(umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error));
    g_clear_error(&error);
    if (d) {
        auto it = m_claims.find(*reinterpret_cast<unsigned*>(d->data));
        if (it != m_claims.end() && it->second == c) {
            g_object_unref(it->second);
            m_claims.erase(it);
        }
    }
    umockdev_ioctl_client_complete(c, gone ? -1 : 0, gone ? ENODEV : 0);
}

void SimDevice::clearHalt(UMockdevIoctlClient* c, UMockdevIoctlData* arg, bool gone) {
    GError* error = nullptr;
    DataRef d(gone ? nullptr : umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), &error));
    g_clear_error(&error);
    if (d) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        onClearHalt(static_cast<uint8_t>(*reinterpret_cast<unsigned*>(d->data)));
    }
    umockdev_ioctl_client_complete(c, gone ? -1 : 0, gone ? ENODEV : 0);
}

// The URB is taken and answered at once. A control request the device can answer is answered now, as
// a device answers it whether or not the host gets round to reaping it; the other URBs complete when a
// reap finds them ready.
void SimDevice::submitUrb(UMockdevIoctlClient* c, UMockdevIoctlData* arg, bool gone) {
    if (gone) {
        umockdev_ioctl_client_complete(c, -1, ENODEV);
        return;
    }
    GError* error = nullptr;
    UMockdevIoctlData* urbd = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (!urbd) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(c, -1, EFAULT);
        return;
    }
    auto* u = reinterpret_cast<usbdevfs_urb*>(urbd->data);
    auto* p = new Pending;
    p->client = static_cast<UMockdevIoctlClient*>(g_object_ref(c));
    p->urb = urbd;
    const bool bulkIn = u->type == USBDEVFS_URB_TYPE_BULK && (u->endpoint & 0x80);
    if (u->buffer_length && !(bulkIn && m_inProcess && kDirectBulkIn)) {
        p->buffer =
            umockdev_ioctl_data_resolve(urbd, offsetof(usbdevfs_urb, buffer), u->buffer_length, &error);
        g_clear_error(&error);
    }
    m_pending.push_back(p);
    if (u->type == USBDEVFS_URB_TYPE_CONTROL && ready(*p)) {
        complete(*p);
        p->done = true;
    }
    umockdev_ioctl_client_complete(c, 0, 0);
}

void SimDevice::discardUrb(UMockdevIoctlClient* c, UMockdevIoctlData* arg) {
    const gulong address = *reinterpret_cast<gulong*>(arg->data);
    for (Pending* p : m_pending) {
        if (p->client != c || p->urb->client_addr != address) continue;
        // As the kernel: an URB that has completed is no longer pending and cannot be discarded; the reap
        // gives it with what it completed with (a host that times a request out too late to withdraw it
        // learns that it went through).
        if (p->done) break;
        if (p->u()->type != USBDEVFS_URB_TYPE_CONTROL) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            onCancel(p->u()->endpoint);
        }
        p->discarded = true;
        p->u()->status = -ENOENT;
        p->u()->actual_length = 0;
        umockdev_ioctl_client_complete(c, 0, 0);
        return;
    }
    umockdev_ioctl_client_complete(c, -1, EINVAL);
}

// A reap with nothing to complete now is held until its data comes (or answered with EAGAIN).
void SimDevice::reapUrb(UMockdevIoctlClient* c, bool gone) {
    if (reapNow(c, gone)) return;
    bool submitted = false;
    const auto at = readyAt(c, submitted);
    m_reaps.nothing(c, submitted, at, g_main_context_get_thread_default());
}

// Answers a reap of client with its first URB that can complete now; false (nothing answered) when
// there is none and the device is still there.
bool SimDevice::reapNow(UMockdevIoctlClient* c, bool gone) {
    Pending* found = reapable(c, gone);
    if (!found) {
        if (gone) umockdev_ioctl_client_complete(c, -1, ENODEV);
        return gone;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
    GError* error = nullptr;
    if (gone && !found->discarded && !found->done) {
        found->u()->status = -ESHUTDOWN;
        found->u()->actual_length = 0;
    } else if (!found->discarded && !found->done && complete(*found)) {
        // Completes after the next URB of its endpoint, which is filled (with the data that follows)
        // and reaped first.
        for (size_t i = 0; i < m_pending.size(); ++i) {
            Pending* next = m_pending[i];
            if (next->client != c || next->discarded || next->done ||
                next->u()->endpoint != found->u()->endpoint || !ready(*next))
                continue;
            complete(*next);
            m_pending.erase(m_pending.begin() + i);
            found->done = true;
            m_pending.insert(m_pending.begin(), found);
            found = next;
            break;
        }
    }
    DataRef ptr(umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error));
    g_clear_error(&error);
    if (ptr) umockdev_ioctl_data_set_ptr(ptr.get(), 0, found->urb);
    umockdev_ioctl_client_complete(c, ptr ? 0 : -1, ptr ? 0 : EFAULT);
    Release(found);
    m_reaps.reaped(c);
    return true;
}

// The first URB of client that can be reaped now, taken off the pending list; null when none.
SimDevice::Pending* SimDevice::reapable(UMockdevIoctlClient* client, bool gone) {
    for (size_t i = 0; i < m_pending.size(); ++i) {
        Pending* p = m_pending[i];
        if (p->client != client) continue;
        if (gone || p->discarded || p->done || ready(*p)) {
            m_pending.erase(m_pending.begin() + i);
            return p;
        }
    }
    return nullptr;
}

// When an URB of client can complete by itself at the earliest (an IN endpoint's data coming due); the
// others complete at once or wait for a change the device is told of. submitted: client has URBs here.
ReapWait::Clock::time_point SimDevice::readyAt(UMockdevIoctlClient* client, bool& submitted) {
    ReapWait::Clock::time_point at = ReapWait::Clock::time_point::max();
    submitted = false;
    for (Pending* p : m_pending) {
        const usbdevfs_urb* u = p->u();
        if (p->client != client) continue;
        submitted = true;
        if (u->type == USBDEVFS_URB_TYPE_CONTROL) continue;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        at = std::min(at, (u->endpoint & 0x80) ? inReadyAt(u->endpoint) : outReadyAt(u->endpoint));
    }
    return at;
}

bool SimDevice::ready(Pending& p) {
    usbdevfs_urb* u = p.u();
    if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
        if (!p.buffer || u->buffer_length < 8) return true;
        const uint8_t request = p.buffer->data[1];
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_faults.find(request);
        return it == m_faults.end() || it->second.kind != FaultKind::Hold || it->second.after > 0 ||
               it->second.remaining == 0;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return (u->endpoint & 0x80) ? inReady(u->endpoint) : outReady(u->endpoint);
}

bool SimDevice::complete(Pending& p) {
    usbdevfs_urb* u = p.u();
    uint8_t* buffer = p.buffer ? p.buffer->data : static_cast<uint8_t*>(u->buffer);
    const uint32_t length = static_cast<uint32_t>(u->buffer_length);
    UrbResult result;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (u->type == USBDEVFS_URB_TYPE_CONTROL)
        result = control(p, buffer, length);
    else if (u->endpoint & 0x80)
        result = fillIn(u->endpoint, buffer, length);
    else
        result = onOut(u->endpoint, buffer, length);
    u->status = result.status;
    u->actual_length = static_cast<int>(result.actual);
    return result.late;
}

UrbResult SimDevice::control(Pending&, uint8_t* buffer, uint32_t length) {
    if (!buffer || length < 8) return {-EINVAL, 0};
    SetupPacket setup{buffer[0], buffer[1], static_cast<uint16_t>(buffer[2] | buffer[3] << 8),
                      static_cast<uint16_t>(buffer[4] | buffer[5] << 8),
                      static_cast<uint16_t>(buffer[6] | buffer[7] << 8)};
    if (setup.length > length - 8) setup.length = static_cast<uint16_t>(length - 8);
    auto it = m_faults.find(setup.request);
    if (it != m_faults.end() && it->second.kind != FaultKind::None && it->second.after > 0) {
        --it->second.after;
    } else if (it != m_faults.end() && it->second.kind != FaultKind::None && it->second.remaining != 0) {
        Fault& f = it->second;
        if (f.remaining > 0) --f.remaining;
        const int status = f.kind == FaultKind::Stall ? -EPIPE : f.status;
        if (f.kind == FaultKind::Stall || f.kind == FaultKind::UrbStatus) {
            onFaulted(setup, buffer + 8, status);
            return {status, 0};
        }
    }
    bool handled = false;
    UrbResult r = standardControl(setup, buffer + 8, handled);
    if (handled) return r;
    r = onControl(setup, buffer + 8);
    if (r.actual > setup.length) r.actual = setup.length;
    return r;
}

UrbResult SimDevice::standardControl(const SetupPacket& setup, uint8_t* data, bool& handled) {
    handled = false;
    if (setup.requestType == 0x80 && setup.request == 6) { // GET_DESCRIPTOR (device recipient)
        handled = true;
        std::vector<uint8_t> d;
        const uint8_t type = setup.value >> 8;
        if (type == 1) {
            d = deviceDescriptor();
        } else if (type == 2) {
            d = configDescriptor();
        } else if (type == 3) {
            const uint8_t index = setup.value & 0xFF;
            if (index == 0) {
                d = {4, 3, 0x09, 0x04};
            } else {
                std::string s = stringDescriptor(index);
                d.push_back(static_cast<uint8_t>(2 + 2 * s.size()));
                d.push_back(3);
                for (char ch : s) {
                    d.push_back(static_cast<uint8_t>(ch));
                    d.push_back(0);
                }
            }
        } else {
            return {-EPIPE, 0};
        }
        const uint32_t n = d.size() < setup.length ? static_cast<uint32_t>(d.size()) : setup.length;
        std::memcpy(data, d.data(), n);
        return {0, n};
    }
    if (setup.requestType == 0x00 && setup.request == 9) { // SET_CONFIGURATION
        handled = true;
        return {0, 0};
    }
    return {0, 0};
}

std::string SimDevice::stringDescriptor(uint8_t index) const {
    switch (index) {
    case 1:
        return manufacturer;
    case 2:
        return product;
    case 3:
        return serial;
    default:
        return {};
    }
}

UrbResult SimDevice::onControl(const SetupPacket&, uint8_t*) {
    return {-EPIPE, 0};
}
void SimDevice::onFaulted(const SetupPacket&, const uint8_t*, int) {}
void SimDevice::onClearHalt(uint8_t) {}
void SimDevice::onCancel(uint8_t) {}
bool SimDevice::inReady(uint8_t) {
    return false;
}
ReapWait::Clock::time_point SimDevice::inReadyAt(uint8_t) {
    return ReapWait::Clock::time_point::max();
}
UrbResult SimDevice::fillIn(uint8_t, uint8_t*, uint32_t) {
    return {0, 0};
}
bool SimDevice::outReady(uint8_t) {
    return true;
}
ReapWait::Clock::time_point SimDevice::outReadyAt(uint8_t) {
    return ReapWait::Clock::now();
}
UrbResult SimDevice::onOut(uint8_t, const uint8_t*, uint32_t length) {
    return {0, length};
}

std::vector<uint8_t> VendorBulkConfigDescriptor(const std::vector<uint8_t>& endpoints, uint16_t maxPacket) {
    const auto total = static_cast<uint16_t>(9 + 9 + 7 * endpoints.size());
    std::vector<uint8_t> d = {9, 2, uint8_t(total), uint8_t(total >> 8), 1, 1, 0, 0x80, 50}; // configuration
    d.insert(d.end(), {9, 4, 0, 0, uint8_t(endpoints.size()), 0xFF, 0, 0, 0});               // interface 0
    for (uint8_t address : endpoints)
        d.insert(d.end(), {7, 5, address, 2, uint8_t(maxPacket), uint8_t(maxPacket >> 8), 0}); // bulk
    return d;
}

} // namespace zecam::sim
