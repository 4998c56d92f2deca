// CSonyCmosV2: the model unit that RVE01V2 and RVE02V2 share. Their cameras send sensor and FPGA
// registers as bulk lists (request 0x22: target 0x026C the sensor, 0x02BA the FPGA), answer chip id
// 0x676C at register 0xFF00 and the FPGA version at 0xFE00, keep the line length (0x0342), frame length
// (0x0340) and exposure rows (0x0202) in the sensor behind its grouped-parameter hold (0x0104), and end
// every frame with a 60-byte trailer whose frame counter lies 20 bytes and tick count 12 bytes before the
// end (100 ticks per microsecond). The two models differ in resolutions, register tables and window
// offsets, which each model's unit gives as a SonyCmosV2Model.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zecam {

// Bulk-list target of the sensor on these cameras.
constexpr uint16_t kSonyV2BulkSensor = 0x026C;

// A bulk list: its (target, register, value) words and their count.
struct SonyBulkTable {
    const uint16_t* words;
    size_t count;
};
template <size_t N>
constexpr SonyBulkTable BulkTableOf(const uint16_t (&words)[N]) {
    static_assert(N % 3 == 0, "whole entries");
    return {words, N};
}

// The sensor window of a resolution: x start = scale X + xStart, x end = scale (X + W) + xEnd, likewise
// for y with Y and H.
struct SonyV2WindowOffsets {
    uint16_t scale, xStart, xEnd, yStart, yEnd;
};

struct SonyCmosV2Model {
    SonyBulkTable clockUsb2;    // 21 entries each
    SonyBulkTable clockUsb3Old; // FPGA version below 0x0502
    SonyBulkTable clockUsb3;
    SonyBulkTable sensor;    // 672 entries
    SonyBulkTable depth8;    // 6 entries
    SonyBulkTable depthHigh; // 8 entries
    SonyBulkTable analog;    // 3 entries
    SonyBulkTable output;    // 23 entries
    SonyV2WindowOffsets window[3];
};

// The 21-entry clock set-up of a link speed: the two models differ only in the PLL multiplier m (registers
// 0x0307 and 0x030F) and the output clock 2m (0x0820 high byte, 0x0821 low byte).
constexpr std::array<uint16_t, 63> SonyV2Clock(uint16_t m) {
    const uint16_t twice = static_cast<uint16_t>(2 * m);
    const uint16_t pairs[21][2] = {
        {0x0301, 0x05},
        {0x0303, 0x02},
        {0x0305, 0x04},
        {0x0306, 0x00},
        {0x0307, m},
        {0x0309, 0x0C},
        {0x030B, 0x01},
        {0x030D, 0x04},
        {0x030E, 0x00},
        {0x030F, m},
        {0x0310, 0x01},
        {0x0820, static_cast<uint16_t>(twice >> 8)},
        {0x0821, static_cast<uint16_t>(twice & 0xFF)},
        {0x0822, 0x00},
        {0x0823, 0x00},
        {0x0114, 0x03},
        {0x0220, 0x00},
        {0x0221, 0x11},
        {0x0381, 0x01},
        {0x0383, 0x01},
        {0x0385, 0x01},
    };
    std::array<uint16_t, 63> words{};
    for (size_t i = 0; i < 21; ++i) {
        words[3 * i] = kSonyV2BulkSensor;
        words[3 * i + 1] = pairs[i][0];
        words[3 * i + 2] = pairs[i][1];
    }
    return words;
}
template <size_t N>
constexpr SonyBulkTable BulkTableOf(const std::array<uint16_t, N>& words) {
    static_assert(N % 3 == 0, "whole entries");
    return {words.data(), N};
}

// The bit-depth (8 and 12-bit), analog and output set-up that both models send.
extern const SonyBulkTable kSonyV2Depth8;
extern const SonyBulkTable kSonyV2DepthHigh;
extern const SonyBulkTable kSonyV2Analog;
extern const SonyBulkTable kSonyV2Output;

// count sensor registers from first on, each := 0: the long stretches of the sensor table.
template <size_t N>
constexpr std::array<uint16_t, 3 * N> SonyV2ZeroRun(uint16_t first) {
    std::array<uint16_t, 3 * N> words{};
    for (size_t i = 0; i < N; ++i) {
        words[3 * i] = kSonyV2BulkSensor;
        words[3 * i + 1] = static_cast<uint16_t>(first + i);
        words[3 * i + 2] = 0;
    }
    return words;
}

class CSonyCmosV2 : public CSonyCmos, public PlSony<CSonyCmosV2> {
public:
    static constexpr uint16_t kChipId = 0x676C;
    static constexpr uint16_t kChipIdRegister = 0xFF00;
    static constexpr uint16_t kFpgaVersionRegister = 0xFE00;
    // FPGA versions below this one run the slower clock tables.
    static constexpr uint16_t kNewFpga = 0x0502;
    static constexpr SonyTrailer kTrailer = {60, true, 100.0, 20};
    // The frame counter at byte 40 leaves 24 to 39 for the processor's white-balance sums: three 40-bit
    // sums (enough for the whole sensor at 16 bits), a layout this SDK and its camera firmware share.
    static constexpr TrailerSumsLayout kWbSums = {{24, 29, 34}, 5};

    CSonyCmosV2(const SonyCmosV2Model& constants, const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop() {}
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const { return kTrailer; }

    // The line length of a speed level.
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row,
                                  bool oldFpga);
    // The exposure's line length and rows for b = t x clock: rows at the speed line length S while
    // they fit 16 bits, else at the programmed line length P, else 65530 rows at the line length that
    // holds them (at most 0xFFFF).
    struct Rows {
        uint16_t lineLength;
        uint32_t rows;
    };
    static Rows RowsFor(uint64_t clocks, uint16_t speedLineLength, uint16_t programmedLineLength);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    HRESULT InitSensor();

    uint16_t m_lineLength = 1000;      // programmed: sensor register 0x0342
    uint16_t m_speedLineLength = 2000; // chosen by the last speed setting
    uint16_t m_windowHeight = 3840;

private:
    // One held group of sensor registers: (0x0104, 0x0100), the pairs, (0x0104, 0).
    HRESULT HeldSensorList(std::initializer_list<uint16_t> pairs);
    HRESULT SendTable(const SonyBulkTable& table);

    const SonyCmosV2Model& m_constants;
};

} // namespace zecam
