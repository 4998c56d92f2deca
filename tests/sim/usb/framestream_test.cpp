// The simulated camera's frame stream on its own: how frames are cut into transfers, the pattern and
// counter, the rate, and the fault switches.
#include "sim/usb/framestream.h"

#include "sim/usb/simbus.h"
#include "sim/usb/simmodels.h"
#include "tests/sim/usb/scenecells.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>

namespace zecam::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Transfer lengths until the frame in progress has ended (at most 64 transfers).
std::vector<uint32_t> Cuts(FrameStream& s, uint32_t length, Clock::time_point now = Clock::now()) {
    std::vector<uint8_t> buffer(length);
    std::vector<uint32_t> cuts;
    while (cuts.size() < 64) {
        const FrameStream::Chunk c = s.fill(buffer.data(), length, now);
        if (c.status) break;
        cuts.push_back(c.actual);
        if (!s.inFrame()) break;
    }
    return cuts;
}

FrameStream Stream(SimFrameFormat format, StreamLayout layout = StreamLayout::Plain) {
    FrameStream s;
    s.setFormat(format);
    s.setLayout(layout);
    s.start();
    return s;
}

TEST(FrameStreamTest, CutsOfEachLayout) {
    struct Case {
        const char* name;
        SimFrameFormat format;
        StreamLayout layout;
        uint32_t length;
        std::vector<uint32_t> cuts;
    };
    const uint32_t B = 0x10000, U = 16384;
    const Case cases[] = {
        {"exact multiple", {512, 512, 1, 8}, StreamLayout::Plain, B, {B, B, B, B, 0}},
        {"short end", {4 * B + 100, 1, 1, 8}, StreamLayout::Plain, B, {B, B, B, B, 100}},
        {"bridge, exact multiple", {4 * U, 1, 1, 8}, StreamLayout::R2630, U, {U, U, U, U, 0}},
        {"bridge, unit end", {B + U, 1, 1, 8}, StreamLayout::R2630, B, {B, U}},
        {"bridge, tail", {3 * U + 100, 1, 1, 8}, StreamLayout::R2630, U, {U, U, U, 100, 0}},
    };
    for (const Case& c : cases) {
        FrameStream s = Stream(c.format, c.layout);
        EXPECT_EQ(Cuts(s, c.length), c.cuts) << c.name;
        EXPECT_EQ(Cuts(s, c.length), c.cuts) << c.name; // the next frame alike
        EXPECT_EQ(s.framesStarted(), 2u) << c.name;
    }
}

// A camera reads each frame out as programmed when the frame began: a window (format) programmed while a
// frame is being sent shows from the next frame on, never as the rest of the frame in flight (whose bytes
// past the new window's size were otherwise drawn as no scene at all).
TEST(FrameStreamTest, AFrameBeingSentKeepsItsFormat) {
    const uint32_t B = 0x10000;
    const SimFrameFormat full{512, 512, 1, 8}, half{256, 256, 1, 8};
    FrameStream s = Stream(full);
    std::vector<uint8_t> frame, block(B);
    auto take = [&](std::vector<uint32_t>& cuts) {
        frame.clear();
        cuts.clear();
        do {
            const FrameStream::Chunk c = s.fill(block.data(), B, Clock::now());
            ASSERT_EQ(c.status, 0);
            cuts.push_back(c.actual);
            frame.insert(frame.end(), block.begin(), block.begin() + c.actual);
            if (cuts.size() == 1) s.setFormat(half); // programmed after the frame began
        } while (s.inFrame() && cuts.size() < 64);
    };
    std::vector<uint32_t> cuts;
    ASSERT_NO_FATAL_FAILURE(take(cuts));
    EXPECT_EQ(cuts, (std::vector<uint32_t>{B, B, B, B, 0}));
    EXPECT_EQ(frame, FrameStream::Render(full, 0));
    EXPECT_EQ(s.frameBytes(), 256u * 256u); // the format from the next frame on
    ASSERT_NO_FATAL_FAILURE(take(cuts));
    EXPECT_EQ(cuts, (std::vector<uint32_t>{B, 0}));
    EXPECT_EQ(frame, FrameStream::Render(half, 1));
}

