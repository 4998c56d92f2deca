/*
 * Gives the transport root its default behaviour, so that a concrete transport overrides only the
 * operations its hardware has. The device object calls in through the virtual operations. Queries
 * get a neutral value or an empty list, some notifications do nothing, and the remaining commands
 * answer ZECAM_E_NOTIMPL through one macro. Answers that depend on the model go through
 * ModelFlags. The pure virtual operations have no default here, so a transport that lacks one
 * stays abstract.
 */
#include "usb/cam.h"

#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"

namespace zecam {

namespace {} // namespace

// Only the pointers are stored, so the three objects must outlive the transport. The resolution
// index is kept by address so that later changes by its owner are seen here. All three may be
// null: CUsb's default constructor passes them so.
Cam::Cam(uint8_t* resolutionIndex, const Model* model, Implcfg* configuration)
    : m_resIndex(resolutionIndex), m_model(model), m_cfg(configuration) {}

// The derived part is already gone when this body runs, so a transport has to end its session and
// release its handles in its own destructor, as CUsb does.
Cam::~Cam() {
    ZLOG_D("%s", "~Cam");
}

// Without a model the result is 0, so a test for a flag simply finds it missing and needs no null
// check of its own.
uint64_t Cam::ModelFlags() const {
    return m_model ? m_model->flag : 0;
}

// The ids come in neighbouring pairs, an odd one and the even one after it, such as 13 and 14. Odd
// types read and even types write, so both halves of a pair belong in the list together. CUsb
// accepts a further range and falls back to this list.
bool Cam::IsGlobalIoControl(unsigned ioType) {
    switch (ioType) {
    case 9:
    case 10:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 29:
    case 30:
    case 47:
    case 48:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
        return true;
    default:
        return false;
    }
}

// CUsb ORs its own bit into this answer, so a flag added here reaches the USB transports too.
uint64_t Cam::GetFeatureFlags() {
    return (ModelFlags() & ZECAM_MODEL_CG_MCG) ? kFeatDefectHw : 0;
}

bool Cam::bHoldsFrames() {
    return false;
}
// Success rather than ZECAM_E_NOTIMPL: having no work to do after the first open is not a failure.
HRESULT Cam::PostFirstOpen() {
    return ZECAM_S_OK;
}
void Cam::bClose() {}
// ZECAM_S_FALSE is 1 and passes a test for hr < 0: nothing was started, yet no error is reported.
HRESULT Cam::bStartStream(FrontBuffer* const*, unsigned) {
    return ZECAM_S_FALSE;
}
HRESULT Cam::bInterruptGrab(bool) {
    return ZECAM_S_OK;
}
HRESULT Cam::bFirstPush() {
    return ZECAM_S_FALSE;
}
void Cam::bSetBitDepth(int) {}
void Cam::bSetPixelFormat(uint8_t) {}
void Cam::bTriggerMode(uint8_t) {}
uint32_t Cam::GetMaxPreciseFrameRate() {
    return 0;
}
// With the default maximum of 0 this minimum lies above it, so the default range holds no rate at
// all.
uint32_t Cam::GetMinPreciseFrameRate() {
    return 1;
}
// Only the count is reset; the offsets keep whatever the caller's structure held. Entries at or
// beyond the count must not be read, which goes for the other list defaults below as well.
void Cam::GetIspOffset(IspOffsets& out) {
    out.count = 0;
}
void Cam::bSpare1(const CamRect&, uint32_t*) {}
uint16_t Cam::GetLevelRangeAlign() {
    return 4;
}
int Cam::bST4PlusGuideState() {
    return 0;
}
uint16_t Cam::bGetFocusPos() {
    return 0;
}
uint8_t Cam::GetMaxOverclock() {
    return 0;
}
void Cam::GetPixelFormats(PixelFormatList& out) {
    out.count = 0;
}
void Cam::GetEpf(uint8_t, PixelFormatList& out) {
    out.count = 0;
}
uint32_t Cam::GetLineTime() {
    return 0;
}
uint32_t Cam::GetLineLength() {
    return 0;
}
// A request of 10000 us is reported as 10000 us, so a transport whose hardware rounds the exposure
// has to override this to report the rounded time.
uint32_t Cam::GetRealExpoTime(uint32_t us) {
    return us;
}
void Cam::GetBinValues(NameList& out) {
    out.count = 0;
}
void Cam::GetBinMethods(NameList& out) {
    out.count = 0;
}
void Cam::GetLaneList(LaneList& out) {
    out.count = 0;
}
// All bits set, not 0, so that a missing value cannot be taken for a time of zero. Callers must
// test for it before calculating, since adding 1 would wrap to 0.
uint32_t Cam::GetReadTime() {
    return 0xFFFFFFFF;
}
uint32_t Cam::GetAllExpoTime() {
    return 0xFFFFFFFF;
}
uint32_t Cam::GetCameraPeriod() {
    return 0xFFFFFFFF;
}
uint32_t Cam::GetGps() {
    return 0;
}
uint32_t Cam::GetFrameBufferNum() {
    return 0;
}
uint32_t Cam::GetUserSetNum() {
    return 0;
}

// Everything else is not implemented until a transport overrides it.
#define ZECAM_CAM_NOTIMPL(name, ...)                                                                         \
    HRESULT Cam::name(__VA_ARGS__) {                                                                         \
        return ZECAM_E_NOTIMPL;                                                                              \
    }

// Each line defines one operation from its name and parameter types. The types must match the
// class declaration or the line does not compile; array parameters such as low[4] appear as
// pointers because the language adjusts them so. Output pointers are not written, so a caller must
// check the status before it uses a result. An operation without parameters leaves the list empty
// and still gets its parentheses from the macro.
ZECAM_CAM_NOTIMPL(bOpen, FrontBudgetFn, FrontCycleFn, FrameReadyFn, FramesHeldFn)
ZECAM_CAM_NOTIMPL(bRecycleFrames, FrontBuffer**, unsigned)
ZECAM_CAM_NOTIMPL(bSetExpoTime, uint32_t)
ZECAM_CAM_NOTIMPL(bSetExpoGain, uint16_t)
ZECAM_CAM_NOTIMPL(bSetExpoBoth, uint32_t, uint16_t)
ZECAM_CAM_NOTIMPL(bSetSpeed, uint16_t)
ZECAM_CAM_NOTIMPL(bTrigger, uint16_t)
ZECAM_CAM_NOTIMPL(bWriteRoi, const CamRect&)
ZECAM_CAM_NOTIMPL(bWriteRoiN, const CamRect*, unsigned, const CamRect&)
ZECAM_CAM_NOTIMPL(bCheckRoiN, CamRect&, const CamRect*, unsigned)
ZECAM_CAM_NOTIMPL(bRwcFlash, uint32_t, uint32_t, uint32_t, uint8_t*)
ZECAM_CAM_NOTIMPL(bSetBinSkip, uint32_t)
ZECAM_CAM_NOTIMPL(bSetHeat, uint16_t)
ZECAM_CAM_NOTIMPL(bSetTEC, int)
ZECAM_CAM_NOTIMPL(bSetTECTarget, int32_t)
ZECAM_CAM_NOTIMPL(bSetFan, uint16_t)
ZECAM_CAM_NOTIMPL(bSetCG, uint8_t)
ZECAM_CAM_NOTIMPL(bSetBlackLevel, uint16_t)
ZECAM_CAM_NOTIMPL(bGetTemperature, int16_t*)
ZECAM_CAM_NOTIMPL(bSetLowNoise, uint8_t)
ZECAM_CAM_NOTIMPL(bSetHighFullwell, uint8_t)
ZECAM_CAM_NOTIMPL(bSetPreciseFrameRate, uint32_t)
ZECAM_CAM_NOTIMPL(bSetBandwidth, uint8_t, bool)
ZECAM_CAM_NOTIMPL(bSetUsm, uint16_t, uint8_t, uint8_t)
ZECAM_CAM_NOTIMPL(bSetDenoise, uint8_t)
ZECAM_CAM_NOTIMPL(bReload, int)
ZECAM_CAM_NOTIMPL(bSetAePercent, uint8_t)
ZECAM_CAM_NOTIMPL(bSetAntiShutter, uint8_t)
ZECAM_CAM_NOTIMPL(bSetExposurePostDelay, uint32_t)
ZECAM_CAM_NOTIMPL(bSetExposurePreDelay, uint32_t)
ZECAM_CAM_NOTIMPL(bSetLinePostDelay, uint32_t)
ZECAM_CAM_NOTIMPL(bSetLinePreDelay, uint32_t)
ZECAM_CAM_NOTIMPL(bGetPower, int*)
ZECAM_CAM_NOTIMPL(bSetGlobalReset, uint8_t)
ZECAM_CAM_NOTIMPL(bGetSequencerMode, uint8_t*)
ZECAM_CAM_NOTIMPL(bSetSequencerMode, bool)
ZECAM_CAM_NOTIMPL(bSetSequencerExpoTime, unsigned, uint32_t)
ZECAM_CAM_NOTIMPL(bSetSequencerExpoGain, unsigned, uint16_t)
ZECAM_CAM_NOTIMPL(bGetHeartbeat, int*)
ZECAM_CAM_NOTIMPL(bSetHeartbeat, uint32_t)
ZECAM_CAM_NOTIMPL(bEnableLevelRange, bool)
ZECAM_CAM_NOTIMPL(bWriteLevelRange, uint16_t, const CamRect*, const uint16_t*, const uint16_t*)
ZECAM_CAM_NOTIMPL(bGetChamberHT, uint16_t*)
ZECAM_CAM_NOTIMPL(bGetEnvironmentHT, uint16_t*)
ZECAM_CAM_NOTIMPL(bGetTecVoltage, int*)
ZECAM_CAM_NOTIMPL(bSetTecVoltageMax, uint32_t)
ZECAM_CAM_NOTIMPL(bSetLightSource, uint16_t)
ZECAM_CAM_NOTIMPL(bFeedPipe, uint8_t)
ZECAM_CAM_NOTIMPL(bReadPipe, uint8_t, void*, uint32_t, const RunFlag*)
ZECAM_CAM_NOTIMPL(bWritePipe, uint8_t, const void*, uint32_t)
ZECAM_CAM_NOTIMPL(bWriteUart, const uint8_t*, uint32_t)
ZECAM_CAM_NOTIMPL(bReadUart, uint8_t*, uint32_t)
ZECAM_CAM_NOTIMPL(bST4PlusGuide, uint8_t, uint32_t)
ZECAM_CAM_NOTIMPL(bSetFocusPos, int32_t)
ZECAM_CAM_NOTIMPL(bGetTecVoltageMax, int*)
ZECAM_CAM_NOTIMPL(bGetDigitalGain, uint16_t*)
ZECAM_CAM_NOTIMPL(bSetDigitalGain, uint16_t)
ZECAM_CAM_NOTIMPL(bSetHdrKB, uint16_t, uint16_t)
ZECAM_CAM_NOTIMPL(bSetHdrThreshold, uint16_t)
ZECAM_CAM_NOTIMPL(bSetHdrGain, uint16_t, uint16_t)
ZECAM_CAM_NOTIMPL(bSetAdOffset, int16_t)
ZECAM_CAM_NOTIMPL(bWriteDefect, uint32_t, const uint8_t*)
ZECAM_CAM_NOTIMPL(bReadDefectBlock, uint32_t, uint8_t*)
ZECAM_CAM_NOTIMPL(bSetOverclock, uint8_t)
ZECAM_CAM_NOTIMPL(bSetBitRange, uint8_t)
ZECAM_CAM_NOTIMPL(bSetModeSeqTimestamp, uint8_t)
ZECAM_CAM_NOTIMPL(bResetSensor)
ZECAM_CAM_NOTIMPL(bResetSeqTimestamp, uint32_t)
ZECAM_CAM_NOTIMPL(bSetMotorNumber, uint32_t)
ZECAM_CAM_NOTIMPL(bSetMotorPos, unsigned, int32_t)
ZECAM_CAM_NOTIMPL(bSetSelfTrigger, const SelfTrigger*)
ZECAM_CAM_NOTIMPL(bSetXY, int32_t, int32_t)
ZECAM_CAM_NOTIMPL(bResetDefect)
ZECAM_CAM_NOTIMPL(bSetLowPower, uint8_t)
ZECAM_CAM_NOTIMPL(bWriteReg, uint16_t, uint16_t)
ZECAM_CAM_NOTIMPL(bReadReg, uint16_t, uint16_t*)
ZECAM_CAM_NOTIMPL(bSetDefectHW, uint8_t)
ZECAM_CAM_NOTIMPL(bSetReadoutMode, uint8_t)
ZECAM_CAM_NOTIMPL(bSetTaillight, uint8_t)
ZECAM_CAM_NOTIMPL(bSetRoiMode, uint8_t)
ZECAM_CAM_NOTIMPL(bGetRoiMode, uint8_t*)
ZECAM_CAM_NOTIMPL(bSetFpncHw, uint8_t)
ZECAM_CAM_NOTIMPL(ReadInfoField, const char*, void*, uint32_t)
ZECAM_CAM_NOTIMPL(bWritePtr, const char*, const void*, uint32_t)
ZECAM_CAM_NOTIMPL(bSetCDS, uint8_t)
ZECAM_CAM_NOTIMPL(bSetZeroOffset, uint8_t)
ZECAM_CAM_NOTIMPL(bSetTriggerCancelMode, uint8_t)
ZECAM_CAM_NOTIMPL(bSetMechanicalShutter, uint8_t)
ZECAM_CAM_NOTIMPL(bSetLineLength, uint32_t)
ZECAM_CAM_NOTIMPL(bGetOpenErrorCode, int*)
ZECAM_CAM_NOTIMPL(bApplyHwBin, bool, bool)
ZECAM_CAM_NOTIMPL(bSetTimedTriggerNum, uint32_t)
ZECAM_CAM_NOTIMPL(bSetTimedTrigger, unsigned, const DateTimeNs*)
ZECAM_CAM_NOTIMPL(bSetLane, uint8_t)
ZECAM_CAM_NOTIMPL(bSetVoltageBias, uint16_t)
ZECAM_CAM_NOTIMPL(bSetScanDirection, uint8_t)
ZECAM_CAM_NOTIMPL(bGetScanDirection, uint8_t*)
ZECAM_CAM_NOTIMPL(bSetBlacklevelAuto, uint8_t)
ZECAM_CAM_NOTIMPL(bGetUserSet, int*)
ZECAM_CAM_NOTIMPL(bSetUserSet, int)
ZECAM_CAM_NOTIMPL(bSetAntiBlooming, uint8_t)
ZECAM_CAM_NOTIMPL(bSetDynamicDefect, uint8_t, uint8_t)
ZECAM_CAM_NOTIMPL(bSetAEMode, uint8_t)
ZECAM_CAM_NOTIMPL(bSetAETarget, uint16_t)
ZECAM_CAM_NOTIMPL(bSetAEPolicy, uint8_t)
ZECAM_CAM_NOTIMPL(bSetAETimeRange, uint32_t, uint32_t)
ZECAM_CAM_NOTIMPL(bSetAEGainRange, uint16_t, uint16_t)
ZECAM_CAM_NOTIMPL(bSetAEThreshold, uint8_t)
ZECAM_CAM_NOTIMPL(bSetAEPeak, uint8_t)
ZECAM_CAM_NOTIMPL(bSetAEDamp, uint16_t, uint16_t)
ZECAM_CAM_NOTIMPL(bSetAEOverThreshold, uint16_t)
ZECAM_CAM_NOTIMPL(bSetAEOverPolicy, uint16_t)
ZECAM_CAM_NOTIMPL(bSetHz, uint8_t)
ZECAM_CAM_NOTIMPL(bSetScanType, uint8_t)
ZECAM_CAM_NOTIMPL(bSetOperationMode, uint8_t)
ZECAM_CAM_NOTIMPL(bSetTDITriggerMode, uint8_t)
ZECAM_CAM_NOTIMPL(bSetTDIStage, uint16_t)
ZECAM_CAM_NOTIMPL(bSetFrameInterval, uint32_t)
ZECAM_CAM_NOTIMPL(bGetFanSpeed, int*)
ZECAM_CAM_NOTIMPL(bSpare3)
ZECAM_CAM_NOTIMPL(bGetEnumValues, const char*, unsigned*, int*, const char**)
ZECAM_CAM_NOTIMPL(bPutFrameGrabberInt, const char*, int64_t)
ZECAM_CAM_NOTIMPL(bGetFrameGrabberInt, const char*, int64_t*)
ZECAM_CAM_NOTIMPL(bPutFrameGrabberStr, const char*, const char*)
ZECAM_CAM_NOTIMPL(bGetFrameGrabberStr, const char*, char*, unsigned)
ZECAM_CAM_NOTIMPL(bSetGainMode, uint8_t)

#undef ZECAM_CAM_NOTIMPL

} // namespace zecam
