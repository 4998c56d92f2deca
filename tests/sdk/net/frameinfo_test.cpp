// The frame information a network camera appends to each frame, read by the description's layout:
// every item kind, items that would lie outside the frame, a time-stamp clock of 0, and the GPS
// block with its altitude forms.
#include "models/gimpl.h"
#include "pipeline/frontbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zecam {
namespace {

// A frame of 64 image bytes and a 64-byte trailer; put writes value at offset bytes before the end.
struct Trailer {
    std::vector<uint8_t> frame = std::vector<uint8_t>(128, 0xEE);
    GCamDesc desc;
    template <typename T>
    void put(int16_t kind, int16_t offset, T value) {
        desc.frameinfo.push_back({kind, offset});
        std::memcpy(frame.data() + frame.size() - size_t(offset), &value, sizeof value);
    }
    FrameInfo read() {
        FrameInfo info{};
        GFillFrameInfo(desc, frame.data(), uint32_t(frame.size()), info);
        return info;
    }
};

TEST(GFrameInfo, EveryKindAndTheBounds) {
    Trailer t;
    t.desc.tsclock = 1000.0;
    t.put<uint32_t>(0, 4, 77);
    t.put<uint64_t>(1, 12, 5000000);
    t.put<uint32_t>(2, 16, 1234);
    t.put<uint16_t>(3, 18, 300);
    t.put<uint32_t>(6, 22, 99);
    t.put<uint32_t>(8, 26, 55);
    t.put<uint32_t>(9, 30, 66);
    const FrameInfo info = t.read();
    EXPECT_EQ(info.seq, 77u);
    EXPECT_EQ(info.ts, 5000u) << "divided by tsclock";
    EXPECT_EQ(info.expotime, 1234u);
    EXPECT_EQ(info.expogain, 300);
    EXPECT_EQ(info.lum, 99u);
    EXPECT_EQ(info.meany, 55u);
    EXPECT_EQ(info.peaky, 66u);
    EXPECT_EQ(info.flag, 0x1u | 0x2 | 0x4 | 0x8 | 0x80);

    // Items that would reach past either end of the frame are skipped; a clock of 0 divides nothing.
    struct Case {
        const char* what;
        int16_t kind, offset;
        double tsclock;
        uint32_t flag;
    };
    const Case cases[] = {
        {"offset past the start", 0, 200, 1.0, 0},
        {"item past the end", 1, 4, 1.0, 0},
        {"offset 0", 0, 0, 1.0, 0},
        {"negative offset", 0, -4, 1.0, 0},
        {"time stamp with clock 0", 1, 8, 0.0, 0x2},
        {"unknown kind", 40, 8, 1.0, 0},
        {"whole frame as the offset", 0, 128, 1.0, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GCamDesc d;
        d.tsclock = c.tsclock;
        d.frameinfo = {{c.kind, c.offset}};
        std::vector<uint8_t> frame(128, 1);
        FrameInfo one{};
        GFillFrameInfo(d, frame.data(), uint32_t(frame.size()), one);
        EXPECT_EQ(one.flag, c.flag);
    }
}

TEST(GFrameInfo, GpsBlockAndAltitudeForms) {
    struct Case {
        uint8_t c[6];
        int32_t mm;
    };
    const Case altitudes[] = {
        {{'M', ',', '-', 4, '.', 5}, -4500}, {{'M', ',', 3, 4, '.', 5}, 34500},
        {{'M', 2, 3, 4, '.', 5}, 234500},    {{',', '-', 3, 4, '.', 5}, -34500},
        {{',', 'M', ',', 4, '.', 5}, 4500},  {{',', 'M', 3, 4, '.', 5}, 34500},
        {{',', 2, 3, 4, '.', 5}, 234500},    {{'-', 2, 3, 4, '.', 5}, -234500},
        {{1, 2, 3, 4, '.', 5}, 1234500},
    };
    for (const Case& a : altitudes) {
        SCOPED_TRACE(a.mm);
        GCamDesc d;
        d.frameinfo = {{13, 60}};
        std::vector<uint8_t> frame(100, 0);
        uint8_t* g = frame.data() + 40;
        g[30] = 0;
        g[31] = 7; // satellites
        const uint8_t lon[] = {1, 2, 0, 3, 0, 0, 0, 0, 0, 0};
        std::memcpy(g + 32, lon, 10); // 120 degrees, 30.00000 minutes
        g[42] = 'W';
        const uint8_t lat[] = {4, 5, 0, 6, 0, 0, 0, 0, 0};
        std::memcpy(g + 43, lat, 9); // 45 degrees, 6.00000 minutes
        g[52] = 'N';
        g[53] = 1;
        std::memcpy(g + 54, a.c, 6);
        FrameInfo info{};
        GFillFrameInfo(d, frame.data(), uint32_t(frame.size()), info);
        EXPECT_EQ(info.flag, 0x40u);
        EXPECT_EQ(info.satellite, 7);
        EXPECT_EQ(info.longitude, -(120 * 1000000 + 3000000 / 6));
        EXPECT_EQ(info.latitude, 45 * 1000000 + 600000 / 6);
        EXPECT_EQ(info.altitude, a.mm);
    }
    // Satellites 21, 21: the times only; valid 0: nothing.
    GCamDesc d;
    d.frameinfo = {{13, 60}};
    std::vector<uint8_t> frame(60, 0);
    frame[30] = frame[31] = 21;
    frame[32] = 9;
    frame[53] = 1;
    FrameInfo info{};
    GFillFrameInfo(d, frame.data(), 60, info);
    EXPECT_EQ(info.flag, 0x40u);
    EXPECT_EQ(info.longitude, 0);
    frame[53] = 0;
    FrameInfo none{};
    GFillFrameInfo(d, frame.data(), 60, none);
    EXPECT_EQ(none.flag, 0u);
}

} // namespace
} // namespace zecam