TEST(FrameStreamTest, PatternAndCounter) {
    const SimFrameFormat format{100, 20, 2, 12};
    FrameStream s = Stream(format);
    std::vector<uint8_t> frame(4000);
    for (uint32_t counter = 0; counter < 2; ++counter) {
        ASSERT_EQ(s.fill(frame.data(), 4000, Clock::now()).actual, 4000u);
        ASSERT_EQ(s.fill(frame.data(), 4000, Clock::now()).actual, 0u); // closing zero-length transfer
    }
    EXPECT_EQ(FrameStream::Render(format, 1), [&] {
        std::vector<uint8_t> f(4000);
        FrameStream t = Stream(format);
        t.fill(f.data(), 4000, Clock::now());
        t.fill(f.data(), 4000, Clock::now());
        t.fill(f.data(), 4000, Clock::now());
        return f;
    }());
    // The counter in the first samples, in 12-bit pieces low first: every sample within the depth.
    const std::vector<uint8_t> f1 = FrameStream::Render(format, 0x01020304);
    ASSERT_EQ(FrameStream::CounterSamples(format), 3u);
    const uint32_t pieces[3] = {0x304, 0x020, 0x001};
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(f1[2 * i] | f1[2 * i + 1] << 8, int(pieces[i])) << i;
    EXPECT_EQ(FrameStream::FrameCounter(format, f1.data()), 0x01020304u);
    // Sample (x, y) = x + 3y + y/7 within 12 bits, little-endian, moved by 4 samples a frame, out and back
    // in a cycle of 16 frames: frame 0x01020304 shows it 16 samples on, frame 64 where frame 0 does.
    const size_t at = (5 * 100 + 7) * 2;
    EXPECT_EQ(f1[at] | f1[at + 1] << 8, 7 + 16 + 15);
    const std::vector<uint8_t> f64 = FrameStream::Render(format, 64);
    EXPECT_EQ(f64[at] | f64[at + 1] << 8, 7 + 15);
}

// The colour scene's mosaic: each Bayer order's 2 x 2 cell (rows from the top, columns from the left) as
// the orders are defined, the four letters of the order naming the cell column by column.
TEST(FrameStreamTest, ColourSceneMosaicFollowsTheBayerOrder) {
    const char* cells[4] = {"GRBG", "RGGB", "BGGR", "GBRG"}; // row 0 left, right; row 1 left, right
    SimFrameFormat format;
    format.width = 96;
    format.height = 96;
    format.scene = SimScene::Colour;
    uint32_t cx = 0, cy = 0;
    ScenePatchCentre(0, format.width, format.height, cx, cy); // saturated red
    cx &= ~1u;
    cy &= ~1u;
    const ScenePatch red = SceneColour(0);
    for (uint8_t order = 0; order < 4; ++order) {
        format.bayer = order;
        for (unsigned site = 0; site < 4; ++site) {
            const char colour = cells[order][site];
            const uint8_t want = colour == 'R' ? red.r : colour == 'G' ? red.g : red.b;
            const uint64_t offset = uint64_t(cy + site / 2) * format.width + cx + site % 2;
            EXPECT_EQ(FrameStream::PatternByte(format, offset), want)
                << "order " << int(order) << " site " << site;
        }
    }
}

