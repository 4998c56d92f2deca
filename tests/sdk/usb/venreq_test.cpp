// The vendor request layer against the simulated camera firmware.
#include "simfixture.h"

#include "models/ccmos.h"
#include "tests/sdk/support/waitfor.h"
#include "usb/requestkey.h"
#include "usb/vendorrequest.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;
using sim::Fault;
using sim::FaultKind;

// Sends vendor requests through the transport and compares what the caller gets back with what the
// firmware saw. Register calls turn their address and value into keyed words, choose the form of
// the write from the revision and model flags, and end in VenReq, which maps the libusb result to
// an HRESULT and may count a device failure. The firmware's log keeps the raw words next to the
// restored ones, so a test can check either side. Faults set on the camera before a call decide
// how a request ends, and the recorded waits show the pauses in between.
class VenReqTest : public SimTest {};

TEST_F(VenReqTest, KeyedWordsRoundTrip) {
    auto bus2 = bus.get();
    CameraFirmware* a = bus2->addCamera("RVA01");
    CameraFirmware* b = bus2->addCamera("RVA01");
    const Model model = CameraModel();
    auto usbA = Open(a, &model);
    auto usbB = Open(b, &model);
    // The comparisons of wire words below mean nothing if both cameras share a key, so the test
    // stops here in that case.
    ASSERT_NE(usbA->request().key(), usbB->request().key()); // same model, different bus address

    ASSERT_EQ(usbA->bWriteReg(0x1234, 0xABCD), ZECAM_S_OK);
    ASSERT_EQ(usbB->bWriteReg(0x1234, 0xABCD), ZECAM_S_OK);
    EXPECT_EQ(a->reg(0x1234), 0xABCD); // the firmware restored both words
    EXPECT_EQ(b->reg(0x1234), 0xABCD);
    // In a log entry wValue and wIndex are the words as sent, while value and index are what the
    // firmware restored from them.
    const auto wa = a->requests(kReqRegWrite).back();
    const auto wb = b->requests(kReqRegWrite).back();
    EXPECT_NE(wa.wIndex, 0x1234); // never plain on the wire
    EXPECT_NE(wa.wValue, 0xABCD);
    EXPECT_NE(wa.wIndex, wb.wIndex); // two keys, two words
    EXPECT_NE(wa.wValue, wb.wValue);

    // A keyed 0 travels as the mask of the key.
    uint16_t v = 0;
    ASSERT_EQ(usbA->UsbReadReg(0x1234, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0xABCD);
    const auto reads = a->requests(kReqRegRead);
    ASSERT_EQ(reads.size(), 2u); // sent twice
    EXPECT_EQ(reads[0].wValue, RequestMask(usbA->request().key()));
    EXPECT_EQ(reads[0].index, 0x1234);
    // The only wait in the whole test is 1 ms, and it belongs to the register read with its two
    // requests.
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{1});

    // Key 0 (a transport whose open did not agree a key) sends the mask of key 0.
    usbA->request().setKey(0);
    usbA->bWriteReg(0x0001, 0);
    EXPECT_EQ(a->requests(kReqRegWrite).back().wValue, RequestMask(0));
}

TEST_F(VenReqTest, RegisterReadIsBigEndianSecondAnswer) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    cam->setReg(0xFFFF, 0x1234);
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    uint16_t v = 0x5555;
    // 0xFFFF is a readable register here, although the same number marks a pause inside a register
    // list.
    EXPECT_EQ(usb->bReadReg(0xFFFF, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x1234);
    // A failing read leaves the value alone.
    cam->setControlFault(kReqRegRead, {FaultKind::Stall, 0, -1, 1});
    v = 0x5555;
    EXPECT_EQ(usb->UsbReadReg(0xFFFF, &v), ZECAM_E_FAIL);
    EXPECT_EQ(v, 0x5555);
}

