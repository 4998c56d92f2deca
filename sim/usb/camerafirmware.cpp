/*
 * Simulates the device side of a USB camera: vendor control requests come in, change registers,
 * memories and stream state kept in this object, and stream or pipe data goes out through the IN
 * endpoints. A request is decoded by makeCall, offered to the onVendorRequest hook, then to
 * memoryRequest and the switch in dispatch, and logged with its status. Register writes run hooks
 * that recompute gains, colour and flash contents, and whatever alters the picture ends in
 * setFrameFormat, which hands the stream a new format. The public setters and getters reach the
 * same state under the recursive m_lock, which lets them call one another while it is held. A
 * model derives from this class and overrides the hooks, and Create picks the class by its code.
 */
#include "sim/usb/camerafirmware.h"

#include "sim/usb/accessoryfirmware.h"
#include "sim/usb/ccmosfirmware.h"
#include "sim/usb/sonyfirmware.h"

#include "usb/requestkey.h"
#include "usb/vendorrequest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zecam::sim {

namespace {
// Either bit alone is enough to make usesStatusByte return false.
constexpr uint64_t kNewProtocolFlags = (1ull << 58) | (1ull << 59);

// Little-endian read: bytes 34 12 give 0x1234. When the second byte would lie past the end the
// result is 0, so a truncated pair never reads outside the vector.
uint16_t Get16(const std::vector<uint8_t>& d, size_t at) {
    return at + 1 < d.size() ? static_cast<uint16_t>(d[at] | d[at + 1] << 8) : 0;
}
} // namespace

namespace {
// Guards the map returned by Factories(). The map is a function-local static, so it is built on
// first use and a Register call made during static initialisation of another file still finds it
// ready.
std::mutex g_factoryLock;
std::map<std::string, CameraFirmware::Factory>& Factories() {
    static std::map<std::string, CameraFirmware::Factory> factories;
    return factories;
}
} // namespace

// A second registration for the same code replaces the first. Registering a null factory makes
// Create fall through to the built-in models again.
void CameraFirmware::Register(const std::string& code, Factory factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    Factories()[code] = factory;
}

// Looks for a registered factory first, then the Sony, CCmos and accessory models, and ends with a
// plain CameraFirmware, so an unknown code still gives a device.
std::unique_ptr<CameraFirmware> CameraFirmware::Create(const std::string& code, const CameraConfig& config) {
    Factory factory = nullptr;
    {
        // The lock covers just the lookup. The factory runs after it is released, so a factory may
        // itself call Register or Create without deadlocking on this non-recursive mutex.
        std::lock_guard<std::mutex> guard(g_factoryLock);
        auto it = Factories().find(code);
        if (it != Factories().end()) factory = it->second;
    }
    // The model firmwares of the simulator itself, unless a test registered its own.
    if (!factory) factory = SonyFirmware::FactoryFor(code);
    if (!factory) factory = CCmosFirmware::FactoryFor(code);
    if (!factory) factory = AccessoryFirmwareFor(code);
    return factory ? factory(config) : std::make_unique<CameraFirmware>(config);
}

// Both memories start as 0xFF, the erased state of flash. applyWhiteBalance must come last: it
// reads the format back from m_stream and builds the new one on it, so setFormat has to have run.
CameraFirmware::CameraFirmware(const CameraConfig& config)
    : SimDevice(config.vendorId, config.productId, config.revision), m_config(config) {
    speedMbps = config.speedMbps;
    product = config.product;
    serial = config.serial;
    m_stream.setFormat(config.frame);
    m_stream.setLayout(config.layout);
    m_stream.setRate(config.fps);
    m_eeprom.assign(config.eepromSize, 0xFF);
    m_flash.assign(kSimFlashSize, 0xFF);
    applyWhiteBalance();
}

std::vector<uint8_t> CameraFirmware::configDescriptor() const {
    // One vendor-class interface with bulk IN endpoints 1 and 2 (the camera families use one of them).
    const uint16_t mps = speedMbps >= 5000 ? 1024 : 512;
    // Bulk endpoints use 1024-byte packets at SuperSpeed and 512 at high speed, hence the switch
    // at 5000 Mbps.
    return VendorBulkConfigDescriptor({0x81, 0x82}, mps);
}

// The device address is part of the key, so it is computed for every request and not cached: after
// the device gets another address the same request decodes with a different key.
uint16_t CameraFirmware::requestKey() const {
    return RequestKey(m_config.vendorId, m_config.productId, m_config.revision, address());
}

// Chooses between two ways of acknowledging a write. True means the host reads one status byte
// (IN, length 1); false means a plain OUT request without data. dispatch enforces the choice for
// requests marked StatusRule.
bool CameraFirmware::usesStatusByte() const {
    return m_config.revision <= 255 && (m_config.modelFlags & kNewProtocolFlags) == 0;
}

// A register that was never written reads as 0. Using find keeps the read from adding an entry to
// the map.
uint16_t CameraFirmware::reg(uint16_t address) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_regs.find(address);
    return it == m_regs.end() ? 0 : it->second;
}

// Stores the value only. Unlike a write request from the host it does not run onRegisterWrite, so
// it neither commits or erases flash nor recomputes the white balance and colour.
void CameraFirmware::setReg(uint16_t address, uint16_t value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_regs[address] = value;
}

uint16_t CameraFirmware::fpgaReg(uint16_t address) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_fpgaRegs.find(address);
    return it == m_fpgaRegs.end() ? 0 : it->second;
}

void CameraFirmware::setFpgaReg(uint16_t address, uint16_t value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fpgaRegs[address] = value;
}

uint16_t CameraFirmware::sensorReg(uint16_t address) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_sensorRegs.find(address);
    return it == m_sensorRegs.end() ? 0 : it->second;
}

void CameraFirmware::setSensorReg(uint16_t address, uint16_t value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_sensorRegs[address] = value;
}

void CameraFirmware::setIspVersion(uint8_t version) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ispVersion = version;
}

// A limit of 0 is raised to 1, so the latest request stays visible to requests() and
// waitForRequest().
void CameraFirmware::setRequestLogLimit(size_t limit) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_logLimit = limit ? limit : 1;
    while (m_log.size() > m_logLimit) m_log.pop_front();
}

std::vector<FwRequest> CameraFirmware::requests() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return std::vector<FwRequest>(m_log.begin(), m_log.end());
}

std::vector<FwRequest> CameraFirmware::requests(uint8_t code) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<FwRequest> out;
    for (const FwRequest& r : m_log)
        if (r.request == code) out.push_back(r);
    return out;
}

