// Opening and closing USB devices by id against the simulated bus.
#include "simfixture.h"

#include "usb/usbdevice.h"
#include "usb/vendorrequest.h"

#include <cerrno>
#include <libusb.h>

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;

// Drives the open and close paths against simulated cameras and reads the outcome from two sides:
// the state of the transport object and the log of requests the firmware received. An open
// resolves the id, claims the device and then, depending on the revision and kind of device,
// derives a key, allocates transfers and starts a session or a legacy sequence. Closing depends on
// the stored open result, which the fixture's Open sets and which tests that build a CUsb directly
// must set themselves. The last tests switch port power and reset a device by id alone, without a
// transport object.
class OpenTest : public SimTest {};

TEST_F(OpenTest, EachIdForm) {
    // A second camera on the bus makes the address check below meaningful: an open that took the
    // first device found would be caught.
    CameraFirmware* other = bus->addCamera("RVA01");
    CameraFirmware* cam = bus->addCamera("RVA02");
    ASSERT_TRUE(other && cam);
    char ob5[64], ob4[64];
    std::snprintf(ob5, sizeof ob5, "ob-%u-%u-%u-%04x-%04x", cam->bus(), cam->port(), cam->address(),
                  cam->vendorId(), cam->productId());
    std::snprintf(ob4, sizeof ob4, "ob-%u-%u-%04x-%04x", cam->bus(), cam->address(), cam->vendorId(),
                  cam->productId());
    // The three forms name the same camera by vendor, product, bus and port, by bus, port and
    // address, and by bus and address without a port.
    for (const std::string& id : {UsbId(*cam), std::string(ob5), std::string(ob4)}) {
        libusb_context* ctx = nullptr;
        libusb_device_handle* h = nullptr;
        uint16_t vid = 0, pid = 0;
        ASSERT_EQ(UsbOpen(id.c_str(), &ctx, &h, &vid, &pid), ZECAM_S_OK) << id;
        EXPECT_EQ(vid, 0x0547) << id;
        EXPECT_EQ(pid, 0x113A) << id;
        EXPECT_EQ(libusb_get_device_address(libusb_get_device(h)), cam->address()) << id;
        // The handle has to be closed before its context is destroyed, and UsbOpen's caller owns
        // both.
        libusb_close(h);
        libusb_exit(ctx);
    }
}

TEST_F(OpenTest, MalformedAndUnknownIds) {
    ASSERT_TRUE(bus->addCamera("RVA01"));
    struct Case {
        const char* id;
        HRESULT hr;
    };
    const Case cases[] = {
        {"usb-0000-11c0-1-2", ZECAM_E_INVALIDARG}, // zero vendor id, libusb untouched
        {"usb-0547-0000-1-2", ZECAM_E_INVALIDARG},
        {"usb-0547-11c0-1-9", ZECAM_E_INVALIDARG}, // no such device
        {"usb-0547-11c0-1", ZECAM_E_INVALIDARG},   // the path must match whole
        {"ob-1-9-0547-11c0", ZECAM_E_INVALIDARG},
        {"ob-1-2-0547-0000", ZECAM_E_INVALIDARG},
        {"ob-x", ZECAM_E_INVALIDARG},
        {"cam-0547-11c0", ZECAM_E_FAIL}, // unknown prefix
        {"", ZECAM_E_FAIL},
    };
    for (const Case& c : cases) {
        // Both outputs start as non-null markers, so the null checks below prove that a failed
        // open overwrites them instead of leaving them as they were.
        libusb_context* ctx = reinterpret_cast<libusb_context*>(1);
        libusb_device_handle* h = reinterpret_cast<libusb_device_handle*>(1);
        // Null vendor and product pointers are accepted when the caller does not want those
        // values.
        EXPECT_EQ(UsbOpen(c.id, &ctx, &h, nullptr, nullptr), c.hr) << c.id;
        EXPECT_EQ(ctx, nullptr) << c.id;
        EXPECT_EQ(h, nullptr) << c.id;
    }
}

