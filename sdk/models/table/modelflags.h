// The model flag bits (Model::flag, the 64-bit capability word of a model-table row): one name for each
// bit or group of bits, in this one header, used by every module that tests them.
#pragma once

#include <cstdint>

namespace zecam {

constexpr uint64_t kModelRoiAlign = 0x8; // ROI corners on even pixels
constexpr uint64_t kModelMono = 0x10;
constexpr uint64_t kModelBinSkip = 0x20; // bin-or-skip choice; doubles the defect tables
constexpr uint64_t kModelUsb3 = 0x40;
constexpr uint64_t kModelCooler = 0x80;       // cooler present
constexpr uint64_t kModelUsb3OnUsb2 = 0x100;  // the "(USB2.0)" rows
constexpr uint64_t kModelTemperature = 0x400; // sensor temperature readable
constexpr uint64_t kModelFan = 0x10000;
constexpr uint64_t kModelTec = 0x20000;            // cooler with a target temperature
constexpr uint64_t kModelIsp = 0x40000;            // on-board image processor
constexpr uint64_t kModelTrigger = 0x80000;        // trigger in the camera
constexpr uint64_t kModelTriggerExt = 0x100000;    // external trigger in the camera
constexpr uint64_t kModelLens = 0x800000;          // electronic lens: a lens controller from first open
constexpr uint64_t kModelFrameMemory = 1ull << 25; // frame memory in the camera (real-time mode, flush)
constexpr uint64_t kModelCg = 0x4000000;           // conversion gain
constexpr uint64_t kModelGmcyBytes = 1ull << 32;   // colour-mosaic sensor, 8-bit scratch
constexpr uint64_t kModelGmcyWords = 1ull << 33;   // colour-mosaic sensor, 16-bit scratch
constexpr uint64_t kModelFocusMotor = 1ull << 37;
constexpr uint64_t kModelLowNoise = 1ull << 40;
constexpr uint64_t kModelHwLevelRange = 1ull << 41; // the camera applies the level range itself
constexpr uint64_t kModelPipe = 1ull << 42;         // a pipe transfer for bReadPipe: hardware events
constexpr uint64_t kModelNetwork = 0x2001E00000000000ull;
constexpr uint64_t kModelNewProtocol = (1ull << 58) | (1ull << 59); // register-write transfer rule
constexpr uint64_t kModelFilterWheel = 1ull << 44;
constexpr uint64_t kModelFocusUnit = 1ull << 49;
constexpr uint64_t kModelImageless = 1ull << 50; // firmware updater, LED light source
constexpr uint64_t kModelAccessories = kModelFilterWheel | kModelFocusUnit | kModelImageless;
constexpr uint64_t kModelNonUsbTransport = 0x2019E00000000000ull; // network and other non-USB rows
// Flag bits whose samples need 16-bit frame buffers (the raw frame buffer is doubled).
constexpr uint64_t kModelHighBitDepth = 0x422000061800F000ull;
constexpr uint64_t kModelThreeBytesPerPixel = (1ull << 29) | (1ull << 30);
constexpr uint64_t kModelRaw11 = 1ull << 55; // 11-bit samples

// Read by the pipeline controller.
constexpr uint64_t kModelExpoGainMask = 0x7;
constexpr uint64_t kModelVideoModeTime = 0x180000;
constexpr uint64_t kModelBlackLevel = 0x400000;
constexpr uint64_t kModelBandwidth = 1ull << 38; // USB bandwidth and precise frame rate
constexpr uint64_t kModelHeater = 1ull << 39;
constexpr uint64_t kModelLightSource = 1ull << 43;
constexpr uint64_t kModelOtaPasses = 1ull << 52; // firmware blocks go to the camera in 128-byte passes
constexpr uint64_t kModelNoBandwidth = 0x18000000000000ull; // bits 51-52
constexpr uint64_t kModelIspAeRect = 0x4220000000040000ull;

// Conversion gain and trigger variants (the settings' enumerated values and the saved "CG" key).
constexpr uint64_t kModelCgHdr = 0x800000000ull;
// Bit 54: the camera triggers itself (self trigger), trigger mode 4 is allowed, and the trigger-mode
// names offer "Mix".
constexpr uint64_t kModelTriggerMix = 0x40000000000000ull;
constexpr uint64_t kModelCgMcg = 0x100000000000000ull;
constexpr uint64_t kModelFlagCgKey = 0x804000000ull;              // either bit: "CG" is read back
constexpr uint64_t kModelFlagCgThreeModes = 0x100000800000000ull; // either bit: "CG" takes 0..2
constexpr uint64_t kModelFeatureBit56 = 1ull << 56;

} // namespace zecam
