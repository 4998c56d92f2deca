// GImpl: the transport of a network camera, the part that CUsb plays for a USB camera. It opens and
// closes the camera's session through its GCam, forwards the camera's events to the device object,
// and answers the device object's camera operations. ImplG: the device object of a network camera
// (BaseImpl first, then GImpl). new_gcam builds one for a discovered camera.
#pragma once

#include "device/baseimpl.h"
#include "net/gcam.h"
#include "net/geng.h"
#include "pipeline/plbase.h"
#include "usb/cam.h"
#include "usb/cio.h"

#include <memory>
#include <mutex>

namespace zecam {

struct FrameInfo;

// Fills info from the trailer of a frame of length bytes at data by the description's frame-information
// layout: an item lies offset bytes before the end; items that do not lie wholly inside the frame are
// skipped. The time stamp is divided by tsclock when that is positive.
void GFillFrameInfo(const GCamDesc& desc, const uint8_t* data, uint32_t length, FrameInfo& info);

class GImpl : public Cam, public PlBase, public CIo, private GEngHost {
public:
    GImpl(const Model* model, Implcfg* configuration, std::shared_ptr<GCam> cam);
    ~GImpl() override;

    GCam* gcam() const { return m_gcam.get(); }

    // The transport feature bits, from the description (its parameter list, flags2 and I/O byte).
    uint64_t GetFeatureFlags() override;
    bool IsOpen() override;
    HRESULT bOpen(FrontBudgetFn budget, FrontCycleFn cycle, FrameReadyFn ready, FramesHeldFn held) override;
    void bClose() override;

    // count 0 stops: 0 when a stream ran, 1 when none did. Otherwise starts the stream engine: 1
    // (also when it already runs) or a failure status.
    HRESULT bStartStream(FrontBuffer* const* buffers, unsigned count) override;
    HRESULT bRecycleFrames(FrontBuffer** list, unsigned count) override;
    HRESULT bInterruptGrab(bool enter) override;

    // The I/O, sequencer, climate, cooler-voltage, defect-table and GPS operations (gimplcontrol.cpp).
    // The device-wide I/O types of a network camera: those of every camera and the strobe and
    // user-output group 33 to 40.
    bool IsGlobalIoControl(unsigned ioType) override;
    // True: the stream engine keeps up to four frame buffers of the device object while it assembles.
    bool bHoldsFrames() override;
    HRESULT bGetSequencerMode(uint8_t* mode) override;
    HRESULT bSetSequencerMode(bool on) override;
    HRESULT bSetSequencerExpoTime(unsigned index, uint32_t us) override;
    HRESULT bSetSequencerExpoGain(unsigned index, uint16_t gain) override;
    HRESULT bSetModeSeqTimestamp(uint8_t mode) override;
    HRESULT bResetSeqTimestamp(uint32_t what) override;
    // Temperature and humidity of the chamber and of the environment, as the camera notified them.
    HRESULT bGetChamberHT(uint16_t value[2]) override;
    HRESULT bGetEnvironmentHT(uint16_t value[2]) override;
    // The cooler voltage the camera notified: 0 while none came (or a negative one).
    HRESULT bGetTecVoltage(int* voltage) override;
    HRESULT bSetTecVoltageMax(uint32_t value) override;
    // The defect table at EEPROM address 0, on cameras without a flash zone for it.
    HRESULT bWriteDefect(uint32_t length, const uint8_t* record) override;
    HRESULT bReadDefectBlock(uint32_t length, uint8_t* buffer) override;
    // The camera's GPS state word: 0 without a GPS (parameter and frame-information item),
    // 0xFFFFFFFF when it cannot be read.
    uint32_t GetGps() override;

    // The parameter map: each camera operation as a parameter command of the camera. Operations on
    // a parameter the description does not list answer ZECAM_E_NOTIMPL without traffic.