// A rendered frame is the byte-wise pattern (past the counter): every scene, both sample sizes, each Bayer
// order, the sensor's and the processor's colour roads, and sizes too small for the scene's cells.
TEST(FrameStreamTest, RenderedFramesAreThePatternByteForByte) {
    struct Case {
        const char* name;
        SimFrameFormat format;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, uint32_t w, uint32_t h, uint8_t bps, uint8_t depth, SimScene scene,
                         uint8_t bayer) {
        SimFrameFormat f{w, h, bps, depth};
        f.scene = scene;
        f.bayer = bayer;
        cases.push_back({name, f});
        return &cases.back().format;
    };
    add("pattern 8", 101, 37, 1, 8, SimScene::Pattern, 1);
    add("pattern 12", 64, 48, 2, 12, SimScene::Pattern, 1);
    for (uint8_t order = 0; order < 4; ++order) add("colour 8", 97, 61, 1, 8, SimScene::Colour, order);
    add("colour 12", 120, 90, 2, 12, SimScene::Colour, 2)->exposure = 6000;
    add("colour 16", 66, 70, 2, 16, SimScene::Colour, 3);
    add("grey 10", 80, 64, 2, 10, SimScene::Grey, 1);
    add("flat", 50, 40, 1, 8, SimScene::Flat, 1)->vignettePercent = 30;
    add("cells too small", 11, 30, 1, 8, SimScene::Colour, 1);
    SimFrameFormat* mixed = add("both mixes and a tone table", 90, 72, 2, 12, SimScene::Colour, 0);
    mixed->sensorMixOn = mixed->ispMatrixOn = true;
    const double mix[9] = {0.8, 0.2, 0, 0.1, 0.8, 0.1, 0, 0.3, 0.7};
    std::copy(mix, mix + 9, mixed->sensorMix);
    std::copy(mix, mix + 9, mixed->ispMatrix);
    mixed->siteGain[0] = 5000;
    for (int i = 0; i < 1024; ++i) mixed->ispGamma.push_back(uint16_t(std::min(1023, i * 3 / 2)));
    mixed->ispGammaDepth = 10;
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = FrameStream::Render(c.format, 0);
        const size_t counter = FrameStream::CounterSamples(c.format) * c.format.bytesPerSample;
        for (size_t i = counter; i < frame.size(); ++i) // past the frame counter
            ASSERT_EQ(frame[i], FrameStream::PatternByte(c.format, i)) << c.name << ", byte " << i;
    }
}

// A renderer draws every frame of its format as Render does (the counter, the drift through its whole cycle
// and back to the start, hot pixels), from one pattern; a format differing in any field draws other frames.
TEST(FrameStreamTest, RendererDrawsWhatRenderGives) {
    SimFrameFormat colour{97, 61, 1, 8};
    colour.scene = SimScene::Colour;
    colour.hotPixels = {{3, 2}, {96, 60}};
    SimFrameFormat wide{64, 48, 2, 12};
    wide.hotPixels = {{10, 10}};
    for (const SimFrameFormat& format : {colour, wide}) {
        FrameRenderer renderer(format);
        ASSERT_EQ(renderer.frameBytes(), FrameStream::Render(format, 0).size());
        std::vector<uint8_t> frame(renderer.frameBytes());
        for (uint32_t counter : {0u, 1u, 2u, 63u, 64u, 65u, 0x01020304u, 7u}) {
            renderer.render(counter, frame.data());
            EXPECT_EQ(frame, FrameStream::Render(format, counter)) << format.width << ", frame " << counter;
        }
    }
    const std::function<void(SimFrameFormat&)> changes[] = {
        [](SimFrameFormat& f) { f.width += 2; },
        [](SimFrameFormat& f) { f.height += 2; },
        [](SimFrameFormat& f) { f.bytesPerSample = 2; },
        [](SimFrameFormat& f) { f.bitDepth = 10; },
        [](SimFrameFormat& f) { f.scene = SimScene::Grey; },
        [](SimFrameFormat& f) { f.bayer = 2; },
        [](SimFrameFormat& f) { f.siteGain[2] = 5000; },
        [](SimFrameFormat& f) { f.flatLevel = 90; },
        [](SimFrameFormat& f) { f.vignettePercent = 20; },
        [](SimFrameFormat& f) { f.darkPattern = 3; },
        [](SimFrameFormat& f) { f.hotPixels[1].y = 59; },
        [](SimFrameFormat& f) { f.exposure = 6000; },
        [](SimFrameFormat& f) { f.sensorMixOn = true; },
        [](SimFrameFormat& f) { f.sensorMix[4] = 0.9; },
        [](SimFrameFormat& f) { f.ispMatrixOn = true; },
        [](SimFrameFormat& f) { f.ispMatrix[8] = 0.9; },
        [](SimFrameFormat& f) { f.ispGamma.assign(256, 7); },
        [](SimFrameFormat& f) { f.ispGammaDepth = 10; },
    };
    EXPECT_TRUE(colour == SimFrameFormat(colour));
    for (size_t i = 0; i < std::size(changes); ++i) {
        SimFrameFormat other = colour;
        changes[i](other);
        EXPECT_TRUE(other != colour) << "change " << i;
    }
}

