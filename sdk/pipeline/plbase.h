// Module pipeline: camera-side control of the pipeline (PlBase, frame steps, exposure) and the glue
// that reads settings into the pipeline object. May include usb, pixel, settings, models/table and
// api/core.
//
// PlBase: the camera-side controller of the software image pipeline, one per open camera. It holds the
// camera's image settings that live outside the pipeline object, owns that object (a PipeLine8 or a
// PipeLine16, never both), holds the sinks through which the device core receives events and buffers,
// and reaches the camera through the transport (Cam, not owned). The USB model classes and the network
// camera derive from it and override its virtual operations.
//
// Threads: setters run on the callers' threads, the automatic-exposure push (fnExpoBoth) on the grab
// thread. The pipeline object's settings block and the tables built from it are read by the frame
// step on the pipeline thread and by the automatic-exposure step on the grab thread while the callers
// change them. settingsLock is two locks (SettingsLock): the frame step holds its frame part for one
// whole frame, the exposure step its ae part for one measurement and step, and every setter that reads
// or writes the block or rebuilds a table holds both. So a frame is processed with one consistent set of
// settings and a change lands between frames, while the grab thread never waits for a frame step (a
// 20-megapixel demosaic) to measure the next frame. It is the outermost lock: taken before the pipeline
// object's own locks (exposure, histogram, calibration), and never held while waiting for the pipeline
// thread (stop, restart). Recursive, because the frame step runs the caller's callbacks, which may call
// setters on the same thread.
// The last pushed exposure time and gain are shared by both sides and are atomic.
#pragma once

#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "pipeline/accessorycfg.h"
#include "pixel/pipeline.h"
#include "settings/preset.h"
#include "usb/cam.h"

#include <zecam.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zecam {

struct FrontBuffer;
struct Model;
class Implcfg;
// The device core's still buffer; PlBase only hands its pointer on (the still-buffer source and sink).
struct BackBuffer;

// The settings lock as two recursive mutexes, frame before ae. lock() takes both: what the setters and
// every other reader of the settings hold. A reader may hold one part alone, since every writer holds
// both: the frame step holds frame, the grab thread's automatic-exposure step holds ae (and nothing that
// runs a caller's code while it holds ae alone: a caller's setter would take frame after it).
struct SettingsLock {
    std::recursive_mutex frame;
    std::recursive_mutex ae;
    void lock() {
        frame.lock();
        ae.lock();
    }
    bool try_lock() {
        if (!frame.try_lock()) return false;
        if (ae.try_lock()) return true;
        frame.unlock();
        return false;
    }
    void unlock() {
        ae.unlock();
        frame.unlock();
    }
};

class PlBase : public Preset {
public:
    using EventSinkFn = std::function<void(unsigned code, int length, const unsigned char* data)>;
    using VoidSinkFn = std::function<void()>;
    using BackBufferSinkFn = std::function<BackBuffer*()>;
    using StillSinkFn = std::function<void(BackBuffer*)>;

    PlBase(const Model* model, Implcfg* cfg);
    virtual ~PlBase();
    PlBase(const PlBase&) = delete;
    PlBase& operator=(const PlBase&) = delete;

