// The network stream engine's receive side: a script of datagrams from the camera's stream address
// (data packets made from a few bytes, control packets, raw bytes), receive-thread turns, buffer
// returns and the host's pause, flush and wait-percent settings, for an engine of small frames. Every
// frame buffer the engine takes comes back exactly once (finished or given back) and never longer
// than it holds; after the stream stops the engine holds none; everything sent to the camera is a
// 30-byte request or a 72-byte multi-range request of the stream's session.
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include "net/geng.h"

#include <cstring>
#include <vector>

namespace {

using namespace zecam;

class Host : public GEngHost {
public:
    Host(size_t count, size_t room) : m_frames(count), m_held(count, false) {
        for (std::vector<uint8_t>& f : m_frames) f.resize(room);
    }
    int freeCount() override {
        int n = 0;
        for (size_t i = 0; i < m_held.size(); ++i) n += !m_held[i] && !m_lent[i];
        return n;
    }
    bool take(GEngFrame& frame) override {
        for (size_t i = 0; i < m_frames.size(); ++i) {
            if (m_held[i] || m_lent[i]) continue;
            m_held[i] = true;
            frame.handle = reinterpret_cast<void*>(i + 1);
            frame.data = m_frames[i].data();
            frame.room = m_frames[i].size();
            return true;
        }
        return false;
    }
    void out(const GEngFrame& frame, uint32_t length, uint32_t extra, uint32_t) override {
        const size_t i = reinterpret_cast<size_t>(frame.handle) - 1;
        FUZZ_CHECK(i < m_frames.size() && m_held[i]);
        FUZZ_CHECK(frame.data == m_frames[i].data());
        FUZZ_CHECK(length <= m_frames[i].size() && extra <= length);
        m_held[i] = false;
        // A finished frame stays with the application until it gives it back.
        if (length) m_lent[i] = true;
    }
    void event(uint32_t) override {}
    // The application gives back the finished frames it holds.
    bool giveBack() {
        bool any = false;
        for (size_t i = 0; i < m_lent.size(); ++i) any |= m_lent[i], m_lent[i] = false;
        return any;
    }
    bool anyHeld() const {
        for (bool h : m_held)
            if (h) return true;
        return false;
    }
    void init() { m_lent.assign(m_frames.size(), false); }

private:
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<bool> m_held, m_lent;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    GEngConfig cfg;
    const uint8_t shape = in.u8();
    cfg.session = in.u8();
    cfg.headerSize = shape & 1 ? 18 : 16;
    cfg.multiRange = shape & 2;
    cfg.forceAck0 = shape & 4;
    cfg.catchup = !(shape & 8);
    cfg.payloadSize = 8 + in.u8() % 57;
    cfg.maxPackets = 1 + in.u8() % 12;
    cfg.expectedBytes = cfg.payloadSize * (cfg.maxPackets - 1) + 1 + in.u8() % cfg.payloadSize;
    cfg.extrabytes = in.u8() % 32;
    static const uint32_t kWait[] = {1, 50, 100, 0};
    cfg.waitPercent = kWait[(shape >> 4) & 3];
    cfg.forwardLost = in.u8();
    cfg.progressTick = int8_t(in.u8());
    const size_t frames = in.u8() % 7;
    const size_t room = cfg.expectedBytes + cfg.extrabytes + in.u8() % 16;

    Host host(frames, room);
    host.init();
    const uint8_t session = cfg.session;
    GEng eng(cfg, host, [session](const uint8_t* p, size_t n) {
        FUZZ_CHECK(n == 30 || n == 72);
        FUZZ_CHECK(p[0] == 'X' && p[1] == 'W' && p[2] == session);
        FUZZ_CHECK(p[3] == 'A' || p[3] == 'L');
    });

    uint32_t now = 0, base = 1;
    std::vector<uint8_t> dgram;
    while (!in.empty()) {
        const uint8_t op = in.u8();
        now += in.u8();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: { // a data packet: frame near the base, packet number, total, payload length
            const uint32_t f = op & 0x80 ? in.u32() : base + (in.u8() % 9);
            const uint32_t total = op & 0x40 ? in.u32() : cfg.maxPackets;
            const uint32_t p = in.u8() % (cfg.maxPackets + 1);
            const size_t payload = op & 0x20 ? in.u16() : cfg.payloadSize;
            dgram.assign(cfg.headerSize + payload, 0);
            uint8_t* h = dgram.data() + (cfg.headerSize - 16);
            h[0] = 'X';
            h[1] = 'W';
            h[2] = in.u8();
            h[3] = in.u8();
            std::memcpy(h + 4, &f, 4);
            std::memcpy(h + 8, &p, 4);
            std::memcpy(h + 12, &total, 4);
            size_t got = 0;
            const uint8_t* fill = in.bytes(payload, &got);
            if (got) std::memcpy(dgram.data() + cfg.headerSize, fill, got);
            eng.onDatagram(dgram.data(), dgram.size(), now);
            if (op & 0x10) ++base;
            break;
        }
        case 3: { // a control packet: the camera's report ('A') or drop ('D') of a frame
            const uint32_t f = op & 0x80 ? in.u32() : base + (in.u8() % 9) - 4;
            dgram.assign(8 + in.u8() % 32, 0);
            dgram[0] = 'X';
            dgram[1] = 'W';
            dgram[2] = session;
            dgram[3] = op & 0x40 ? 'D' : 'A';
            std::memcpy(dgram.data() + 4, &f, 4);
            eng.onDatagram(dgram.data(), dgram.size(), now);
            break;
        }
        case 4: { // raw bytes as they come
            size_t got = 0;
            const uint8_t* raw = in.bytes(in.u16() % 2048, &got);
            dgram.assign(raw, raw + got);
            eng.onDatagram(dgram.empty() ? nullptr : dgram.data(), dgram.size(), now);
            break;
        }
        case 5:
            eng.turn(now);
            break;
        case 6:
            if (host.giveBack()) eng.recycle();
            break;
        case 7: {
            static const uint32_t kPara[] = {0x40000001, 0x40000002, 0x40000003, 0};
            eng.put(kPara[(op >> 3) & 3], op & 0x80 ? 100 : op >> 6);
            break;
        }
        }
    }
    eng.dropAll();
    FUZZ_CHECK(!host.anyHeld());
    return 0;
}
