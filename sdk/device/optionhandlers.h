// The option handlers: the setters of the device object that have a function of their own. Each takes
// the device object and a value (the indexed ones an index first), checks that the camera has the
// feature and that the value is in range, stores it where it lives, writes its saved-settings key, sends
// it to the camera while live and, where the buffers or the pipeline depend on it, stops and restarts
// streaming. Each logs under its own name. The option dispatch (BaseImpl::put_Option) reaches them by
// option id; the integer features by name call the same functions.
//
// Status: 0 applied, 1 unchanged (or stored while not live), 0x80004001 feature missing, 0x80070057 bad
// value, 0x8000ffff refused in this state, 0x8001010e called from one of the device's own threads.
#pragma once

#include <zecam.h>

#include <cstdint>

namespace zecam {

class BaseImpl;

namespace options {

// Restarting handlers.
HRESULT putTriggerMode(BaseImpl& d, int value);
HRESULT putPixelFormat(BaseImpl& d, int value);
HRESULT putBitdepth(BaseImpl& d, int value);
HRESULT putDigitalBinning(BaseImpl& d, int value);
HRESULT putByteOrder(BaseImpl& d, int value);
HRESULT putRotate(BaseImpl& d, int value);
HRESULT putDeviceScanType(BaseImpl& d, int value);

// Processing handlers (no camera call).
HRESULT putThreadPriority(BaseImpl& d, int value);
HRESULT putRaw(BaseImpl& d, int value);
HRESULT putRGB(BaseImpl& d, int value);
HRESULT putColormatix(BaseImpl& d, int value);
HRESULT putWbGain(BaseImpl& d, int value);
HRESULT putDemosaic(BaseImpl& d, int value);
HRESULT putDemosaicVideo(BaseImpl& d, int value);
HRESULT putDemosaicStill(BaseImpl& d, int value);
HRESULT putMultithread(BaseImpl& d, int value);
HRESULT putUpsideDown(BaseImpl& d, int value);
HRESULT putToneMapping(BaseImpl& d, int value);
HRESULT putFrontDequeLength(BaseImpl& d, int value);
HRESULT putBackDequeLength(BaseImpl& d, int value);

// Camera-side handlers.
HRESULT IspEnable(BaseImpl& d, int value);
HRESULT putHeartbeat(BaseImpl& d, int value);
HRESULT putEventHardware(BaseImpl& d, unsigned type, int value);
HRESULT putDumpCfg(BaseImpl& d, int value);
HRESULT putLowNoise(BaseImpl& d, int value);
HRESULT putHighFullwhell(BaseImpl& d, int value);
HRESULT putLowPowerConsumption(BaseImpl& d, int value);
HRESULT putReadoutMode(BaseImpl& d, int value);
HRESULT putTriggerCancelMode(BaseImpl& d, int value);
HRESULT putMechanicalShutter(BaseImpl& d, int value);
HRESULT putDenoise(BaseImpl& d, int value);
HRESULT putHeat(BaseImpl& d, int value);
HRESULT putLightSource(BaseImpl& d, int value);
HRESULT putSequencerNumber(BaseImpl& d, int value);
HRESULT putSequencerExposureTime(BaseImpl& d, unsigned index, int value);
HRESULT putSequencerGain(BaseImpl& d, unsigned index, int value);
HRESULT putDdrDepth(BaseImpl& d, int value);
HRESULT putTecVoltageMax(BaseImpl& d, int value);
HRESULT putHdrKB(BaseImpl& d, int value);
HRESULT putHdrThreshold(BaseImpl& d, int value);
HRESULT putOverClock(BaseImpl& d, int value);
HRESULT putBitRange(BaseImpl& d, int value);
HRESULT putModeSeqTimestamp(BaseImpl& d, int value);
HRESULT putTimedTriggerNum(BaseImpl& d, int value);
HRESULT putTaillight(BaseImpl& d, int value);
HRESULT putLensState(BaseImpl& d, int value);
HRESULT putCDS(BaseImpl& d, int value);
HRESULT putZeroOffset(BaseImpl& d, int value);
HRESULT putVoltageBias(BaseImpl& d, int value);
HRESULT putLineLength(BaseImpl& d, int value);
HRESULT putBlackLevelAutoAdjust(BaseImpl& d, int value);
HRESULT putAntiBlooming(BaseImpl& d, int value);
HRESULT putGigeTimeout(BaseImpl& d, int value);
HRESULT putGvcpTimeout(BaseImpl& d, int value);
HRESULT putGvcpRetry(BaseImpl& d, int value);
HRESULT putGvspWaitPercent(BaseImpl& d, int value);
HRESULT putUsmSelect(BaseImpl& d, int value);
HRESULT putOperationMode(BaseImpl& d, int value);
HRESULT putTDITriggerMode(BaseImpl& d, int value);
HRESULT putTDIStage(BaseImpl& d, int value);
HRESULT putFrameInterval(BaseImpl& d, int value);
HRESULT putConversionGain(BaseImpl& d, int value);
HRESULT putBlackLevel(BaseImpl& d, int value);
HRESULT putBlacklevelInternal(BaseImpl& d, int value);
HRESULT putBandwidth(BaseImpl& d, int value);
HRESULT putPreciseFramerate(BaseImpl& d, int value);
HRESULT putReload(BaseImpl& d, int value);
HRESULT putAEPolicy(BaseImpl& d, int value);
HRESULT putAEOverPolicy(BaseImpl& d, int value);

// Readers shared with the integer features by name.
HRESULT getSequencerGain(BaseImpl& d, unsigned index, int* value);
// A TEC voltage reading above the model's maximum TEC voltage is implausible; the last good reading
// stands in for a missing or implausible one for kTecVoltageStaleMs. now is the steady clock in ms.
HRESULT getTecVoltage(BaseImpl& d, int* value, uint32_t now);
HRESULT getTecVoltage(BaseImpl& d, int* value);
constexpr uint32_t kTecVoltageStaleMs = 2000;

// The black-level limit of the model's deepest raw output: 31 shifted left by (raw bits - 8).
uint32_t BlackLevelLimit(uint64_t modelFlags);

} // namespace options
} // namespace zecam
