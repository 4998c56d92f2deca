// Module pixel: the pipeline object, frame chains, kernels, demosaic and output conversion. Settings
// and INI switches arrive as values in the pipeline object; no settings or INI globals (the only
// globals are test switches of the vector paths and a test seam). May include settings, models/table
// and api/core.
//
// The pipeline object: the software image pipeline of one open camera. PipeLine8 works on 8-bit
// samples with 256-entry tables, PipeLine16 on 10..16-bit samples stored in 16-bit words with
// 65536-entry tables. Both share the fields of PipeLineBase (the settings block first); everything from
// LinearTable on is the variant part. The controller creates it (PL_New), fills it from its creation
// record and deletes it (PL_Delete); the chains, the output conversion and the kernels read its fields.
//
// Concurrency: the chains and kernels run on the thread that processes the frame and read the settings
// without locking. Interrupted is written by the device core from another thread (atomic). The caller's
// demosaic and process callbacks are installed from the caller's thread while frames run: they are
// stored and read as pairs under CallbackLock (PutDemosaicCallback / GetDemosaicCallback ...), so a
// frame never sees one caller's callback with another's context.
#pragma once

#include "api/core/alignedbuffer.h"
#include "api/core/cframerate.h"
#include "models/table/model.h"
#include "pixel/bandpool.h"
#include "pixel/bayerorder.h"
#include "pixel/defectlist.h"
#include "pixel/plcallbacks.h"
#include "pixel/plconfig.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zecam {

struct Model;

// The caller's histogram callback (the public OrbcamHistogramCallback).
using HistogramCallback = void (*)(const float* histY, const float* histR, const float* histG,
                                   const float* histB, void* ctx);
// The caller's second-form histogram callback (the public OrbcamHistogramCallbackV2): counts, flags
// (bits, | 0x8000 for mono), context.
using HistogramCallbackV2 = void (*)(const unsigned* counts, unsigned flags, void* ctx);

// The caller's stage hook: (stage letter 'F' / 'D' / 'B', still flag, FourCC (always "YYYY"), width,
// height, buffer, pixel format, context).
using OrbcamProcessCallback = void (*)(int stage, int still, uint32_t fourcc, int width, int height,
                                       void* data, int pixelFormat, void* context);
// The caller's demosaic: (FourCC of the Bayer order or "YYYY", width, height, input, output, bits per
// sample, context); fills the output in the internal layout; its result is ignored.
using OrbcamDemosaicCallback = int (*)(uint32_t fourcc, int width, int height, const void* input,
                                       void* output, int bits, void* context);

// Indices of the five recursive locks, constructed in this order.
enum PLLockIndex { kLockExposure = 0, kLockHistogram = 1, kLockFfc = 2, kLockDfc = 3, kLockFpnc = 4 };
constexpr int kPLLockCount = 5;

// Work buffers of the demosaic step and the unsharp mask: the copy of the image and its blur.
enum PLWorkBufferIndex { kWorkCopy = 0, kWorkBlur = 1 };
constexpr int kPLWorkBufferCount = 4;

// Where a camera's statistics trailer holds three channel sums (red, green, blue): each sum's offset from
// the end of the pixel data and its width in bytes (little-endian, 1 to 8).
struct TrailerSumsLayout {
    uint16_t at[3] = {24, 32, 40};
    uint8_t bytes = 8;
};

// One calibration kind. N (frames to average) and the count of frames added are one 16-bit word, N in
// the low byte. The sums and the table remember the frame size they belong to.
struct CalibKind {
    uint8_t Enable = 0;
    uint8_t Accum = 0;
    uint8_t Ready = 0;
    // The camera applies this correction to the frames itself (flat field only); the frame step then
    // leaves the samples as they arrive.
    uint8_t InCamera = 0;
    uint16_t FramesCount = 0;
    AlignedBuffer Sums; // uint32 per sample
    int32_t SumsW = 0, SumsH = 0;
    uint8_t SumsPlanes = 0; // 1 raw or mono, 3 RGB image
    int32_t TableW = 0, TableH = 0;
    uint8_t TablePlanes = 0;
    uint8_t frames() const { return uint8_t(FramesCount & 0xFF); }
    uint8_t count() const { return uint8_t(FramesCount >> 8); }
    void setCount(uint8_t c) { FramesCount = uint16_t((FramesCount & 0xFF) | (c << 8)); }
};

// The INI file's switches of the frame road, copied in by the controller at creation (the file is read
// once, before any camera opens); the defaults are the keys' defaults.
struct PLRoadSwitches {
    bool PipelineMatrix = true; // the colour adjustment runs
    bool PipelineWB = true;     // the white-balance tables apply
    uint8_t EnableDefect = 3;   // bit 1: hot pixels are repaired in software
    int32_t MaxGamma = 180;     // the gamma limit of a loaded block
};

