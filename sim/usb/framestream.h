// FrameStream: the raw frame stream of a simulated camera's bulk IN endpoint.
//
// Each frame is frameBytes() bytes of a known pattern with the frame counter in its first samples
// (CounterSamples), so a test can check every byte it receives (Render gives the expected frame). The
// pattern lies over the sensor and drifts along the sensor's rows: each row of frame c shows that row of
// the sensor's pattern moved left by RowShift(c) samples (DriftSamples(c): 4 a frame, out to 32 and home
// again in a cycle of 16 frames), the samples that leave at the sensor's left edge coming back at its
// right, so a live view of the camera visibly moves and a window of the sensor shows what the whole frame
// shows under it. The scene sways rather than jumping back, and not far: what a metering window measures
// changes little from frame to frame and stays within a few per cent even on a 4 x 4 binned view of
// 640 columns, well inside automatic exposure's band, so that AE settles once and stays settled. The
// shift and the period it wraps in (the sensor's width) are even, so that every sample stays on a Bayer
// site of its own colour and every part of the picture keeps its colours. The
// stream is cut into the host's transfers as a camera's bulk endpoint cuts it: every transfer takes as
// many bytes as its buffer holds; a frame that ends exactly on a full transfer is closed by a zero-length
// transfer. In the bridge layout of the R2630 family a frame whose last transfer is short is also closed
// by a zero-length transfer unless that transfer's length is a multiple of 16384 bytes.
//
// Fault switches (one-shot, armed for a frame counted from the next one that starts, and a transfer index
// within it): drop a transfer's worth of data, end the frame early, send extra bytes, deliver a transfer
// some bytes short (the bytes follow in the next transfer), stall the endpoint (every transfer fails with
// a stall until the host clears the halt), unplug the camera in the middle of the frame, end a transfer
// with a URB status other than success, hold a transfer until the host cancels it, and complete a
// transfer after the next one. One switch lasts until it is turned off: every frame comes short.
#pragma once

#include "sim/usb/simdefects.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace zecam::sim {

// What the frames show. Pattern: the ramp everywhere, as it is (no response). Colour and Grey: the ramp
// in a band of rows at the top (SceneBandRows), as grey light of the ramp's level through the sensor's
// colour filter and response (site gains, exposure, the processor's colour road), clipped at the depth,
// and below it a known scene: six patches (saturated red, green and blue, light,
// mid and dark grey; SceneColour) on a background of fine detail (2 x 2 blocks alternating dark and
// bright), as the Bayer mosaic of a colour sensor (Colour, sites in the order bayer: 0 GBRG, 1 RGGB,
// 2 BGGR, 3 GRBG, the letters naming the 2 x 2 cell column by column, so GBRG has green and red in its
// top row; each site scaled by its colour's siteGain) or as its grey form (Grey, luminance
// 0.299 R + 0.587 G + 0.114 B).
// Flat: a uniform field of flatLevel over the whole frame, darkened towards the corners by
// vignettePercent (at the corners; by the square of the distance from the centre), plus a fixed offset
// pattern of amplitude darkPattern; it does not drift (a calibration target).
enum class SimScene : uint8_t { Pattern, Colour, Grey, Flat };

struct SimFrameFormat {
    uint32_t width = 64;
    uint32_t height = 48;
    uint8_t bytesPerSample = 1; // 1, or 2 for samples above 8 bits (little-endian)
    uint8_t bitDepth = 8;
    SimScene scene = SimScene::Pattern;
    uint8_t bayer = 1;
    // Scale of the Colour scene's red, green and blue sites (4096 = 1.0; results above 255 clip): what
    // the sensor's colour response and the camera's white balance make of the scene.
    uint32_t siteGain[3] = {4096, 4096, 4096};
    uint8_t flatLevel = 160; // the Flat scene
    uint8_t vignettePercent = 0;
    uint8_t darkPattern = 0;
    // Sensor sites stuck at full scale in every frame (they do not drift with the pattern).
    std::vector<SimDefectSite> hotPixels{};
    // What the sensor's exposure time and gain make of the scene (4096 = 1.0, as drawn at 10 ms and unity
    // gain); the scene's values (the band's too) scale with it and clip at the sample maximum.
    uint32_t exposure = 4096;
    // The sensor's black level (pedestal) in samples of the format's depth: what a site that takes no
    // light reads. Light adds on top of it and the sum clips at full scale (the Pattern scene's ramp, the
    // frame counter and hot pixels aside). The processor's statistics (WindowSums) measure the light above
    // it.
    uint32_t blackLevel = 0;
    // The colour road of a camera with an on-board processor, for the Colour scene: the sensor mixes the
    // scene's red, green and blue by sensorMix (row-major) before the site gains, the processor mixes
    // the gained colour by ispMatrix (row-major) after them; either is skipped while its switch is off.
    bool sensorMixOn = false;
    double sensorMix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool ispMatrixOn = false;
    double ispMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The processor's tone table (2^ispGammaDepth entries of ispGammaDepth bits) that every scene value
    // (the ramp band aside) goes through last; empty: none.
    std::vector<uint16_t> ispGamma{};
    uint8_t ispGammaDepth = 8;
    // A frame read out of a window of a larger sensor: the sensor's size and the window's top-left corner
    // on it. The scene (its ramp, band and patches) lies over the whole sensor, and the frame shows the
    // part of it under the window, as a sensor's window does. A sensor width of 0: the frame is the whole
    // sensor.
    uint32_t sensorWidth = 0;
    uint32_t sensorHeight = 0;
    uint32_t windowLeft = 0;
    uint32_t windowTop = 0;
    // The scene holds still: every frame shows it as frame 0 does, however many frames the host missed
    // (the camera's counter skips them), so that frames taken at different times show the same pixels.
    bool still = false;
};