// The frame counter stays within the sample depth whatever its value, and reads back whole, at every
// depth of one and two bytes.
TEST(FrameStreamTest, TheCounterStaysWithinTheDepth) {
    for (const auto& [bytes, depth] :
         {std::pair<uint8_t, uint8_t>{1, 8}, {2, 10}, {2, 12}, {2, 14}, {2, 16}}) {
        const SimFrameFormat f{64, 16, bytes, depth};
        for (uint32_t counter : {0u, 1023u, 1024u, 5000u, 0xFFFFFFFFu}) {
            const std::vector<uint8_t> frame = FrameStream::Render(f, counter);
            EXPECT_EQ(FrameStream::FrameCounter(f, frame.data()), counter) << int(depth) << " bits";
            for (unsigned i = 0; i < FrameStream::CounterSamples(f); ++i) {
                const uint32_t v = bytes == 2 ? uint32_t(frame[2 * i] | frame[2 * i + 1] << 8) : frame[i];
                EXPECT_LE(v, (1u << depth) - 1)
                    << int(depth) << " bits, counter " << counter << ", sample " << i;
            }
        }
    }
}

// A window of the sensor shows what the whole sensor's frame of the same counter shows under it, while
// the scene moves along the sensor's rows (not within the window's): every scene, both sample sizes,
// windows at the edges and in the middle, frames across the drift's cycle.
TEST(FrameStreamTest, AWindowShowsTheWholeSensorsFrameUnderIt) {
    struct Window {
        uint32_t left, top, width, height;
    };
    const Window windows[] = {{0, 0, 64, 32}, {100, 40, 96, 48}, {320, 72, 64, 48}, {2, 10, 382, 110}};
    for (const SimScene scene : {SimScene::Pattern, SimScene::Colour, SimScene::Grey})
        for (const auto& [bytes, depth] : {std::pair<uint8_t, uint8_t>{1, 8}, {2, 12}}) {
            SimFrameFormat sensor{384, 120, bytes, depth};
            sensor.scene = scene;
            sensor.siteGain[0] = 3000;
            sensor.exposure = 5000;
            for (const Window& w : windows) {
                SimFrameFormat f = sensor;
                f.width = w.width;
                f.height = w.height;
                f.sensorWidth = sensor.width;
                f.sensorHeight = sensor.height;
                f.windowLeft = w.left;
                f.windowTop = w.top;
                FrameRenderer whole(sensor), window(f);
                std::vector<uint8_t> a(whole.frameBytes()), b(window.frameBytes());
                for (uint32_t counter : {0u, 1u, 17u, 40u, 63u, 64u + 9u}) {
                    whole.render(counter, a.data());
                    window.render(counter, b.data());
                    const unsigned skip = FrameStream::CounterSamples(f);
                    for (uint32_t y = 0; y < w.height; ++y)
                        for (uint32_t x = 0; x < w.width; ++x) {
                            if ((y == 0 && x < skip) || (y + w.top == 0 && x + w.left < skip)) continue;
                            const size_t at = (size_t(y) * w.width + x) * bytes;
                            const size_t from = (size_t(y + w.top) * sensor.width + x + w.left) * bytes;
                            ASSERT_TRUE(std::equal(b.begin() + at, b.begin() + at + bytes, a.begin() + from))
                                << "scene " << int(scene) << ", " << int(depth) << " bits, window at "
                                << w.left << ", " << w.top << ", frame " << counter << ", sample (" << x
                                << ", " << y << ")";
                        }
                }
            }
        }
}

