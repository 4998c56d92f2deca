// The stored options as an application reaches them through zecam.h, and the check that each one
// comes back after close and reopen on a camera that offers it (USB and network cameras alike).
//
// The check also holds the rule for keys added later: every settings key that an open or the first
// stream start after it reads must be written, with the value a row of the table set, by the time the
// camera closes. A key read at open or start that nothing writes, or that no row of the table
// changes, fails it; and a start leaves every row as the open restored it.
#pragma once

#include "settings/implcfg.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zecam {
namespace savedoptions {

// One stored setting as the public interface reads and writes it: a value other than the camera's
// default, which must come back after close and reopen.
struct Saved {
    const char* name;
    std::vector<int> value;
    std::function<HRESULT(HZecam, const std::vector<int>&)> put;
    std::function<HRESULT(HZecam, std::vector<int>&)> get;
};

template <class T>
Saved One(const char* name, int value, HRESULT (*put)(HZecam, T), HRESULT (*get)(HZecam, T*)) {
    return {name,
            {value},
            [put](HZecam h, const std::vector<int>& v) { return put(h, T(v[0])); },
            [get](HZecam h, std::vector<int>& v) {
                T x{};
                const HRESULT hr = get(h, &x);
                v = {int(x)};
                return hr;
            }};
}

inline Saved Option(const char* name, unsigned option, int value) {
    return {name,
            {value},
            [option](HZecam h, const std::vector<int>& v) { return Zecam_put_Option(h, option, v[0]); },
            [option](HZecam h, std::vector<int>& v) {
                v.assign(1, 0);
                return Zecam_get_Option(h, option, &v[0]);
            }};
}

// Set by name (put_Int), read back through the option.
inline Saved ByName(const char* name, unsigned option, int value) {
    return {name,
            {value},
            [name](HZecam h, const std::vector<int>& v) { return Zecam_put_Int(h, name, v[0]); },
            [option](HZecam h, std::vector<int>& v) {
                v.assign(1, 0);
                return Zecam_get_Option(h, option, &v[0]);
            }};
}

inline Saved Rect(const char* name, HRESULT (*put)(HZecam, const ::RECT*), HRESULT (*get)(HZecam, ::RECT*),
                  std::vector<int> value) {
    return {name, std::move(value),
            [put](HZecam h, const std::vector<int>& v) {
                const ::RECT r{v[0], v[1], v[2], v[3]};
                return put(h, &r);
            },
            [get](HZecam h, std::vector<int>& v) {
                ::RECT r{};
                const HRESULT hr = get(h, &r);
                v = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
                return hr;
            }};
}

// Every stored option reachable through zecam.h. A row runs on the cameras that offer it (its reading
// does not answer "not implemented"); the values are valid on every simulated camera that offers it.
// The resolution comes first: the keys of several others carry the resolution they belong to.
inline std::vector<Saved> EveryStoredOption() {
    return {
        One<unsigned>("PreviewSize", 1, Zecam_put_eSize, Zecam_get_eSize),
        Option("PixelFormat", ZECAM_OPTION_Bitdepth, 1), // the deep samples' format
        One<unsigned short>("FrameRate", 1, Zecam_put_Speed, Zecam_get_Speed),
        One<int>("AutoExposureEnable", 0, Zecam_put_AutoExpoEnable, Zecam_get_AutoExpoEnable),
        One<unsigned short>("AutoExposureTarget", 150, Zecam_put_AutoExpoTarget, Zecam_get_AutoExpoTarget),
        One<unsigned>("ExposureTime", 23456, Zecam_put_ExpoTime, Zecam_get_ExpoTime),
        One<unsigned short>("ExposureAGain", 250, Zecam_put_ExpoAGain, Zecam_get_ExpoAGain),
        {"WhiteBalanceTemp and Tint",
         {4000, 1500},
         [](HZecam h, const std::vector<int>& v) { return Zecam_put_TempTint(h, v[0], v[1]); },
         [](HZecam h, std::vector<int>& v) {
             v.assign(2, 0);
             return Zecam_get_TempTint(h, &v[0], &v[1]);
         }},
        One<int>("Hue", 45, Zecam_put_Hue, Zecam_get_Hue),
        One<int>("Saturation", 200, Zecam_put_Saturation, Zecam_get_Saturation),
        One<int>("Brightness", -40, Zecam_put_Brightness, Zecam_get_Brightness),
        One<int>("MonochromeEnable", 1, Zecam_put_Chrome, Zecam_get_Chrome),
        One<int>("Contrast", 30, Zecam_put_Contrast, Zecam_get_Contrast),
        One<int>("Gamma", 150, Zecam_put_Gamma, Zecam_get_Gamma),
        One<int>("MirrorDirection, vertical", 1, Zecam_put_VFlip, Zecam_get_VFlip),
        One<int>("MirrorDirection, horizontal", 1, Zecam_put_HFlip, Zecam_get_HFlip),
        One<int>("Negative", 1, Zecam_put_Negative, Zecam_get_Negative),
        One<int>("HZ50", 0, Zecam_put_HZ, Zecam_get_HZ),
        // Inside the region of interest below: a window the region leaves out moves into it.
        Rect("AERect", Zecam_put_AEAuxRect, Zecam_get_AEAuxRect, {96, 64, 288, 192}),
        Rect("AWBRect", Zecam_put_AWBAuxRect, Zecam_get_AWBAuxRect, {128, 48, 320, 208}),
        Rect("ABBRect", Zecam_put_ABBAuxRect, Zecam_get_ABBAuxRect, {144, 96, 336, 224}),
        {"LevelLow and LevelHigh",
         {10, 20, 30, 40, 200, 210, 220, 230},
         [](HZecam h, const std::vector<int>& v) {
             unsigned short low[4], high[4];
             for (int i = 0; i < 4; ++i) low[i] = (unsigned short)v[i], high[i] = (unsigned short)v[4 + i];
             return Zecam_put_LevelRange(h, low, high);
         },
         [](HZecam h, std::vector<int>& v) {
             unsigned short low[4] = {}, high[4] = {};
             const HRESULT hr = Zecam_get_LevelRange(h, low, high);
             v = {low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
             return hr;
         }},
        {"Roi",
         {64, 32, 640, 480},
         [](HZecam h, const std::vector<int>& v) {
             return Zecam_put_Roi(h, unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3]));
         },
         [](HZecam h, std::vector<int>& v) {
             unsigned r[4] = {};
             const HRESULT hr = Zecam_get_Roi(h, &r[0], &r[1], &r[2], &r[3]);
             v = {int(r[0]), int(r[1]), int(r[2]), int(r[3])};
             return hr;
         }},
        Option("Raw", ZECAM_OPTION_Raw, 1),
        Option("ToneMapping", ZECAM_OPTION_ToneMapping, 1),
        Option("RGB", ZECAM_OPTION_RGB, 1),
        Option("AePolicy", ZECAM_OPTION_AEPolicy, 2),
        Option("VideoDemosaic", ZECAM_OPTION_DemosaicVideo, 2),
        Option("StillDemosaic", ZECAM_OPTION_DemosaicStill, 3),
        Option("Binning", ZECAM_OPTION_DigitalBinning, 2),
        Option("Rotate", ZECAM_OPTION_Rotate, 180),
        Option("AeThreshold", ZECAM_OPTION_AEThreshold, 7),
        Option("AePercent", ZECAM_OPTION_AEPeak, 5),
        Option("ExpoTimeDamp", ZECAM_OPTION_AEDampTime, 300),
        Option("ExpoGainDamp", ZECAM_OPTION_AEDampGain, 400),
        Option("Overexposure", ZECAM_OPTION_AEOverPolicy, 1),
        Option("AwbContinuous", ZECAM_OPTION_AwbContinuous, 1),
        Option("AeThldTrigger", ZECAM_OPTION_AEThldTrigger, 20),
        Option("BlackLevel", ZECAM_OPTION_BlackLevel, 12),
        Option("Denoise", ZECAM_OPTION_Denoise, 37),
        // Strength 120, radius 3, threshold 5.
        Option("UsmStrength, UsmRadius and UsmThreshold", ZECAM_OPTION_Sharpen, 120 | 3 << 16 | 5 << 24),
        Option("GlobalResetMode", ZECAM_OPTION_GlobalReset, 1),
        Option("Lane", ZECAM_OPTION_Lane, 1), // the second entry of the lane list
        Option("Taillight", ZECAM_OPTION_Taillight, 0),
        Option("CDS", ZECAM_OPTION_CDS, 1),
        ByName("BitRange", ZECAM_OPTION_BitRange, 3),
        Option("LowPower", ZECAM_OPTION_LowPowerConsumption, 1),
        Option("ReadoutMode", ZECAM_OPTION_ReadoutMode, 1),
        Option("HdrK and HdrB", ZECAM_OPTION_HdrKB, 300 << 16 | 40),
        Option("HdrThreshold", ZECAM_OPTION_HdrThreshold, 1234),
        Option("Bandwidth", ZECAM_OPTION_Bandwidth, 60),
        One<int>("Skip", 0, Zecam_put_Mode, Zecam_get_Mode),
        Option("CG", ZECAM_OPTION_ConversionGain, 0),
        Option("DefectT1 and DefectT2", ZECAM_OPTION_DynamicDefect, 10 << 16 | 20),
        Option("PseudoStart", ZECAM_OPTION_PseudoColorStart, 0x102030),
        Option("PseudoEnd", ZECAM_OPTION_PseudoColorEnd, 0x405060),
        Option("PseudoEnable", ZECAM_OPTION_PseudoColorEnable, 3),
        // The limits of the automatic exposure: the maximum time set with the range, the maximum gain by
        // name (where the gain can change).
        {"AeMaxTime",
         {150000},
         [](HZecam h, const std::vector<int>& v) {
             return Zecam_put_AutoExpoRange(h, unsigned(v[0]), 0, 0, 0);
         },
         [](HZecam h, std::vector<int>& v) {
             unsigned t = 0;
             const HRESULT hr = Zecam_get_AutoExpoRange(h, &t, nullptr, nullptr, nullptr);
             v = {int(t)};
             return hr;
         }},
        {"AeMaxGain",
         {320},
         [](HZecam h, const std::vector<int>& v) { return Zecam_put_Int(h, "AEGainMax", v[0]); },
         [](HZecam h, std::vector<int>& v) -> HRESULT {
             unsigned short lo = 0, hi = 0, def = 0, g = 0;
             if (Zecam_get_ExpoAGainRange(h, &lo, &hi, &def) >= 0 && lo >= hi) return ZECAM_E_NOTIMPL;
             const HRESULT hr = Zecam_get_MaxAutoExpoTimeAGain(h, nullptr, &g);
             v = {int(g)};
             return hr;
         }},
        {"BBR, BBG and BBB",
         {12, 8, 4},
         [](HZecam h, const std::vector<int>& v) {
             unsigned short offset[3] = {(unsigned short)v[0], (unsigned short)v[1], (unsigned short)v[2]};
             return Zecam_put_BlackBalance(h, offset);
         },
         [](HZecam h, std::vector<int>& v) {
             unsigned short offset[3] = {};
             const HRESULT hr = Zecam_get_BlackBalance(h, offset);
             v = {offset[0], offset[1], offset[2]};
             return hr;
         }},
        // The preset table: one preset saved.
        {"pgt",
         {1},
         [](HZecam h, const std::vector<int>&) { return Zecam_put_Str(h, "PresetSave", "stored"); },
         [](HZecam h, std::vector<int>& v) {
             v.assign(1, 0);
             return Zecam_get_Int(h, "Preset", &v[0]);
         }},
    };
}