void CameraFirmware::clearRequests() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_log.clear();
}

// Entries already in the log count too, so call clearRequests first to wait for a new request. The
// wait gives up one level of the recursive lock: a caller that already holds m_lock would keep
// other threads from logging until the timeout.
bool CameraFirmware::waitForRequest(uint8_t code, unsigned timeoutMs) {
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_logged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (const FwRequest& r : m_log)
            if (r.request == code) return true;
        return false;
    });
}

bool CameraFirmware::sessionOpen() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_session;
}

bool CameraFirmware::streaming() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_streaming;
}

// Keeps the words as sent in wValue and wIndex, and puts the usable ones in value and index. The
// request table says which of the two go through KeyedWord; for a code that is not in the table
// they stay equal. Code that handles a request must use value and index.
FwRequest CameraFirmware::makeCall(const SetupPacket& setup, const uint8_t* data) const {
    FwRequest call;
    call.requestType = setup.requestType;
    call.request = setup.request;
    call.wValue = call.value = setup.value;
    call.wIndex = call.index = setup.index;
    call.length = setup.length;
    if (const VendorRequestInfo* info = FindVendorRequest(setup.request)) {
        const uint16_t key = requestKey();
        if (info->keyedValue) call.value = KeyedWord(setup.value, key);
        if (info->keyedIndex) call.index = KeyedWord(setup.index, key);
    }
    // Only an OUT request carries data from the host. For IN requests call.data stays empty,
    // because the buffer is there to be filled.
    if (!call.in() && setup.length) call.data.assign(data, data + setup.length);
    return call;
}

// Drops the oldest entries until there is room for one more, then wakes waitForRequest. It takes
// no lock itself, while the readers of m_log do, so the caller must hold m_lock.
void CameraFirmware::log(FwRequest call) {
    while (m_log.size() >= m_logLimit && !m_log.empty()) m_log.pop_front();
    m_log.push_back(std::move(call));
    m_logged.notify_all();
}

// Records a request that ended with the given status without executing it: it appears in the log,
// but registers and memories stay as they were.
void CameraFirmware::onFaulted(const SetupPacket& setup, const uint8_t* data, int status) {
    // Bits 5 and 6 of the request type hold its class and 0x40 means vendor. 0xC0 and 0x40 pass,
    // while a standard request such as 0x80 is not logged.
    if ((setup.requestType & 0x60) != 0x40) return;
    FwRequest call = makeCall(setup, data);
    call.status = status;
    log(std::move(call));
}

// The request is logged after it has been carried out, so a test woken by waitForRequest already
// sees its effects. A stall is logged too, with -EPIPE as its status; a request that is not a
// vendor request is refused without an entry.
UrbResult CameraFirmware::onControl(const SetupPacket& setup, uint8_t* data) {
    if ((setup.requestType & 0x60) != 0x40) return {-EPIPE, 0}; // vendor requests only
    FwRequest call = makeCall(setup, data);
    UrbResult reply;
    if (!onVendorRequest(call, data, reply)) reply = dispatch(call, data);
    call.status = reply.status;
    log(std::move(call));
    return reply;
}

// Hook for a model's own requests. Returning true means that the reply has been filled in and
// dispatch is skipped; false leaves the request to the common handling.
bool CameraFirmware::onVendorRequest(const FwRequest&, uint8_t*, UrbResult&) {
    return false;
}

UrbResult CameraFirmware::dispatch(const FwRequest& call, uint8_t* data) {
    const VendorRequestInfo* info = FindVendorRequest(call.request);
    if (!info) return {-EPIPE, 0};
    // The direction and data stage the camera expects; anything else is stalled.
    if (info->dir == ReqDir::StatusRule) {
        // With the status byte the request must be IN with length 1, without it OUT with length 0.
        // A host that picked the wrong protocol for this camera therefore gets a stall and nothing
        // is written.
        const bool wantIn = usesStatusByte();
        if (call.in() != wantIn || call.length != (wantIn ? 1 : 0)) return {-EPIPE, 0};
    } else if (call.in() != (info->dir == ReqDir::In) && call.request != kReqLegacyFini) {
        return {-EPIPE, 0};
    }
    // Acknowledges a write in the form the host used: a zero byte for success on IN, no data on
    // OUT. For StatusRule requests the check above has made sure that there is room for the byte.
    auto statusByte = [&]() -> UrbResult {
        if (!call.in()) return {0, 0};
        data[0] = 0;
        return {0, 1};
    };
    UrbResult memory;
    // The memory requests are tried first, so a code that memoryRequest handles does not reach the
    // switch below.
    if (memoryRequest(call, data, memory)) return memory;
    switch (call.request) {
    case kReqRegRead: {
        const uint16_t v = m_regs.count(call.index) ? m_regs[call.index] : 0;
        uint8_t answer[2] = {uint8_t(v >> 8), uint8_t(v)}; // big-endian
        // A shorter read gets the leading bytes: for 0x1234 a one-byte read returns 0x12.
        const uint32_t n = call.length < 2 ? call.length : 2;
        std::memcpy(data, answer, n);
        return {0, n};
    }
    case kReqRegWrite:
        // A write to one of these registers is passed to the hook but not stored, so reading it
        // back does not return what the host wrote but what was there before, for example a value
        // placed by setReg.
        if (std::find(std::begin(kSimTecVoltageRegs), std::end(kSimTecVoltageRegs), call.index) ==
            std::end(kSimTecVoltageRegs))
            m_regs[call.index] = call.value;
        // The hook runs after the value is stored, because it reads registers back through reg().
        onRegisterWrite(call.index, call.value);
        return statusByte();
    case kReqFpgaWrite:
        m_fpgaRegs[call.index] = call.value;
        onFpgaWrite(call.index, call.value);
        return statusByte();
    case kReqSensorWrite:
        m_sensorRegs[call.index] = call.value;
        onSensorWrite(call.index, call.value);
        return statusByte();
    case kReqFlush:
        return statusByte();
    case kReqFpgaRead: {
        const uint16_t v = m_fpgaRegs.count(call.index) ? m_fpgaRegs[call.index] : 0;
        uint8_t answer[4] = {uint8_t(v >> 8), uint8_t(v), 8, 0}; // value, status 8 = valid, spare
        const uint32_t n = call.length < 4 ? call.length : 4;
        std::memcpy(data, answer, n);
        return {0, n};
    }
    case kReqIspVersion:
        if (call.length) data[0] = m_ispVersion;
        return {0, call.length ? 1u : 0u};
    case kReqRegBulk:
        // Each entry is four bytes, address then value, both little-endian, unlike the big-endian
        // answer of a register read. Bytes 00 21 01 00 write 1 to 0x2100, which commits the flash
        // page. Entries take effect one by one, so a trigger must follow the registers it depends
        // on. A remainder of fewer than four bytes is ignored.
        for (size_t i = 0; i + 3 < call.data.size(); i += 4) {
            m_regs[Get16(call.data, i)] = Get16(call.data, i + 2);
            onRegisterWrite(Get16(call.data, i), Get16(call.data, i + 2));
        }
        return {0, call.length};
    // The direction check above exempts this request, so both directions arrive here; the IN form
    // is answered with zeros.
    case kReqLegacyFini:
        if (call.in()) std::memset(data, 0, call.length);
        return {0, call.length};
    case kReqOpenSession:
        m_session = true;
        // Each new session points the flash requests at the sensor store again, until request 0x35
        // selects another.
        m_store = FwStore::Sensor;
        return {0, 0};
    case kReqCloseSession:
        // Closing the session also ends streaming, so streaming() cannot stay true after it.
        m_session = false;
        m_streaming = false;
        m_stream.stop();
        return {0, 0};
    case kReqStartStream:
        m_streaming = true;
        m_stream.start();
        return {0, 0};
    case kReqStopStream:
        m_streaming = false;
        m_stream.stop();
        return {0, 0};
    case kReqLegacyInit:
        // Value 3 starts the stream, 0 and 4 stop it. Other values are accepted and leave it as it
        // is.
        if (call.value == 3) {
            m_streaming = true;
            m_stream.start();
        } else if (call.value == 0 || call.value == 4) {
            m_streaming = false;
            m_stream.stop();
        }
        return {0, 0};
    default:
        // Requests without state of their own here: OUT ones are accepted, IN ones answer zeros.
        if (call.in()) std::memset(data, 0, call.length);
        return {0, call.length};
    }
}

} // namespace zecam::sim

