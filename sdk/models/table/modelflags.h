// The model flag bits (Model::flag, the 64-bit capability word of a model-table row): one name for each
// bit or group of bits, used by every module that tests them. The bits an application reads are named
// in the public header (ZECAM_MODEL_*); the library's own bits and groups are named here.
#pragma once

#include <zecam.h>

#include <cstdint>

namespace zecam {

// Exposure time and gain go to the camera (any of the three low bits; the rows carry bit 0; bits 1 and 2
// add the derived bit 36).
constexpr uint64_t kModelExpoGain = 0x1;
// The same three bits read as the sensor's kind.
constexpr uint64_t kModelSensorCmos = 0x1;
constexpr uint64_t kModelSensorCcdProgressive = 0x2;
constexpr uint64_t kModelSensorCcdInterlaced = 0x4;
constexpr uint64_t kModelRoiAlign = 0x8;  // ROI corners on even pixels
constexpr uint64_t kModelDdrDepth = 0x1c; // any of these bits: the frame-memory depth setting
constexpr uint64_t kModelUsb3 = 0x40;
constexpr uint64_t kModelUsb3OnUsb2 = 0x100;  // the "(USB2.0)" rows
constexpr uint64_t kModelTemperature = 0x400; // sensor temperature readable
constexpr uint64_t kModelHighFullwell = 0x800;
constexpr uint64_t kModelIsp = 0x40000; // on-board image processor
constexpr uint64_t kModelFrameMemoryMark =
    1ull << 24; // carried by most camera rows; the fix-up adds it wherever bit 25 is set
constexpr uint64_t kModelFrameMemory = 1ull << 25;  // frame memory in the camera (real-time mode, flush)
constexpr uint64_t kModelHwLevelRange = 1ull << 41; // the camera applies the level range itself
// Hardware events: the event thread, a pipe transfer for bReadPipe, the heartbeat.
constexpr uint64_t kModelHwEvents = 1ull << 42;
constexpr uint64_t kModelNetwork = 0x2001E00000000000ull;
constexpr uint64_t kModelNewProtocol = (1ull << 58) | (1ull << 59); // register-write transfer rule
constexpr uint64_t kModelFilterWheel = 1ull << 44;
constexpr uint64_t kModelFocusUnit = 1ull << 49;
constexpr uint64_t kModelImageless = 1ull << 50; // firmware updater, LED light source
constexpr uint64_t kModelAccessories = kModelFilterWheel | kModelFocusUnit | kModelImageless;
constexpr uint64_t kModelNonUsbTransport = 0x2019E00000000000ull; // network and other non-USB rows

// The pixel formats a model offers, one bit each.
constexpr uint64_t kModelFmtRaw10 = 1ull << 12;
constexpr uint64_t kModelFmtRaw12 = 1ull << 13;
constexpr uint64_t kModelFmtRaw14 = 1ull << 14;
constexpr uint64_t kModelFmtRaw16 = 1ull << 15;
constexpr uint64_t kModelFmtYuv411 = 1ull << 27;
constexpr uint64_t kModelFmtVuyy = 1ull << 28;
constexpr uint64_t kModelFmtYuv444 = 1ull << 29;
constexpr uint64_t kModelFmtRgb888 = 1ull << 30; // frames arrive with three bytes per pixel
constexpr uint64_t kModelRaw8 = 1ull << 31;      // the pixel formats offer RAW8
constexpr uint64_t kModelGmcyBytes = 1ull << 32; // colour-mosaic sensor, 8-bit scratch
constexpr uint64_t kModelGmcyWords = 1ull << 33; // colour-mosaic sensor, 16-bit scratch
constexpr uint64_t kModelFmtUyvy = 1ull << 34;
constexpr uint64_t kModelFmtRaw12Pack = 1ull << 53;
constexpr uint64_t kModelRaw11 = 1ull << 55; // 11-bit samples
constexpr uint64_t kModelFmtRaw10Pack = 1ull << 57;
constexpr uint64_t kModelFmtRaw14Pack = 1ull << 62;
// Sample bit depth, the deepest first (a row may carry several).
constexpr uint64_t kModelDepth16 = kModelFmtRaw16;
constexpr uint64_t kModelDepth14 = kModelFmtRaw14 | kModelFmtRaw14Pack;
constexpr uint64_t kModelDepth12 = kModelFmtRaw12 | kModelGmcyWords | kModelFmtRaw12Pack;
constexpr uint64_t kModelDepth10 = kModelFmtRaw10 | kModelFmtRaw10Pack;
// Flag bits whose samples need 16-bit frame buffers (the raw frame buffer is doubled).
constexpr uint64_t kModelHighBitDepth = kModelDepth16 | kModelDepth14 | kModelDepth12 | kModelDepth10 |
                                        kModelFmtYuv411 | kModelFmtVuyy | kModelFmtUyvy;
constexpr uint64_t kModelThreeBytesPerPixel = kModelFmtYuv444 | kModelFmtRgb888;

// The composed groups keep the values stored settings and the tables were written with.
static_assert(kModelDepth14 == 0x4000000000004000ull && kModelDepth12 == 0x20000200002000ull &&
                  kModelDepth10 == 0x200000000001000ull && kModelHighBitDepth == 0x422000061800F000ull &&
                  kModelThreeBytesPerPixel == 0x60000000ull,
              "model flag groups moved");

// Read by the pipeline controller.
constexpr uint64_t kModelExpoGainMask = 0x7;
constexpr uint64_t kModelOtaPasses = 1ull << 52; // firmware blocks go to the camera in 128-byte passes
constexpr uint64_t kModelNoBandwidth = 0x18000000000000ull; // bits 51-52
constexpr uint64_t kModelIspAeRect = 0x4220000000040000ull;

// Both bits: cooling with a settable target temperature.
constexpr uint64_t kModelTecTarget = ZECAM_MODEL_COOLER | ZECAM_MODEL_TEC;
// Either bit: the trigger is handled in the camera (video-mode time, trigger accounting); with
// neither, triggered frames are paced in software.
constexpr uint64_t kModelTriggerInCamera = ZECAM_MODEL_TRIGGER_SOFT | ZECAM_MODEL_TRIGGER_EXT;

// Bit 54: the camera triggers itself (self trigger), trigger mode 4 is allowed, and the trigger-mode
// names offer "Mix".
constexpr uint64_t kModelTriggerMix = 0x40000000000000ull;
// Conversion gain variants (the settings' enumerated values and the saved "CG" key).
constexpr uint64_t kModelFlagCgKey = ZECAM_MODEL_CG | ZECAM_MODEL_CG_HDR; // either bit: "CG" is read back
constexpr uint64_t kModelFlagCgThreeModes =
    ZECAM_MODEL_CG_HDR | ZECAM_MODEL_CG_MCG; // either bit: "CG" takes 0..2

} // namespace zecam