// Keys an open or a start reads that no setting writes, each with the reason.
struct Unwritten {
    const char* key;
    const char* why;
};
inline const Unwritten kUnwritten[] = {
    {"hdrThreshold", "the spelling of older presets: read once and moved to HdrThreshold"},
    {"StillSize", "zecam.h has no setter of the still resolution's index"},
    {"MaxGamma", "a library-wide limit, set without a camera (and kept for every camera)"},
};

// The keys that the settings store's readers and writers name while it is installed.
class KeyWatch {
public:
    KeyWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex());
            seen().clear();
        }
        SetCfgKeyWatch([](const char* key, bool write) {
            std::lock_guard<std::mutex> lock(mutex());
            seen()[write].insert(key);
        });
    }
    ~KeyWatch() { SetCfgKeyWatch(nullptr); }
    std::set<std::string> take(bool written) {
        std::lock_guard<std::mutex> lock(mutex());
        std::set<std::string> keys;
        keys.swap(seen()[written]);
        return keys;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<bool, std::set<std::string>>& seen() {
        static std::map<bool, std::set<std::string>> s;
        return s;
    }
};

// The keys and values of a settings file the library wrote (INI: "key=value" lines).
inline std::map<std::string, std::string> IniKeys(const std::string& path) {
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != ';' && line[0] != '[')
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Opens the camera under test with these options appended to its id (";ini=FILE"); null on failure.
using Opener = std::function<HZecam(const std::string& options)>;