namespace zecam::sim {

namespace {
constexpr uint16_t kFlashBufferIndex = 0x3700;
// This is also the dividing line for requests 0x31 and 0x32: up to 33 bytes are a JTAG message, 34
// or more are flash data.
constexpr uint32_t kJtagMessageMax = 33; // instruction byte and up to 32 data bytes
// A block index of 3 means byte offset 768. The highest 16-bit index gives 16776960, just below
// kStoreMax.
constexpr size_t kBlockUnit = 256;       // address unit of the update channel's blocks
constexpr size_t kSectorBytes = 65536;
constexpr size_t kStoreMax = 16u << 20; // 256 sectors

// Number of bytes, out of length, that lie inside a memory of the given size. Clip(16, 250, 256)
// is 6 and Clip(16, 256, 256) is 0. Testing from first keeps size - from from wrapping around.
uint32_t Clip(uint32_t length, size_t from, size_t size) {
    return from >= size ? 0 : static_cast<uint32_t>(std::min<size_t>(length, size - from));
}
} // namespace

// The requests of the persistent memories, the programming channel, pipes, UART and guiding.
bool CameraFirmware::memoryRequest(const FwRequest& call, uint8_t* data, UrbResult& r) {
    const uint32_t port = static_cast<uint32_t>(call.value) | static_cast<uint32_t>(call.index) << 16;
    // True means that the request was handled and r holds the reply, and that includes a stall.
    // The returns below assign r and then yield true through the comma operator.
    switch (call.request) {
    case 0xEF: { // EEPROM read: 16-bit address in value
        // A read across the end is shortened: 8 bytes requested 4 before the end give 4. One that
        // starts beyond the end stalls, and a zero-length read succeeds.
        const uint32_t n = Clip(call.length, call.value, m_eeprom.size());
        if (call.length && !n) return r = {-EPIPE, 0}, true;
        if (n) std::memcpy(data, m_eeprom.data() + call.value, n);
        return r = {0, n}, true;
    }
    case 0xEE: {
        const uint32_t n = Clip(call.length, call.value, m_eeprom.size());
        // Writes are stricter than reads: one that does not fit entirely stalls and changes
        // nothing.
        if (n != call.length) return r = {-EPIPE, 0}, true;
        // Armed by failNextEepromWrite and used once. The first bytes are stored and then the
        // request stalls, as if the write had been interrupted. With a cut of 4, a 16-byte write
        // leaves 4 new bytes followed by 12 old ones. A write refused by the range check above
        // leaves it armed.
        if (m_eepromWriteCut >= 0) {
            const uint32_t kept = std::min<uint32_t>(n, static_cast<uint32_t>(m_eepromWriteCut));
            m_eepromWriteCut = -1;
            if (kept) std::memcpy(m_eeprom.data() + call.value, call.data.data(), kept);
            return r = {-EPIPE, 0}, true;
        }
        if (n) std::memcpy(m_eeprom.data() + call.value, call.data.data(), n);
        return r = {0, n}, true;
    }
    case 0x2B: {
        // The answer has just two bytes, so a 64 KiB EEPROM reports 65535 instead of wrapping to
        // 0.
        const uint32_t size = std::min<size_t>(m_eeprom.size(), 0xFFFF);
        const uint8_t answer[2] = {uint8_t(size >> 8), uint8_t(size)};
        const uint32_t n = std::min<uint32_t>(call.length, 2);
        if (n) std::memcpy(data, answer, n);
        return r = {0, n}, true;
    }
    case 0x20: { // data port: 32-bit address, value low and index high
        if (port >= kSimDataPortSize) return r = {-EPIPE, 0}, true;
        const uint32_t n = std::min<uint32_t>(call.length, kSimDataPortSize - port);
        // m_dataPort grows only as it is written, so addresses inside the port but beyond the
        // vector read as zero.
        for (uint32_t i = 0; i < n; ++i) data[i] = port + i < m_dataPort.size() ? m_dataPort[port + i] : 0;
        return r = {0, n}, true;
    }
    case 0x21: {
        // The sum is formed in 64 bits. In 32 bits, address 0xFFFFFFF0 plus 32 would wrap to 16
        // and pass the check.
        if (uint64_t(port) + call.length > kSimDataPortSize) return r = {-EPIPE, 0}, true;
        if (m_dataPort.size() < port + call.length) m_dataPort.resize(port + call.length, 0);
        std::copy(call.data.begin(), call.data.end(), m_dataPort.begin() + port);
        return r = {0, call.length}, true;
    }
    case 0xD9:
        // The block replaces the whole page buffer and does not reach the flash yet; writing 1 to
        // register 0x2100 copies it there. OUT blocks at other indexes are parts of the gamma
        // table.
        if (call.index == kFlashBufferIndex)
            m_flashPage = call.data;
        else if (!call.in())
            ispGammaBlock(call.index, call.data);
        return r = {0, call.length}, true;
    case 0x1E:
    case 0x1F: {
        const std::string& text = call.request == 0x1E ? m_config.fwVersion : m_config.hwVersion;
        // The text is sent without a terminating zero, so the host has to go by the number of
        // bytes returned.
        const uint32_t n = std::min<uint32_t>(call.length, static_cast<uint32_t>(text.size()));
        if (n) std::memcpy(data, text.data(), n);
        return r = {0, n}, true;
    }
    case 0x35: // programming session: index 1 begins, 0 ends; also the update store's selection
        call.index ? m_fpga.sessionBegin() : m_fpga.sessionEnd();
        // Later 0x31, 0x32 and 0x33 requests work on the store chosen here, so this one must come
        // first. The firmware store is selected by index 0, the same value that ends a programming
        // session.
        m_store = call.index ? FwStore::Fpga : FwStore::Firmware;
        return r = {0, 0}, true;
    case 0x31:
    case 0xA0:
        // Only 0x31 is told apart by length. 0xA0 is an instruction at any length.
        if (call.request == 0x31 && call.length > kJtagMessageMax) return r = flashBlock(call), true;
        m_fpga.instruction(call.data.data(), static_cast<uint32_t>(call.data.size()));
        return r = {0, call.length}, true;
    case 0x32:
        if (call.length > kJtagMessageMax) {
            const std::vector<uint8_t>& store = m_stores[size_t(m_store)];
            const size_t at = size_t(call.index) * kBlockUnit;
            // Bytes beyond what has been written read as 0xFF, just as erased flash would.
            for (uint32_t i = 0; i < call.length; ++i) data[i] = at + i < store.size() ? store[at + i] : 0xFF;
            return r = {0, call.length}, true;
        }
        return r = {0, m_fpga.result(data, call.length)}, true;
    case 0x33: { // erase one 64 KiB sector of the selected store
        // The sector set by failSectorErase stalls before anything is erased and goes on stalling
        // until another one is set.
        if (call.index == m_failSector) return r = {-EPIPE, 0}, true;
        std::vector<uint8_t>& store = m_stores[size_t(m_store)];
        const size_t at = size_t(call.index) * kSectorBytes;
        // A sector beyond the stored bytes needs no work, since it reads as 0xFF already. The last
        // sector may be held only in part, which is why the end of the fill is limited to the
        // store's size.
        if (store.size() > at)
            std::fill(store.begin() + at, store.begin() + std::min(store.size(), at + kSectorBytes), 0xFF);
        if (call.length) data[0] = 0;
        return r = {0, std::min<uint32_t>(call.length, 1)}, true;
    }
    case 0x29: {
        const size_t at = call.value;
        // The vector is extended before the copy. If the block starts beyond the current end, the
        // gap is filled with zeros.
        if (m_byteStream.size() < at + call.data.size()) m_byteStream.resize(at + call.data.size(), 0);
        std::copy(call.data.begin(), call.data.end(), m_byteStream.begin() + at);
        return r = {0, call.length}, true;
    }
    case 0x28: {
        const size_t at = size_t(call.value) | size_t(call.index) << 16;
        for (uint32_t i = 0; i < call.length; ++i)
            data[i] = at + i < m_byteStream.size() ? m_byteStream[at + i] : 0;
        return r = {0, call.length}, true;
    }
    case 0x83: // enter the boot loader (value 0, index 0); a guide pulse otherwise
        // The handler is optional, and calling an empty std::function would throw, so it is tested
        // first.
        if (call.value == 0 && call.index == 0 && m_enterBootloader) m_enterBootloader();
        return r = {0, 0}, true;
    case 0x30: // device reset: new firmware starts
        // The version text is taken from the store only if flashBlock has written firmware since
        // the last reset or runFirmware. Otherwise a text set by setVersionTexts survives the
        // reset.
        if (m_firmwareWritten) {
            m_config.fwVersion = firmwareVersion();
            m_firmwareWritten = false;
        }
        return r = {0, 0}, true;
    case 0x34:
        if (call.length) data[0] = m_fpga.channelStatus;
        return r = {0, std::min<uint32_t>(call.length, 1)}, true;
    case 0x36: // feed: a pending read of the pipe returns empty
        // Pipes are keyed by their IN endpoint address, so pipe 3 is stored under 0x83, the number
        // that fillIn later looks up.
        m_pipes[static_cast<uint8_t>(0x80 | call.value)].push_back({});
        return r = {0, 0}, true;
    case 0x37: // bulk stream stopped?
        // The answer is inverted: 1 means stopped, 0 means still running.
        if (call.length) data[0] = m_stream.running() ? 0 : 1;
        return r = {0, std::min<uint32_t>(call.length, 1)}, true;
    case 0x81:
        if (call.length) data[0] = m_guiding ? 1 : 0;
        return r = {0, std::min<uint32_t>(call.length, 1)}, true;
    case 0x89:
        m_stream.pause(call.value != 0);
        return r = {0, 0}, true;
    case 0x92:
        m_heartbeat = call.value;
        return r = {0, 0}, true;
    case 0x93: {
        const uint8_t answer[2] = {uint8_t(m_heartbeat >> 8), uint8_t(m_heartbeat)};
        const uint32_t n = std::min<uint32_t>(call.length, 2);
        if (n) std::memcpy(data, answer, n);
        return r = {0, n}, true;
    }
    case 0x94:
        m_hwEvents[call.index] = static_cast<uint8_t>(call.value);
        return r = {0, 0}, true;
    case 0x95:
        if (call.length) data[0] = m_hwEvents.count(call.index) ? m_hwEvents[call.index] : 0;
        return r = {0, std::min<uint32_t>(call.length, 1)}, true;
    case 0xED: // LED: period in value, index high byte and state low byte of index
        // An index of 0x0201 sets LED 2 to state 1.
        m_leds[static_cast<uint8_t>(call.index >> 8)] = {static_cast<uint16_t>(call.index & 0xFF),
                                                         call.value};
        return r = {0, 0}, true;
    case 0xEC:
        m_uartOut.insert(m_uartOut.end(), call.data.begin(), call.data.end());
        return r = {0, call.length}, true;
    case 0xEB: {
        uint32_t n = 0;
        // Bytes are removed as they are delivered. With fewer queued than asked for the reply is
        // short, and with more the rest waits for the next read.
        while (n < call.length && !m_uartIn.empty()) {
            data[n++] = m_uartIn.front();
            m_uartIn.pop_front();
        }
        return r = {0, n}, true;
    }
    default:
        return false;
    }
}

// One block for the selected store: programmed over what the flash holds (bits only clear).
UrbResult CameraFirmware::flashBlock(const FwRequest& call) {
    // The counter set by dropAfterFlashBlocks. With 2, two blocks are programmed and the third
    // finds 0, unplugs the device and returns -ENODEV without storing anything. A negative value
    // switches this off.
    if (m_dropAfter == 0) {
        markUnplugged();
        return {-ENODEV, 0};
    }
    if (m_dropAfter > 0) --m_dropAfter;
    std::vector<uint8_t>& store = m_stores[size_t(m_store)];
    const size_t at = size_t(call.index) * kBlockUnit;
    if (at + call.data.size() > kStoreMax) return {-EPIPE, 0};
    // Growing with 0xFF matters because the loop below ANDs: any other filler would clear bits in
    // the new data.
    if (store.size() < at + call.data.size()) store.resize(at + call.data.size(), 0xFF);
    // Programming 0x3C over 0xF0 leaves 0x30, so a sector that was not erased first ends up with a
    // mix of old and new data.
    for (size_t i = 0; i < call.data.size(); ++i) store[at + i] &= call.data[i];
    // The new firmware does not take effect here. The mark makes the next device reset, request
    // 0x30, read the version from the store.
    if (m_store == FwStore::Firmware) m_firmwareWritten = true;
    return {0, call.length};
}

// Returns exactly length bytes, padded with 0xFF where the store is shorter, so it can be compared
// directly with an image.
std::vector<uint8_t> CameraFirmware::firmwareStore(FwStore which, uint32_t length) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::vector<uint8_t>& store = m_stores[size_t(which)];
    std::vector<uint8_t> out(length, 0xFF);
    std::copy(store.begin(), store.begin() + std::min<size_t>(length, store.size()), out.begin());
    return out;
}