struct PipeLineBase {
    PipeLineBase();
    PipeLineBase(const PipeLineBase&) = delete;
    PipeLineBase& operator=(const PipeLineBase&) = delete;

    PLParamT Param{};
    int32_t VignetMapWidth = 0; // 0 marks the vignetting tables stale
    int32_t VignetMapHeight = 0;
    AlignedBuffer VignetMap;  // int32 radius per pixel of the configured frame
    AlignedBuffer VignetGain; // double gain per integer radius
    const Model* ModelDesc = nullptr;
    const uint8_t* Curve8 = nullptr;   // caller's tone curves, null when none
    const uint16_t* Curve16 = nullptr; //
    // From the camera's settings, copied in by the controller at creation: white balance kept as
    // temperature and tint (else as RGB gains), and the AE switch of a fresh parameter block.
    uint8_t TempTint = 0;
    uint8_t AeDefault = 1;
    PLRoadSwitches Road;
    // Writes one key of the camera's saved settings (the white-balance result, the level range); empty
    // when the camera keeps none. The settings have no lock of their own: the pipeline thread writes
    // these keys as the device's setters do on their threads.
    std::function<void(const char* key, int32_t value)> SaveKey;
    uint8_t Bits = 0;
    uint8_t PixelFormat = 0;
    uint8_t CamBlackLevel = 0;
    uint8_t IspBypass = 0;
    uint8_t UpsizeDown = 0;
    uint8_t ColorBGR = 0;
    uint8_t AntiShutterCap = 0;
    uint8_t FlaggedDarkOnly = 0;
    uint8_t CamDenoise = 0;
    uint8_t HwAutoExposure = 0;
    uint8_t MatrixActive = 0;
    uint8_t WbLutActive = 0;
    uint8_t PseudoActive = 0;
    BayerOrderId BayerOrder = BayerOrderId::GBRG;
    uint8_t RgbFormat = 0;
    uint8_t ChannelTable[16] = {};
    uint8_t BytesPerPixel = 0;
    int32_t ResolutionIndex = 0;
    int32_t Width = 0; // configured frame size
    int32_t Height = 0;
    double ColorMatrix[9] = {};
    int32_t UsmStrength = 0;
    int32_t UsmRadius = 2;
    int32_t UsmThreshold = 0;
    OrbcamDemosaicCallback DemosaicCallback = nullptr; // guarded by CallbackLock
    void* DemosaicContext = nullptr;
    OrbcamProcessCallback ProcessCallback = nullptr; // guarded by CallbackLock
    void* ProcessContext = nullptr;
    AlignedBuffer RotateScratch;
    // AHD demosaic's candidate, luma/chroma, threshold and count images (grown on demand, kept).
    AlignedBuffer AhdWork;
    uint8_t Tone8[256] = {};
    uint16_t Tone16[65536] = {};
    int32_t YuvLuma[256] = {};
    uint8_t Pseudo8[3][256] = {};     // red, green, blue
    uint16_t Pseudo16[3][65536] = {}; // red, green, blue
    std::atomic<uint8_t> BandsRunning{0};
    std::atomic<uint8_t> Interrupted{0};
    PLSwCallbacks softwareCallbacks; // sinks copied from the creation record
    PLHwCallbacks hardwareCallbacks;
    std::recursive_mutex locks[kPLLockCount];