// Formats that draw the same frames.
bool operator==(const SimFrameFormat& a, const SimFrameFormat& b);
inline bool operator!=(const SimFrameFormat& a, const SimFrameFormat& b) {
    return !(a == b);
}

// The scene's patches: cell index (0..5, row-major in a 3 x 2 grid below the band) and its 8-bit colour.
struct ScenePatch {
    uint8_t r, g, b;
};
constexpr unsigned kScenePatches = 6;
ScenePatch SceneColour(unsigned patch);
// Rows of the ramp band above the scene of a frame of height rows.
uint32_t SceneBandRows(uint32_t height);
// The fixed offset of sample (x, y) in the Flat scene: 0 .. amplitude.
uint32_t SceneDarkOffset(uint64_t x, uint64_t y, uint32_t amplitude);
// The patch centre (x, y) of cell patch in a width x height frame, in sensor coordinates.
void ScenePatchCentre(unsigned patch, uint32_t width, uint32_t height, uint32_t& x, uint32_t& y);

enum class StreamLayout : uint8_t { Plain, R2630 };

enum class StreamFaultKind : uint8_t {
    None,
    DropBlock,  // the data of transfer `block` is lost; the transfer gets what follows
    Truncate,   // the frame ends after `bytes` bytes
    Extend,     // the frame carries `bytes` extra bytes
    ShortBlock, // transfer `block` comes `bytes` bytes short; they open the next transfer
    Stall,      // transfer `block` and every later one stall until the halt is cleared
    Unplug,     // the camera leaves the bus when transfer `block` is due
    // Transfer `block` carries its data but ends with URB status `status` (a negative errno, as the
    // kernel reports it: -EPROTO a bus error, -EOVERFLOW babble, -EPIPE a stall, -ESHUTDOWN the device
    // going away).
    Status,
    Hold, // transfer `block` and those behind it wait until the host cancels it; its data follows later
    Late, // transfer `block` completes after the next one, each carrying its own data
};

struct StreamFault {
    StreamFaultKind kind = StreamFaultKind::None;
    uint32_t frame = 0; // 0: the next frame to start, 1: the one after ...
    uint32_t block = 0; // transfer index within the frame
    uint32_t bytes = 0;
    int status = 0; // Status: the URB status
};

class FrameStream {
public:
    struct Chunk {
        int status = 0;      // 0 or a negative errno (-EPIPE stall, -ESHUTDOWN unplugged)
        uint32_t actual = 0; // bytes written
        bool unplug = false; // the camera must leave the bus now
        bool late = false;   // the transfer completes after the next one
    };

    // Writes the trailer of frame counter (bytes long) into out.
    using TrailerFn = std::function<void(uint32_t counter, uint8_t* out, uint32_t bytes)>;

    // The format of the frames from the next one on. A camera reads each frame out as it was programmed
    // when the frame began: a frame being sent keeps its own to its end (a window or exposure programmed
    // meanwhile shows from the next frame on), never part of one format and the rest of another.
    void setFormat(const SimFrameFormat& format);
    const SimFrameFormat& format() const { return m_next; }
    // Pixel bytes of one frame of format() (the trailer not counted).
    uint32_t frameBytes() const;
    // A trailer of bytes appended to every frame after its pixels, rendered once per frame by fn (the
    // camera's counters); 0 bytes: none.
    void setTrailer(uint32_t bytes, TrailerFn fn);
    uint32_t trailerBytes() const { return m_trailerBytes; }
    void setLayout(StreamLayout layout) { m_layout = layout; }
    // Frames per second; 0 sends each frame as soon as the host asks.
    void setRate(double fps) { m_fps = fps; }

    void start();
    void stop();
    bool running() const { return m_running; }
    // A frame is being sent (its closing zero-length transfer included).
    bool inFrame() const { return m_inFrame || m_zlpOwed; }
    void pause(bool on) { m_paused = on; }
    void inject(const StreamFault& fault);
    // Fault switch that lasts until set to 0: every frame that starts from now on ends bytes bytes early
    // (at least one byte is sent), as a camera that sends less than the host programmed it for.
    void setShortFrames(uint32_t bytes) { m_shortBy = bytes; }
    // Clearing the halt also flushes the camera's endpoint: the next transfer starts a new frame.
    void clearHalt() {
        m_halted = false;
        m_inFrame = false;
        m_zlpOwed = false;
        takeNextFormat();
    }