// Unlike firmwareStore this is not padded: the result is shorter when fewer bytes have been
// written.
std::vector<uint8_t> CameraFirmware::byteStream(uint32_t length) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<uint8_t> out(m_byteStream.begin(),
                             m_byteStream.begin() + std::min<size_t>(length, m_byteStream.size()));
    return out;
}

// The version is the text at the start of the firmware image: at most 16 characters, ending at a
// zero or at an erased 0xFF byte. An empty or erased store gives an empty string.
std::string CameraFirmware::firmwareVersion() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::vector<uint8_t>& store = m_stores[size_t(FwStore::Firmware)];
    std::string text;
    for (size_t i = 0; i < 16 && i < store.size() && store[i] && store[i] != 0xFF; ++i)
        text += char(store[i]);
    return text;
}

// The number is compared with the 16-bit index of the erase request, so a negative one matches no
// sector and turns the failure off.
void CameraFirmware::failSectorErase(int sector) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_failSector = sector;
}

// Counts blocks from this call on, whichever store they go to. Short JTAG messages on the same
// request are not counted.
void CameraFirmware::dropAfterFlashBlocks(int blocks) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_dropAfter = blocks;
}

void CameraFirmware::setBootloaderEntry(std::function<void()> enter) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_enterBootloader = std::move(enter);
}

