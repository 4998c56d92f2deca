// CCmos: the transport base of the CCmos sensor family. The family programs its image sensor through
// register requests whose codes CCmos names (read 0x0A, write 0x0B) and reaches the camera's FPGA through
// FPGA-word requests (write 0x0D, read 0x0C). Besides the three register operations it holds what the
// family's model units share: the FPGA word map, the sensor-ready poll, the mode request 0x22, the stream
// start and stop words and the exposure shape of the RVB models. Frames arrive on bulk endpoint 0x82
// and carry no trailer.
//
// Value and index of every write are keyed and follow the transport's status rule; the FPGA read, the
// sensor-ready poll and request 0x22 are sent as they are.
#pragma once

#include "usb/cusb.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zecam {

// FPGA words of the family.
constexpr uint16_t kCmosFpgaStream = 0x0A00;     // 0 stops the frames; 0 then 0xFFFF starts them
constexpr uint16_t kCmosFpgaReadout = 0x2000;    // readout mode
constexpr uint16_t kCmosFpgaFrameHigh = 0x4000;  // frame length in lines, high 16 bits
constexpr uint16_t kCmosFpgaFrameLow = 0x5000;   // and low 16 bits
constexpr uint16_t kCmosFpgaLineLength = 0x8000; // line length in the model's clock units
constexpr uint16_t kCmosFpgaWinWidth = 0x8200;   // output window (RVB01, RVB03): width / 4
constexpr uint16_t kCmosFpgaWinHeight = 0x8400;  // height
constexpr uint16_t kCmosFpgaWinX = 0x8600;       // horizontal offset
constexpr uint16_t kCmosFpgaWinY = 0x8800;       // vertical offset
constexpr uint16_t kCmosFpgaOutWidth = 0xA200;   // output window (RVB01V2: width / 4, RVB02: / 8)
constexpr uint16_t kCmosFpgaOutHeight = 0xA400;  // height
constexpr uint16_t kCmosFpgaOutX = 0xA600;       // horizontal offset
constexpr uint16_t kCmosFpgaOutY = 0xA800;       // vertical offset
constexpr uint16_t kCmosFpgaFrameSize0 = 0x5A00; // frame size in 8-pixel units: bits 0-4
constexpr uint16_t kCmosFpgaFrameSize1 = 0x5C00; // bits 5-20
constexpr uint16_t kCmosFpgaFrameSize2 = 0x5E00; // bits 21 and up
constexpr uint16_t kCmosFpgaFlush = 0xB200;      // flush pulse: 1, then 0
constexpr uint16_t kCmosFpgaRealtime = 0xB600;   // frame-memory real-time mode, written inverted
constexpr uint16_t kCmosFpgaVersion = 0xFEFF;    // FPGA version word (read)
constexpr uint16_t kCmosFpgaChipId = 0xFFFF;     // sensor chip id (read)
// Registers of the 16-bit-register sensor of RVD01 and RVD02.
constexpr uint16_t kCmosRegStreaming = 0x0100;  // 0x0100 streams, 0 stops
constexpr uint16_t kCmosRegSoftReset = 0x0103;  // 0x0100 resets the sensor
constexpr uint16_t kCmosRegLatch = 0x0104;      // grouped-parameter latch: 0x0100 holds, 0 applies
constexpr uint16_t kCmosRegLineLength = 0x300C; // line length in pixel clocks
constexpr uint16_t kCmosRegRows = 0x3012;       // integration rows
constexpr uint16_t kCmosRegReset = 0x301A;      // reset and stream control
constexpr uint16_t kCmosWait = 0xFFFF;          // in a pair list: wait value milliseconds
constexpr uint8_t kCmosModeRequest = 0x22;      // sent with value 1 before the mode registers
constexpr uint8_t kCmosBulkEndpoint = 2;        // frames arrive on endpoint 0x82
constexpr unsigned kCmosReadyPolls = 30;        // sensor-ready polls, 30 ms apart
constexpr uint32_t kCmosReadyPollMs = 30;

