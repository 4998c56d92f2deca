// The option ids that the SDK's own code and tests name (the full vocabulary is the option table of
// baseimploption.cpp): plain ids 1..150, extended ids from 0x1001, indexed classes in bits 24-31.
#pragma once

namespace zecam {

enum OptionId : unsigned {
    kOptionNoFrameTimeout = 1,
    kOptionRaw = 4,
    kOptionBitdepth = 6,
    kOptionTriggerMode = 11,
    kOptionRgb = 12,
    kOptionFramerate = 17,
    kOptionDigitalBinning = 23,
    kOptionRotate = 24,
    kOptionPixelFormat = 26,
    kOptionFfc = 27,
    kOptionDfc = 29,
    kOptionByteOrder = 42,
    kOptionMaxPreciseFramerate = 44,
    kOptionPreciseFramerate = 45,
    kOptionBandwidth = 46,
    kOptionMinPreciseFramerate = 50,
    kOptionLowNoise = 56,
    kOptionOpenResult = 59, // the transport's open result (read only)
    kOptionDumpCfg = 63,
    kOptionExposurePreDelay = 78,
    kOptionExposurePostDelay = 79,
    kOptionLinePreDelay = 82,
    kOptionLinePostDelay = 83,
    kOptionOverclockMax = 92,
    kOptionOverclock = 93,
    kOptionIsp = 95,
    kOptionFpnc = 103,
    kOptionLineTime = 119,
    kOptionBitRange = 122,
    kOptionLane = 126,
    kOptionLineLength = 135,
    kOptionClassMask = 0xFF000000u,
    kOptionSequencerExposureTime = 0x01000000u,
    kOptionSequencerGain = 0x02000000u,
    kOptionEventHardware = 0x04000000u,
    kOptionMotorPos = 0x10000000u,
    kOptionTimedTriggerLow = 0x20000000u,
    kOptionTimedTriggerHigh = 0x40000000u,
    kOptionBlacklevelInternal = 0x80000015u,
};

} // namespace zecam