    // Exposure state that goes with the settings block (guarded by locks[kLockExposure]).
    uint32_t curExpoTime = 0;
    uint16_t curGain = 0;
    uint16_t aeMinGain = 0;
    uint16_t aeMaxGain = 0;
    uint32_t expoMin = 0;
    uint32_t expoMax = 0;
    uint32_t expoDefault = 0;
    uint32_t aeMinTime = 0;
    uint32_t aeMaxTime = 0;
    int32_t aeFrameCount = 0;
    int32_t aeStatus = 0;
    int32_t aeThresholdWork = 0;
    int32_t aeConverged = -1; // 1 converged, 0 not, -1 not yet known
    // The software AE search: reference readings 0 and 1 bracket the target, 2 and 3 do the same for
    // the gain refinement at a held time; aeLastBri is the brightness when a pair was last formed.
    int32_t aeRefBri[4] = {};
    int32_t aeRefTime[4] = {};
    int32_t aeRefGain[4] = {};
    int32_t aeLastBri = 0;
    // From the camera at creation: it reports its own AE brightness in the frame information (feature
    // bit 7), it appends ISP channel sums to each frame, and the bit depth of those sums.
    bool timeGainTogether = false;
    bool ispStatistics = false;
    uint8_t statisticsBits = 8;
    // Where the camera's statistics trailer holds its white-balance sums (red, green, blue): offsets
    // from the end of the pixel data and the bytes of each little-endian sum. Set by the camera's unit.
    TrailerSumsLayout wbTrailerSums;
    // The statistics windows (0 AE, 1 AWB, 2 ABB) in full-frame pixels. wantWindow is the window asked
    // for: the caller's, set in pixels (windowSet), or the settings block's scaled to the frame; it is
    // what a save keeps. The windows in use (aeWindow, awbWindow, abbWindow: what the frame steps measure
    // and the camera is told) are the wanted ones, or windowBounds' centre fifth for a wanted window that
    // does not lie inside windowBounds (FitStatWindow).
    bool windowSet[3] = {};
    RECT wantWindow[3] = {};
    RECT windowBounds{}; // the part of the frame the frames hold; all zero: the whole frame
    RECT aeWindow{};
    RECT awbWindow{};
    RECT abbWindow{};
    int32_t wbGain[3] = {256, 256, 256};
    // Table-builder state beside the tables: the camera's initial white-balance gains (256 = 1.0,
    // multiplied into the user gains), the hue/saturation matrix and its fixed-point product with the
    // colour matrix (16384 = 1.0), and whether the camera's ISP takes the tone curve in its gamma table.
    int32_t initWbGain[3] = {256, 256, 256};
    double hueSatMatrix[9] = {};
    int32_t mixMatrix[9] = {};
    uint8_t ispCurve = 0;
    bool hardwareAe = false;
    bool hardwareAeReady = false;

    std::mutex CallbackLock;

    // Calibration state of the flat field, dark field and fixed pattern (guarded by locks[kLockFfc],
    // [kLockDfc], [kLockFpnc]; applied by the frame steps without a lock).
    CalibKind Ffc;
    CalibKind Dfc;
    CalibKind Fpnc;
    AlignedBuffer FfcGain;       // uint32 per sample, 4096 = 1.0
    AlignedBuffer FfcGainRgb;    // three uint32 planes red, green, blue
    AlignedBuffer DarkFrame;     // one sample per pixel (bytes or 16-bit words)
    AlignedBuffer DarkPlanes;    // three planes red, green, blue (bytes)
    AlignedBuffer FpncOffset;    // int32 per sample
    AlignedBuffer FpncOffsetRgb; // three int32 planes red, green, blue
    // Hot pixels as (x, y) pairs; replaced whole by std::atomic_store, read by std::atomic_load.
    std::shared_ptr<const std::vector<uint16_t>> HotPixels;
    // The defect-correction cache: entry m for the list of camera mode m, 32 + m for its ISP-offset
    // copy, each built for one frame geometry (defectcorrect.h); used under DefectCacheLock.
    DefectModeList DefectCache[2 * kDefectModes];
    std::mutex DefectCacheLock;

    // The per-frame step: with PreserveInput the input frame is never written and the writing stages
    // work in StepWork (width x height bytes, allocated on first use).
    uint8_t PreserveInput = 0;
    // Band workers allowed (the controller's pipelineOption, copied at creation): the worker pool
    // starts only while it is set.
    uint8_t pipelineOption = 0;
    AlignedBuffer StepWork;
    // One-shot black and white balance requests (set by interface calls, consumed by the frame step),
    // the continuous white balance's last refresh (ms, or the frame counter in frame-counted mode), and
    // the bytes of camera statistics trailer behind the current input frame (0: none known).
    std::atomic<uint8_t> bbInitPending{0};
    std::atomic<uint8_t> wbInitPending{0};
    int32_t wbLastRefresh = 0;
    size_t InputTrailerBytes = 0;
    // The grab number of the current input frame (set with InputTrailerBytes), and for each statistics
    // window (0 AE, 1 AWB, 2 ABB) the first grab number whose camera sums are taken over the window in
    // use: a frame the camera began before it was told the window carries the sums of the one before.
    uint32_t InputGrabNumber = 0;
    std::atomic<uint32_t> statsFromGrab[3] = {};
    // The first grab number exposed with the time and gain AE last pushed (0: none pending). A frame
    // that does not carry its own exposure is judged by it: one begun before the push shows the old one.
    std::atomic<uint32_t> expoFromGrab{0};
    // Drawing of the AE window into the output (three frames of every four; the caller's pipeline
    // flag, cleared by every start), and its frame counter.
    uint8_t markAeWindow = 0;
    uint32_t aeMarkCounter = 0;

