// The colours a frame of the simulated colour scene shows, read back from its Bayer mosaic: each 2 x 2
// cell of the mosaic either carries the four sites of one of the scene's colours, or lies across the edge
// of a patch. A picture whose rows run into the next row, or whose cells lose their site order, shows
// cells of no colour where the scene has one.
#pragma once

#include "sim/usb/framestream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zecam::sim::test {

// The scene's eight colours: its six patches, then the dark and the bright grey of the fine detail.
inline ScenePatch SceneColourOf(int colour) {
    if (colour < int(kScenePatches)) return SceneColour(unsigned(colour));
    const uint8_t v = colour == int(kScenePatches) ? 30 : 220;
    return {v, v, v};
}

// Sample (x, y) of a frame of format, in units of 8 bits.
inline uint32_t Sample8(const SimFrameFormat& f, const uint8_t* frame, uint32_t x, uint32_t y) {
    const size_t at = size_t(y) * f.width + x;
    const uint32_t v = f.bytesPerSample == 2 ? uint32_t(frame[2 * at] | frame[2 * at + 1] << 8) : frame[at];
    return f.bitDepth > 8 ? v >> (f.bitDepth - 8) : v;
}

// The colour letter ('R', 'G', 'B') of sensor site (x, y) in Bayer order bayer (0 GBRG, 1 RGGB, 2 BGGR,
// 3 GRBG; the letters name the 2 x 2 cell column by column).
inline char SiteColour(uint8_t bayer, uint32_t x, uint32_t y) {
    static const char kOrders[] = "GBRGRGGBBGGRGRBG";
    return kOrders[(bayer & 3) * 4 + (x & 1) * 2 + (y & 1)];
}

// What a site of colour letter shows of colour c under the format's site gain and exposure (4096 = 1.0).
// The band above the scene is grey light through the same gains.
inline uint32_t SiteValue(const SimFrameFormat& f, const ScenePatch& c, char letter) {
    const unsigned k = letter == 'R' ? 0 : letter == 'G' ? 1 : 2;
    const uint32_t v = k == 0 ? c.r : k == 1 ? c.g : c.b;
    const uint64_t e = (uint64_t{v} * f.siteGain[k] * f.exposure + (uint64_t{1} << 23)) >> 24;
    return uint32_t(std::min<uint64_t>(e, 255));
}

// The scene colour (SceneColourOf) the 2 x 2 cell at even (x, y) carries site by site, or -1 for none.
// The frame is the whole sensor (no window).
inline int CellColour(const SimFrameFormat& f, const uint8_t* frame, uint32_t x, uint32_t y) {
    for (int colour = 0; colour < int(kScenePatches) + 2; ++colour) {
        const ScenePatch c = SceneColourOf(colour);
        bool all = true;
        for (uint32_t dy = 0; dy < 2 && all; ++dy)
            for (uint32_t dx = 0; dx < 2 && all; ++dx)
                all =
                    Sample8(f, frame, x + dx, y + dy) == SiteValue(f, c, SiteColour(f.bayer, x + dx, y + dy));
        if (all) return colour;
    }
    return -1;
}

// Bytes of the counter at the start of a frame of format.
inline size_t CounterBytes(const SimFrameFormat& f) {
    return FrameStream::CounterSamples(f) * (f.bytesPerSample == 2 ? 2u : 1u);
}

// Frame 0 of format with the pattern in place of the counter in its first samples.
inline std::vector<uint8_t> PatternFrame(FrameRenderer& renderer) {
    const SimFrameFormat& f = renderer.format();
    std::vector<uint8_t> frame(renderer.frameBytes());
    renderer.render(0, frame.data());
    for (size_t i = 0; i < CounterBytes(f) && i < frame.size(); ++i)
        frame[i] = FrameStream::PatternByte(f, i);
    return frame;
}

// Checks frame counter (as sent: its first samples the counter) of a frame that is the whole sensor
// against PatternFrame of its format:
// every row is frame 0's row turned left by DriftSamples(counter) within the even period (the width, one
// less for an odd width), and below the band every whole 2 x 2 cell of the right edge, where the scene's
// left edge comes back, shows the scene colour its place in frame 0 shows. Returns the first
// difference, or an empty text.
inline std::string MovedSceneDifference(const SimFrameFormat& f, const uint8_t* frame0, const uint8_t* frame,
                                        uint32_t counter) {
    const size_t period = f.width & ~1u;
    const size_t drift = FrameStream::DriftSamples(counter) % period;
    const size_t bps = f.bytesPerSample == 2 ? 2 : 1, rowBytes = f.width * bps;
    std::ostringstream out;
    if (f.scene == SimScene::Colour) {
        const uint32_t edge = f.width > 260 ? (f.width - 260) & ~1u : 0;
        for (uint32_t y = SceneBandRows(f.height); y + 1 < f.height; y += 2)
            for (uint32_t x = edge; x + 1 < f.width; x += 2) {
                const uint32_t from = uint32_t((x + drift) % period);
                const int want = CellColour(f, frame0, from, y), got = CellColour(f, frame, x, y);
                if (want != got) {
                    out << "frame " << counter << " cell (" << x << ", " << y << ") shows colour " << got
                        << ", the scene there " << want;
                    return out.str();
                }
            }
    }
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* source = frame0 + y * rowBytes;
        // Columns 0 .. period - drift come from drift on, the rest (the odd last column too) from 0 on.
        std::memcpy(row.data(), source + drift * bps, (period - drift) * bps);
        for (size_t x = period - drift; x < f.width; x += period)
            std::memcpy(&row[x * bps], source, (std::min(f.width - x, period)) * bps);
        const size_t skip = y == 0 ? CounterBytes(f) : 0; // the counter
        if (std::memcmp(row.data() + skip, frame + y * rowBytes + skip, rowBytes - skip) != 0) {
            out << "frame " << counter << " row " << y << " is not frame 0's turned by " << drift;
            return out.str();
        }
    }
    return {};
}

} // namespace zecam::sim::test
