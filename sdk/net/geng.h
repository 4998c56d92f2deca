// GEng: the frame assembler of a network camera's stream. Data packets (a stream header, then the
// payload) are collected into four frame baskets, each with a frame buffer of the device object: a
// payload goes straight to its place in the buffer (packet number times the stream payload size), so
// a frame whose packets all have the full payload (but the last) is whole once its last packet is in.
// Lost packets are asked for again with resend requests, finished frames are acknowledged to the
// camera, frames that cannot be finished are given up, oldest first. GEng1 runs it on a receive thread
// over the camera's stream sockets, receiving datagrams in batches, each payload straight into the place
// of the packet expected there when the stream runs in order. Before a newer frame makes it give up the
// oldest one, it takes the packets that held frames lack from what it has received behind that newer
// packet (one more batch at most): at full rate the camera's answers to resend requests queue up behind
// the newer frames' packets it sent before them.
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
    // The longest one frame may take at the camera in ms, or kGFramesOnTrigger (GEngLink::framePeriodMs).
    virtual uint32_t framePeriodMs() { return 0; }
    // Whether the host still holds frames of the stream that have not reached its caller.
    virtual bool framesHeld() { return false; }
};

struct GEngConfig {
    uint8_t session = 0;
    // An ended session of this host whose stream the camera may still send (0: none): its stop packet
    // goes out before the first start packet, so that the camera is free to take this start.
    uint8_t endedSession = 0;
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
    int recvBufferBytes = 8 << 20; // for the link; the receive socket asks for at least two frames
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

// The frame baskets: frames assembled at once.
constexpr uint32_t kGEngBaskets = 4;

// The receive buffer asked for the receive socket: the larger of the buffer for the link
// (recvBufferBytes) and a frame of datagrams (maxPackets of them) for each basket.
int GRecvBufferRequest(const GEngConfig& config);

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

// Resend requests are paced, so that an overloaded path does not feed itself with resends: the requests
// a newer packet sets off ask for a missing packet at most kGEngPacketAsks times, a frame never seen is
// asked for whole at most kGEngFrameAsks times, and the forward-lost scan asks again for a frame only
// after twice the wait of its last ask, the wait doubling at most kGEngAskDoublings times. The scan asks
// for a held frame's missing packets for as long as the frame is held, at that slow pace once the count
// is spent: a camera that paces its frames to the host's acknowledgements sends no newer frame that
// would make the engine give the frame up, so a frame no longer asked for would hold the stream for good
// once the answers to its requests were lost.
constexpr uint32_t kGEngPacketAsks = 4;
constexpr uint32_t kGEngFrameAsks = 2;
constexpr uint32_t kGEngAskDoublings = 8;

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
    // The same, received in two pieces: the first min(length, header size) bytes at head, the rest at
    // payload. A data packet's payload that already lies at its place in the frame buffer is not copied.
    void onDatagram(const uint8_t* head, const uint8_t* payload, size_t length, uint32_t now);
    // Where the next packets go when the stream runs in order: up to max places in the frame buffer of
    // the frame being received (payload-size bytes each, packets not yet received), with their frame and
    // packet numbers. Valid until the next datagram is handed in.
    struct Place {
        uint8_t* at;
        uint32_t fno, pno;
    };
    size_t nextPlaces(Place* places, size_t max) const;
    // Whether a datagram would make the engine give up its oldest frame (a data packet of a frame not
    // held while every basket holds an older one) while that frame lacks only packets it asked for again:
    // their answers may be just behind in the receive queue.
    bool givesUpAwaited(const uint8_t* head, size_t length) const;
    // Whether a datagram is a data packet that a held frame still lacks.
    bool fillsHeld(const uint8_t* head, size_t length) const;
    // The start of a receive-thread turn: the acknowledgement-needed flag, flush and pause.
    void turn(uint32_t now);
    // Every held frame given back (the stream stops).
    void dropAll();

    // GEngLink
    uint32_t ackcount() const override;
    uint32_t newestfno() const override { return m_newestfno; }
    bool paused() const override { return m_pause.load(); }
    // The host's answers, taken on the receive thread at each turn: the manager asks after the host may
    // be gone (the camera keeps its last engine).
    uint32_t framePeriodMs() const override { return m_framePeriodMs; }
    bool framesHeld() const override { return m_framesHeld; }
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

private:
    struct Basket {
        uint32_t fno = 0;
        uint32_t received = 0;
        uint32_t total = 0;
        uint32_t progress = 0;
        uint32_t backwardLost = 0;
        uint32_t forwardLost = 0;
        uint64_t bytes = 0;            // payload bytes received
        std::vector<uint32_t> lengths; // payload bytes per packet number, 0 while missing
        std::vector<uint8_t> asks;     // resend requests that named the packet
        uint32_t scans = 0;            // forward-lost asks of the frame
        uint32_t askedAt = 0;          // tick of the last of them
        bool irregular = false;        // a packet before the last was short: closed up at the end
        bool overrun = false;          // a packet's place lay past the buffer's end: the frame is bad
        GEngFrame frame;
        bool hasFrame = false;
    };

