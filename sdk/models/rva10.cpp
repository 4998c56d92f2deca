/*
 * Sends sensor and FPGA settings in bulk lists, and keeps frame length, line length and shutter in
 * the sensor. WriteWindow records the window height, FrameBase turns it into the shortest frame,
 * and bSetExpoTime fits the exposure into that frame or lengthens it. A new window therefore
 * affects exposure as well as geometry. WriteMode loads the readout mode and then the full window,
 * both at start and on a still switch, where the sensor is stopped first and restarted afterwards.
 */
#include "models/rva10.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"

#include <algorithm>

namespace zecam {

namespace {

// These tags open the three-word entries of a bulk list: target, register, value. Lists passed to
// SensorPairs have no tag and use two words per entry.
constexpr uint16_t S = kSonyBulkSensor;
constexpr uint16_t F = kSonyBulkFpga;
// Lists that set this to 1 in their first sensor entry set it back to 0 after their last one. Keep
// the pair together when editing a list, or the register stays at 1.
constexpr uint16_t kRva10Hold = 0x303F;
constexpr uint16_t kRegMode = 0x0400; // the resolution index

// clang-format off
constexpr uint16_t kClock[] = {S, 0x36C1, 2, S, 0x36C2, 0xF0, S, 0x36C3, 0, S, 0x36F7, 2, S, 0x36F8, 0xC0};
constexpr uint16_t kRva10Analog[] = {S, 0x3003, 0x77, S, 0x36AA, 0, S, 0x320B, 0};
constexpr uint16_t kRva10Output[] = {S, 0x3001, 0x10, S, 0x3105, 0, S, 0x3107, 2, S, 0x3047, 4};
// Register 0x3000 at 1 stops the sensor and 0 runs it; the waits inside the lists mean callers
// need no sleeps of their own.
constexpr uint16_t kRva10Stop[] = {0x3000, 1, kSonyRegWait, 20};
constexpr uint16_t kRva10Restart[] = {kSonyRegWait, 25, 0x3000, 0, kSonyRegWait, 20};

// Mode words per index: 0x3004, 0x3005, 0x3006, 0x302F, 0x3030, 0x3031, 0x3032, 0x3033.
constexpr uint16_t kModeWords[][8] = {
    {4, 3, 0x10, 0x6E, 0x0E, 0x7E, 0x0E, 0x10},
    {0x0D, 0x11, 0x50, 0x32, 7, 0x36, 7, 4},
    {0x1E, 0x18, 0x10, 0xD2, 4, 0xD6, 4, 4},
};

// Line lengths by level; other levels 740.
constexpr SonySpeedRow kRva10Speeds[] = {
    {{{2400, 4800}, {724, 1040}, {568, 568}}, {20000, 7240, 5680}},
    {{{1560, 3120}, {482, 692}, {378, 378}}, {13300, 4820, 3780}},
    {{{1200, 2400}, {362, 520}, {284, 284}}, {10000, 3620, 2840}},
};
// clang-format on
constexpr uint32_t kRva10OtherLineLength = 740;

// The window's geometry per index: column scale, the height the skip D counts from, P and Q above h,
// mode word, FPGA words.
struct WindowConstants {
    uint32_t scale, skipBase, p, q;
    uint16_t mode, fpgaA, fpgaB;
};
// Indexes 0, 1 and 2 scale a window column by 1, 2 and 3. The final two columns go to FPGA
// registers 0x0A00 and 0x0B00.
constexpr WindowConstants kRva10Window[] = {
    {1, 3694, 16, 32, 0x30, 4, 0x10},
    {2, 1824, 16, 20, 0x70, 2, 8},
    {3, 1234, 32, 36, 0x30, 1, 4},
};

} // namespace

CRVA10::CRVA10(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA10>(model_, configuration) {}

// The shortest frame for a window, with window rows counted once, twice or three times by index
// plus a fixed allowance. A height of 1000 gives 1145, 2192 and 3552.
uint32_t CRVA10::FrameBase(unsigned index, uint32_t windowHeight) {
    if (index == 0) return windowHeight + 145;
    return index == 1 ? 2 * windowHeight + 192 : 3 * windowHeight + 552;
}

CRVA10::Exposure CRVA10::ExposureFor(uint32_t us, uint32_t lineLength, uint32_t frameBase) {
    // 72 t passes 32 bits above 59.65 s: the quotient is taken in 64 bits.
    const uint64_t q = lineLength ? uint64_t(72) * us / lineLength : 0xFFFFFFFFu;
    // A line length of 0 arrives here as the largest count, and a very short time is raised to
    // kMinRows. For example, 10000 microseconds at line length 1200 are 720000 / 1200 = 600 rows.
    const uint32_t n = static_cast<uint32_t>(std::clamp<uint64_t>(q, kMinRows, 0xFFFFFFFFu));
    // The rows and the line length returned belong together: the caller must program this line
    // length, not the one it passed in.
    const SonyRows r = SonyHalveRows(n, lineLength, kMaxRows);
    // The shutter counts from the end of the frame. With a base of 1145, 600 rows leave 545; an
    // exposure too long for the base sets the frame to rows plus the margin.
    if (r.rows + kShutterMargin < frameBase) return {frameBase, frameBase - r.rows, r.lineLength};
    return {r.rows + kShutterMargin, kShutterMargin, r.lineLength};
}

// Uses the height stored by WriteWindow, so the exposure has to be set again after the window
// changes. The line length sent may differ from m_lineLength, which is left alone so that the next
// exposure starts from the speed's own value.
HRESULT CRVA10::bSetExpoTime(uint32_t us) {
    const Exposure e = ExposureFor(us, m_lineLength, FrameBase(resolutionIndex, m_windowHeight));
    ZLOG_D("%s: %u, frame = %u, shutter = %u, linelength = %hu", "bSetExpoTime", us, e.frame, e.shutter,
           e.lineLength);
    // The frame length is spread over 20 bits in three registers, the shutter and line length over
    // 16 bits each. All of them sit between the two hold writes because they describe one frame.
    const uint16_t list[] = {
        S, kRva10Hold, 1,
        S, 0x3008,     0,
        S, 0x3009,     0,
        S, 0x300A,     0,
        S, 0x303B,     static_cast<uint16_t>(e.shutter & 0xFF),
        S, 0x303C,     static_cast<uint16_t>((e.shutter >> 8) & 0xFF),
        S, 0x3038,     static_cast<uint16_t>(e.frame & 0xFF),
        S, 0x3039,     static_cast<uint16_t>((e.frame >> 8) & 0xFF),
        S, 0x303A,     static_cast<uint16_t>((e.frame >> 16) & 0xF),
        S, 0x3036,     static_cast<uint16_t>(e.lineLength & 0xFF),
        S, 0x3037,     static_cast<uint16_t>(e.lineLength >> 8),
        S, kRva10Hold, 0,
    };
    return BulkList(list);
}

HRESULT CRVA10::bSetExpoGain(uint16_t gain) {
    const uint32_t c = SonyGainCodeInverse(gain);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, c);
    // The gain code is cut to 11 bits, eight in the first register and three in the second.
    const uint16_t list[] = {
        S, kRva10Hold, 1,
        S, 0x3042,     static_cast<uint16_t>(c & 0xFF),
        S, 0x3043,     static_cast<uint16_t>((c >> 8) & 7),
        S, 0x3044,     0,
        S, kRva10Hold, 0,
    };
    return BulkList(list);
}

uint32_t CRVA10::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    return SonyLineLength(kRva10Speeds, kRva10OtherLineLength, level, index, highBitDepth, usb2Row);
}

