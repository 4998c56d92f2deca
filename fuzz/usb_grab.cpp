// The USB bulk frame engine (UsbGrabFrame, its transfers' completions and the block checks of the
// plain and the R2630 bridge layouts) against a scripted bus: the libusb calls the engine makes are
// answered here, each completion with a status, a length and bytes from the input, in submission
// order or out of it, with submission failures and the caller's stop. Nothing is written outside the
// caller's frame, the read ends with one of its documented results, and no transfer is left in flight.
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include "models/r2630.h"
#include "models/table/model.h"
#include "usb/cusb.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

struct Bus {
    FuzzInput* in = nullptr;
    zecam::RunFlag* run = nullptr;
    std::deque<libusb_transfer*> queue;
    std::vector<libusb_transfer*> cancelled;
    unsigned completions = 0;
} g_bus;

// A non-null stand-in for the handle and context: the engine only passes them back to the calls below.
uint8_t g_token;

} // namespace

// The libusb calls of the bulk engine, answered by the script (these definitions take the place of
// libusb's for the code linked into this program).
extern "C" int libusb_submit_transfer(libusb_transfer* t) {
    const uint8_t fail = g_bus.in->u8();
    if (fail == 0xF1) return LIBUSB_ERROR_IO;
    if (fail == 0xF2) return LIBUSB_ERROR_NO_DEVICE;
    FUZZ_CHECK(std::find(g_bus.queue.begin(), g_bus.queue.end(), t) == g_bus.queue.end());
    g_bus.queue.push_back(t);
    return 0;
}

extern "C" int libusb_cancel_transfer(libusb_transfer* t) {
    if (std::find(g_bus.queue.begin(), g_bus.queue.end(), t) == g_bus.queue.end())
        return LIBUSB_ERROR_NOT_FOUND;
    g_bus.cancelled.push_back(t);
    return 0;
}

extern "C" int libusb_clear_halt(libusb_device_handle*, unsigned char) {
    return g_bus.in->u8() == 0xF3 ? LIBUSB_ERROR_NO_DEVICE : 0;
}

extern "C" int libusb_handle_events_timeout_completed(libusb_context*, struct timeval*, int*) {
    FUZZ_CHECK(++g_bus.completions < 100000);
    if (g_bus.queue.empty()) {
        // Nothing in flight: the caller's wait would end only by its stop.
        g_bus.run->store(0);
        return 0;
    }
    FuzzInput& in = *g_bus.in;
    const uint8_t op = in.u8();
    size_t at = 0;
    if ((op & 0xC0) == 0xC0) at = in.u8() % g_bus.queue.size(); // out of order
    libusb_transfer* t = g_bus.queue[at];
    g_bus.queue.erase(g_bus.queue.begin() + long(at));
    const bool cancelled =
        std::find(g_bus.cancelled.begin(), g_bus.cancelled.end(), t) != g_bus.cancelled.end();
    g_bus.cancelled.erase(std::remove(g_bus.cancelled.begin(), g_bus.cancelled.end(), t),
                          g_bus.cancelled.end());
    if (cancelled) {
        t->status = LIBUSB_TRANSFER_CANCELLED;
        t->actual_length = 0;
    } else if (in.empty()) {
        t->status = LIBUSB_TRANSFER_NO_DEVICE; // the script is over: the device goes
        t->actual_length = 0;
    } else {
        static const libusb_transfer_status kStatus[] = {LIBUSB_TRANSFER_COMPLETED, LIBUSB_TRANSFER_ERROR,
                                                         LIBUSB_TRANSFER_TIMED_OUT, LIBUSB_TRANSFER_STALL,
                                                         LIBUSB_TRANSFER_NO_DEVICE, LIBUSB_TRANSFER_OVERFLOW};
        t->status = (op & 0x38) ? LIBUSB_TRANSFER_COMPLETED : kStatus[op % 6];
        // The length: the whole block, a few bytes short, zero, or any.
        switch (op & 3) {
        case 0:
            t->actual_length = t->length;
            break;
        case 1:
            t->actual_length = std::max(0, t->length - int(in.u8() % 40));
            break;
        case 2:
            t->actual_length = 0;
            break;
        default:
            t->actual_length = int(in.u16() % uint32_t(t->length + 1));
            break;
        }
        std::memset(t->buffer, op, size_t(t->length));
    }
    if (op == 0x3F) g_bus.run->store(0); // the caller stops while a block arrives
    t->callback(t);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    FuzzInput in(data, size);
    const uint8_t shape = in.u8();
    static const uint32_t kBlock[] = {64, 512, 1024, 16384, 32768, 48, 96, 4096};
    const uint32_t block = kBlock[shape & 7];
    const bool bridge = shape & 8;
    Model model("Fuzz-Cam", 0, block);
    model.field = in.u8() % 4;
    // Frame sizes around whole blocks and the bridge's 16384-byte unit.
    const uint32_t blocks = in.u8() % 5, unit = in.u8() & 1 ? 16384 : 0;
    const int64_t frameBytes = int64_t(block) * blocks + unit + int8_t(in.u8());
    const uint32_t frameSize = uint32_t(std::max<int64_t>(1, frameBytes));
    uint8_t resolution = 0;
    std::unique_ptr<CUsb> usb;
    if (bridge)
        usb = std::make_unique<R2630>(&resolution, 0x81, &model, nullptr, "usb-fuzz");
    else
        usb = std::make_unique<CUsb>(&resolution, 0x81, &model, nullptr, "usb-fuzz", 1 + in.u8() % 8, 0);
    usb->m_transferCount = 1 + (shape >> 4) % kMaxTransfers;
    for (unsigned i = 0; i < usb->m_transferCount; ++i) {
        usb->m_transfers[i].reset(libusb_alloc_transfer(0));
        usb->m_buffers[i].reset(static_cast<uint8_t*>(std::aligned_alloc(64, (block + 63) / 64 * 64)));
    }
    usb->request().setHandle(reinterpret_cast<libusb_device_handle*>(&g_token));
    usb->m_ctx = reinterpret_cast<libusb_context*>(&g_token);

    RunFlag run{1};
    g_bus = Bus();
    g_bus.in = &in;
    g_bus.run = &run;
    std::vector<uint8_t> frame(frameSize);
    const int r = usb->UsbGrabFrame(frame.data(), &run, frameSize, 0xFFFFFFFF);
    FUZZ_CHECK(r == 1 || r == 0 || r == -2 || r == -3);
    FUZZ_CHECK(g_bus.queue.empty());

    usb->request().setHandle(nullptr);
    usb->m_ctx = nullptr;
    return 0;
}
