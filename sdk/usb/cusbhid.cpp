// CUsb: HID field reports.
#include "usb/cusb.h"
#include "usb/hidreply.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "api/core/usberror.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <hidapi/hidapi.h>

namespace zecam {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint8_t kReportId = 1;
constexpr uint8_t kHidWriteField = 0x0D;
constexpr uint8_t kHidReadField = 0x0C;
constexpr unsigned kHidHeader = 4;    // report id, command, field id high and low
constexpr uint32_t kHidPacingMs = 16; // after a whole report, before the next command
// hidapi offers an output report for 1000 ms, then withdraws it (the device has not taken it) and fails.
// A unit busy with its flash, or a host too loaded to run its side of the transfer in time, is late, not
// gone: a report withdrawn so is offered again until kHidWritePatience has passed since the first
// offer. A failure that comes sooner than hidapi's time-out is the device's own (gone, stalled) and
// final.
constexpr auto kHidWriteTimeout = std::chrono::milliseconds(1000);
constexpr auto kHidWritePatience = std::chrono::milliseconds(5000);

HRESULT SendReport(hid_device* device, const uint8_t* report, bool pace) {
    if (!device) return ZECAM_E_UNEXPECTED;
    const Clock::time_point first = Clock::now();
    int r;
    for (;;) {
        const Clock::time_point offered = Clock::now();
        r = hid_write(device, report, kHidReportSize);
        if (r >= 0) break;
        const Clock::time_point now = Clock::now();
        if (now - offered < kHidWriteTimeout || now - first >= kHidWritePatience) {
            ZLOG_E("%s: id=%hhu", "bWriteHid", report[0]);
            return ZECAM_E_GEN_FAILURE;
        }
        ZLOG_D("%s: id=%hhu, not taken, offered again", "bWriteHid", report[0]);
    }
    if (r != static_cast<int>(kHidReportSize)) return ZECAM_E_GEN_FAILURE;
    if (pace) SleepMs(kHidPacingMs);
    return ZECAM_S_OK;
}
} // namespace

HRESULT CUsb::WriteHidReport(const uint8_t* report) {
    return SendReport(m_hid, report, true);
}

HRESULT CUsb::bWriteHidReport(const uint8_t report[kHidReportSize]) {
    return SendReport(m_hid, report, false);
}

HRESULT CUsb::bWriteHid(uint16_t field, const uint8_t* data, unsigned length) {
    if (length + kHidHeader > kHidReportSize) return ZECAM_E_INVALIDARG;
    if (!data && length) return ZECAM_E_POINTER;
    uint8_t report[kHidReportSize] = {kReportId, kHidWriteField, static_cast<uint8_t>(field >> 8),
                                      static_cast<uint8_t>(field)};
    if (length) std::memcpy(report + kHidHeader, data, length);
    return WriteHidReport(report);
}

HRESULT CUsb::bWriteHidCmd(hid_device* device, uint16_t field, uint16_t value) {
    const uint8_t report[kHidReportSize] = {kReportId,
                                            kHidWriteField,
                                            static_cast<uint8_t>(field >> 8),
                                            static_cast<uint8_t>(field),
                                            static_cast<uint8_t>(value >> 8),
                                            static_cast<uint8_t>(value)};
    return SendReport(device, report, true);
}

int CUsb::bReadHid(uint16_t field, uint8_t out[kHidReportSize]) {
    const uint8_t request[kHidReportSize] = {kReportId, kHidReadField, static_cast<uint8_t>(field >> 8),
                                             static_cast<uint8_t>(field)};
    // The read request is not paced: its answer is awaited at once.
    HRESULT hr = SendReport(m_hid, request, false);
    if (hr < 0) return hr;
    // A report queued before this call (a stale answer) comes back at once.
    uint8_t answer[kHidReportSize];
    errno = 0;
    int r = hid_read_timeout(m_hid, answer, sizeof answer, kHidReplyMs);
    if (r == 0) {
        ZLOG_E("%s: timeout", "bReadHid");
        return ZECAM_E_TIMEOUT;
    }
    if (r < 0) {
        const int error = errno;
        ZLOG_E("%s: errno = %d", "bReadHid", error);
        return ErrnoToHresult(error);
    }
    const int n = r > static_cast<int>(kHidReportSize) ? static_cast<int>(kHidReportSize) : r;
    if (out) std::memcpy(out, answer, n);
    return n;
}

} // namespace zecam
