// Pure mappings of the transport: libusb errors, errno values, keyed words, block sizes.
#include "api/core/usberror.h"
#include "usb/cusb.h"
#include "usb/requestkey.h"
#include "usb/vendorrequest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <libusb.h>
#include <set>

namespace zecam {
namespace {

// Runs pure functions over tables of inputs and expected answers, with no device opened and no bus
// simulated. Errors come in two number spaces, libusb codes and errno values, and each has its own
// function turning it into an HRESULT. The request tests follow a key from the device's identity
// through the mask to the word that is sent, and the request table says which words get that
// treatment. The last test covers the arithmetic that turns a model's block size and a percentage
// into a transfer size.
TEST(UsbError, EveryLibusbCode) {
    struct Case {
        int error;
        HRESULT hr;
        bool deviceFailure;
    };
    // The failure flag is true for exactly the rows that answer ZECAM_E_GEN_FAILURE, so a change
    // to one column usually needs a change to the other. Zero and positive values are success,
    // because libusb transfer calls return a byte count there. The -13 row lies between the named
    // codes and lands on ZECAM_E_FAIL.
    const Case cases[] = {
        {0, ZECAM_S_OK, false},
        {64, ZECAM_S_OK, false}, // a byte count
        {LIBUSB_ERROR_IO, ZECAM_E_GEN_FAILURE, true},
        {LIBUSB_ERROR_INVALID_PARAM, ZECAM_E_INVALIDARG, false},
        {LIBUSB_ERROR_ACCESS, ZECAM_E_ACCESSDENIED, false},
        {LIBUSB_ERROR_NO_DEVICE, ZECAM_E_GEN_FAILURE, true},
        {LIBUSB_ERROR_NOT_FOUND, ZECAM_E_GEN_FAILURE, true},
        {LIBUSB_ERROR_BUSY, ZECAM_E_BUSY, false},
        {LIBUSB_ERROR_TIMEOUT, ZECAM_E_GEN_FAILURE, true},
        {LIBUSB_ERROR_OVERFLOW, ZECAM_E_FAIL, false},
        {LIBUSB_ERROR_PIPE, ZECAM_E_FAIL, false},
        {LIBUSB_ERROR_INTERRUPTED, ZECAM_E_FAIL, false},
        {LIBUSB_ERROR_NO_MEM, ZECAM_E_OUTOFMEMORY, false},
        {LIBUSB_ERROR_NOT_SUPPORTED, ZECAM_E_NOTIMPL, false},
        {-13, ZECAM_E_FAIL, false},
        {LIBUSB_ERROR_OTHER, ZECAM_E_FAIL, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbErrorToHresult(c.error), c.hr) << c.error;
        EXPECT_EQ(UsbErrorIsDeviceFailure(c.error), c.deviceFailure) << c.error;
    }
}

TEST(UsbError, ErrnoByMeaning) {
    struct Case {
        int error;
        HRESULT hr;
    };
    // An errno of 0 maps to ZECAM_E_FAIL, not to success, so the function is meant to be called
    // only after a failure. ETIMEDOUT becomes ZECAM_E_TIMEOUT here, whereas libusb's own time-out
    // becomes ZECAM_E_GEN_FAILURE.
    const Case cases[] = {
        {EPERM, ZECAM_E_ACCESSDENIED},
        {EACCES, ZECAM_E_ACCESSDENIED},
        {ENOENT, ZECAM_E_NOTFOUND},
        {ENODEV, ZECAM_E_NOTFOUND},
        {ENOMEM, ZECAM_E_OUTOFMEMORY},
        {EBUSY, ZECAM_E_BUSY},
        {EINVAL, ZECAM_E_INVALIDARG},
        {ENOTSUP, ZECAM_E_NOTIMPL},
        {EOPNOTSUPP, ZECAM_E_NOTIMPL},
        {ETIMEDOUT, ZECAM_E_TIMEOUT},
        {EIO, ZECAM_E_FAIL},
        {0, ZECAM_E_FAIL},
        // The numbers another system gives ENOTSUP and ETIMEDOUT mean something else here.
        {45, 45 == ENOTSUP ? ZECAM_E_NOTIMPL : ZECAM_E_FAIL},
        {60, 60 == ETIMEDOUT ? ZECAM_E_TIMEOUT : ZECAM_E_FAIL},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrnoToHresult(c.error), c.hr) << c.error;
}

TEST(RequestKey, MaskIsABijectionThatNeedsTheKey) {
    std::set<uint16_t> masks;
    // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (uint32_t key = 0; key <= 0xFFFF; ++key) masks.insert(RequestMask(static_cast<uint16_t>(key)));
    EXPECT_EQ(masks.size(), 0x10000u); // different keys, different masks
    EXPECT_NE(RequestMask(0), 0);      // key 0 does not leave words plain
    EXPECT_EQ(KeyedWord(0, 0), RequestMask(0));
    // Applying the same key twice gives the word back, so one function both hides and restores.
    // The next line shows that a key one lower does not restore it.
    EXPECT_EQ(KeyedWord(KeyedWord(0x1234, 0xBEEF), 0xBEEF), 0x1234);
    EXPECT_NE(KeyedWord(KeyedWord(0x1234, 0xBEEF), 0xBEEE), 0x1234);
}

TEST(RequestKey, DerivedKeysDifferPerDeviceAndNeverLeaveWordsPlain) {
    std::set<uint16_t> keys;
    // 1 to 127 are the addresses a USB device can hold once it has been enumerated.
    for (uint8_t address = 1; address < 128; ++address) {
        const uint16_t key = RequestKey(0x0547, 0x11C0, 0x0100, address);
        EXPECT_NE(RequestMask(key), 0);
        keys.insert(key);
    }
    // Derived keys may collide now and then: of the 127 addresses at least 121 must give distinct
    // keys, which allows six repeats at most.
    EXPECT_GT(keys.size(), 120u);
    EXPECT_NE(RequestKey(0x0547, 0x11C0, 0x0100, 2), RequestKey(0x0547, 0x11C1, 0x0100, 2));
    EXPECT_EQ(RequestKey(0x0547, 0x11C0, 0x0100, 2), RequestKey(0x0547, 0x11C0, 0x0100, 2));
}

TEST(VendorRequests, TableRows) {
    struct Case {
        uint8_t code;
        ReqDir dir;
        bool keyedValue, keyedIndex;
    };
    const Case cases[] = {
        {0x01, ReqDir::Out, false, false},      {0x0A, ReqDir::In, true, true},
        {0x0B, ReqDir::StatusRule, true, true}, {0x0D, ReqDir::StatusRule, true, true},
        {0x26, ReqDir::StatusRule, true, true}, {0x2A, ReqDir::StatusRule, false, false},
        {0x94, ReqDir::Out, true, true},        {0x95, ReqDir::In, false, true},
        {0xDA, ReqDir::Out, false, false},      {0x87, ReqDir::Out, false, false},
        {0xEF, ReqDir::In, false, false},
    };
    for (const Case& c : cases) {
        const VendorRequestInfo* info = FindVendorRequest(c.code);
        // The assertion must stop the test here, because the lines below dereference the row.
        ASSERT_NE(info, nullptr) << int(c.code);
        EXPECT_EQ(info->dir, c.dir) << int(c.code);
        EXPECT_EQ(info->keyedValue, c.keyedValue) << int(c.code);
        EXPECT_EQ(info->keyedIndex, c.keyedIndex) << int(c.code);
    }
    EXPECT_EQ(FindVendorRequest(0x99), nullptr);
    std::set<uint8_t> codes;
    for (size_t i = 0; i < kVendorRequestCount; ++i) codes.insert(kVendorRequests[i].code);
    EXPECT_EQ(codes.size(), kVendorRequestCount); // one row per code
}

TEST(CUsb, BlockSizeScaling) {
    struct Case {
        uint32_t model;
        unsigned percent;
        bool usb3;
        uint32_t expected;
    };
    // The size is model * percent / 100, rounded up to a multiple of 512 bytes, or 1024 on USB 3.
    // For 1000 at 150 percent that is 1500, then 3 * 512 = 1536, so the result need not be a power
    // of two.
    const Case cases[] = {
        {0x40000, 50, true, 0x20000}, // halved
        {4096, 10, false, 512},       // 409 rounds up to 512
        {4096, 10, true, 1024},       // 409 rounds up to 1024 on USB 3
        {0x20000, 100, false, 0x20000},
        {0x20000, 1000, false, 0x140000},
        {4, 10, false, 4},            // 0 bytes: below the minimum, the model's size stays
        {0x20000, 9, false, 0x20000}, // outside 10..1000: the default
        {0x20000, 1001, false, 0x20000},
        {1000, 150, false, 1536},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUsb::ScaleBlockSize(c.model, c.percent, c.usb3), c.expected)
            << c.model << " " << c.percent << " " << c.usb3;
}

} // namespace
} // namespace zecam
