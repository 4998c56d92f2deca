// The camera list file and the discovery answers, read directly.
#include "cameralist.h"
#include "discovery.h"

#include <gtest/gtest.h>

namespace {

using zenam::parseCameraList;

TEST(CameraList, TakesStreamAddressesOnlyAndHidesCredentials) {
    const zenam::CameraList list = parseCameraList(
        "# bench\n[camera]\nname = Bench scope\nurl=rtsp://admin:s3cret@192.168.1.20:554/stream1\n"
        "transport=udp ; fast\n"
        "[camera]\nurl=http://192.168.1.21/video.mjpg\n"
        "[camera]\nurl=file:///etc/passwd\n"
        "[camera]\nurl=concat:rtsp://a|/etc/passwd\n"
        "[camera]\nurl=RTSP://[fe80::1]:8554/x\n"
        "[camera]\nname=again\nurl=rtsp://other:pw@192.168.1.20:554/stream1\n"
        "[discovery]\nprobe=0\naddress=127.0.0.1:4000\nwait=50\ninterval=99999\n");
    ASSERT_EQ(list.cameras.size(), 3u);
    const struct {
        const char* id;
        const char* name;
        const char* transport;
    } want[] = {{"net:rtsp://192.168.1.20:554/stream1", "Bench scope", "udp"},
                {"net:http://192.168.1.21/video.mjpg", "192.168.1.21", "tcp"},
                {"net:RTSP://[fe80::1]:8554/x", "[fe80::1]", "tcp"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.cameras[i].id, want[i].id);
        EXPECT_EQ(list.cameras[i].name, want[i].name);
        EXPECT_EQ(list.cameras[i].transport, want[i].transport);
    }
    EXPECT_EQ(list.cameras[0].url, "rtsp://admin:s3cret@192.168.1.20:554/stream1");
    EXPECT_FALSE(list.discovery.probe);
    EXPECT_EQ(list.discovery.address, "127.0.0.1");
    EXPECT_EQ(list.discovery.port, 4000);
    EXPECT_EQ(list.discovery.waitMs, 100);     // clamped
    EXPECT_EQ(list.discovery.intervalS, 3600); // clamped
}

// The addresses a camera can be reached at as written, and those that name no host or a port that
// does not exist; credentials, IPv6 hosts and a default port are no reason to refuse one.
TEST(CameraList, UsableAddressesNameAHostAndAPortThatExists) {
    const struct {
        const char* url;
        bool usable;
    } cases[] = {
        {"rtsp://192.168.1.20/stream1", true},
        {"rtsp://admin:p:w@rd@192.168.1.20:554/stream1", true},
        {"RTSP://[fe80::1]:8554/x", true},
        {"https://[::1]/video.mjpg", true},
        {"http://cam.local:65535?x=1", true},
        {"rtsp://192.168.1.20:65536/stream1", false},
        {"rtsp://192.168.1.20:99999/stream1", false},
        {"rtsp://192.168.1.20:0/stream1", false},
        {"rtsp://192.168.1.20:-1/stream1", false},
        {"http://192.168.1.20:/video.mjpg", false},
        {"http://user:pw@:80/video.mjpg", false},
        {"http://[::1/video.mjpg", false},
        {"http://[]:80/video.mjpg", false},
        {"http://[::1]x/video.mjpg", false},
        {"http://cam era/video.mjpg", false},
        {"http://cam\tera/video.mjpg", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zenam::isUsableAddress(c.url), c.usable) << c.url;
}

TEST(Discovery, ReadsProbeMatchesAndMediaAnswers) {
    const std::string match =
        "<e:Envelope><e:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:1234"
        "</a:Address></a:EndpointReference><d:Scopes>onvif://www.onvif.org/type/x "
        "onvif://www.onvif.org/name/Lab%20cam%0A onvif://www.onvif.org/hardware/y</d:Scopes>"
        "<d:XAddrs>https://10.0.0.5/onvif http://10.0.0.5/onvif/device_service</d:XAddrs>"
        "</d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
    zenam::ProbeMatch m;
    ASSERT_TRUE(zenam::parseProbeMatch(match, &m));
    EXPECT_EQ(m.endpoint, "urn:uuid:1234");
    EXPECT_EQ(m.xaddr, "http://10.0.0.5/onvif/device_service");
    EXPECT_EQ(m.name, "Lab cam ");

    const char* broken[] = {"", "<d:ProbeMatch>",
                            "<d:ProbeMatch><d:XAddrs>http://a/</d:XAddrs></d:ProbeMatch>",
                            "<ProbeMatch><Address>x</Address><XAddrs>ftp://a/</XAddrs></ProbeMatch>"};
    for (const char* b : broken) EXPECT_FALSE(zenam::parseProbeMatch(b, &m)) << b;

    EXPECT_EQ(zenam::parseStreamUri(
                  "<trt:MediaUri><tt:Uri> rtsp://10.0.0.5/a?x=1&amp;y=2 </tt:Uri></trt:MediaUri>"),
              "rtsp://10.0.0.5/a?x=1&y=2");
    EXPECT_EQ(zenam::parseProfileToken("<trt:Profiles fixed=\"true\" token=\"Profile_1\"/>"), "Profile_1");
    // A token that would break out of the next request is refused.
    EXPECT_EQ(zenam::parseProfileToken("<trt:Profiles token=\"a&lt;/x&gt;\"/>"), "");
}

} // namespace
