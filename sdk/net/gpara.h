// The parameter ids of network cameras: every id the host puts, gets, finds in a description or caches
// from the camera's notices, and the pseudo ids of the command queue and the stream engine, which never
// go on the wire. The control channel, the description checks, the transport object and the simulated
// camera name them from here.
#pragma once

#include <cstdint>

namespace zecam {

// Fixed roles on the wire.
constexpr uint32_t kGParaMac = 0;      // manager command only: new MAC, then current MAC
constexpr uint32_t kGParaIpConfig = 1; // manager command only: the 15-byte IP configuration
constexpr uint32_t kGParaHeartbeat = 0x3E;
constexpr uint32_t kGParaCmdSeq = 0x52; // command-sequence capability query
// Software trigger of n frames; the only put sent in several copies.
constexpr uint32_t kGParaTrigger = 0x2029;
constexpr uint32_t kGParaOpen = 0x10000000;
constexpr uint32_t kGParaClose = 0x10000001;
constexpr uint32_t kGParaFirstPush = 0x10000002;

// Flash: the plain area's ids, and the zone areas' ids zone × 65536 + kGParaZoneFlash + the plain id.
constexpr uint32_t kGParaFlashRead = 4;  // value1 the address; answers a 1024-byte page
constexpr uint32_t kGParaFlashWrite = 5; // value1 the address, the page as payload
constexpr uint32_t kGParaFlashErase = 6;
constexpr uint32_t kGParaFlashBusy = 7; // answers 0 when the flash is idle
constexpr uint32_t kGParaZoneFlash = 0x4000;

// Identity, EEPROM and UART. The three texts travel in the text forms (1300-byte put, 1288-byte get
// answer).
constexpr uint32_t kGParaNameText = 2;
constexpr uint32_t kGParaOemText = 0x3A;
constexpr uint32_t kGParaProductDate = 0x3B;
constexpr uint32_t kGParaVendor = 0x46;
constexpr uint32_t kGParaOemId = 0x49;
constexpr uint32_t kGParaEnumWrite = 0x4008; // 1300-byte put, like the texts
constexpr uint32_t kGParaEnumRead = 0x4009;
constexpr uint32_t kGParaEepromRead = 0x4010;  // value1 the block length, value2 its address
constexpr uint32_t kGParaEepromWrite = 0x4011; // as the read, with the block as payload
constexpr uint32_t kGParaUart = 0x206C;        // listed when the camera has a UART
constexpr uint32_t kGParaUartWrite = 0x206F;
constexpr uint32_t kGParaUartRead = 0x2070;

// Camera settings and actions.
constexpr uint32_t kGParaDeviceReset = 0x3;
constexpr uint32_t kGParaStream = 0x8; // 0 runs the stream, 1 pauses it
constexpr uint32_t kGParaExpoTime = 0xB;
constexpr uint32_t kGParaExpoGain = 0xC;
constexpr uint32_t kGParaSpeed = 0xF;
constexpr uint32_t kGParaBlackLevel = 0x12;
constexpr uint32_t kGParaCG = 0x13;
constexpr uint32_t kGParaUsm = 0x14;
constexpr uint32_t kGParaDenoise = 0x15;
constexpr uint32_t kGParaLowNoise = 0x16;
constexpr uint32_t kGParaGlobalReset = 0x17;
constexpr uint32_t kGParaAePercent = 0x18;
constexpr uint32_t kGParaBinSkip = 0x19;
constexpr uint32_t kGParaAntiShutter = 0x1A;
constexpr uint32_t kGParaLedState = 0x1B;
constexpr uint32_t kGParaHeater = 0x20;
constexpr uint32_t kGParaLightSource = 0x21;
constexpr uint32_t kGParaPower = 0x22; // notified by the camera
constexpr uint32_t kGParaTestPattern = 0x26;
constexpr uint32_t kGParaFlush = 0x2A;
constexpr uint32_t kGParaDdrRealtime = 0x2B;
constexpr uint32_t kGParaIspAwbRect = 0x2C;
constexpr uint32_t kGParaIspAeRect = 0x2D;
constexpr uint32_t kGParaIspAbbRect = 0x2E;
constexpr uint32_t kGParaExpoBoth = 0x2F; // value1 the time, value2 the gain
constexpr uint32_t kGParaIspWB = 0x30;
constexpr uint32_t kGParaIspBB = 0x31;
constexpr uint32_t kGParaIspMatrix = 0x32;
constexpr uint32_t kGParaHwEvent = 0x33;
constexpr uint32_t kGParaOnOff35 = 0x35;
constexpr uint32_t kGParaHdrK = 0x36;
constexpr uint32_t kGParaHdrB = 0x37;
constexpr uint32_t kGParaHdrThreshold = 0x38;
constexpr uint32_t kGParaIspGamma = 0x39;
constexpr uint32_t kGParaGigeTimeout = 0x3C;
constexpr uint32_t kGParaIsp = 0x3D; // on-board ISP on
constexpr uint32_t kGParaOverclock = 0x3F;
constexpr uint32_t kGParaResetSensor = 0x40;
constexpr uint32_t kGParaXY = 0x41;
constexpr uint32_t kGParaDefectHw = 0x42; // 1 resets the camera's defect table, 2 switches it on, 0 off
constexpr uint32_t kGParaLowPower = 0x43;
constexpr uint32_t kGParaWriteReg = 0x44;
constexpr uint32_t kGParaReadReg = 0x45;
constexpr uint32_t kGParaReadout = 0x47;
constexpr uint32_t kGParaTaillight = 0x48;
constexpr uint32_t kGParaHdrGain = 0x4A;
constexpr uint32_t kGParaCDS = 0x51;
constexpr uint32_t kGParaResetSeqTimestamp = 0x54;
constexpr uint32_t kGParaTriggerCancel = 0x55;
constexpr uint32_t kGParaMechanicalShutter = 0x56;
constexpr uint32_t kGParaOpenErrorCode = 0x57;
constexpr uint32_t kGParaBitRange = 0x58;
constexpr uint32_t kGParaModeSeqTimestamp = 0x59;
constexpr uint32_t kGParaLane = 0x5A;
constexpr uint32_t kGParaVoltageBias = 0x5B;
constexpr uint32_t kGParaGps = 0x5C;
constexpr uint32_t kGParaAutoBlackLevel = 0x5E;
constexpr uint32_t kGParaAntiBlooming = 0x5F;
constexpr uint32_t kGParaLineLength = 0x60;
constexpr uint32_t kGParaLineTime = 0x61;
constexpr uint32_t kGParaDynamicDefect = 0x62;
constexpr uint32_t kGParaAeMode = 0x64;
constexpr uint32_t kGParaAeTarget = 0x65;
constexpr uint32_t kGParaAePolicy = 0x66;
constexpr uint32_t kGParaAeTimeRange = 0x67;
constexpr uint32_t kGParaAeGainRange = 0x68;
constexpr uint32_t kGParaAeThreshold = 0x69;
constexpr uint32_t kGParaAePeak = 0x6A;
constexpr uint32_t kGParaAeDamp = 0x6B;
constexpr uint32_t kGParaAeOverThreshold = 0x6C;
constexpr uint32_t kGParaAeOverPolicy = 0x6D;
constexpr uint32_t kGParaHz = 0x6E;
constexpr uint32_t kGParaFanSpeed = 0x6F; // notified by the camera
constexpr uint32_t kGParaGainMode = 0x71;
constexpr uint32_t kGParaHwBinMethod = 0x72;
constexpr uint32_t kGParaBandwidthPercent = 0x1010; // the link share the camera may use, 1..100
// Value1 the frame rate, value2 the line time; the description's default is the default bandwidth
// percentage.
constexpr uint32_t kGParaPreciseRate = 0x1011;
constexpr uint32_t kGParaFan = 0x101C;
constexpr uint32_t kGParaTec = 0x101D;
constexpr uint32_t kGParaTecTarget = 0x101E;
constexpr uint32_t kGParaTecVoltage = 0x101F;    // put: the maximum; notified: the present voltage
constexpr uint32_t kGParaTemperature = 0x1023;   // notified by the camera
constexpr uint32_t kGParaChamberHT = 0x1024;     // notified by the camera
constexpr uint32_t kGParaEnvironmentHT = 0x1025; // notified by the camera
constexpr uint32_t kGParaTriggerMode = 0x2028;
constexpr uint32_t kGParaExposurePostDelay = 0x2050;
constexpr uint32_t kGParaExposurePreDelay = 0x2051;
constexpr uint32_t kGParaLineDelay = 0x2053;     // value2 0 the post-delay, 1 the pre-delay
constexpr uint32_t kGParaSequencerMode = 0x2054; // listed when the camera has a sequencer
constexpr uint32_t kGParaSequencerNumber = 0x2055;
constexpr uint32_t kGParaSequencerExpoTime = 0x2056;
constexpr uint32_t kGParaSequencerExpoGain = 0x2057;
constexpr uint32_t kGParaTriggerSource = 0x205E;
constexpr uint32_t kGParaTriggerSubMode = 0x2075;

// Pseudo-parameters of the command queue (handled there, never sent).
constexpr uint32_t kGParaPseudo = 0x20000000; // and above
constexpr uint32_t kGParaCancel = 0x20000001;
constexpr uint32_t kGParaGvcpTimeout = 0x20000002;
constexpr uint32_t kGParaGvcpRetry = 0x20000003;

// Stream-engine settings (never sent).
constexpr uint32_t kGParaEngine = 0x40000000; // and above
constexpr uint32_t kGParaEngineWaitPercent = 0x40000001;
constexpr uint32_t kGParaEngineFlush = 0x40000002;
constexpr uint32_t kGParaEnginePause = 0x40000003;

} // namespace zecam