TEST_F(VenReqTest, StatusRuleMatrix) {
    struct Case {
        uint16_t revision;
        uint64_t flags;
        bool statusByte;
    };
    // The status byte is used only when the revision is below 0x0100 and neither flag bit 58 nor
    // bit 59 is set. Either bit turns it off for revision 0x0001, and 0x00FF without flags still
    // has it.
    const Case cases[] = {
        {0x00FF, 0, true},           {0x0100, 0, false},          {0x0001, 1ull << 58, false},
        {0x0001, 1ull << 59, false}, {0x0200, 1ull << 58, false}, {0x0000, 0, true},
    };
    for (const Case& c : cases) {
        CameraConfig config;
        config.revision = c.revision;
        config.modelFlags = c.flags;
        CameraFirmware* cam = bus->addCamera(config);
        // The same flags go to the model row and to the camera's configuration, so both sides
        // reach the same decision. The next test shows what happens when they differ.
        const Model model = CameraModel(0x81041449 | c.flags);
        auto usb = Open(cam, &model, 0);
        EXPECT_EQ(usb->UsesStatusByte(), c.statusByte);
        EXPECT_EQ(cam->usesStatusByte(), c.statusByte);
        const uint16_t list[] = {0x0100, 1};
        const uint16_t sensor[] = {0x3000, 2};
        EXPECT_EQ(usb->bWriteReg(0x0200, 7), ZECAM_S_OK);
        EXPECT_EQ(usb->bWriteRegList(list, 2), ZECAM_S_OK);
        EXPECT_EQ(usb->bWriteSensorList(sensor, 2), ZECAM_S_OK);
        EXPECT_EQ(usb->WriteKeyed(kReqFpgaWrite, 0x0300, 9), ZECAM_S_OK);
        EXPECT_EQ(usb->WriteKeyed(kReqFlush, 0, 0), ZECAM_S_OK);
        for (const auto& r : cam->requests()) {
            // The requests that start a session or a legacy camera do not follow this rule, so
            // they are left out of the comparison.
            if (r.request == kReqOpenSession || r.request == kReqLegacyInit) continue;
            // With the status byte a write travels as a one-byte read, whose answer carries the
            // result. Without it, it is an outgoing request with no data stage.
            EXPECT_EQ(r.in(), c.statusByte) << int(r.request) << " rev " << c.revision;
            EXPECT_EQ(r.length, c.statusByte ? 1 : 0) << int(r.request);
        }
        EXPECT_EQ(cam->reg(0x0200), 7);
        EXPECT_EQ(cam->reg(0x0100), 1);
        EXPECT_EQ(cam->sensorReg(0x3000), 2);
        EXPECT_EQ(cam->fpgaReg(0x0300), 9);
    }
}

TEST_F(VenReqTest, WrongWriteFormIsRefusedByTheCamera) {
    CameraConfig config;
    config.revision = 0x00FF; // old firmware wants the status stage
    CameraFirmware* cam = bus->addCamera(config);
    const Model model = CameraModel(0x81041449 | (1ull << 58)); // the row claims the new form
    auto usb = Open(cam, &model, 0);
    EXPECT_EQ(usb->bWriteReg(0x0200, 7), ZECAM_E_FAIL); // stalled
    // The register still holds 0, which shows that the refused write had no effect.
    EXPECT_EQ(cam->reg(0x0200), 0);
}

TEST_F(VenReqTest, CcmosWritesWithItsOwnRequest) {
    CameraFirmware* cam = bus->addCamera("RVB01");
    const Model model = CameraModel(0x80000009);
    CCmos usb(&resIndex, 2, &model, nullptr, UsbId(*cam).c_str(), 4, 0);
    ASSERT_EQ(usb.bOpenUSB(1), ZECAM_S_OK);
    EXPECT_EQ(usb.GetRegReadRequest(), 0x0A);
    EXPECT_EQ(usb.GetRegWriteRequest(), 0x0B);
    // The write has to arrive through request 0x0B, the code GetRegWriteRequest reports, for the
    // firmware to store it in its register file.
    EXPECT_EQ(usb.CmosWriteReg(0x0009, 0x0444), ZECAM_S_OK);
    EXPECT_EQ(cam->reg(0x0009), 0x0444);
}

TEST_F(VenReqTest, SensorPorts) {
    CameraFirmware* cam = bus->addCamera("RVA08");
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    EXPECT_EQ(usb->WriteSensorPort8(0x3A05, 0x7F), ZECAM_S_OK);
    // An 8-bit port write fits in one request: the high address byte selects the register, 0x1000
    // + 0x3A, and the low byte travels above the data, 0x05 and 0x7F making 0x057F.
    EXPECT_EQ(cam->reg(0x103A), 0x057F);
    EXPECT_EQ(usb->WriteSensorPort16(0x3A05, 0x1234), ZECAM_S_OK);
    // The 16-bit form needs two requests, one register for each address byte: 0x1000 + 0x05 and
    // 0x1100 + 0x3A.
    EXPECT_EQ(cam->reg(0x1005), 0x1234);
    EXPECT_EQ(cam->reg(0x113A), 0x1234);
    cam->setControlFault(kReqRegWrite, {FaultKind::Stall, 0, 1, 0});
    cam->clearRequests();
    EXPECT_EQ(usb->WriteSensorPort16(0x0102, 1), ZECAM_E_FAIL);
    EXPECT_EQ(cam->requests().size(), 1u); // stops after a failed first request
}

