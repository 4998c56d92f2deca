// The device operations on the camera's non-volatile stores: the flash zones, the user window of the
// EEPROM, the defect table, and firmware images on their way into the camera (the IUpdate interface).
//
// Firmware requests are plain vendor requests: value and index go out unchanged, never combined with the
// request key. A flash code carries the zone in its high 8 bits and the action in its low 24.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "device/defectrecord.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"
#include "usb/cusb.h"
#include "usb/jtagprogram.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zecam {

namespace {

// Flash actions of bRwcFlash.
enum : uint32_t {
    kFlashSize = 0,
    kFlashEraseUnit = 1,
    kFlashPage = 2,
    kFlashBusy = 3,
    kFlashRead = 4,
    kFlashWrite = 5,
    kFlashErase = 6,
    // Used for the waits in fw_Cmd3301 and ota_Hid. It lies above kFlashErase, so rwc_Flash turns
    // it away and a caller cannot ask for it there.
    kFlashTimeout = 84,
};

// The EEPROM window of USB cameras that the caller may use: bytes 72..191.
constexpr uint32_t kEepromUserBase = 72;
constexpr uint32_t kEepromUserEnd = 192;
constexpr unsigned kDefectZone = 1;
// Polls are kBusyPollMs apart: 200 x 100 ms gives each erase about 20 s, and the 100 polls of a
// page write about 10 s, plus the time of the queries themselves.
constexpr unsigned kEraseBusyPolls = 200;
constexpr unsigned kWriteBusyPolls = 100;
constexpr uint32_t kBusyPollMs = 100;
constexpr uint32_t kOtaPollMs = 10;
constexpr uint32_t kOtaPass = 128;              // pass size of the models with kModelOtaPasses
constexpr uint32_t kBootloaderRam = 0x10008000; // where the boot loader takes a block
constexpr uint32_t kFwPiece = 64;               // byte-stream request size
constexpr uint32_t kUsbFlashTimeoutMs = 3000;

// Requests of the firmware channel.
enum : uint8_t {
    kReqOtaBlock = 0x31,
    kReqOtaQuery = 0x32,
    kReqOtaErase = 0x33,
    kReqOtaStatus = 0x34,
    kReqOtaStart = 0x35,
    kReqStreamRead = 0x28,
    kReqStreamWrite = 0x29,
    kReqBootloaderBlock = 0xA0,
    kReqReboot = 0xFE,
};

// The firmware transfer report of HID cameras: id 0x10, sub-command, data.
constexpr uint8_t kOtaReportId = 0x10;
enum : uint8_t { kOtaStart = 0, kOtaData = 1, kOtaEnd = 2 };
constexpr uint32_t kOtaEndOffset = 0xFFFFFFFF;

// The zone is masked to 8 bits, but the action is ORed in as it is and must fit in 24 bits, or it
// would change the zone. Code(1, kFlashErase) is 0x01000006.
uint32_t Code(unsigned zone, uint32_t action) {
    return uint32_t(zone & 0xFF) << 24 | action;
}

// Taken from the steady clock, so a change of the system time cannot shorten or stretch a busy
// wait.
uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The size an FPGA programming image declares for itself (u32 at byte 25). The four-argument programming
// slot carries no length, so the image's own word stands in; the engine checks the image against it.
size_t FpgaImageDeclaredSize(const void* image) {
    // A null image gives 0 and is refused later by fwProgramImage. Any other image must have at
    // least 29 readable bytes. The word is little-endian: 00 10 02 00 gives 0x00021000, 135168
    // bytes.
    if (!image) return 0;
    const auto* b = static_cast<const uint8_t*>(image) + 25;
    return size_t(b[0]) | size_t(b[1]) << 8 | size_t(b[2]) << 16 | size_t(b[3]) << 24;
}

// Frees a caller's list built so far (the first filled tables).
void FreeList(DefectList* list, unsigned filled) {
    // Entry 0 is the header, so tables begin at index 1. ReadDefect passes the index of the table
    // that failed, which equals the number already stored.
    for (unsigned i = 1; i <= filled; ++i) std::free(list[i].table);
    std::free(list);
}

} // namespace