    Basket* held(uint32_t fno);
    const Basket* held(uint32_t fno) const;
    // The frame, packet number and packet count of a data packet (head: at least the stream header);
    // false for any other datagram.
    bool dataHeader(const uint8_t* head, size_t length, uint32_t& f, uint32_t& p, uint32_t& total) const;
    Basket* freeBasket();
    // No basket is free for a packet of frame f: the oldest frames are given up for it (frames never
    // seen before the oldest held one, then the oldest held one). Null when f itself is the oldest.
    Basket* makeRoom(uint32_t f);
    void addPacket(Basket& b, uint32_t p, const uint8_t* payload, uint32_t length, uint32_t now);
    void firstPacket(Basket& b, uint32_t f, uint32_t p, uint32_t total, const uint8_t* payload,
                     uint32_t length, uint32_t now);
    void sendResend(Basket& b, uint32_t n);
    void sendRange(uint32_t fno, uint32_t first, uint32_t last);
    // A whole frame never seen asked for (last: its last packet, 0 when unknown), kGEngFrameAsks times
    // at most, and only while a basket is free or holds an older frame; false when not asked.
    bool askFrame(uint32_t fno, uint32_t last);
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
    void clearBasket(Basket& b);
    void onControl(const uint8_t* data, size_t length, uint32_t now);
    // Whether a frame number from the wire is within the window of the newest one known.
    bool inWindow(uint32_t f) const;
    // A data packet of frame f outside the window: true once the camera's packets confirm the jump.
    bool confirmJump(uint32_t f);
    void restartAt(uint32_t f);
    void noFrameCheck(uint32_t now);
    // A frame number from the wire within the window: the newest one seen moves up to it.
    void sawFrame(uint32_t f);

    GEngConfig m_cfg;
    GEngHost& m_host;
    SendFn m_send;
    Basket m_baskets[kGEngBaskets];
    // The basket of the last data packet and the packet number after it: where the stream goes on.
    Basket* m_cursor = nullptr;
    uint32_t m_cursorPno = 0;
    // Whole-frame asks by frame number modulo the window: the frame and how often it was asked for.
    struct FrameAsk {
        uint32_t fno = 0, count = 0;
    };
    FrameAsk m_frameAsks[kGEngWindow];
    uint32_t m_lastfno = 0, m_recvfno = 0, m_ackfno = 0;
    uint32_t m_lastScan = 0;
    uint32_t m_jumpFno = 0, m_jumpCount = 0;  // data packets outside the window in a row
    uint32_t m_now = 0;                       // ticks, of the last datagram or turn
    uint32_t m_lastFrameTick = 0;             // the last frame delivered (or the start of the wait)
    bool m_waiting = false;                   // m_lastFrameTick is set
    std::atomic<uint32_t> m_newestfno{0};     // sawFrame
    std::atomic<uint32_t> m_framePeriodMs{0}; // the host's, at the last turn
    std::atomic<bool> m_framesHeld{false};    // the host's, at the last turn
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
    // The receive buffer size the system granted (SO_RCVBUF's answer: twice what it took from the ask).
    int recvBufferBytes() const { return m_recvBufferBytes; }

private:
    struct RecvBatch; // the receive call's buffers

    void loopsock();
    // Names the thread and applies its priority.
    void enterThread();
    // The pause gate's turn: parks while paused; true once stopped (the stop packet is sent).
    bool gateStopped();
    // A receive call failed with error: the stream ends with kGEventReceiveFailed.
    void failReceive(int error);
    // A datagram longer than the camera's stream datagrams.
    void oversized();
    void handleDatagram(const RecvBatch& b, size_t i, uint32_t now);
    // Hands the batch's datagrams to the engine, the look-ahead's first where a frame would be given up;
    // returns a failure of the look-ahead's receive call (0 when none).
    int handleBatch(RecvBatch& b, uint32_t now);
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
    bool m_any = false;  // a datagram of the camera's has come since the start
    std::mt19937 m_loss; // the loss simulation's draws
    uint64_t m_msgsize = 0;
    std::mutex m_priorityMutex;
    int m_tid = 0;
    int m_priority = -1; // not set
    int m_recvBufferBytes = 0;
    std::function<uint32_t()> m_blackoutDraw;
    uint32_t m_blackoutStart = 0, m_blackoutLength = 0; // ms
};

} // namespace zecam