TEST_F(VenReqTest, RegisterListPausesYieldsAndStopsAtFirstFailure) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    cam->clearRequests();
    // The list is made of address and value pairs, and 0xFFFF in the address place makes the value
    // a wait in milliseconds. Eleven words give five pairs, three writes and two waits, and the
    // trailing 0x0013 is dropped.
    const uint16_t list[] = {0x0010, 1, 0xFFFF, 0, 0xFFFF, 20, 0x0011, 2, 0x0012, 3, 0x0013};
    EXPECT_EQ(usb->bWriteRegList(list, 11), ZECAM_S_OK); // the odd last word is no pair
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{0, 20})); // one yield, one 20 ms pause
    auto writes = cam->requests(kReqRegWrite);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(cam->reg(0x0012), 3);
    EXPECT_EQ(cam->reg(0x0013), 0);

    const uint16_t pauseOnly[] = {0xFFFF, 0};
    cam->clearRequests();
    EXPECT_EQ(usb->bWriteRegList(pauseOnly, 2), ZECAM_S_OK);
    EXPECT_TRUE(cam->requests().empty());

    cam->setControlFault(kReqRegWrite, {FaultKind::Stall, 0, -1, 1}); // the second write stalls
    cam->clearRequests();
    const uint16_t failing[] = {0x0020, 1, 0x0021, 2, 0x0022, 3};
    EXPECT_EQ(usb->bWriteRegList(failing, 6), ZECAM_E_FAIL);
    writes = cam->requests(kReqRegWrite);
    // The stalled write is logged too, so two entries mean that the pair for 0x0022 was never
    // sent. The writes before the failure are not undone.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].status, -EPIPE);
    EXPECT_EQ(cam->reg(0x0022), 0);
}

TEST_F(VenReqTest, TransportErrorsAndTheFailureCounter) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    struct Case {
        Fault fault;
        HRESULT hr;
        bool counted;
    };
    const Case cases[] = {
        {{FaultKind::Stall, 0, 1, 0}, ZECAM_E_FAIL, false},                 // -9 pipe
        {{FaultKind::UrbStatus, -EOVERFLOW, 1, 0}, ZECAM_E_FAIL, false},    // -8 overflow
        {{FaultKind::UrbStatus, -EPROTO, 1, 0}, ZECAM_E_GEN_FAILURE, true}, // -1 I/O
        {{FaultKind::UrbStatus, -ENODEV, 1, 0}, ZECAM_E_GEN_FAILURE, true}, // -4 no device
    };
    for (const Case& c : cases) {
        // Each fault is tried with counting off and on. The counter moves only if the caller asked
        // for it and the error is a device failure, so a stall leaves it alone in both rounds.
        for (bool count : {false, true}) {
            cam->setControlFault(0x92, c.fault);
            const uint32_t before = usb->request().deviceFailures();
            // 99 is a marker that the call must leave in place when it fails.
            uint32_t n = 99;
            EXPECT_EQ(usb->VenReq({0, 0x92, 5, 0}, nullptr, 0, &n, count), c.hr);
            EXPECT_EQ(n, 99u); // no byte count on failure
            EXPECT_EQ(usb->request().deviceFailures() - before, (count && c.counted) ? 1u : 0u);
        }
    }
    cam->clearFaults();
    EXPECT_EQ(usb->bDeviceReset(), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(kReqDeviceReset).size(), 1u);
}

TEST_F(VenReqTest, TimeOutIsADeviceFailure) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    // A held request gets no answer at all, so only the host's own time-out can end the call.
    cam->setControlFault(kReqDeviceReset, {FaultKind::Hold, 0, -1, 0});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb->bDeviceReset(), ZECAM_E_GEN_FAILURE); // counted: bDeviceReset asks for it
    const auto waited = std::chrono::steady_clock::now() - start;
    // The bound sits a little under the 2 s time-out, so small timing differences do not fail the
    // test.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_EQ(usb->request().deviceFailures(), 1u);
    cam->clearFaults();
    EXPECT_EQ(usb->bDeviceReset(), ZECAM_S_OK); // the device still answers
}

TEST_F(VenReqTest, UnplugDuringARequest) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    cam->setControlFault(kReqRegWrite, {FaultKind::Hold, 0, -1, 0});
    // bWriteReg blocks until the request ends, so it runs on its own thread while this one pulls
    // the plug.
    auto pending = std::async(std::launch::async, [&] { return usb->bWriteReg(0x0100, 1); });
    // The camera holds the request: the unplug comes while the call waits for its answer (its
    // time-out is 2 s; an unplug that came first would fail the request the same way).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    bus->unplug(cam);
    // The wait is bounded so that a call that never returns shows up as a failure here, before
    // get() could block on it.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30) * testsupport::WaitScale()),
              std::future_status::ready)
        << "hung";
    EXPECT_EQ(pending.get(), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(usb->bWriteReg(0x0100, 1), ZECAM_E_GEN_FAILURE);
    // Both the interrupted write and the one tried after the unplug count, one each.
    EXPECT_EQ(usb->request().deviceFailures(), 2u);
    // Closing and releasing the handle must also work when the device is already gone.
    usb->CloseUSB();
    usb->DelHandle();
}

