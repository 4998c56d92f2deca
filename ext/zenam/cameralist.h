#pragma once

// The camera list that the user keeps for libzenam, an INI file:
//
//   [camera]
//   name=Bench scope
//   url=rtsp://user:secret@192.168.1.20:554/stream1
//   transport=tcp            ; RTSP only: tcp (the default) or udp
//
//   [camera]
//   url=http://192.168.1.21/video.mjpg
//
//   [discovery]
//   probe=1                  ; WS-Discovery probe on (1, the default) or off (0)
//   address=239.255.255.250:3702
//   wait=1500                ; milliseconds to collect the answers of one probe
//   interval=30              ; seconds between probes
//
// Only rtsp://, rtsps://, http:// and https:// addresses are taken: an address is handed to FFmpeg,
// which would otherwise also open local files or run its other protocols. Credentials in an address are
// used for the connection only; the camera's id, name and the log show the address without them.

#include <string>
#include <vector>

namespace zenam {

struct CameraEntry {
    std::string id;        // "net:" and the address without credentials; unique in a list
    std::string name;      // display name (the host when the list gives none)
    std::string url;       // the address as given, credentials included
    std::string transport; // "tcp" or "udp" (RTSP)
};

struct DiscoverySettings {
    bool probe = true;
    std::string address = "239.255.255.250";
    int port = 3702;
    int waitMs = 1500;
    int intervalS = 30;
};

struct CameraList {
    std::vector<CameraEntry> cameras;
    DiscoverySettings discovery;
};

// The file's path ($ZENAM_CONFIG, $XDG_CONFIG_HOME/zenam/cameras.ini, ~/.config/zenam/cameras.ini).
std::string cameraListPath();
// Reads the list from INI text; entries without a usable address are left out.
CameraList parseCameraList(const std::string& text);
// Reads the file (an empty list when it is missing); $ZENAM_DISCOVERY_ADDRESS ("a.b.c.d:port"), when
// set, replaces the probe address.
CameraList loadCameraList(const std::string& path);

// True for the address forms handed to FFmpeg (see above).
bool isStreamAddress(const std::string& url);
// True when a stream address can be connected to as written: a host (an IPv6 one in brackets), a port
// of 1 to 65535 when it names one, and no space or control character. A listed address that fails is
// kept in the list, so that opening it can say why it cannot be used.
bool isUsableAddress(const std::string& url);
// The address with any "user:password@" removed.
std::string withoutCredentials(const std::string& url);
// The host of an address ("192.168.1.20"), without credentials and port.
std::string hostOf(const std::string& url);
// A record of the list with its id and name filled from the address.
CameraEntry makeEntry(const std::string& name, const std::string& url, const std::string& transport);

} // namespace zenam
