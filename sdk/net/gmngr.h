// Module net: the network transport beside usb: control-channel packets, the network manager, the
// camera command queue, discovery and enumeration, the stream engine, sockets and the host's adapters.
// It includes neither usb nor any layer above; may include pixel, settings, models/table and api/core.
// The network camera's transport and device object are model units (models/gimpl.h).
//
// GMngr: the one network manager of the process. It owns the usable adapters with their discovery
// sockets, the wake socket, the map of discovered cameras keyed by sid, its own queue of manager
// commands (commands that reach a camera through its adapter by broadcast), the session counter shared
// between processes, and the loop thread that does all control-channel input and output.
#pragma once

#include "net/gcam.h"
#include "net/gqueue.h"
#include "net/netplatform.h"

#include <zecam.h>

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace boost {
namespace interprocess {
class shared_memory_object;
class mapped_region;
} // namespace interprocess
} // namespace boost

namespace zecam {

class GWake;

// The shared memory object holding the session counter.
extern const char* const kGSessionShmName;

// One usable IPv4 adapter. Its one socket, bound to the adapter's address at a port of the system's
// choice with SO_BROADCAST, sends the discovery requests and manager commands and receives the
// unicast replies to them (sendSock and recvSock are the same socket).
struct GAdapter {
    sockaddr_in address{}; // port 0
    uint8_t mac[6] = {};
    unsigned index = 0;
    uint32_t mtu = 0;
    uint32_t speed = 0; // Mbit/s; 0 unknown
    std::string pci;
    std::string ifname;
    std::string addressText;
    sockaddr_in broadcastDest{};
    int sendSock = -1;
    int recvSock = -1;
    uint32_t sent = 0;
    uint32_t received = 0;
};

class GMngr : public GQueue {
public:
    using Hotplug = std::function<void()>;

    GMngr(std::unique_ptr<NetPlatform> platform, Hotplug callback, const char* shmName = kGSessionShmName);
    ~GMngr() override;

    // Starts the loop thread (which first scans the adapters unless scan() ran); false when the
    // thread could not be started.
    bool startLoop();
    // The adapter scan with the first discovery request.
    void scan();
    // One loop pass: select at most selectMs, send, receive and dispatch, checks, discovery.
    void pass(int selectMs = 5);

    // Installs callback when the manager has none; false otherwise.
    bool setCallbackIfNone(const Hotplug& callback);

    // A manager command for cam through its adapter, waited for. ZECAM_E_INVALIDARG when the
    // camera's adapter is not in the list.
    HRESULT put(const std::shared_ptr<GCmd>& cmd, const GCam& cam);
    // A manager command broadcast on every adapter, not waited for.
    void putEvery(const std::shared_ptr<GCmd>& cmd);

    // The camera map. Readers on other threads hold mutex(); the loop thread is its only writer.
    std::mutex& mutex() { return m_mutex; }
    const std::map<std::string, std::shared_ptr<GCam>>& cameras() const { return m_cameras; }
    // Inserts cam under its sid; false, with the map unchanged, when the sid is taken.
    bool addCamera(const std::shared_ptr<GCam>& cam);
    // Puts cam in the place of stale (of the same sid) in one step, so that the camera is never missing
    // from the map meanwhile; false, with the map unchanged, when stale is no longer there or is in use
    // (a session opened or a stream started on it since). The loop thread only.
    bool replaceCamera(const std::shared_ptr<GCam>& stale, const std::shared_ptr<GCam>& cam);

    // A camera's stream whose end may not have reached it: the stall check found the camera gone while
    // it streamed to the session of that byte, so the stop packet sent when that stream ended may have
    // gone nowhere, and the camera may still stream toward the ended session once it is back. The next
    // start of the camera (of sid) takes the byte and ends that stream first; 0 when none is noted.
    void noteUnendedStream(const std::string& sid, uint8_t session);
    uint8_t takeUnendedStream(const std::string& sid);

