/*
 * Drives the sensor with RVB01's start list, crop list and exposure and gain writers, adapted to
 * two FPGA generations. OpenUSB must read the version word first, because NewFpga then picks line
 * lengths, clock values, window offsets and the standby release; until that read the version is 0,
 * which counts as old. WriteWindow records width and height, from which bSetSpeed derives the
 * frame size and FrameBase the frame length, and it ends with a flush. SensorStart writes
 * everything, while SensorStillMode rewrites just the clock and mode registers.
 */
#include "models/rvb01v2.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "models/rvb01.h"

namespace zecam {

namespace {

constexpr uint16_t kRvb01v2Hold = CRVB01::kHold;
constexpr uint16_t kReset = CRVB01::kReset;

// Line lengths by FPGA (new, old), level (0, 1, any other) and resolution.
constexpr uint32_t kRvb01v2LineLengths[2][3][4] = {
    {{5220, 4800, 4400, 2136}, {2672, 2400, 2200, 1068}, {1336, 1200, 1100, 544}},
    {{5220, 5440, 4960, 2200}, {2760, 2720, 2480, 1100}, {1380, 1360, 1240, 550}},
};
constexpr uint32_t kOtherResolutionLineLength = 3480;

// clang-format off
constexpr uint16_t kRvb01v2FixedMode[] = {0x3000, 1, 0x3005, 2, 0x3006, 0, 0x3007, 0x40, 0x3008, 1, 0x3009, 2,
                                   0x300A, 0, 0x300B, 0, 0x3010, 1};
constexpr uint16_t kModeList[] = {
    0x3130, 0x4D, 0x31EB, 0x44, 0x351C, 0x10, 0x351D, 0x06, 0x3540, 0x03, 0x3541, 0x08, 0x3524, 0x6F,
    0x3525, 0,    0x3528, 0x57, 0x3529, 0,    0x352A, 0x2F, 0x352B, 0,    0x352C, 0x2F, 0x352D, 0,
    0x352E, 0x2F, 0x352F, 0,    0x3530, 0xBF, 0x3531, 0,    0x3532, 0x2F, 0x3533, 0,    0x3536, 0x27,
    0x3537, 0,    0x3580, 0x0F, 0x3581, 0,    0x3586, 0x37, 0x3587, 0,
};
// The old FPGA's list clears standby as its last pair; the new one's clears it first and then
// steps 0x3044 through two values with waits between them.
constexpr uint16_t kLeaveOld[] = {0x3044, 2, 0x3504, 0x0C, 0x3505, 0x0C, 0x350B, 1, 0x3000, 0};
constexpr uint16_t kLeaveNew[] = {0x3000, 0, kCmosWait, 25, 0x3044, 0xE5, kCmosWait, 20, 0x3044, 0xA5};
// clang-format on
static_assert(sizeof kModeList / sizeof kModeList[0] == 52, "26 pairs");

// The pairs this sensor revision adds to RVB01's list: each goes after (or, with before set, in front
// of) the pair of register anchor; anchor 0 appends.
struct Insertion {
    uint16_t anchor;
    bool before;
    uint16_t pairs[8];
    // Counts the used entries of pairs, registers and values together, so it is even and at most
    // 8.
    unsigned words;
};
const Insertion kInsertions[] = {
    {0x3013, false, {0x3016, 0x09, 0x3017, 0, 0x301D, 0, 0x3048, 0x2D}, 8},
    {0x309D, false, {0x309E, 0x71}, 2},
    {0x3133, true, {0x3131, 0, 0x3132, 0}, 4},
    {0x3141, false, {0x3142, 0, 0x3143, 0}, 4},
    {0x3149, false, {0x314A, 0x1C}, 2},
    {0, false, {0x3427, 0x10, 0x3004, 0x10}, 4},
};

// Walks RVB01's list pair by pair and puts the additions around their anchors, so 0x3131 and
// 0x3132 land just before 0x3133. The 140 words grow by 24 to 164. An anchor that is missing from
// RVB01's list would drop its pairs without notice, so check the anchors when that list changes.
std::vector<uint16_t> BuildInitList() {
    std::vector<uint16_t> out;
    auto add = [&](const Insertion& in) { out.insert(out.end(), in.pairs, in.pairs + in.words); };
    for (size_t i = 0; i + 1 < CRVB01::kInitListWords; i += 2) {
        const uint16_t reg = CRVB01::kInitList[i];
        for (const Insertion& in : kInsertions)
            if (in.anchor == reg && in.before) add(in);
        out.push_back(reg);
        out.push_back(CRVB01::kInitList[i + 1]);
        for (const Insertion& in : kInsertions)
            if (in.anchor == reg && !in.before) add(in);
    }
    for (const Insertion& in : kInsertions)
        if (in.anchor == 0) add(in);
    return out;
}

} // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid for
// callers.
const std::vector<uint16_t>& CRVB01V2::InitList() {
    static const std::vector<uint16_t> list = BuildInitList();
    return list;
}

CRVB01V2::CRVB01V2(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVB01V2>(model_, configuration) {}

HRESULT CRVB01V2::OpenUSB() {
    HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    uint16_t version = 0;
    if ((hr = bReadFPGA(kCmosFpgaVersion, &version)) < 0) return hr;
    m_fpgaVersion = version;
    ZLOG_D("%s: fpga = 0x%04hx", "OpenUSB", version);
    return ZECAM_S_OK;
}

HRESULT CRVB01V2::GetFpgaVersion(uint16_t* version) {
    if (version) *version = m_fpgaVersion;
    return ZECAM_S_OK;
}

// The index is checked before the lookup because the table has four columns. An old FPGA at level
// 1, resolution 2 gives 2480; index 4 or above gives 3480 at any level.
uint32_t CRVB01V2::LineLengthFor(int16_t level, unsigned index, bool newFpga) {
    if (index >= 4) return kOtherResolutionLineLength;
    const unsigned row = level == 0 ? 0 : level == 1 ? 1 : 2;
    return kRvb01v2LineLengths[newFpga ? 0 : 1][row][index];
}

// Resolution 3 counts sensor rows, two for each picture row: 768 rows give 2 x 768 + 145 = 1681,
// the same as 1536 rows in resolution 0.
uint32_t CRVB01V2::FrameBase() const {
    if (resolutionIndex == 1) return 1225;
    return resolutionIndex == 3 ? 2u * m_height + 145u : m_height + 145u;
}

CmosExposure CRVB01V2::ExposureFor(uint32_t us) const {
    return CmosExposureOf(CmosLinesDouble(us, 27.0, m_lineLength), FrameBase(), kMargin, kMargin);
}

HRESULT CRVB01V2::bSetExpoTime(uint32_t us) {
    return CRVB01::WriteExposure(*this, ExposureFor(us));
}

HRESULT CRVB01V2::bSetExpoGain(uint16_t gain) {
    return CRVB01::WriteGain(*this, gain);
}

HRESULT CRVB01V2::bSetSpeed(uint16_t level) {
    bWriteFPGA(kCmosFpgaRealtime, static_cast<uint16_t>(m_realtime ^ 1));
    // The FPGA takes the frame size in units of eight pixels, split into 5, 16 and 16 bits. A 2048
    // x 1536 window gives 256 x 1536 = 393216, sent as 0, 12288 and 0. The size comes from the
    // last WriteWindow, so the window has to be stored before the speed is set.
    const uint32_t n = static_cast<uint32_t>(m_width >> 3) * m_height;
    bWriteFPGA(kCmosFpgaFrameSize0, static_cast<uint16_t>(n & 0x1F));
    bWriteFPGA(kCmosFpgaFrameSize1, static_cast<uint16_t>((n >> 5) & 0xFFFF));
    bWriteFPGA(kCmosFpgaFrameSize2, static_cast<uint16_t>((n >> 21) & 0xFFFF));
    m_lineLength = LineLengthFor(static_cast<int16_t>(level), resolutionIndex, NewFpga());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
}

HRESULT CRVB01V2::bAdjustRoi(CamRect& roi) {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = AdjustRoiRect(roi, w, h, 368, 304, 16, 16);
    return ZECAM_S_OK;
}

// Raises the flush register, runs bFlush2A while it is up and lowers it again. The waits add up to
// 32 ms, which a window change also pays.
HRESULT CRVB01V2::bFlush() {
    ZLOG_D("%s", "bFlush");
    HRESULT hr = bWriteFPGA(kCmosFpgaFlush, 1);
    if (hr < 0) return hr;
    SleepMs(1);
    if ((hr = bFlush2A()) < 0) return hr;
    SleepMs(30);
    if ((hr = bWriteFPGA(kCmosFpgaFlush, 0)) < 0) return hr;
    SleepMs(1);
    return ZECAM_S_OK;
}

// The register has the opposite sense to the argument: mode 0 is written as 1 and mode 1 as 0, as
// in bSetSpeed.
HRESULT CRVB01V2::bSetDdrRealtime(uint8_t mode) {
    return bWriteFPGA(kCmosFpgaRealtime, static_cast<uint16_t>(mode ^ 1));
}

HRESULT CRVB01V2::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    m_width = w;
    m_height = h;
    const bool fresh = NewFpga();
    const uint16_t mode = fresh ? 0x1A : 0x18;
    // With a new FPGA the sensor reads ten more rows than the picture needs, and the output window
    // starts further down.
    const uint16_t extra = fresh ? 10 : 0;
    if (resolutionIndex == 1) {
        bWriteFPGA(kCmosFpgaOutWidth, static_cast<uint16_t>(w >> 2));
        bWriteFPGA(kCmosFpgaOutHeight, h);
        bWriteFPGA(kCmosFpgaOutX, static_cast<uint16_t>(x >> 2));
        bWriteFPGA(kCmosFpgaOutY, static_cast<uint16_t>(y + (fresh ? 21 : 14)));
    } else {
        const bool twice = resolutionIndex == 3;
        uint16_t sx, sy, rows, columns, outY;
        if (twice) {
            // Start and size double because the sensor reads this resolution at twice its size: x
            // = 16 becomes column 40, and 768 rows become 1536, or 1546 with a new FPGA.
            sx = static_cast<uint16_t>(2 * x + 8);
            sy = static_cast<uint16_t>(2 * y + 8);
            rows = static_cast<uint16_t>(2 * h + extra);
            columns = static_cast<uint16_t>(2 * w);
            outY = fresh ? 15 : 6;
        } else {
            const bool r2 = resolutionIndex == 2;
            sx = static_cast<uint16_t>(x + (r2 ? 232 : 8));
            sy = static_cast<uint16_t>(y + (r2 ? 176 : 8));
            rows = static_cast<uint16_t>(h + extra);
            columns = w;
            outY = fresh ? 27 : 12;
        }
        const auto list = CRVB01::CropList(mode, sx, sy, rows, columns);
        if (CmosWritePairs(list.data(), list.size()) >= 0) {
            bWriteFPGA(kCmosFpgaOutWidth, static_cast<uint16_t>(w >> 2));
            bWriteFPGA(kCmosFpgaOutHeight, h);
            bWriteFPGA(kCmosFpgaOutX, 0);
            bWriteFPGA(kCmosFpgaOutY, outY);
            // Ends the hold that CropList began, once the FPGA window matches the new crop.
            CmosWriteReg(kRvb01v2Hold, 0);
        }
    }
    tSetSpeed(speed, true);
    return bFlush();
}

// The last clock value depends on the resolution with a new FPGA, so a resolution switch has to
// send this list again. The closing wait of 10 is part of the list.
HRESULT CRVB01V2::WriteClockList() {
    const bool fresh = NewFpga();
    const uint16_t a = fresh ? 0xB1 : 0x31;
    const uint16_t b = !fresh ? 0x1A : resolutionIndex == 1 ? 0x16 : 0x18;
    const uint16_t list[] = {0x3061, a,      0x3062, 0,      0x316C, 0x2C,   0x316D, 0x09,      0x3170,
                             0x60,   0x3171, b,      0x3516, 0,      0x3517, 0x1B,   kCmosWait, 10};
    return CmosPairs(list);
}

// Must follow kRvb01v2FixedMode at start, since that list puts 0x40 into 0x3007 and resolution 1
// needs 0x10.
void CRVB01V2::WriteModeRegs() {
    CmosPairs(kModeList);
    CmosWriteReg(0x3007, resolutionIndex == 1 ? 0x10 : 0x40);
    WriteFullWindow(resolutionIndex);
    bWriteFPGA(kCmosFpgaReadout, resolutionIndex == 3 ? 2 : 0);
}

HRESULT CRVB01V2::SensorStart() {
    WaitSensorReady(CRVB01::kReadyRegister, CRVB01::kReadyValue);
    CmosWriteReg(kReset, 1);
    SleepMs(10);
    HRESULT hr = WriteClockList();
    if (hr < 0) return hr;
    const std::vector<uint16_t>& init = InitList();
    if ((hr = CmosWritePairs(init.data(), init.size())) < 0) return hr;
    SendModeRequest();
    if ((hr = CmosPairs(kRvb01v2FixedMode)) < 0) return hr;
    bFlush();
    WriteModeRegs();
    if ((hr = NewFpga() ? CmosPairs(kLeaveNew) : CmosPairs(kLeaveOld)) < 0) return hr;
    return CmosStreamOn();
}

void CRVB01V2::SensorStop() {
    CmosStreamOff();
    CmosWriteReg(kReset, 1);
    SleepMs(10);
}

// Entering and leaving take the same path, so the flag has no name. There is no reset, so the
// start list stays in force. The resolution is set before the clock list, which depends on it.
HRESULT CRVB01V2::SensorStillMode(uint32_t resolution, bool) {
    resolutionIndex = static_cast<uint8_t>(resolution);
    CmosStreamOff();
    bFlush();
    SleepMs(10);
    WriteClockList();
    WriteModeRegs();
    CmosStreamOn();
    SleepMs(200);
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVB01V2(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVB01V2>(id, configuration, model);
}

} // namespace zecam