    // The host cancelled a transfer: a held transfer is released (the stream goes on from where it was).
    void cancelHold();

    // The next frame's counter (frames started so far).
    uint32_t framesStarted() const { return m_counter; }

    bool ready(std::chrono::steady_clock::time_point now) const;
    // When the stream becomes ready by itself: the next frame's due time; time_point::min() when it is ready
    // without waiting, time_point::max() when only a change (start, resume, a released hold) readies it.
    std::chrono::steady_clock::time_point readyAt() const;
    // Fills one bulk IN transfer of length bytes.
    Chunk fill(uint8_t* buffer, uint32_t length, std::chrono::steady_clock::time_point now);

    // The bytes of frame `counter` as the camera sends them (no faults).
    static std::vector<uint8_t> Render(const SimFrameFormat& format, uint32_t counter);
    // The pattern byte at offset of frame 0 (the counter's samples carry the counter instead); frame c's
    // sample (x, y) is the sensor's sample (SceneColumn(c, x), y + windowTop) as frame 0 shows it.
    static uint8_t PatternByte(const SimFrameFormat& format, uint64_t offset);
    // The sums of red, green and blue over a window of frame counter (x, y counted from the top of the
    // sensor, right and bottom exclusive) as a camera-side processor measures them: each pixel's colour in
    // the scene (the ramp band grey), after site gains and exposure, in units of bits bits.
    static void WindowSums(const SimFrameFormat& format, uint32_t counter, uint32_t left, uint32_t top,
                           uint32_t right, uint32_t bottom, unsigned bits, int64_t sums[3]);
    // The frame counter's first samples: the counter in pieces of the sample depth (at most 16 bits),
    // low first, so that every sample stays within the depth; CounterSample(i) is the value of sample i
    // and FrameCounter reads the counter back from a frame's first bytes.
    static unsigned CounterSamples(const SimFrameFormat& format);
    static uint32_t CounterSample(const SimFrameFormat& format, uint32_t counter, unsigned i);
    static uint32_t FrameCounter(const SimFrameFormat& format, const uint8_t* frame);
    static uint32_t DriftSamples(uint32_t counter) {
        const uint32_t phase = counter % kDriftFrames;
        return (phase <= kDriftFrames / 2 ? phase : kDriftFrames - phase) * kDriftStep;
    }
    // The samples every row of frame counter is turned left by: the drift within the sensor row's even
    // period (the sensor's width, one less for an odd width); 0 for a scene that holds still.
    static uint32_t RowShift(const SimFrameFormat& format, uint32_t counter);
    // The sensor column that column x of frame counter shows.
    static uint32_t SceneColumn(const SimFrameFormat& format, uint32_t counter, uint32_t x);
    static constexpr uint32_t kDriftFrames = 16;
    static constexpr uint32_t kDriftStep = 4;

private:
    friend class FrameRenderer;
    void beginFrame(std::chrono::steady_clock::time_point now);
    bool holding() const;
    void copyOut(uint8_t* out, uint64_t offset, uint32_t n);
    // The frames' format becomes format() (between frames).
    void takeNextFormat();
    // Pixel bytes of the frame being sent.
    uint32_t sentBytes() const;

    SimFrameFormat m_format; // of the frame being sent
    SimFrameFormat m_next;   // of the frames from the next one on
    StreamLayout m_layout = StreamLayout::Plain;
    double m_fps = 0;
    bool m_running = false;
    bool m_paused = false;
    bool m_halted = false;
    std::vector<StreamFault> m_faults;
    uint32_t m_shortBy = 0;
    std::vector<uint8_t> m_pattern; // the pattern of one frame and any extension, counter aside
    uint32_t m_trailerBytes = 0;
    TrailerFn m_trailerFn;
    std::vector<uint8_t> m_trailer; // of the frame being sent

    // Current frame.
    bool m_inFrame = false;
    bool m_zlpOwed = false;
    uint32_t m_counter = 0;            // counter of the next frame to start
    uint32_t m_current = 0;            // counter of the frame being sent
    uint64_t m_size = 0;               // bytes of the frame being sent (after faults)
    uint64_t m_offset = 0;             // bytes of it sent or dropped
    uint32_t m_block = 0;              // transfers of it so far
    std::vector<StreamFault> m_active; // the faults of the frame being sent
    std::chrono::steady_clock::time_point m_nextDue{};
};

// The frames of one format as FrameStream::Render gives them, drawn into the caller's memory from a
// pattern made once: a test that checks many frames of a large sensor does not make the pattern again
// (and allocate and clear a frame) for each.
class FrameRenderer {
public:
    explicit FrameRenderer(const SimFrameFormat& format) { m_stream.setFormat(format); }
    const SimFrameFormat& format() const { return m_stream.format(); }
    uint32_t frameBytes() const { return m_stream.frameBytes(); }
    // Writes frame counter's frameBytes() bytes to out.
    void render(uint32_t counter, uint8_t* out);

private:
    FrameStream m_stream;
};

} // namespace zecam::sim
