// SimNetCamera: a simulated network camera speaking the SDK's UDP control protocol on loopback. It
// answers discovery requests and manager commands on its discovery port and commands on its control
// port, from its own thread, with scripted faults: dropped requests or replies (by arrival number),
// random loss, reordered, duplicated and delayed replies, W packets before an answer, and silence.
//
// Both sockets are bound to the wildcard address so that they receive datagrams sent to
// 127.255.255.255 as well as to 127.0.0.1; tests only ever send to those. The packet bytes are
// written here from the protocol's rules, independently of the SDK's own builders.
#pragma once

#include "sim/net/simnetdescription.h"
#include "sim/usb/framestream.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zecam::sim {

inline uint8_t SimNetFrameByte(uint32_t fno, size_t i) {
    return uint8_t(fno * 7 + i * 13 + (i >> 8));
}

// The flash area of the plain flash ids (kGParaFlashRead to kGParaFlashBusy), beside the zones the
// description lists.
constexpr uint32_t kSimPlainFlash = 0xFF;
constexpr uint32_t kSimPlainFlashBytes = 0x10000;

struct SimNetCameraConfig {
    std::string sn = "SIMNET0001";
    std::string name;
    uint8_t mac[6] = {0x02, 0x5A, 0x45, 0x00, 0x00, 0x01};
    uint16_t discoveryPort = 0; // 0: a free port (read it back with discoveryPort())
    // A loopback address of its own (host order, e.g. 0x7F000002 for 127.0.0.2): the camera answers
    // from it, so the host sees it there. 0: answers come from 127.0.0.1.
    uint32_t address = 0;
    // The network namespace (an open descriptor of it) the camera's sockets are made in, as a camera is
    // a host of its own on the network; -1: the calling thread's.
    int netns = -1;
    // The rest of the self-description; its sn, name, MAC and ports are taken from the fields above
    // and the camera's sockets.
    SimNetDescription description;
};

// The camera keeps the newest this many received datagrams (packets()); its counts (count, countType)
// cover every datagram.
constexpr size_t kSimNetPacketLog = 16384;
// ... and the newest this many resend requests (resends()).
constexpr size_t kSimNetResendLog = 256;
// The open session lives this long after its last datagram (a heartbeat or command from its socket, a
// stream start, acknowledgement or request from its stream's sockets): the SDK's heartbeat comes every
// 500 ms.
constexpr uint32_t kSimNetSessionTimeoutMs = 3000;

// One resend request the camera received: its frame and its ranges (first and last packet, both
// inclusive) in the order the request lists them; multi for the form of up to eight ranges.
struct SimNetResend {
    uint32_t fno = 0;
    bool multi = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// One datagram the camera received.
struct SimNetPacket {
    uint8_t type = 0;
    uint8_t flag = 0;
    uint32_t seq = 0;
    uint32_t para = 0;
    size_t length = 0;
    bool toDiscoveryPort = false;
    bool toBroadcast = false;   // sent to a broadcast address (127.255.255.255), not to 127.0.0.1
    sockaddr_in from{};         // the socket it came from
    std::vector<uint8_t> bytes; // the whole datagram
};

class SimNetCamera {
public:
    explicit SimNetCamera(const SimNetCameraConfig& config = {});
    ~SimNetCamera();
    SimNetCamera(const SimNetCamera&) = delete;
    SimNetCamera& operator=(const SimNetCamera&) = delete;

    uint16_t discoveryPort() const { return m_discoveryPort; }
    uint16_t controlPort() const { return m_controlPort; }
    const SimNetCameraConfig& config() const { return m_config; }

