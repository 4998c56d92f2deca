// GCam: one discovered network camera and its command queue. Callers on any thread put and get
// parameters; the manager's loop thread sends them, resends them, completes them from the camera's
// answers, sends heartbeats while a session is open, and dispatches the camera's events and
// notifications.
#pragma once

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
struct GAdapter;

// What the command side needs of a camera's stream engine: its count of frame reports (the stall
// check), its statistics line, and the settings from id 0x40000000 on, which never go to the camera.
class GEngLink {
public:
    virtual ~GEngLink();
    virtual uint32_t ackcount() const = 0;
    virtual void logstat() = 0;
    virtual HRESULT put(uint32_t para, uint32_t value) = 0;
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
    // Waited puts; null camera gives ZECAM_E_UNEXPECTED. Ids from 0x40000000 go to the stream engine.
    static HRESULT putValue(GCam* cam, uint32_t para, uint32_t value);
    static HRESULT putPair(GCam* cam, uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra);
    // length -1: the text's length; null bytes give ZECAM_E_INVALIDARG.
    static HRESULT putBytes(GCam* cam, uint32_t para, uint32_t value, const void* bytes, int length);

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

    // Description (filled at discovery).
    std::string sid, sn, name, ipText, ip2Text, maskText;
    uint8_t mac[6] = {};
    uint8_t addressMode = 0;
    OrbcamDeviceV2 entry{};
    GAdapter* adapter = nullptr;
    uint32_t packetSize = 0;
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
    uint32_t lastStat = 0;
    uint32_t lastEventSeq = 0;
    bool gone = false;
    bool cmdSeq = false; // the camera sends commands in sequence (answer to 0x52 at open)
    uint8_t session = 0; // 0 while no session is open
    uint8_t heartbeatFlag = 0;

    // Event delivery; close sets closing and waits until no callback is in flight.
    EventCallback eventCallback;
    std::atomic<uint32_t> eventsInFlight{0};
    std::atomic<bool> closing{false};
    std::mutex eventMutex;
    std::condition_variable eventCond;

    std::shared_ptr<GEngLink> engine;

private:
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
