// Module usb: the USB transport (Cam/CUsb chain, vendor-request layer, EEPROM, FPGA programming).
// May include pixel, settings, models/table and api/core.
//
// Cam: the root of the transport class tree. Every opened camera or accessory has one transport object
// (CUsb for USB and HID devices, the network transport for network cameras); the device object owns it
// and calls these virtual operations for everything that needs the hardware.
//
// The operations are declared in their fixed slot order. Operations named with a leading b return a
// status (HRESULT) unless their declaration says otherwise; operations named Get... return a value.
// A transport that does not override an operation gets the default answer written beside it.
#pragma once

#include <zecam.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zecam {

struct Model;
class Implcfg;
struct FrontBuffer; // one raw frame on its way to the pipeline thread (device core)
struct DateTimeNs;  // timed-trigger moment (device core)

// The self-trigger record as the caller gives it (sensing rectangle, thresholds, exposure, counts).
struct SelfTrigger : OrbcamSelfTrigger {};

// A rectangle in frame coordinates; all zero means the full frame.
struct CamRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Fixed-capacity lists that the list operations fill; a count of 0 is the empty list.
struct IspOffsets {
    uint16_t offset[32] = {};
    uint16_t count = 0; // low 15 bits: number of offsets in use
};
struct PixelFormatList {
    uint8_t code[8] = {};
    uint16_t count = 0;
};
struct NameList {
    const char* name[64] = {};
    uint16_t count = 0;
};
struct LaneList {
    uint8_t lane[8] = {};
    uint16_t count = 0;
};

// The device core's running flag of a worker thread: cleared by stop, read by the transport's waits.
using RunFlag = std::atomic<uint8_t>;

class Cam {
public:
    // The device core's event dispatch: (event code, length, data).
    using EventSink = std::function<void(uint32_t event, uint32_t length, const uint8_t* data)>;
    using FrontBudgetFn = std::function<int()>;
    using FrontCycleFn = std::function<FrontBuffer*(FrontBuffer*)>;
    using FrameReadyFn = std::function<void(FrontBuffer*, bool)>;
    // Whether the device object still holds frames of the stream that have not reached the caller.
    using FramesHeldFn = std::function<bool()>;

    Cam(uint8_t* resolutionIndex, const Model* model, Implcfg* configuration);
    Cam(const Cam&) = delete;
    Cam& operator=(const Cam&) = delete;
    virtual ~Cam();

