/*
 * Keeps a simulated USB bus in a umockdev testbed and owns the devices on it. A device is attached
 * and described to the testbed when it is plugged in; unplugging takes it out of the testbed but
 * keeps the object until no file is open on it and no posted removal names it. Changes that
 * devices ask for themselves are queued and run on one worker thread. m_busLock guards the device
 * lists and m_jobLock the queue and the pending removals; where both are held, m_busLock is taken
 * first.
 */
#include "sim/usb/simbus.h"

#include "models/table/modelflags.h"
#include "sim/usb/accessoryfirmware.h"
#include "sim/usb/bootloaderdevice.h"
#include "sim/usb/simmodels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <umockdev.h>
#include <unistd.h>
#include <vector>

namespace zecam::sim {

namespace {
constexpr uint8_t kBus = 1;
constexpr const char* kRootHubPath = "/devices/pci0000:00/0000:00:14.0/usb1";

// The inverse of a row-major 3 x 3 matrix into out; false (out untouched) when it has none.
bool Invert3(const double* m, double* out) {
    // Cofactors of the first row; the determinant is expanded along that row with them, and they
    // become the first column of the inverse.
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8],
                 c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // Nearly singular counts as singular, as dividing by so small a determinant would give
    // useless, huge entries.
    if (std::fabs(det) < 1e-9) return false;
    // The transposed cofactors over the determinant. For the diagonal 2, 1, 1 the determinant is
    // 2, so the first entry is 1 / 2 = 0.5 and the middle one 2 / 2 = 1. Built aside and copied
    // last, so out may be m itself.
    const double inv[9] = {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                           c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                           c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    std::copy(inv, inv + 9, out);
    return true;
}
} // namespace

SimBus::SimBus(bool inProcess) : m_inProcess(inProcess) {
    m_testbed = umockdev_testbed_new();
    auto hub = std::make_unique<SimHub>();
    m_hub = hub.get();
    // The hub has to be the first device: addDevice takes whatever meets an empty list as the
    // root, with port 0 and the root hub's path.
    addDevice(std::move(hub));
}

SimBus::~SimBus() {
    {
        std::lock_guard<std::mutex> guard(m_jobLock);
        m_stopping = true; // no job starts the bus's thread any more
    }
    m_jobReady.notify_all();
    // The worker is joined before any device is touched, because jobs hold plain pointers to
    // devices. Jobs still queued are dropped. The thread is not joinable when no job was ever
    // posted.
    if (m_worker.joinable()) m_worker.join();
    for (auto& device : m_devices) device->detach();
    if (m_testbed) g_object_unref(m_testbed);
    // The devices are freed last, after the bus has let go of the testbed they were attached to.
    m_devices.clear();
}

bool SimBus::InMockEnvironment() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

int SimBus::RestartUnderWrapper(char** argv) {
    char self[4096];
    // readlink does not terminate the string, so one byte of the buffer is kept back for that.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "%s: cannot find its own executable\n", argv[0]);
        return 127;
    }
    self[n] = '\0';
    std::vector<char*> args;
    args.push_back(const_cast<char*>("umockdev-wrapper"));
    // The resolved path stands in for argv[0], which may be a bare name; the program's own
    // arguments follow unchanged, and execvp needs the closing null.
    args.push_back(self);
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed, since on success it does not return. 127 is the shell's
    // status for a command that could not be found.
    std::fprintf(stderr, "%s: cannot run umockdev-wrapper: %s\n", argv[0], std::strerror(errno));
    return 127;
}

std::unique_ptr<SimBus> SimBus::WithCameras(unsigned count, const std::string& model) {
    auto bus = std::make_unique<SimBus>();
    for (unsigned i = 0; i < count; ++i)
        if (!bus->addCamera(model)) return nullptr;
    return bus;
}

