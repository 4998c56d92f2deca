/*
 * Simulates a HID device whose host traffic ends up either as stored state or as queued replies.
 * Output reports arrive through onOut or a SET_REPORT control request, and both go to output,
 * which logs them and then sorts them into firmware transfer, FPGA instruction, field write or
 * field read. Replies go through answer into m_inputs, which inReady, inReadyAt and fillIn hand to
 * the host in order. Tests reach the same fields, features and queue through public methods that
 * take m_lock.
 */
#include "sim/usb/hidaccessory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zecam::sim {

namespace {
constexpr uint32_t kReport = 64;
constexpr uint8_t kReportId = 1;
constexpr uint8_t kProgrammingReport = 0x10;
enum : uint8_t { kTransferStart = 0, kTransferData = 1, kTransferEnd = 2 };
constexpr uint16_t kVersionField = 0xFF01;
constexpr size_t kVersionText = 16;
} // namespace

HidAccessory::HidAccessory(uint16_t vendorId, uint16_t productId) : SimDevice(vendorId, productId, 0x0100) {
    // Full speed, where an interrupt packet holds at most 64 bytes, so one report of kReport bytes
    // fits one packet.
    speedMbps = 12;
    product = "Simulated accessory";
}

// The count 0x3F (63) excludes the report id byte; with it a report is kReport bytes long. A
// change of size has to be made in both places.
const std::vector<uint8_t>& HidAccessory::ReportDescriptor() {
    // Vendor page; report 1 with 63 bytes of input, output and feature data.
    static const std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01,
                                           0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
                                           0x09, 0x01, 0x81, 0x02, 0x95, 0x3F, 0x09, 0x01, 0x91,
                                           0x02, 0x95, 0x3F, 0x09, 0x01, 0xB1, 0x02, 0xC0};
    return d;
}

// The total length 41 is the sum of the five descriptors, 9 + 9 + 9 + 7 + 7, and must follow any
// change to them. The report descriptor's length n is sent as a low byte with a fixed high byte of
// 0, so it has to stay below 256.
std::vector<uint8_t> HidAccessory::configDescriptor() const {
    const auto n = static_cast<uint8_t>(ReportDescriptor().size());
    return {9, 2,    41,   0,    1,       1, 0,    0x80, 50, // configuration
            9, 4,    0,    0,    2,       3, 0,    0,    0,  // interface 0, HID
            9, 0x21, 0x11, 0x01, 0,       1, 0x22, n,    0,  // HID descriptor
            7, 5,    0x81, 3,    kReport, 0, 1,              // interrupt IN 1
            7, 5,    0x02, 3,    kReport, 0, 1};             // interrupt OUT 2
}

void HidAccessory::setField(uint16_t id, const std::vector<uint8_t>& data) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fields[id] = data;
}

std::vector<uint8_t> HidAccessory::field(uint16_t id) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_fields.find(id);
    return it == m_fields.end() ? std::vector<uint8_t>{} : it->second;
}

void HidAccessory::queueInput(const std::vector<uint8_t>& report) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_inputs.push_back({report, Clock::now()});
    }
    // Called once the guard's scope has ended, so this function no longer holds its lock on m_lock
    // here.
    inArrived();
}

size_t HidAccessory::inputsPending() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_inputs.size();
}

void HidAccessory::answerReads(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_answerReads = on;
}

void HidAccessory::answerLate(std::chrono::milliseconds delay) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_answerDelay = delay;
}

void HidAccessory::busyFor(std::chrono::milliseconds span, ReportTest startsAfter) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_busySpan = span;
        m_busyStart = std::move(startsAfter);
        // With a start test the end is set to the clock's epoch, so output reports are still taken
        // until output sees the matching one and sets the real end.
        m_busyUntil = m_busyStart ? Clock::time_point{} : Clock::now() + span;
    }
    inArrived(); // a reap held for a report that was ready looks again
}

unsigned HidAccessory::withdrawnOutputs() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_withdrawn;
}

// The delay is fixed when the answer is queued, so a later answerLate leaves waiting answers
// alone. Takes no lock itself.
void HidAccessory::answer(std::vector<uint8_t> report) {
    m_inputs.push_back({std::move(report), Clock::now() + m_answerDelay});
}

std::vector<HidReport> HidAccessory::outputs() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_outputs;
}

void HidAccessory::clearOutputs() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_outputs.clear();
}

std::vector<uint8_t> HidAccessory::feature(uint8_t reportId) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_features.find(reportId);
    return it == m_features.end() ? std::vector<uint8_t>{} : it->second;
}

void HidAccessory::setFeature(uint8_t reportId, const std::vector<uint8_t>& report) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_features[reportId] = report;
}

std::vector<uint8_t> HidAccessory::firmware() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_firmware;
}