// Answers the heartbeat read with an empty data stage.
class EmptyAnswer : public CameraFirmware {
public:
    using CameraFirmware::CameraFirmware;

protected:
    bool onVendorRequest(const sim::FwRequest& call, uint8_t*, sim::UrbResult& reply) override {
        // Returning false leaves every other request to the normal firmware, which is how 0x2B
        // still gets its two bytes in the test below.
        if (call.request != 0x93) return false;
        reply = {0, 0};
        return true;
    }
};

TEST_F(VenReqTest, EmptyDataStageStillSucceeds) {
    auto* cam = bus->add(std::make_unique<EmptyAnswer>(CameraConfig{}));
    ASSERT_NE(cam, nullptr);
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    uint8_t data[2] = {0xAA, 0xAA};
    uint32_t n = 99;
    EXPECT_EQ(usb->VenReq({1, 0x93, 0, 0}, data, 2, &n, false), ZECAM_S_OK);
    // A read that brings no data is still a success, so a caller that needs the bytes has to look
    // at the count and not only at the result.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(usb->VenReq({1, 0x2B, 0, 0}, data, 2, &n, false), ZECAM_S_OK);
    EXPECT_EQ(n, 2u);
    // A length of 2 with no buffer is refused with an error of its own.
    EXPECT_EQ(usb->VenReq({1, 0x2B, 0, 0}, nullptr, 2, &n, false), ZECAM_E_POINTER);
    std::vector<uint8_t> huge(0x10000);
    // The length field of a control request is 16 bits wide, so 0x10000 does not fit: it would be
    // cut to 0.
    EXPECT_EQ(usb->VenReq({0, 0xD9, 0, 0}, huge.data(), 0x10000, &n, false), ZECAM_E_INVALIDARG); // wLength
}

TEST_F(VenReqTest, BulkRegisterPairsAndTriples) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    const uint16_t pairs[] = {0x3000, 0x0011, 0x3002, 0x0022};
    // The length is given in bytes, not words: these four words are 8 bytes.
    EXPECT_EQ(usb->bWriteRegBulk(pairs, sizeof pairs), ZECAM_S_OK);
    EXPECT_EQ(cam->reg(0x3000), 0x0011);
    EXPECT_EQ(cam->reg(0x3002), 0x0022);
    const auto bulk = cam->requests(kReqRegBulk).back();
    EXPECT_EQ(bulk.wValue, 0); // not keyed
    EXPECT_EQ(bulk.wIndex, 0);

    std::vector<uint16_t> big(4096 / 2, 0x0101);
    // 4095 bytes is the largest length accepted, one less than 4096. The refused call never
    // reaches the camera, so the log holds only the small transfer and this one.
    EXPECT_EQ(usb->bWriteRegBulk(big.data(), 4095), ZECAM_S_OK);
    EXPECT_EQ(usb->bWriteRegBulk(big.data(), 4096), ZECAM_E_INVALIDARG); // more than one call may carry
    EXPECT_EQ(cam->requests(kReqRegBulk).size(), 2u);

    const uint16_t triples[] = {1, 0x10, 0x20, 2, 0x11, 0x21};
    EXPECT_EQ(usb->bWriteHwBulk(triples, sizeof triples), ZECAM_S_OK);
    const auto hw = cam->requests(kReqHwBulk).back();
    ASSERT_EQ(hw.data.size(), sizeof triples);
    // The words reach the camera byte for byte as they lie in the host's memory, with neither
    // keying nor swapping.
    EXPECT_EQ(std::memcmp(hw.data.data(), triples, sizeof triples), 0);
}

TEST_F(VenReqTest, NoHandleNoRequest) {
    const Model model = CameraModel();
    CUsb usb(&resIndex, 1, &model, nullptr, "usb-0547-11c0-1-1", 4, 0);
    // Counting is asked for here, but a call on a transport that was never opened is not a device
    // failure, so the counter checked below stays 0.
    EXPECT_EQ(usb.VenReq({0, 0x30, 0, 0}, nullptr, 0, nullptr, true), ZECAM_E_UNEXPECTED);
    uint16_t v = 1;
    EXPECT_EQ(usb.UsbReadReg(0, &v), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(usb.request().deviceFailures(), 0u);
}

} // namespace
} // namespace zecam::test