// Writes the line-length registers that bSetExpoTime also writes, so the later of the two calls
// decides what the sensor uses.
HRESULT CRVA10::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    const uint16_t list[] = {
        S, kRva10Hold, 1,
        S, 0x3036,     static_cast<uint16_t>(m_lineLength & 0xFF),
        S, 0x3037,     static_cast<uint16_t>(m_lineLength >> 8),
        S, kRva10Hold, 0,
    };
    return BulkList(list);
}

void CRVA10::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // The speed is applied again because the line length depends on the bit depth.
    tSetSpeed(speed, true);
}

HRESULT CRVA10::bAdjustRoi(CamRect& roi) {
    int32_t w = 0, h = 0;
    // The limits come from the current resolution index, so a ROI adjusted at one index is not
    // necessarily valid at another.
    FullSize(resolutionIndex, w, h);
    roi = AdjustRoiRect(roi, w, h, 720, 372, 12, 4);
    return ZECAM_S_OK;
}

void CRVA10::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(win.top));
}

HRESULT CRVA10::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    // Stored before the speed is applied below, so that an exposure computed from now on uses the
    // new height.
    m_windowHeight = h;
    const unsigned index = std::min<unsigned>(resolutionIndex, 2);
    const WindowConstants& k = kRva10Window[index];
    // At index 1, x = 100 gives 2 * 100 + 120 = 320, sent as 0x40 and 0x01.
    const uint32_t X = k.scale * x + 120;
    // Signed, so a window higher than skipBase does not wrap to a huge value. At index 1 a height
    // of 800 gives (1824 - 800) / 8 = 128.
    const int32_t D = (static_cast<int32_t>(k.skipBase) - h) / 8;
    const uint32_t P = h + k.p, Q = h + k.q;
    // The row start is sent halved, so an odd y loses its lowest bit: 200 and 201 both give 100.
    // The FPGA width is in units of 4 pixels, and a remainder would be dropped.
    const uint16_t list[] = {
        S, kRva10Hold, 1,
        S, 0x3006,     k.mode,
        S, 0x3007,     0x50,
        S, 0x300B,     0x10,
        S, 0x3058,     static_cast<uint16_t>(X & 0xFF),
        S, 0x3059,     static_cast<uint16_t>((X >> 8) & 0x1F),
        S, 0x305A,     0xF1,
        S, 0x305B,     0x15,
        S, 0x300F,     static_cast<uint16_t>((y >> 1) & 0xFF),
        S, 0x3010,     static_cast<uint16_t>((y >> 9) & 0xF),
        S, 0x3011,     static_cast<uint16_t>(D & 0xFF),
        S, 0x3012,     static_cast<uint16_t>((D >> 8) & 7),
        S, 0x302F,     static_cast<uint16_t>(P & 0xFF),
        S, 0x3030,     static_cast<uint16_t>((P >> 8) & 0x1F),
        S, 0x3031,     static_cast<uint16_t>(Q & 0xFF),
        S, 0x3032,     static_cast<uint16_t>((Q >> 8) & 0x1F),
        S, 0x3033,     static_cast<uint16_t>(index == 0 ? 0x10 : 4),
        S, kRva10Hold, 0,
        F, 0x0800,     static_cast<uint16_t>(w / 4),
        F, 0x0900,     h,
        F, 0x0A00,     k.fpgaA,
        F, 0x0B00,     k.fpgaB,
    };
    static_assert(sizeof list / sizeof list[0] == 66, "22 entries");
    BulkList(list);
    return tSetSpeed(speed, true);
}

