// Process-wide settings read once from the SDK INI file (the library's path with "ini" after its
// last '.'), top-level keys only. Each field keeps the name of its INI key; the rest of the SDK reads
// them without locks after start-up (the global options may change a few later).
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zecam {

// Cooling targets are tenths of a degree Celsius; this value means "not set".
constexpr int32_t kTecTargetUnset = -2733;

struct DllCfg {
    // General keys.
    uint32_t FrameRateHistogramV2 = 0;
    bool CfgEEPROM = false;
    uint32_t AddrEEPROM = 0;
    std::string CfgIni;
    int32_t IspEnable = 0;
    int32_t CpuLatency = 0;
    uint8_t EnableDefect = 3; // 1 in the camera, 2 in software, 3 both
    bool ZeroPadding = false;
    bool AssertRaw = false;
    uint32_t FrontEnd = 4;
    uint32_t BackEnd = 3;
    uint32_t RealTime = 0;
    uint32_t ThreadPriority = 1;
    bool Raw2 = false;
    bool IspGamma = true;
    bool IspMatrix = true;
    bool IspWB = true;
    bool PipelineMatrix = true;
    bool PipelineWB = true;
    bool ThisMatrix = true;
    bool TempTint = true;
    bool VFlip = false;
    bool HFlip = false;
    bool TecFan = true;
    int32_t MinTecTarget = kTecTargetUnset;
    int32_t MaxTecTarget = kTecTargetUnset;
    int32_t DefTecTarget = kTecTargetUnset;
    int32_t MaxGamma = 180;
    bool FlushTriggerSync = true;
    uint32_t UsbBlockSize = 100; // percent applied to the model table's block sizes at start-up
    int32_t ToneMapping = 2;
    uint8_t TriggerMode = 0;
    bool SupportWifi = false;

    // Network keys.
    bool GvspCheckPacket = false;
    uint16_t GvcpRetry = 0;
    uint16_t GvcpTimeout = 0; // milliseconds
    uint16_t GvcpResendTrigger = 5;
    uint16_t GvspWaitPercent = 1;
    uint16_t GvcpLost = 0;
    uint16_t GvspLost = 0;
    uint16_t GvspBlock = 0;
    bool GvspCatchup = true;
    uint16_t GvspForwardLost = 20;
    int32_t GvspTick01ms = 0;
};

extern DllCfg g_dllcfg;

// INI readers. A number is read as a decimal first, then with strtoul/strtol base 0 (hex, octal);
// characters left after the number make the key unreadable; readable numbers are clamped.
std::optional<uint32_t> IniGetUInt(const boost::property_tree::ptree& tree, const char* key, uint32_t min = 0,
                                   uint32_t max = UINT32_MAX);
std::optional<int32_t> IniGetInt(const boost::property_tree::ptree& tree, const char* key,
                                 int32_t min = INT32_MIN, int32_t max = INT32_MAX);
// Any readable integer (non-zero is true), else exactly "true"; empty or absent is not found.
std::optional<bool> IniGetBool(const boost::property_tree::ptree& tree, const char* key);
// The value text, empty when absent.
std::string IniGetStr(const boost::property_tree::ptree& tree, const char* key);

// The check of the keys whose values the string-option table lists (ToneMapping, TriggerMode): whether
// value is one of option's values. The settings layer owns that table; start-up hands its lookup in
// before the INI file is read. Without a check every such value is refused.
using IniValueCheck = bool (*)(const char* option, int32_t value);
void SetIniValueCheck(IniValueCheck check);

// Applies every key of a parsed INI file to g_dllcfg and the private flag word, in table order,
// with one "DllCfg" log line for each key applied. UsbBlockSize is only recorded: start-up scales the
// model table by it.
void ApplyIniKeys(const boost::property_tree::ptree& tree);

// The longest library INI file that LoadIniFile reads; a longer one is refused. The file holds a few
// dozen keys (a few KiB with comments); the bound leaves room for any real one.
constexpr long kMaxIniFileSize = 1L << 20;

// Parses the INI file at path and applies its keys; a parse error, or a file that cannot be read, is
// longer than kMaxIniFileSize or is not a regular file (a FIFO, a device, a folder: refused without
// opening or waiting on it), logs "DllInit: err = ..." and applies nothing. A missing file changes
// nothing.
void LoadIniFile(const char* path);

} // namespace zecam