void HidAccessory::output(const uint8_t* report, uint32_t length) {
    // Logged before anything is decoded, so malformed and unanswered reports show in outputs()
    // too.
    m_outputs.push_back({std::vector<uint8_t>(report, report + length), std::chrono::steady_clock::now()});
    if (m_busyStart && m_busyStart(m_outputs.back().bytes)) {
        // Cleared so that one busyFor gives one busy span. The report that starts the span is
        // still handled below.
        m_busyStart = nullptr;
        m_busyUntil = Clock::now() + m_busySpan;
    }
    // Tested before the transfer branch, so a second start report in mid-transfer drops the bytes
    // received so far and begins again. Size bytes 00 01 00 00 give 65536.
    if (length >= 6 && report[0] == kProgrammingReport && report[1] == kTransferStart) {
        m_transfer = true;
        m_transferSize =
            uint32_t(report[2]) << 24 | uint32_t(report[3]) << 16 | uint32_t(report[4]) << 8 | report[5];
        m_received.clear();
        return;
    }
    // Data reports and FPGA instructions can both have 1 in the second byte; only m_transfer tells
    // them apart. Until the end report, every report with this id that is not a new start stops
    // here and never reaches the FPGA.
    if (m_transfer && length >= 2 && report[0] == kProgrammingReport) {
        if (report[1] == kTransferData && length >= 3) {
            // The length byte is limited to what the report really carries: a claim of 200 in a
            // 64-byte report adds 61 bytes.
            const uint32_t n = std::min<uint32_t>(report[2], length - 3);
            m_received.insert(m_received.end(), report + 3, report + 3 + n);
        } else if (report[1] == kTransferEnd) {
            m_transfer = false;
            // An image of any other size than announced is dropped, and the previous firmware and
            // version field stay.
            if (m_received.size() == m_transferSize) {
                m_firmware = m_received;
                // The version text ends at the first zero byte, after 16 bytes or at the image's
                // end, whichever comes first.
                size_t n = 0;
                while (n < kVersionText && n < m_firmware.size() && m_firmware[n]) ++n;
                m_fields[kVersionField].assign(m_firmware.begin(), m_firmware.begin() + n);
            }
        }
        return;
    }
    if (length >= 4 && report[0] == kProgrammingReport) {
        const uint32_t n = std::min<uint32_t>(report[2], length - 3);
        m_fpga.instruction(report + 3, n);
        std::vector<uint8_t> answer(kReport, 0);
        answer[0] = kProgrammingReport;
        m_fpga.result(answer.data() + 1, static_cast<uint32_t>(kReport - 1));
        this->answer(std::move(answer));
        return;
    }
    if (length < 4 || report[0] != kReportId) return;
    const uint16_t id = static_cast<uint16_t>(report[2] << 8 | report[3]);
    if (report[1] == 0x0D) {
        // Everything after the id is stored, padding included: a 64-byte report makes a 60-byte
        // field.
        m_fields[id].assign(report + 4, report + length);
        onFieldWrite(id);
    } else if (report[1] == 0x0C && m_answerReads) {
        std::vector<uint8_t> answer(kReport, 0);
        std::memcpy(answer.data(), report, 4);
        // A field never written is created empty here and answers zeros. A field longer than 60
        // bytes is cut to fit behind the four echoed bytes.
        const std::vector<uint8_t>& f = m_fields[id];
        std::copy_n(f.begin(), std::min<size_t>(f.size(), kReport - 4), answer.begin() + 4);
        this->answer(std::move(answer));
    }
}

UrbResult HidAccessory::onControl(const SetupPacket& setup, uint8_t* data) {
    if (setup.requestType == 0x81 && setup.request == 6 && (setup.value >> 8) == 0x22) { // report descriptor
        const auto& d = ReportDescriptor();
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(d.size()), setup.length);
        std::memcpy(data, d.data(), n);
        return {0, n};
    }
    if (setup.requestType == 0xA1 && setup.request == 0x01) { // GET_REPORT
        const uint8_t id = setup.value & 0xFF;
        std::memset(data, 0, setup.length);
        if (setup.length) data[0] = id;
        // Features are kept without their id byte: SET_REPORT strips it and this puts it back in
        // front. The rest of the requested length stays zero, as does the whole body for an
        // unknown id.
        const auto& f = m_features[id];
        if (setup.length > 1) std::copy_n(f.begin(), std::min<size_t>(f.size(), setup.length - 1u), data + 1);
        return {0, setup.length};
    }
    if (setup.requestType == 0x21 && setup.request == 0x09) { // SET_REPORT
        const uint8_t type = setup.value >> 8;
        const uint8_t id = setup.value & 0xFF;
        // Report type 3 is a feature and 2 an output report; another type is acknowledged without
        // effect.
        if (type == 3 && setup.length) m_features[id].assign(data + 1, data + setup.length);
        if (type == 2) output(data, setup.length);
        return {0, setup.length};
    }
    if (setup.requestType == 0x21 && setup.request == 0x0A) return {0, 0}; // SET_IDLE
    return {-EPIPE, 0};
}

bool HidAccessory::inReady(uint8_t) {
    // Only the front report's due time counts, which keeps the order: with an answer due in 200 ms
    // at the front, a report from queueInput behind it waits those 200 ms as well.
    return !m_inputs.empty() && m_inputs.front().due <= Clock::now();
}

std::chrono::steady_clock::time_point HidAccessory::inReadyAt(uint8_t) {
    return m_inputs.empty() ? Clock::time_point::max() : m_inputs.front().due;
}

UrbResult HidAccessory::fillIn(uint8_t, uint8_t* buffer, uint32_t length) {
    if (m_inputs.empty()) return {-EPIPE, 0};
    std::vector<uint8_t> report = std::move(m_inputs.front().bytes);
    // The report leaves the queue whole, so what does not fit a shorter transfer is lost rather
    // than sent next.
    m_inputs.pop_front();
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(report.size()));
    std::memcpy(buffer, report.data(), n);
    return {0, n};
}

bool HidAccessory::outReady(uint8_t) {
    return Clock::now() >= m_busyUntil;
}

std::chrono::steady_clock::time_point HidAccessory::outReadyAt(uint8_t) {
    return m_busyUntil;
}

void HidAccessory::onCancel(uint8_t endpoint) {
    // Bit 7 of the address marks an IN endpoint; cancelled reads are not counted.
    if (!(endpoint & 0x80)) ++m_withdrawn;
}

UrbResult HidAccessory::onOut(uint8_t, const uint8_t* data, uint32_t length) {
    if (data) output(data, length);
    return {0, length};
}

} // namespace zecam::sim
