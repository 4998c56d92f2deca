// SimDevice: one simulated USB device on the simulated bus. It answers the usbdevfs ioctls that the real,
// unmodified libusb (and hidapi over libusb) send to its device node, on umockdev's ioctl thread:
//
// - control transfers arrive as USBDEVFS_SUBMITURB with the 8-byte setup packet first, data after it;
// - URBs complete when reaped (USBDEVFS_REAPURBNDELAY); with nothing ready the reap answers EAGAIN after
//   1 ms, because an immediate EAGAIN makes libusb spin a core;
// - USBDEVFS_GET_CAPABILITIES reports bulk scatter-gather; urb->usercontext is never touched;
// - in process ("direct") bulk IN data is written straight to the URB's buffer address, across processes
//   it is copied through umockdev.
//
// Subclasses model the device itself: control requests (standard ones are answered here), bulk and
// interrupt endpoints. Fault switches: stall, hold (the host times out), a URB status, a refused claim,
// and unplug (pending URBs end with -ESHUTDOWN, then every call gets ENODEV).
//
// As the kernel, it keeps apart the open files of its node: each reaps and discards only its own URBs,
// and an interface claimed through one is refused to the others with EBUSY until that file releases it
// or is closed (its URBs are dropped then).
#pragma once

#include "sim/usb/reapwait.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace zecam::sim {

struct SetupPacket {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// The outcome of one transfer: a negative errno as URB status (-EPIPE stall ...) or 0 with a length.
struct UrbResult {
    int status = 0;
    uint32_t actual = 0;
    bool late = false; // bulk IN: complete this URB after the next one of its endpoint
};

enum class FaultKind { None, Stall, Hold, UrbStatus };

struct Fault {
    FaultKind kind = FaultKind::None;
    int status = 0;     // UrbStatus: the negative errno the URB ends with
    int remaining = -1; // how many requests it hits; -1 = all until cleared
    int after = 0;      // matching requests let through before it starts
};

class SimDevice {
public:
    SimDevice(uint16_t vendorId, uint16_t productId, uint16_t revision);
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    uint16_t vendorId() const { return m_vid; }
    uint16_t productId() const { return m_pid; }
    uint16_t revision() const { return m_revision; }
    uint8_t bus() const { return m_bus; }
    uint8_t address() const { return m_address; }
    uint8_t port() const { return m_port; }
    const std::string& sysfsPath() const { return m_sysfsPath; }
    const std::string& devNode() const { return m_devNode; }

    std::string manufacturer = "Zecam";
    std::string product = "Simulated device";
    std::string serial; // empty: the bus makes one from the address
    unsigned speedMbps = 480;

    // The umockdev description of the device (sysfs attributes, udev properties, descriptors).
    std::string description() const;
    virtual std::vector<uint8_t> deviceDescriptor() const;
    virtual std::vector<uint8_t> configDescriptor() const = 0;
    virtual uint8_t deviceClass() const { return 0; }

    // Fault switches, per control request code (bRequest).
    void setControlFault(uint8_t request, Fault fault);
    void clearFaults();
    // Claiming interface 0 fails with this errno (0: claims succeed).
    void failClaim(int error) { m_claimError = error; }
    bool unplugged() const { return m_unplugged.load(); }
    // Reaps that found nothing and were held, and those of them answered with an URB that came due or
    // arrived while held (ReapWait).
    uint64_t heldReaps() const { return m_reaps.held(); }
    uint64_t heldReapsAnswered() const { return m_reaps.heldAnswered(); }
    // Bus address and port are assigned by the bus before the device is attached.
    void place(uint8_t bus, uint8_t port, uint8_t address, const std::string& sysfsPath, bool inProcess);
    bool attach(void* testbed);
    // Before the device arrives again after it left the bus (it re-enumerates, say after a restart into
    // another firmware): the open files of its former node lose their URBs and claims, and the device
    // answers again. Calls through the former node keep answering as for an unplugged device.
    void prepareReturn();
    // Ends the handling of this device's ioctls: waits for a call in progress on the testbed's thread,
    // and no call reaches the device once it returns. The bus detaches every device before it destroys
    // them, since the testbed's thread may outlive the testbed object.
    void detach();
    void markUnplugged() {
        m_unplugged = true;
        m_reaps.wake();
    }
    // The files open on the device's nodes (the current one and those it had before it re-enumerated).
    int openFiles() const;
    // Every node the device has answered on, for the bus to take their handlers off the testbed.
    std::vector<std::string> nodes() const;
    // The device leaves the bus by itself (a fault switch unplugs it): it answers as unplugged at once,
    // and the bus it is on, when it set a hook, takes it off the testbed.
    void setLeaveHook(std::function<void()> hook) { m_leaveHook = std::move(hook); }
    void leaveBus() {
        markUnplugged();
        if (m_leaveHook) m_leaveHook();
    }

    // A part of the device's state reached from the test thread under the device's lock, held for the
    // handle's life (the testbed's thread changes that state while it answers the host).
    template <typename T>
    class Locked {
    public:
        Locked(std::recursive_mutex& lock, T& part) : m_guard(lock), m_part(part) {}
        T* operator->() const { return &m_part; }
        T& operator*() const { return m_part; }

