#include "sim/usb/framestream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zecam::sim {

namespace {
constexpr uint32_t kBridgeUnit = 16384; // the R2630 bridge closes frames not ending on this unit with a ZLP
constexpr uint64_t kPatternPiece = 1u << 20; // bytes of the pattern made at least at once
} // namespace

bool operator==(const SimFrameFormat& a, const SimFrameFormat& b) {
    auto sameSites = [](const SimDefectSite& p, const SimDefectSite& q) { return p.x == q.x && p.y == q.y; };
    return a.width == b.width && a.height == b.height && a.sensorWidth == b.sensorWidth &&
           a.sensorHeight == b.sensorHeight && a.windowLeft == b.windowLeft && a.windowTop == b.windowTop &&
           a.bytesPerSample == b.bytesPerSample && a.bitDepth == b.bitDepth && a.scene == b.scene &&
           a.bayer == b.bayer && std::equal(a.siteGain, a.siteGain + 3, b.siteGain) &&
           a.flatLevel == b.flatLevel && a.vignettePercent == b.vignettePercent &&
           a.darkPattern == b.darkPattern && a.still == b.still &&
           std::equal(a.hotPixels.begin(), a.hotPixels.end(), b.hotPixels.begin(), b.hotPixels.end(),
                      sameSites) &&
           a.exposure == b.exposure && a.blackLevel == b.blackLevel && a.sensorMixOn == b.sensorMixOn &&
           std::equal(a.sensorMix, a.sensorMix + 9, b.sensorMix) && a.ispMatrixOn == b.ispMatrixOn &&
           std::equal(a.ispMatrix, a.ispMatrix + 9, b.ispMatrix) && a.ispGamma == b.ispGamma &&
           a.ispGammaDepth == b.ispGammaDepth;
}

void FrameStream::setFormat(const SimFrameFormat& format) {
    m_next = format;
    if (m_next.bytesPerSample != 2) m_next.bytesPerSample = 1;
    if (!m_inFrame && !m_zlpOwed) takeNextFormat();
}

void FrameStream::takeNextFormat() {
    // A format that draws the same frames keeps the pattern made for it.
    if (m_next != m_format) m_pattern.clear();
    m_format = m_next;
}

uint32_t FrameStream::frameBytes() const {
    return m_next.width * m_next.height * m_next.bytesPerSample;
}

uint32_t FrameStream::sentBytes() const {
    return m_format.width * m_format.height * m_format.bytesPerSample;
}

void FrameStream::setTrailer(uint32_t bytes, TrailerFn fn) {
    m_trailerBytes = fn ? bytes : 0;
    m_trailerFn = std::move(fn);
}

void FrameStream::start() {
    m_running = true;
    m_paused = false;
    m_inFrame = false;
    m_zlpOwed = false;
    takeNextFormat();
    m_nextDue = std::chrono::steady_clock::now();
}

void FrameStream::stop() {
    m_running = false;
    m_inFrame = false;
    m_zlpOwed = false;
    takeNextFormat();
}

void FrameStream::inject(const StreamFault& fault) {
    m_faults.push_back(fault);
}

ScenePatch SceneColour(unsigned patch) {
    static const ScenePatch kPatches[kScenePatches] = {
        {200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 200}, {120, 120, 120}, {50, 50, 50},
    };
    return kPatches[patch % kScenePatches];
}

uint32_t SceneBandRows(uint32_t height) {
    return std::max<uint32_t>(16, height / 8) & ~1u;
}