    // Frame geometry and timing (gimplframe.cpp): the multi-ROI layout, bin or skip, low-noise readout,
    // the precise frame rate and bandwidth from the resolution's timing data, the delays, overclock and
    // bit range, the line time and length, and the lists the description gives (pixel formats, formats
    // per resolution, bin values and methods, lanes).
    HRESULT bCheckRoiN(CamRect& real, const CamRect* list, unsigned count) override;
    HRESULT bSetBinSkip(uint32_t bin) override;
    HRESULT bSetLowNoise(uint8_t on) override;
    uint32_t GetMaxPreciseFrameRate() override;
    uint32_t GetMinPreciseFrameRate() override;
    HRESULT bSetPreciseFrameRate(uint32_t rate) override;
    HRESULT bSetBandwidth(uint8_t percent, bool precise) override;
    HRESULT bSetExposurePostDelay(uint32_t value) override;
    HRESULT bSetExposurePreDelay(uint32_t value) override;
    HRESULT bSetLinePostDelay(uint32_t value) override;
    HRESULT bSetLinePreDelay(uint32_t value) override;
    HRESULT bSetOverclock(uint8_t level) override;
    uint8_t GetMaxOverclock() override;
    HRESULT bSetBitRange(uint8_t range) override;
    void GetPixelFormats(PixelFormatList& out) override;
    void GetEpf(uint8_t resolution, PixelFormatList& out) override;
    uint32_t GetLineTime() override;
    uint32_t GetLineLength() override;
    HRESULT bSetLineLength(uint32_t length) override;
    void GetBinValues(NameList& out) override;
    void GetBinMethods(NameList& out) override;
    HRESULT bApplyHwBin(bool valueChanged, bool methodChanged) override;
    void GetLaneList(LaneList& out) override;

    HRESULT bDeviceReset() override;
    HRESULT bIspEn(bool on) override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetExpoBoth(uint32_t us, uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bFirstPush() override;
    void bTriggerMode(uint8_t previousMode) override;
    HRESULT bTrigger(uint16_t count) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    HRESULT bWriteRoi(const CamRect& roi) override;
    HRESULT bSetLEDState(uint16_t index, uint16_t state, uint16_t period) override;
    int GetEEPROMSize() override;
    HRESULT bSetHeat(uint16_t level) override;
    HRESULT bSetTEC(int on) override;
    HRESULT bSetTECTarget(int32_t target) override;
    HRESULT bSetFan(uint16_t level) override;
    HRESULT bSetCG(uint8_t cg) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bGetTemperature(int16_t* temperature) override;
    HRESULT bIspSetWB(const int32_t gains[3]) override;
    HRESULT bIspSetBB(const uint16_t levels[3]) override;
    HRESULT bIspSetMatrix(const double matrix[9]) override;
    HRESULT bIspSetAWBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    HRESULT bIspSetAERect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    HRESULT bIspSetABBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    HRESULT bIspSetGamma(const void* table, int depth) override;
    HRESULT bPause(bool pause) override;
    HRESULT bFlush() override;
    HRESULT bSetDdrRealtime(uint8_t mode) override;
    HRESULT bSetSequencerNumber(uint32_t number) override;
    HRESULT bGetHwEvent(uint16_t event) override;
    HRESULT bSetHwEvent(uint16_t event, uint8_t enable) override;
    HRESULT bSetTestPattern(uint32_t pattern) override;
    HRESULT bSetLightSource(uint16_t level) override;
    void GetIspOffset(IspOffsets& out) override;
    HRESULT bSetLane(uint8_t laneValue) override; // a value of the lane list
    HRESULT bSetVoltageBias(uint16_t bias) override;
    HRESULT bSetAntiBlooming(uint8_t level) override;
    HRESULT bSetDynamicDefect(uint8_t t1, uint8_t t2) override;
    // The camera's own automatic exposure.
    HRESULT bSetAEMode(uint8_t mode) override;
    HRESULT bSetAETarget(uint16_t target) override;
    HRESULT bSetAEPolicy(uint8_t policy) override;
    HRESULT bSetAETimeRange(uint32_t minUs, uint32_t maxUs) override;
    HRESULT bSetAEGainRange(uint16_t minGain, uint16_t maxGain) override;
    HRESULT bSetAEThreshold(uint8_t threshold) override;
    HRESULT bSetAEPeak(uint8_t peak) override;
    HRESULT bSetAEDamp(uint16_t a, uint16_t b) override;
    HRESULT bSetAEOverThreshold(uint16_t threshold) override;
    HRESULT bSetAEOverPolicy(uint16_t policy) override;
    HRESULT bSetHz(uint8_t hz) override;
    HRESULT bSetGainMode(uint8_t mode) override;
    HRESULT bSetUsm(uint16_t strength, uint8_t radius, uint8_t threshold) override;
    HRESULT bSetDenoise(uint8_t level) override;
    HRESULT bSetAePercent(uint8_t percent) override;
    HRESULT bSetAntiShutter(uint8_t mode) override;
    HRESULT bSetGlobalReset(uint8_t on) override;
    // The HDR line: 0x37 (b) only after 0x36 (k) succeeded.
    HRESULT bSetHdrKB(uint16_t k, uint16_t b) override;
    HRESULT bSetHdrThreshold(uint16_t threshold) override;
    HRESULT bSetHdrGain(uint16_t high, uint16_t low) override;
    HRESULT bResetSensor() override;
    HRESULT bSetXY(int32_t x, int32_t y) override;
    // 0x42 carries 1 for a reset of the camera's defect table, 2 for on and 0 for off.
    HRESULT bResetDefect() override;
    HRESULT bSetDefectHW(uint8_t on) override;
    HRESULT bSetLowPower(uint8_t on) override;
    HRESULT bWriteReg(uint16_t address, uint16_t value) override;
    HRESULT bSetReadoutMode(uint8_t mode) override;
    HRESULT bSetTaillight(uint8_t on) override;
    HRESULT bSetCDS(uint8_t mode) override;
    HRESULT bSetTriggerCancelMode(uint8_t mode) override;
    HRESULT bSetMechanicalShutter(uint8_t mode) override;
    uint32_t GetFrameBufferNum() override;
    // Reads: the register by a get; the power and fan speed from the values the camera notified.
    HRESULT bReadReg(uint16_t address, uint16_t* value) override;
    HRESULT bGetPower(int* power) override;
    HRESULT bGetFanSpeed(int* rpm) override;
    HRESULT bGetOpenErrorCode(int* code) override;

    // Named reads and writes of the camera's identity, settings and by-id parameters.
    HRESULT ReadInfoField(const char* name, void* out, uint32_t size) override;
    HRESULT bWritePtr(const char* name, const void* data, uint32_t length) override;

    // EEPROM in 1024-byte blocks; flash by zone in 1024-byte pages; the defect table from the copy the
    // camera object keeps, else from flash zone 1, else from the EEPROM; the I/O lines by the read and
    // write tables of their types; the UART when the camera lists 0x206C.
    int bReadDefect(std::vector<uint8_t>& block) override;
    int bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override;
    int bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length) override;
    HRESULT bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer) override;
    HRESULT bIoControl(unsigned line, unsigned type, int out, int* in) override;
    // The pipeline side: the loaded defect table is kept in the camera object; the receive thread's
    // priority goes to a running engine too.
    void PutDefectData(const void* data, size_t length) override;
    void SetThreadPriority(int level) override;
    HRESULT bWriteUart(const uint8_t* data, uint32_t length) override;
    HRESULT bReadUart(uint8_t* buffer, uint32_t length) override;

protected:
    // The start sequence of the camera: the trigger settings, the on-board ISP, then the stream
    // switch. The first failure ends it with its status.
    HRESULT SensorStart();

private:
    bool listed(uint32_t id) const;
    HRESULT put1(uint32_t id, uint32_t value);
    HRESULT put2(uint32_t id, uint32_t a, uint32_t b, uint64_t extra = 0);
    // The wait percent of a stream: the transport's own, else 100 with a trigger, else 0 in real-time
    // mode 1, else the SDK setting.
    uint32_t streamWaitPercent() const;