// Reads and writes need a buffer and a length, an erase needs a length, and the queries need
// neither. Arguments are judged first, so a bad request gives ZECAM_E_INVALIDARG whatever state
// the device is in. The transport's answer comes back unchanged, because for a query it is the
// value itself.
HRESULT BaseImpl::rwc_Flash(uint32_t code, uint32_t address, uint32_t length, void* data) {
    const uint32_t action = code & 0xFFFFFF;
    if (action > kFlashErase) return ZECAM_E_INVALIDARG;
    if ((action == kFlashRead || action == kFlashWrite) && (!length || !data)) return ZECAM_E_INVALIDARG;
    if (action == kFlashErase && !length) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bRwcFlash(code, address, length, static_cast<uint8_t*>(data));
}

// With kFeatDefectHw the camera does the reset and the pipeline is left alone. Otherwise a running
// stream is stopped, the pipeline's table is cleared and InitDefect runs again before the stream
// is restarted.
HRESULT BaseImpl::reset_Defect() {
    ZLOG_D("%s", "reset_Defect");
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    if (m_cam->GetFeatureFlags() & kFeatDefectHw) return m_cam->bResetDefect();
    if (!m_pl) return ZECAM_E_UNEXPECTED;
    const bool wasStarted = isStarted();
    if (wasStarted) stopStep();
    m_pl->DefectClear();
    m_pl->PutDefectData(nullptr, 0);
    // Kept rather than returned at once, so that a failure here does not leave a running stream
    // stopped. The caller gets it after the restart, unless the restart itself fails.
    const HRESULT status = InitDefect(*m_pl);
    if (!wasStarted) return status;
    m_started = 1;
    const HRESULT hr = startStep(false);
    if (hr < 0) {
        stop(false);
        return hr;
    }
    return status;
}

// The user window of the EEPROM: on USB cameras address 0 is EEPROM byte 72 and the window ends at 192.
HRESULT BaseImpl::RdEEPROM(uint32_t address, void* buffer, uint32_t length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (!length) return ZECAM_E_INVALIDARG;
    // The sum is taken in 64 bits so that an address near 2^32 cannot wrap into the window.
    // Address 100 with length 20 gives 192 and passes; length 21 gives 193 and is refused. Without
    // m_usb no window applies here.
    if (m_usb && uint64_t(address) + length + kEepromUserBase > kEepromUserEnd) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bRdEEPROM(m_usb ? address + kEepromUserBase : address, static_cast<uint8_t*>(buffer),
                            length);
}

HRESULT BaseImpl::WrEEPROM(uint32_t address, const void* buffer, uint32_t length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (!length) return ZECAM_E_INVALIDARG;
    if (m_usb && uint64_t(address) + length + kEepromUserBase > kEepromUserEnd) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    return m_cam->bWrEEPROM(m_usb ? address + kEepromUserBase : address, static_cast<const uint8_t*>(buffer),
                            length);
}

// Entry 0 of the list carries the table count, and each later entry points to a block holding a
// point count and then x, y pairs. The array and the blocks are separate heap allocations that
// pass to the caller. *out is cleared first and set last, so after an error the caller holds null
// and has nothing to free.
HRESULT BaseImpl::ReadDefect(DefectList** out) {
    if (!out) return ZECAM_E_POINTER;
    *out = nullptr;
    if (!m_pl || !m_pl->defectLoaded || !m_model) return ZECAM_E_UNEXPECTED;
    const unsigned tables = std::min<unsigned>(m_model->defectnum, kDefectModes);
    auto* list = static_cast<DefectList*>(std::calloc(tables + 1, sizeof(DefectList)));
    if (!list) return ZECAM_E_OUTOFMEMORY;
    list[0].slot = tables;
    // Held across both allocation and copy, so that a table changed under the same lock cannot
    // outgrow its block.
    std::lock_guard<std::mutex> lock(m_pl->defectLock);
    for (unsigned i = 0; i < tables; ++i) {
        const std::vector<DefectRec>& records = m_pl->defects[0][i].records;
        auto* table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (1 + 2 * records.size())));
        if (!table) {
            FreeList(list, i);
            return ZECAM_E_OUTOFMEMORY;
        }
        table[0] = static_cast<uint32_t>(records.size());
        for (size_t p = 0; p < records.size(); ++p) {
            const int32_t xy[2] = {records[p].x, records[p].y}; // signed 16-bit widened
            std::memcpy(&table[1 + 2 * p], xy, sizeof xy);
        }
        list[1 + i].table = table;
    }
    *out = list;
    return ZECAM_S_OK;
}