TEST_F(OpenTest, ClaimFailureReleasesEverything) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    cam->failClaim(EBUSY);
    const Model model = CameraModel();
    CUsb usb(&resIndex, 1, &model, nullptr, UsbId(*cam).c_str(), 4, 0);
    // The claim fails after the device has been found and opened, so the handle and the context
    // have to be given back on this path.
    EXPECT_EQ(usb.bOpenUSB(1), ZECAM_E_BUSY);
    EXPECT_EQ(usb.request().handle(), nullptr);
    EXPECT_EQ(usb.m_ctx, nullptr);
    EXPECT_TRUE(cam->requests().empty());
    cam->failClaim(0);
    // A failed open leaves the object reusable: once the claim works, the same CUsb opens without
    // being rebuilt.
    EXPECT_EQ(usb.bOpenUSB(1), ZECAM_S_OK);
}

TEST_F(OpenTest, NewProtocolOpensASessionWithKeyAndTransfers) {
    CameraFirmware* cam = bus->addCamera("RVA01"); // revision 0x0100
    const Model model = CameraModel();
    auto usb = Open(cam, &model);
    EXPECT_EQ(usb->request().revision(), 0x0100);
    EXPECT_EQ(usb->m_vid, 0x0547);
    EXPECT_EQ(usb->m_pid, 0x11C0);
    // Host and camera arrive at the same key separately. The log below holds the session request
    // alone, so no key was sent.
    EXPECT_EQ(usb->request().key(), cam->requestKey());
    EXPECT_TRUE(usb->m_sessionOpen);
    EXPECT_TRUE(cam->sessionOpen());
    // The constructor argument 4 sets the number of transfers, so slots 0 to 3 are filled and slot
    // 4 stays empty. Each buffer starts on a 64-byte boundary.
    for (unsigned i = 0; i < 4; ++i) {
        ASSERT_TRUE(usb->m_transfers[i] && usb->m_buffers[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(usb->m_buffers[i].get()) % 64, 0u);
    }
    EXPECT_FALSE(usb->m_transfers[4]);
    const auto log = cam->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, kReqOpenSession);
    EXPECT_TRUE(usb->IsOpen());
}

TEST_F(OpenTest, OldProtocolSendsLegacyStartOnlyWhenAsked) {
    CameraConfig config;
    // 0x00FF is the highest revision still below 0x0100, where the session protocol begins.
    config.revision = 0x00FF;
    CameraFirmware* cam = bus->addCamera(config);
    const Model model = CameraModel();
    auto quiet = Open(cam, &model, 0);
    EXPECT_TRUE(cam->requests().empty());
    quiet.reset(); // legacy close: 0x01 mode 0, then 0x17
    auto log = cam->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, kReqLegacyInit);
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[1].request, kReqLegacyFini);
    cam->clearRequests();

    // With start set to 1 the open sends the legacy request three times, with the modes 1, 0 and 1
    // in that order. With start 0, as above, it sent nothing.
    auto usb = Open(cam, &model, 1);
    log = cam->requests();
    ASSERT_EQ(log.size(), 3u);
    const uint16_t modes[] = {1, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].request, kReqLegacyInit);
        EXPECT_EQ(log[i].value, modes[i]);
        EXPECT_EQ(log[i].index, 15);
    }
    EXPECT_FALSE(usb->m_sessionOpen);
}

TEST_F(OpenTest, LegacyStartStopsAtTheFirstFailure) {
    CameraConfig config;
    config.revision = 0x0010;
    CameraFirmware* cam = bus->addCamera(config);
    // The final 1 lets one request through before the stall begins, so the start sequence breaks
    // at its second step.
    cam->setControlFault(kReqLegacyInit, {sim::FaultKind::Stall, 0, -1, 1});
    const Model model = CameraModel();
    CUsb usb(&resIndex, 1, &model, nullptr, UsbId(*cam).c_str(), 4, 0);
    EXPECT_EQ(usb.bOpenUSB(1), ZECAM_E_FAIL); // a stall (-9)
    // The log includes the stalled request. Two entries mean that the third step was never sent
    // after the failure.
    EXPECT_EQ(cam->requests(kReqLegacyInit).size(), 2u);
}