    private:
        std::unique_lock<std::recursive_mutex> m_guard;
        T& m_part;
    };

protected:
    // A control request not answered by the standard handling; data is the data stage (IN: fill it, at
    // most setup.length bytes). Default: stall.
    virtual UrbResult onControl(const SetupPacket& setup, uint8_t* data);
    // Bulk or interrupt IN on endpoint (0x8n): ready() says whether an URB can complete now; fill()
    // completes it. Default: never ready, so such URBs wait until cancelled.
    virtual bool inReady(uint8_t endpoint);
    // When an IN endpoint that is not ready now will be by itself (its data comes due); max: not by itself.
    virtual ReapWait::Clock::time_point inReadyAt(uint8_t endpoint);
    virtual UrbResult fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length);
    // Bulk or interrupt OUT on endpoint: outReady() says whether the device takes data now (else the URB
    // waits, as on a NAKing endpoint, until the device takes it or the host cancels it); outReadyAt()
    // when it will by itself (max: not by itself). Default: at once.
    virtual bool outReady(uint8_t endpoint);
    virtual ReapWait::Clock::time_point outReadyAt(uint8_t endpoint);
    // Bulk or interrupt OUT; default: swallowed.
    virtual UrbResult onOut(uint8_t endpoint, const uint8_t* data, uint32_t length);
    // The host cleared the halt of endpoint (USBDEVFS_CLEAR_HALT).
    virtual void onClearHalt(uint8_t endpoint);
    // The host cancelled a bulk or interrupt URB of endpoint (IN or OUT) that had not completed.
    virtual void onCancel(uint8_t endpoint);
    // A control request that a fault switch answered (status: its URB status), for the device's log.
    virtual void onFaulted(const SetupPacket& setup, const uint8_t* data, int status);
    // The string descriptor text of an index (1 manufacturer, 2 product, 3 serial).
    virtual std::string stringDescriptor(uint8_t index) const;

    // IN data arrived from outside the host's calls (queued by the test, a stream started): a reap held
    // for it looks again at once. Call without the device's lock held or with it, from any thread.
    void inArrived() { m_reaps.wake(); }

    // Serialises the device's state against the test thread; held during onControl/fillIn/onOut.
    mutable std::recursive_mutex m_lock;
    bool m_inProcess = true;

private:
    struct Pending;
    static int HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void FileOpened(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    void releaseAll();
    static void Release(Pending* p);
    void dropClient(UMockdevIoctlClient* client);
    bool claimedByOther(unsigned interface, UMockdevIoctlClient* client);
    bool ioctl(UMockdevIoctlClient* client, bool gone);
    // ioctl's answers, one request each; gone: the device was unplugged.
    void answerCapabilities(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void claimInterface(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool gone);
    void releaseInterface(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool gone);
    void clearHalt(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool gone);
    void submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool gone);
    void discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reapUrb(UMockdevIoctlClient* client, bool gone);
    bool ready(Pending& p);
    bool complete(Pending& p); // true: the URB completes after the next one of its endpoint
    Pending* reapable(UMockdevIoctlClient* client, bool gone);
    bool reapNow(UMockdevIoctlClient* client, bool gone);
    ReapWait::Clock::time_point readyAt(UMockdevIoctlClient* client, bool& submitted);
    UrbResult control(Pending& p, uint8_t* buffer, uint32_t length);
    UrbResult standardControl(const SetupPacket& setup, uint8_t* data, bool& handled);

    uint16_t m_vid, m_pid, m_revision;
    uint8_t m_bus = 1, m_port = 1, m_address = 2;
    std::string m_sysfsPath, m_devNode;
    UMockdevIoctlBase* m_handler = nullptr;           // of the node the device answers on now
    std::vector<UMockdevIoctlBase*> m_formerHandlers; // of the nodes it had before it re-enumerated
    std::vector<std::string> m_nodes;                 // every node attached, under m_entry
    mutable std::mutex m_filesLock;
    std::vector<UMockdevIoctlClient*> m_files; // every file opened on its nodes (referenced)
    // Held for each whole ioctl call and by detach(); m_detached, under it, turns calls away.
    mutable std::mutex m_entry;
    bool m_detached = false;
    // ioctl thread only; a client is one open file of the device node.
    std::vector<Pending*> m_pending;
    std::map<unsigned, UMockdevIoctlClient*>
        m_claims; // interface -> the open file that claimed it (referenced)
    std::map<uint8_t, Fault> m_faults;
    std::atomic<int> m_claimError{0};
    std::atomic<bool> m_unplugged{false};
    std::function<void()> m_leaveHook; // set by the bus before the device is attached
    ReapWait m_reaps;                  // reaps that found nothing to complete
};

// The configuration descriptor of a device with one vendor-class interface 0 whose endpoints are all
// bulk, in the order given (addresses with bit 7 set are IN), each with the same maximum packet size:
// self-powered, 100 mA.
std::vector<uint8_t> VendorBulkConfigDescriptor(const std::vector<uint8_t>& endpoints, uint16_t maxPacket);

} // namespace zecam::sim