    // Faults. Commands (puts, gets, opens, closes; not heartbeats or acknowledgements) are numbered
    // from 1 as they arrive; a dropped request is not answered, a dropped reply is not sent.
    void dropRequests(uint32_t first, uint32_t last);
    void dropReplies(uint32_t first, uint32_t last);
    void setLoss(uint32_t percent, uint32_t seed = 1);
    // Each reply is held back and sent after the next one.
    void setReorder(bool on);
    void setDuplicate(bool on);
    void setDelayMs(uint32_t ms);
    // No answer to anything (discovery included).
    void setSilent(bool on);
    // count W packets, intervalMs apart, before each answer.
    void setWaits(uint32_t count, uint32_t intervalMs);
    // Sessions, as a camera keeps them. A session is its byte and the host socket (address and port) its
    // open came from, in every request: programs that share no session counter (other hosts, users,
    // containers, or a program started after the one holding the camera died) draw the same bytes.
    // - An open is answered busy (0x42) while another session is open and alive (its datagrams still
    //   come, see setSessionTimeout), unless it comes from that session's own socket (a repeat whose
    //   answer was lost, or the host ended its session on its side and its close did not reach the
    //   camera). An open of the open session's byte from any other socket is another client's. An open
    //   once the session's datagrams have stopped for the time-out takes the camera over: a new session.
    // - A close ends the session only with its byte from its socket; any other is answered and changes
    //   nothing.
    // - The session is kept alive by the datagrams of its byte from its socket (heartbeats, commands) and
    //   from the sockets of its stream (see setStream); the same byte from any other socket is not its.
    // setBusy(true): every open is answered busy.
    void setBusy(bool on);
    void setSessionTimeout(uint32_t ms);
    // The session byte of the session open now; 0 when none.
    uint8_t openSession() const { return m_openSession.load(); }
    // Opens answered busy so far.
    uint32_t busyAnswers() const { return m_busyAnswers.load(); }
    // Handles datagram as the control port would had it arrived from from (a datagram held up in the
    // network and delivered late, from a socket that no longer exists).
    void injectCommand(const std::vector<uint8_t>& datagram, const sockaddr_in& from);
    // The name sent in later discovery replies.
    void setName(const std::string& name);