TEST_F(OpenTest, FamilyReportsTheHostRelease) {
    CameraFirmware* cam = bus->addCamera("RVD01");
    const Model model = CameraModel(0x81000061);
    CUsb usb(&resIndex, 2, &model, nullptr, UsbId(*cam).c_str(), 14, 1);
    ASSERT_EQ(usb.bOpenUSB(1), ZECAM_S_OK);
    const auto log = cam->requests();
    ASSERT_EQ(log.size(), 2u);
    // The host release goes out before the session is opened, and the order of these two log
    // entries is part of the check.
    EXPECT_EQ(log[0].request, kReqOsVersion);
    EXPECT_EQ(log[0].value, 0x4D49);
    EXPECT_NE(log[0].index, 0); // this machine's release, major * 256 + minor
    EXPECT_EQ(log[1].request, kReqOpenSession);
    for (unsigned i = 0; i < 14; ++i) EXPECT_TRUE(usb.m_transfers[i]);
}

TEST_F(OpenTest, BootloaderOpensWithoutTransfersKeyOrSession) {
    CameraConfig config;
    config.vendorId = 0x04B4;
    config.productId = 0x00E1;
    CameraFirmware* cam = bus->addCamera(config);
    const Model model = CameraModel(0x4000000000000);
    auto usb = Open(cam, &model);
    EXPECT_TRUE(cam->requests().empty());
    // No key is derived for this device, so it stays 0, and the empty log shows that the open
    // itself sent nothing.
    EXPECT_EQ(usb->request().key(), 0);
    EXPECT_FALSE(usb->m_transfers[0]);
    // Closing is silent as well: with no session opened there is none to end.
    usb->CloseUSB();
    EXPECT_TRUE(cam->requests().empty());
}

TEST_F(OpenTest, NonCameraDevicesGetNoTransfers) {
    CameraFirmware* cam = bus->addCamera("LEDLIGHTSOURCE");
    const Model model = CameraModel(0x4000000000000 | (1ull << 42));
    auto usb = Open(cam, &model);
    EXPECT_FALSE(usb->m_transfers[0]);
    // The pipe transfer setting comes from the model's flags and is independent of the transfers,
    // which this device does not get.
    EXPECT_TRUE(usb->m_pipeTransfer); // flag bit 42
}

// Records the cooler and fan switches in the camera's log as register writes.
class CooledCam : public CUsb {
public:
    using CUsb::CUsb;
    // Going through bWriteReg puts the switch into the same log as the session requests, which is
    // what lets the test compare their order.
    HRESULT bSetTEC(int on) override { return bWriteReg(0x7E01, static_cast<uint16_t>(on)); }
    HRESULT bSetFan(uint16_t level) override { return bWriteReg(0x7E02, level); }
};