    // Histograms of the band job (0 luma or grey, 1 red, 2 green, 3 blue): the dispatching thread's
    // band counts into histCaller, worker k's into histWorkers[k]; the frame step merges them into
    // histPublished under locks[kLockHistogram]. histWanted asks the band job to count this frame.
    int32_t histCaller[4][256] = {};
    int32_t histWorkers[kMaxBandWorkers][4][256] = {};
    float histPublished[4][256] = {};
    bool histWanted = false;
    // Histogram request word (bit 0 one histogram, bit 1 one with every frame) and the caller's
    // first-form histogram callback (luminance, red, green, blue arrays of 256 floats, context).
    std::atomic<uint32_t> histogramRequest{0};
    HistogramCallback histogramCallback = nullptr;
    void* histogramContext = nullptr;
    // The caller's second-form histogram callback (SetHistogramCb8/16) and the gate that paces it: a
    // frame-rate limit whose rate is the "FrameRateHistogramV2" setting (6 per second in god mode). No
    // gate: every frame makes one.
    HistogramCallbackV2 HistCallbackV2 = nullptr;
    void* HistContextV2 = nullptr;
    std::unique_ptr<CFrameRate> HistGate;

    // Band worker threads (PL_Start / PL_Stop); stopped by PL_Delete before the object goes.
    BandPool Bands;
};

template <typename T>
struct PipeLineTables : PipeLineBase {
    using Sample = T;
    static constexpr size_t N = size_t(1) << (8 * sizeof(T));

    PipeLineTables();

    const T* LinearTable = nullptr; // caller's linear table (put_Linear)
    AlignedBuffer FrameScratch;     // 16-bit work image of the 16-bit chain
    AlignedBuffer WorkBuffers[kPLWorkBufferCount];
    int32_t MatrixProducts[9][N] = {};
    T WbLut[3][N] = {}; // red, green, blue; identity at creation
    T ToneLut[N] = {};
    T LevelLut[4][N] = {}; // luminance, red, green, blue
    uint32_t AeHistogram[N] = {};
    double LumaWeights[3][N] = {}; // v x 0.299, v x 0.587, v x 0.114
};

struct PipeLine8 final : PipeLineTables<uint8_t> {};
struct PipeLine16 final : PipeLineTables<uint16_t> {};

extern template struct PipeLineTables<uint8_t>;
extern template struct PipeLineTables<uint16_t>;

// The largest sample value of a pipeline: 255 >> (8 - Bits) or 65535 >> (16 - Bits).
template <typename P>
inline uint32_t MaxSample(const P& pl) {
    constexpr unsigned width = 8 * sizeof(typename P::Sample);
    const unsigned bits = pl.Bits >= 1 && pl.Bits <= width ? pl.Bits : width;
    return ((1u << width) - 1) >> (width - bits);
}

// Bits of one internal sample: 8 in PipeLine8, 16 in PipeLine16.
template <typename P>
constexpr unsigned SampleBits() {
    return 8 * sizeof(typename P::Sample);
}

// Scratch sizing. A request names the image size (a, b); with p = BytesPerPixel x sampleBits and
// row(x) = 4 x ceil(x p / 32) the need is max(row(a) b, row(b) a), so the buffer also holds the image
// turned by 90 degrees. A large enough buffer stays; a smaller one is replaced by one of exactly the
// need; a missing one is allocated at the largest of the need and both orientations of the configured
// Width x Height. Returns the buffer's data, null after a failed allocation.
size_t ScratchNeed(int a, int b, unsigned bytesPerPixel, unsigned sampleBits);
uint8_t* EnsureScratch(const PipeLineBase& pl, AlignedBuffer& buffer, int a, int b, unsigned sampleBits);
inline uint8_t* EnsureScratch8(PipeLine8* pl, AlignedBuffer& buffer, int a, int b) {
    return EnsureScratch(*pl, buffer, a, b, 8);
}
inline uint8_t* EnsureScratch16(PipeLine16* pl, AlignedBuffer& buffer, int a, int b) {
    return EnsureScratch(*pl, buffer, a, b, 16);
}

// Stores ColorBGR and rebuilds ChannelTable; logs "%s: ColorBGR = %s" with tag "PL_SetByteOrder".
void PL_SetByteOrder(PipeLineBase* pl, bool colorBgr);

// The caller's callbacks, stored and read as (callback, context) pairs.
struct DemosaicHook {
    OrbcamDemosaicCallback callback;
    void* context;
};
struct ProcessHook {
    OrbcamProcessCallback callback;
    void* context;
};
void PutDemosaicCallback(PipeLineBase* pl, OrbcamDemosaicCallback callback, void* context);
void PutProcessCallback(PipeLineBase* pl, OrbcamProcessCallback callback, void* context);
DemosaicHook GetDemosaicCallback(PipeLineBase& pl);
ProcessHook GetProcessCallback(PipeLineBase& pl);

} // namespace zecam