// Every row the camera offers is set, the camera closed and opened again: each comes back, and stays
// after a stream starts; every key the reopen and the start read was written with a value that differs
// from what a camera closed untouched saves.
// dir: an empty folder of the test's own; unused: keys this camera reads without using them.
inline void EveryStoredOptionComesBack(const Opener& open, const std::string& dir,
                                       const std::vector<Unwritten>& unused = {}) {
    const std::string untouchedFile = dir + "/untouched.ini", file = dir + "/saved.ini";
    std::remove(untouchedFile.c_str());
    std::remove(file.c_str());
    HZecam h = open(";ini=" + untouchedFile);
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    Zecam_Close(h);
    const std::map<std::string, std::string> untouched = IniKeys(untouchedFile);
    ASSERT_FALSE(untouched.empty()) << "nothing saved at close in " << untouchedFile;

    const std::vector<Saved> rows = EveryStoredOption();
    std::vector<const Saved*> offered;
    h = open(";ini=" + file);
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    for (const Saved& s : rows) {
        SCOPED_TRACE(s.name);
        std::vector<int> before;
        const HRESULT hr = s.get(h, before);
        if (hr == ZECAM_E_NOTIMPL) {
            // Not offered, or (a pseudo-colour end) not read before it is first set.
            std::vector<int> now;
            if (s.put(h, s.value) < 0 || s.get(h, now) == ZECAM_E_NOTIMPL) continue;
        } else {
            EXPECT_GE(hr, 0);
            EXPECT_NE(before, s.value) << "the changed value is the default: a setting not kept would pass";
            EXPECT_GE(s.put(h, s.value), 0);
        }
        offered.push_back(&s);
        std::vector<int> now;
        EXPECT_GE(s.get(h, now), 0);
        EXPECT_EQ(now, s.value) << "not taken as given";
    }
    Zecam_Close(h);
    const std::map<std::string, std::string> saved = IniKeys(file);

    std::set<std::string> readAtOpen, readAtStart;
    {
        KeyWatch watch;
        h = open(";ini=" + file);
        readAtOpen = watch.take(false);
        ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
        for (const Saved* s : offered) {
            SCOPED_TRACE(s->name);
            std::vector<int> after;
            EXPECT_GE(s->get(h, after), 0);
            EXPECT_EQ(after, s->value) << "after reopen";
        }
        // The start re-applies what the camera forgets between streams; it replaces nothing.
        const HRESULT started = Zecam_StartPullModeWithCallback(h, nullptr, nullptr);
        readAtStart = watch.take(false);
        EXPECT_EQ(started, ZECAM_S_OK) << "the stream did not start";
        for (const Saved* s : offered) {
            SCOPED_TRACE(s->name);
            std::vector<int> after;
            EXPECT_GE(s->get(h, after), 0);
            EXPECT_EQ(after, s->value) << "after the start";
        }
    }
    Zecam_Close(h);

    EXPECT_FALSE(readAtOpen.empty()) << "the key watch saw no read at open";
    EXPECT_FALSE(readAtStart.empty()) << "the key watch saw no read at start";
    const auto check = [&](const std::set<std::string>& read, const char* when) {
        for (const std::string& key : read) {
            bool exempt = false;
            for (const Unwritten& u : kUnwritten) exempt = exempt || key == u.key;
            for (const Unwritten& u : unused) exempt = exempt || key == u.key;
            if (exempt) continue;
            const auto s = saved.find(key);
            if (s == saved.end()) {
                ADD_FAILURE() << key << " is read at " << when << " but was not saved";
                continue;
            }
            const auto u = untouched.find(key);
            EXPECT_TRUE(u == untouched.end() || u->second != s->second)
                << key << " is read at " << when << " but no row of the table changes it (saved " << s->second
                << ")";
        }
    };
    check(readAtOpen, "open");
    std::set<std::string> onlyAtStart;
    for (const std::string& key : readAtStart)
        if (!readAtOpen.count(key)) onlyAtStart.insert(key);
    check(onlyAtStart, "start");
    std::remove(untouchedFile.c_str());
    std::remove(file.c_str());
}

} // namespace savedoptions
} // namespace zecam
