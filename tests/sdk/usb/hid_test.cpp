// HID field reports through hidapi (libusb backend) against a simulated HID accessory.
#include "simfixture.h"
#include "tests/sdk/support/waitfor.h"
#include "usb/hidreply.h"

#include <chrono>
#include <functional>
#include <hidapi/hidapi.h>
#include <thread>

namespace zecam::test {
namespace {

using sim::HidAccessory;

class HidTest : public HidSimTest {
protected:
    void SetUp() override {
        HidSimTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        usb->m_openResult = 0;
    }
};

TEST_F(HidTest, OpensWithoutRequests) {
    EXPECT_TRUE(usb->IsOpen());
    EXPECT_EQ(usb->request().revision(), 0);
    EXPECT_EQ(usb->request().key(), 0);
    EXPECT_EQ(usb->VenReq({0, 0x30, 0, 0}, nullptr, 0, nullptr, true), ZECAM_E_NOTIMPL);
    EXPECT_EQ(usb->bWriteReg(1, 1), ZECAM_E_NOTIMPL);
}

TEST_F(HidTest, WriteFieldReports) {
    std::vector<uint8_t> data(60);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(usb->bWriteHid(0xFF02, data.data(), 60), ZECAM_S_OK);
    EXPECT_EQ(usb->bWriteHid(0xFF02, data.data(), 61), ZECAM_E_INVALIDARG);
    EXPECT_EQ(accessory->field(0xFF02), data);
    const auto out = accessory->outputs();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].bytes.size(), 64u);
    EXPECT_EQ(out[0].bytes[0], 1);    // report id
    EXPECT_EQ(out[0].bytes[1], 0x0D); // write a field
    EXPECT_EQ(out[0].bytes[2], 0xFF);
    EXPECT_EQ(out[0].bytes[3], 0x02);

    EXPECT_EQ(CUsb::bWriteHidCmd(usb->m_hid, 0x0102, 0xA0B1), ZECAM_S_OK);
    EXPECT_EQ(accessory->field(0x0102)[0], 0xA0);
    EXPECT_EQ(accessory->field(0x0102)[1], 0xB1);
    EXPECT_EQ(accessory->field(0x0102)[2], 0);            // zero-filled
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{16, 16})); // a pause after each whole report
    EXPECT_EQ(CUsb::bWriteHidCmd(nullptr, 1, 1), ZECAM_E_UNEXPECTED);
}

TEST_F(HidTest, ReadFieldReports) {
    accessory->setField(0xFF01, {'1', '.', '2', '.', '3', 0});
    uint8_t answer[64] = {};
    EXPECT_EQ(usb->bReadHid(0xFF01, answer), 64);
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(answer[1], 0x0C);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer + 4), "1.2.3");
    EXPECT_TRUE(Sleeps().empty()); // the read follows its request at once
}

TEST_F(HidTest, ReadWithoutAnswerTimesOut) {
    accessory->answerReads(false);
    uint8_t answer[64];
    // That the read waits for a late answer rather than giving up at once is shown by the late unit's
    // read below, which is answered after the time a quiet host would wait.
    EXPECT_EQ(usb->bReadHid(0xFF01, answer), ZECAM_E_TIMEOUT);
}

