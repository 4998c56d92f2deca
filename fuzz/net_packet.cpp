// Received control-channel datagrams: whatever the bytes, the receive filters, a camera's receive rules
// (answers, waits, events, notifications, open and close answers) with a command pending, the reading
// of a discovery reply and the fixed layouts of get answers stay inside the datagram, and every text
// taken from it fits and ends where it says.
#include "fuzzcheck.h"

#include "net/gcam.h"
#include "net/gdiscovery.h"
#include "net/gpacket.h"
#include "net/gwake.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    if (size > kGMaxDatagram) size = kGMaxDatagram;
    // A copy of exactly size bytes, so that any read past the datagram is a read past the allocation.
    std::vector<uint8_t> packet(data, data + size);
    const uint8_t* p = packet.data();

    GAcceptOnAdapter(p, size);
    if (size >= 4) {
        GCamDesc info;
        if (GReadIdentity(p + 4, size - 4, info)) {
            FUZZ_CHECK(info.sn.size() <= 255 && info.name.size() <= 255);
            FUZZ_CHECK(std::strlen(info.sn.c_str()) == info.sn.size());
        }
    }

    static auto wake = std::make_shared<GWake>();
    GCam cam(wake, 0);
    cam.session = 1;
    cam.eventCallback = [](uint32_t, uint32_t length, const uint8_t*) {
        FUZZ_CHECK(length <= kGMaxDatagram);
    };
    // Pending: a get whose sequence number the datagram may or may not carry.
    auto cmd = std::make_shared<GCmd>();
    cmd->para = size >= 12 ? GGet32(p + 8) : 4;
    cmd->type = kGGet;
    cmd->expected = 0xFFFF;
    cmd->timeout = 40;
    GAttachResult(*cmd, 200, 1000);
    cam.put(cmd, false);
    cam.next(0);
    cam.onread(p, size, 1);
    if (cmd->res->done && cmd->res->result >= 0) {
        std::vector<uint8_t> out;
        GGetAnswer(cmd->para, 1280, cmd->payload, out);
        FUZZ_CHECK(out.size() <= cmd->payload.size());
    }
    return 0;
}
