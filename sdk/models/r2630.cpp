/*
 * Reassembles the bridge's bulk blocks into a frame and runs the stop, set-up and restart cycle
 * around sensor changes. OnGrabPacket checks each received block against the layout held in the
 * FrameContext and adjusts that layout when the data ends short. Still-mode switches and ROI
 * writes both stop the bridge with bLegacyInit(4), set up the sensor through virtual steps of the
 * model, then resume with bLegacyInit(3). The current resolution is read through m_resIndex, a
 * byte shared with the pipeline controller.
 */
#include "models/r2630.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/modelunit.h"
#include "models/table/model.h"

#include <algorithm>
#include <cstring>

namespace zecam {

namespace {
constexpr uint32_t kR2630Transfers = 14;
constexpr uint32_t kMaxShortfall = 32; // a short last block may lack at most this many bytes
// Bounds both stop-polling loops, so a bridge that never reports a stop cannot hang the caller.
constexpr unsigned kBulkStopPolls = 100;
constexpr uint8_t kReqBridgeWrite = 0x51;
} // namespace

R2630::R2630(uint8_t* resolutionIndex, uint8_t bulkEndpoint, const Model* model, Implcfg* configuration,
             const char* id)
    : CCmos(resolutionIndex, bulkEndpoint, model, configuration, id, kR2630Transfers, 1) {}

bool R2630::OnGrabPacket(FrameContext& f, unsigned slot) {
    static const char* const tag = "OnGrabPacket";
    const uint32_t done = f.done.load();
    const bool tailZlp = (f.kind & (kLayoutTailZlp | kLayoutShortSeen)) != 0;
    uint32_t expected;
    // With a zero-length tail the data ends one block earlier: for count 10, the block at done 8
    // carries lastBytes and the one at done 9 is empty.
    if (tailZlp)
        expected = done + 2 == f.count ? f.lastBytes : done + 1 == f.count ? 0 : f.blockSize;
    else
        expected = done + 1 == f.count ? f.lastBytes : f.blockSize;
    const uint32_t actual = f.lengths[slot];
    // Summed in 64 bits so that a large length cannot wrap round and pass the test.
    if (uint64_t(f.copied) + actual > f.size) { // never past the caller's buffer
        ZLOG_E("%s: bad, read = %u, length = %u, return = %u", tag, done + 1, expected, actual);
        return false;
    }
    if (actual == expected) {
        f.done.fetch_add(1);
        if (actual) std::memcpy(f.data + f.copied, m_buffers[slot].get(), actual);
        f.copied += actual;
        ZLOG_V("%s: ok, read = %u, length = %u, return = %u", tag, done + 1, expected, actual);
        return true;
    }
    const bool unitLayout = (f.kind & kLayoutUnit) && !(f.kind & kLayoutShortSeen);
    const bool lastData = unitLayout ? done + 1 == f.count : done + 2 == f.count;
    // Example: count 10, done 9, 1000 bytes expected and 980 received in the unit layout. The
    // count becomes 12 and lastBytes 20, so the next block must bring 20 bytes and the one after
    // it none. In the other layout the empty tail is already counted, so one more block is enough.
    if (actual < expected && expected - actual <= kMaxShortfall && lastData) {
        f.done.fetch_add(1);
        // From now on expected lengths follow the zero-length-tail rule, whatever layout the frame
        // began with.
        f.kind |= kLayoutShortSeen;
        if (unitLayout) {
            f.count += 2;
            ZLOG_V("%s: blocknum + 2 = %u", tag, f.count);
        } else {
            f.count += 1;
            ZLOG_V("%s: blocknum + 1 = %u", tag, f.count);
        }
        f.lastBytes = expected - actual;
        if (actual) std::memcpy(f.data + f.copied, m_buffers[slot].get(), actual);
        f.copied += actual;
        ZLOG_V("%s: ok, read = %u, length = %u, return = %u, lastbytes = %u", tag, done + 1, expected, actual,
               f.lastBytes);
        return true;
    }
    ZLOG_E("%s: bad, read = %u, length = %u, return = %u", tag, done + 1, expected, actual);
    return false;
}

HRESULT R2630::bLegacyInit(uint16_t mode) {
    if (mode == 0 || mode == 1) return ZECAM_S_FALSE;
    ZLOG_D("%s: %hhu", "bLegacyInit", static_cast<uint8_t>(mode));
    HRESULT hr = VenReq({0, kReqLegacyInit, mode, 15}, nullptr, 0, nullptr, false);
    if (hr < 0) return hr;
    // Bridges up to revision 1 get a fixed wait per mode; later ones are polled, and only for mode
    // 4. Running out of polls still returns ZECAM_S_OK.
    if (request().revision() <= 1) {
        SleepMs(mode == 2 ? 20 : mode == 3 ? 10 : mode == 4 ? 150 : 0);
    } else if (mode == 4) {
        for (unsigned i = 0; i < kBulkStopPolls && bIsBulkStop() != 1; ++i) {
        }
    }
    return ZECAM_S_OK;
}

HRESULT R2630::bLegacyFini() {
    ZLOG_D("%s", "bLegacyFini");
    VenReq({0, kReqLegacyFini, 0, 0}, nullptr, 0, nullptr, false); // result not checked
    if (request().revision() > 1) {
        uint8_t stopped = 0;
        for (unsigned i = 0; i < kBulkStopPolls && (stopped = bIsBulkStop()) != 1; ++i) {
        }
        // This is the last poll's answer rather than a status: 1 once the bulk stream has stopped.
        return stopped;
    }
    SleepMs(150);
    return ZECAM_S_OK;
}

HRESULT R2630::BridgeWrite(uint16_t address, uint16_t value) {
    return VenReq({0, kReqBridgeWrite, value, address}, nullptr, 0, nullptr, false);
}

HRESULT R2630::BridgePairs(const uint16_t* words, size_t count) {
    // Testing i + 1 keeps the pair read inside the array; an odd word at the end is ignored.
    for (size_t i = 0; i + 1 < count; i += 2) {
        // A kCmosWait pair is a pause in milliseconds, not a register write.
        if (words[i] == kCmosWait) {
            SleepMs(words[i + 1]);
            continue;
        }
        const HRESULT hr = BridgeWrite(words[i], words[i + 1]);
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT R2630::Set2630Format(uint16_t a, uint16_t b) {
    ZLOG_D("%s: %hu, %hu", "Set2630Format", a, b);
    HRESULT hr = VenReq({0, 0x11, a, b}, nullptr, 0, nullptr, false);
    if (hr < 0) return hr;
    if (request().revision() <= 1) SleepMs(20);
    return ZECAM_S_OK;
}

HRESULT R2630::SensorStart() {
    return ZECAM_E_NOTIMPL;
}

HRESULT R2630::InitSensor(uint16_t, uint16_t, uint16_t, uint16_t) {
    return ZECAM_E_NOTIMPL;
}

void R2630::FullFrame(uint16_t& width, uint16_t& height) const {
    width = height = 0;
    if (!m_model || m_model->preview == 0) return;
    const unsigned index = m_resIndex ? *m_resIndex : 0;
    // Clamps to the last listed resolution: with preview 3, index 5 gives entry 2. The test for
    // preview 0 above keeps the subtraction from wrapping.
    const unsigned i = std::min<unsigned>(index, std::min<unsigned>(m_model->preview, 16) - 1);
    width = static_cast<uint16_t>(m_model->res[i].width);
    height = static_cast<uint16_t>(m_model->res[i].height);
}

// The index is stored first because FullFrame reads it during set-up. The gain and mode 3 follow
// whatever SensorStart returns, and its status is the result.
HRESULT R2630::SensorStillMode(uint32_t resolution, bool) {
    *m_resIndex = static_cast<uint8_t>(resolution);
    bLegacyInit(4);
    const HRESULT hr = SensorStart();
    ResendGain();
    bLegacyInit(3);
    return hr;
}

void R2630::bWriteRoiHw(const CamRect& roi) {
    uint16_t fullW = 0, fullH = 0;
    FullFrame(fullW, fullH);
    CamRect r = roi;
    // Replaced before the size and column are computed, which would otherwise give a window of
    // zero size.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) r = {0, 0, fullW, fullH};
    const uint16_t w = static_cast<uint16_t>(r.right - r.left), h = static_cast<uint16_t>(r.bottom - r.top);
    // Mirrored sensors count from the right edge: in a 1920-wide frame, columns 100 to 740 start
    // at 1920 - 740 = 1180.
    const uint16_t x = static_cast<uint16_t>(MirroredColumns() ? fullW - r.right : r.left);
    bLegacyInit(4);
    if (InitSensor(w, h, x, static_cast<uint16_t>(r.top)) < 0) return;
    ResendGain();
    StreamOn();
    bLegacyInit(3);
}

HRESULT R2630::bAdjustRoi(CamRect& roi) {
    uint16_t w = 0, h = 0;
    FullFrame(w, h);
    // Uses the default limits, 320 x 32 at least, with columns aligned to 8 and rows to 2: left 5
    // becomes 0 and right 643 becomes 648.
    roi = AdjustRoiRect(roi, w, h);
    return ZECAM_S_OK;
}

} // namespace zecam
