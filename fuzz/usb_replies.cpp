// Replies of a USB or HID device to the transport's reads: every vendor control request and HID input
// report is answered here with a length and bytes from the input (or a failure), and the transport's
// readers run over them: the information fields (stored name, versions, serial, slot name, OEM id, MCU
// version), the EEPROM and data-port reads, the defect block, register reads, the heartbeat, the UART,
// the accessories' register channels. A reader never writes past the buffer it was given, never
// counts more bytes than it asked for, and every text it returns ends within its buffer.
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include "accessories/registerchannel.h"
#include "api/core/sleepms.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"
#include "usb/cusb.h"

#include <hidapi/hidapi.h>
#include <libusb.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

FuzzInput* g_in = nullptr;
uint8_t g_token;

// A reply of at most room bytes: its length (or a failure) and its bytes.
int Reply(uint8_t* out, int room) {
    FuzzInput& in = *g_in;
    const uint8_t how = in.u8();
    if (how == 0xFF) return -1 - int(in.u8() % 12); // a libusb or hidapi failure
    int n = room;
    if (how & 0x80) n = room ? int(in.u16() % uint32_t(room + 1)) : 0;
    size_t got = 0;
    const uint8_t* bytes = in.bytes(size_t(n), &got);
    if (out && got) std::memcpy(out, bytes, got);
    if (out && got < size_t(n)) std::memset(out + got, how, size_t(n) - got);
    return n;
}

bool Terminated(const void* text, size_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

} // namespace

// The device's side of the calls the transport makes (these definitions take the place of the
// libraries' for the code linked into this program).
extern "C" int libusb_control_transfer(libusb_device_handle*, uint8_t requestType, uint8_t, uint16_t,
                                       uint16_t, unsigned char* data, uint16_t length, unsigned int) {
    if (!(requestType & 0x80)) return g_in->u8() == 0xFE ? int(LIBUSB_ERROR_PIPE) : int(length); // OUT
    return Reply(data, length);
}

extern "C" int hid_write(hid_device*, const unsigned char*, size_t length) {
    return g_in->u8() == 0xFE ? -1 : int(length);
}

extern "C" int hid_read_timeout(hid_device*, unsigned char* data, size_t length, int) {
    return Reply(data, int(length));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    static const SleepHook noSleep = SetSleepHook([](uint32_t) {});
    (void)noSleep;
    FuzzInput in(data, size);
    g_in = &in;
    const uint8_t shape = in.u8();
    static const uint64_t kFlags[] = {0, ZECAM_MODEL_FAN | ZECAM_MODEL_TEC, kModelNewProtocol,
                                      ZECAM_MODEL_FAN | kModelNewProtocol};
    Model model("Fuzz-Cam", kFlags[shape & 3], 512);
    uint8_t resolution = 0;
    CUsb usb(&resolution, 0x81, &model, nullptr, "usb-fuzz", 2, 0);
    usb.m_isHid = (shape & 4) != 0;
    usb.request().setRevision(shape & 8 ? 0x100 : 0x200);
    if (shape & 0x10) {
        const uint32_t base = in.u32();
        usb.eeprom().setWindow(base, in.u32());
    }
    if (usb.m_isHid)
        usb.m_hid = reinterpret_cast<hid_device*>(&g_token);
    else
        usb.request().setHandle(reinterpret_cast<libusb_device_handle*>(&g_token));

    while (!in.empty()) {
        const uint8_t op = in.u8();
        switch (op % 12) {
        case 0: {
            static const char* const kText[] = {"name", "fwversion", "hwversion",
                                                "sn",   "slotname",  "mcuversion"};
            static const size_t kSize[] = {64, 16, 16, 32, 64, 32};
            const unsigned k = (op >> 4) % 6;
            std::vector<char> out(kSize[k], 'x');
            // 0 brings a text; 1 (an empty stored name) brings none.
            if (usb.ReadInfoField(kText[k], out.data(), 240 + (op >> 7)) == 0)
                FUZZ_CHECK(Terminated(out.data(), out.size()));
            break;
        }
        case 1: {
            uint32_t oem = 0;
            usb.ReadInfoField("oemid", &oem, 0);
            break;
        }
        case 2: {
            const uint32_t length = in.u16() % 9000, address = op & 0x80 ? in.u16() : 0;
            std::vector<uint8_t> buf(length);
            const int r = usb.bRdEEPROM(address, buf.data(), length);
            FUZZ_CHECK(r < 0 || uint32_t(r) <= length);
            break;
        }
        case 3:
            usb.GetEEPROMSize();
            break;
        case 4: {
            std::vector<uint8_t> block;
            const int r = usb.bReadDefect(block);
            FUZZ_CHECK(r <= 0 || size_t(r) == block.size());
            break;
        }
        case 5: {
            const uint32_t length = in.u16() % 9000;
            std::vector<uint8_t> buf(length);
            const int r = usb.eeprom().bDPRead(buf.data(), length, in.u32());
            FUZZ_CHECK(r < 0 || uint32_t(r) <= length);
            break;
        }
        case 6: {
            uint16_t v = 0;
            usb.bReadReg(in.u16(), &v);
            break;
        }
        case 7: {
            uint8_t out[kHidReportSize];
            const int r = usb.bReadHid(in.u16(), out);
            FUZZ_CHECK(r <= int(kHidReportSize));
            break;
        }
        case 8: {
            int period = 0;
            usb.bGetHeartbeat(&period);
            break;
        }
        case 9: {
            const uint32_t length = in.u8();
            std::vector<uint8_t> buf(length);
            const HRESULT r = usb.bReadUart(buf.data(), length);
            FUZZ_CHECK(r < 0 || uint32_t(r) <= length);
            break;
        }
        case 10: {
            uint16_t v = 0;
            UsbRegisterChannel(usb).read(in.u16(), &v);
            HidRegisterChannel(usb).read(in.u16(), &v);
            break;
        }
        case 11:
            usb.bIsBulkStop();
            break;
        }
    }
    usb.request().setHandle(nullptr);
    usb.m_hid = nullptr;
    g_in = nullptr;
    return 0;
}