// Puts the camera in the state it has after booting the image, without going through the flash
// requests: the version is read at once, no firmware is pending for a reset, and the session and
// stream are closed.
void CameraFirmware::runFirmware(const std::vector<uint8_t>& image) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<uint8_t>& store = m_stores[size_t(FwStore::Firmware)];
    // Rounds the larger of the old and new size up to whole sectors, so nothing of a longer old
    // image remains. An image of 70000 bytes in an empty store gives 131072. Anything beyond
    // kStoreMax is cut off.
    const size_t erased =
        (std::max(store.size(), image.size()) + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    store.assign(std::min(erased, kStoreMax), 0xFF);
    std::copy(image.begin(), image.begin() + std::min(image.size(), store.size()), store.begin());
    m_firmwareWritten = false;
    m_config.fwVersion = firmwareVersion();
    m_session = false;
    m_streaming = false;
    m_stream.stop();
}

// Combines the processor's gain with the sensor's own colour response into one gain per colour.
// The processor's gains count only while both switches read 1; otherwise 256 is used, which is a
// gain of one.
void CameraFirmware::applyWhiteBalance() {
    const bool on = reg(kRegIspOn) == 1 && reg(kRegIspWbOn) == 1;
    bool changed = false;
    for (int c = 0; c < 3; ++c) {
        const uint32_t isp = on ? reg(kRegIspWbGain[c]) : 256;
        // The result has 4096 as one. With a sensor value of 512 the neutral gain 256 gives 2048,
        // and a register value of 512 brings it back to 4096. A sensor value of 0 is treated as 1
        // to avoid dividing by zero.
        const uint32_t gain = isp * 4096 / std::max<uint16_t>(m_config.sensorWb[c], 1);
        changed = changed || gain != m_siteGain[c];
        m_siteGain[c] = gain;
    }
    // The frames are drawn again only when what they show changes.
    if (changed) setFrameFormat(m_stream.format());
}

// Works out what the matrix and tone registers mean for the picture and redraws if the stream's
// current format shows something else.
void CameraFirmware::applyIspColour() {
    const bool on = reg(kRegIspOn) == 1;
    double m[9];
    // The nine coefficients lie 0x200 apart and are signed, with 1023 as one: 0xFC01 is -1023 and
    // gives -1.0.
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<int16_t>(reg(uint16_t(kRegIspMatrix + 0x200 * i))) / 1023.0;
    const bool matrixOn = on && reg(kRegIspMatrixOn) == 1;
    // Besides the two switches, the tone table must have arrived completely and its display must
    // be allowed by setIspTone.
    const bool toneOn = on && reg(kRegIspGammaOn) == 1 && m_ispGammaWhole && m_ispToneShown;
    const SimFrameFormat& f = m_stream.format();
    // Comparing doubles exactly works here, because the same register values always give the same
    // quotients.
    const bool changed = matrixOn != f.ispMatrixOn || !std::equal(m, m + 9, f.ispMatrix) ||
                         toneOn != !f.ispGamma.empty() || (toneOn && f.ispGamma != m_ispGamma);
    // These members must be set before setFrameFormat is called, since it takes the matrix from
    // them and not from the format passed in.
    m_ispMatrixOn = matrixOn;
    std::copy(m, m + 9, m_ispMatrix);
    // The frames are drawn again only when what they show changes.
    if (changed) setFrameFormat(m_stream.format());
}