// Encodes the list, compresses it into a record and stores that in a flash zone or through
// bWriteDefect. The maximum includes the serial trailer, and 0 picks the default. A null or empty
// list is valid and stores a record without tables. In the flash path a failure can leave the zone
// partly erased or written.
HRESULT BaseImpl::WrDefect(DefectList* list, unsigned maximum) {
    static const char* const tag = "WrDefect";
    if (!maximum) maximum = kDefectRecordDefaultMax;
    if (maximum > kDefectRecordLimit) {
        ZLOG_E("%s: bad length, %u", tag, maximum);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: length = %u", tag, maximum);
    if (!m_model || !m_cam) return ZECAM_E_UNEXPECTED;
    std::vector<uint8_t> payload;
    // Encoding needs no camera, so a bad list is refused before the device is asked anything.
    HRESULT hr = EncodeDefectPayload(list, *m_model, payload);
    if (hr < 0) return hr;
    hr = CheckOpen();
    if (hr < 0) return hr;

    // Network models with a flash zone for the table write it page by page there.
    const bool network = (flags() & kModelNetwork) != 0;
    // A positive zone size shows that the zone exists; zero or an error selects the bWriteDefect
    // path instead.
    const bool flash = network && m_cam->bRwcFlash(Code(kDefectZone, kFlashSize), 0, 0, nullptr) > 0;
    const HRESULT page = flash ? m_cam->bRwcFlash(Code(kDefectZone, kFlashPage), 0, 0, nullptr) : 0;
    const HRESULT unit = flash ? m_cam->bRwcFlash(Code(kDefectZone, kFlashEraseUnit), 0, 0, nullptr) : 0;
    // Both sizes are divisors below, so zero becomes ZECAM_E_FAIL, while an error code is handed
    // on.
    if (flash && (page <= 0 || unit <= 0)) return page < 0 ? page : unit < 0 ? unit : ZECAM_E_FAIL;

    std::vector<uint8_t> record;
    uint32_t length = 0;
    hr = CompressDefectRecord(payload, maximum, flash ? static_cast<uint32_t>(page) : 0, record, length);
    if (hr < 0) return hr;

    if (!flash) {
        // The serial number is cut to the trailer's size, and a shorter one is followed by the
        // zeros the buffer was filled with. Network models send the trailer as zeros. strnlen
        // keeps the scan inside the array even without a terminator.
        if (!network && m_pl) {
            const size_t n = strnlen(m_pl->serialNumber, sizeof m_pl->serialNumber);
            std::memcpy(record.data() + length, m_pl->serialNumber,
                        std::min<size_t>(n, kDefectSerialTrailer));
        }
        hr = m_cam->bWriteDefect(length + kDefectSerialTrailer, record.data());
        ZLOG_D("%s: hr = 0x%08x", tag, static_cast<unsigned>(hr));
        return hr < 0 ? hr : ZECAM_S_OK; // the transport answers the bytes it moved
    }

    const uint32_t pageSize = static_cast<uint32_t>(page), unitSize = static_cast<uint32_t>(unit);
    // Both counts round up: 5000 bytes with 4096-byte units and 256-byte pages take 2 erases and
    // 20 writes.
    const uint32_t units = (length + unitSize - 1) / unitSize, pages = (length + pageSize - 1) / pageSize;
    ZLOG_D("%s: flash, rwblock = %d, eblock = %d, etotal = %d, rwtotal = %d", tag, int(pageSize),
           int(unitSize), int(units), int(pages));
    auto waitReady = [&](unsigned polls) {
        for (unsigned i = 0; i < polls; ++i) {
            // Only an answer of exactly 0 means ready; an error code counts as busy and is retried
            // until the polls run out.
            if (m_cam->bRwcFlash(Code(kDefectZone, kFlashBusy), 0, 0, nullptr) == 0) return true;
            SleepMs(kBusyPollMs);
        }
        return false;
    };
    // All units are erased before the first page is written, since erasing a unit later would wipe
    // the pages already stored in it. Each operation waits first, so the first write also waits
    // for the last erase.
    for (uint32_t j = 0; j < units; ++j) {
        if (!waitReady(kEraseBusyPolls)) {
            ZLOG_E("%s: erase timeout", tag);
            return ZECAM_E_TIMEOUT;
        }
        hr = m_cam->bRwcFlash(Code(kDefectZone, kFlashErase), j * unitSize, unitSize, nullptr);
        if (hr < 0) return hr;
    }
    for (uint32_t k = 0; k < pages; ++k) {
        if (!waitReady(kWriteBusyPolls)) {
            ZLOG_E("%s: write timeout", tag);
            return ZECAM_E_TIMEOUT;
        }
        // The record is padded to whole pages: the last page never reads past it.
        if (size_t(k + 1) * pageSize > record.size()) return ZECAM_E_FAIL;
        hr = m_cam->bRwcFlash(Code(kDefectZone, kFlashWrite), k * pageSize, pageSize,
                              record.data() + size_t(k) * pageSize);
        if (hr < 0) return hr;
    }
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

// ---- IUpdate ----

HRESULT BaseImpl::fw_Cmd3301(unsigned zone, uint8_t parameter) {
    if (m_usb) {
        uint8_t answer = 0;
        const HRESULT hr = m_usb->VenReq({1, kReqOtaErase, 0, parameter}, &answer, 1, nullptr, false);
        return hr < 0 ? hr : ZECAM_S_OK;
    }
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    HRESULT hr;
    // These two zones get an erase with address and length 0, and the parameter is ignored.
    // Elsewhere it numbers the erase unit: 3 with units of 65536 bytes erases from address 196608.
    if (zone == 3 || zone == 255) {
        hr = m_cam->bRwcFlash(Code(zone, kFlashErase), 0, 0, nullptr);
    } else {
        const HRESULT unit = m_cam->bRwcFlash(Code(zone, kFlashEraseUnit), 0, 0, nullptr);
        if (unit < 0) return unit;
        hr = m_cam->bRwcFlash(Code(zone, kFlashErase), uint32_t(parameter) * uint32_t(unit), uint32_t(unit),
                              nullptr);
    }
    if (hr < 0) return hr;
    const uint64_t start = NowMs();
    const HRESULT size = m_cam->bRwcFlash(Code(zone, kFlashSize), 0, 0, nullptr);
    const HRESULT timeout = m_cam->bRwcFlash(Code(zone, kFlashTimeout), 0, 0, nullptr);
    // The zone's time limit counts once per 64 KiB of its size: 1 MiB and 3000 ms give 16 x 3000 =
    // 48000 ms. A failed query counts as 0.
    const uint64_t limit = uint64_t(size > 0 ? size : 0) / 65536 * uint64_t(timeout > 0 ? timeout : 0);
    for (;;) {
        // The state is tested before the clock, so a finished erase succeeds even when the limit
        // has passed.
        if (m_cam->bRwcFlash(Code(zone, kFlashBusy), 0, 0, nullptr) == 0) return ZECAM_S_OK;
        if (NowMs() - start > limit) return ZECAM_E_TIMEOUT;
        SleepMs(kBusyPollMs);
    }
}

// One firmware block. Models with kModelOtaPasses take it in passes of 128 bytes; every path sends each
// pass's own 128-byte slice at its own address.
HRESULT BaseImpl::ota_Hid(unsigned zone, const void* buffer, unsigned length, unsigned offset) {
    static const char* const tag = "bOtaHid";
    if (!m_cam || !m_model) return ZECAM_E_UNEXPECTED;
    const bool passes128 = (flags() & kModelOtaPasses) != 0;
    uint32_t passes = 1, passLength = length;
    if (passes128) {
        // A length of 0 passes this test and returns below with nothing sent. 512 bytes at offset
        // 4096 go out as 4 passes, at 4096, 4224, 4352 and 4480.
        if (length % kOtaPass) return ZECAM_E_INVALIDARG;
        if (length < kOtaPass) return ZECAM_S_OK;
        passes = length / kOtaPass;
        passLength = kOtaPass;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const bool hid = m_usb && m_usb->m_isHid;
    // The limit holds for each pass separately, because the clock restarts after each one is sent.
    const uint32_t timeoutMs = [&] {
        const HRESULT t = m_cam->bRwcFlash(Code(zone, kFlashTimeout), 0, 0, nullptr);
        return t > 0 ? static_cast<uint32_t>(t) : kUsbFlashTimeoutMs;
    }();
    for (uint32_t i = 0; i < passes; ++i) {
        const uint32_t at = passes128 ? offset + kOtaPass * i : offset;
        uint8_t* piece =
            bytes ? const_cast<uint8_t*>(bytes) + size_t(kOtaPass) * (passes128 ? i : 0) : nullptr;
        HRESULT hr;
        if (!m_usb) {
            hr = m_cam->bRwcFlash(Code(zone, kFlashWrite), at, passLength, piece);
        } else if (m_usb->IsBootloader()) {
            // The RAM address is split over two 16-bit fields, the low half in value and the high
            // half in index: at = 0x2000 gives 0x1000A000, sent as 0xA000 and 0x1000. The boot
            // loader is tested before HID, so it takes blocks this way even when m_isHid is set.
            const uint32_t ram = at + kBootloaderRam;
            hr = m_usb->VenReq(
                {0, kReqBootloaderBlock, static_cast<uint16_t>(ram), static_cast<uint16_t>(ram >> 16)}, piece,
                passLength, nullptr, false);
        } else if (hid) {
            uint8_t report[kHidReportSize] = {kOtaReportId};
            // The caller drives the HID sequence through the arguments: a null buffer at offset 0
            // opens it with the size, calls with data follow, and kOtaEndOffset closes it. Data
            // reports carry no address, so only their order tells the camera where they belong.
            if (!bytes && offset == 0) {
                report[1] = kOtaStart;
                for (int b = 0; b < 4; ++b) report[2 + b] = uint8_t(length >> (24 - 8 * b));
                hr = m_usb->bWriteHidReport(report);
                ZLOG_D("%s: ota start, size = %u, hr = 0x%08x", tag, length, static_cast<unsigned>(hr));
            } else if (offset == kOtaEndOffset) {
                report[1] = kOtaEnd;
                hr = m_usb->bWriteHidReport(report);
                ZLOG_D("%s: ota end, hr = 0x%08x", tag, static_cast<unsigned>(hr));
            } else if (bytes && passLength + 3 <= kHidReportSize) {
                report[1] = kOtaData;
                report[2] = static_cast<uint8_t>(passLength);
                std::memcpy(report + 3, piece, passLength);
                hr = m_usb->bWriteHidReport(report);
            } else {
                return ZECAM_E_INVALIDARG;
            }
        } else {
            hr = m_usb->VenReq({0, kReqOtaBlock, 0, static_cast<uint16_t>(at)}, piece, passLength, nullptr,
                               false);
        }
        if (hr < 0) return hr;
        SleepMs(kOtaPollMs);
        // A boot loader or a HID model is not asked for its busy state; the pause above is the
        // only pacing here.
        if (readPtr("bootloader", nullptr, 0) > 0 || m_model->hid) continue;
        const uint64_t start = NowMs();
        for (;;) {
            if (m_usb) {
                // Preset to busy and accepted only when exactly one byte arrived, so a failed or
                // short read keeps the loop polling instead of passing as finished.
                uint8_t busy = 0xFF;
                uint32_t n = 0;
                if (m_usb->VenReq({1, kReqOtaStatus, 0, 0}, &busy, 1, &n, false) >= 0 && n == 1 && busy == 0)
                    break;
            } else if (m_cam->bRwcFlash(Code(zone, kFlashBusy), 0, 0, nullptr) == 0) {
                break;
            }
            if (NowMs() - start > timeoutMs) return ZECAM_E_TIMEOUT;
            SleepMs(kOtaPollMs);
        }
    }
    return ZECAM_S_OK;
}

// A single poll that does not wait. On USB a failed request and a busy camera both give
// ZECAM_E_PENDING, so a polling caller needs its own time limit.
HRESULT BaseImpl::fw_Status(unsigned zone) {
    if (m_usb) {
        uint8_t busy = 0xFF;
        const HRESULT hr = m_usb->VenReq({1, kReqOtaStatus, 0, 0}, &busy, 1, nullptr, false);
        return hr < 0 || busy ? ZECAM_E_PENDING : ZECAM_S_OK;
    }
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bRwcFlash(Code(zone, kFlashBusy), 0, 0, nullptr);
}

// HID cameras get no request here, since ota_Hid opens their transfer with its start report.
HRESULT BaseImpl::fw_Start(uint8_t parameter) {
    if (!m_usb) return ZECAM_E_NOTIMPL;
    if (m_usb->m_isHid) return ZECAM_S_FALSE;
    return m_usb->VenReq({0, kReqOtaStart, 0, parameter}, nullptr, 0, nullptr, false);
}

HRESULT BaseImpl::fw_Reset() {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bDeviceReset();
}

HRESULT BaseImpl::fw_Reboot() {
    if (!m_usb) return ZECAM_E_NOTIMPL;
    SleepMs(30);
    return m_usb->VenReq({0, kReqReboot, 0, 0}, nullptr, 0, nullptr, false);
}

// The number of bytes read back, or 0 for any failure.
HRESULT BaseImpl::fw_Query(unsigned zone, void* buffer, unsigned length, unsigned address) {
    if (m_usb) {
        uint32_t n = 0;
        const HRESULT hr =
            m_usb->VenReq({1, kReqOtaQuery, 0, static_cast<uint16_t>(address)}, buffer, length, &n, false);
        // A count above the requested length is treated as a failure, so the result cannot exceed
        // the caller's buffer.
        return hr >= 0 && n <= length ? static_cast<HRESULT>(n) : 0;
    }
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    return m_cam->bRwcFlash(Code(zone, kFlashRead), address, length, static_cast<uint8_t*>(buffer));
}

// Length 0 is tested before the buffer, so it succeeds even with null. The first failed piece ends
// the call with its error, and the pieces before it have already been sent.
HRESULT BaseImpl::fw_Write(unsigned length, const void* buffer) {
    ZLOG_D("%s: %u", "fw_Write", length);
    if (!m_usb) return ZECAM_E_NOTIMPL;
    if (!length) return ZECAM_S_OK;
    if (!buffer) return ZECAM_E_POINTER;
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(buffer));
    for (uint32_t at = 0; at < length; at += kFwPiece) {
        const HRESULT hr = m_usb->VenReq({0, kReqStreamWrite, static_cast<uint16_t>(at), 0}, bytes + at,
                                         std::min(kFwPiece, length - at), nullptr, false);
        if (hr < 0) return hr;
    }
    return static_cast<HRESULT>(length);
}

// 150 bytes take requests at 0, 64 and 128, the last for 22 bytes. The offset is split, low 16
// bits in value and high 16 in index, so 0x12340 goes out as 0x2340 and 1. After a failure the
// buffer keeps the pieces read so far.
HRESULT BaseImpl::fw_Read(unsigned length, void* buffer) {
    ZLOG_D("%s: %u", "fw_Read", length);
    if (!m_usb) return ZECAM_E_NOTIMPL;
    if (!length) return ZECAM_S_OK;
    if (!buffer) return ZECAM_E_POINTER;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t at = 0; at < length; at += kFwPiece) {
        const HRESULT hr =
            m_usb->VenReq({1, kReqStreamRead, static_cast<uint16_t>(at), static_cast<uint16_t>(at >> 16)},
                          bytes + at, std::min(kFwPiece, length - at), nullptr, false);
        if (hr < 0) return hr;
    }
    return static_cast<HRESULT>(length);
}

HRESULT BaseImpl::fw_Program(int action, const void* image, OrbcamProgressCallback progress, void* ctx) {
    return fwProgramImage(action, image, FpgaImageDeclaredSize(image), progress, ctx);
}

HRESULT BaseImpl::fwProgramImage(int action, const void* image, size_t size, OrbcamProgressCallback progress,
                                 void* ctx) {
    if (!m_usb) return ZECAM_E_NOTIMPL;
    if (!image) return ZECAM_E_POINTER;
    JtagProgram engine(*m_usb);
    return engine.Run(action, static_cast<const uint8_t*>(image), size, progress, ctx);
}

} // namespace zecam