namespace {

// The size of the sensor the frame is read out of, over which the scene lies.
uint32_t SensorWidth(const SimFrameFormat& f) {
    return f.sensorWidth ? f.sensorWidth : f.width;
}
uint32_t SensorHeight(const SimFrameFormat& f) {
    return f.sensorWidth ? f.sensorHeight : f.height;
}

// The scene's cell of (x, y) below the band: the patch index when (x, y) lies in the middle half of its
// cell (each way), else -1 (the fine-detail background).
int ScenePatchAt(uint64_t x, uint64_t y, uint32_t width, uint32_t height) {
    const uint32_t band = SceneBandRows(height);
    const uint64_t cw = width / 3, ch = (height - band) / 2;
    if (cw < 4 || ch < 4) return -1;
    const uint64_t col = x / cw, row = (y - band) / ch;
    if (col > 2 || row > 1) return -1;
    const uint64_t cx = x - col * cw, cy = y - band - row * ch;
    if (cx < cw / 4 || cx >= cw - cw / 4 || cy < ch / 4 || cy >= ch - ch / 4) return -1;
    return static_cast<int>(row * 3 + col);
}

// The Flat scene's value at sensor coordinates (x, y).
uint32_t FlatValue(const SimFrameFormat& f, uint64_t x, uint64_t y) {
    const double cx = SensorWidth(f) / 2.0, cy = SensorHeight(f) / 2.0;
    const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
    const double v = f.flatLevel * (1.0 - f.vignettePercent / 100.0 * r2);
    return std::min<uint32_t>(255, uint32_t(v + 0.5) + SceneDarkOffset(x, y, f.darkPattern));
}

// The scene's colour at (x, y) below the band.
ScenePatch SceneAt(const SimFrameFormat& format, uint64_t x, uint64_t y) {
    const int patch = ScenePatchAt(x, y, SensorWidth(format), SensorHeight(format));
    // The fine detail is grey, equal in each Bayer quad.
    const uint8_t detail = ((x / 2 + y / 2) & 1) ? 220 : 30;
    return patch < 0 ? ScenePatch{detail, detail, detail} : SceneColour(static_cast<unsigned>(patch));
}

// An 8-bit scene value after a site gain and the exposure (both 4096 = 1.0), clipped.
uint32_t Exposed(uint32_t v, uint32_t gain, uint32_t exposure) {
    const uint64_t e = (uint64_t{v} * gain * exposure + (uint64_t{1} << 23)) >> 24;
    return static_cast<uint32_t>(std::min<uint64_t>(e, 255));
}

// An 8-bit value through the processor's tone table, if it has one.
uint32_t IspTone(const SimFrameFormat& format, uint32_t v) {
    if (format.ispGamma.empty()) return v;
    const unsigned d = format.ispGammaDepth;
    const size_t at =
        std::min<size_t>(d >= 8 ? size_t(v) << (d - 8) : v >> (8 - d), format.ispGamma.size() - 1);
    const uint32_t out = format.ispGamma[at];
    return std::min<uint32_t>(255, d >= 8 ? out >> (d - 8) : out << (8 - d));
}

// Row r of a row-major 3 x 3 matrix times (a, b, c).
double Row(const double* m, int r, double a, double b, double c) {
    return m[3 * r] * a + m[3 * r + 1] * b + m[3 * r + 2] * c;
}

// The site values of the scene's eight colours (six patches, two detail greys) through the colour road
// of a camera with an on-board processor, found once per rendering: -1 not yet.
struct SceneMemo {
    int16_t value[8][3];
    SceneMemo() { std::fill(&value[0][0], &value[0][0] + 24, int16_t(-1)); }
};

// The 8-bit scene value of sample (x, y).
uint32_t SceneValue(const SimFrameFormat& format, uint64_t x, uint64_t y, SceneMemo* memo = nullptr) {
    if (format.scene == SimScene::Flat)
        return IspTone(format, Exposed(FlatValue(format, x, y), 4096, format.exposure));
    const ScenePatch c = SceneAt(format, x, y);
    if (format.scene == SimScene::Grey)
        return IspTone(format,
                       Exposed((299u * c.r + 587u * c.g + 114u * c.b + 500) / 1000, 4096, format.exposure));
    // The site's colour: the Bayer order's four letters name the cell column by column (column 0 row 0,
    // column 0 row 1, column 1 row 0, column 1 row 1), as the SDK's cell table reads them.
    static const char kOrders[] = "GBRGRGGBBGGRGRBG";
    const char site = kOrders[(format.bayer & 3) * 4 + (x & 1) * 2 + (y & 1)];
    const unsigned k = site == 'R' ? 0 : site == 'G' ? 1 : 2;
    if (!format.sensorMixOn && !format.ispMatrixOn)
        return IspTone(format, Exposed(k == 0   ? c.r
                                       : k == 1 ? c.g
                                                : c.b,
                                       format.siteGain[k], format.exposure));
    int16_t* known = nullptr;
    if (memo) {
        const int patch = ScenePatchAt(x, y, SensorWidth(format), SensorHeight(format));
        known = &memo->value[patch >= 0 ? patch : ((x / 2 + y / 2) & 1) ? 7 : 6][k];
        if (*known >= 0) return uint32_t(*known);
    }
    // The whole colour of the site's pixel: mixed by the sensor, gained, mixed by the processor.
    double rgb[3] = {double(c.r), double(c.g), double(c.b)};
    if (format.sensorMixOn) {
        const double m[3] = {Row(format.sensorMix, 0, rgb[0], rgb[1], rgb[2]),
                             Row(format.sensorMix, 1, rgb[0], rgb[1], rgb[2]),
                             Row(format.sensorMix, 2, rgb[0], rgb[1], rgb[2])};
        std::copy(m, m + 3, rgb);
    }
    for (int i = 0; i < 3; ++i)
        rgb[i] =
            std::min(255.0, std::max(0.0, rgb[i] * format.siteGain[i] / 4096.0 * format.exposure / 4096.0));
    const double v = format.ispMatrixOn ? Row(format.ispMatrix, int(k), rgb[0], rgb[1], rgb[2]) : rgb[k];
    const uint32_t out = IspTone(format, static_cast<uint32_t>(std::min(255.0, std::max(0.0, v + 0.5))));
    if (known) *known = int16_t(out);
    return out;
}

// The sample mask and the shift from 8-bit scene values to samples of the format's depth.
unsigned DepthOf(const SimFrameFormat& format) {
    const unsigned bps = format.bytesPerSample == 2 ? 2 : 1;
    return format.bitDepth ? format.bitDepth : 8 * bps;
}
uint32_t MaskOf(unsigned depth) {
    return depth >= 16 ? 0xFFFF : (1u << depth) - 1;
}

// The ramp (x + 3y + y/7) at sensor site (x, y) within the depth: the Pattern scene everywhere, the
// band of the other scenes as the light that reaches the sensor.
uint32_t Ramp(uint64_t x, uint64_t y, uint32_t mask) {
    return static_cast<uint32_t>(x + 3 * y + y / 7) & mask;
}

// The band's sample at sensor site (x, y): grey light of the ramp's level, drawn through the sensor's
// colour filter and response as the patches are (the site's gain, the exposure, the processor's colour
// road and tone table), so that the band comes out grey after the camera's white balance as a grey
// card would; it clips at the depth.
uint32_t BandValue(const SimFrameFormat& format, uint64_t x, uint64_t y, unsigned depth) {
    const uint32_t mask = MaskOf(depth);
    const uint32_t ramp = Ramp(x, y, mask);
    uint32_t v;
    if (format.scene == SimScene::Grey || format.scene == SimScene::Flat) {
        v = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{ramp} * format.exposure + 2048) >> 12, mask));
    } else {
        static const char kOrders[] = "GBRGRGGBBGGRGRBG";
        const char site = kOrders[(format.bayer & 3) * 4 + (x & 1) * 2 + (y & 1)];
        const unsigned k = site == 'R' ? 0 : site == 'G' ? 1 : 2;
        if (!format.sensorMixOn && !format.ispMatrixOn) {
            const uint64_t e =
                (uint64_t{ramp} * format.siteGain[k] * format.exposure + (uint64_t{1} << 23)) >> 24;
            v = static_cast<uint32_t>(std::min<uint64_t>(e, mask));
        } else {
            double rgb[3] = {double(ramp), double(ramp), double(ramp)};
            if (format.sensorMixOn)
                for (int i = 0; i < 3; ++i) rgb[i] = Row(format.sensorMix, i, ramp, ramp, ramp);
            for (int i = 0; i < 3; ++i)
                rgb[i] = std::min(double(mask), std::max(0.0, rgb[i] * format.siteGain[i] / 4096.0 *
                                                                  format.exposure / 4096.0));
            const double m =
                format.ispMatrixOn ? Row(format.ispMatrix, int(k), rgb[0], rgb[1], rgb[2]) : rgb[k];
            v = static_cast<uint32_t>(std::min(double(mask), std::max(0.0, m + 0.5)));
        }
    }
    if (format.ispGamma.empty()) return v;
    const unsigned shift = depth > 8 ? depth - 8 : 0;
    return (IspTone(format, v >> shift) << shift) & mask;
}