// The table arrives in blocks of 1024 little-endian entries, and the index tells which block it
// is. A depth of 12 has 4096 entries in 4 blocks, 16 has 64 blocks, and 8 has one short block.
void CameraFirmware::ispGammaBlock(uint16_t index, const std::vector<uint8_t>& data) {
    const uint32_t entries = 1u << m_ispGammaDepth;
    const uint32_t blocks = std::max<uint32_t>(1, entries / 1024);
    if (index < kIspGammaIndex) return;
    // Blocks are 512 indexes apart, except at depth 16, where they follow directly. At depth 12,
    // kIspGammaIndex + 1024 is block 2 and fills entries 2048 to 3071. Indexes between the steps
    // or beyond the last block are ignored.
    const uint32_t step = m_ispGammaDepth == 16 ? 1 : 512;
    if ((index - kIspGammaIndex) % step) return;
    const uint32_t block = (index - kIspGammaIndex) / step;
    if (block >= blocks) return;
    if (m_ispGamma.size() != entries) m_ispGamma.assign(entries, 0);
    for (uint32_t i = 0; i < 1024 && block * 1024 + i < entries && 2 * i + 1 < data.size(); ++i)
        m_ispGamma[block * 1024 + i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    // The last block marks the table as whole and applies it, so the host has to send it after the
    // others.
    if (block + 1 == blocks) {
        m_ispGammaWhole = true;
        applyIspColour();
    }
}

// Depths outside 8 to 16 are clamped. The old table is dropped because its size belongs to the old
// depth, and the tone stays off until a new table is complete. This call does not redraw the
// frames itself.
void CameraFirmware::setIspGammaDepth(uint8_t depth) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ispGammaDepth = std::min<uint8_t>(16, std::max<uint8_t>(8, depth));
    m_ispGamma.clear();
    m_ispGammaWhole = false;
}

// Runs after the value has been stored, so the functions called here see the new register
// contents. A model that overrides this and still needs the colour and flash behaviour must call
// it.
void CameraFirmware::onRegisterWrite(uint16_t address, uint16_t value) {
    if (address == kRegIspOn || address == kRegIspWbOn || address == kRegIspWbGain[0] ||
        address == kRegIspWbGain[1] || address == kRegIspWbGain[2])
        applyWhiteBalance();
    // The master switch affects both the white balance and the colour, so it is in both
    // conditions. The mask picks the nine matrix registers out of the range and relies on
    // kRegIspMatrix being a multiple of 0x200.
    if (address == kRegIspOn || address == kRegIspMatrixOn || address == kRegIspGammaOn ||
        (address >= kRegIspMatrix && address <= kRegIspMatrix + 8 * 0x200 && (address & 0x1FF) == 0))
        applyIspColour();
    // The remaining registers are triggers that act on the value 1. Their address and length
    // registers have to be written beforehand.
    if (value != 1) return;
    if (address == 0x2100) { // commit the page buffer
        // The low half of the byte address is in 0x3300 and the high half in 0x3500. The page is
        // copied over the old bytes, not ANDed as in flashBlock, and is cut at the end of the
        // flash.
        const uint32_t page = reg(0x3300) | uint32_t(reg(0x3500)) << 16;
        if (page < m_flash.size())
            std::copy(m_flashPage.begin(),
                      m_flashPage.begin() +
                          Clip(static_cast<uint32_t>(m_flashPage.size()), page, m_flash.size()),
                      m_flash.begin() + page);
    } else if (address == 0x2300) { // erase
        const uint32_t from = reg(0x2500) | uint32_t(reg(0x2700)) << 16;
        const uint32_t length = reg(0x2900) | uint32_t(reg(0x2C00)) << 16;
        // With a start beyond the flash, n is 0 and the start is limited to the end below, so the
        // fill gets valid iterators and does nothing.
        const uint32_t n = Clip(length, from, m_flash.size());
        std::fill(m_flash.begin() + std::min<size_t>(from, m_flash.size()),
                  m_flash.begin() + std::min<size_t>(from, m_flash.size()) + n, 0xFF);
    }
}

// Stream endpoints are ready by the clock, since frames are paced, while a pipe is ready as soon
// as a message is queued.
bool CameraFirmware::inReady(uint8_t endpoint) {
    if (IsStreamEndpoint(endpoint)) return m_stream.ready(std::chrono::steady_clock::now());
    auto it = m_pipes.find(endpoint);
    return it != m_pipes.end() && !it->second.empty();
}

std::chrono::steady_clock::time_point CameraFirmware::inReadyAt(uint8_t endpoint) {
    if (IsStreamEndpoint(endpoint)) return m_stream.readyAt();
    return std::chrono::steady_clock::time_point::max(); // a pipe message is queued by a call
}

UrbResult CameraFirmware::fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length) {
    if (IsStreamEndpoint(endpoint)) {
        const FrameStream::Chunk c = m_stream.fill(buffer, length, std::chrono::steady_clock::now());
        if (c.unplug)
            leaveBus(); // the rest of the URBs end with -ESHUTDOWN, calls with ENODEV, then "remove"
        return {c.status, c.actual, c.late};
    }
    auto it = m_pipes.find(endpoint);
    // An empty queue is not an error here: the transfer completes with no bytes.
    if (it == m_pipes.end() || it->second.empty()) return {0, 0};
    std::vector<uint8_t> message = std::move(it->second.front());
    it->second.pop_front();
    // The message has already left the queue, so one that does not fit the buffer is lost and the
    // next read gets the one after it.
    if (message.size() > length) return {-EOVERFLOW, length};
    if (!message.empty()) std::memcpy(buffer, message.data(), message.size());
    return {0, static_cast<uint32_t>(message.size())};
}

void CameraFirmware::onClearHalt(uint8_t endpoint) {
    if (IsStreamEndpoint(endpoint)) m_stream.clearHalt();
}

void CameraFirmware::onCancel(uint8_t endpoint) {
    if (IsStreamEndpoint(endpoint)) m_stream.cancelHold();
}