// A unit that is only late is waited for, by every kind of HID request: one that takes no report for
// longer than hidapi offers one (1000 ms; the report is withdrawn untaken and must be offered again),
// and one that answers a read later than a quiet host would wait. Each report lands exactly once.
TEST_F(HidTest, ALateUnitIsWaitedForByEveryRequest) {
    using std::chrono::milliseconds;
    const std::vector<uint8_t> data = {0x11, 0x22, 0x33};
    const struct {
        const char* request;
        std::function<HRESULT(CUsb&)> send;
        uint16_t field; // written, or read back
    } requests[] = {
        {"field write", [&](CUsb& u) { return u.bWriteHid(0x0201, data.data(), 3); }, 0x0201},
        {"command", [](CUsb& u) { return CUsb::bWriteHidCmd(u.m_hid, 0x0202, 0x1122); }, 0x0202},
        {"whole report",
         [](CUsb& u) {
             uint8_t report[kHidReportSize] = {1, 0x0D, 0x02, 0x03, 0x11, 0x22};
             return u.bWriteHidReport(report);
         },
         0x0203},
        {"read",
         [](CUsb& u) {
             uint8_t answer[kHidReportSize] = {};
             const int n = u.bReadHid(0x0204, answer);
             if (n < 0) return static_cast<HRESULT>(n);
             return n == 64 && answer[2] == 0x02 && answer[3] == 0x04 && answer[4] == 0x11 ? ZECAM_S_OK
                                                                                           : ZECAM_E_FAIL;
         },
         0x0204},
    };
    const struct {
        const char* lateness;
        milliseconds busy;   // the unit takes no report for this long, from the request on
        milliseconds answer; // each answer comes this long after its request
    } lateness[] = {
        {"takes the report 2.5 s late", milliseconds(2500), milliseconds(0)},
        {"answers 600 ms late", milliseconds(0), milliseconds(600)},
    };
    accessory->setField(0x0204, {0x11, 0x22});
    for (const auto& late : lateness) {
        for (const auto& r : requests) {
            SCOPED_TRACE(std::string(r.request) + ", " + late.lateness);
            accessory->clearOutputs();
            accessory->answerLate(late.answer);
            accessory->busyFor(late.busy);
            const unsigned withdrawnBefore = accessory->withdrawnOutputs();
            EXPECT_EQ(r.send(*usb), ZECAM_S_OK);
            const auto out = accessory->outputs();
            EXPECT_EQ(out.size(), 1u); // taken once
            if (out.size() != 1) continue;
            EXPECT_EQ(out[0].bytes[2] << 8 | out[0].bytes[3], r.field);
            if (late.busy.count()) {
                EXPECT_GT(accessory->withdrawnOutputs(), withdrawnBefore);
            }
            if (r.field != 0x0204) {
                EXPECT_EQ(accessory->field(r.field)[1], 0x22);
            }
        }
    }
    accessory->answerLate(milliseconds(0));
}

// A unit that never takes the report: the write is offered again for a bounded time, then fails.
TEST_F(HidTest, AUnitThatTakesNoReportFailsTheWrite) {
    accessory->busyFor(std::chrono::minutes(10));
    uint8_t byte = 1;
    EXPECT_EQ(usb->bWriteHid(0x0001, &byte, 1), ZECAM_E_GEN_FAILURE);
    EXPECT_TRUE(accessory->outputs().empty());
    EXPECT_GE(accessory->withdrawnOutputs(), 2u); // offered more than once
    accessory->busyFor(std::chrono::milliseconds(0));
}

TEST_F(HidTest, StaleReportComesBackAtOnce) {
    accessory->answerReads(false);
    std::vector<uint8_t> stale(64, 0);
    stale[0] = 1;
    stale[4] = 0x5A;
    accessory->queueInput(stale);
    // hidapi's read thread takes it first.
    ASSERT_TRUE(testsupport::WaitFor([&] { return accessory->inputsPending() == 0; }));
    uint8_t answer[64] = {};
    // The accessory answers nothing, so only the queued report can end the read before its time-out.
    EXPECT_EQ(usb->bReadHid(0xFF01, answer), 64);
    EXPECT_EQ(answer[4], 0x5A);
    EXPECT_TRUE(Sleeps().empty()); // no pacing before the read either
    // The request still went out, and the next read, with nothing queued, waits for its time-out.
    ASSERT_EQ(accessory->outputs().size(), 1u);
    EXPECT_EQ(accessory->outputs()[0].bytes[1], 0x0C);
    EXPECT_EQ(usb->bReadHid(0xFF01, answer), ZECAM_E_TIMEOUT);
}

TEST_F(HidTest, UnpluggedDeviceFailsWrites) {
    bus->unplug(accessory);
    uint8_t byte = 1;
    HRESULT hr = ZECAM_S_OK;
    for (int i = 0; i < 20 && hr == ZECAM_S_OK; ++i) hr = usb->bWriteHid(0x0001, &byte, 1);
    EXPECT_EQ(hr, ZECAM_E_GEN_FAILURE);
}

} // namespace
} // namespace zecam::test
