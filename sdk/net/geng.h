// GEng: the frame assembler of a network camera's stream. Data packets (a stream header, then the
// payload) are collected into four frame baskets; lost packets are asked for again with resend
// requests, finished frames are acknowledged to the camera, frames that cannot be finished are given
// up, and every whole frame is copied once into a frame buffer of the device object. GEng1 runs it
// on a receive thread over the camera's stream sockets.
//
// Time is in ticks of 0.1 ms. The assembler is single-threaded (the receive thread, or a test);
// pause, flush, wait percent, the acknowledgement-needed flag and the counters may be touched from
// other threads.
#pragma once

#include "net/gcam.h"

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zecam {

// A frame buffer of the device object as the engine sees it.
struct GEngFrame {
    void* handle = nullptr;
    uint8_t* data = nullptr;
    size_t room = 0; // bytes at data
};

// What the engine needs of the transport object.
class GEngHost {
public:
    virtual ~GEngHost();
    virtual int freeCount() = 0;
    virtual bool take(GEngFrame& frame) = 0;
    // A finished frame of length bytes with extra trailer bytes, or length 0 for a buffer given back.
    virtual void out(const GEngFrame& frame, uint32_t length, uint32_t extra, uint32_t fno) = 0;
    virtual void event(uint32_t code) = 0;
    // The no-frame time-out in ms: a started, running stream that delivers no frame for that long posts
    // EvtNoFrameTimeout, again after every further such span. 0: none.
    virtual uint32_t noFrameMs() { return 0; }
};

struct GEngConfig {
    uint8_t session = 0;
    uint32_t headerSize = 16; // 16 or 18
    uint32_t payloadSize = 1408;
    uint32_t maxPackets = 0;    // packets per frame at most
    uint32_t expectedBytes = 0; // the image bytes of one frame
    uint32_t extrabytes = 0;    // the camera's trailer bytes
    uint32_t waitPercent = 1;
    bool multiRange = false;   // flags2 bit 9: resend requests of up to eight ranges
    bool forceAck0 = false;    // flags2 bit 10
    uint32_t forwardLost = 20; // ticks
    bool catchup = true;
    int32_t progressTick = 100;
    uint16_t lossThreshold = 0;    // simulated loss: a received datagram is discarded below it (of 65536)
    int recvBufferBytes = 8 << 20; // asked for the receive socket (the system may cap it)
    // Simulated blackouts (0: none): every 65536 ms a window of up to this many ms opens at the next
    // datagram, and what arrives inside it is discarded. blackoutDraw gives uniform values 0 to the
    // maximum; empty: a generator seeded with the steady clock.
    uint32_t blackoutMaxMs = 0;
    std::function<uint32_t()> blackoutDraw;
    // Sets the scheduling priority level of a thread (its kernel id); empty: levels are kept only.
    std::function<void(int tid, int level)> applyPriority;
};

// The receive buffer asked for a camera's stream: by its payload-size flags (bits 48, 46 and 47 of the
// description's flags, tested in that order) and the adapter's link speed in Mbit/s (0 unknown, taken
// as below 1000).
int GRecvBufferBytes(uint64_t flags, uint32_t mbps);

// The packet-size class of the start packet for a stream payload size.
uint8_t GPacketSizeClass(uint32_t payloadSize);

// The engine's window: a frame number from the wire more than this many frames away from the newest
// one the engine knows (finished, held or reported) is not taken as it stands, since one forged or stray
// datagram would otherwise move the engine so far that every genuine packet counts as behind. Frame
// reports and drop notices outside it are ignored; data packets outside it are dropped until
// kGEngJumpConfirm of them in a row, each within the window of the one before, show that the camera
// really moved (it restarted its numbering, say): the engine then starts afresh there. The window also
// bounds how many frames one resend of whole frames may ask for.
constexpr uint32_t kGEngWindow = 64;
constexpr uint32_t kGEngJumpConfirm = 8;

constexpr uint32_t kGEventReceiveFailed = 0x80000001;
constexpr uint32_t kGEventJumbo = 0x80000002;

class GEng : public GEngLink {
public:
    using SendFn = std::function<void(const uint8_t* data, size_t length)>;

    // send: packets to the camera's stream address (acknowledgements and resend requests).
    GEng(const GEngConfig& config, GEngHost& host, SendFn send);
    ~GEng() override;
    GEng(const GEng&) = delete;
    GEng& operator=(const GEng&) = delete;

    // One datagram from the receive socket at now (ticks).
    void onDatagram(const uint8_t* data, size_t length, uint32_t now);
    // The start of a receive-thread turn: the acknowledgement-needed flag, flush and pause.
    void turn(uint32_t now);
    // Every held frame given back (the stream stops).
    void dropAll();

    // GEngLink
    uint32_t ackcount() const override;
    void logstat() override;
    HRESULT put(uint32_t para, uint32_t value) override;
    void getstat(GStat& stat) override;
    HRESULT query(const char* name, uint32_t size, void* out) override;
    // The device object has buffers again: the acknowledgement is brought up to date next turn.
    HRESULT recycle();
    // A datagram the loss simulation threw away.
    void discard() { ++m_count.discarded; }

    struct Counters {
        std::atomic<uint64_t> packets{0}, forwardLost{0}, backwardLost{0}, duplicated{0}, behind{0},
            overflow{0};
        std::atomic<uint32_t> frames{0}, discarded{0}, reports{0}, drops{0}, dropBaskets{0}, pct100lost{0},
            catchups{0};
    };
    const Counters& counters() const { return m_count; }
    uint32_t lastfno() const { return m_lastfno; }
    uint32_t recvfno() const { return m_recvfno; }
    uint32_t ackfno() const { return m_ackfno; }
    bool paused() const { return m_pause.load(); }

private:
    struct Basket {
        uint32_t fno = 0;
        uint32_t received = 0;
        uint32_t total = 0;
        uint32_t progress = 0;
        uint32_t backwardLost = 0;
        uint32_t forwardLost = 0;
        std::vector<int32_t> slots; // slot index per packet number, -1 when missing
        GEngFrame frame;
        bool hasFrame = false;
    };
    struct Slot {
        uint32_t length = 0; // payload bytes
        std::vector<uint8_t> bytes;
    };

    Basket* held(uint32_t fno);
    Basket* freeBasket();
    void addPacket(Basket& b, uint32_t p, int32_t slot, uint32_t now);
    void firstPacket(Basket& b, uint32_t f, uint32_t p, uint32_t total, int32_t slot, uint32_t now);
    void sendResend(Basket& b, uint32_t n);
    void sendRange(uint32_t fno, uint32_t first, uint32_t last);
    void sendAck();
    void forwardLostScan(uint32_t reportFno, uint32_t now);
    void update_ackfno();
    bool force_ackf0(uint32_t curfno);
    void pct100_lost(uint32_t f, uint32_t total);
    void drop_basket(Basket& b);
    uint32_t drop_less(uint32_t f);
    void dropBelowLast();
    void dropHeld();
    bool check_frame(Basket& b);
    void scan_frame(Basket& b);
    void deliver_ready();
    void catchup_lastfno();
    void freeSlots(Basket& b);
    int32_t takeSlot();
    void onControl(const uint8_t* data, size_t length, uint32_t now);
    // Whether a frame number from the wire is within the window of the newest one known.
    bool inWindow(uint32_t f) const;
    // A data packet of frame f outside the window: true once the camera's packets confirm the jump.
    bool confirmJump(uint32_t f);
    void restartAt(uint32_t f);
    void noFrameCheck(uint32_t now);

    GEngConfig m_cfg;
    GEngHost& m_host;
    SendFn m_send;
    std::vector<Slot> m_slots;
    std::vector<int32_t> m_free; // free slot indices
    Basket m_baskets[4];
    uint32_t m_lastfno = 0, m_recvfno = 0, m_ackfno = 0;
    uint32_t m_lastScan = 0;
    uint32_t m_jumpFno = 0, m_jumpCount = 0; // data packets outside the window in a row
    uint32_t m_now = 0;                      // ticks, of the last datagram or turn
    uint32_t m_lastFrameTick = 0;            // the last frame delivered (or the start of the wait)
    bool m_waiting = false;                  // m_lastFrameTick is set
    std::atomic<uint32_t> m_waitPercent;
    std::atomic<bool> m_pause{false}, m_flush{false}, m_ackNeeded{false};
    mutable std::atomic<bool> m_accounting{false};
    Counters m_count;
};

// The receive thread over the stream sockets: the receive socket sends the start and stop packets and
// receives everything from the camera; the acknowledgement socket sends acknowledgements and resend
// requests. Both are connected to the camera's stream address.
class GEng1 {
public:
    GEng1(const GEngConfig& config, GEngHost& host, const sockaddr_in& local, const sockaddr_in& camera,
          std::vector<uint8_t> startPacket);
    ~GEng1();
    GEng1(const GEng1&) = delete;
    GEng1& operator=(const GEng1&) = delete;

    // The socket set-up result: 0, or a failure status (the thread then did not start).
    HRESULT status() const { return m_status; }
    GEng& engine() { return *m_eng; }
    std::shared_ptr<GEng> shared() { return m_eng; }
    // Parks the receive thread (enter) or lets it go on; false on the receive thread itself.
    bool interrupt_grab(bool enter);
    // The receive thread's priority level: applied now when the thread runs, else when it starts.
    void setThreadPriority(int level);
    // The receive thread's kernel id; 0 until it runs.
    int threadId();
    // The receive buffer size the system granted.
    int recvBufferBytes() const { return m_recvBufferBytes; }

private:
    void loopsock();
    // The blackout simulation for a datagram arriving at nowMs: true when it falls in the window.
    bool blackedOut(uint32_t nowMs);

    GEngHost& m_host;
    GEngConfig m_cfg;
    std::shared_ptr<GEng> m_eng;
    std::vector<uint8_t> m_start;
    int m_recvSock = -1;
    int m_ackSock = -1;
    HRESULT m_status = 0;
    std::thread m_thread;
    // The pause gate: 0 running, 1 paused, 2 stopped.
    std::mutex m_gateMutex;
    std::condition_variable m_resume, m_resumed, m_parked;
    int m_gate = 0;
    int m_parkedCount = 0;
    bool m_fatal = false;
    uint64_t m_msgsize = 0;
    std::mutex m_priorityMutex;
    int m_tid = 0;
    int m_priority = -1; // not set
    int m_recvBufferBytes = 0;
    std::function<uint32_t()> m_blackoutDraw;
    uint32_t m_blackoutStart = 0, m_blackoutLength = 0; // ms
};

} // namespace zecam