bool SimBus::addDevice(std::unique_ptr<SimDevice> device) {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    // Removed devices are freed here, on the next add, rather than at their removal, when files
    // may still be open on them.
    freeRemovedLocked();
    const bool root = m_devices.empty();
    const uint8_t port = root ? 0 : m_nextPort++;
    char path[128];
    if (root)
        std::snprintf(path, sizeof path, "%s", kRootHubPath);
    else
        std::snprintf(path, sizeof path, "%s/%u-%u", kRootHubPath, kBus, port);
    SimDevice* raw = device.get();
    // The removal the hook posts names the device by its address: the device is not freed while it waits.
    raw->setLeaveHook([this, raw] {
        {
            std::lock_guard<std::mutex> guard(m_jobLock);
            // A count and not a flag, since a device may leave again before the first removal has
            // run. With two removals posted it goes from 2 to 1 and the device stays protected; at
            // 0 the entry goes.
            ++m_leaving[raw];
        }
        post([this, raw] {
            remove(raw);
            // Taken after remove has returned, so the device stays counted as leaving for as long
            // as the job uses it.
            std::lock_guard<std::mutex> guard(m_jobLock);
            if (--m_leaving[raw] == 0) m_leaving.erase(raw);
        });
    });
    if (!addLocked(raw, port, path)) return false;
    m_devices.push_back(std::move(device));
    return true;
}