    // The stream belongs to the session whose start began it: its byte, the socket the start came from
    // (where its data goes) and the socket of its acknowledgements and resend requests. A host's stream
    // sockets are not its command socket, so a start is taken as the open session's by its byte and its
    // host's address. While it runs, a start or stop of any other client changes nothing, unless the
    // session it began under has ended (closed, or taken over by a new open after its time-out): then
    // the open session's start takes the stream over, and its stop, or one of the ended session's byte
    // from its host, ends it. With no session open, a start from anyone begins a stream (the stream
    // engine's tests drive it without a control session).
    //
    // The stream. A start packet (S) to the stream port starts frames of frameBytes (image and trailer),
    // one every intervalMs, numbered from 1, cut into payloads of the size the start packet's class
    // names, each behind a 16- or 18-byte stream header and followed by a frame report (A), repeated
    // every 50 ms while no new frame goes out; a stop packet (T) ends it. Resend requests (L) are answered
    // from the last frames sent. Byte i of frame f is SimNetFrameByte(f, i).
    //
    // With scene set the frames are instead those of a simulated USB camera: FrameStream's pattern and
    // scene (the counter in the first four bytes) of frame f at the geometry the start packet asks for
    // (its ROI, a window at its offset on the resolution's image, when it names one, else its resolution; two
    // bytes a sample when its sample-width byte is set, of the depth of the pixel format its format byte
    // names), followed by trailerBytes of trailer whose last four bytes are f, the frame's sequence number
    // (the description lists it with a frame-information item 0 at offset 4). A trailer of 12 bytes or more
    // also carries the exposure in force when the frame was rendered: the time (32 bits) at 12 bytes before
    // the end and the gain (16 bits) at 8 (items 2 and 3 at offsets 12 and 8).
    struct StreamConfig {
        uint32_t frameBytes = 640 * 480;
        uint32_t intervalMs = 5;
        uint32_t maxFrames = 0; // 0: until stopped
        bool scene = false;
        SimFrameFormat format; // the scene's look; its geometry comes from the start packet
        uint32_t trailerBytes = 0;
        // 0: frames go out at their interval whatever the host does. n: frame f waits until the host
        // has acknowledged frame f - n, as a camera that paces itself to the host's free buffers; a
        // test of whole frames then holds however slowly the host's thread runs.
        uint32_t ackWindow = 0;
        // The scene follows the exposure in force, as a sensor's picture does: its values scale with the
        // time and the gain (as drawn at 10 ms and gain 100) and clip at the sample maximum. Off, the
        // scene shows as drawn, so that frames stay what a test expects while the host's AE moves.
        bool exposureResponse = false;
        // Every sample depth shows one picture: a sample deeper than 8 bits is the 8-bit picture's sample
        // times 2^(depth - 8) (its band and counter too), as a sensor read out at more bits sees the same
        // light, so that a host's exposure control finds one level at every depth. Off, the band's ramp
        // and the counter are drawn at the depth's own scale (the depth tests' full range).
        bool oneLevel = false;
    };
    void setStream(const StreamConfig& config);
    StreamConfig streamConfig() const;
    uint16_t streamPort() const { return m_streamPort; }
    // First sends of packets first..last of frame fno are not sent (resends are).
    void dropStreamPackets(uint32_t fno, uint32_t first, uint32_t last);
    // Several runs of frame fno (first and last packet of each, inclusive): the first sends of each of
    // their packets are not sent, resends included when sends is above 1.
    void dropStreamRuns(uint32_t fno, const std::vector<std::pair<uint32_t, uint32_t>>& runs,
                        uint32_t sends = 1);
    // Every data packet carries this many bytes past its payload (a camera that sends datagrams longer
    // than its stream header and payload); 0: none.
    void setStreamOversize(uint32_t extraBytes);
    // Sends one datagram from the stream port to the host's stream socket, as a stray or forged datagram
    // that seems to come from the camera. False while no host has started a stream.
    bool injectStream(const std::vector<uint8_t>& datagram);
    // Random loss of first sends (percent), one pair of packets in twenty sent swapped, every packet
    // sent twice.
    void setStreamLoss(uint32_t percent, uint32_t seed = 1);
    void setStreamReorder(bool on);
    void setStreamDuplicate(bool on);
    uint32_t framesSent() const { return m_framesSent; }
    // The pixels of frame f as a scene stream sends them (its trailer not included).
    std::vector<uint8_t> expectedFrame(uint32_t fno) const;
    // The scene stream's format as its last frame was drawn: the geometry the host asked for and the
    // exposure in force then (of 8-bit samples, FrameStream::Render of it at frame f draws frame f).
    SimFrameFormat sceneFormat() const;
    // The camera leaves the network: from now on it neither answers nor streams.
    void unplug();
    // The camera ends its stream by itself, as on a fault of its own: no more frames or frame reports,
    // while it answers commands and discovery as before.
    void endStream();
    // The camera is off the network (its address gone) while on: nothing it sends leaves and nothing
    // sent to it arrives, but it runs on as it was (a stream goes on, unsent); off: it is back, its
    // stream still going to the host it went to.
    void setOffline(bool on);
    // EEPROM (gets of 0x4010, puts of 0x4011, as big as the description says) and UART (puts of 0x206F
    // are kept, gets of 0x2070 take the queued bytes).
    std::vector<uint8_t> eeprom(uint32_t address, uint32_t length) const;
    void writeEeprom(uint32_t address, const std::vector<uint8_t>& bytes);
    // Flash: each zone of the description's flash lengths, and the plain area (kSimPlainFlash), all
    // erased (0xFF) at first. Gets of 4 / z*65536+0x4004 read a 1024-byte page, puts of 5 / 0x4005 write
    // one, puts of 6 / 0x4006 erase (the whole plain area; value1 and value2 the range in a zone).
    std::vector<uint8_t> flash(uint32_t zone, uint32_t address, uint32_t length) const;
    void writeFlash(uint32_t zone, uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> uartWritten() const;
    void queueUart(const std::vector<uint8_t>& bytes);
    uint32_t resendRequests() const { return m_resendRequests; }
    // The newest resend requests (at most kSimNetResendLog).
    std::vector<SimNetResend> resends() const;
    // Frame acknowledgements received, and the highest frame number one of them acknowledged.
    uint32_t acks() const { return m_acks; }
    uint32_t maxAck() const { return m_maxAck; }
    // Frame reports sent (after each frame and while none is due).
    uint32_t reportsSent() const { return m_reportsSent; }
    uint32_t lastAck() const { return m_lastAck; }
    uint32_t startPackets() const { return m_startPackets; }
    // The exposure in force (the last put of its time or gain, or both at once; the description's
    // defaults before), as the camera renders its frames with it.
    uint32_t exposureUs() const { return m_exposureUs; }
    uint32_t gain() const { return m_gain; }
    // The starts (S) and stops (T) that reached the stream port, in order, with the session byte of
    // each; the newest kSimNetResendLog of them.
    std::vector<std::pair<char, uint8_t>> streamCommands() const;
    bool streaming() const { return m_streamingNow.load(); }
    // Where the stream's data goes: the socket the start that began it came from (zero before any).
    sockaddr_in streamDestination() const;
    // When the first send of frame fno began (steady clock, microseconds), for the last 64 frames.
    uint64_t sentAtUs(uint32_t fno) const { return m_sentAt[fno % 64].load(); }

    // Answers: an R with data for gets of para, or an r with status and data.
    void setAnswer(uint32_t para, std::vector<uint8_t> data);
    void setStatusAnswer(uint32_t para, int32_t status, std::vector<uint8_t> data);
    // A put answered with an R whose header names another id (as a camera notifying its value does):
    // the answer is 28 bytes with value at offset 12.
    void setAnswerAsNotify(uint32_t para, uint64_t value);

    // Packets to the host's command socket (the source of the last command).
    void sendEvent(uint32_t seq, uint32_t code, const std::vector<uint8_t>& data = {});
    void sendNotify(uint32_t para, uint64_t value, size_t length = 28);

    // What arrived: the newest kSimNetPacketLog datagrams, or as many as setPacketLogLimit says.
    std::vector<SimNetPacket> packets() const;
    void setPacketLogLimit(size_t limit);
    uint32_t count(uint8_t type, uint32_t para) const;
    uint32_t countType(uint8_t type) const;
    // The last value1 put for para (the first 4 payload bytes for payload puts); 0 when none.
    uint32_t value(uint32_t para) const;
    // The last value2 put for para (0 when none); the line delay in force (pre or post).
    uint32_t value2(uint32_t para) const;
    uint32_t lineDelay(bool pre) const;
    // Waits until pred() holds (checked whenever a packet arrives), at most ms; its last result.
    bool waitFor(const std::function<bool()>& pred, uint32_t ms) const;

private:
    struct Reply {
        std::vector<uint8_t> data;
        uint64_t due = 0; // ms of the camera's clock
        sockaddr_in to{}; // the command socket of the host that asked
    };
    void run();
    void onDiscovery(const uint8_t* p, size_t n, const sockaddr_in& from, bool toBroadcast);
    void onCommand(const uint8_t* p, size_t n, const sockaddr_in& from, bool toBroadcast);
    void queueReply(std::vector<uint8_t> data, uint64_t due, const sockaddr_in& to);
    // Where events and notifications go: the open session's host, else the source of the last command.
    sockaddr_in eventHost() const;
    void sendRaw(int sock, const std::vector<uint8_t>& data, const sockaddr_in& to);
    std::vector<uint8_t> discoveryReply() const;
    bool lost();
    // Logs and counts a received datagram (under m_mutex).
    void record(SimNetPacket packet);

    SimNetCameraConfig m_config;
    int m_discoverySock = -1;
    int m_controlSock = -1;
    int m_unicastSock = -1; // bound to the camera's own address at the control port; -1 when none
    int m_replySock = -1;   // the socket answers leave from
    uint16_t m_discoveryPort = 0;
    uint16_t m_controlPort = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::deque<SimNetPacket> m_packets;
    size_t m_packetLimit = kSimNetPacketLog;
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> m_commandCounts; // (type, para), discovery aside
    uint32_t m_typeCounts[256] = {};
    std::map<uint32_t, uint32_t> m_values;
    std::map<uint32_t, uint32_t> m_values2;
    uint32_t m_lineDelays[2] = {};
    std::map<uint32_t, std::vector<uint8_t>> m_answers;
    std::map<uint32_t, std::pair<int32_t, std::vector<uint8_t>>> m_statusAnswers;
    std::map<uint32_t, uint64_t> m_notifyAnswers;
    std::vector<Reply> m_pendingReplies;
    Reply m_held; // reorder: the reply held back (no data: none)
    uint32_t m_commandNumber = 0;
    uint32_t m_replyNumber = 0;
    uint32_t m_dropRequestFirst = 0, m_dropRequestLast = 0;
    uint32_t m_dropReplyFirst = 0, m_dropReplyLast = 0;
    uint32_t m_lossPercent = 0;
    std::minstd_rand m_random;
    bool m_reorder = false, m_duplicate = false, m_silent = false, m_busy = false;
    uint32_t m_delayMs = 0, m_waitCount = 0, m_waitIntervalMs = 0;
    bool m_haveHost = false;
    sockaddr_in m_host{}; // the host's command socket

    void streamLoop();
    void onStream(const uint8_t* p, size_t n, const sockaddr_in& from);
    // A stream datagram, under the stream's lock.
    void handleStream(const uint8_t* p, size_t n, const sockaddr_in& from);
    // Between batches of a frame: the resend requests of frames sent before and the acknowledgements
    // that came meanwhile are served at once, as a camera's resend engine does beside its stream.
    void serveDuringFrame();
    void sendFrame(uint32_t fno, bool first);
    // Queues packet pno of frame fno (twice with duplicates on) unless a drop or the loss takes it.
    void sendPacket(uint32_t fno, uint32_t pno, bool first);
    // Sends the queued packets.
    void flushPackets();
    // The bytes of frame fno, trailer included. A scene frame is kept from its first send for its
    // resends (the newest few frames) and rendered again when asked for one older than that; a pattern
    // frame is a window into m_pattern and costs nothing to send.
    const uint8_t* sentFrame(uint32_t fno);
    // The format a scene frame of format is drawn in: itself, or its 8-bit form with oneLevel (the
    // samples are then widened to the depth, see Widen).
    static SimFrameFormat DrawnFormat(const SimFrameFormat& format, bool oneLevel);
    // Widens the first samples bytes of v (8-bit samples) in place to two-byte samples of format's depth.
    static void Widen(uint8_t* v, size_t samples, const SimFrameFormat& format);
    bool answerStore(uint8_t type, uint32_t para, const uint8_t* p, size_t n, std::vector<uint8_t>& answer);

    int m_streamSock = -1;
    uint16_t m_streamPort = 0;
    StreamConfig m_stream;
    mutable std::mutex m_streamMutex; // the stream's state below
    bool m_streaming = false;
    uint8_t m_streamSession = 0;     // the session byte of the start that began the stream
    uint32_t m_streamOpenNumber = 0; // the number of the session open then (Session::number); 0: none
    std::deque<std::pair<char, uint8_t>> m_streamCommands;
    sockaddr_in m_streamHost{}; // the socket the start came from: the data goes there
    sockaddr_in
        m_streamAckHost{}; // the socket of its acknowledgements and resend requests (port 0: none yet)
    uint32_t m_headerSize = 16;
    uint32_t m_payload = 1408;
    uint32_t m_nextFrame = 1;
    uint32_t m_dropFno = 0;
    std::map<uint32_t, uint32_t> m_dropSends; // packet number -> sends of it still to drop
    uint32_t m_oversize = 0;
    std::deque<SimNetResend> m_resends;
    uint32_t m_streamLoss = 0;
    std::minstd_rand m_streamRandom;
    bool m_streamReorder = false, m_streamDuplicate = false;
    uint32_t m_sentFrameBytes = 0;                  // of the running stream, trailer included
    SimFrameFormat m_sceneFormat;                   // of the running scene stream
    std::unique_ptr<FrameRenderer> m_sceneRenderer; // draws its frames; made when the format changes
    // The buffer of sent frames: frame f in entry f % size, with its number.
    struct SentFrame {
        uint32_t fno = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<SentFrame> m_sentFrames;
    // Every frame of a pattern stream, prepared at its start: frame f is the frameBytes from
    // PatternOffset(f) on (see there).
    std::vector<uint8_t> m_pattern;
    // Packets queued for one sendmmsg: their stream headers and the pieces of each datagram.
    static constexpr size_t kSendBatch = 64;
    uint8_t m_batchHeaders[kSendBatch][18] = {};
    std::vector<iovec> m_batchPieces = std::vector<iovec>(3 * kSendBatch); // header, payload, padding
    std::vector<mmsghdr> m_batch = std::vector<mmsghdr>(kSendBatch);
    size_t m_batched = 0;
    uint32_t m_batchFno = 0;
    std::vector<uint8_t> m_padding; // the zeros past an oversize packet's payload
    std::atomic<bool> m_unplugged{false}, m_offline{false};
    // The session open now: its byte (0 when none), the host socket its open came from, the number of
    // the open that began it (each new session gets the next; a repeated open keeps it), and when the
    // last datagram of it arrived (ms of the camera's clock). Under m_sessionMutex, which is taken last
    // and held for no other lock; m_openSession is its byte, readable without it.
    struct Session {
        uint8_t byte = 0;
        sockaddr_in host{};
        uint32_t number = 0;
        uint64_t heardMs = 0;
    };
    mutable std::mutex m_sessionMutex;
    Session m_session;
    std::atomic<uint8_t> m_openSession{0};
    std::atomic<uint32_t> m_sessionTimeoutMs{kSimNetSessionTimeoutMs};
    std::atomic<uint32_t> m_busyAnswers{0};
    Session session() const;
    // A command datagram of byte from from keeps the open session alive when it is that session's (its
    // byte, from its socket).
    void heardCommand(uint8_t byte, const sockaddr_in& from);
    // The answer to an open of byte from from: 0 (and the session opened or repeated) or 0x42, busy.
    uint8_t openFrom(uint8_t byte, const sockaddr_in& from);
    // A close of byte from from: ends the session when it is that session's.
    void closeFrom(uint8_t byte, const sockaddr_in& from);
    std::vector<uint8_t> m_eeprom; // under m_mutex, like the UART below
    std::vector<uint8_t> m_uartOut, m_uartIn;
    std::map<uint32_t, std::vector<uint8_t>> m_flash; // by zone, under m_mutex
    std::atomic<uint32_t> m_exposureUs{10000}, m_gain{100};
    std::atomic<bool> m_streamingNow{false};
    std::atomic<uint64_t> m_sentAt[64] = {};
    std::atomic<uint32_t> m_framesSent{0}, m_resendRequests{0}, m_lastAck{0}, m_startPackets{0}, m_acks{0},
        m_maxAck{0}, m_reportsSent{0};
    std::thread m_streamThread;

    std::atomic<bool> m_running{true};
    int m_wakeFd = -1; // an eventfd: wakes the answering thread from its sleep to end it
    std::thread m_thread;
};

} // namespace zecam::sim
