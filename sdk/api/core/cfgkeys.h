// The keys the SDK stores: in a camera's settings (the tree that the INI, JSON or EEPROM settings
// hold) and in the library's INI file. The texts are what users' settings files hold: never change
// one. Every read and write of a key names it by its constant here; the API's option names (the
// names of put_Int/get_Int and the option tables) are a separate set.
#pragma once

namespace zecam {

// Resolution and binning (saved at close, read at open).
constexpr const char kKeyPreviewSize[] = "PreviewSize";
constexpr const char kKeyStillSize[] = "StillSize";
constexpr const char kKeyBinValue[] = "BinValue";
constexpr const char kKeyBinMethod[] = "BinMethod";
constexpr const char kKeyBinning[] = "Binning";
constexpr const char kKeySkip[] = "Skip";

// Frame rate and transfer. "Precise" is followed by the pixel format and the resolution index.
constexpr const char kKeyFrameRate[] = "FrameRate";
constexpr const char kKeyPrecise[] = "Precise";
constexpr const char kKeyBandwidth[] = "Bandwidth";
constexpr const char kKeyFrameInterval[] = "FrameInterval";

// Cooling, power and hardware switches.
constexpr const char kKeyFan[] = "Fan";
constexpr const char kKeyTEC[] = "TEC";
constexpr const char kKeyTECTarget[] = "TECTarget";
constexpr const char kKeyHeat[] = "Heat";
constexpr const char kKeyLightSource[] = "LightSource";
constexpr const char kKeyBlackLevel[] = "BlackLevel";
constexpr const char kKeyHighFullwell[] = "HighFullwell";
constexpr const char kKeyLowPower[] = "LowPower";
constexpr const char kKeyLowPowerTime[] = "LowPowerTime";
constexpr const char kKeyReadoutMode[] = "ReadoutMode";
constexpr const char kKeyTaillight[] = "Taillight";

// Output form. "PixelFormat" alone, or followed by the resolution index on models whose pixel
// formats differ by resolution.
constexpr const char kKeyRaw[] = "Raw";
constexpr const char kKeyRGB[] = "RGB";
constexpr const char kKeyPixelFormat[] = "PixelFormat";
constexpr const char kKeyGainModePixelFormat[] = "GainModePixelFormat";
constexpr const char kKeyGainMode[] = "GainMode";

// Trigger mode and the exposure times of video and trigger mode.
constexpr const char kKeyTriggerMode[] = "TriggerMode";
constexpr const char kKeyVideoModeTime[] = "VideoModeTime";
constexpr const char kKeyTriggerModeTime[] = "TriggerModeTime";

// Sensor modes and the camera's own processing. "hdrThreshold" is the spelling that older presets
// saved; it is read once and moved to "HdrThreshold".
constexpr const char kKeyHdrK[] = "HdrK";
constexpr const char kKeyHdrB[] = "HdrB";
constexpr const char kKeyHdrThreshold[] = "HdrThreshold";
constexpr const char kKeyHdrThresholdOld[] = "hdrThreshold";
constexpr const char kKeyDenoise[] = "Denoise";
constexpr const char kKeyUsmStrength[] = "UsmStrength";
constexpr const char kKeyUsmRadius[] = "UsmRadius";
constexpr const char kKeyUsmThreshold[] = "UsmThreshold";
constexpr const char kKeyGlobalResetMode[] = "GlobalResetMode";
constexpr const char kKeyOverclock[] = "Overclock";
constexpr const char kKeyBitRange[] = "BitRange";
constexpr const char kKeyCDS[] = "CDS";
constexpr const char kKeyLane[] = "Lane";
constexpr const char kKeyAntiBlooming[] = "AntiBlooming";
constexpr const char kKeyVoltageBias[] = "VoltageBias";
constexpr const char kKeyBlacklevelAuto[] = "BlacklevelAuto";
constexpr const char kKeyScanType[] = "ScanType";
constexpr const char kKeyOperationMode[] = "OperationMode";
constexpr const char kKeyTDITriggerMode[] = "TDITriggerMode";
constexpr const char kKeyTDIStage[] = "TDIStage";

// I/O-line settings: "Io" followed by "<line>x<type>".
constexpr const char kKeyIo[] = "Io";

// The region of interest, each followed by the resolution index (and the hardware bin x and y when
// the camera bins in hardware).
constexpr const char kKeyRoi[] = "roi";
constexpr const char kKeyXOffset[] = "xOffset";
constexpr const char kKeyXWidth[] = "xWidth";
constexpr const char kKeyYOffset[] = "yOffset";
constexpr const char kKeyYHeight[] = "yHeight";

// Black balance per channel, each followed by the pixel format.
constexpr const char kKeyBBR[] = "BBR";
constexpr const char kKeyBBG[] = "BBG";
constexpr const char kKeyBBB[] = "BBB";

// Pipeline: demosaic and auto exposure. "ExposureTime" alone, or followed by the resolution index.
constexpr const char kKeyVideoDemosaic[] = "VideoDemosaic";
constexpr const char kKeyStillDemosaic[] = "StillDemosaic";
constexpr const char kKeyAutoExposureTarget[] = "AutoExposureTarget";
constexpr const char kKeyAutoExposureEnable[] = "AutoExposureEnable";
constexpr const char kKeyAePercent[] = "AePercent";
constexpr const char kKeyAntiShutterEffect[] = "AntiShutterEffect";
constexpr const char kKeyExposureTime[] = "ExposureTime";
constexpr const char kKeyExposureAGain[] = "ExposureAGain";
constexpr const char kKeyAePolicy[] = "AePolicy";
constexpr const char kKeyAeThreshold[] = "AeThreshold";
constexpr const char kKeyAeThldTrigger[] = "AeThldTrigger";
constexpr const char kKeyExpoTimeDamp[] = "ExpoTimeDamp";
constexpr const char kKeyExpoGainDamp[] = "ExpoGainDamp";
constexpr const char kKeyOverexposure[] = "Overexposure";
constexpr const char kKeyAeMaxTime[] = "AeMaxTime";
constexpr const char kKeyAeMaxGain[] = "AeMaxGain";

// Pipeline: colour.
constexpr const char kKeyWhiteBalanceTemp[] = "WhiteBalanceTemp";
constexpr const char kKeyWhiteBalanceTint[] = "WhiteBalanceTint";
constexpr const char kKeyWBGainR[] = "WBGainR";
constexpr const char kKeyWBGainG[] = "WBGainG";
constexpr const char kKeyWBGainB[] = "WBGainB";
constexpr const char kKeyHue[] = "Hue";
constexpr const char kKeySaturation[] = "Saturation";
constexpr const char kKeyBrightness[] = "Brightness";
constexpr const char kKeyMonochromeEnable[] = "MonochromeEnable";
constexpr const char kKeyAwbContinuous[] = "AwbContinuous";
constexpr const char kKeyContrast[] = "Contrast";
constexpr const char kKeyGamma[] = "Gamma";

// Pipeline: the auto exposure, white balance and black balance rectangles (left, top, right, bottom).
constexpr const char kKeyAERectLeft[] = "AERectLeft";
constexpr const char kKeyAERectTop[] = "AERectTop";
constexpr const char kKeyAERectRight[] = "AERectRight";
constexpr const char kKeyAERectBottom[] = "AERectBottom";
constexpr const char kKeyAWBRectLeft[] = "AWBRectLeft";
constexpr const char kKeyAWBRectTop[] = "AWBRectTop";
constexpr const char kKeyAWBRectRight[] = "AWBRectRight";
constexpr const char kKeyAWBRectBottom[] = "AWBRectBottom";
constexpr const char kKeyABBRectLeft[] = "ABBRectLeft";
constexpr const char kKeyABBRectTop[] = "ABBRectTop";
constexpr const char kKeyABBRectRight[] = "ABBRectRight";
constexpr const char kKeyABBRectBottom[] = "ABBRectBottom";

// Pipeline: geometry, tone and the rest. "LevelLow"/"LevelHigh" are followed by the channel.
constexpr const char kKeyMirrorDirection[] = "MirrorDirection";
constexpr const char kKeyHZ50[] = "HZ50";
constexpr const char kKeyNegative[] = "Negative";
constexpr const char kKeyLowNoise[] = "LowNoise";
constexpr const char kKeyRotate[] = "Rotate";
constexpr const char kKeyToneMapping[] = "ToneMapping";
constexpr const char kKeyCG[] = "CG";
constexpr const char kKeyDefectT1[] = "DefectT1";
constexpr const char kKeyDefectT2[] = "DefectT2";
constexpr const char kKeyPseudoStart[] = "PseudoStart";
constexpr const char kKeyPseudoEnd[] = "PseudoEnd";
constexpr const char kKeyPseudoEnable[] = "PseudoEnable";
constexpr const char kKeyLevelLow[] = "LevelLow";
constexpr const char kKeyLevelHigh[] = "LevelHigh";
constexpr const char kKeyLevelRange[] = "LevelRange";
constexpr const char kKeyLevelRangeLow[] = "LevelRangeLow";
constexpr const char kKeyLevelRangeHigh[] = "LevelRangeHigh";

// Cooling limits, fan and gamma limit: in the camera's settings and in the library's INI file.
constexpr const char kKeyMinTecTarget[] = "MinTecTarget";
constexpr const char kKeyMaxTecTarget[] = "MaxTecTarget";
constexpr const char kKeyDefTecTarget[] = "DefTecTarget";
constexpr const char kKeyTecFan[] = "TecFan";
constexpr const char kKeyMaxGamma[] = "MaxGamma";

// The library's INI file ("ToneMapping" and "TriggerMode" above are read there too): logging,
// start-up, threads and the pipeline's switches.
constexpr const char kKeyLogLevel[] = "LogLevel";
constexpr const char kKeyEnableDefect[] = "EnableDefect";
constexpr const char kKeyLogDefect[] = "LogDefect";
constexpr const char kKeyLogLut[] = "LogLut";
constexpr const char kKeyFrameRateHistogramV2[] = "FrameRateHistogramV2";
constexpr const char kKeyCfgEEPROM[] = "CfgEEPROM";
constexpr const char kKeyAddrEEPROM[] = "AddrEEPROM";
constexpr const char kKeyCfgIni[] = "CfgIni";
constexpr const char kKeyIspEnable[] = "IspEnable";
constexpr const char kKeyCpuLatency[] = "CpuLatency";
constexpr const char kKeyZeroPadding[] = "ZeroPadding";
constexpr const char kKeyAssertRaw[] = "AssertRaw";
constexpr const char kKeyFrontEnd[] = "FrontEnd";
constexpr const char kKeyBackEnd[] = "BackEnd";
constexpr const char kKeyRealTime[] = "RealTime";
constexpr const char kKeyThreadPriority[] = "ThreadPriority";
constexpr const char kKeyRaw2[] = "Raw2";
constexpr const char kKeyIspGamma[] = "IspGamma";
constexpr const char kKeyIspMatrix[] = "IspMatrix";
constexpr const char kKeyIspWB[] = "IspWB";
constexpr const char kKeyPipelineMatrix[] = "PipelineMatrix";
constexpr const char kKeyPipelineWB[] = "PipelineWB";
constexpr const char kKeyThisMatrix[] = "ThisMatrix";
constexpr const char kKeyTempTint[] = "TempTint";
constexpr const char kKeyVFlip[] = "VFlip";
constexpr const char kKeyHFlip[] = "HFlip";
constexpr const char kKeyUsbBlockSize[] = "UsbBlockSize";
constexpr const char kKeyFlushTriggerSync[] = "FlushTriggerSync";

// The library's INI file: network cameras.
constexpr const char kKeySupportWifi[] = "SupportWifi";
constexpr const char kKeyGvspCheckPacket[] = "GvspCheckPacket";
constexpr const char kKeyGvcpRetry[] = "GvcpRetry";
constexpr const char kKeyGvcpTimeout[] = "GvcpTimeout";
constexpr const char kKeyGvcpResendTrigger[] = "GvcpResendTrigger";
constexpr const char kKeyGvspWaitPercent[] = "GvspWaitPercent";
constexpr const char kKeyGvcpLost[] = "GvcpLost";
constexpr const char kKeyGvspLost[] = "GvspLost";
constexpr const char kKeyGvspBlock[] = "GvspBlock";
constexpr const char kKeyGvspCatchup[] = "GvspCatchup";
constexpr const char kKeyGvspForwardLost[] = "GvspForwardLost";
constexpr const char kKeyGvspTick01ms[] = "GvspTick01ms";
constexpr const char kKeyGigeDebug[] = "GigeDebug";

} // namespace zecam
