/*
 * Runs one session with a network camera: GImpl turns the device object's calls into commands on a
 * shared GCam and receives frames through a GEng1 engine. bOpen claims the session byte,
 * bStartStream builds the engine with its start packet, and the engine calls take for a buffer and
 * out when a frame ends. bClose goes the other way: stream, receive thread, session, callbacks.
 * The GCam's queueMutex guards the claim of a session, m_engineMutex the exchange of the engine
 * and eventMutex the wait for running events. new_gcam finds the camera, builds the ImplG and
 * opens it.
 */
#include "models/gimpl.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/streamstall.h"
#include "device/workerthreads.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "net/gmngr.h"
#include "net/gpacket.h"
#include "pipeline/autoexposure.h"
#include "pipeline/frontbuffer.h"
#include "pipeline/plstart.h"
#include "settings/implcfg.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

#include <cstring>

namespace zecam {

namespace {

constexpr HRESULT kUnreachable = HRESULT(0x80072743);
constexpr uint8_t kOpenBusy = 0x42; // 'B': the camera is in use by another session

// One above the highest source that SensorStart and bTriggerMode send (4), so a source nobody has
// chosen is not sent to the camera.
constexpr uint8_t kTriggerSourceUnset = 5;

} // namespace

GImpl::GImpl(const Model* model_, Implcfg* configuration, std::shared_ptr<GCam> camera)
    : Cam(&static_cast<PlBase*>(this)->resolutionIndex, model_, configuration), PlBase(model_, configuration),
      m_gcam(std::move(camera)) {
    m_triggerSource = kTriggerSourceUnset;
}

// Closes a session the caller left open. After an earlier bClose, m_gcam is empty and the call
// returns at once.
GImpl::~GImpl() {
    bClose();
}

// The session byte belongs to the shared GCam, with 0 for none. It tells that the camera has a
// session; whether this object opened it is what m_opened tells.
bool GImpl::IsOpen() {
    return m_gcam && m_gcam->session != 0;
}

// Stores the callbacks, claims a session byte under the lock and then asks the camera without
// holding it, as the answer may take long. A failed open gives the byte back, so a later call can
// try again. Event callback, heartbeat and m_opened are set up only after the camera has accepted.
HRESULT GImpl::bOpen(FrontBudgetFn budget, FrontCycleFn cycle, FrameReadyFn ready, FramesHeldFn held) {
    static const char* const tag = "open";
    m_budget = std::move(budget);
    m_cycle = std::move(cycle);
    m_ready = std::move(ready);
    m_held = std::move(held);
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    if (gc->unreachable) return kUnreachable;
    GMngr* mngr = gigeManager.load();
    {
        std::lock_guard<std::mutex> guard(gc->queueMutex());
        // Test and claim happen under the same lock; otherwise two objects on one camera could
        // both see 0 and both take a session.
        if (gc->session != 0) {
            ZLOG_D("%s: busy, sid = %hhu, %s", tag, uint8_t(gc->session), gc->sid.c_str());
            return ZECAM_E_BUSY;
        }
        if (!mngr) return ZECAM_E_UNEXPECTED;
        // An open that was refused as busy is repeated under the byte it used before; otherwise
        // the manager gives the next one.
        gc->session = gc->refusedSession ? gc->refusedSession : mngr->nextSessionByte();
        gc->refusedSession = 0;
        ZLOG_D("%s: sid = %hhu, %s", tag, uint8_t(gc->session), gc->sid.c_str());
    }
    // The camera can report busy inside an answer that arrived well, by a first byte of 'B'. This
    // turns it into ZECAM_E_BUSY, so that both forms of refusal take the same path below. An empty
    // answer without an error counts as opened.
    const auto open = [gc] {
        std::vector<uint8_t> answer;
        const HRESULT result = gc->get(kGParaOpen, 0, 0, 0, answer, 0xFFFF);
        return result >= 0 && !answer.empty() && answer[0] == kOpenBusy ? ZECAM_E_BUSY : result;
    };
    HRESULT hr = open();
    // Busy with a session of this process whose close went unanswered (the camera was out of reach):
    // the camera holds it until its own time-out, for longer when datagrams of that session sent while
    // it was away reach it late. That session is ended, and the open asked again: a camera busy still is
    // in use by another host or process.
    const uint8_t unclosed = mngr->unclosedSession(gc->sid);
    // The last test matters when the unclosed byte is the one claimed above: closing it would end
    // the very session this open is asking for.
    if (hr == ZECAM_E_BUSY && unclosed != 0 && unclosed != gc->session) {
        ZLOG_D("%s: busy, closing this host's unclosed session %hhu, sid = %s", tag, unclosed,
               gc->sid.c_str());
        // The note is cleared only when the close was answered, so an unanswered one is tried
        // again at the next open.
        if (gc->closeSession(unclosed) >= 0) mngr->noteUnclosedSession(gc->sid, 0);
        hr = open();
    }
    // An open the camera answered: it holds no session of this process any more.
    if (hr >= 0) mngr->noteUnclosedSession(gc->sid, 0);
    if (hr < 0) {
        {
            std::lock_guard<std::mutex> guard(gc->queueMutex());
            // The byte must be remembered before it is cleared. After errors other than busy it is
            // not kept, and the next open takes a new one.
            if (hr == ZECAM_E_BUSY) gc->refusedSession = gc->session;
            gc->session = 0;
        }
        if (hr == ZECAM_E_BUSY)
            ZLOG_E("%s: busy, in use by another session, sid = %s", tag, gc->sid.c_str());
        else
            ZLOG_E("%s: err, hr = 0x%08x, sid = %s", tag, unsigned(hr), gc->sid.c_str());
        return hr;
    }
    ZLOG_D("%s: ok, sid = %hhu, %s", tag, uint8_t(gc->session), gc->sid.c_str());
    m_opened = true;
    // The GCam outlives its sessions and bClose leaves closing at true, so the event state is
    // reset before the new callback is installed.
    gc->eventsInFlight = 0;
    gc->closing = false;
    // The callback captures this object. bClose therefore waits until no event is running before
    // it removes the callback and lets the object go.
    gc->eventCallback = [this](uint32_t code, uint32_t length, const uint8_t* data) {
        if (m_eventSink) m_eventSink(code, length, data);
    };
    gc->heartbeatFlag = 1;
    // Asked until it is settled for this camera: an answer or a time-out ends the question, while
    // another error leaves it for the next open. On a time-out cmdSeq keeps the value it had.
    if (gc->cmdSeqQuery) {
        std::vector<uint8_t> seq;
        const HRESULT q = gc->get(kGParaCmdSeq, 0, 0, 0, seq, 0xFFFF);
        if (q == ZECAM_E_TIMEOUT || q >= 0) gc->cmdSeqQuery = false;
        if (q >= 0 && !seq.empty()) gc->cmdSeq = seq[0] != 0;
        ZLOG_D("%s: cmdseq = %d, sid = %s", tag, int(gc->cmdSeq), gc->sid.c_str());
    }
    return ZECAM_S_OK;
}

// Ends what bOpen began. The stream is stopped and the receive thread joined first, then queued
// commands are cancelled and the close is sent; the event callback and the session byte go last.
// Only m_gcam is dropped when this object never opened the session.
void GImpl::bClose() {
    GCam* gc = m_gcam.get();
    if (!gc) return;
    ZLOG_D("%s: sid = %hhu, %s", "close", uint8_t(gc->session), gc->sid.c_str());
    // Only the object that opened the session closes it: a refused second open leaves it alone.
    if (m_opened) {
        m_opened = false;
        // The session ends here: no heartbeat keeps it alive at the camera while its stop and close are
        // sent. A camera out of reach meanwhile (its address gone) would otherwise hear the ended
        // session's heartbeats once it is back, and answer the next open busy.
        gc->heartbeatFlag = 0;
        GCam::stop(gc);
        dropEngine();
        auto cancel = std::make_shared<GCmd>();
        cancel->para = kGParaCancel; // cancel every queued command
        gc->put(cancel, true);
        std::vector<uint8_t> answer;
        if (gc->get(kGParaClose, 0, 0, 0, answer, 0xFFFF) < 0) {
            // Unanswered: the camera may still hold the session (see bOpen).
            if (GMngr* mngr = gigeManager.load()) mngr->noteUnclosedSession(gc->sid, gc->session);
        }
        {
            std::unique_lock<std::mutex> lock(gc->eventMutex);
            // Set under eventMutex, with the wait releasing the lock while it sleeps. When the
            // count reaches 0, no callback is still using this object.
            gc->closing = true;
            gc->eventCond.wait(lock, [&] { return gc->eventsInFlight.load() == 0; });
        }
        gc->eventCallback = nullptr;
        std::lock_guard<std::mutex> guard(gc->queueMutex());
        // Cleared last: from here another object may claim the camera, and by then this object's
        // callback is gone.
        gc->session = 0;
    }
    m_gcam.reset();
}

// Sends the settings one after another and stops at the first that fails. The trigger source goes
// out only in modes of 2 and above with a source of 0 to 4. The final 0 for kGParaStream is the
// value bPause(false) sends, so the stream starts after its trigger settings are in place.
HRESULT GImpl::SensorStart() {
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    HRESULT hr = GCam::putValue(gc, kGParaTriggerMode, m_triggerMode);
    if (hr >= 0 && m_triggerMode >= 2 && m_triggerSource <= 4)
        hr = GCam::putValue(gc, kGParaTriggerSource, m_triggerSource);
    if (hr >= 0) hr = GCam::putValue(gc, kGParaTriggerSubMode, m_triggerMix);
    if (hr >= 0 && (Cam::ModelFlags() & kModelIsp)) hr = GCam::putValue(gc, kGParaIsp, 1);
    if (hr >= 0) hr = GCam::putValue(gc, kGParaStream, 0);
    return hr;
}

namespace {

// A mask indexed by the pixel format number: bits 1 to 4, 10 and 12 to 20 are set. Format 3 puts 1
// in the start packet's sample-width byte, format 5 puts 0. Formats from 32 on are tested before
// the shift, which would be undefined for them.
constexpr uint32_t kSixteenBitFormats = 0x1FF41E;

} // namespace

// A count of 0 stops the stream and drops the engine. With an engine already running, only its
// thread priority is refreshed. Otherwise the frame size, the engine's configuration and the start
// packet are worked out and a new engine is made. The buffers are not taken from the arguments:
// the engine fetches them through take. A started or running stream is reported as ZECAM_S_FALSE.
HRESULT GImpl::bStartStream(FrontBuffer* const*, unsigned count) {
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    if (count == 0) {
        const HRESULT hr = GCam::stop(gc);
        dropEngine(); // joins the receive thread, which gives every held buffer back
        return hr;
    }
    if (m_engine) {
        m_engine->setThreadPriority(threadPriority.load());
        return ZECAM_S_FALSE;
    }
    const GCamDesc& d = gc->desc;
    // An index outside the camera's list falls back to resolution 0. The line after it refuses an
    // empty list, which has to happen before the size is read.
    const uint8_t res = resolutionIndex < d.resolutions.size() ? resolutionIndex : 0;
    if (d.resolutions.empty() || !gc->adapter) return ZECAM_E_UNEXPECTED;
    uint32_t width = d.resolutions[res].width, height = d.resolutions[res].height;
    // The camera sends the ROI of the start packet: its frames are that size, and unbinned they hold
    // only the pixels of that rectangle of the full frame (the readout), not a whole frame to be cropped.
    const uint8_t bin = m_binX > 1 ? m_binX : 1;
    // Left empty, the readout stands for a whole frame. It also stays empty for a binned ROI,
    // whose pixels no longer match the full frame's one to one.
    m_readout = CamRect{};
    if (m_roi.right > m_roi.left && m_roi.bottom > m_roi.top) {
        width = uint32_t(m_roi.right - m_roi.left);
        height = uint32_t(m_roi.bottom - m_roi.top);
        if (bin == 1) m_readout = m_roi;
    }
    if (bin > 1) {
        // Binned sizes are rounded down to an even number: 4000 binned by 3 is 1333 and becomes
        // 1332. With an ROI this applies to the size of the ROI.
        width = (width / bin) & ~1u;
        height = (height / bin) & ~1u;
    }
    uint32_t wait = m_waitPercent;
    // A stored value above 100 means that none was chosen. Then a trigger mode waits for 100
    // percent, realTime 1 for 0, and other cases use the configured value. streamWaitPercent makes
    // the same choice for a running engine, so the two have to be changed together.
    if (wait > 100) wait = m_triggerMode ? 100 : (realTime == 1 ? 0 : g_dllcfg.GvspWaitPercent);
    // Carries nothing but the pixel format, which FrameBytes needs to work out the size; it never
    // holds an image.
    FrontBuffer probe;
    probe.pixelFormat = pixelFormat;
    GEngConfig c;
    c.session = gc->session;
    if (GMngr* mngr = gigeManager.load()) c.endedSession = mngr->takeUnendedStream(gc->sid);
    c.headerSize = gc->headerSize;
    c.payloadSize = gc->payloadSize;
    c.expectedBytes = FrameBytes(&probe, int(width), int(height));
    c.extrabytes = d.extrabytes;
    // At least 8192 bytes are added for what follows the image, more when the camera's extra bytes
    // are larger.
    const uint32_t frameSize = c.expectedBytes + std::max<uint32_t>(8192, d.extrabytes);
    // Rounds the packet count plus 4 up to a multiple of 32. With 12008192 bytes and 1440 per
    // packet the quotient is 8339, plus 35 is 8374, and the result is 8352. The spare packets
    // cover the part the division cuts off.
    c.maxPackets = (frameSize / c.payloadSize + 35) / 32 * 32;
    c.waitPercent = wait;
    c.multiRange = (d.flags2 & 0x200) != 0;
    c.forceAck0 = (d.flags2 & 0x400) != 0;
    c.forwardLost = g_dllcfg.GvspForwardLost;
    // Scales a setting in ten-thousandths to a range of 65535: 100, which is one percent, gives
    // 655.
    c.lossThreshold = uint16_t(uint32_t(g_dllcfg.GvspLost) * 65535 / 10000);
    c.recvBufferBytes = GRecvBufferBytes(d.flags, gc->adapter->speed);
    c.blackoutMaxMs = g_dllcfg.GvspBlock;
    c.applyPriority = [](int tid, int level) { WorkerThreads::ApplyThreadPriority(tid, level); };
    c.catchup = g_dllcfg.GvspCatchup;
    const int32_t tick = g_dllcfg.GvspTick01ms;
    // A negative setting is a packet count itself: -50 gives 50. Otherwise the frame's packets are
    // divided by the setting, with 0 taken as 100, so 8339 packets give 83. The lower bound of 1
    // keeps small frames from getting 0.
    c.progressTick =
        tick < 0 ? -tick : std::max<int32_t>(1, int32_t(frameSize / c.payloadSize) / (tick ? tick : 100));
    ZLOG_D("%s: sid = %s, res = %hhu, format = %hhu, wait percent = %u, fbnum = %u, hwbinvalue = %hhu, "
           "hwbinmethod = %hhu",
           "GEng", gc->sid.c_str(), res, pixelFormat, wait, count, m_hwBinValue, m_hwBinMethod);

    // The start packet: resolution, sample width, packet-size class, format, ROI, binning, extra ROIs.
    std::vector<uint8_t> start(18 + 8 * m_roiList.size());
    // The packet has 18 fixed bytes and 8 more for each extra ROI, so two of them make 34.
    start[0] = 'X';
    start[1] = 'W';
    start[2] = gc->session;
    start[3] = 'S';
    start[4] = res;
    start[5] = pixelFormat < 32 && (kSixteenBitFormats >> pixelFormat & 1) ? 1 : 0;
    start[6] = GPacketSizeClass(c.payloadSize);
    start[7] = pixelFormat;
    // Stores the low byte first, whatever the host's byte order: 300 becomes 0x2C, 0x01.
    auto put16 = [&](size_t at, int32_t v) {
        start[at] = uint8_t(v);
        start[at + 1] = uint8_t(v >> 8);
    };
    put16(8, m_roi.left);
    put16(10, m_roi.top);
    put16(12, m_roi.right - m_roi.left);
    put16(14, m_roi.bottom - m_roi.top);
    // The binning value takes the low bits and the method starts at bit 6: value 2 with method 1
    // gives 66. Without a value the byte is 0, whatever the method.
    start[16] = m_hwBinValue ? uint8_t(m_hwBinValue | m_hwBinMethod << 6) : 0;
    start[17] = uint8_t(m_roiList.size());
    // The extra ROIs go out as left, top, right, bottom, unlike the main ROI above, which is sent
    // as left, top, width, height.
    for (size_t i = 0; i < m_roiList.size(); ++i) {
        put16(18 + 8 * i, m_roiList[i].left);
        put16(20 + 8 * i, m_roiList[i].top);
        put16(22 + 8 * i, m_roiList[i].right);
        put16(24 + 8 * i, m_roiList[i].bottom);
    }
    // The packet is at least 30 bytes long, filled up with zeros: without extra ROIs 18 grow to
    // 30, with one 26 do, and two make 34 already.
    if (start.size() < 30) start.resize(30);
    sockaddr_in camera = gc->unicast;
    camera.sin_port = htons(d.streamPort);
    auto engine =
        std::make_unique<GEng1>(c, static_cast<GEngHost&>(*this), gc->adapter->address, camera, start);
    const HRESULT hr = engine->status();
    ZLOG_D("%s: hr = 0x%08x", "start", unsigned(hr));
    // On failure the local pointer destroys the engine and m_engine stays empty, so that a later
    // start builds a new one.
    if (hr < 0) return hr;
    gc->setEngine(engine->shared());
    engine->setThreadPriority(threadPriority.load());
    // The finished engine is moved in under the lock, as bRecycleFrames looks at m_engine under
    // the same one.
    std::lock_guard<std::mutex> guard(m_engineMutex);
    m_engine = std::move(engine);
    return ZECAM_S_FALSE;
}

void GImpl::dropEngine() {
    std::unique_ptr<GEng1> engine;
    {
        // The lock covers just the move. A concurrent bRecycleFrames finds either a whole engine
        // or none, never one that is being destroyed.
        std::lock_guard<std::mutex> guard(m_engineMutex);
        engine = std::move(m_engine);
    }
    // Destroyed outside the lock: the receive thread it joins may be giving a buffer back.
    engine.reset();
}

HRESULT GImpl::bRecycleFrames(FrontBuffer**, unsigned) {
    std::lock_guard<std::mutex> guard(m_engineMutex);
    return m_engine ? m_engine->engine().recycle() : ZECAM_E_UNEXPECTED;
}

// Answers ZECAM_S_FALSE when a running engine reports that it took the request, otherwise
// ZECAM_S_OK, also when there is no engine.
HRESULT GImpl::bInterruptGrab(bool enter) {
    return m_engine && m_engine->interrupt_grab(enter) ? ZECAM_S_FALSE : ZECAM_S_OK;
}

namespace {

// Layout as read below: two packed times at 0 and 15, the satellite digits at 30 and 31, longitude
// from 32 to 42, latitude from 43 to 52, a validity byte at 53 and the altitude from 54 to 59.
constexpr uint32_t kGpsBlock = 60;

// Copies instead of casting the pointer, because a trailer field can lie at an address that is not
// aligned for its type. The bytes are taken in the host's order.
template <typename T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Builds millionths of a degree from degree digits and seven digits of minutes, the last five of
// them decimals. The digits are values from 0 to 9, not characters. Since 60 minutes are a degree,
// hundred-thousandths of a minute divided by 6 are millionths of a degree: 113 degrees and
// 30.00000 minutes give m = 3000000, then 500000 and in total 113500000.
int32_t Degrees(const uint8_t* deg, int degDigits, const uint8_t* min, bool negative) {
    int64_t d = 0, m = 0;
    for (int i = 0; i < degDigits; ++i) d = d * 10 + deg[i];
    for (int i = 0; i < 7; ++i) m = m * 10 + min[i];
    const int64_t v = d * 1000000 + m / 6;
    return int32_t(negative ? -v : v);
}

// Millimetres from the altitude field c0..c5 (c4, the decimal point, is not read).
int32_t Altitude(const uint8_t* c) {
    // In the full form the digits are thousands, hundreds, tens and units of metres, then tenths:
    // 1, 2, 3, 4, point, 5 gives 1234500 mm. Digits are plain values from 0 to 9, so they cannot
    // be taken for the characters 'M', ',' and '-', which the cases below look for in shorter
    // fields. A field of 'M', ',', '-', 7, point, 2 is -7200 mm.
    const int32_t tail = c[3] * 1000 + c[5] * 100;
    if (c[0] == 'M') {
        if (c[1] == ',') return c[2] == '-' ? -tail : c[2] * 10000 + tail;
        return c[1] * 100000 + c[2] * 10000 + tail;
    }
    if (c[0] == ',') {
        if (c[1] == '-') return -(c[2] * 10000 + tail);
        if (c[1] == 'M') return c[2] == ',' ? tail : c[2] * 10000 + tail;
        return c[1] * 100000 + c[2] * 10000 + tail;
    }
    if (c[0] == '-') return -(c[1] * 100000 + c[2] * 10000 + tail);
    return c[0] * 1000000 + c[1] * 100000 + c[2] * 10000 + tail;
}

} // namespace

// Reads the trailer fields that the camera's description lists. Offsets count back from the end of
// the data, so length has to include the trailer. Fields not listed, or not inside the data, leave
// info as it was, and info.flag tells the caller which groups were filled.
void GFillFrameInfo(const GCamDesc& d, const uint8_t* data, uint32_t length, FrameInfo& info) {
    const uint8_t* end = data + length;
    for (const GFrameInfoItem& item : d.frameinfo) {
        const uint32_t size = item.kind == 13 ? kGpsBlock : GFrameInfoSize(item.kind);
        // An offset smaller than the field's size would read past the end, one larger than length
        // would start before the data. A 4-byte field at offset 12 is read from 12 to 9 bytes
        // before the end. A kind of unknown size is skipped as well.
        if (item.offset <= 0 || size == 0 || uint32_t(item.offset) < size || uint32_t(item.offset) > length)
            continue;
        const uint8_t* p = end - item.offset;
        switch (item.kind) {
        case 0:
            info.seq = Read<uint32_t>(p);
            info.flag |= 0x1;
            break;
        case 1: {
            const uint64_t raw = Read<uint64_t>(p);
            // Turns ticks into time with the camera's clock rate: 5000 ticks at 100 per unit give
            // 50. Without a positive rate the raw count is passed on.
            info.ts = d.tsclock > 0 ? uint64_t(double(raw) / d.tsclock) : raw;
            info.flag |= 0x2;
            break;
        }
        case 2:
            info.expotime = Read<uint32_t>(p);
            info.flag |= 0x4;
            break;
        case 3:
            info.expogain = Read<uint16_t>(p);
            info.flag |= 0x8;
            break;
        case 4:
            info.aux16 = Read<uint16_t>(p);
            info.flag |= 0x10;
            break;
        case 5:
            info.aux32 = Read<uint32_t>(p);
            info.flag |= 0x20;
            break;
        case 6:
            info.lum = Read<uint32_t>(p);
            info.flag |= 0x80;
            break;
        // Kinds 6 and 7 share flag 0x80 and kinds 10 to 12 share 0x100, so such a flag says that
        // at least one field of the group was filled. Kinds 8 and 9 set no flag.
        case 7:
            info.fv = Read<uint64_t>(p);
            info.flag |= 0x80;
            break;
        case 8:
            info.meany = Read<uint32_t>(p);
            break;
        case 9:
            info.peaky = Read<uint32_t>(p);
            break;
        case 10:
            info.aux32a = Read<uint32_t>(p);
            info.flag |= 0x100;
            break;
        case 11:
            info.aux64 = Read<uint64_t>(p);
            info.flag |= 0x100;
            break;
        case 12:
            info.aux32b = Read<uint32_t>(p);
            info.flag |= 0x100;
            break;
        case 13:
            // A 0 here drops the whole block, times included, and flag 0x40 stays clear.
            if (p[53] == 0) break;
            info.flag |= 0x40;
            info.utcstart = PackedTimeToNs(p);
            info.utcend = PackedTimeToNs(p + 15);
            // Two bytes of 21, which no pair of digits can be, mark a block without a position.
            // The times above are kept and flag 0x40 stays set; the position fields are left
            // untouched. Otherwise the pair is a count, so 1 and 2 mean 12.
            if (p[30] == 21 && p[31] == 21) break; // no position
            info.satellite = uint16_t(p[30] * 10 + p[31]);
            info.longitude = Degrees(p + 32, 3, p + 35, p[42] == 'W');
            info.latitude = Degrees(p + 43, 2, p + 45, p[52] == 'S');
            info.altitude = Altitude(p + 54);
            break;
        default:
            break;
        }
    }
}

int GImpl::freeCount() {
    return m_budget ? m_budget() : 0;
}

// Gives the engine an empty buffer. The FrontBuffer travels as the frame's handle and comes back
// through it in out. False means that no buffer is to be had at the moment.
bool GImpl::take(GEngFrame& frame) {
    FrontBuffer* fb = m_cycle ? m_cycle(nullptr) : nullptr;
    if (!fb) return false;
    frame.handle = fb;
    frame.data = fb->data;
    frame.room = RoomAtData(*fb);
    return true;
}

// Receives a finished or failed frame from the engine. A length of 0 marks a frame that failed;
// its buffer still goes to m_ready, with false, so that it is not lost. For a good frame the
// trailer is read and the exposure step run before m_ready, because after that call the buffer
// belongs to the device object.
void GImpl::out(const GEngFrame& frame, uint32_t length, uint32_t extra, uint32_t) {
    auto* fb = static_cast<FrontBuffer*>(frame.handle);
    if (!m_ready) return;
    if (length == 0) {
        m_ready(fb, false);
        return;
    }
    fb->trailerBytes = extra;
    if (extra && m_gcam) GFillFrameInfo(m_gcam->desc, fb->data, length, fb->info);
    // The per-frame automatic exposure step measures the frame as received, as the grab thread of a
    // USB camera does, before the device object has it.
    PL_AutoExposure(*this, *fb);
    m_ready(fb, true);
}

// The device object's no-frame time-out, not in a trigger mode (frames come only when triggered).
uint32_t GImpl::noFrameMs() {
    return m_triggerMode == 0 && m_noFrameTimeoutMs ? m_noFrameTimeoutMs() : 0;
}

// The longest a frame may take at the camera: the exposure time in force or the longest the automatic
// exposure may choose. None in a trigger mode: frames come only when triggered.
uint32_t GImpl::framePeriodMs() {
    if (m_triggerMode != 0) return kGFramesOnTrigger;
    return StreamStall::FramePeriodMs(lastExpoTime.load(), aeMaxTime.load());
}

// Frames handed to the device object that have not reached the caller yet.
bool GImpl::framesHeld() {
    return m_held && m_held();
}

void GImpl::event(uint32_t code) {
    ZLOG_D("%s: evt = 0x%x, len = %u", "bEvtCallback", code, 0u);
    if (m_eventSink) m_eventSink(code, 0, nullptr);
}
namespace {

// Just above absolute zero, which is -273.15 degrees. bGetTemperature treats lower readings as a
// failed measurement.
constexpr int16_t kLowestTemperature = -2729; // 0.1 degree C

// Drops the fraction toward zero and then limits to 16 bits: -1.9 gives -1 and 40000.7 gives
// 32767.
int32_t Clamp16(double v) {
    return int32_t(std::max(-32768.0, std::min(32767.0, std::trunc(v))));
}

} // namespace

namespace {

// When a feature bit of a network camera is set: a bit of the description's flags2, one of up to three
// parameter ids listed, the I/O byte not 0, or the model flag bit (or flags2 bit 6) of defect tables
// kept in the camera.
enum class GFeatureWhen : uint8_t { Flags2, Listed, Io, DefectHw };
constexpr uint32_t kNoPara = 0xFFFFFFFF;
// The meaning of arg depends on when: parameter ids for Listed, a bit number in arg[0] for Flags2
// and DefectHw, and nothing for Io.
struct GFeatureRow {
    uint64_t bits;
    GFeatureWhen when;
    uint32_t arg[3];
};
// Rows are independent and their bits are joined. A new feature needs a row here and no code, as
// long as one of the four conditions fits it.
const GFeatureRow kGFeatureRows[] = {
    {kFeatIspNoGamma, GFeatureWhen::Flags2, {1, kNoPara, kNoPara}},
    {kFeatUsmInCamera, GFeatureWhen::Listed, {kGParaUsm, kNoPara, kNoPara}},
    {kFeatTaillight, GFeatureWhen::Listed, {kGParaTaillight, kNoPara, kNoPara}},
    {kFeatDenoise, GFeatureWhen::Listed, {kGParaDenoise, kNoPara, kNoPara}},
    {kFeatLoopTrigger, GFeatureWhen::Flags2, {4, kNoPara, kNoPara}},
    {kFeatAePercent, GFeatureWhen::Listed, {kGParaAePercent, kNoPara, kNoPara}},
    {kFeatAntiShutter, GFeatureWhen::Listed, {kGParaAntiShutter, kNoPara, kNoPara}},
    {kFeatDelays, GFeatureWhen::Listed, {kGParaExposurePostDelay, kGParaExposurePreDelay, kGParaLineDelay}},
    {kFeatGlobalReset, GFeatureWhen::Listed, {kGParaGlobalReset, kNoPara, kNoPara}},
    {kFeatLowPower, GFeatureWhen::Listed, {kGParaLowPower, kNoPara, kNoPara}},
    {kFeatReadoutMode, GFeatureWhen::Listed, {kGParaReadout, kNoPara, kNoPara}},
    {kFeatHdrKB, GFeatureWhen::Listed, {kGParaHdrK, kGParaHdrB, kGParaHdrThreshold}},
    {kFeatDefectHw, GFeatureWhen::DefectHw, {6, kNoPara, kNoPara}},
    {kFeatIspBlackStats, GFeatureWhen::Flags2, {2, kNoPara, kNoPara}},
    {kFeatExpoActive, GFeatureWhen::Flags2, {5, kNoPara, kNoPara}},
    {kFeatOemId, GFeatureWhen::Listed, {kGParaOemId, kNoPara, kNoPara}},
    {kFeatCds, GFeatureWhen::Listed, {kGParaCDS, kNoPara, kNoPara}},
    {kFeatSeqReset, GFeatureWhen::Listed, {kGParaResetSeqTimestamp, kNoPara, kNoPara}},
    {kFeatTriggerCancel, GFeatureWhen::Listed, {kGParaTriggerCancel, kNoPara, kNoPara}},
    {kFeatMechanicalShutter, GFeatureWhen::Listed, {kGParaMechanicalShutter, kNoPara, kNoPara}},
    {kFeatOpenErrorCode, GFeatureWhen::Listed, {kGParaOpenErrorCode, kNoPara, kNoPara}},
    {kFeatBitRange, GFeatureWhen::Listed, {kGParaBitRange, kNoPara, kNoPara}},
    {kFeatTriggerMix | kFeatSequencer | kFeatUart, GFeatureWhen::Io, {kNoPara, kNoPara, kNoPara}},
    {kFeatSeqTimestamp, GFeatureWhen::Listed, {kGParaModeSeqTimestamp, kNoPara, kNoPara}},
    {kFeatAutoBlackLevel, GFeatureWhen::Listed, {kGParaAutoBlackLevel, kNoPara, kNoPara}},
    {kFeatDynamicDefect, GFeatureWhen::Listed, {kGParaDynamicDefect, kNoPara, kNoPara}},
    {kFeatHardwareAe, GFeatureWhen::Listed, {kGParaAeMode, kNoPara, kNoPara}},
    {kFeatChamberHT, GFeatureWhen::Listed, {kGParaChamberHT, kNoPara, kNoPara}},
    {kFeatEnvironmentHT, GFeatureWhen::Listed, {kGParaEnvironmentHT, kNoPara, kNoPara}},
    {kFeatGainModes, GFeatureWhen::Listed, {kGParaGainMode, kNoPara, kNoPara}},
};

} // namespace

// Works the flags out from the description at every call. With flags2 = 0x12, bits 1 and 4 are
// set, which turns on kFeatIspNoGamma and kFeatLoopTrigger. Without a camera, as after bClose, the
// result is 0.
uint64_t GImpl::GetFeatureFlags() {
    if (!m_gcam) return 0;
    const GCamDesc& d = m_gcam->desc;
    uint64_t bits = 0;
    for (const GFeatureRow& row : kGFeatureRows) {
        bool on = false;
        switch (row.when) {
        case GFeatureWhen::Flags2:
            on = (d.flags2 >> row.arg[0] & 1) != 0;
            break;
        case GFeatureWhen::Listed:
            // One listed id is enough for the row; kNoPara fills the unused places and is not
            // looked up.
            for (uint32_t id : row.arg) on = on || (id != kNoPara && d.para(id));
            break;
        case GFeatureWhen::Io:
            on = d.ioctrol != 0;
            break;
        case GFeatureWhen::DefectHw:
            on = (Cam::ModelFlags() & ZECAM_MODEL_CG_MCG) || (d.flags2 >> row.arg[0] & 1);
            break;
        }
        if (on) bits |= row.bits;
    }
    return bits;
}

// Guards the optional setters: an id missing from the camera's description makes them answer
// ZECAM_E_NOTIMPL without sending anything. It is false after bClose too, so methods that want
// ZECAM_E_UNEXPECTED there test m_gcam first.
bool GImpl::listed(uint32_t id) const {
    return m_gcam && m_gcam->desc.para(id) != nullptr;
}

HRESULT GImpl::put1(uint32_t id, uint32_t value) {
    return GCam::putValue(m_gcam.get(), id, value);
}

HRESULT GImpl::put2(uint32_t id, uint32_t a, uint32_t b, uint64_t extra) {
    return GCam::putPair(m_gcam.get(), id, a, b, extra);
}

// The same choice as in bStartStream, for an engine that is already running.
uint32_t GImpl::streamWaitPercent() const {
    if (m_waitPercent <= 100) return m_waitPercent;
    if (m_triggerMode) return 100;
    return realTime == 1 ? 0 : g_dllcfg.GvspWaitPercent;
}

HRESULT GImpl::bDeviceReset() {
    return put1(kGParaDeviceReset, 1);
}
HRESULT GImpl::bIspEn(bool on) {
    return put1(kGParaIsp, on ? 1 : 0);
}
HRESULT GImpl::bSetExpoTime(uint32_t us) {
    return put1(kGParaExpoTime, us);
}
HRESULT GImpl::bSetExpoGain(uint16_t gain) {
    return put1(kGParaExpoGain, gain);
}
HRESULT GImpl::bSetExpoBoth(uint32_t us, uint16_t gain) {
    // Time and gain share one command, so the camera does not see the new time with the old gain.
    return put2(kGParaExpoBoth, us, gain);
}
HRESULT GImpl::bSetSpeed(uint16_t level) {
    return put1(kGParaSpeed, level);
}
HRESULT GImpl::bFirstPush() {
    return put1(kGParaFirstPush, 1);
}
// The argument is not used. The mode sent is m_triggerMode, which has to hold the new mode before
// this call.
void GImpl::bTriggerMode(uint8_t) {
    put1(kGParaTriggerMode, m_triggerMode);
    if (m_triggerMode >= 2 && m_triggerSource <= 4) put2(kGParaTriggerSource, 0, m_triggerSource);
    put1(kGParaTriggerSubMode, m_triggerMix);
}
HRESULT GImpl::bTrigger(uint16_t count) {
    return put1(kGParaTrigger, count);
}

// Moves the rectangle outward to the camera's steps, grows it to the minimum size and keeps it
// inside the frame. With steps of 8, a left edge of 101 becomes 96 and a right edge of 503 becomes
// 504. An all-zero rectangle asks for the full frame. ZECAM_S_OK means that this camera has no
// such rules and the rectangle was left alone; ZECAM_S_FALSE means that they were applied.
HRESULT GImpl::bAdjustRoi(CamRect& roi) {
    if (!m_gcam || !(m_gcam->desc.flags & kModelRoiAlign)) return ZECAM_S_OK;
    const GCamDesc& d = m_gcam->desc;
    const uint8_t res = resolutionIndex < d.resolutions.size() ? resolutionIndex : 0;
    const int32_t width = d.resolutions.empty() ? 0 : int32_t(d.resolutions[res].width);
    const int32_t height = d.resolutions.empty() ? 0 : int32_t(d.resolutions[res].height);
    if (roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0) {
        roi.right = width;
        roi.bottom = height;
        return ZECAM_S_FALSE;
    }
    // Steps of 2 or less leave the edge as it is, which also keeps a step of 0 out of the
    // division.
    auto down = [](int32_t v, int32_t a) { return a > 2 ? v / a * a : v; };
    auto up = [](int32_t v, int32_t a) { return a > 2 ? (v + a - 1) / a * a : v; };
    roi.left = down(roi.left, d.roifactor[0]);
    roi.top = down(roi.top, d.roifactor[1]);
    roi.right = up(roi.right, d.roifactor[2]);
    roi.bottom = up(roi.bottom, d.roifactor[3]);
    // Grow to the minimum, to the right (down) when there is room, else to the left (up); never
    // outside the frame.
    auto grow = [](int32_t& lo, int32_t& hi, int32_t minimum, int32_t size) {
        if (minimum <= 2 || hi - lo >= minimum) return;
        // The side with more room takes the growth. In a frame 4000 wide with a minimum of 512, 96
        // to 504 becomes 96 to 608, while 3900 to 4000 becomes 3488 to 4000.
        if (lo < size - hi)
            hi = lo + minimum;
        else
            lo = hi - minimum;
    };
    grow(roi.left, roi.right, d.roimin[0], width);
    grow(roi.top, roi.bottom, d.roimin[1], height);
    // The left edge is limited before the right one, whose lower bound it is, so the width cannot
    // turn negative. The same goes for top and bottom.
    roi.left = std::max(0, std::min(roi.left, width));
    roi.right = std::max(roi.left, std::min(roi.right, width));
    roi.top = std::max(0, std::min(roi.top, height));
    roi.bottom = std::max(roi.top, std::min(roi.bottom, height));
    return ZECAM_S_FALSE;
}

// Nothing is sent to the camera here. The rectangle reaches it in the start packet that
// bStartStream builds from m_roi, so this only raises event 11 for the device object.
HRESULT GImpl::bWriteRoi(const CamRect&) {
    ZLOG_D("%s: evt = 0x%x", "bEvtCallback", 11u);
    if (m_eventSink) m_eventSink(11, 0, nullptr);
    return ZECAM_S_OK;
}
HRESULT GImpl::bSetLEDState(uint16_t index, uint16_t state, uint16_t period) {
    if (!listed(kGParaLedState)) return ZECAM_E_NOTIMPL;
    return put2(kGParaLedState, index, state, period);
}
int GImpl::GetEEPROMSize() {
    return m_gcam ? int(m_gcam->desc.eepromSize) : 0;
}
HRESULT GImpl::bSetHeat(uint16_t level) {
    return listed(kGParaHeater) ? put1(kGParaHeater, level) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetTEC(int on) {
    return m_gcam && (m_gcam->desc.flags & ZECAM_MODEL_TEC) ? put1(kGParaTec, uint32_t(on)) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetTECTarget(int32_t target) {
    // A negative target keeps its bit pattern in the cast: -100 travels as 0xFFFFFF9C.
    return listed(kGParaTecTarget) ? put1(kGParaTecTarget, uint32_t(target)) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetFan(uint16_t level) {
    return listed(kGParaFan) ? put1(kGParaFan, level) : ZECAM_E_NOTIMPL;
}
// Needs one of the two model flags as well as a listed parameter. The listed test also ensures
// that the range looked up next is not null; both ends of that range are allowed.
HRESULT GImpl::bSetCG(uint8_t cg) {
    const uint64_t flags = Cam::ModelFlags();
    if (!(flags & ZECAM_MODEL_CG) && !(flags & ZECAM_MODEL_CG_HDR)) return ZECAM_E_NOTIMPL;
    if (!listed(kGParaCG)) return ZECAM_E_NOTIMPL;
    const GParaRange* r = m_gcam->desc.para(kGParaCG);
    if (cg < r->min || cg > r->max) return ZECAM_E_INVALIDARG;
    return put1(kGParaCG, cg);
}
HRESULT GImpl::bSetBlackLevel(uint16_t level) {
    return listed(kGParaBlackLevel) ? put1(kGParaBlackLevel, level) : ZECAM_E_NOTIMPL;
}
// Reads the last value the camera notified and sends no command, so it answers ZECAM_E_INVALIDARG
// until a first value has come. The unit is a tenth of a degree: 255 is 25.5 degrees C.
HRESULT GImpl::bGetTemperature(int16_t* temperature) {
    if (!m_gcam || !(m_gcam->desc.flags & kModelTemperature)) return ZECAM_E_NOTIMPL;
    uint64_t value = 0;
    if (!m_gcam->cachedValue(kGParaTemperature, value)) return ZECAM_E_INVALIDARG;
    const int16_t t = int16_t(value);
    if (t < kLowestTemperature) return ZECAM_E_FAIL;
    if (temperature) *temperature = t;
    return ZECAM_S_OK;
}
HRESULT GImpl::bIspSetWB(const int32_t gains[3]) {
    ZLOG_T("%s: %d, %d, %d", "bIspSetWB", gains[0], gains[1], gains[2]);
    // The third gain lies in the low half of the 64-bit extra. The cast to 32 bits keeps a
    // negative gain from filling the upper half with ones.
    return put2(kGParaIspWB, uint32_t(gains[0]), uint32_t(gains[1]), uint32_t(gains[2]));
}
HRESULT GImpl::bIspSetBB(const uint16_t levels[3]) {
    ZLOG_D("%s: %hu, %hu, %hu", "bIspSetBB", levels[0], levels[1], levels[2]);
    return put2(kGParaIspBB, levels[0], levels[1], levels[2]);
}
// Sends nine 16-bit numbers, low byte first, with 1.0 scaled to 1023. So 1.0 becomes the bytes FF
// 03, and -0.5 is cut to -511 and becomes 01 FE.
HRESULT GImpl::bIspSetMatrix(const double matrix[9]) {
    uint8_t bytes[18];
    for (int i = 0; i < 9; ++i) {
        const double v = matrix[i] * 1023;
        const uint16_t w = i < 8 ? uint16_t(Clamp16(v)) : uint16_t(int64_t(std::trunc(v)));
        bytes[2 * i] = uint8_t(w);
        bytes[2 * i + 1] = uint8_t(w >> 8);
    }
    return GCam::putBytes(m_gcam.get(), kGParaIspMatrix, 0, bytes, sizeof bytes);
}
HRESULT GImpl::bIspSetAWBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    // Width and height share the 64-bit extra, the width in the lower 32 bits and the height in
    // the upper. The two rectangle setters below pack theirs the same way.
    return put2(kGParaIspAwbRect, x, y, uint64_t(width) | uint64_t(height) << 32);
}
HRESULT GImpl::bIspSetAERect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    return put2(kGParaIspAeRect, x, y, uint64_t(width) | uint64_t(height) << 32);
}
HRESULT GImpl::bIspSetABBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    return put2(kGParaIspAbbRect, x, y, uint64_t(width) | uint64_t(height) << 32);
}
HRESULT GImpl::bIspSetGamma(const void* table, int depth) {
    if (!table || depth < 1 || depth > 16) return ZECAM_E_INVALIDARG;
    // A table has 2 to the power of depth entries, one byte each up to depth 8 and two bytes
    // above: depth 8 makes 256 bytes, depth 10 makes 2048.
    const size_t n = size_t(depth > 8 ? 2 : 1) << depth;
    ZLOG_D("%s: bitdepth = %u, n = %u", "bIspSetGamma", unsigned(depth), unsigned(n));
    // A table longer than one command packet carries is refused rather than cut.
    if (n > kGPayloadMax) return ZECAM_E_INVALIDARG;
    return GCam::putBytes(m_gcam.get(), kGParaIspGamma, 0, table, int(n));
}
// The engine is told before the camera, so it knows of the pause when packets stop coming. For
// kGParaStream 1 is paused and 0 running. Without an engine the camera alone is told.
HRESULT GImpl::bPause(bool pause) {
    if (m_engine) m_engine->engine().put(kGParaEnginePause, pause ? 1 : 0);
    return put1(kGParaStream, pause ? 1 : 0);
}
HRESULT GImpl::bFlush() {
    if (m_engine) m_engine->engine().put(kGParaEngineFlush, 1);
    return put1(kGParaFlush, 1);
}
HRESULT GImpl::bSetDdrRealtime(uint8_t mode) {
    // The wait percentage depends on realTime, not on the argument, so realTime has to be up to
    // date before the call.
    if (m_engine) m_engine->engine().put(kGParaEngineWaitPercent, streamWaitPercent());
    return put1(kGParaDdrRealtime, mode);
}
HRESULT GImpl::bSetSequencerNumber(uint32_t number) {
    return listed(kGParaSequencerMode) ? put1(kGParaSequencerNumber, number) : ZECAM_E_NOTIMPL;
}
// The argument is not used. An answer of 0 gives ZECAM_S_FALSE and another value ZECAM_S_OK; fewer
// than 4 bytes count as a bad answer.
HRESULT GImpl::bGetHwEvent(uint16_t) {
    if (!(Cam::ModelFlags() & kModelHwEvents)) return ZECAM_E_NOTIMPL;
    std::vector<uint8_t> answer;
    const HRESULT hr = m_gcam ? m_gcam->get(kGParaHwEvent, 0, 0, 0, answer, 0xFFFF) : ZECAM_E_UNEXPECTED;
    if (hr < 0) return hr;
    if (answer.size() < 4) return ZECAM_E_INVALIDARG;
    uint32_t v;
    std::memcpy(&v, answer.data(), 4);
    return v == 0 ? ZECAM_S_FALSE : ZECAM_S_OK;
}
HRESULT GImpl::bSetHwEvent(uint16_t event, uint8_t enable) {
    if (!(Cam::ModelFlags() & kModelHwEvents)) return ZECAM_E_NOTIMPL;
    return put2(kGParaHwEvent, event, enable);
}
HRESULT GImpl::bSetTestPattern(uint32_t pattern) {
    return listed(kGParaTestPattern) ? put1(kGParaTestPattern, pattern) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetLightSource(uint16_t level) {
    if (!(Cam::ModelFlags() & ZECAM_MODEL_LIGHT_SOURCE) || !listed(kGParaLightSource)) return ZECAM_E_NOTIMPL;
    return put1(kGParaLightSource, level);
}
HRESULT GImpl::bSetLane(uint8_t laneValue) {
    return put1(kGParaLane, laneValue);
}
HRESULT GImpl::bSetVoltageBias(uint16_t bias) {
    return put1(kGParaVoltageBias, bias);
}
HRESULT GImpl::bSetAntiBlooming(uint8_t level) {
    return put1(kGParaAntiBlooming, level);
}
HRESULT GImpl::bSetDynamicDefect(uint8_t t1, uint8_t t2) {
    return put2(kGParaDynamicDefect, t1, t2);
}
HRESULT GImpl::bSetAEMode(uint8_t mode) {
    return put1(kGParaAeMode, mode);
}
HRESULT GImpl::bSetAETarget(uint16_t target) {
    return put1(kGParaAeTarget, target);
}
HRESULT GImpl::bSetAEPolicy(uint8_t policy) {
    return put1(kGParaAePolicy, policy);
}
HRESULT GImpl::bSetAETimeRange(uint32_t minUs, uint32_t maxUs) {
    return put2(kGParaAeTimeRange, minUs, maxUs);
}
HRESULT GImpl::bSetAEGainRange(uint16_t minGain, uint16_t maxGain) {
    return put2(kGParaAeGainRange, minGain, maxGain);
}
HRESULT GImpl::bSetAEThreshold(uint8_t threshold) {
    return put1(kGParaAeThreshold, threshold);
}
HRESULT GImpl::bSetAEPeak(uint8_t peak) {
    return put1(kGParaAePeak, peak);
}
HRESULT GImpl::bSetAEDamp(uint16_t a, uint16_t b) {
    return put2(kGParaAeDamp, a, b);
}
HRESULT GImpl::bSetAEOverThreshold(uint16_t threshold) {
    return put1(kGParaAeOverThreshold, threshold);
}
HRESULT GImpl::bSetAEOverPolicy(uint16_t policy) {
    return put1(kGParaAeOverPolicy, policy);
}
HRESULT GImpl::bSetHz(uint8_t hz) {
    return put1(kGParaHz, hz);
}
HRESULT GImpl::bSetGainMode(uint8_t mode) {
    return put1(kGParaGainMode, mode);
}

HRESULT GImpl::bSetUsm(uint16_t strength, uint8_t radius, uint8_t threshold) {
    return listed(kGParaUsm) ? put2(kGParaUsm, strength, radius, threshold) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetDenoise(uint8_t level) {
    return listed(kGParaDenoise) ? put1(kGParaDenoise, level) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetAePercent(uint8_t percent) {
    return listed(kGParaAePercent) ? put1(kGParaAePercent, percent) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetAntiShutter(uint8_t mode) {
    return listed(kGParaAntiShutter) ? put1(kGParaAntiShutter, mode) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetGlobalReset(uint8_t on) {
    return listed(kGParaGlobalReset) ? put1(kGParaGlobalReset, on) : ZECAM_E_NOTIMPL;
}
// Sends b only when k was accepted. If the second command fails, the camera keeps the new k with
// the old b, so the caller should send both again.
HRESULT GImpl::bSetHdrKB(uint16_t k, uint16_t b) {
    const HRESULT hr = put1(kGParaHdrK, k);
    return hr < 0 ? hr : put1(kGParaHdrB, b);
}
HRESULT GImpl::bSetHdrThreshold(uint16_t threshold) {
    return put1(kGParaHdrThreshold, threshold);
}
HRESULT GImpl::bSetHdrGain(uint16_t high, uint16_t low) {
    return listed(kGParaHdrGain) ? put2(kGParaHdrGain, high, low) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bResetSensor() {
    return listed(kGParaResetSensor) ? put1(kGParaResetSensor, 1) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetXY(int32_t x, int32_t y) {
    return listed(kGParaXY) ? put2(kGParaXY, uint32_t(x), uint32_t(y)) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bResetDefect() {
    return (GetFeatureFlags() & kFeatDefectHw) ? put1(kGParaDefectHw, 1) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetDefectHW(uint8_t on) {
    // On this id the value 1 is the reset that bResetDefect sends, so switching on has to be 2.
    return put1(kGParaDefectHw, on ? 2 : 0);
}
HRESULT GImpl::bSetLowPower(uint8_t on) {
    return listed(kGParaLowPower) ? put1(kGParaLowPower, on) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bWriteReg(uint16_t address, uint16_t value) {
    return put2(kGParaWriteReg, address, value);
}
HRESULT GImpl::bSetReadoutMode(uint8_t mode) {
    return listed(kGParaReadout) ? put1(kGParaReadout, mode) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetTaillight(uint8_t on) {
    return listed(kGParaTaillight) ? put1(kGParaTaillight, on) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetCDS(uint8_t mode) {
    return listed(kGParaCDS) ? put1(kGParaCDS, mode) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetTriggerCancelMode(uint8_t mode) {
    return listed(kGParaTriggerCancel) ? put1(kGParaTriggerCancel, mode) : ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetMechanicalShutter(uint8_t mode) {
    return listed(kGParaMechanicalShutter) ? put1(kGParaMechanicalShutter, mode) : ZECAM_E_NOTIMPL;
}
uint32_t GImpl::GetFrameBufferNum() {
    return m_gcam ? m_gcam->frameBufferNum : 0;
}

// The register is sent as value1 and the answer must have 4 bytes, of which the first two are
// copied. A null value still performs the read and reports its result.
HRESULT GImpl::bReadReg(uint16_t address, uint16_t* value) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    std::vector<uint8_t> answer;
    const HRESULT hr = m_gcam->get(kGParaReadReg, address, 0, 0, answer, 0xFFFF);
    if (hr < 0) return hr;
    if (answer.size() < 4) return ZECAM_E_INVALIDARG;
    if (value) std::memcpy(value, answer.data(), sizeof *value);
    return ZECAM_S_OK;
}
namespace {
// A value the camera notified for a listed id: ZECAM_E_NOTIMPL when not listed, ZECAM_E_INVALIDARG
// while none came.
HRESULT Cached(GCam* gc, uint32_t id, int* out) {
    if (!gc || !gc->desc.para(id)) return gc ? ZECAM_E_NOTIMPL : ZECAM_E_UNEXPECTED;
    uint64_t v = 0;
    if (!gc->cachedValue(id, v)) return ZECAM_E_INVALIDARG;
    // The low 32 bits are taken as signed, so a cached 0xFFFFFFFF comes out as -1.
    if (out) *out = int(int32_t(v));
    return ZECAM_S_OK;
}
} // namespace
HRESULT GImpl::bGetPower(int* power) {
    return Cached(m_gcam.get(), kGParaPower, power);
}
HRESULT GImpl::bGetFanSpeed(int* rpm) {
    return Cached(m_gcam.get(), kGParaFanSpeed, rpm);
}
// Asks the camera itself, unlike bGetPower and bGetFanSpeed, which return the value last notified.
HRESULT GImpl::bGetOpenErrorCode(int* code) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (!listed(kGParaOpenErrorCode)) return ZECAM_E_NOTIMPL;
    std::vector<uint8_t> answer;
    const HRESULT hr = m_gcam->get(kGParaOpenErrorCode, 0, 0, 0, answer, 0xFFFF);
    if (hr < 0) return hr;
    if (answer.size() < 4) return ZECAM_E_INVALIDARG;
    if (code) std::memcpy(code, answer.data(), sizeof *code);
    return ZECAM_S_OK;
}

void GImpl::GetIspOffset(IspOffsets& out) {
    // Cleared first, so that places beyond the camera's list read 0. A list longer than the array
    // is cut, and count tells how many entries are filled.
    out = IspOffsets{};
    if (!m_gcam) return;
    const auto& list = m_gcam->desc.ispoffset;
    const size_t n = std::min(list.size(), sizeof out.offset / sizeof out.offset[0]);
    for (size_t i = 0; i < n; ++i) out.offset[i] = list[i];
    out.count = uint16_t(n);
}

namespace {

constexpr HRESULT kMoreData = HRESULT(0x800700EA); // the caller's buffer is too small
constexpr uint16_t kIdWriteWaitMs = 40;            // added to the time-out of identity writes
// The room of the description's texts as the device object hands them out: the name in 64 bytes, the
// version texts in 16. A caller's smaller size bounds them further.
constexpr uint32_t kNameRoom = 64;
constexpr uint32_t kVersionRoom = 16;

bool Is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Copies text with its terminator into at most room bytes (cut and terminated when longer).
HRESULT CopyBounded(const std::string& text, void* out, uint32_t room) {
    if (!out) return ZECAM_E_POINTER;
    if (room == 0) return kMoreData;
    const size_t n = std::min<size_t>(text.size(), room - 1);
    std::memcpy(out, text.data(), n);
    static_cast<char*>(out)[n] = '\0';
    return ZECAM_S_OK;
}

// A size of 0 means that the caller named none, and its buffer must then have the full fixed room.
// With 16 fixed, a size of 8 gives 8, and both 100 and 0 give 16.
uint32_t RoomOf(uint32_t size, uint32_t fixed) {
    return size ? std::min(size, fixed) : fixed;
}

} // namespace

// Looks a field up by name, in the description, the configuration or at the camera. The result's
// meaning depends on the name: texts from the description answer ZECAM_S_OK, "ip", "mac" and
// "eepromsize" the number of bytes written, and "revision" the version itself, without touching
// out. An unknown name gives ZECAM_E_NOTIMPL.
HRESULT GImpl::ReadInfoField(const char* name, void* out, uint32_t size) {
    if (!name) return ZECAM_E_POINTER;
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    const GCamDesc& d = gc->desc;
    if (Is(name, "revision")) return HRESULT(d.version);
    if (Is(name, "gvspwaitpercent")) return ZECAM_E_INVALIDARG;
    if (Is(name, "gvcptimeout") || Is(name, "gvcpretry")) {
        if (!out) return ZECAM_E_POINTER;
        const uint32_t v = Is(name, "gvcptimeout") ? g_dllcfg.GvcpTimeout : g_dllcfg.GvcpRetry;
        // Writes four bytes whatever size says, so the caller's buffer must hold a 32-bit number.
        std::memcpy(out, &v, sizeof v);
        return ZECAM_S_OK;
    }
    if (Is(name, "oemid")) {
        if (!(GetFeatureFlags() & kFeatOemId)) return ZECAM_E_NOTIMPL;
        if (!out) return ZECAM_E_POINTER;
        std::vector<uint8_t> answer;
        const HRESULT hr = gc->get(kGParaOemId, 0, 0, 0, answer, 0xFFFF);
        if (hr < 0) return hr;
        // An answer shorter than four bytes fills the first ones and the rest stay 0; the caller
        // gets a full 32-bit number in either case.
        uint32_t v = 0;
        std::memcpy(&v, answer.data(), std::min<size_t>(sizeof v, answer.size()));
        std::memcpy(out, &v, sizeof v);
        return ZECAM_S_OK;
    }
    if (Is(name, "productiondate")) {
        if (!out) return ZECAM_E_POINTER;
        std::string date;
        // Eight characters are used as they are and six get the century in front, so the text is
        // eight long and the room of 9 includes its terminator. Another length is not taken as a
        // date.
        if (d.pdate.size() == 8)
            date = d.pdate;
        else if (d.pdate.size() == 6)
            date = "20" + d.pdate;
        else
            return ZECAM_E_UNEXPECTED;
        return CopyBounded(date, out, RoomOf(size, 9));
    }
    if (Is(name, "name")) return CopyBounded(d.name, out, RoomOf(size, kNameRoom));
    if (Is(name, "hwversion")) return CopyBounded(d.hwver, out, RoomOf(size, kVersionRoom));
    if (Is(name, "fwversion")) return CopyBounded(d.fwver, out, RoomOf(size, kVersionRoom));
    if (Is(name, "fpgaversion")) return CopyBounded(d.fpgaver, out, RoomOf(size, kVersionRoom));
    if (Is(name, "mcuversion")) {
        if (d.mcuver.empty()) return ZECAM_E_NOTIMPL;
        return CopyBounded(d.mcuver, out, RoomOf(size, kVersionRoom));
    }
    if (Is(name, "stat")) {
        if (!out) return ZECAM_E_POINTER;
        return GCam::queryByName(gc, "stat", sizeof(GStat), out);
    }
    // These names ask the camera for the stored texts, while "name" above answers from the
    // description held here.
    if (Is(name, "~oem") || Is(name, "~productdate") || Is(name, "~name")) {
        const uint32_t id = Is(name, "~oem")    ? kGParaOemText
                            : Is(name, "~name") ? kGParaNameText
                                                : kGParaProductDate;
        if (!out || size == 0) return ZECAM_E_INVALIDARG;
        return GCam::getBytes(gc, id, out, size, kIdWriteWaitMs);
    }
    if (Is(name, "enum")) {
        if (!out || size == 0) return ZECAM_E_INVALIDARG;
        // The wait grows with the size, 40 per 1024 bytes and 40 on top: 4096 bytes give 200.
        // Limiting the size to 0xFFFF first keeps the result at 2599 or less, so it fits 16 bits.
        return GCam::getBytes(gc, kGParaEnumRead, out, size,
                              uint16_t(std::min<uint32_t>(size, 0xFFFF) * 40 / 1024 + 40));
    }
    if (Is(name, "vendor") || Is(name, "VENDOR")) {
        if (!out) return ZECAM_E_POINTER;
        uint32_t id = kGParaVendor;
        // For "VENDOR" the buffer works both ways: the caller puts the parameter id in its first
        // four bytes, and the answer then overwrites them.
        if (Is(name, "VENDOR")) std::memcpy(&id, out, sizeof id);
        return GCam::getBytes(gc, id, out, size);
    }
    if (Is(name, "ip")) {
        if (!out) return ZECAM_E_POINTER;
        // The terminator counts in the needed size and in the result, so a text of ten characters
        // needs 11 bytes and returns 11.
        if (size < gc->ipText.size() + 1) return kMoreData;
        std::memcpy(out, gc->ipText.c_str(), gc->ipText.size() + 1);
        return HRESULT(gc->ipText.size() + 1);
    }
    if (Is(name, "mac") || Is(name, "~mac")) {
        if (!out) return ZECAM_E_POINTER;
        if (Is(name, "mac")) {
            if (size < 6) return kMoreData;
            std::memcpy(out, gc->mac, 6);
            return 6;
        }
        // Twelve upper-case digits, no separator and no terminator: refused when they do not fit.
        if (size < 12) return kMoreData;
        static const char digits[] = "0123456789ABCDEF";
        auto* o = static_cast<char*>(out);
        for (int i = 0; i < 6; ++i) {
            // The high half of a byte comes first, so 0x3F is written as 3F.
            o[2 * i] = digits[gc->mac[i] >> 4];
            o[2 * i + 1] = digits[gc->mac[i] & 0xF];
        }
        return ZECAM_S_OK;
    }
    if (Is(name, "eepromsize")) {
        if (!out) return ZECAM_E_POINTER;
        std::memcpy(out, &d.eepromSize, 4);
        return 4;
    }
    for (const char* passed : {"hostmac", "~hostmac", "hostip", "packetsize", "gigepapi", "gigepdrv", "nic",
                               "mbps", "pci", "gigepdrvlogtime"})
        if (Is(name, passed)) return GCam::queryByName(gc, name, size, out);
    return ZECAM_E_NOTIMPL;
}

// Sets a field by name. For the time-out, retry and wait-percent names the value is length itself
// and data is not looked at. The texts, addresses and tables go out through putIp, which needs the
// manager, hence the test for it between the two groups.
HRESULT GImpl::bWritePtr(const char* name, const void* data, uint32_t length) {
    if (!name) return ZECAM_E_POINTER;
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    if (Is(name, "gigetimeout")) return put1(kGParaGigeTimeout, length);
    if (Is(name, "gvcptimeout")) return put1(kGParaGvcpTimeout, length);
    if (Is(name, "gvcpretry")) return put1(kGParaGvcpRetry, length);
    if (Is(name, "gvspwaitpercent")) {
        // Kept for the next bStartStream and also handed to a running engine, so that it works at
        // once.
        m_waitPercent = length;
        if (m_engine) m_engine->engine().put(kGParaEngineWaitPercent, length);
        return ZECAM_S_OK;
    }
    if (Is(name, "gvsplost")) return ZECAM_S_OK;
    if (Is(name, "reloadflash")) return 1;
    GMngr* mngr = gigeManager.load();
    if (!mngr) return ZECAM_E_UNEXPECTED;
    const int len = int(length); // -1: up to the text's terminator
    if (Is(name, "oem") || Is(name, "productdate") || Is(name, "name")) {
        if (!data) return ZECAM_E_INVALIDARG;
        const uint32_t id = Is(name, "oem")    ? kGParaOemText
                            : Is(name, "name") ? kGParaNameText
                                               : kGParaProductDate;
        // A length of 0 or -1 means the whole text, which then has to be terminated. With a
        // positive length exactly that many bytes are sent and no terminator is needed.
        const int n = len <= 0 ? int(std::strlen(static_cast<const char*>(data))) : len;
        return GCam::putIp(*mngr, *gc, id, data, n, kIdWriteWaitMs);
    }
    if (Is(name, "enum")) {
        if (!data) return ZECAM_E_POINTER;
        // The payload is the caller's length, which must be a real length.
        if (len < 0) return ZECAM_E_INVALIDARG;
        // A write waits 80 per 1024 bytes and 40 on top, twice the rate of the read: 4096 bytes
        // give 360.
        return GCam::putIp(*mngr, *gc, kGParaEnumWrite, data, len,
                           uint16_t(std::min(len, 0xFFFF) * 80 / 1024 + 40));
    }
    if (Is(name, "mac")) {
        if (!data) return ZECAM_E_POINTER;
        if (length != 6) return ZECAM_E_INVALIDARG;
        return GCam::putIp(*mngr, *gc, kGParaMac, data, 6, kIdWriteWaitMs);
    }
    if (Is(name, "ip")) {
        if (!data) return ZECAM_E_POINTER;
        return GCam::putIp(*mngr, *gc, kGParaIpConfig, data, len, kIdWriteWaitMs);
    }
    if (Is(name, "vendor") || Is(name, "VENDOR")) {
        if (!data) return ZECAM_E_POINTER;
        const bool byId = Is(name, "VENDOR");
        // Up to four 32-bit words laid over value1, value2 and the 64-bit extra (behind an id word for
        // "VENDOR"); anything else is refused rather than cut.
        if (length % 4 != 0 || length > (byId ? 20u : 16u) || (byId && length < 4)) return ZECAM_E_INVALIDARG;
        const auto* bytes = static_cast<const uint8_t*>(data);
        uint32_t id = kGParaVendor;
        if (byId) {
            std::memcpy(&id, bytes, 4);
            bytes += 4;
            length -= 4;
        }
        // Zero-filled, so that a shorter payload leaves the rest 0. "vendor" with 8 bytes sets a
        // and b and leaves extra 0; "VENDOR" needs 12 bytes for the same, the first four being the
        // id.
        uint8_t words[16] = {};
        std::memcpy(words, bytes, length);
        uint32_t a = 0, b = 0;
        uint64_t extra = 0;
        std::memcpy(&a, words, 4);
        std::memcpy(&b, words + 4, 4);
        std::memcpy(&extra, words + 8, 8);
        return put2(id, a, b, extra);
    }
    return ZECAM_E_NOTIMPL;
}

namespace {

constexpr uint32_t kEepromBlock = 1024;

} // namespace

// Reads in blocks of up to 1024 bytes and returns the number of bytes read. A range that runs over
// the end is shortened: in 4096 bytes, 200 from address 4000 gives 96. Callers therefore compare
// the result with what they asked for, as bReadDefect does.
int GImpl::bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
    static const char* const tag = "bRdEEPROM";
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    const uint32_t size = gc->desc.eepromSize;
    if (size == 0) {
        ZLOG_D("%s: zero, eeprom = %u", tag, size);
        return ZECAM_E_NOTIMPL;
    }
    if (address >= size) {
        ZLOG_E("%s: out of range, addr = %u, eeprom = %u", tag, address, size);
        return ZECAM_E_INVALIDARG;
    }
    if (!buffer) return ZECAM_E_INVALIDARG;
    const uint32_t n = std::min(length, size - address);
    for (uint32_t done = 0; done < n;) {
        const uint32_t block = std::min(kEepromBlock, n - done);
        std::vector<uint8_t> answer;
        HRESULT hr = gc->get(kGParaEepromRead, block, address + done, 0, answer, 0xFFFF,
                             uint16_t(block * 5 / 128 + 40));
        // A block answered short ends the read with the answer's length.
        if (hr >= 0 && answer.size() != block) hr = HRESULT(answer.size());
        // Besides errors, a short block stops the read here before it is copied: with 600 of 1024
        // bytes answered the result is 600, and the buffer holds just the blocks before it.
        if (hr < 0 || uint32_t(hr) != 0) {
            ZLOG_E("%s: hr = 0x%08x", tag, unsigned(hr));
            return hr;
        }
        std::memcpy(buffer + done, answer.data(), block);
        done += block;
    }
    ZLOG_D("%s: ok, %u", tag, n);
    return int(n);
}

// Writes in blocks of up to 1024 bytes, so 2500 bytes go out as 1024, 1024 and 452. Unlike the
// read, a range over the end is refused as a whole. When a block fails, those before it are
// already written.
int GImpl::bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length) {
    static const char* const tag = "bWrEEPROM";
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    const uint32_t size = gc->desc.eepromSize;
    if (size == 0) {
        ZLOG_D("%s: zero, eeprom = %u", tag, size);
        return ZECAM_E_NOTIMPL;
    }
    // The test of length alone is needed because the sum has 32 bits: with length 0xFFFFFFFF,
    // address + length would wrap to address - 1 and pass the last test.
    if (address >= size || length > size || address + length > size) {
        ZLOG_E("%s: out of range, addr = %u, bufferlen = %u, eeprom = %u", tag, address, length, size);
        return ZECAM_E_INVALIDARG;
    }
    for (uint32_t done = 0; done < length; done += kEepromBlock) {
        const uint32_t block = std::min(kEepromBlock, length - done);
        HRESULT hr = ZECAM_E_INVALIDARG;
        if (data) {
            auto cmd = std::make_shared<GCmd>();
            cmd->para = kGParaEepromWrite;
            cmd->value1 = block;
            cmd->value2 = address + done;
            cmd->payload.assign(data + done, data + done + block);
            hr = gc->put(cmd, true, uint16_t(block * 80 / 1024 + 40));
        }
        if (hr < 0) {
            ZLOG_E("%s: hr = 0x%08x", tag, unsigned(hr));
            return hr;
        }
    }
    ZLOG_D("%s: ok, %u", tag, length);
    return int(length);
}

namespace {

constexpr uint32_t kFlashPage = 1024;
constexpr HRESULT kFlashBusy = HRESULT(0x8000000A);
constexpr uint32_t kFlashTimeoutMs = 3000;
constexpr uint32_t kDefectZone = 1;
constexpr uint32_t kDefectMax = 4194304; // the largest defect table a camera keeps

// The I/O types: odd types read, even types write. kIoBoth sends the line and the value, kIoOne the
// value alone; kIoZero sends 0 in place of the line.
enum IoSend : uint8_t { kIoNone, kIoOne, kIoBoth, kIoZero };
// A para of 0 marks a type that does not exist; IoRead and IoWrite then answer null. Reads use
// deviceWide and writes use write.
struct IoRow {
    uint32_t para;
    IoSend write;
    bool deviceWide; // reads: request values 0, not the line
};
// Indexed by type / 2 for reads (types 1 to 71) and by type / 2 - 1 for writes (types 2 to 66).
const IoRow* IoRead(unsigned type) {
    static const IoRow rows[] = {
        {0x2058, kIoNone, false}, {0x2059, kIoNone, false}, {0x205A, kIoNone, false},
        {0x205B, kIoNone, false}, {0x205C, kIoNone, true},  {0x205D, kIoNone, false},
        {0x205E, kIoNone, true},  {0x205F, kIoNone, false}, {0x2060, kIoNone, true},
        {0x2061, kIoNone, true},  {0x2062, kIoNone, true},  {0, kIoNone, false},
        {0x2064, kIoNone, false}, {0x2065, kIoNone, false}, {0x2066, kIoNone, true},
        {0x2067, kIoNone, false}, {0x2068, kIoNone, true},  {0x2069, kIoNone, true},
        {0x206A, kIoNone, true},  {0x206B, kIoNone, true},  {0x206C, kIoNone, false},
        {0x206D, kIoNone, false}, {0x206E, kIoNone, false}, {0x2071, kIoNone, true},
        {0x2072, kIoNone, false}, {0x2073, kIoNone, true},  {0x2074, kIoNone, true},
        {0x2076, kIoNone, true},  {0, kIoNone, false},      {0x2078, kIoNone, false},
        {0x2079, kIoNone, false}, {0x207A, kIoNone, false}, {0x207B, kIoNone, false},
        {0x207C, kIoNone, false}, {0x207D, kIoNone, false}, {0x207E, kIoNone, false},
    };
    // Type 1 gives row 0 and 0x2058, and type 9 gives row 4, which is device-wide. Type 23 meets
    // the empty row 11 and gives null. A row must never be removed from the middle, as the
    // position is the type.
    const unsigned i = type / 2;
    return (type & 1) && i < sizeof rows / sizeof rows[0] && rows[i].para ? &rows[i] : nullptr;
}
const IoRow* IoWrite(unsigned type) {
    static const IoRow rows[] = {
        {0, kIoNone, false},      {0x2059, kIoBoth, false}, {0x205A, kIoBoth, false},
        {0x205B, kIoBoth, false}, {0x205C, kIoOne, false},  {0x205D, kIoBoth, false},
        {0x205E, kIoZero, false}, {0x205F, kIoBoth, false}, {0x2060, kIoOne, false},
        {0x2061, kIoOne, false},  {0x2062, kIoOne, false},  {0x2063, kIoBoth, false},
        {0x2064, kIoBoth, false}, {0x2065, kIoBoth, false}, {0x2066, kIoOne, false},
        {0x2067, kIoBoth, false}, {0x2068, kIoOne, false},  {0x2069, kIoOne, false},
        {0x206A, kIoOne, false},  {0x206B, kIoOne, false},  {0x206C, kIoBoth, false},
        {0x206D, kIoBoth, false}, {0x206E, kIoBoth, false}, {0x2071, kIoOne, false},
        {0x2072, kIoBoth, false}, {0x2073, kIoOne, false},  {0x2074, kIoOne, false},
        {0x2076, kIoOne, false},  {0x2077, kIoBoth, false}, {0, kIoNone, false},
        {0x2079, kIoBoth, false}, {0x207A, kIoBoth, false}, {0x207B, kIoBoth, false},
    };
    // Type 0 is even but has no row: 0 / 2 - 1 would wrap around in unsigned arithmetic. Type 4
    // gives row 1 and 0x2059, and type 2 meets the empty row 0.
    if (type & 1 || type < 2) return nullptr;
    const unsigned i = type / 2 - 1;
    return i < sizeof rows / sizeof rows[0] && rows[i].para ? &rows[i] : nullptr;
}

} // namespace

// Odd types read into in and even ones write out. The row decides the parameter id and whether the
// line goes along: device-wide reads send 0 in its place. A type without a row is refused before
// the camera is looked at.
HRESULT GImpl::bIoControl(unsigned line, unsigned type, int out, int* in) {
    const IoRow* row = (type & 1) ? IoRead(type) : IoWrite(type);
    if (!row) return ZECAM_E_INVALIDARG;
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    if (type & 1) {
        if (!in) return ZECAM_E_POINTER;
        std::vector<uint8_t> answer;
        const HRESULT hr = gc->get(row->para, row->deviceWide ? 0 : line, 0, 0, answer, 0xFFFF);
        if (hr < 0) return hr;
        if (answer.size() < 4) return ZECAM_E_INVALIDARG;
        std::memcpy(in, answer.data(), 4);
        return ZECAM_S_OK;
    }
    switch (row->write) {
    case kIoOne:
        return put1(row->para, uint32_t(out));
    case kIoBoth:
        return put2(row->para, line, uint32_t(out));
    // Left for kIoZero, as the write rows marked kIoNone have para 0 and are refused by IoWrite.
    default:
        return put2(row->para, 0, uint32_t(out));
    }
}

// One entry for several flash operations, chosen by code: the top byte is the zone, the low 24
// bits the operation, so 0x01000004 reads zone 1. Operations 0, 1, 2 and 84 only return a number;
// 3 asks whether the flash is busy, and 4, 5 and 6 read, write and erase. Negative results are
// errors.
HRESULT GImpl::bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer) {
    static const char* const tag = "bRwcFlash";
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    const GCamDesc& d = gc->desc;
    const uint32_t zone = code >> 24, op = code & 0xFFFFFF;
    // Zone 3 and the zones from 0xFF use the plain flash ids; the others their own ids.
    const bool plain = zone == 3 || zone >= 0xFF;
    if (!plain && zone >= d.flashLengths.size()) {
        ZLOG_E("%s: bad, zone = %u", tag, zone);
        return ZECAM_E_INVALIDARG;
    }
    // Gives a zone its own range of ids: zone 2 starts 131072 above kGParaZoneFlash. The
    // operation's plain id is then added to it.
    const uint32_t base = plain ? 0 : zone * 65536 + kGParaZoneFlash;
    // A plain zone can lie outside the list. Its size is 0 then, operation 0 refuses it, and the
    // range tests below leave plain zones out.
    const uint32_t size = zone < d.flashLengths.size() ? d.flashLengths[zone] : 0;
    // The checks of reads and writes: whole pages, and inside the zone for zone areas.
    auto pageCheck = [&]() -> HRESULT {
        // The address must be at the start of a page and at most one page is moved per call. The
        // plain area accepts a part of a page, a zone does not.
        if (!buffer || address % kFlashPage != 0 || length > kFlashPage || length == 0) {
            ZLOG_E("%s: bad, addr = %u, len = %u, p = %p", tag, address, length, static_cast<void*>(buffer));
            return ZECAM_E_INVALIDARG;
        }
        // The sum is taken in 64 bits so that a high address cannot wrap and pass.
        if (!plain && (length % kFlashPage != 0 || uint64_t(address) + length > size)) {
            ZLOG_E("%s: out of range, addr = %u, len = %u, size = %u", tag, address, length, size);
            return ZECAM_E_INVALIDARG;
        }
        return ZECAM_S_OK;
    };
    switch (op) {
    case 0:
        return zone < d.flashLengths.size() ? HRESULT(size) : ZECAM_E_INVALIDARG;
    case 1:
        return HRESULT(d.flashErase);
    case 2:
        return HRESULT(kFlashPage);
    case 3: {
        std::vector<uint8_t> answer;
        // For zones the id does not contain the zone number, so the same question is asked
        // whichever of them is meant.
        const HRESULT hr =
            gc->get(plain ? kGParaFlashBusy : kGParaZoneFlash + kGParaFlashBusy, 0, 0, 0, answer, 0xFFFF);
        if (hr < 0) return hr;
        uint32_t busy = 0;
        std::memcpy(&busy, answer.data(), std::min<size_t>(4, answer.size()));
        return busy ? kFlashBusy : ZECAM_S_OK;
    }
    case 4: {
        const HRESULT bad = pageCheck();
        if (bad < 0) return bad;
        std::vector<uint8_t> answer;
        const HRESULT hr = gc->get(plain ? kGParaFlashRead : base + kGParaFlashRead, address, 0, 0, answer,
                                   0xFFFF, uint16_t(length * 5 / 1024));
        if (hr < 0) return hr;
        std::memcpy(buffer, answer.data(), std::min<size_t>(length, answer.size()));
        // Returns how many bytes the camera answered; a caller that needs a full page has to
        // compare, as bReadDefect does.
        return HRESULT(answer.size());
    }
    case 5: {
        const HRESULT bad = pageCheck();
        if (bad < 0) return bad;
        auto cmd = std::make_shared<GCmd>();
        cmd->para = plain ? kGParaFlashWrite : base + kGParaFlashWrite;
        cmd->value1 = address;
        cmd->payload.assign(buffer, buffer + length);
        return gc->put(cmd, true);
    }
    case 6:
        // The plain area is erased without regard to address and length. The extra value tells
        // zone 3, with 1, from the zones from 0xFF on, with 0.
        if (plain) return put2(kGParaFlashErase, 0, 0, zone == 3 ? 1 : 0);
        // An erase size of 0 has to be caught first, as the remainders divide by it. Address and
        // length must both be whole erase blocks inside the zone.
        if (d.flashErase == 0 || address % d.flashErase != 0 || length % d.flashErase != 0 ||
            uint64_t(address) + length > size) {
            ZLOG_E("%s: out of range, addr = %u, len = %u, size = %u", tag, address, length, size);
            return ZECAM_E_INVALIDARG;
        }
        return put2(base + kGParaFlashErase, address, length);
    case 84:
        return HRESULT(kFlashTimeoutMs);
    default:
        ZLOG_E("%s: bad, addr = %u, len = %u", tag, address, length);
        return ZECAM_E_INVALIDARG;
    }
}

// Looks for the defect table in three places: the copy PutDefectData stored, then flash zone 1,
// then the EEPROM. The result is the table's length, 0 when the storage exists but gives no usable
// table, and ZECAM_E_NOTIMPL when the camera has neither.
int GImpl::bReadDefect(std::vector<uint8_t>& block) {
    static const char* const tag = "bReadDefect";
    GCam* gc = m_gcam.get();
    if (!gc) return ZECAM_E_UNEXPECTED;
    {
        std::lock_guard<std::mutex> guard(gc->defectMutex);
        if (!gc->defectTable.empty()) {
            block = gc->defectTable;
            return int(block.size());
        }
    }
    const GCamDesc& d = gc->desc;
    uint8_t first[kFlashPage];
    // The table begins with its own length, which counts from the first byte. It comes from the
    // camera, so both users check it against kDefectMax before reserving memory.
    auto lengthOf = [&] {
        uint32_t l = 0;
        std::memcpy(&l, first, 4);
        return l;
    };
    if (d.flashLengths.size() > kDefectZone && d.flashLengths[kDefectZone] != 0) {
        const uint32_t code = kDefectZone << 24 | 4;
        if (bRwcFlash(code, 0, kFlashPage, first) != HRESULT(kFlashPage)) return 0;
        const uint32_t l = lengthOf();
        if (l < 1 || l > kDefectMax) {
            ZLOG_E("%s: bad, want = %u", tag, l);
            return 0;
        }
        // Flash is read in whole pages: a table of 2500 bytes takes 3 pages, 3072 bytes, and is
        // cut back to 2500 at the end. The first page is already at hand, so the loop starts at 1.
        const uint32_t pages = (l + kFlashPage - 1) / kFlashPage;
        block.assign(size_t(pages) * kFlashPage, 0);
        std::memcpy(block.data(), first, kFlashPage);
        for (uint32_t i = 1; i < pages; ++i)
            if (bRwcFlash(code, i * kFlashPage, kFlashPage, block.data() + size_t(i) * kFlashPage) !=
                HRESULT(kFlashPage))
                return 0;
        block.resize(l);
        return int(l);
    }
    if (d.eepromSize != 0) {
        // bRdEEPROM shortens a read at the end of the memory, so an EEPROM of less than 1024 bytes
        // does not give the full page asked for here and the result is 0.
        if (bRdEEPROM(0, first, kFlashPage) != int(kFlashPage)) return 0;
        const uint32_t l = lengthOf();
        if (l < 1 || l > kDefectMax || l > d.eepromSize) {
            ZLOG_E("%s: bad, want = %u, eeprom = %u", tag, l, d.eepromSize);
            return 0;
        }
        // No rounding to pages here: a table of 600 bytes comes wholly from the first read, and
        // one of 2500 needs a second read of 1476 bytes.
        block.assign(first, first + std::min(l, kFlashPage));
        if (l > kFlashPage) {
            block.resize(l);
            if (bRdEEPROM(kFlashPage, block.data() + kFlashPage, l - kFlashPage) != int(l - kFlashPage))
                return 0;
        }
        return int(l);
    }
    ZLOG_D("%s: zero, eeprom = %u", tag, d.eepromSize);
    return ZECAM_E_NOTIMPL;
}

// Stores a table in the GCam that bReadDefect then prefers to the one in the camera. Empty data
// removes it, so the next read goes to the camera again. Nothing is written to the camera.
void GImpl::PutDefectData(const void* data, size_t length) {
    const std::shared_ptr<GCam> gc = m_gcam;
    if (!gc) return;
    std::lock_guard<std::mutex> guard(gc->defectMutex);
    if (!data || length == 0)
        gc->defectTable.clear();
    else
        gc->defectTable.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
}

void GImpl::SetThreadPriority(int level) {
    PlBase::SetThreadPriority(level);
    if (!m_gcam) return;
    // A running engine follows at once; a later one gets threadPriority in bStartStream.
    if (m_engine) m_engine->setThreadPriority(level);
}

HRESULT GImpl::bWriteUart(const uint8_t* data, uint32_t length) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (!listed(kGParaUart)) return ZECAM_E_NOTIMPL;
    if (!data) return ZECAM_E_INVALIDARG;
    // One command carries the bytes: more than its packet holds is refused rather than cut.
    if (length > kGPayloadMax) return ZECAM_E_INVALIDARG;
    return GCam::putBytes(m_gcam.get(), kGParaUartWrite, 0, data, int(length));
}

HRESULT GImpl::bReadUart(uint8_t* buffer, uint32_t length) {
    if (!m_gcam) return ZECAM_E_UNEXPECTED;
    if (!listed(kGParaUart)) return ZECAM_E_NOTIMPL;
    const uint16_t room = uint16_t(length);
    if (!buffer || room == 0) return ZECAM_E_INVALIDARG;
    std::vector<uint8_t> answer;
    const HRESULT hr = m_gcam->get(kGParaUartRead, 0, 0, 0, answer, 0xFFFF);
    if (hr < 0) return hr;
    // Copies what fits but returns the full length of the answer. A result above the caller's
    // length means that the end of the answer was not copied.
    std::memcpy(buffer, answer.data(), std::min<size_t>(room, answer.size()));
    return HRESULT(answer.size());
}

ImplG::ImplG(const Model* model_, Implcfg* configuration, std::shared_ptr<GCam> camera)
    : BaseImpl(model_, configuration), GImpl(model_, configuration, std::move(camera)) {
    // The device object reaches camera, pipeline and I/O through these pointers, which lead back
    // to this same object. m_pl has to be set before its cam can be.
    BaseImpl::m_cam = static_cast<Cam*>(this);
    BaseImpl::m_pl = static_cast<PlBase*>(this);
    BaseImpl::m_io = static_cast<CIo*>(this);
    BaseImpl::m_pl->cam = BaseImpl::m_cam;
}

HRESULT ImplG::startSensor() {
    InitPipeLineStep1(*BaseImpl::m_pl);
    return SensorStart();
}

// Stops the camera's stream only. The engine stays until bStartStream is called with a count of 0
// or bClose drops it.
void ImplG::stopSensor() {
    GCam::stop(gcam());
}

// Makes the device object for a camera the manager knows; the caller owns the result. Null means
// no id, no manager, an unknown camera or one without a model. A failed open is not among these
// cases. The starting values for light source, white balance, colour matrix and serial number are
// copied from the description before the open.
BaseImpl* new_gcam(const char* id, const char* configuration) {
    GMngr* mngr = gigeManager.load();
    if (!id || !mngr) return nullptr;
    std::shared_ptr<GCam> cam = gige_find(mngr, id);
    if (!cam || !cam->model) return nullptr;
    const GCamDesc& d = cam->desc;
    ZLOG_D("%s: sid = %s, oem = %s, model = %s", "new_gcam", cam->sid.c_str(), d.oem.c_str(),
           d.model.c_str());
    auto cfg = std::make_unique<Implcfg>(cam->model, configuration ? configuration : "");
    auto object = std::make_unique<ImplG>(cam->model, cfg.get(), cam);
    cfg.release(); // the device object owns it from here
    PlBase& pl = *object;
    if (cam->model->flag & ZECAM_MODEL_LIGHT_SOURCE) {
        const GParaRange* light = d.para(kGParaLightSource);
        // Starts from the camera's own default when the parameter is listed, otherwise from 0.
        pl.lightSource = light ? uint16_t(light->def) : 0;
    }
    for (int i = 0; i < 3; ++i) pl.initWbGain[i] = d.wb[i];
    std::memcpy(pl.colorMatrix, d.matrix, sizeof pl.colorMatrix);
    // The serial number is copied only when it fits with its terminator; a longer one is left out
    // rather than cut.
    if (!d.sn.empty() && d.sn.size() < sizeof pl.serialNumber) {
        std::memcpy(pl.serialNumber, d.sn.c_str(), d.sn.size() + 1);
        pl.serialLength = uint32_t(d.sn.size());
    }
    // A camera that could not be opened (busy, unreachable, silent) still gives its device object, which
    // keeps the failure and reports it from every operation that needs the camera, as a USB one does.
    object->FirstOpen();
    ZLOG_D("%s: h = %p", "new_gcam", static_cast<void*>(object.get()));
    return object.release();
}

} // namespace zecam