    virtual bool IsGlobalIoControl(unsigned ioType); // true for the device-wide I/O-control ids
    virtual uint64_t GetFeatureFlags();              // 0x10000 with model flag bit 56, else 0
    virtual bool IsOpen() = 0;                       // every transport implements it
    virtual bool bHoldsFrames();                     // false
    virtual HRESULT bOpen(FrontBudgetFn budget, FrontCycleFn cycle, FrameReadyFn ready, FramesHeldFn held);
    virtual HRESULT PostFirstOpen();                                           // 0
    virtual void bClose();                                                     // does nothing
    virtual HRESULT bStartStream(FrontBuffer* const* buffers, unsigned count); // 1
    virtual HRESULT bRecycleFrames(FrontBuffer** list, unsigned count);
    virtual HRESULT bInterruptGrab(bool enter); // 0
    virtual HRESULT bDeviceReset() = 0;
    virtual HRESULT bIspEn(bool on) = 0;
    virtual HRESULT bSetExpoTime(uint32_t us);
    virtual HRESULT bSetExpoGain(uint16_t gain);
    virtual HRESULT bSetExpoBoth(uint32_t us, uint16_t gain);
    virtual HRESULT bSetSpeed(uint16_t level);
    virtual int bReadDefect(std::vector<uint8_t>& block) = 0; // block length, 0 = none, or a status
    virtual HRESULT bFirstPush();                             // 1
    virtual void bSetBitDepth(int sixteenBit);                // does nothing
    virtual void bSetPixelFormat(uint8_t format);             // does nothing
    virtual void bTriggerMode(uint8_t previousMode);          // does nothing
    virtual HRESULT bTrigger(uint16_t count);
    virtual HRESULT bAdjustRoi(CamRect& roi) = 0; // aligns and clamps roi in place
    virtual HRESULT bWriteRoi(const CamRect& roi);
    virtual HRESULT bWriteRoiN(const CamRect* list, unsigned count, const CamRect& adjusted);
    virtual HRESULT bCheckRoiN(CamRect& real, const CamRect* list, unsigned count);
    virtual HRESULT bSetLEDState(uint16_t index, uint16_t state, uint16_t period) = 0;
    virtual int bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) = 0; // bytes read or status
    virtual int bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length) = 0;
    virtual int GetEEPROMSize() = 0; // bytes, or a negative status
    virtual HRESULT bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer);
    virtual HRESULT bSetBinSkip(uint32_t bin);
    virtual HRESULT bSetHeat(uint16_t level);
    virtual HRESULT bSetTEC(int on);
    virtual HRESULT bSetTECTarget(int32_t target); // 0.1 degree C
    virtual HRESULT bSetFan(uint16_t level);
    virtual HRESULT bSetCG(uint8_t cg);
    virtual HRESULT bSetBlackLevel(uint16_t level);
    virtual HRESULT bGetTemperature(int16_t* temperature); // 0.1 degree C
    virtual HRESULT bSetLowNoise(uint8_t on);
    virtual HRESULT bSetHighFullwell(uint8_t on);
    virtual HRESULT bIspSetWB(const int32_t gains[3]) = 0; // 256 = 1.0
    virtual HRESULT bIspSetBB(const uint16_t levels[3]) = 0;
    virtual HRESULT bIspSetMatrix(const double matrix[9]) = 0;
    virtual HRESULT bIspSetAWBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = 0;
    virtual HRESULT bIspSetAERect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = 0;
    virtual HRESULT bIspSetABBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = 0;
    virtual HRESULT bIspSetGamma(const void* table, int depth) = 0;
    virtual HRESULT bPause(bool pause) = 0;
    virtual HRESULT bFlush() = 0;
    virtual HRESULT bSetDdrRealtime(uint8_t mode) = 0;
    virtual uint32_t GetMaxPreciseFrameRate(); // 0
    virtual uint32_t GetMinPreciseFrameRate(); // 1
    virtual HRESULT bSetPreciseFrameRate(uint32_t rate);
    virtual HRESULT bSetBandwidth(uint8_t percent, bool precise);
    virtual HRESULT bSetUsm(uint16_t strength, uint8_t radius, uint8_t threshold);
    virtual HRESULT bSetDenoise(uint8_t level);
    virtual HRESULT bReload(int value);
    virtual HRESULT bSetAePercent(uint8_t percent);
    virtual HRESULT bSetAntiShutter(uint8_t mode);
    virtual HRESULT bSetExposurePostDelay(uint32_t value);
    virtual HRESULT bSetExposurePreDelay(uint32_t value);
    virtual HRESULT bSetLinePostDelay(uint32_t value);
    virtual HRESULT bSetLinePreDelay(uint32_t value);
    virtual void GetIspOffset(IspOffsets& out); // empty
    virtual HRESULT bGetPower(int* power);
    virtual HRESULT bSetGlobalReset(uint8_t on);
    virtual HRESULT bGetSequencerMode(uint8_t* mode);
    virtual HRESULT bSetSequencerMode(bool on);
    virtual HRESULT bSetSequencerNumber(uint32_t number) = 0;
    virtual HRESULT bSetSequencerExpoTime(unsigned index, uint32_t us);
    virtual HRESULT bSetSequencerExpoGain(unsigned index, uint16_t gain);
    virtual HRESULT bGetHeartbeat(int* period);
    virtual HRESULT bSetHeartbeat(uint32_t period);
    virtual HRESULT bGetHwEvent(uint16_t event) = 0; // positive while enabled
    virtual HRESULT bSetHwEvent(uint16_t event, uint8_t enable) = 0;
    virtual HRESULT bSetTestPattern(uint32_t pattern) = 0;
    virtual HRESULT bEnableLevelRange(bool on);
    // Two further words of the level-range block for rect (models that have them); does nothing.
    virtual void bSpare1(const CamRect& rect, uint32_t words[2]);
    virtual uint16_t GetLevelRangeAlign(); // 4
    virtual HRESULT bWriteLevelRange(uint16_t mode, const CamRect* roi, const uint16_t low[4],
                                     const uint16_t high[4]);
    virtual HRESULT bGetChamberHT(uint16_t value[2]); // temperature, humidity
    virtual HRESULT bGetEnvironmentHT(uint16_t value[2]);
    virtual HRESULT bGetTecVoltage(int* voltage);
    virtual HRESULT bSetTecVoltageMax(uint32_t value);
    virtual HRESULT bSetLightSource(uint16_t level);
    virtual HRESULT bFeedPipe(uint8_t pipe);
    virtual HRESULT bReadPipe(uint8_t pipe, void* buffer, uint32_t length, const RunFlag* run);
    virtual HRESULT bWritePipe(uint8_t pipe, const void* buffer, uint32_t length);
    virtual HRESULT bWriteUart(const uint8_t* data, uint32_t length);
    virtual HRESULT bReadUart(uint8_t* buffer, uint32_t length);
    virtual HRESULT bST4PlusGuide(uint8_t direction, uint32_t ms);
    virtual int bST4PlusGuideState(); // 0
    virtual HRESULT bSetFocusPos(int32_t position);
    virtual HRESULT bGetTecVoltageMax(int* value);
    virtual uint16_t bGetFocusPos(); // 0
    virtual HRESULT bGetDigitalGain(uint16_t* gain);
    virtual HRESULT bSetDigitalGain(uint16_t gain);
    virtual HRESULT bSetHdrKB(uint16_t k, uint16_t b);
    virtual HRESULT bSetHdrThreshold(uint16_t threshold);
    virtual HRESULT bSetHdrGain(uint16_t high, uint16_t low);
    virtual HRESULT bSetAdOffset(int16_t offset);
    virtual HRESULT bWriteDefect(uint32_t length, const uint8_t* record);
    virtual HRESULT bReadDefectBlock(uint32_t length, uint8_t* buffer);
    virtual HRESULT bSetOverclock(uint8_t level);
    virtual HRESULT bSetBitRange(uint8_t range);
    virtual HRESULT bSetModeSeqTimestamp(uint8_t mode);
    virtual uint8_t GetMaxOverclock(); // 0
    virtual HRESULT bResetSensor();
    // 0 resets the sequence counter, 1 the time stamp, 2 both.
    virtual HRESULT bResetSeqTimestamp(uint32_t what);
    virtual void GetPixelFormats(PixelFormatList& out);            // empty
    virtual void GetEpf(uint8_t resolution, PixelFormatList& out); // empty
    virtual HRESULT bSetMotorNumber(uint32_t count);
    virtual HRESULT bSetMotorPos(unsigned index, int32_t position);
    virtual HRESULT bSetSelfTrigger(const SelfTrigger* record);
    virtual HRESULT bSetXY(int32_t x, int32_t y);
    virtual HRESULT bResetDefect();
    virtual HRESULT bSetLowPower(uint8_t on);
    virtual HRESULT bWriteReg(uint16_t address, uint16_t value);
    virtual HRESULT bReadReg(uint16_t address, uint16_t* value);
    virtual HRESULT bSetDefectHW(uint8_t on);
    virtual HRESULT bSetReadoutMode(uint8_t mode);
    virtual HRESULT bSetTaillight(uint8_t on);
    virtual HRESULT bSetRoiMode(uint8_t mode);
    virtual HRESULT bGetRoiMode(uint8_t* mode);
    virtual HRESULT bSetFpncHw(uint8_t on);
    virtual HRESULT ReadInfoField(const char* name, void* out, uint32_t arg);
    virtual HRESULT bWritePtr(const char* name, const void* data, uint32_t value);
    virtual HRESULT bSetCDS(uint8_t mode);
    virtual HRESULT bSetZeroOffset(uint8_t on);
    virtual HRESULT bSetTriggerCancelMode(uint8_t mode);
    virtual HRESULT bSetMechanicalShutter(uint8_t mode);
    virtual uint32_t GetLineTime();   // 0
    virtual uint32_t GetLineLength(); // 0
    virtual HRESULT bSetLineLength(uint32_t length);
    virtual HRESULT bGetOpenErrorCode(int* code);
    virtual uint32_t GetRealExpoTime(uint32_t us); // us unchanged
    virtual void GetBinValues(NameList& out);      // empty
    virtual void GetBinMethods(NameList& out);     // empty
    virtual HRESULT bApplyHwBin(bool valueChanged, bool methodChanged);
    virtual HRESULT bSetTimedTriggerNum(uint32_t number);
    virtual HRESULT bSetTimedTrigger(unsigned index, const DateTimeNs* when);
    virtual void GetLaneList(LaneList& out); // empty
    virtual HRESULT bSetLane(uint8_t lane);
    virtual HRESULT bSetVoltageBias(uint16_t bias);
    virtual uint32_t GetReadTime();       // 0xFFFFFFFF: no value
    virtual uint32_t GetAllExpoTime();    // 0xFFFFFFFF
    virtual uint32_t GetCameraPeriod();   // 0xFFFFFFFF
    virtual uint32_t GetGps();            // 0
    virtual uint32_t GetFrameBufferNum(); // 0
    virtual HRESULT bSetScanDirection(uint8_t direction);
    virtual HRESULT bGetScanDirection(uint8_t* direction);
    virtual HRESULT bSetBlacklevelAuto(uint8_t on);
    virtual uint32_t GetUserSetNum(); // 0
    virtual HRESULT bGetUserSet(int* value);
    virtual HRESULT bSetUserSet(int value);
    virtual HRESULT bSetAntiBlooming(uint8_t level);
    virtual HRESULT bSetDynamicDefect(uint8_t t1, uint8_t t2);
    virtual HRESULT bSetAEMode(uint8_t mode);
    virtual HRESULT bSetAETarget(uint16_t target);
    virtual HRESULT bSetAEPolicy(uint8_t policy);
    virtual HRESULT bSetAETimeRange(uint32_t minUs, uint32_t maxUs);
    virtual HRESULT bSetAEGainRange(uint16_t minGain, uint16_t maxGain);
    virtual HRESULT bSetAEThreshold(uint8_t threshold);
    virtual HRESULT bSetAEPeak(uint8_t peak);
    virtual HRESULT bSetAEDamp(uint16_t a, uint16_t b);
    virtual HRESULT bSetAEOverThreshold(uint16_t threshold);
    virtual HRESULT bSetAEOverPolicy(uint16_t policy);
    virtual HRESULT bSetHz(uint8_t hz);
    virtual HRESULT bSetScanType(uint8_t type);
    virtual HRESULT bSetOperationMode(uint8_t mode);
    virtual HRESULT bSetTDITriggerMode(uint8_t mode);
    virtual HRESULT bSetTDIStage(uint16_t stage);
    virtual HRESULT bSetFrameInterval(uint32_t interval);
    virtual HRESULT bGetFanSpeed(int* speed);
    virtual HRESULT bSpare3();
    virtual HRESULT bGetEnumValues(const char* name, unsigned* count, int* values, const char** names);
    virtual HRESULT bPutFrameGrabberInt(const char* name, int64_t value);
    virtual HRESULT bGetFrameGrabberInt(const char* name, int64_t* value);
    virtual HRESULT bPutFrameGrabberStr(const char* name, const char* value);
    virtual HRESULT bGetFrameGrabberStr(const char* name, char* value, unsigned size);
    virtual HRESULT bSetGainMode(uint8_t mode);

    // State shared with the device core, the pipeline controller and the model classes.
    // Set from the caller's thread while the grab thread reads them.
    std::atomic<uint8_t> m_triggerMode{0};   // 0 video, 1 software, 2 external; frame waits have no time-out
    std::atomic<uint8_t> m_triggerSource{0}; // cached by I/O type 14
    uint8_t m_triggerMix = 0;
    uint8_t m_gainMode = 0;    // 3 = HDR conversion gain
    uint8_t m_scanType = 0;    // 0 area, 1 line
    uint8_t m_formatCode = 0;  // transport format code
    uint8_t m_digitalBin = 1;  // low nibble factor (1 = off), high nibble method
    uint8_t m_hwBinValue = 0;  // hardware bin value index
    uint8_t m_hwBinMethod = 0; // hardware bin method index
    uint8_t m_binX = 1;        // horizontal and vertical bin factors, 1 = none
    uint8_t m_binY = 1;
    uint8_t m_windowMode = 0;
    uint8_t m_roiValid = 0;
    uint8_t m_roiPending = 0;                   // the window is rewritten at the next start
    uint8_t m_realtime = 0;                     // frame-memory real-time mode
    std::atomic<uint32_t> m_noPacketTimeout{0}; // ms, 0 = none; set by callers while the grab thread waits
    HRESULT m_openResult = ZECAM_E_UNEXPECTED;  // 0x8000FFFF until the device core has opened us
    CamRect m_roi;                              // the region last programmed
    // The window the camera reads out, which its frames hold (all zero: the full frame). A USB camera
    // reads out the region it was last programmed with: it sends only the region's samples.
    CamRect m_readout;
    CamRect m_requestedRoi;
    CamRect m_adjustedRoi;
    uint32_t m_exposurePreDelay = 0;
    uint32_t m_exposurePostDelay = 0;
    uint32_t m_linePreDelay = 0;
    uint32_t m_linePostDelay = 0;
    uint64_t m_coreWord[2] = {0, 0}; // two words of the device core, cleared by CloseUSB
    EventSink m_eventSink;
    // The device core's no-frame time-out in ms (0: none), for a transport that assembles its frames
    // itself and so must tell of a stream that delivers nothing.
    std::function<uint32_t()> m_noFrameTimeoutMs;
    uint8_t* m_resIndex = nullptr; // the owning model object's current resolution index
    const Model* m_model = nullptr;
    Implcfg* m_cfg = nullptr;
    // The three owned lists: the extra ROIs and the grid's column x-ranges and row y-ranges.
    std::vector<CamRect> m_roiList;
    std::vector<CamRect> m_gridColumns;
    std::vector<CamRect> m_gridRows;

protected:
    uint64_t ModelFlags() const;
};

} // namespace zecam
