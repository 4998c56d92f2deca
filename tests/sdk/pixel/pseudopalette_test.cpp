/*
 * Checks the building of false-colour palettes: three lookup planes, red, green and blue, indexed
 * by pixel value. A selection of -1 blends two given colours, one inside the map table takes a
 * stored map, and the other selections tried return 0. The remaining tests check the stored
 * control points themselves and the interpolation that stretches such points to a full table.
 */
#include "pixel/colormaps.h"
#include "pixel/pseudopalette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zecam {
namespace {

// Output planes for a build. The 8-bit planes start at 7, so a refused build that wrote to them
// would show; the 16-bit planes have 65536 entries, enough for a depth of 16.
struct Palettes {
    uint8_t p8[3][256];
    std::vector<std::vector<uint16_t>> p16 =
        std::vector<std::vector<uint16_t>>(3, std::vector<uint16_t>(65536));
    Palettes() { std::memset(p8, 7, sizeof p8); }
    uint8_t Build8(int sel, uint32_t start, uint32_t end, unsigned bpp = 3) {
        uint8_t* const p[3] = {p8[0], p8[1], p8[2]};
        return BuildPseudoPalettes(sel, start, end, bpp, p, nullptr, 8);
    }
    uint8_t Build16(int sel, uint32_t start, uint32_t end, unsigned bits) {
        uint8_t* const p[3] = {p8[0], p8[1], p8[2]};
        uint16_t* const q[3] = {p16[0].data(), p16[1].data(), p16[2].data()};
        return BuildPseudoPalettes(sel, start, end, 3, p, q, bits);
    }
};

TEST(PseudoPalette, TwoColourBlend) {
    Palettes p;
    // The top bit marks a colour as set. A blend from black to white gives each plane the value of
    // its index.
    EXPECT_EQ(p.Build8(-1, 0x80000000u, 0x80FFFFFFu), 1);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(p.p8[0][i] == i && p.p8[1][i] == i && p.p8[2][i] == i) << i;

    // Colours here carry red in the lowest byte and blue in the third, so 0xFF is red and 0xFF0000
    // is blue.
    EXPECT_EQ(p.Build8(-1, 0x800000FFu, 0x80FF0000u), 1); // pure red to pure blue
    EXPECT_EQ(p.p8[0][0], 255);
    EXPECT_EQ(p.p8[2][0], 0);
    EXPECT_EQ(p.p8[0][255], 0);
    EXPECT_EQ(p.p8[2][255], 255);
    // At step 128 of 255, red has fallen to 255 - 128 = 127 and blue has risen to 128.
    EXPECT_EQ(p.p8[0][128], 127);
    EXPECT_EQ(p.p8[2][128], 128);

    // Colour bytes are stretched to the depth, so 255 becomes 4095.
    EXPECT_EQ(p.Build16(-1, 0x800000FFu, 0x80FF0000u, 12), 1);
    EXPECT_EQ(p.p16[0][0], 4095);
    EXPECT_EQ(p.p16[2][4095], 4095);
    EXPECT_EQ(p.p16[2][2048], 2048);
}

TEST(PseudoPalette, OffCases) {
    Palettes p;
    EXPECT_EQ(p.Build8(-1, 0x80000000u, 0x00FFFFFFu), 0); // end colour never set
    EXPECT_EQ(p.p8[0][100], 7);                           // left as it was
    // Just outside the valid selections: 0 and 28 surround the maps 1 to 27, and -2 lies below the
    // blend.
    EXPECT_EQ(p.Build8(0, 0, 0), 0);
    EXPECT_EQ(p.Build8(28, 0, 0), 0);
    EXPECT_EQ(p.Build8(-2, 0, 0), 0);
    EXPECT_EQ(p.Build8(5, 0, 0, 1), 0); // one byte per output pixel: never a palette
    // Refused although both colours are set, since the pixel size alone rules it out.
    EXPECT_EQ(p.Build8(-1, 0x80000000u, 0x80FFFFFFu, 1), 0);
}

TEST(PseudoPalette, StoredMaps) {
    Palettes p;
    // The colours are passed as 0, without the set bit, and the build still succeeds: a stored map
    // does not need them.
    EXPECT_EQ(p.Build8(24, 0, 0), 1); // "Red"
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(p.p8[0][i] == i && p.p8[1][i] == 0 && p.p8[2][i] == 0) << i;

    EXPECT_EQ(p.Build8(1, 0, 0), 1); // "Spot": every entry is its listed control point
    // Pairs of entry and colour, here with red in the highest byte, the reverse of the blend
    // arguments: entry 53 is 0x0000E1, which is blue 225.
    const uint32_t spot[][2] = {{0, 0x3F434D},   {3, 0x28003C},   {53, 0x0000E1},
                                {128, 0x00CD00}, {200, 0xFF9800}, {255, 0xFFFFFF}};
    for (const auto& s : spot) {
        EXPECT_EQ(p.p8[0][s[0]], (s[1] >> 16) & 0xFF) << s[0];
        EXPECT_EQ(p.p8[1][s[0]], (s[1] >> 8) & 0xFF) << s[0];
        EXPECT_EQ(p.p8[2][s[0]], s[1] & 0xFF) << s[0];
    }

    EXPECT_EQ(p.Build16(24, 0, 0, 12), 1);
    EXPECT_EQ(p.p16[0][4095], 4095);
    // The map is interpolated at the full depth. Scaling up the 256-entry palette would land near
    // 995 here instead of 1000.
    EXPECT_EQ(p.p16[0][1000], 1000);
    EXPECT_EQ(p.p16[1][1000], 0);
}

// One expected control point: the map's selection and name, its number of stored points, then the
// position and colour of the point.
struct MapSpot {
    int selection;
    const char* name;
    int count;
    int index;
    float r, g, b;
};

TEST(ColorMapTable, NamedMapsCarryTheirPublishedValues) {
    const MapSpot spots[] = {
        {16, "Magma", 256, 0, 0.001462f, 0.000466f, 0.013866f},
        {16, "Magma", 256, 255, 0.987053f, 0.991438f, 0.749504f},
        {17, "Inferno", 256, 255, 0.988362f, 0.998364f, 0.644924f},
        {18, "Plasma", 256, 0, 0.050383f, 0.029803f, 0.527975f},
        {18, "Plasma", 256, 255, 0.940015f, 0.975158f, 0.131326f},
        {19, "Viridis", 256, 0, 0.267004f, 0.004874f, 0.329415f},
        {19, "Viridis", 256, 128, 0.127568f, 0.566949f, 0.550556f},
        {19, "Viridis", 256, 255, 0.993248f, 0.906157f, 0.143936f},
        {20, "Cividis", 256, 0, 0.0f, 0.135112f, 0.304751f},
        {20, "Cividis", 256, 255, 0.995737f, 0.909344f, 0.217772f},
        {21, "Twilight", 510, 0, 0.88575f, 0.850009f, 0.887974f},
        {21, "Twilight", 510, 255, 0.18488f, 0.0794257f, 0.213077f},
        {22, "Twshifted", 510, 0, 0.187392f, 0.0771021f, 0.216189f},
        {22, "Twshifted", 510, 255, 0.885712f, 0.850022f, 0.885725f},
        {23, "Turbo", 256, 0, 0.18995f, 0.07176f, 0.23217f},
        {23, "Turbo", 256, 255, 0.4796f, 0.01583f, 0.01055f},
        {2, "Spring", 64, 63, 1.0f, 1.0f, 0.0f},
        {5, "Winter", 11, 5, 0.0f, 0.5f, 0.75f},
        {6, "Bone", 64, 24, 0.333333f, 0.335317f, 0.458333f},
        {7, "Jet", 256, 0, 0.0f, 0.0f, 0.5f},
        {12, "Hsv", 64, 42, 0.0f, 0.0f, 1.0f},
        {13, "Pink", 64, 1, 0.157135f, 0.102869f, 0.102869f},
        {14, "Hot", 64, 63, 1.0f, 1.0f, 1.0f},
        {15, "Parula", 9, 8, 0.9765f, 0.9843f, 0.0549f},
        {27, "Spectrum", 256, 1, 0.0f, 0.0f, 0.12549f},
    };
    for (const auto& s : spots) {
        // Selections count from 1, the table from 0.
        const ColorMapDef& m = ColorMapTable[s.selection - 1];
        EXPECT_STREQ(m.name, s.name);
        EXPECT_EQ(m.count, s.count) << s.name;
        // The expected values carry about six digits, so a small tolerance replaces exact
        // equality.
        EXPECT_NEAR(m.red[s.index], s.r, 1e-6) << s.name << " " << s.index;
        EXPECT_NEAR(m.green[s.index], s.g, 1e-6) << s.name << " " << s.index;
        EXPECT_NEAR(m.blue[s.index], s.b, 1e-6) << s.name << " " << s.index;
    }
}

TEST(InterpolateColorMap, LinearBetweenControlPoints) {
    const float r[2] = {0.0f, 1.0f}, g[2] = {1.0f, 0.0f}, b[2] = {0.5f, 0.5f};
    auto p = InterpolateColorMap8(r, g, b, 2);
    // The planes lie one after another, 256 red, 256 green, then 256 blue.
    ASSERT_EQ(p.size(), 768u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[255], 255);
    EXPECT_EQ(p[256], 255);
    EXPECT_EQ(p[511], 0);
    // Blue is a constant 0.5, and 0.5 x 255 = 127.5 is truncated to 127.
    EXPECT_EQ(p[512 + 100], 127);
    // Length and full scale are separate arguments here. Green starts at entry 1024.
    auto q = InterpolateColorMap16(r, g, b, 2, 1024, 1023);
    ASSERT_EQ(q.size(), 3072u);
    EXPECT_EQ(q[1023], 1023);
    EXPECT_EQ(q[1024], 1023);
}

} // namespace
} // namespace zecam