    // Virtual operations, in their fixed order (the destructor comes first).
    virtual HRESULT OpenUSB();                                   // 0x8000FFFF
    virtual HRESULT tSetSpeed(unsigned short speed, bool force); // exposure and speed
    // Reads one raw frame of FrameBytes bytes: > 0 a frame, 0 none this time, < 0 failure (-1 here).
    virtual int GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag);
    virtual void InitIsp() {}
    virtual bool Is2630() { return false; }
    virtual void SetLightFrequency(int) {}
    virtual void PutDefectData(const void*, size_t) {}
    virtual void GetFocusMotor(void* record32); // zeroes the 32-byte record
    virtual void SetThreadPriority(int level) { threadPriority.store(level); }
    virtual void SetReservedEeprom(int, int) {}
    virtual bool HasEepromDefect() { return true; }

    // Byte size of one raw frame of fb's format and ROI (else width x height), plus fb's trailer.
    unsigned FrameBytes(const FrontBuffer* fb, int width, int height) const;
    uint8_t DefaultPixelFormat() const;
    void LoadPresets();
    void DefectClear();

    // Exposure and speed.
    HRESULT SetBandwidthLoose(unsigned percent);
    void SetPrecise(unsigned value);
    HRESULT ExpoTime(bool force);
    HRESULT PSetExpoTime(unsigned us);
    HRESULT ExpoGain(unsigned short gain, bool force);
    HRESULT SetExpoTime(unsigned us);
    HRESULT SetExpoGain(unsigned short gain);
    HRESULT CallExpoBoth();
    HRESULT SetAutoExpoEnable(int mode);
    // A run of automatic exposure starts (again: AE switched on, a new target): the search afresh,
    // without a verdict until it has judged a frame (an earlier run's neither answers for it nor hides its
    // convergence event), and the first frame judged after the model's interval. Under the exposure lock.
    void restartAeRun(PipeLineBase& pl) const;
    // Automatic-exposure parameters (see aeparams.cpp): 0 applied, 1 (S_FALSE) already in force,
    // 0x80070057 out of range, 0x8000FFFF without a pipeline, or a hardware-AE callback's failure. The
    // target is 16..220 (kept in a byte: a wider value is refused, not cut); a percentage above 100 is
    // refused.
    HRESULT SetAutoExpoTarget(unsigned target);
    HRESULT SetAeThreshold(int threshold);
    HRESULT SetAeThldTrigger(int threshold);
    HRESULT SetExpoDamp(bool gain, unsigned short damp);
    HRESULT SetAePercent(unsigned percent);
    // The limits AE may use (time in microseconds, gain in percent). The maximum: time 0 means 350000,
    // above 5000000 refused; on a model with adjustable gain, gain 0 means 500, above 5000 refused, and
    // both must not lie below the minimum (0x80070057). The controller keeps the values and saves the
    // maximum ("AeMaxTime", "AeMaxGain") even without a pipeline (0x8000FFFF then); the pipeline takes
    // them within the camera's exposure and the model's gain range.
    HRESULT SetMaxAutoExpoTimeGain(uint32_t time, uint16_t gain);
    HRESULT SetMinAutoExpoTimeGain(uint32_t time, uint16_t gain);
    // All four limits at once: maxTime 0 means 350000, above 5000000 refused; with adjustable gain,
    // maxGain 0 means 500 and must lie in [100, 5000], minGain 0 means 100 and must not lie below 100,
    // and neither maximum below its minimum (0x80070057); without it only the times are kept. Saves the
    // maximum as SetMaxAutoExpoTimeGain does; 0x8000FFFF without a pipeline, after keeping the values.
    HRESULT SetAutoExpoRange(uint32_t maxTime, uint32_t minTime, uint16_t maxGain, uint16_t minGain);
    void fnExpoBoth(unsigned short gain, bool fromAeHw);

    // Image adjustment setters (see pladjust.cpp): 0 applied, 1 (S_FALSE) unchanged where noted,
    // 0x80070057 out of range (logged "%s: out of range, %d, [%d, %d]"), 0x8000FFFF without a pipeline
    // (after the argument check). Hue -180..180, saturation 0..255, brightness -255..255 (never 1);
    // contrast -255..255 and gamma 20..MaxGamma (1 when both are already in force).
    HRESULT SetHue(int hue);
    HRESULT SetSaturation(int saturation);
    HRESULT SetBrightness(int brightness);
    HRESULT SetContrast(int contrast);
    HRESULT SetGamma(int gamma);
    // Monochrome output (ignored on a monochrome model); the colour/monochrome sink is told either way.
    HRESULT SetMonochrome(uint8_t mono);
    // Defect-pixel correction: SetDefectEanble first switches a started camera's own correction (feature
    // 0x10000), then, like SetDefectSW, the software one.
    HRESULT SetDefectEanble(uint8_t on);
    HRESULT SetDefectSW(uint8_t on);
    HRESULT SetNegative(uint8_t on);
    // Continuous white balance: 0x80004001 on a monochrome model, 1 when unchanged.
    HRESULT PL_SetAwbContinuous(int value);
    // Anti-flicker mode 0..2 (0x80070057 above, even without a pipeline; 1 unchanged): a camera running
    // AE itself is told first (its failure returned, the value kept), then the exposure time is pushed
    // again with the new steps.
    HRESULT PL_SetLightFrquency(unsigned value);
    // One automatic level range from the published histograms: per channel the levels where the running
    // sums from either end come closest to 0.006, the widest range over the four channels (0..255 when
    // none is found). Nothing on a model that applies the level range itself.
    void CalcLevelRangeAuto();

    // Cooling (model flags 0x80 and 0x20000, else 0x80004001): stores the switch or the target (0.1
    // degree C, within the configured or model limits) and sends it when the transport is open (1 when
    // not). LockCooler waits (10 ms steps) until no other cooler access runs, then marks one.
    HRESULT SetTEC(unsigned on);
    HRESULT SetTECTarget(int target);
    void LockCooler();
    void UnlockCooler();
    // Camera feature setters: 0 or the transport's result when the camera was told, 1 (S_FALSE) when
    // nothing was sent (not streaming, or unchanged), 0x80070057 out of range, 0x80004001 when the model
    // lacks the function, 0x8000FFFF without a pipeline where one is needed. Values are stored (and
    // their keys saved) before the camera is told.
    HRESULT SetDenoise(uint8_t level);
    HRESULT SetAntiShutter(uint8_t value); // the pipeline takes 0 and 1; the camera any value
    // Packed strength (bits 0-15, at most 500), radius (16-23, 0 means 2, at most 10), threshold (24-31).
    HRESULT SetUSM(uint32_t packed);
    // Pushes the stored unsharp mask to the camera (UsmSelect 1 with camera sharpening) or the software.
    HRESULT SetUsm();
    HRESULT PL_SetCG(uint8_t value); // conversion gain, bits 0 and 1
    HRESULT SetGlobalReset(uint8_t value);
    HRESULT SetLane(uint8_t index); // index into the transport's lane list
    HRESULT SetTaillight(uint8_t on);
    // Told to the camera while streaming (the start sends them otherwise).
    HRESULT SetOverclock(uint8_t level);
    HRESULT SetBitRange(uint8_t range);
    HRESULT SetCDS(uint8_t mode);
    // Told to the camera at once.
    HRESULT SetAntiBlooming(uint8_t level);
    HRESULT SetVoltageBias(uint16_t bias);
    HRESULT SetBlacklevelAuto(uint8_t on);
    HRESULT SetHdrKB(uint16_t k, uint16_t b);
    HRESULT SetHdrThreshold(uint16_t threshold);
    // The exposure time kept for trigger mode (trigger true) or video mode, in microseconds; stored and
    // saved only (the caller applies it when the camera is in that mode).
    void SetModeExpoTime(bool trigger, uint32_t us);
    // The precise frame rate brought into the transport's range; 0 means the model's default percentage
    // of the maximum.
    uint32_t FixPrecise(uint32_t value) const;
    // Further pipeline-control setters (see plcontrol.cpp). Rotation of the current pipeline: 90, 180
    // or 270 degrees set the one rotation bit of the parameter block's flags, any other angle clears
    // them (nothing without a pipeline).
    void PL_SetRotate(uint32_t degrees);
    // Checks a trigger mode against the model and the transport: 0 with the mode to program (3, the
    // external trigger mixed with software triggers, becomes 2 with mix 1), 0x80070057 for a mode the
    // model cannot have, 0x80004001 for a trigger kind it lacks. A model without camera triggers takes
    // modes 0, 1 and 4 as a trigger made in software.
    HRESULT ValidateTriggerMode(uint32_t& mode, uint8_t& mix);
    // Tells the camera the number of lens motors; on success the motor-position list takes that size.
    HRESULT SetMotorNumber(uint32_t count);
    // Pseudo colour: start and end colour of the two-colour blend (0xBBGGRR, at most 0xFFFFFF) and the
    // selection (-1 blend, 0 off, 1..27 a stored colour map); 1 when already in force, 0x8000FFFF
    // without a pipeline, 0x80004001 for a grey output. A change rebuilds the palette.
    HRESULT SetPseudoStart(uint32_t rgb);
    HRESULT SetPseudoEnd(uint32_t rgb);
    HRESULT SetPseudoEnable(int selection);
    // Completes timed trigger index with its upper 32 bits (the lower half was stored before) and sends
    // the entry to the camera as a UTC date and time; 0x80070057 for an index beyond the list or a time
    // that cannot be broken down.
    HRESULT SetTimedTriggerHigh(uint32_t index, uint32_t high);
    // The camera's gain mode, stored in the transport and under "GainMode" before it is sent; 1 when the
    // transport is in that mode already.
    HRESULT SetGainMode(uint8_t mode);
    // The configuration block an accessory keeps at address 0 of its EEPROM (written by the accessory's
    // configuration writer); out is empty when there is none or it cannot be read.
    void LoadEEPROMCfg(EepromCfgBlock& out);

    // The mode-keyed settings: black balance per pixel format ("BBR%u", "BBG%u", "BBB%u"; mono "BBG%u"
    // only), and the ROI per resolution ("roi%u" ...) or per resolution and hardware bin ("roi%u%u%u"
    // ...): the arguments when the transport has an ROI smaller than the binned frame, else roi = -1.
    void SaveBlackBalance(const uint16_t levels[3], unsigned format);
    void SaveBlackBalance(const uint16_t levels[3], unsigned format, Implcfg& to) const;
    void SaveRoiCfg(int x, int y, int width, int height);
    // The transport has an ROI that is not all zero and smaller than the binned frame.
    bool RoiPresent() const;

    // Presets (see plpreset.cpp). SnapshotPreset fills a record from the current state. SavePreset: 0 or
    // the blob writer's result, -1 no pipeline, -2 empty name (or one that does not fit), -3 name in use.
    // GetPresetItem copies record index (-1: the factory record) brought into the current limits: 0, or
    // -1 without a pipeline or for an index with no record. ApplyPreset makes a record current.
    void SnapshotPreset(PresetItem& out);
    int SavePreset(const char* name);
    int GetPresetItem(int index, PresetItem& out);
    void ApplyPreset(const PresetItem& item);

    // The stored colour matrix (identity when off or empty) with each row scaled to sum 1, and its
    // application to the current pipeline and the camera's on-board processor (nothing while the stored
    // matrix is empty).
    void NormalisedColorMatrix(double out[9]) const;
    void SetColorMatrix();
    // Level range (mode taken as signed 16 bits). The levels are kept in bytes: a mode that takes levels
    // refuses one above 255 (0x80070057). Software models: mode 0 stores the levels (a channel
    // whose high is not above its low gets 0..255) and rebuilds the level tables, mode 1 runs
    // CalcLevelRangeAuto. Models that apply it themselves: 0 and -2 (all open) store and save the levels,
    // -1 only sends the rectangle, 1 (once) and 2 (continuous) hand the range to the camera; the
    // rectangle (binned pixels, non-empty, inside the frame) is checked and kept; a camera that is not
    // streaming gives 1 for 0, -1 and -2, a streaming one its write result. Other modes 0x80070057.
    HRESULT SetLevelRangeV2(uint16_t mode, const RECT* rect, const uint16_t low[4], const uint16_t high[4]);
    // Statistics windows (0 AE, 1 AWB, 2 ABB) in binned full-frame pixels, right and bottom exclusive.
    // CheckRect: 0 when the window is at least 4 x 4, inside the binned frame and inside the ROI,
    // 0x80070057 otherwise (logged under tag). SetStatRect stores the caller's window as the one wanted
    // (pipeline object's wantWindow) and in use: 0 stored, 1 (S_FALSE) equal to the one in use, negative
    // refused; a camera that measures itself is told either way.
    HRESULT CheckRect(const RECT& rect, const char* tag) const;
    HRESULT SetStatRect(int window, const RECT& rect, const char* tag);
    // The ROI in window coordinates (mirrored when upside down, as the frames are); all zero without one.
    RECT StatBounds() const;
    // Tells a camera-side processor window k relative to the readout rectangle (y from its bottom);
    // nothing when the window lies outside it, while a USB camera's readout is not yet the ROI held, or
    // when the processor is neither enabled nor streaming. A window told marks the frames from which on
    // the camera's sums are over it (the pipeline object's statsFromGrab): the grabbed frames and
    // kStatsFramesInFlight more are not.
    static constexpr uint32_t kStatsFramesInFlight = 2;
    void IspSyncRect(int window);
    // Whether the camera measures in window k itself; IspSyncAllRects sends those windows.
    bool MeasuresOnCamera(int window) const;
    void IspSyncAllRects();
    // The windows in use after a change of the region of interest (StatBounds; the whole binned frame
    // without one): each wanted window that lies inside it is used as it is, any other is replaced by
    // the region's centre fifth (FitStatWindow), since the frames hold only the region. The wanted
    // windows stay, so a window moved for a region returns when a later region or the full frame holds
    // it. The camera learns them at its next IspSyncAllRects.
    void FitStatRectsToRoi();

    // Pipeline creation (params null: read the saved keys).
    void PLNew(const PLConfigT* params);
    // The current pipeline: pl8 when set, else pl16; null when neither exists.
    PipeLineBase* Pipeline() const;
    // The demosaic algorithms (0 bilinear, 1 VNG, 2 PPG, 3 AHD, 4 EA) of the current pipeline, for video
    // frames, still frames or both; frames from the next one on use them. 0 changed, 1 (S_FALSE) when
    // every named setting already holds it, 0x80070057 above 4, 0x8000ffff without a pipeline.
    enum class DemosaicFrames { Both, Video, Still };
    HRESULT SetDemosaic(DemosaicFrames frames, unsigned algorithm);
    // The video or the still algorithm (Both reads the video one); 0x8000ffff without a pipeline.
    HRESULT GetDemosaic(DemosaicFrames frames, int* algorithm) const;

    // Capability helpers.
    uint64_t ModelFlags() const;
    uint64_t Features() const;
    bool NonUsb() const { return (ModelFlags() & kModelNonUsbTransport) != 0; }
    uint16_t MinGain() const;
    uint16_t MaxGain() const;
    // The model's resolution entry (clamped index; 0 x 0 without a list).
    void ResolutionSize(unsigned index, int& width, int& height) const;
    // The current video frame size: the resolution at the transport's index divided by its bin factors,
    // each rounded down to even.
    void BinnedFrameSize(int& width, int& height) const;

    // Fields, in the order the controller keeps them.
    const Model* model;
    const uint8_t* linear8 = nullptr;
    const uint16_t* linear16 = nullptr;
    const uint8_t* curve8 = nullptr;
    const uint16_t* curve16 = nullptr;
    std::atomic<uint8_t> coolerBusy{0}; // a cooler operation or temperature read is talking to the camera
    uint8_t rgbFormat = 0;
    uint8_t stillFormat = 0; // output mode of stills that name none (0..5, 253, 254), when set
    bool stillFormatSet = false;
    bool bgr = false;
    bool initWbEnable = true;
    bool matrixEnable = true;
    uint8_t pipelineOption = 1; // band workers allowed
    bool upsideDown = false;
    // Where the camera's statistics trailer holds its white-balance sums (copied into each pipeline).
    TrailerSumsLayout wbTrailerSums;
    bool streaming = false;
    bool ispEnabled = false;
    bool hasIspOffset = false;
    bool formatSupported[21] = {};
    uint8_t formatCount = 0;
    bool aeInTrigger = false;
    bool bandwidthMode = false;
    bool zeroOffsetOn = false;
    bool softZeroOffset = false;
    bool zeroPadding = false;
    bool defectHw = true;
    char serialNumber[32] = {};
    uint16_t blackLevel = 0;
    uint16_t aeMaxGain = 0;
    uint16_t aeMinGain = 0;
    uint16_t levelRangeAutoCount = 0;
    int16_t levelRangeMode = 0;
    uint32_t serialLength = 0;
    uint32_t expoMin = 0, expoMax = 0, expoDefault = 0;
    int32_t initWbGain[3] = {0, 0, 0};
    std::atomic<int32_t> threadPriority{1}; // set by callers, read by the worker threads as they start
    SettingsLock settingsLock;              // see Threads above
    std::atomic<uint32_t> lastExpoTime{0};
    uint32_t triggerExpoTime = 0;
    uint32_t videoExpoTime = 0;
    // Read by the grab thread for its frame wait while callers set it.
    std::atomic<uint32_t> aeMaxTime{0};
    uint32_t aeMinTime = 0;
    int32_t levelRangeRect[4] = {};
    uint32_t lowPowerTime = 0;
    double colorMatrix[9] = {};
    std::vector<uint32_t> seqExpoTimes;
    std::vector<uint16_t> seqGains;
    std::vector<uint64_t> timedTriggers;
    std::vector<uint32_t> motorPositions;
    // Two banks indexed by camera mode: the lists read from the camera, and their ISP-offset copies
    // (built on demand by the pipeline thread or the still path, under defectLock).
    DefectModeList defects[2][kDefectModes];
    std::mutex defectLock;
    EventSinkFn sinkEvent;
    VoidSinkFn sinkExpo, sinkChrome, sinkFfc, sinkDfc, sinkFpnc;
    BackBufferSinkFn sinkBackBuffer;
    StillSinkFn sinkStill;
    struct TempTintReceiver {
        void (*fn)(int temp, int tint, void* ctx) = nullptr;
        void* ctx = nullptr;
    } awbOnce;
    struct HistogramHook {
        OrbcamHistogramCallback fn = nullptr;
        void* ctx = nullptr;
        uint32_t mode = 0;
    } histogram;
    struct GainsReceiver {
        void (*fn)(const int gains[3], void* ctx) = nullptr;
        void* ctx = nullptr;
    } awbInit;
    struct LevelsReceiver {
        void (*fn)(const unsigned short levels[3], void* ctx) = nullptr;
        void* ctx = nullptr;
    } abbOnce;
    struct HistogramV2Hook {
        OrbcamHistogramCallbackV2 fn = nullptr;
        void* ctx = nullptr;
    } histogramV2;
    DemosaicHook demosaicCb{nullptr, nullptr};
    ProcessHook processCb{nullptr, nullptr};
    Cam* cam = nullptr;
    uint8_t eepromCfgLoaded = 0; // an accessory accepted the configuration block of its own EEPROM
    uint8_t resolutionIndex = 0;
    BayerOrderId bayerPattern = BayerOrderId::GBRG;
    uint8_t pixelFormat = 0;
    uint8_t diagnostic = 0;
    int32_t diagnosticWord = 0;
    uint8_t defectLoaded = 0;
    uint8_t highFullwell = 0;
    uint8_t denoise = 0;
    uint8_t bandwidth = 100;
    uint8_t overclock = 0, bitRange = 0;
    uint8_t modeSeqTimestamp = 0;
    uint8_t cds = 0;
    uint8_t taillight = 1;
    uint8_t lane = 0;
    uint8_t antiBlooming = 0;
    uint8_t globalReset = 0;
    uint8_t lowPower = 0;
    uint8_t blackLevelAuto = 0;
    uint8_t readoutMode = 0;
    uint8_t triggerCancelMode = 0;
    uint8_t shutterMode = 0, shutterVariant = 0;
    uint8_t usmRadius = 2, usmThreshold = 0;
    uint16_t usmStrength = 0;
    uint16_t fan = 0;
    uint16_t heat = 0;
    uint16_t speed = 0;
    std::atomic<uint16_t> lastGain{0};
    uint16_t hdrDefaults[3] = {}; // K, B, threshold as the model gives them
    uint16_t hdrK = 0, hdrB = 0, hdrThreshold = 0;
    uint16_t voltageBias = 0, voltageBiasDefault = 0;
    uint16_t lightSource = 0;
    uint16_t tdiStage = 0;
    uint32_t frameInterval = 0;
    std::atomic<uint32_t> realTime{0}; // set by callers, read by the grab and pipeline threads
    uint32_t ddrRealtime = 0;
    uint32_t precise = 0;
    uint32_t tec = 0;
    uint32_t skip = 0;
    uint32_t testPattern = 0;
    int32_t tecTarget = 0;
    uint8_t operationMode = 0, tdiTriggerMode = 0;
    // Frames grabbed (the grab thread's count, each frame's FrontBuffer::grabNumber); read by the grab
    // log and by the windows sent to the camera, whose sums the frames grabbed so far cannot carry.
    std::atomic<uint32_t> grabCount{0};
    SelfTrigger selfTrigger{}; // the last self-trigger record handed to the camera
    bool selfTriggerSet = false;
    std::unique_ptr<PipeLine8> pl8;
    std::unique_ptr<PipeLine16> pl16;

    // The creation record of the current pipeline, compared by PLInit.
    struct CreationKey {
        uint8_t pixelFormat;
        BayerOrderId bayerPattern;
        uint8_t rgbFormat;
        bool preserveInput;
        uint8_t pipelineOption;
        bool bgr, upsideDown, zeroPadding;
        uint32_t resolutionIndex;
        int32_t width, height;
        bool operator==(const CreationKey& o) const;
    };
    CreationKey CurrentKey(uint8_t format) const;
    CreationKey plKey{}; // of the pipeline that exists
};

} // namespace zecam