void CRVA10::WriteMode(unsigned index) {
    // The clamp keeps the table lookup within its three rows and also limits the index sent to the
    // FPGA.
    index = std::min(index, 2u);
    bWriteReg(kRegMode, static_cast<uint16_t>(index));
    const uint16_t* m = kModeWords[index];
    const uint16_t list[] = {
        S, kRva10Hold, 1,    S, 0x3004, m[0], S, 0x3005,     m[1], S, 0x3006, m[2], S, 0x3007, 0,
        S, 0x3013,     0,    S, 0x3014, 0,    S, 0x302F,     m[3], S, 0x3030, m[4], S, 0x3031, m[5],
        S, 0x3032,     m[6], S, 0x3033, m[7], S, kRva10Hold, 0,
    };
    BulkList(list);
    // Has to follow the mode list: WriteWindow also sets 0x3006, 0x3007 and 0x302F to 0x3033, and
    // the values written last are the ones that stay.
    WriteFullWindow(index);
}

// Clock and analog settings are loaded with 0x3000 at 0x0A; the register then goes to 0 and gets
// 20 ms before the output, mode and window follow. A failure is reported from the clock list, the
// image-processing setup or the last write.
HRESULT CRVA10::SensorStart() {
    WriteSensorReg(0x3000, 0x0A);
    HRESULT hr = BulkList(kClock);
    if (hr < 0) return hr;
    BulkList(kRva10Analog);
    SleepMs(5);
    WriteSensorReg(0x3000, 0);
    SleepMs(20);
    BulkList(kRva10Output);
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteMode(resolutionIndex);
    if ((hr = SonyIspSetup(PlBase::cfg, 4, 1, true)) < 0) return hr;
    // Set without a version check, unlike the models that enable it for a range of FPGA versions.
    return bWriteReg(kSonyRegLongTrailer, 1);
}

void CRVA10::SensorStop() {
    SensorPairs(kRva10Stop);
}

HRESULT CRVA10::SensorStillMode(uint32_t resolution, bool) {
    // Must come before WriteMode, because WriteWindow takes its scale and offsets from this member
    // and not from the argument.
    resolutionIndex = static_cast<uint8_t>(resolution);
    SensorPairs(kRva10Stop);
    WriteMode(resolution);
    // The restart list waits 25 ms before setting the sensor running, which gives the new mode and
    // window time to settle.
    return SensorPairs(kRva10Restart);
}

BaseImpl* NewUsbRVA10(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA10>(id, configuration, model);
}

} // namespace zecam