// A scene sample of the format's depth on the sensor's black level, clipped at full scale.
uint32_t OnBlack(const SimFrameFormat& format, uint32_t v, uint32_t mask) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{v} + format.blackLevel, mask));
}

// The sample of sensor site (x, y) as frame 0 shows it, at the format's depth; past the frame's rows
// (an extended frame) the ramp.
uint32_t SensorSample(const SimFrameFormat& format, uint64_t x, uint64_t y, bool inFrame, SceneMemo* memo) {
    const unsigned depth = DepthOf(format);
    const uint32_t mask = MaskOf(depth);
    if (format.scene == SimScene::Pattern || !inFrame) return Ramp(x, y, mask);
    const uint32_t band = format.scene == SimScene::Flat ? 0 : SceneBandRows(SensorHeight(format));
    if (y < band) return OnBlack(format, BandValue(format, x, y, depth), mask);
    return OnBlack(format, (SceneValue(format, x, y, memo) << (depth > 8 ? depth - 8 : 0)) & mask, mask);
}

uint8_t PatternByteOf(const SimFrameFormat& format, uint64_t offset, SceneMemo* memo) {
    // Sample (x, y) carries (x + 3y + y/7) within the bit depth, so rows and blocks never repeat alike;
    // a frame with a scene carries it below the band of the ramp, scaled to the bit depth.
    const uint32_t bps = format.bytesPerSample == 2 ? 2 : 1;
    const uint64_t sample = offset / bps;
    const uint64_t fx = format.width ? sample % format.width : sample;
    const uint64_t fy = format.width ? sample / format.width : 0;
    // On the sensor.
    const uint64_t x = fx + format.windowLeft, y = fy + format.windowTop;
    const uint32_t v = SensorSample(format, x, y, format.width && fy < format.height, memo);
    return bps == 2 && (offset & 1) ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
}