// Every change to the picture goes through here. Only the geometry and sample layout come from the
// argument; scene, gains, defects, exposure, black level and colour are filled in from this
// object. That is why the setters update their member first and then pass the stream's own format
// back in.
void CameraFirmware::setFrameFormat(const SimFrameFormat& format) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A model programs the geometry; what the frames show stays the camera's.
    SimFrameFormat f = format;
    f.scene = m_config.frame.scene;
    f.bayer = m_config.frame.bayer;
    f.flatLevel = m_config.frame.flatLevel;
    f.vignettePercent = m_config.frame.vignettePercent;
    f.darkPattern = m_config.frame.darkPattern;
    f.still = m_config.frame.still;
    for (int c = 0; c < 3; ++c) f.siteGain[c] = m_siteGain[c];
    // Defects belong to a readout mode and apply only when width and height both match. If several
    // modes match, the last one wins; if none does, the frame has no hot pixels.
    f.hotPixels.clear();
    for (const SimModeDefects& mode : m_defects)
        if (mode.width == f.width && mode.height == f.height) f.hotPixels = mode.sites;
    // Without the exposure response the scale stays fixed at 4096, whatever setExposureScale has
    // stored.
    f.exposure = m_exposureResponse ? m_exposure : 4096;
    const unsigned depth = f.bitDepth ? f.bitDepth : f.bytesPerSample == 2 ? 16 : 8;
    // Rescales the black level from m_blackBits to the depth of the frame. A level of 64 at 10
    // bits becomes 4096 in 16-bit frames and 16 in 8-bit ones. The shift is done in 64 bits so it
    // does not overflow, and the result is limited to the largest sample value.
    f.blackLevel = static_cast<uint32_t>(
        std::min<uint64_t>((uint64_t{m_blackLevel} << depth) >> m_blackBits, (uint64_t{1} << depth) - 1));
    f.sensorMixOn = m_config.sensorMixOn;
    std::copy(m_config.sensorMix, m_config.sensorMix + 9, f.sensorMix);
    f.ispMatrixOn = m_ispMatrixOn;
    std::copy(m_ispMatrix, m_ispMatrix + 9, f.ispMatrix);
    // Must stay the same condition as in applyIspColour, which uses its own copy to decide whether
    // a redraw is needed.
    const bool toneOn = reg(kRegIspOn) == 1 && reg(kRegIspGammaOn) == 1 && m_ispGammaWhole && m_ispToneShown;
    f.ispGamma = toneOn ? m_ispGamma : std::vector<uint16_t>{};
    f.ispGammaDepth = m_ispGammaDepth;
    m_stream.setFormat(f);
}

void CameraFirmware::setIspTone(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ispToneShown = on;
    setFrameFormat(m_stream.format());
}

void CameraFirmware::setFrameTiming(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_frameTiming = on;
    applyFrameRate();
}

// With frame timing on, this is the period last given to setFramePeriod, otherwise the one that
// follows from the configured rate. 0 means that no period is known.
double CameraFirmware::framePeriodUs() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frameTiming ? m_framePeriodUs : m_config.fps > 0 ? 1e6 / m_config.fps : 0;
}

void CameraFirmware::setFramePeriod(double us) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Zero, negative and NaN periods are all stored as 0, which makes applyFrameRate use the
    // configured rate.
    m_framePeriodUs = us > 0 ? us : 0;
    applyFrameRate();
}

void CameraFirmware::applyFrameRate() {
    // A period of 20000 microseconds gives 50 frames per second. Testing the period first also
    // avoids a division by zero.
    m_stream.setRate(m_frameTiming && m_framePeriodUs > 0 ? 1e6 / m_framePeriodUs : m_config.fps);
}

void CameraFirmware::setFlatScene(uint8_t level, uint8_t vignettePercent, uint8_t darkPattern) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The scene is changed in m_config.frame because setFrameFormat takes it from there; a scene
    // set in the format argument would be overwritten.
    m_config.frame.scene = SimScene::Flat;
    m_config.frame.flatLevel = level;
    m_config.frame.vignettePercent = vignettePercent;
    m_config.frame.darkPattern = darkPattern;
    setFrameFormat(m_stream.format());
}

void CameraFirmware::setStillScene(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_config.frame.still = on;
    setFrameFormat(m_stream.format());
}

void CameraFirmware::setSensorDefects(const std::vector<SimModeDefects>& modes,
                                      const std::string& serialNumber) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_defects = modes;
    // The same defects go into the data port as a block the host can read, so the list it finds
    // there agrees with the hot pixels in the frames.
    writeDataPort(0, SimDefectBlock(modes, serialNumber));
    setFrameFormat(m_stream.format());
}

void CameraFirmware::onSensorWrite(uint16_t, uint16_t) {}

void CameraFirmware::setExposureResponse(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_exposureResponse = on;
    setFrameFormat(m_stream.format());
}

bool CameraFirmware::exposureResponse() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_exposureResponse;
}

// Returns the scale the frames are drawn with, which is 4096 while the response is off, and not
// the value last given to setExposureScale.
uint32_t CameraFirmware::exposureScale() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_stream.format().exposure;
}

// The bits say at which depth the level is counted. An unchanged pair returns early, so a repeated
// write does not cause a redraw.
void CameraFirmware::setBlackLevel(uint32_t level, unsigned bits) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (level == m_blackLevel && bits == m_blackBits) return;
    m_blackLevel = level;
    m_blackBits = bits;
    setFrameFormat(m_stream.format());
}

void CameraFirmware::setExposureScale(uint32_t scale) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (scale == m_exposure) return;
    // The scale is remembered even while the response is off, and setExposureResponse(true) then
    // picks it up.
    m_exposure = scale;
    // The frames are drawn again only when what they show changes.
    if (m_exposureResponse) setFrameFormat(m_stream.format());
}

// Computes the colour sums the camera's processor would report for its white balance window in the
// given frame. It returns false and leaves sums untouched when the window is empty or does not fit
// the frame.
bool CameraFirmware::processorWbSums(uint32_t counter, unsigned bits, int64_t sums[3]) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SimFrameFormat f = m_stream.format();
    // The position registers count in steps of four pixels, while the sizes are taken as they are:
    // a register value of 10 puts the window at 40.
    const uint32_t x = 4u * reg(kRegIspWbRect[0]), w = reg(kRegIspWbRect[1]);
    const uint32_t y = 4u * reg(kRegIspWbRect[2]), h = reg(kRegIspWbRect[3]);
    if (w == 0 || h == 0 || x + w > f.width || y + h > f.height) return false;
    // The window's vertical position is counted from the bottom of the frame. With a height of
    // 1000, y 100 and h 200 the top row is 700. The check above keeps this subtraction from
    // wrapping.
    const uint32_t top = f.height - y - h;
    // The processor measures what the sensor gives it, before its own gains, matrix and tone table.
    for (int c = 0; c < 3; ++c) f.siteGain[c] = 256u * 4096u / std::max<uint16_t>(m_config.sensorWb[c], 1);
    f.ispMatrixOn = false;
    f.ispGamma.clear();
    // A scene that holds still shows the same under the window in every frame.
    const uint32_t shift = f.still ? 0 : counter;
    const uint32_t window[4] = {x, top, x + w, top + h};
    WbSumsMemo& m = m_wbSums;
    // The sums are kept from the last call and reused only if format, shift, window and bits all
    // agree. Any new input that affects the sums has to be added to this comparison and stored
    // below.
    if (!m.valid || m.format != f || m.shift != shift || !std::equal(window, window + 4, m.window) ||
        m.bits != bits) {
        FrameStream::WindowSums(f, counter, x, top, x + w, top + h, bits, m.sums);
        m.valid = true;
        m.format = f;
        m.shift = shift;
        std::copy(window, window + 4, m.window);
        m.bits = bits;
    }
    std::copy(m.sums, m.sums + 3, sums);
    return true;
}