TEST_F(OpenTest, CloseOrderAndIdempotence) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel(0x81041449 | ZECAM_MODEL_TEC | ZECAM_MODEL_FAN);
    CooledCam usb(&resIndex, 1, &model, nullptr, UsbId(*cam).c_str(), 4, 0);
    ASSERT_EQ(usb.bOpenUSB(1), ZECAM_S_OK);
    // CloseUSB acts only on a stored success. This object was not made by the fixture's Open, so
    // the test stores the 0 itself.
    usb.m_openResult = 0;
    cam->clearRequests();
    Sleeps();
    usb.CloseUSB();
    EXPECT_EQ(usb.m_openResult, ZECAM_E_UNEXPECTED);
    EXPECT_FALSE(usb.IsOpen()); // the handle stays, the open result does not
    EXPECT_NE(usb.request().handle(), nullptr);
    const auto log = cam->requests();
    // Cooler and fan are switched off while the session is still open, and the session request
    // comes last. Reordering the close would break the index checks below.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].index, 0x7E01); // cooler off
    EXPECT_EQ(log[1].index, 0x7E02); // fan off
    EXPECT_EQ(log[2].request, kReqCloseSession);
    // A single 50 ms wait is recorded for the open and the close together.
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{50});
    EXPECT_FALSE(usb.m_transfers[0]);
    // The first close replaced the open result with ZECAM_E_UNEXPECTED, so a second close finds
    // nothing to do and the log stays at three entries.
    usb.CloseUSB();
    EXPECT_EQ(cam->requests().size(), 3u);
    // Releasing the handle is a separate step after CloseUSB, and repeating it does no harm.
    usb.DelHandle();
    usb.DelHandle();
    EXPECT_EQ(usb.request().handle(), nullptr);
}

TEST_F(OpenTest, CloseBeforeOpenSendsNothing) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const Model model = CameraModel();
    CUsb usb(&resIndex, 1, &model, nullptr, UsbId(*cam).c_str(), 4, 0);
    ASSERT_EQ(usb.bOpenUSB(1), ZECAM_S_OK); // the device core has not stored an open result
    cam->clearRequests();
    // bOpenUSB succeeded, yet the close stays silent, because it looks at the stored open result
    // and not at the handle.
    usb.CloseUSB();
    EXPECT_TRUE(cam->requests().empty());
}

TEST_F(OpenTest, PortPowerThroughTheRootHub) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    const std::string id = UsbId(*cam);
    EXPECT_EQ(UsbEnable(id.c_str(), 0), ZECAM_S_OK);
    EXPECT_EQ(UsbEnable(id.c_str(), 1), ZECAM_S_OK);
    // Power is switched by requests to the hub, so they appear in the hub's log and not in the
    // camera's.
    const auto requests = bus->hub().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request, 1); // CLEAR_FEATURE
    EXPECT_EQ(requests[0].feature, 8); // PORT_POWER
    EXPECT_EQ(requests[0].port, cam->port());
    EXPECT_EQ(requests[1].request, 3); // SET_FEATURE
    EXPECT_TRUE(bus->hub().portPowered(cam->port()));
    // The list is compared as a whole, so switching off and on again costs one second of waiting
    // in total.
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{200, 800}));
}

TEST_F(OpenTest, PortPowerNeedsAPath) {
    struct Case {
        const char* id;
        HRESULT hr;
    };
    const Case cases[] = {
        {"usb-0547-11c0-1", ZECAM_E_INVALIDARG},                                    // bus only: bad path
        {"usb-0547-11c0-", ZECAM_E_INVALIDARG},      {"usb-0", ZECAM_E_INVALIDARG}, // shorter than its prefix
        {"usb-0547-11c0-1-4-2", ZECAM_E_INVALIDARG},                                // no hub at port 4
        {"usb-0547-11c0-2-1", ZECAM_E_INVALIDARG},                                  // no such bus
    };
    for (const Case& c : cases) EXPECT_EQ(UsbEnable(c.id, 1), c.hr) << c.id;
    // A bad id is rejected before any request reaches the hub and before any wait, so a wrong path
    // cannot switch off some other port.
    EXPECT_TRUE(bus->hub().requests().empty());
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(OpenTest, ResetAnswersOneAfterItsWait) {
    CameraFirmware* cam = bus->addCamera("RVA01");
    // A completed reset answers 1, so callers must not compare the result with ZECAM_S_OK alone.
    EXPECT_EQ(UsbReset(UsbId(*cam).c_str()), 1);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{1200});
    EXPECT_EQ(UsbReset("usb-0547-11c0-1-9"), ZECAM_E_INVALIDARG);
    // The count stays at one: the unknown id fails without the 1200 ms wait.
    EXPECT_EQ(Sleeps().size(), 1u);
}

} // namespace
} // namespace zecam::test