// Samples in one row of the pattern: the sensor's row (the window's rows of it), so that the scene can
// move along the sensor's rows under the window.
uint64_t PatternRowSamples(const SimFrameFormat& format) {
    return std::max<uint64_t>(SensorWidth(format), uint64_t(format.windowLeft) + format.width);
}

// Fills pattern rows [from, to): row r is the sensor's row windowTop + r at frame 0, every column of the
// sensor, PatternRowSamples long. A 20-megapixel camera's pattern is made whenever its format changes,
// and sample by sample through the scene that was most of a test's time: below the band a scene sample
// depends only on its cell (six patches, two detail greys) and its place in the Bayer quad, so each such
// value is found once; the flat scene varies per pixel and keeps the plain road.
void FillPattern(const SimFrameFormat& format, std::vector<uint8_t>& pattern, uint64_t from, uint64_t to) {
    SceneMemo memo;
    const uint32_t bps = format.bytesPerSample == 2 ? 2 : 1;
    const uint64_t w = PatternRowSamples(format), sh = SensorHeight(format);
    const uint64_t top = format.windowTop;
    const unsigned depth = DepthOf(format);
    const uint32_t mask = MaskOf(depth);
    const unsigned shift = depth > 8 ? depth - 8 : 0;
    const uint32_t band = format.scene == SimScene::Flat ? 0 : SceneBandRows(uint32_t(sh));
    const bool cellwise = format.scene == SimScene::Colour || format.scene == SimScene::Grey;
    // The patch column of each sensor column (-1 outside the middle half of its cell), as ScenePatchAt
    // finds it.
    const uint64_t cw = SensorWidth(format) / 3, ch = sh > band ? (sh - band) / 2 : 0;
    const bool cells = cw >= 4 && ch >= 4;
    std::vector<int8_t> column(cellwise ? w : 0, -1);
    if (cells)
        for (uint64_t x = 0; x < column.size(); ++x) {
            const uint64_t col = x / cw, cx = x - col * cw;
            if (col <= 2 && cx >= cw / 4 && cx < cw - cw / 4) column[x] = static_cast<int8_t>(col);
        }
    int32_t known[8][2][2];
    std::fill(&known[0][0][0], &known[0][0][0] + 32, -1);
    for (uint64_t r = from; r < to; ++r) {
        const uint64_t y = r + top;
        uint8_t* out = pattern.data() + r * w * bps;
        for (uint64_t x = 0; x < w; ++x) {
            uint32_t v;
            if (cellwise && y >= band) {
                int row = -1;
                if (cells) {
                    const uint64_t rr = (y - band) / ch, cy = y - band - rr * ch;
                    if (rr <= 1 && cy >= ch / 4 && cy < ch - ch / 4) row = static_cast<int>(rr);
                }
                const int cell = row >= 0 && column[x] >= 0 ? row * 3 + column[x]
                                 : ((x / 2 + y / 2) & 1)    ? 7
                                                            : 6;
                int32_t& value = known[cell][x & 1][y & 1];
                if (value < 0) value = static_cast<int32_t>(SceneValue(format, x, y, &memo));
                v = OnBlack(format, (uint32_t(value) << shift) & mask, mask);
            } else {
                v = SensorSample(format, x, y, true, &memo);
            }
            out[x * bps] = static_cast<uint8_t>(v);
            if (bps == 2) out[x * bps + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

} // namespace

uint32_t SceneDarkOffset(uint64_t x, uint64_t y, uint32_t amplitude) {
    return amplitude ? uint32_t((x * 37 + y * 91 + (x * y) % 7) % (amplitude + 1)) : 0;
}

void ScenePatchCentre(unsigned patch, uint32_t width, uint32_t height, uint32_t& x, uint32_t& y) {
    const uint32_t band = SceneBandRows(height);
    const uint32_t cw = width / 3, ch = (height - band) / 2;
    x = (patch % 3) * cw + cw / 2;
    y = band + (patch / 3) * ch + ch / 2;
}

uint8_t FrameStream::PatternByte(const SimFrameFormat& format, uint64_t offset) {
    return PatternByteOf(format, offset, nullptr);
}

void FrameStream::WindowSums(const SimFrameFormat& format, uint32_t counter, uint32_t left, uint32_t top,
                             uint32_t right, uint32_t bottom, unsigned bits, int64_t sums[3]) {
    sums[0] = sums[1] = sums[2] = 0;
    const uint64_t w = format.width, h = format.height;
    if (!w || !h) return;
    const unsigned depth = format.bitDepth ? format.bitDepth : 8;
    const uint32_t band = format.scene == SimScene::Flat ? 0 : SceneBandRows(SensorHeight(format));
    const unsigned shift = bits > 8 ? bits - 8 : 0;
    // A site the light drives past the scene's top reads full scale of the sums' depth, as a sensor's
    // clipped site does (not the top 8-bit value scaled up).
    auto exposedAt = [&](uint32_t v, uint32_t gain, uint32_t exposure) -> uint32_t {
        const uint64_t e = (uint64_t{v} * gain * exposure + (uint64_t{1} << 23)) >> 24;
        return e > 255 ? MaskOf(bits) : uint32_t(e) << shift;
    };
    for (uint64_t y = top; y < std::min<uint64_t>(bottom, h); ++y)
        for (uint64_t x = left; x < std::min<uint64_t>(right, w); ++x) {
            // The frame shows the scene moved along its own row, at its place on the sensor.
            const uint64_t px = SceneColumn(format, counter, uint32_t(x));
            const uint64_t py = y + format.windowTop;
            uint32_t rgb[3];
            const uint32_t ramp = Ramp(px, py, MaskOf(depth)) >> (depth > 8 ? depth - 8 : 0);
            if (format.scene == SimScene::Pattern) {
                rgb[0] = rgb[1] = rgb[2] = ramp << shift;
            } else if (py < band) { // grey light, as the band's sites show it
                const bool grey = format.scene == SimScene::Grey;
                for (int k = 0; k < 3; ++k)
                    rgb[k] = exposedAt(ramp, grey ? 4096 : format.siteGain[k], format.exposure);
            } else if (format.scene == SimScene::Flat) {
                rgb[0] = rgb[1] = rgb[2] = exposedAt(FlatValue(format, px, py), 4096, format.exposure);
            } else {
                const ScenePatch c = SceneAt(format, px, py);
                const bool grey = format.scene == SimScene::Grey;
                const uint32_t l = (299u * c.r + 587u * c.g + 114u * c.b + 500) / 1000;
                rgb[0] = exposedAt(grey ? l : c.r, grey ? 4096 : format.siteGain[0], format.exposure);
                rgb[1] = exposedAt(grey ? l : c.g, grey ? 4096 : format.siteGain[1], format.exposure);
                rgb[2] = exposedAt(grey ? l : c.b, grey ? 4096 : format.siteGain[2], format.exposure);
            }
            for (int k = 0; k < 3; ++k) sums[k] += int64_t{rgb[k]};
        }
}

uint32_t FrameStream::RowShift(const SimFrameFormat& format, uint32_t counter) {
    // The scene moves along the sensor's rows: its period is the sensor's width, kept even so that every
    // sample stays on a site of its own colour (the odd last column of an odd width included).
    const uint32_t period = uint32_t(PatternRowSamples(format)) & ~1u;
    if (format.scene == SimScene::Flat || format.still || period == 0) return 0;
    return DriftSamples(counter) % period;
}

uint32_t FrameStream::SceneColumn(const SimFrameFormat& format, uint32_t counter, uint32_t x) {
    const uint32_t period = uint32_t(PatternRowSamples(format)) & ~1u;
    const uint32_t shift = RowShift(format, counter);
    const uint64_t column = uint64_t(x) + format.windowLeft;
    return shift ? uint32_t((column + shift) % period) : uint32_t(column);
}

unsigned FrameStream::CounterSamples(const SimFrameFormat& format) {
    const unsigned depth = std::min(DepthOf(format), 8u * (format.bytesPerSample == 2 ? 2 : 1));
    return (32 + depth - 1) / depth;
}

uint32_t FrameStream::CounterSample(const SimFrameFormat& format, uint32_t counter, unsigned i) {
    const unsigned depth = std::min(DepthOf(format), 8u * (format.bytesPerSample == 2 ? 2 : 1));
    return depth * i >= 32 ? 0 : (counter >> (depth * i)) & MaskOf(depth);
}

uint32_t FrameStream::FrameCounter(const SimFrameFormat& format, const uint8_t* frame) {
    const unsigned bps = format.bytesPerSample == 2 ? 2 : 1;
    const unsigned depth = std::min(DepthOf(format), 8u * bps);
    uint32_t counter = 0;
    for (unsigned i = 0; i < CounterSamples(format); ++i) {
        const uint32_t v = bps == 2 ? uint32_t(frame[2 * i] | frame[2 * i + 1] << 8) : frame[i];
        counter |= (v & MaskOf(depth)) << (depth * i);
    }
    return counter;
}

std::vector<uint8_t> FrameStream::Render(const SimFrameFormat& format, uint32_t counter) {
    FrameStream s;
    s.setFormat(format);
    std::vector<uint8_t> frame(s.frameBytes());
    s.m_current = counter;
    s.copyOut(frame.data(), 0, static_cast<uint32_t>(frame.size()));
    return frame;
}

void FrameRenderer::render(uint32_t counter, uint8_t* out) {
    m_stream.m_current = counter;
    m_stream.copyOut(out, 0, m_stream.frameBytes());
}

void FrameStream::copyOut(uint8_t* out, uint64_t offset, uint32_t n) {
    const uint64_t end = offset + n;
    const uint64_t bps = m_format.bytesPerSample == 2 ? 2 : 1;
    const uint64_t pixels = sentBytes(), rowBytes = uint64_t(m_format.width) * bps;
    const uint64_t rowSamples = PatternRowSamples(m_format), patternRow = rowSamples * bps;
    // A frame row's samples come from that row of the pattern alone: the pattern is needed down to the
    // last row touched.
    const uint64_t rows = rowBytes == 0 ? 0 : (std::min(end, pixels) + rowBytes - 1) / rowBytes;
    const uint64_t made = patternRow ? m_pattern.size() / patternRow : 0;
    if (made < rows) {
        // The pattern is made a piece at a time as the transfers reach it, not whole at the first one: the
        // thread that fills a transfer answers the camera's control requests too, and a 20-megapixel
        // pattern made at once kept them waiting past the host's control time-out on a loaded machine.
        const uint64_t whole = uint64_t(m_format.height) * patternRow;
        const uint64_t upTo = std::min<uint64_t>(
            m_format.height, std::max<uint64_t>(rows, made + kPatternPiece / patternRow + 1));
        if (m_pattern.capacity() < whole) m_pattern.reserve(whole);
        m_pattern.resize(upTo * patternRow);
        FillPattern(m_format, m_pattern, made, upTo);
    }
    // Frame sample x of a row shows the sensor's column SceneColumn(x) of that row: the scene moved left
    // along the sensor's row by the shift, what leaves at its left edge coming back at its right.
    const uint64_t shift = RowShift(m_format, m_current);
    const uint64_t period = rowSamples & ~1u;
    uint64_t at = offset;
    while (at < end && at < pixels) {
        const uint64_t row = at / rowBytes, b = at - row * rowBytes, x = b / bps, k = b % bps;
        uint64_t column = x + m_format.windowLeft, run = std::min(end - at, rowBytes - b);
        if (shift) {
            column = (column + shift) % period;
            run = std::min(run, (period - column) * bps - k);
        }
        std::memcpy(out + (at - offset), m_pattern.data() + row * patternRow + column * bps + k, run);
        at += run;
    }
    // An extended frame's bytes past the pixels.
    for (; at < end; ++at) out[at - offset] = PatternByteOf(m_format, at, nullptr);
    const unsigned depth = DepthOf(m_format);
    const uint32_t full = MaskOf(depth);
    for (const SimDefectSite& site : m_format.hotPixels) {
        if (site.x >= m_format.width || site.y >= m_format.height) continue;
        const uint64_t hot = (uint64_t(site.y) * m_format.width + site.x) * bps;
        for (uint64_t k = 0; k < bps; ++k)
            if (hot + k >= offset && hot + k < end)
                out[hot + k - offset] = static_cast<uint8_t>(full >> (8 * k));
    }
    // The counter in the first samples, in pieces of the depth (low first), so that it stays within it.
    const unsigned counterSamples = CounterSamples(m_format);
    for (uint64_t i = offset; i < end && i < counterSamples * bps; ++i)
        out[i - offset] =
            static_cast<uint8_t>(CounterSample(m_format, m_current, unsigned(i / bps)) >> (8 * (i % bps)));
    // The trailer follows the pixels (an Extend fault's bytes come after it).
    const uint64_t t0 = sentBytes(), t1 = t0 + m_trailer.size();
    for (uint64_t i = std::max(offset, t0); i < std::min(end, t1); ++i) out[i - offset] = m_trailer[i - t0];
}

bool FrameStream::holding() const {
    const uint32_t block = m_inFrame ? m_block : 0;
    for (const StreamFault& f : m_inFrame ? m_active : m_faults)
        if (f.kind == StreamFaultKind::Hold && f.block == block && (m_inFrame || f.frame == 0)) return true;
    return false;
}

void FrameStream::cancelHold() {
    std::vector<StreamFault>& list = m_inFrame ? m_active : m_faults;
    const uint32_t block = m_inFrame ? m_block : 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->kind == StreamFaultKind::Hold && it->block == block && (m_inFrame || it->frame == 0)) {
            list.erase(it);
            return;
        }
    }
}

bool FrameStream::ready(std::chrono::steady_clock::time_point now) const {
    if (!m_running || m_paused || holding()) return false;
    if (m_halted || m_inFrame || m_zlpOwed) return true;
    return m_fps <= 0 || now >= m_nextDue;
}

std::chrono::steady_clock::time_point FrameStream::readyAt() const {
    using TimePoint = std::chrono::steady_clock::time_point;
    if (!m_running || m_paused || holding()) return TimePoint::max();
    if (m_halted || m_inFrame || m_zlpOwed || m_fps <= 0) return TimePoint::min();
    return m_nextDue;
}

void FrameStream::beginFrame(std::chrono::steady_clock::time_point now) {
    if (m_fps > 0) {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / m_fps));
        // Frames the host was too slow for are lost in the camera: the counter skips them.
        while (now >= m_nextDue + period) {
            m_nextDue += period;
            ++m_counter;
        }
        m_nextDue += period;
    }
    m_current = m_counter++;
    takeNextFormat();
    m_size = sentBytes() + uint64_t(m_trailerBytes);
    if (m_shortBy) m_size -= std::min<uint64_t>(m_shortBy, m_size - 1);
    m_trailer.assign(m_trailerBytes, 0);
    if (m_trailerBytes) m_trailerFn(m_current, m_trailer.data(), m_trailerBytes);
    m_offset = 0;
    m_block = 0;
    m_inFrame = true;
    m_zlpOwed = false;
    m_active.clear();
    std::vector<StreamFault> later;
    for (StreamFault f : m_faults) {
        if (f.frame == 0) {
            m_active.push_back(f);
            if (f.kind == StreamFaultKind::Truncate) m_size = std::min<uint64_t>(m_size, f.bytes);
            if (f.kind == StreamFaultKind::Extend) m_size += f.bytes;
        } else {
            --f.frame;
            later.push_back(f);
        }
    }
    m_faults.swap(later);
}