// The caller holds m_busLock. Shared by first arrivals and by devices that come back through move:
// a returning device keeps its port and path but gets a new address, as a real one does when it
// enumerates again.
bool SimBus::addLocked(SimDevice* device, uint8_t port, const std::string& path) {
    const bool root = port == 0;
    const uint8_t address = m_nextAddress++;
    device->place(kBus, port, address, path, m_inProcess);
    // A serial is made up once from the address, for example SIM0007 for address 7. It is stored
    // in the device, so a later return under another address keeps it.
    if (device->serial.empty() && !root) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SIM%04u", address);
        device->serial = serial;
    }
    // The node answers before the device shows: a program that finds it the moment it appears (a
    // hot-plug monitor, an enumeration on another thread) opens a node that already speaks, as a
    // kernel's does. Attached after, such an open reached a plain file and its first ioctl failed.
    if (!device->attach(m_testbed)) return false;
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, device->description().c_str(), &error)) {
        std::fprintf(stderr, "sim: add %s: %s\n", path.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    // Counted as present only once the testbed has accepted it, so a failed add leaves no removal
    // to announce.
    m_present.insert(device);
    return true;
}

// Describes a USB device, its video interface and a video4linux node to the testbed. There is no
// SimDevice behind it, so the bus lists do not hold it and remove does not apply to it.
bool SimBus::addVideoDevice(uint16_t vid, uint16_t pid, const std::string& product,
                            const std::vector<uint8_t>& descriptors, unsigned index) {
    const uint8_t port = m_nextPort++;
    const uint8_t address = m_nextAddress++;
    char path[160];
    std::snprintf(path, sizeof path, "%s/%u-%u", kRootHubPath, kBus, port);
    // The testbed takes binary files as hex text, two digits a byte: the bytes 9 and 2 become
    // 0902.
    std::string hex;
    for (uint8_t b : descriptors) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    char text[4096];
    std::snprintf(text, sizeof text,
                  "P: %s\nN: bus/usb/%03u/%03u\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: DEVNAME=/dev/bus/usb/%03u/%03u\nA: idVendor=%04x\\n\nA: idProduct=%04x\\n\n"
                  "A: product=%s\\n\nH: descriptors=%s\n\n"
                  "P: %s/%u-%u:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=0e\\n\n\n"
                  "P: %s/%u-%u:1.0/video4linux/video%u\nN: video%u\nE: SUBSYSTEM=video4linux\n"
                  "E: DEVNAME=/dev/video%u\nA: name=%s\\n\n",
                  path, kBus, address, kBus, address, vid, pid, product.c_str(), hex.c_str(), path, kBus,
                  port, path, kBus, port, index, index, index, product.c_str());
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, text, &error)) {
        std::fprintf(stderr, "sim: add %s: %s\n", path, error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    // The kernel links a class device to its parent; the testbed does not.
    char link[512];
    std::snprintf(link, sizeof link, "%s/sys%s/%u-%u:1.0/video4linux/video%u/device",
                  umockdev_testbed_get_root_dir(m_testbed), path, kBus, port, index);
    // The target is relative to the videoN folder that holds the link: one step up is video4linux,
    // the second is the interface.
    return symlink("../..", link) == 0;
}

CameraFirmware* SimBus::addCamera(const CameraConfig& config, const std::string& code) {
    std::unique_ptr<CameraFirmware> camera = CameraFirmware::Create(code, config);
    CameraFirmware* raw = camera.get();
    if (!addDevice(std::move(camera))) return nullptr;
    // addDevice has let go of the lock by now, so it is taken again for the list. The list holds
    // plain pointers; m_devices owns the camera.
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    m_cameras.push_back(raw);
    return raw;
}

CameraFirmware* SimBus::addCamera(const std::string& model, const std::string& serial) {
    const SimModel* m = FindSimModel(model);
    // An unknown model and a HID model both give null; HID models go through addHid.
    if (!m || m->hid) return nullptr;
    CameraConfig config;
    config.vendorId = m->vendorId;
    config.productId = m->productId;
    config.modelFlags = m->flag;
    config.speedMbps = (m->flag & kModelUsb3) ? 5000 : 480;
    config.product = m->name;
    config.serial = serial;
    // Imaging models show the known scene: its mosaic on a colour sensor, its grey form on a mono one.
    if (m->flag & ZECAM_MODEL_MONO)
        config.frame.scene = SimScene::Grey;
    else if (m->bayer < 4)
        config.frame.scene = SimScene::Colour;
    config.frame.bayer = m->bayer;
    // The row's white-balance gains, taken relative to green: some rows count them in other units than
    // 256 = 1.0, and only their ratios are the sensor's colour response.
    const uint32_t green = m->wbgain[1] ? m->wbgain[1] : 256;
    // With a green gain of 64, a red gain of 100 becomes 100 * 256 / 64 = 400 and green itself
    // 256. A gain of zero leaves the config's own value in place.
    for (int c = 0; c < 3; ++c)
        if (m->wbgain[c]) config.sensorWb[c] = static_cast<uint16_t>(m->wbgain[c] * 256u / green);
    // A camera that applies the model's colour matrix on board sees the scene through its inverse.
    if ((m->flag & kModelIsp) && !(m->flag & ZECAM_MODEL_MONO))
        config.sensorMixOn = Invert3(m->colormatrix, config.sensorMix);
    return addCamera(config, model);
}

HidAccessory* SimBus::addHid(uint16_t vendorId, uint16_t productId) {
    auto device = std::make_unique<HidAccessory>(vendorId, productId);
    HidAccessory* raw = device.get();
    if (!addDevice(std::move(device))) return nullptr;
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    m_hids.push_back(raw);
    return raw;
}

HidAccessory* SimBus::addHid(const std::string& model, const std::string& serial) {
    const SimModel* m = FindSimModel(model);
    if (!m) return nullptr;
    // The focus unit answers as one; every other HID model is a plain field store.
    std::unique_ptr<HidAccessory> device = (m->flag & kModelFocusUnit)
                                               ? std::make_unique<HidFocusUnit>(m->vendorId, m->productId)
                                               : std::make_unique<HidAccessory>(m->vendorId, m->productId);
    device->product = m->name;
    if (!serial.empty()) device->serial = serial;
    HidAccessory* raw = device.get();
    if (!addDevice(std::move(device))) return nullptr;
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    m_hids.push_back(raw);
    return raw;
}

// The loader is owned from here on but not plugged in: it shows up when the camera asks for its
// bootloader and takes over the camera's port. Its moves then bring the camera back or leave the
// port empty.
BootloaderDevice* SimBus::addBootloader(CameraFirmware* camera) {
    if (!camera) return nullptr;
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    auto loader = std::make_unique<BootloaderDevice>(*camera);
    BootloaderDevice* raw = loader.get();
    // Keeps the camera from being freed after an unplug, since the loader and the callbacks below
    // refer to it for as long as the bus lives.
    m_withLoader.insert(camera);
    m_devices.push_back(std::move(loader));
    camera->setBootloaderEntry([this, camera, raw] { post([this, camera, raw] { move(camera, raw); }); });
    raw->setMoves([this, camera, raw] { post([this, camera, raw] { move(raw, camera); }); },
                  [this, raw] { post([this, raw] { move(raw, nullptr); }); });
    return raw;
}

// Queues a job for the bus's thread and returns without waiting for it, so a device can ask for
// its own removal without taking m_busLock. The first job starts the thread; once the bus is
// stopping, jobs are dropped.
void SimBus::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(m_jobLock);
        if (m_stopping) return;
        m_jobs.push_back(std::move(job));
        if (!m_worker.joinable()) m_worker = std::thread([this] { runJobs(); });
    }
    m_jobReady.notify_all();
}