void CameraFirmware::setProcessorWbSumsSent(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_wbSumsSent = on;
}

bool CameraFirmware::processorWbSumsSent() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_wbSumsSent;
}

// Writes the sums into a frame trailer in little-endian order: 0x1234 in four bytes becomes 34 12
// 00 00. layout.bytes must not exceed 8, as the shift works on a 64-bit value.
void CameraFirmware::PutTrailerSums(uint8_t* out, uint32_t bytes, const SimTrailerSums& layout,
                                    const int64_t sums[3]) {
    for (int c = 0; c < 3; ++c) {
        // A sum that would run past the trailer is left out entirely instead of being cut; the
        // others are still written.
        if (uint32_t(layout.at[c]) + layout.bytes > bytes) continue;
        for (unsigned i = 0; i < layout.bytes; ++i)
            out[layout.at[c] + i] = static_cast<uint8_t>(uint64_t(sums[c]) >> (8 * i));
    }
}

void CameraFirmware::setFrameTrailer(uint32_t bytes, FrameStream::TrailerFn fn) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_stream.setTrailer(bytes, std::move(fn));
}

SimFrameFormat CameraFirmware::frameFormat() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_stream.format();
}

uint32_t CameraFirmware::frameBytes() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_stream.frameBytes();
}

// Sets the stream's rate directly. It lasts until applyFrameRate runs again, for instance through
// setFramePeriod or setFrameTiming.
void CameraFirmware::setFrameRate(double fps) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_stream.setRate(fps);
}

void CameraFirmware::startStream() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_streaming = true;
        m_stream.start();
    }
    // Called after the scope above has released its hold on m_lock. Waiting transfers have to be
    // told, since the stream has just become able to deliver.
    inArrived();
}

void CameraFirmware::stopStream() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_streaming = false;
    m_stream.stop();
}

void CameraFirmware::injectStreamFault(const StreamFault& fault) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_stream.inject(fault);
}

void CameraFirmware::setShortFrames(uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_stream.setShortFrames(bytes);
}

uint32_t CameraFirmware::framesStarted() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_stream.framesStarted();
}

// Draws the frame with the format in force now, so it matches a received frame only if the format
// has not changed in between. The lock is held just while the format is copied, not during the
// drawing.
std::vector<uint8_t> CameraFirmware::expectedFrame(uint32_t counter) const {
    return FrameStream::Render(frameFormat(), counter);
}

std::vector<uint8_t> CameraFirmware::eeprom(uint32_t address, uint32_t length) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t n = Clip(length, address, m_eeprom.size());
    // An address beyond the end gives n = 0, and the start then falls back to begin(), because an
    // iterator past the end would be invalid. The result can be shorter than asked for.
    return std::vector<uint8_t>(m_eeprom.begin() + (n ? address : 0),
                                m_eeprom.begin() + (n ? address : 0) + n);
}

// Writes behind the host's back: the armed write failure is neither used nor cleared, and bytes
// beyond the end are dropped instead of refusing the whole write.
void CameraFirmware::writeEeprom(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t n = Clip(static_cast<uint32_t>(bytes.size()), address, m_eeprom.size());
    std::copy(bytes.begin(), bytes.begin() + n, m_eeprom.begin() + (n ? address : 0));
}

// 0 is a valid cut: the next write then stalls without storing anything.
void CameraFirmware::failNextEepromWrite(uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_eepromWriteCut = bytes;
}

std::vector<uint8_t> CameraFirmware::dataPort(uint32_t address, uint32_t length) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<uint8_t> out(length, 0);
    // The result has the requested length in any case, with zeros where nothing has been written.
    for (uint32_t i = 0; i < length && address + i < m_dataPort.size(); ++i) out[i] = m_dataPort[address + i];
    return out;
}

void CameraFirmware::writeDataPort(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A block that does not fit the port is ignored as a whole. The sum is made in 64 bits so that
    // a high address cannot wrap past the check.
    if (uint64_t(address) + bytes.size() > kSimDataPortSize) return;
    if (m_dataPort.size() < address + bytes.size()) m_dataPort.resize(address + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), m_dataPort.begin() + address);
}

std::vector<uint8_t> CameraFirmware::flash(uint32_t address, uint32_t length) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t n = Clip(length, address, m_flash.size());
    return std::vector<uint8_t>(m_flash.begin() + (n ? address : 0), m_flash.begin() + (n ? address : 0) + n);
}

void CameraFirmware::setFlashBusy(bool busy) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The host sees this through an ordinary register read. The commit and erase triggers in
    // onRegisterWrite do not look at it.
    m_regs[0x2E00] = busy ? 1 : 0;
}

void CameraFirmware::setVersionTexts(const std::string& firmware, const std::string& hardware) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_config.fwVersion = firmware;
    m_config.hwVersion = hardware;
}

// Queues one message for an IN pipe; fillIn delivers one message per transfer. inArrived runs
// after the lock scope ends, because inReadyAt gives no time at which a pipe would become ready by
// itself.
void CameraFirmware::queuePipeMessage(uint8_t pipe, const std::vector<uint8_t>& message) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_pipes[static_cast<uint8_t>(0x80 | pipe)].push_back(message);
    }
    inArrived();
}

// An LED that the host has not set yet returns a default LedState.
CameraFirmware::LedState CameraFirmware::led(uint8_t index) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const auto it = m_leds.find(index);
    return it == m_leds.end() ? LedState{} : it->second;
}

std::vector<uint8_t> CameraFirmware::uartWritten() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_uartOut;
}

void CameraFirmware::queueUart(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_uartIn.insert(m_uartIn.end(), bytes.begin(), bytes.end());
}

// Sets what request 0x81 reports. A guide pulse sent by the host does not change it, so a test has
// to set and clear it.
void CameraFirmware::setGuiding(bool busy) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_guiding = busy;
}

} // namespace zecam::sim