// The band at the top is grey light of the ramp's level seen through the sensor's colour filter and
// response, as the patches are: each site shows the ramp times its colour's gain and the exposure,
// clipped at the depth, so that the camera's white balance (the gains' inverse) makes it grey; the
// Pattern scene keeps the ramp as it is.
TEST(FrameStreamTest, TheBandIsGreyLightThroughTheSensorsResponse) {
    for (const auto& [bytes, depth] : {std::pair<uint8_t, uint8_t>{1, 8}, {2, 10}}) {
        SimFrameFormat f{96, 64, bytes, depth};
        f.scene = SimScene::Colour;
        f.bayer = 1; // RGGB
        f.siteGain[0] = 2048;
        f.siteGain[2] = 8192;
        f.exposure = 6144;
        const uint32_t mask = (1u << depth) - 1;
        const std::vector<uint8_t> frame = FrameStream::Render(f, 0);
        for (uint32_t y = 0; y < SceneBandRows(f.height); ++y)
            for (uint32_t x = y == 0 ? 8 : 0; x < f.width; ++x) {
                const char site = test::SiteColour(f.bayer, x, y);
                const uint32_t gain = f.siteGain[site == 'R' ? 0 : site == 'G' ? 1 : 2];
                const uint64_t ramp = (x + 3 * y + y / 7) & mask;
                const uint32_t want =
                    uint32_t(std::min<uint64_t>((ramp * gain * f.exposure + (1u << 23)) >> 24, mask));
                const size_t at = (size_t(y) * f.width + x) * bytes;
                const uint32_t got = bytes == 2 ? uint32_t(frame[at] | frame[at + 1] << 8) : frame[at];
                ASSERT_EQ(got, want) << int(depth) << " bits, (" << x << ", " << y << ") site " << site;
            }
        f.scene = SimScene::Pattern;
        const std::vector<uint8_t> pattern = FrameStream::Render(f, 0);
        const size_t at = (size_t(3) * f.width + 10) * bytes;
        EXPECT_EQ(bytes == 2 ? pattern[at] | pattern[at + 1] << 8 : pattern[at], int(10 + 9));
    }
}

// The scene moves along its rows, and every part of it keeps its colours while it moves: in each frame of
// the drift's cycle (and past it) every row is the first frame's row turned by the drift, and every Bayer
// cell, those at the right edge that show the left edge of the scene among them, carries the sites of
// the scene's colour there. Each Bayer order, 8 and more bits, even and odd widths.
TEST(FrameStreamTest, MovingSceneKeepsItsColoursInEveryColumn) {
    struct Shape {
        uint32_t width, height;
        uint8_t bytes, depth;
    };
    const Shape shapes[] = {{96, 64, 1, 8}, {97, 64, 2, 12}, {390, 64, 2, 10}, {384, 64, 1, 8}};
    const uint32_t counters[] = {1, 5, 31, 47, 63, 64 + 17, 0x01020304};
    for (const Shape& shape : shapes)
        for (uint8_t order = 0; order < 4; ++order) {
            SimFrameFormat f{shape.width, shape.height, shape.bytes, shape.depth};
            f.scene = SimScene::Colour;
            f.bayer = order;
            FrameRenderer renderer(f);
            const std::vector<uint8_t> frame0 = test::PatternFrame(renderer);
            // The first frame is the scene: every cell below the band is one of its colours.
            for (uint32_t y = SceneBandRows(f.height); y + 1 < f.height; y += 2)
                for (uint32_t x = 0; x + 1 < f.width; x += 2)
                    ASSERT_GE(test::CellColour(f, frame0.data(), x, y), 0) << x << ", " << y;
            std::vector<uint8_t> frame(renderer.frameBytes());
            for (uint32_t counter : counters) {
                renderer.render(counter, frame.data());
                EXPECT_EQ(test::MovedSceneDifference(f, frame0.data(), frame.data(), counter), "")
                    << shape.width << " x " << shape.height << ", " << int(shape.depth) << " bits, order "
                    << int(order);
            }
        }
}

