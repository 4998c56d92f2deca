// GCam: one discovered network camera and its command queue. Callers on any thread put and get
// parameters; the manager's loop thread sends them, resends them, completes them from the camera's
// answers, sends heartbeats while a session is open, and dispatches the camera's events and
// notifications.
#pragma once

#include "api/core/streamstall.h"
#include "net/gdesc.h"
#include "net/gqueue.h"

#include <zecam.h>

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zecam {

class GWake;
class GMngr;
struct GAdapter;
struct GCmd;
struct Model;

// The IP configuration record of a network camera (49 bytes): the address mode at 0, then the address
// at 1, the second address at 17 and the subnet mask at 33, each a 32-bit number with the first dotted
// octet in its most significant byte, stored little-endian, followed by 12 zero bytes.
constexpr size_t kGIpConfigSize = 49;
constexpr size_t kGIpConfigAddress = 1;
constexpr size_t kGIpConfigAddress2 = 17;
constexpr size_t kGIpConfigMask = 33;

// The stream statistics of a camera (64 bytes); the stream engine fills them.
struct GStat {
    uint8_t bytes[64] = {};
};

// Validates an IP configuration, as text ("address[;|,mask]", empty for all zero) or as a 49-byte
// record, and makes cmd the manager command of id 1 with its 15-byte payload (address, cameraMac,
// mask, mode). ZECAM_E_INVALIDARG when refused: an address or mask that does not parse, or an address
// whose first octet is 0, 127, 224 to 239 or 255 or whose last octet is 0 or 255.
HRESULT GCmdIp(GCmd& cmd, const char* text, const uint8_t cameraMac[6]);
HRESULT GCmdIp(GCmd& cmd, const uint8_t record[kGIpConfigSize], const uint8_t cameraMac[6]);

// framePeriodMs() while frames come only on triggers: a stream that shows none is not stalled.
constexpr uint32_t kGFramesOnTrigger = 0xFFFFFFFF;

// What the command side needs of a camera's stream engine: its count of frame reports and the newest
// frame number it has seen (the stall checks), its statistics line, and the settings from id 0x40000000
// on, which never go to the camera.
class GEngLink {
public:
    virtual ~GEngLink();
    virtual uint32_t ackcount() const = 0;
    // The newest frame number the stream has shown (in a data packet, a frame report or a drop
    // notice): it stands still while the camera makes no frames, even while it repeats its last report.
    virtual uint32_t newestfno() const { return 0; }
    // The caller paused the stream.
    virtual bool paused() const { return false; }
    // The longest one frame of the stream may take at the camera, in ms (kGFramesOnTrigger while
    // frames come only on triggers); 0 when not known.
    virtual uint32_t framePeriodMs() const { return 0; }
    // The host still holds frames the engine finished that have not reached the caller (it is behind).
    virtual bool framesHeld() const { return false; }
    virtual void logstat() = 0;
    virtual HRESULT put(uint32_t para, uint32_t value) = 0;
    virtual void getstat(GStat& stat) = 0;
    // The engine's named values ("gigepdrv", "gigepapi").
    virtual HRESULT query(const char* name, uint32_t size, void* out) = 0;
};

class GCam : public GQueue {
public:
    using EventCallback = std::function<void(uint32_t code, uint32_t length, const uint8_t* data)>;

    // wake: the manager's wake socket; now: the creation time (the first last-receive time).
    GCam(std::shared_ptr<GWake> wake, uint32_t now);
    ~GCam() override;

    // Caller side. put: 0 at once when wait is false, else the command's result. get: fills out by
    // the fixed answer layout of the id.
    HRESULT put(const std::shared_ptr<GCmd>& cmd, bool wait, uint16_t extraTimeout = 0);
    HRESULT get(uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra, std::vector<uint8_t>& out,
                uint16_t expectedSize, uint16_t extraTimeout = 0);
    // Closes the session of byte session at the camera (not this object's own): the close packet
    // carries that byte. The close's answer or failure status.
    HRESULT closeSession(uint8_t session);
    // Waited puts; null camera gives ZECAM_E_UNEXPECTED. Ids from 0x40000000 go to the stream engine.
    static HRESULT putValue(GCam* cam, uint32_t para, uint32_t value);
    static HRESULT putPair(GCam* cam, uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra);
    // length -1: the text's length; null bytes give ZECAM_E_INVALIDARG.
    static HRESULT putBytes(GCam* cam, uint32_t para, uint32_t value, const void* bytes, int length);

    // Writes by id: 0 the MAC (6 bytes) and 1 the IP configuration (a 49-byte record, else a text),
    // both as manager commands through mngr; any other id a byte payload, in 1024-byte pieces
    // (value1 the piece, value2 their number) when longer, each waited for so that the first failure
    // ends the write with its status.
    static HRESULT putIp(GMngr& mngr, GCam& cam, uint32_t id, const void* data, int length,
                         uint16_t extraTimeout = 0);
    // Reads id into out: 1 the IP configuration record (49) and 0 the MAC (6) from the description,
    // any other id from the camera. The answer length, or a failure status.
    static HRESULT getBytes(GCam* cam, uint32_t id, void* out, uint32_t size, uint16_t extraTimeout = 0);
    // Stops the stream: 0 when one was running (its statistics are kept), 1 when none was.
    static HRESULT stop(GCam* cam);
    // Camera and adapter values by name ("stat", "packetsize", "hostip", "~hostmac", "busy", ...).
    static HRESULT queryByName(GCam* cam, const char* name, uint32_t size, void* out);

    // The stream engine, read and replaced atomically (callers hold their own reference while using it).
    std::shared_ptr<GEngLink> eng() const { return std::atomic_load(&engine); }
    void setEngine(std::shared_ptr<GEngLink> e) { std::atomic_store(&engine, std::move(e)); }

    // The value last notified for a cached id.
    bool cachedValue(uint32_t para, uint64_t& value);

    // Loop side.
    void next(uint32_t now);
    void heartbeat(uint32_t now);
    // One datagram read from the command socket (up to 1500 bytes). False when the loss simulation
    // discarded it (reading stops for this pass).
    bool onread(const uint8_t* packet, size_t length, uint32_t now);
    void event(uint32_t code, uint32_t length, const uint8_t* data);
    void notify(const uint8_t* packet, size_t length) override;
    void done();

    // Description (filled at discovery; only name and the entry's display name change later).
    GCamDesc desc;
    const Model* model = nullptr;
    uint32_t headerSize = 16;             // stream header bytes
    uint32_t payloadSize = 0;             // stream payload bytes per packet
    std::atomic<bool> unreachable{false}; // the reachability probe could not be sent
    bool cmdSeqQuery = true;              // the first open asks the camera for its command-sequence feature
    uint32_t frameBufferNum = 4;
    std::string sid, sn, name, ipText, ip2Text, maskText;
    uint8_t mac[6] = {};
    uint8_t addressMode = 0;
    OrbcamDeviceV2 entry{};
    GAdapter* adapter = nullptr;
    uint32_t packetSize = 0;                 // header plus payload
    uint32_t lossThreshold = 0;              // 0 = off
    std::function<uint16_t()> lossGenerator; // uniform 16-bit numbers

    // Command socket and its destinations.
    int sock = -1;
    sockaddr_in unicast{};
    sockaddr_in broadcast{};

    // Keep-alive and stall-check state (loop thread).
    uint32_t lastRecv = 0;
    uint32_t lastHeartbeat = 0;
    uint32_t ackMark = 0;
    uint32_t ackMarkTime = 0;
    const GEngLink* ackEngine = nullptr; // the stream the marks belong to
    StreamStall stall;                   // marked by the newest frame number seen
    uint32_t lastStat = 0;
    uint32_t lastEventSeq = 0;
    bool gone = false;
    bool cmdSeq = false; // the camera sends commands in sequence (answer to 0x52 at open)
    // 0 while no session is open; written under the queue mutex by open and close, read by the loop.
    std::atomic<uint8_t> session{0};
    std::atomic<uint8_t> heartbeatFlag{0};
    // The session byte of this process's last open that the camera refused busy (0: none; under the
    // queue mutex). The next open asks with it again instead of drawing another: a program that keeps
    // trying a busy camera would otherwise walk the shared counter round, 255 bytes on, onto the byte
    // of the session that holds the camera.
    uint8_t refusedSession = 0;

    // Event delivery; close sets closing and waits until no callback is in flight.
    EventCallback eventCallback;
    std::atomic<uint32_t> eventsInFlight{0};
    std::atomic<bool> closing{false};
    std::mutex eventMutex;
    std::condition_variable eventCond;

    std::shared_ptr<GEngLink> engine; // through eng() and setEngine() once the loop runs
    // The defect table the device object loaded, kept for its later opens (under defectMutex).
    std::mutex defectMutex;
    std::vector<uint8_t> defectTable;
    GStat savedStat; // the statistics of the last stopped stream (under m_mutex)

private:
    // get, with the session byte flag in the command (closeSession names another session than its own).
    HRESULT getAs(uint8_t flag, uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra,
                  std::vector<uint8_t>& out, uint16_t expectedSize, uint16_t extraTimeout);
    void resendPending() override;
    // Sends the pending command (resend-count copies), or handles a pseudo-parameter. True when the
    // command was retired at once.
    bool req(GCmd& cmd);
    void send(const uint8_t* data, size_t length, const sockaddr_in& to);
    void cancelQueued();

    std::shared_ptr<GWake> m_wake;
    std::map<uint32_t, uint64_t> m_cache; // under m_mutex
};

} // namespace zecam
