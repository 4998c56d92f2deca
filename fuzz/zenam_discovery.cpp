// libzenam's readers of outside input: WS-Discovery answers and ONVIF media answers from the network,
// and the camera list file. The same bytes go to each reader.
#include "fuzzcheck.h"

#include "../ext/zenam/cameralist.h"
#include "../ext/zenam/discovery.h"

#include <cctype>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    zenam::ProbeMatch m;
    if (zenam::parseProbeMatch(text, &m)) {
        FUZZ_CHECK(!m.endpoint.empty());
        FUZZ_CHECK(m.xaddr.compare(0, 7, "http://") == 0);
        for (char c : m.name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    }
    (void)zenam::parseStreamUri(text);
    // A token goes back into the next request: never anything that could end an element.
    for (char c : zenam::parseProfileToken(text))
        FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-.:", c));

    const zenam::CameraList list = zenam::parseCameraList(text);
    for (const zenam::CameraEntry& e : list.cameras) {
        FUZZ_CHECK(zenam::isStreamAddress(e.url));
        FUZZ_CHECK(e.id.compare(0, 4, "net:") == 0);
        FUZZ_CHECK(e.transport == "tcp" || e.transport == "udp");
    }
    FUZZ_CHECK(list.discovery.port >= 1 && list.discovery.port <= 65535);
    return 0;
}