// The same over every colour model's frames as its simulated camera sends them, at 8 bits and in its
// two-byte samples.
TEST(FrameStreamTest, EveryColourModelsSceneKeepsItsColoursWhileItMoves) {
    ASSERT_TRUE(SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    SimBus bus;
    unsigned models = 0;
    for (const SimModel* m = SimModels(); m->code; ++m) {
        if (m->hid || m->bayer >= 4 || (m->flag & ZECAM_MODEL_MONO)) continue;
        CameraFirmware* camera = bus.addCamera(m->code);
        if (!camera || camera->frameFormat().scene != SimScene::Colour) continue;
        ++models;
        SimFrameFormat f = camera->frameFormat();
        for (uint8_t bytes : {1, 2}) {
            f.bytesPerSample = bytes;
            f.bitDepth = bytes == 2 ? 12 : 8;
            FrameRenderer renderer(f);
            const std::vector<uint8_t> frame0 = test::PatternFrame(renderer);
            std::vector<uint8_t> frame(renderer.frameBytes());
            for (uint32_t counter : {9u, 40u, 63u}) {
                renderer.render(counter, frame.data());
                EXPECT_EQ(test::MovedSceneDifference(f, frame0.data(), frame.data(), counter), "")
                    << m->code << ", " << int(f.bitDepth) << " bits";
            }
        }
        bus.unplug(camera);
    }
    EXPECT_GE(models, 20u);
}

// A camera-side processor's window sums are those of the pixels the frame shows: over the right edge,
// where the moved scene shows its left edge, and over the whole scene, for each Bayer order and frames
// across the drift's cycle. A flat field does not drift, in its frames or its sums.
TEST(FrameStreamTest, WindowSumsAreThoseOfTheMovedScene) {
    for (uint8_t order = 0; order < 4; ++order) {
        SimFrameFormat f{384, 64, 2, 12};
        f.scene = SimScene::Colour;
        f.bayer = order;
        FrameRenderer renderer(f);
        std::vector<uint8_t> frame(renderer.frameBytes());
        const uint32_t band = SceneBandRows(f.height);
        for (uint32_t counter : {0u, 20u, 63u, 100u}) {
            renderer.render(counter, frame.data());
            struct Window {
                uint32_t left, top, right, bottom;
            };
            for (const Window& w : {Window{f.width - 40, band, f.width, f.height},
                                    Window{0, band, f.width, 40}, Window{100, 30, 260, 60}}) {
                int64_t want[3] = {0, 0, 0};
                for (uint32_t y = w.top; y < w.bottom; ++y)
                    for (uint32_t x = w.left; x < w.right; ++x) {
                        const int colour = test::CellColour(f, frame.data(), x & ~1u, y & ~1u);
                        ASSERT_GE(colour, 0) << "frame " << counter << " (" << x << ", " << y << ")";
                        const ScenePatch c = test::SceneColourOf(colour);
                        want[0] += int64_t{c.r} << 4;
                        want[1] += int64_t{c.g} << 4;
                        want[2] += int64_t{c.b} << 4;
                    }
                int64_t sums[3];
                FrameStream::WindowSums(f, counter, w.left, w.top, w.right, w.bottom, 12, sums);
                EXPECT_EQ(std::vector<int64_t>(sums, sums + 3), std::vector<int64_t>(want, want + 3))
                    << "order " << int(order) << ", frame " << counter << ", window at " << w.left << ", "
                    << w.top;
            }
        }
    }
    SimFrameFormat flat{96, 64, 1, 8};
    flat.scene = SimScene::Flat;
    flat.vignettePercent = 40;
    const std::vector<uint8_t> flat0 = FrameStream::Render(flat, 0), flat37 = FrameStream::Render(flat, 37);
    EXPECT_TRUE(std::equal(flat0.begin() + 4, flat0.end(), flat37.begin() + 4));
    int64_t first[3], later[3];
    FrameStream::WindowSums(flat, 0, 60, 0, 96, 64, 8, first);
    FrameStream::WindowSums(flat, 37, 60, 0, 96, 64, 8, later);
    EXPECT_EQ(std::vector<int64_t>(later, later + 3), std::vector<int64_t>(first, first + 3));
}

// A site the light drives past the top reads full scale in the processor's sums, as a sensor's clipped
// site does, not the top 8-bit value scaled to the sums' depth: a window of clipped sites sums to its
// area times full scale, which tells it from a window that is only bright.
TEST(FrameStreamTest, WindowSumsClipAtFullScale) {
    SimFrameFormat f{640, 480, 2, 12};
    f.scene = SimScene::Colour;
    uint32_t x = 0, y = 0;
    ScenePatchCentre(3, f.width, f.height, x, y); // light grey, 200
    const struct {
        uint32_t exposure;
        int64_t sample;
    } cases[] = {{4096, 200 << 4}, {4096 * 255 / 200, 255 << 4}, {2 * 4096, 4095}};
    for (const auto& c : cases) {
        f.exposure = c.exposure;
        int64_t sums[3];
        FrameStream::WindowSums(f, 0, x - 4, y - 4, x + 4, y + 4, 12, sums);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(sums[k], 64 * c.sample) << "exposure " << c.exposure;
    }
}

TEST(FrameStreamTest, Rate) {
    using std::chrono::milliseconds;
    FrameStream s = Stream({64, 1, 1, 8});
    s.setRate(10);
    // The stream's clock starts somewhere between these two readings, however long the machine takes.
    const auto before = Clock::now();
    s.start();
    const auto t0 = Clock::now();
    ASSERT_TRUE(s.ready(t0));
    EXPECT_LE(s.readyAt(), t0);
    std::vector<uint8_t> b(64);
    EXPECT_EQ(s.fill(b.data(), 64, t0).actual, 64u);
    EXPECT_TRUE(s.ready(t0)); // the closing zero-length transfer
    EXPECT_EQ(s.readyAt(), Clock::time_point::min());
    EXPECT_EQ(s.fill(b.data(), 64, t0).actual, 0u);
    EXPECT_FALSE(s.ready(before + milliseconds(99)));
    EXPECT_TRUE(s.ready(t0 + milliseconds(100)));
    // The time it says it comes due is the time it is ready from: one period after the start.
    const auto due = s.readyAt();
    EXPECT_GE(due, before + milliseconds(100));
    EXPECT_LE(due, t0 + milliseconds(100));
    EXPECT_TRUE(s.ready(due));
    EXPECT_FALSE(s.ready(due - std::chrono::microseconds(1)));
    s.pause(true); // only a change readies it
    EXPECT_EQ(s.readyAt(), Clock::time_point::max());
    s.pause(false);
    // A host half a second late finds the frames in between skipped.
    s.fill(b.data(), 64, t0 + std::chrono::milliseconds(550));
    uint32_t counter = 0;
    std::memcpy(&counter, b.data(), 4);
    EXPECT_EQ(counter, 5u);
}

TEST(FrameStreamTest, Faults) {
    const uint32_t B = 0x10000;
    struct Case {
        const char* name;
        StreamFault fault;
        std::vector<uint32_t> cuts;
    };
    const Case cases[] = {
        {"drop", {StreamFaultKind::DropBlock, 0, 1, 0}, {B, B, B, 0}},
        {"truncate", {StreamFaultKind::Truncate, 0, 0, B + 10}, {B, 10}},
        {"extend", {StreamFaultKind::Extend, 0, 0, 100}, {B, B, B, B, 100}},
        {"short", {StreamFaultKind::ShortBlock, 0, 3, 20}, {B, B, B, B - 20, 20}},
        {"later frame", {StreamFaultKind::Truncate, 1, 0, 10}, {B, B, B, B, 0}},
    };
    for (const Case& c : cases) {
        FrameStream s = Stream({512, 512, 1, 8});
        s.inject(c.fault);
        EXPECT_EQ(Cuts(s, B), c.cuts) << c.name;
    }

    FrameStream s = Stream({512, 512, 1, 8});
    s.inject({StreamFaultKind::Stall, 0, 1, 0});
    std::vector<uint8_t> b(B);
    EXPECT_EQ(s.fill(b.data(), B, Clock::now()).actual, B);
    EXPECT_EQ(s.fill(b.data(), B, Clock::now()).status, -EPIPE);
    EXPECT_EQ(s.fill(b.data(), B, Clock::now()).status, -EPIPE); // halted until cleared
    s.clearHalt();
    EXPECT_EQ(s.fill(b.data(), B, Clock::now()).actual, B); // a new frame
    EXPECT_EQ(s.framesStarted(), 2u);

    FrameStream u = Stream({512, 512, 1, 8});
    u.inject({StreamFaultKind::Unplug, 0, 2, 0});
    u.fill(b.data(), B, Clock::now());
    u.fill(b.data(), B, Clock::now());
    const FrameStream::Chunk gone = u.fill(b.data(), B, Clock::now());
    EXPECT_TRUE(gone.unplug);
    EXPECT_EQ(gone.status, -ESHUTDOWN);

    // A transfer status and a late completion mark only their transfer, which keeps its data.
    const auto pattern = [](uint64_t offset) { return FrameStream::PatternByte({512, 512, 1, 8}, offset); };
    FrameStream t = Stream({512, 512, 1, 8});
    t.inject({StreamFaultKind::Status, 0, 1, 0, -EPROTO});
    t.inject({StreamFaultKind::Late, 0, 2, 0});
    const auto now = Clock::now();
    const FrameStream::Chunk first = t.fill(b.data(), B, now), second = t.fill(b.data(), B, now),
                             third = t.fill(b.data(), B, now);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, -EPROTO);
    EXPECT_EQ(second.actual, B);
    EXPECT_FALSE(second.late);
    EXPECT_TRUE(third.late);
    EXPECT_EQ(third.status, 0);
    EXPECT_EQ(third.actual, B);
    EXPECT_EQ(b[0], pattern(2 * B)) << "the third block's own data";

    // A held transfer keeps the endpoint from answering until the host cancels it.
    FrameStream h = Stream({512, 512, 1, 8});
    h.inject({StreamFaultKind::Hold, 0, 1, 0});
    h.fill(b.data(), B, now);
    EXPECT_FALSE(h.ready(now));
    h.cancelHold();
    EXPECT_TRUE(h.ready(now));
    EXPECT_EQ(h.fill(b.data(), B, now).actual, B);
    EXPECT_EQ(b[0], pattern(B)) << "the held block's data comes next";
}

// The lasting switch: every frame comes short until it is turned off, then frames are whole again; a
// frame shorter than the cut still sends one byte.
TEST(FrameStreamTest, EveryFrameShortUntilTurnedOff) {
    const uint32_t B = 0x10000;
    FrameStream s = Stream({512, 512, 1, 8}); // 4 blocks
    s.setShortFrames(B + 10);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Cuts(s, B), (std::vector<uint32_t>{B, B, B - 10})) << frame;
    s.setShortFrames(4 * B);
    EXPECT_EQ(Cuts(s, B), std::vector<uint32_t>{1});
    s.setShortFrames(0);
    EXPECT_EQ(Cuts(s, B), (std::vector<uint32_t>{B, B, B, B, 0}));
    EXPECT_EQ(s.framesStarted(), 5u);
}

} // namespace
} // namespace zecam::sim