void SimBus::runJobs() {
    std::unique_lock<std::mutex> guard(m_jobLock);
    for (;;) {
        m_jobReady.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The job runs unlocked: a leave job takes m_jobLock itself, so holding it here would
        // deadlock, and other threads could not post meanwhile.
        guard.unlock();
        job();
        guard.lock();
    }
}

// Swaps two devices on one port. The departure is announced before the arrival, so a host sees an
// unplug and then a new device in the same place. Without an arriving device the port just stays
// empty.
void SimBus::move(SimDevice* leaving, SimDevice* arriving) {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    const uint8_t port = leaving->port();
    const std::string path = leaving->sysfsPath();
    removeLocked(leaving);
    if (!arriving) return;
    arriving->prepareReturn();
    addLocked(arriving, port, path);
}

void SimBus::remove(SimDevice* device) {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    // A device destroyed already (its leave hook's removal came late, a second removal) is only a key.
    if (!ownsLocked(device)) return;
    removeLocked(device);
    // Marked for freeRemovedLocked to free later. A camera with a bootloader is left out and lives
    // until the bus is destroyed.
    if (!m_withLoader.count(device)) m_removed.insert(device);
    // Off the lists too: a removed device is not one of the bus's cameras or accessories any more.
    m_cameras.erase(std::remove(m_cameras.begin(), m_cameras.end(), device), m_cameras.end());
    m_hids.erase(std::remove(m_hids.begin(), m_hids.end(), device), m_hids.end());
}

// Whether the device is plugged in now, which is less than being owned: a bootloader waiting for
// its turn is owned but not present.
bool SimBus::present(const SimDevice* device) const {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    return m_present.count(device) != 0;
}

void SimBus::removeLocked(SimDevice* device) {
    if (!device) return;
    // Marked before the host is told, so the device already knows it is gone when programs react
    // to the event.
    device->markUnplugged();
    if (!m_present.erase(device)) return; // gone already
    const std::string sys = "/sys" + device->sysfsPath();
    // The event goes out while the testbed still has the device it names; the entry is taken away
    // after that.
    umockdev_testbed_uevent(m_testbed, sys.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, sys.c_str());
}

// Compares addresses and does not look into device, so a pointer to a freed device may be passed.
bool SimBus::ownsLocked(const SimDevice* device) const {
    for (const auto& owned : m_devices)
        if (owned.get() == device) return true;
    return false;
}

// Takes m_jobLock while freeRemovedLocked holds m_busLock, so code holding m_jobLock must not go
// on to take m_busLock.
bool SimBus::leaving(const SimDevice* device) {
    std::lock_guard<std::mutex> guard(m_jobLock);
    return m_leaving.count(device) != 0;
}

void SimBus::freeRemovedLocked() {
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        SimDevice* device = it->get();
        // All three conditions have to clear: the device was removed for good, no file is open on
        // it, and no queued removal still names its address. Otherwise it waits for the next add.
        if (!m_removed.count(device) || device->openFiles() > 0 || leaving(device)) {
            ++it;
            continue;
        }
        // No call reaches it any more, and the testbed lets go of its nodes' handlers.
        device->detach();
        // The handlers are taken off node by node before the erase below destroys the device.
        for (const std::string& node : device->nodes())
            umockdev_testbed_detach_ioctl(m_testbed, node.c_str(), nullptr);
        m_removed.erase(device);
        it = m_devices.erase(it);
    }
}

// Removes at once on the caller's thread, unlike a device's own leave, which is queued. The
// pointer should not be used after a later add, which may free the device.
void SimBus::unplug(SimDevice* device) {
    remove(device);
}

// Indexes close up when a camera is removed: after camera 0 goes, the former camera 1 answers to
// 0. Past the end the result is null.
CameraFirmware* SimBus::camera(size_t index) const {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    return index < m_cameras.size() ? m_cameras[index] : nullptr;
}

// A camera whose bootloader has taken its port still counts, since move leaves this list alone.
size_t SimBus::cameraCount() const {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    return m_cameras.size();
}

HidAccessory* SimBus::hid(size_t index) const {
    std::lock_guard<std::recursive_mutex> bus(m_busLock);
    return index < m_hids.size() ? m_hids[index] : nullptr;
}

} // namespace zecam::sim
