// SimBus: the simulated USB bus. It owns the umockdev testbed (which must exist before the code under
// test initialises libusb or hidapi), a root hub on bus 1, and the simulated devices on the hub's ports.
// Devices added after the code under test has started arrive as hot plug ("add"); remove and unplug send
// "remove". The process must run under umockdev-wrapper (InMockEnvironment).
//
//   auto bus = zecam::sim::SimBus::WithCameras(2);      // two RVA01 cameras
//   CameraFirmware* cam = bus->camera(0);
#pragma once

#include "sim/usb/camerafirmware.h"
#include "sim/usb/hidaccessory.h"
#include "sim/usb/simhub.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace zecam::sim {

class BootloaderDevice;

class SimBus {
public:
    // inProcess: the code under test runs in this process (bulk data goes straight to its buffers);
    // false when another process uses the devices (zecam-sim).
    explicit SimBus(bool inProcess = true);
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    static bool InMockEnvironment();
    // Starts this program again under umockdev-wrapper with the same arguments (argv null-terminated).
    // Returns only on failure, with a message on stderr and 127.
    static int RestartUnderWrapper(char** argv);
    // A bus with count cameras of one model; null for an unknown model.
    static std::unique_ptr<SimBus> WithCameras(unsigned count, const std::string& model = "RVA01");

    // A camera of a model code (serial "SIM" + bus address when empty); null for an unknown model or a
    // HID model.
    CameraFirmware* addCamera(const std::string& model, const std::string& serial = {});
    // A camera of the base firmware, or of the firmware registered under code.
    CameraFirmware* addCamera(const CameraConfig& config, const std::string& code = {});
    // A HID accessory of a model code, or of any vendor and product id.
    HidAccessory* addHid(const std::string& model, const std::string& serial = {});
    // A USB video camera as sysfs shows it: the device (ids, product, descriptors), its interface and
    // the video node /dev/video<index>. No USB request is answered: the node is served elsewhere (the
    // in-memory UVC camera behind the application's V4L2 seam). False on failure.
    bool addVideoDevice(uint16_t vid, uint16_t pid, const std::string& product,
                        const std::vector<uint8_t>& descriptors, unsigned index);
    HidAccessory* addHid(uint16_t vendorId, uint16_t productId);
    // Any device (a model's own firmware class); the bus places it on the next free port.
    template <class T>
    T* add(std::unique_ptr<T> device) {
        T* raw = device.get();
        return addDevice(std::move(device)) ? raw : nullptr;
    }

    // Gives camera a boot loader (not on the bus yet): when the camera is told to enter it, the camera
    // leaves and the boot loader arrives on its port; when the boot loader is told to leave, it goes and
    // the camera arrives again, running the firmware it was given. Each move happens on the bus's own
    // thread once the request that caused it has been answered, as a device restarts after its reply.
    BootloaderDevice* addBootloader(CameraFirmware* camera);

    // Hot plug removal: the device leaves the bus (once; a device that left already stays gone) and the
    // bus's lists (camera(), hid(), cameraCount()). The object lives on, answering the files still open
    // on it as an unplugged device does, until no file of its nodes is open: the next add then destroys
    // it, so long hot-plug runs keep a flat footprint. A pointer to a removed device is good until the
    // bus's next add; a device that has a boot loader lives with the bus.
    void remove(SimDevice* device);
    // Unplug while in use: its pending URBs end with -ESHUTDOWN, later calls get ENODEV, then "remove".
    void unplug(SimDevice* device);
    // Whether the device is on the bus now (added, and neither removed nor moved away).
    bool present(const SimDevice* device) const;

    SimHub& hub() { return *m_hub; }
    CameraFirmware* camera(size_t index) const;
    HidAccessory* hid(size_t index) const;
    size_t cameraCount() const;

private:
    bool addDevice(std::unique_ptr<SimDevice> device);
    bool addLocked(SimDevice* device, uint8_t port, const std::string& path);
    void removeLocked(SimDevice* device);
    // Destroys the removed devices that no open file refers to any more.
    void freeRemovedLocked();
    bool ownsLocked(const SimDevice* device) const;
    // Whether a removal its leave hook posted is still waiting.
    bool leaving(const SimDevice* device);
    // leaving goes, and arriving (if any) comes on its port with the next address.
    void move(SimDevice* leaving, SimDevice* arriving);
    void post(std::function<void()> job);
    void runJobs();

    UMockdevTestbed* m_testbed = nullptr;
    bool m_inProcess;
    SimHub* m_hub = nullptr;
    std::vector<std::unique_ptr<SimDevice>> m_devices;
    std::vector<CameraFirmware*> m_cameras; // on the bus, or away in a boot loader
    std::set<const SimDevice*> m_present;
    std::set<const SimDevice*> m_removed;    // removed, still owned, waiting for their files to close
    std::set<const SimDevice*> m_withLoader; // cameras a boot loader refers to
    std::vector<HidAccessory*> m_hids;
    uint8_t m_nextPort = 1;
    uint8_t m_nextAddress = 1;
    mutable std::recursive_mutex m_busLock; // the testbed and the device lists, against the bus's own thread
    // The bus's own thread and its jobs (re-enumerations), started by the first boot loader.
    std::thread m_worker;
    std::mutex m_jobLock;
    std::condition_variable m_jobReady;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::map<const SimDevice*, int> m_leaving; // devices with a posted removal waiting (under m_jobLock)
};

} // namespace zecam::sim