// The exposure of the RVB models: lines L (0 counts as 1), frame length F and shutter count S. While
// L < V - threshold the frame stays V lines long and S = V - L; otherwise the frame is L + margin lines
// (0xFFFFFFFF when that overflows) and S = margin.
struct CmosExposure {
    uint32_t lines;
    uint32_t frameLength;
    uint32_t shutter;
};
CmosExposure CmosExposureOf(uint32_t lines, uint32_t frameBase, uint32_t threshold, uint32_t margin);
// Lines from a time in double precision: t x factor / H + 0.5; 2^32 or more (or H = 0) counts as 0.
uint32_t CmosLinesDouble(uint32_t us, double factor, uint32_t lineLength);
// Lines in integer arithmetic: (t x clocks + H / 2) / H in 64 bits; 2^32 or more (or H = 0) counts as 0.
uint32_t CmosLinesInteger(uint32_t us, uint32_t clocks, uint32_t lineLength);

// The 8-bit linear look-up table of the RVC models: their measured first entries, then a straight line
// that reaches the identity at 250 and keeps it to 255.
template <size_t N>
constexpr std::array<uint8_t, 256> CmosLinearTable(const uint8_t (&head)[N]) {
    std::array<uint8_t, 256> t{};
    for (size_t i = 0; i < N; ++i) t[i] = head[i];
    const size_t last = N - 1;
    for (size_t i = N; i < 256; ++i)
        t[i] = i >= 250
                   ? static_cast<uint8_t>(i)
                   : static_cast<uint8_t>(head[last] + ((250 - head[last]) * (i - last) + (250 - last) / 2) /
                                                           (250 - last));
    return t;
}

class CCmos : public CUsb {
public:
    using CUsb::CUsb;

    virtual uint8_t GetRegReadRequest();  // 0x0A
    virtual uint8_t GetRegWriteRequest(); // 0x0B

    // One sensor-register write with the family's write request.
    HRESULT CmosWriteReg(uint16_t address, uint16_t value);
    // One FPGA word (request 0x0D).
    HRESULT bWriteFPGA(uint16_t address, uint16_t value);
    // One FPGA word read (request 0x0C, 4-byte reply): valid on the R2630 family or when the reply's third
    // byte is 8, the value then being its first two bytes big-endian. A failed request gives its status,
    // an invalid reply is logged and gives 0x80004005; value is written only on success.
    HRESULT bReadFPGA(uint16_t address, uint16_t* value);
    // (register, value) pairs with CmosWriteReg; register 0xFFFF waits value milliseconds. Stops at the
    // first failing write and returns its status, else 0.
    HRESULT CmosWritePairs(const uint16_t* words, size_t count);
    template <size_t N>
    HRESULT CmosPairs(const uint16_t (&words)[N]) {
        return CmosWritePairs(words, N);
    }
    // The four channel gains of the sensors that latch them together (0x0104): green 1.05, blue
    // 1.15 x 1.05 and red 1.58 x 1.05 times the gain, each in the model's gain code.
    HRESULT CmosLatchedChannelGains(uint16_t gain, uint16_t (*code)(uint32_t));
    // One sensor-ready poll (request GetRegReadRequest() in, 3-byte reply, the first two bytes
    // little-endian): true when the request succeeds and the register reads ready.
    bool SensorReadyOnce(uint16_t address, uint16_t ready);
    // Polls until ready, at most 30 times 30 ms apart; the start goes on either way.
    void WaitSensorReady(uint16_t address, uint16_t ready);
    // Request 0x22 with value 1 (status ignored).
    void SendModeRequest();
    // 0x0A00 := 0, then 0xFFFF; the status of the second write.
    HRESULT CmosStreamOn();
    // 0x0A00 := 0 twice.
    void CmosStreamOff();
    // Frame length F into 0x4000 (F >> 16, status ignored) and 0x5000 (F & 0xFFFF, status returned).
    HRESULT CmosWriteFrameLength(uint32_t frameLength);
};

} // namespace zecam
