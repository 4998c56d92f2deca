#pragma once

// A network camera for tests: serves a generated live picture on 127.0.0.1 over RTSP (H.264 or MJPEG
// as RTP, interleaved on the RTSP connection) and as MJPEG over HTTP (multipart/x-mixed-replace), the
// way IP cameras do. Every client gets its own encoder, so each stream starts with a key frame.
//
// The picture: the left half red, the right half blue, a white bar moving across its top eighth. stop() is
// the camera going away: the listening sockets and every client connection close at once.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zenamsim {

enum class StreamCodec { H264, Mjpeg };

class StreamCamera {
public:
    StreamCamera();
    ~StreamCamera();
    StreamCamera(const StreamCamera&) = delete;
    StreamCamera& operator=(const StreamCamera&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) for RTSP and on a second port for HTTP. False when a
    // socket cannot be made or the encoder is missing.
    bool start(StreamCodec codec, int width, int height, int fps, int rtspPort = 0, int httpPort = 0);
    void stop();
    // RTSP clients that connect from now on get an H.264 key frame every frames pictures (the first
    // picture is one), as cameras set to long key frame intervals send them.
    void setKeyInterval(int frames) { m_keyInterval = frames; }
    // A camera that hangs: the connections stay open and nothing more is sent.
    void freeze() { m_frozen = true; }

    // Also answers WS-Discovery probes sent to 127.0.0.1:<port> (0: any free port) as an ONVIF camera
    // named name, whose media service (on the HTTP port) gives the RTSP address. False when the socket
    // cannot be made. relatesTo, when not empty, replaces the id the answers relate to (a stray answer).
    bool answerDiscovery(const std::string& name, int udpPort = 0,
                         const std::string& relatesTo = std::string());
    int discoveryPort() const { return m_udpPort; }
    // The next n probes go unanswered (n < 0: every probe from now on), as when answers are lost.
    void ignoreProbes(int n) { m_ignoreProbes = n; }
    // Probes received so far, answered or not.
    int probesSeen() const { return m_probes.load(); }

    // From the next picture on, HTTP clients get pictures of width x height (a camera that changes its
    // resolution mid-stream).
    void resizeHttp(int width, int height);

    std::string rtspUrl() const; // rtsp://127.0.0.1:<port>/live
    std::string httpUrl() const; // http://127.0.0.1:<port>/video.mjpg
    // Clients that reached PLAY (RTSP) or the picture request (HTTP) so far.
    int clientsServed() const { return m_served.load(); }
    // Pictures sent so far, to every client: the camera's own count, which its clock paces.
    int picturesSent() const { return m_pictures.load(); }

private:
    struct Client;
    void acceptLoop(int fd, bool http);
    void serveRtsp(const std::shared_ptr<Client>& c);
    void serveHttp(const std::shared_ptr<Client>& c);
    void discoveryLoop();
    std::string soapAnswer(const std::string& request) const;

    StreamCodec m_codec = StreamCodec::H264;
    int m_width = 0;
    int m_height = 0;
    int m_fps = 25;
    std::atomic<int> m_keyInterval{0};
    int m_rtspFd = -1;
    int m_httpFd = -1;
    int m_rtspPort = 0;
    int m_httpPort = 0;
    int m_udpFd = -1;
    int m_udpPort = 0;
    std::string m_name;
    std::string m_relatesTo;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_served{0};
    std::atomic<int> m_pictures{0};
    std::atomic<int> m_probes{0};
    std::atomic<int> m_ignoreProbes{0};
    std::atomic<int> m_httpSize{0}; // width << 16 | height; 0: the size given to start()
    std::mutex m_lock;
    std::vector<std::shared_ptr<Client>> m_clients;
    std::vector<std::thread> m_threads;
};

} // namespace zenamsim