FrameStream::Chunk FrameStream::fill(uint8_t* buffer, uint32_t length,
                                     std::chrono::steady_clock::time_point now) {
    Chunk c;
    if (m_halted) {
        c.status = -EPIPE;
        return c;
    }
    if (m_zlpOwed) { // the zero-length transfer that closes the frame
        m_zlpOwed = false;
        m_inFrame = false;
        return c;
    }
    if (!m_inFrame) beginFrame(now);

    uint32_t shortBy = 0;
    for (const StreamFault& f : m_active) {
        if (f.block != m_block) continue;
        if (f.kind == StreamFaultKind::Status) c.status = f.status;
        if (f.kind == StreamFaultKind::Late) c.late = true;
    }
    for (const StreamFault& f : m_active) {
        if (f.block != m_block) continue;
        switch (f.kind) {
        case StreamFaultKind::Stall:
            m_halted = true;
            c.status = -EPIPE;
            ++m_block;
            return c;
        case StreamFaultKind::Unplug:
            c.status = -ESHUTDOWN;
            c.unplug = true;
            return c;
        case StreamFaultKind::DropBlock:
            m_offset += std::min<uint64_t>(length, m_size - m_offset);
            break;
        case StreamFaultKind::ShortBlock:
            shortBy = f.bytes;
            break;
        default:
            break;
        }
    }
    const uint64_t remaining = m_size - m_offset;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, remaining));
    if (shortBy && n == length) n = shortBy < n ? n - shortBy : 0;
    if (n) copyOut(buffer, m_offset, n);
    m_offset += n;
    ++m_block;
    c.actual = n;
    if (m_offset >= m_size) {
        const bool full = n == length;
        const bool closeWithZlp = m_layout == StreamLayout::Plain ? full : (full || n % kBridgeUnit != 0);
        if (closeWithZlp && n != 0)
            m_zlpOwed = true;
        else
            m_inFrame = false;
    }
    return c;
}

} // namespace zecam::sim