    // GEngHost: the device object's frame buffers, behind the stream engine.
    int freeCount() override;
    bool take(GEngFrame& frame) override;
    void out(const GEngFrame& frame, uint32_t length, uint32_t extra, uint32_t fno) override;
    void event(uint32_t code) override;
    uint32_t noFrameMs() override;
    uint32_t framePeriodMs() override;
    bool framesHeld() override;

    std::shared_ptr<GCam> m_gcam;
    // The stream engine. Set and cleared on the caller's thread while the pipeline and receive threads
    // give buffers back through bRecycleFrames: those read it under m_engineMutex, and the engine is
    // taken out under it before it is destroyed (which joins the receive thread).
    std::unique_ptr<GEng1> m_engine;
    std::mutex m_engineMutex;
    void dropEngine();
    FrontBudgetFn m_budget;
    FrontCycleFn m_cycle;
    FrameReadyFn m_ready;
    FramesHeldFn m_held;
    uint32_t m_waitPercent = 0xFFFFFFFF; // not set
    bool m_opened = false;               // this object holds the camera's session
};

class ImplG final : public BaseImpl, public GImpl {
public:
    ImplG(const Model* model, Implcfg* configuration, std::shared_ptr<GCam> cam);

    HRESULT startSensor() override;
    void stopSensor() override;
};

// The device object of the discovered camera an id names (any form gige_find takes), opened; null
// without a manager or a matching camera. The object owns configuration's Implcfg.
BaseImpl* new_gcam(const char* id, const char* configuration);

} // namespace zecam