    // A session of this process whose close went unanswered (the camera was out of reach): the camera
    // may hold it until its own time-out, longer when datagrams of that session sent meanwhile reach it
    // late, once its address is back. An open of the camera (of sid) answered busy ends that session
    // first and asks again; an open the camera answers ends the note. Session 0 clears it (session
    // bytes are never 0); unclosedSession gives 0 when none is noted.
    void noteUnclosedSession(const std::string& sid, uint8_t session);
    uint8_t unclosedSession(const std::string& sid);

    std::vector<std::unique_ptr<GAdapter>>& adapters() { return m_adapters; }
    const std::shared_ptr<GWake>& wake() const { return m_wake; }
    NetPlatform& platform() { return *m_platform; }

    // The session counter (shared between processes, or the process's own when the shared region
    // could not be made) and the next session byte drawn from it (its low byte, never 0).
    uint32_t sessionCount() const;
    bool sessionShared() const { return m_counter != &m_fallback; }
    uint8_t nextSessionByte();

private:
    void resendPending() override;
    bool isManager() const override { return true; }
    void next(uint32_t now);
    void req(GCmd& cmd);
    void broadcastDiscovery(uint32_t now);
    void readAdapter(GAdapter& adapter, uint32_t now, unsigned& changes);
    // Silence, stall, statistics and command time-out of every camera; removed cameras counted.
    void checkCameras(uint32_t now, unsigned& changes);
    // A running stream that shows no new frame for longer than its frame period allows, while its
    // camera is not found gone: EvtNoFrameTimeout, once until the next frame.
    void checkStall(GCam& cam, const GEngLink& engine, uint32_t now);
    void loop();

    std::unique_ptr<NetPlatform> m_platform;
    Hotplug m_callback; // under m_mutex
    bool m_hasCallback = false;
    std::atomic<bool> m_running{true};
    std::shared_ptr<GWake> m_wake;
    std::vector<std::unique_ptr<GAdapter>> m_adapters;
    std::map<std::string, std::shared_ptr<GCam>> m_cameras;
    std::map<std::string, uint8_t> m_unendedStreams;   // sid to session byte, under m_mutex
    std::map<std::string, uint8_t> m_unclosedSessions; // sid to session byte, under m_mutex
    std::thread m_thread;
    bool m_scanned = false;
    uint32_t m_lastDiscovery = 0;
    uint32_t* m_counter = nullptr;
    uint32_t m_fallback = 0;
    std::unique_ptr<boost::interprocess::shared_memory_object> m_shm;
    std::unique_ptr<boost::interprocess::mapped_region> m_region;
};

// The process's manager: null until gige_init finished, null again after gige_fini.
extern std::atomic<GMngr*> gigeManager;

// Creates the manager once (0), or installs a late callback into a manager that has none (0);
// 1 in every other call, and when the loop thread cannot be started.
int gige_init(const char* options, GMngr::Hotplug callback);
// The exit handler's step: destroys the manager when it exists.
void gige_fini();

// Appends a copy of every camera's enumeration entry in sid order; nothing without a manager.
void gige_enum(std::vector<OrbcamDeviceV2>& list);
// The camera an id names ("~sid" or "~serial", "ip:", "sn:", "name:", or the serial number from the
// id's fifth character on); empty when none matches.
std::shared_ptr<GCam> gige_find(GMngr* mngr, const char* id);

// The id commands on a camera that is not opened. write: "ip" (a 49-byte record or a text) and "mac"
// (6 bytes); an "ip" for a camera not in the map named "sn:" and its 12 MAC digits is broadcast on
// every adapter without waiting. read: "ip" (49), "mac" (6), "~mac" (12 characters, no zero), "~ip"
// (the address text), any other name as GCam::queryByName with the caller's length.
HRESULT gige_write_id(GMngr* mngr, const char* id, const char* name, unsigned length, const void* value);
HRESULT gige_read_id(GMngr* mngr, const char* id, const char* name, unsigned length, void* out);

} // namespace zecam
