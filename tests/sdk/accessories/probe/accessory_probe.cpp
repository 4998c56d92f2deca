// A program that uses only zecam.h: it enumerates, opens every focus unit and filter wheel it finds,
// moves each, reads the position back and tries a target beyond the limit. One line per step:
//   <model> open | move <status> | position <value> | beyond <status> | close
#include <zecam.h>

#include <cstdio>
#include <cstring>

namespace {

void Focus(HZecam h, const char* name) {
    int maximum = 0;
    Zecam_QWF(h, 28, 0, &maximum);
    std::printf("%s move 0x%08x\n", name, static_cast<unsigned>(Zecam_QWF(h, 1, 1234, nullptr)));
    int position = -1;
    Zecam_QWF(h, 2, 0, &position);
    std::printf("%s position %d\n", name, position);
    std::printf("%s beyond 0x%08x\n", name, static_cast<unsigned>(Zecam_QWF(h, 1, maximum + 1, nullptr)));
}

void Wheel(HZecam h, const char* name) {
    std::printf("%s move 0x%08x\n", name, static_cast<unsigned>(Zecam_put_Option(h, 73, 3)));
    int position = -1;
    Zecam_get_Option(h, 73, &position);
    std::printf("%s position %d\n", name, position);
    int slots = 0;
    Zecam_get_Option(h, 72, &slots);
    std::printf("%s beyond 0x%08x\n", name, static_cast<unsigned>(Zecam_put_Option(h, 73, slots)));
}

} // namespace

int main() {
    OrbcamDeviceV2 devices[64] = {};
    const unsigned n = Zecam_EnumV2(devices);
    std::printf("count %u\n", n);
    for (unsigned i = 0; i < n && i < 64; ++i) {
        const char* name = devices[i].displayname;
        const bool focus = std::strncmp(name, "QWF", 3) == 0; // "QWF", or "QWF #n" for several
        const bool wheel = std::strncmp(name, "FILTERWHEEL", 11) == 0;
        if (!focus && !wheel) continue;
        HZecam h = Zecam_Open(devices[i].id);
        if (!h) {
            std::printf("%s open failed\n", name);
            continue;
        }
        std::printf("%s open %s\n", name, devices[i].id);
        if (focus)
            Focus(h, name);
        else
            Wheel(h, name);
        Zecam_Close(h);
        std::printf("%s close\n", name);
    }
    return 0;
}
