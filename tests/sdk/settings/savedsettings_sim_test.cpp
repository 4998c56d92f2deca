// The saved settings through the public interface on a simulated camera: settings kept in the camera's
// EEPROM across close, reopen and replug; a damaged record refused; a save that fails part-way; INI and
// JSON files exported and loaded, and files with entries the camera cannot take.
#include "api/core/dllcfg.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/exports/logcapture.h"
#include "tests/sdk/settings/failedopen.h"
#include "tests/sdk/settings/savedoptions.h"
#include "tests/sdk/settings/valueranges.h"
#include "tests/sdk/support/filetext.h"
#include "usb/vendorrequest.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zecam {
namespace {

// A two-resolution model; its record lives at EEPROM address 0x400, which a USB camera keeps at raw
// byte 0x400 + 192.
constexpr const char* kModel = "RVA02";
constexpr const char* kEepromSource = ";eeprom=0x400";
constexpr uint32_t kRecordRaw = 0x400 + 192;
// The library's per-model INI of that camera: its model's name (the USB2.0 row shares the code).
constexpr const char* kModelIni = "VX-3.1-M.ini";

// The state the tests change and compare.
struct State {
    unsigned size = 0;
    unsigned short speed = 0;
    int hue = 0, contrast = 0;
    unsigned roi[4] = {}; // x, y, width, height; all 0 for the full frame
    bool operator==(const State& o) const {
        return size == o.size && speed == o.speed && hue == o.hue && contrast == o.contrast &&
               std::equal(roi, roi + 4, o.roi);
    }
};

std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{size " << s.size << ", speed " << s.speed << ", hue " << s.hue << ", contrast "
               << s.contrast << ", roi " << s.roi[0] << "," << s.roi[1] << " " << s.roi[2] << "x" << s.roi[3]
               << "}";
}

State Read(HZecam h) {
    State s;
    EXPECT_GE(Zecam_get_eSize(h, &s.size), 0);
    EXPECT_GE(Zecam_get_Speed(h, &s.speed), 0);
    EXPECT_GE(Zecam_get_Hue(h, &s.hue), 0);
    EXPECT_GE(Zecam_get_Contrast(h, &s.contrast), 0);
    EXPECT_GE(Zecam_get_Roi(h, &s.roi[0], &s.roi[1], &s.roi[2], &s.roi[3]), 0);
    return s;
}

void Apply(HZecam h, const State& s) {
    ASSERT_GE(Zecam_put_eSize(h, s.size), 0);
    ASSERT_GE(Zecam_put_Speed(h, s.speed), 0);
    ASSERT_GE(Zecam_put_Hue(h, s.hue), 0);
    ASSERT_GE(Zecam_put_Contrast(h, s.contrast), 0);
    ASSERT_GE(Zecam_put_Roi(h, s.roi[0], s.roi[1], s.roi[2], s.roi[3]), 0);
}

const State kChanged{1, 1, 45, 30, {64, 32, 800, 600}};
const State kOther{0, 0, -60, -20, {0, 0, 0, 0}};

class SavedSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_bus = std::make_unique<sim::SimBus>();
        m_camera = m_bus->addCamera(kModel);
        ASSERT_NE(m_camera, nullptr);
        char dir[] = "/tmp/zecam-settings-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        for (const char* name :
             {"a.ini", "b.ini", "a.JSON", "b.json", "bad.ini", "missing.json", "empty.json", "garbage.ini",
              "deep.json", "user.ini", "user.json", "user.ini.bad", "RVA02.ini", "RVA02.ini.bad"})
            std::remove((m_dir + "/" + name).c_str());
        rmdir(m_dir.c_str());
    }

    // The id of the one camera on the bus, with options appended.
    std::string id(const char* options) {
        OrbcamDeviceV2 list[8] = {};
        EXPECT_EQ(Zecam_EnumV2(list), 1u);
        return std::string(list[0].id) + options;
    }
    HZecam open(const char* options = kEepromSource) {
        HZecam h = Zecam_Open(id(options).c_str());
        EXPECT_NE(h, nullptr) << "the simulated camera did not open";
        return h;
    }
    std::unique_ptr<sim::SimBus> m_bus;
    sim::CameraFirmware* m_camera = nullptr;
    std::string m_dir;
};

TEST_F(SavedSettings, ComeBackAfterReopenAndReplug) {
    HZecam h = open();
    ASSERT_NE(h, nullptr);
    const State initial = Read(h);
    ASSERT_FALSE(initial == kChanged);
    Apply(h, kChanged);
    Zecam_Close(h);

    h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Read(h), kChanged) << "after reopen";
    Zecam_Close(h);

    // Unplugged and plugged in again: a new device on the bus with the same memory.
    const std::vector<uint8_t> eeprom = m_camera->eeprom(0, 0x8000);
    m_bus->unplug(m_camera);
    m_camera = m_bus->addCamera(kModel);
    ASSERT_NE(m_camera, nullptr);
    m_camera->writeEeprom(0, eeprom);
    h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Read(h), kChanged) << "after replug";
    Zecam_Close(h);

    // Without the EEPROM source the same camera keeps nothing.
    h = open("");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Read(h), initial);
    Zecam_Close(h);
}

// Every stored option reachable through zecam.h, on each simulated model: set, closed, opened again,
// read back; and every key the open reads was written with the value set (savedoptions.h). The models
// between them offer the options the USB cameras store.
class StoredOptions : public ::testing::TestWithParam<const char*> {};

TEST_P(StoredOptions, EveryStoredOptionComesBackAfterReopen) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
    sim::SimBus bus;
    ASSERT_NE(bus.addCamera(GetParam()), nullptr);
    char dir[] = "/tmp/zecam-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const savedoptions::Opener open = [](const std::string& options) -> HZecam {
        OrbcamDeviceV2 list[8] = {};
        if (Zecam_EnumV2(list) != 1) return nullptr;
        return Zecam_Open((std::string(list[0].id) + options).c_str());
    };
    savedoptions::EveryStoredOptionComesBack(open, dir);
    rmdir(dir);
}

// Every stored option's setter on each model: what it accepts reads back as given or is refused as
// invalid, and the ends of what it keeps come back after reopen (valueranges.h).
TEST_P(StoredOptions, EveryValueKeptAtBothEndsComesBackAfterReopen) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
    sim::SimBus bus;
    ASSERT_NE(bus.addCamera(GetParam()), nullptr);
    char dir[] = "/tmp/zecam-ranges-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const savedoptions::Opener open = [](const std::string& options) -> HZecam {
        OrbcamDeviceV2 list[8] = {};
        if (Zecam_EnumV2(list) != 1) return nullptr;
        return Zecam_Open((std::string(list[0].id) + options).c_str());
    };
    valueranges::EveryValueKeptAtBothEnds(open, dir);
    rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, StoredOptions, ::testing::Values("RVA02", "RVA04V2", "RVA07", "RVE02"));

// The limits of the automatic exposure through each way of setting them, on each of those models: a
// file holding older limits is restored at open (the getters answer them before any start), the limits
// set after the open survive the start, and they are what the next open restores.
class AeLimits : public ::testing::TestWithParam<const char*> {};

TEST_P(AeLimits, EveryWriterSavesWhatTheOpenRestoresAndTheStartKeeps) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
    sim::SimBus bus;
    ASSERT_NE(bus.addCamera(GetParam()), nullptr);
    char dir[] = "/tmp/zecam-aelimits-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/ae.ini";
    const auto open = [&]() -> HZecam {
        OrbcamDeviceV2 list[8] = {};
        if (Zecam_EnumV2(list) != 1) return nullptr;
        return Zecam_Open((std::string(list[0].id) + ";ini=" + file).c_str());
    };
    using Limits = std::pair<unsigned, unsigned>; // maximum time and gain
    const auto read = [](HZecam h) {
        unsigned time = 0, rangeTime = 0;
        unsigned short gain = 0, rangeGain = 0;
        EXPECT_EQ(Zecam_get_MaxAutoExpoTimeAGain(h, &time, &gain), ZECAM_S_OK);
        EXPECT_EQ(Zecam_get_AutoExpoRange(h, &rangeTime, nullptr, &rangeGain, nullptr), ZECAM_S_OK);
        EXPECT_EQ(Limits(rangeTime, rangeGain), Limits(time, gain)) << "the two getters disagree";
        return Limits(time, gain);
    };
    struct Writer {
        const char* name;
        std::function<HRESULT(HZecam, unsigned, unsigned short)> put;
    };
    const Writer writers[] = {
        {"put_AutoExpoRange",
         [](HZecam h, unsigned t, unsigned short g) { return Zecam_put_AutoExpoRange(h, t, 0, g, 0); }},
        {"put_MaxAutoExpoTimeAGain", Zecam_put_MaxAutoExpoTimeAGain},
        {"AETimeMax and AEGainMax by name",
         [](HZecam h, unsigned t, unsigned short g) {
             const HRESULT hr = Zecam_put_Int(h, "AETimeMax", int(t));
             return hr < 0 ? hr : Zecam_put_Int(h, "AEGainMax", g);
         }},
        {"a preset",
         [](HZecam h, unsigned t, unsigned short g) {
             HRESULT hr = Zecam_put_MaxAutoExpoTimeAGain(h, t, g);
             if (hr >= 0) hr = Zecam_put_Str(h, "PresetSave", "limits");
             if (hr >= 0) hr = Zecam_put_MaxAutoExpoTimeAGain(h, 120000, 200);
             return hr < 0 ? hr : Zecam_put_Str(h, "PresetLoad", "limits");
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        std::remove(file.c_str());
        HZecam h = open();
        ASSERT_NE(h, nullptr) << "the simulated camera did not open";
        unsigned short gmin = 0, gmax = 0, gdef = 0;
        EXPECT_EQ(Zecam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef), ZECAM_S_OK);
        // Without a gain range the gain limits read 100.
        const auto gain = [&](unsigned g) { return gmin < gmax ? g : 100u; };
        ASSERT_EQ(Zecam_put_MaxAutoExpoTimeAGain(h, 150000, 320), ZECAM_S_OK);
        Zecam_Close(h);

        h = open();
        ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
        EXPECT_EQ(read(h), (Limits{150000, gain(320)})) << "the file's limits after the open";
        EXPECT_GE(w.put(h, 200000, 300), 0);
        EXPECT_EQ(read(h), (Limits{200000, gain(300)})) << "as set";
        EXPECT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        EXPECT_EQ(read(h), (Limits{200000, gain(300)})) << "after the start";
        Zecam_Close(h);

        h = open();
        ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
        EXPECT_EQ(read(h), (Limits{200000, gain(300)})) << "after close and reopen";
        Zecam_Close(h);
    }
    std::remove(file.c_str());
    rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, AeLimits, ::testing::Values("RVA02", "RVA04V2", "RVA07", "RVE02"));

TEST_F(SavedSettings, DamagedRecordIsRefusedAndTheCameraOpensWithDefaults) {
    HZecam h = open();
    ASSERT_NE(h, nullptr);
    const State initial = Read(h);
    Apply(h, kChanged);
    Zecam_Close(h);
    const std::vector<uint8_t> good = m_camera->eeprom(kRecordRaw, 0x200);
    ASSERT_EQ(std::string(good.begin(), good.begin() + 4), "CFBZ");

    // Each damage in turn: the magic, a length, a byte of the compressed body.
    struct Case {
        const char* what;
        uint32_t offset;
    } cases[] = {{"magic", 3}, {"stored length", 6}, {"text length", 10}, {"body", 40}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] ^= 0x5A;
        m_camera->writeEeprom(kRecordRaw, bad);
        h = open();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Read(h), initial) << c.what;
        // Nothing is saved at this close: the record stays as damaged for the next case.
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
        Zecam_Close(h);
    }
}

TEST_F(SavedSettings, FailedSaveReportsAndKeepsThePreviousRecord) {
    HZecam h = open();
    ASSERT_NE(h, nullptr);
    Apply(h, kChanged);
    ASSERT_GE(Zecam_export_Cfg(h, "*"), 0);

    Apply(h, kOther);
    m_camera->failNextEepromWrite(20); // header and the start of the body land, then the write fails
    EXPECT_LT(Zecam_export_Cfg(h, "*"), 0);
    m_camera->failNextEepromWrite(20);
    EXPECT_LT(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), 0); // saving now reports the same failure
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);  // and the close saves nothing
    Zecam_Close(h);

    h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Read(h), kChanged);
    Zecam_Close(h);
}

// A source that cannot be loaded leaves the camera with the settings it has; so does a Load while the
// stream runs.
TEST_F(SavedSettings, FailedLoadKeepsTheCurrentSettings) {
    HZecam h = open();
    ASSERT_NE(h, nullptr);
    Apply(h, kChanged);
    // At 0x200 a record whose text length no load accepts, at 0x300 nothing.
    const std::vector<uint8_t> badLengths = {'C', 'F', 'B', 'Z', 10, 0, 0, 0, 0x70, 0x11, 0x01, 0};
    m_camera->writeEeprom(0x200 + 192, badLengths);
    for (const char* source : {"eeprom=0x200", "eeprom=0x300", "eeprom=12abc"}) {
        EXPECT_LT(Zecam_Load(h, source), 0) << source;
        EXPECT_EQ(Read(h), kChanged) << source;
    }
    ASSERT_GE(Zecam_StartPullModeWithCallback(
                  h, [](unsigned, void*) {}, nullptr),
              0);
    EXPECT_EQ(Zecam_Load(h, "eeprom=0x400"), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_Load(h, "factory"), ZECAM_E_UNEXPECTED);
    EXPECT_GE(Zecam_Stop(h), 0);
    EXPECT_EQ(Read(h), kChanged);
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
    Zecam_Close(h);
}

// A settings file that is missing, empty, unreadable or nested too deep is refused, and the camera
// keeps its settings and its source: the next save still goes to the file it had.
TEST_F(SavedSettings, FailedFileLoadKeepsTheSettingsAndTheirFile) {
    const std::string own = m_dir + "/a.ini";
    HZecam h = open((";ini=" + own).c_str());
    ASSERT_NE(h, nullptr);
    Apply(h, kChanged);
    std::ofstream(m_dir + "/empty.json");
    std::ofstream(m_dir + "/garbage.ini") << "no value here\n";
    std::ofstream(m_dir + "/deep.json") << std::string(1 << 20, '[');
    for (const char* name : {"missing.json", "empty.json", "garbage.ini", "deep.json"}) {
        EXPECT_LT(Zecam_Load(h, (m_dir + "/" + name).c_str()), 0) << name;
        EXPECT_EQ(Read(h), kChanged) << name;
    }
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), 0); // save now, to the source
    const std::string saved = test::FileText(own);
    EXPECT_NE(saved.find("Hue=45"), std::string::npos) << saved;
    EXPECT_FALSE(std::ifstream(m_dir + "/missing.json").good());
    EXPECT_EQ(test::FileText(m_dir + "/empty.json"), "");
    Zecam_Close(h);
}

// A settings file that was not read (a parse error, a file beyond the size bound) is never written over
// at close, on every way a camera gets its file: the id's "ini=" and "json=", the library's per-model
// INI that a plain open uses, and Zecam_Load. The camera opens on defaults, says why, and the file stays
// byte for byte. The long files parse: read whole they would be taken and then rewritten.
struct DamagedFile {
    const char* what;
    const char* name;
    std::string text;
};

std::vector<DamagedFile> DamagedFiles() {
    const long longer = kMaxSettingsFileSize + 1;
    std::string longIni = "Gamma=150\n;";
    longIni += std::string(longer - longIni.size() - 1, 'p') + "\n";
    std::string longJson = "{\"Gamma\": \"150\", \"Pad\": \"";
    longJson += std::string(longer - longJson.size() - 3, 'p') + "\"}\n";
    return {
        {"INI with a bad line", "user.ini", "Gamma=150\nBrightness=-40\nno value here\n"},
        {"JSON with an extra comma", "user.json", "{\"Gamma\": \"150\", \"Brightness\": \"-40\",}\n"},
        {"INI longer than the bound", "user.ini", longIni},
        {"JSON longer than the bound", "user.json", longJson},
    };
}

TEST_F(SavedSettings, UnreadFileIsNeverWrittenOverAtClose) {
    enum Path { kIdOption, kPerModelIni, kLoad };
    const std::string cameraId = id("");
    for (const DamagedFile& f : DamagedFiles()) {
        for (Path path : {kIdOption, kPerModelIni, kLoad}) {
            const bool json = std::string(f.name).find(".json") != std::string::npos;
            if (path == kPerModelIni && json) continue; // the per-model file is INI
            const std::string file = m_dir + "/" + (path == kPerModelIni ? kModelIni : f.name);
            const char* how = path == kIdOption      ? "id option"
                              : path == kPerModelIni ? "per-model INI"
                                                     : "Load";
            SCOPED_TRACE(std::string(f.what) + " by " + how);
            // Each row stands alone: a FILE.bad left by an earlier row would make a save that should
            // not happen fail for that reason instead.
            const std::string kept = file + ".bad";
            std::remove(kept.c_str());
            std::ofstream(file, std::ios::binary) << f.text;
            LogCapture log;
            HZecam h = nullptr;
            if (path == kIdOption) {
                h = Zecam_Open((cameraId + (json ? ";json=" : ";ini=") + file).c_str());
            } else if (path == kPerModelIni) {
                g_dllcfg.CfgIni = m_dir;
                h = Zecam_Open(cameraId.c_str());
                g_dllcfg.CfgIni.clear();
            } else {
                std::remove((m_dir + "/a.ini").c_str());
                h = Zecam_Open((cameraId + ";ini=" + m_dir + "/a.ini").c_str());
                ASSERT_NE(h, nullptr);
                EXPECT_LT(Zecam_Load(h, file.c_str()), 0);
            }
            ASSERT_NE(h, nullptr) << "the simulated camera did not open";
            int gamma = 0;
            EXPECT_GE(Zecam_get_Gamma(h, &gamma), 0);
            EXPECT_EQ(gamma, 100) << "opens on defaults";
            EXPECT_GE(Zecam_put_Gamma(h, 180), 0);
            EXPECT_GE(Zecam_put_Hue(h, 45), 0);
            Zecam_Close(h);
            EXPECT_TRUE(test::FileText(file) == f.text) << "the file was written over";
            if (path != kLoad) {
                EXPECT_NE(log.text().find("the file is kept as it is"), std::string::npos) << log.text();
            }
            EXPECT_FALSE(std::ifstream(kept).good()) << "a save ran and kept the file as " << kept;
            std::remove(file.c_str());
            std::remove(kept.c_str());
        }
    }
}

// A failed open saves nothing, to any source, however the open fails (failedopen.h): the camera held
// by another program, its interface refused, its session refused.
TEST_F(SavedSettings, NothingIsSavedAfterAFailedOpen) {
    const std::string cameraId = id("");
    const failedopen::Opener open = [&](const std::string& options) {
        return Zecam_Open((cameraId + options).c_str());
    };
    const std::vector<failedopen::Source> sources = {
        {"id option ini=", ";ini=" + m_dir + "/user.ini", m_dir + "/user.ini", ""},
        {"id option json=", ";json=" + m_dir + "/user.json", m_dir + "/user.json", ""},
        {"per-model INI", "", m_dir + "/" + kModelIni, m_dir},
        {"record in the camera", kEepromSource, "", ""},
    };
    HZecam holder = nullptr;
    const std::vector<failedopen::Failure> failures = {
        {"held by another program",
         [&] {
             // The holder keeps its settings in memory only: its own close saves nothing.
             holder = Zecam_Open((cameraId + ";fake").c_str());
             ASSERT_NE(holder, nullptr);
         },
         [&] { Zecam_Close(holder); }, ZECAM_E_BUSY},
        // libusb reports a claim refused for anything but EBUSY as an error of no kind.
        {"interface refused", [&] { m_camera->failClaim(EACCES); }, [&] { m_camera->failClaim(0); },
         ZECAM_E_FAIL},
        {"session refused",
         [&] { m_camera->setControlFault(kReqOpenSession, sim::Fault{sim::FaultKind::Stall}); },
         [&] { m_camera->clearFaults(); }, ZECAM_E_FAIL},
    };
    failedopen::NothingIsSavedAfterAFailedOpen(
        open, sources, failures, [&] { return m_camera->eeprom(0, 0x8000); }, m_dir);
    std::remove((m_dir + "/" + kModelIni).c_str());
}

// Saving now, asked for in so many words, writes the settings; the file that was not read is kept
// beside it as FILE.bad first, and a FILE.bad already there is never replaced.
TEST_F(SavedSettings, SavingNowKeepsTheUnreadFileAsBad) {
    const std::string file = m_dir + "/user.ini", kept = file + ".bad";
    const std::string damaged = "Gamma=150\nno value here\n";
    std::ofstream(file) << damaged;
    std::ofstream(kept) << "older";
    HZecam h = open((";ini=" + file).c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_GE(Zecam_put_Gamma(h, 180), 0);
    EXPECT_LT(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), 0);
    EXPECT_EQ(test::FileText(file), damaged);
    EXPECT_EQ(test::FileText(kept), "older");
    std::remove(kept.c_str());
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), 0);
    EXPECT_EQ(test::FileText(kept), damaged);
    EXPECT_NE(test::FileText(file).find("Gamma=180"), std::string::npos) << test::FileText(file);
    Zecam_Close(h);

    h = open((";ini=" + file).c_str());
    ASSERT_NE(h, nullptr);
    int gamma = 0;
    EXPECT_GE(Zecam_get_Gamma(h, &gamma), 0);
    EXPECT_EQ(gamma, 180);
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
    Zecam_Close(h);
}

TEST_F(SavedSettings, FilesRoundTrip) {
    for (const char* name : {"a.ini", "a.JSON"}) {
        const std::string first = m_dir + "/" + name;
        const std::string second = m_dir + "/" + (name[2] == 'i' ? "b.ini" : "b.json");
        HZecam h = open(";fake");
        ASSERT_NE(h, nullptr);
        Apply(h, kChanged);
        ASSERT_EQ(Zecam_export_Cfg(h, first.c_str()), 0) << name;
        const std::string text = test::FileText(first);
        EXPECT_EQ(text.front() == '{', name[2] == 'J') << text;

        Apply(h, kOther);
        ASSERT_EQ(Zecam_Load(h, ("  " + first + " ").c_str()), 0) << name;
        EXPECT_EQ(Read(h), kChanged) << name;
        ASSERT_EQ(Zecam_export_Cfg(h, second.c_str()), 0) << name;
        EXPECT_EQ(test::FileText(second), text) << name;
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
        Zecam_Close(h);
    }
}

// A camera opened without a settings source exports the settings it runs with, which another camera
// then loads: the values set through its setters and the state it holds, in both file forms.
TEST_F(SavedSettings, ExportWithoutASettingsSourceHoldsTheSettingsInUse) {
    HZecam h = open("");
    ASSERT_NE(h, nullptr);
    int save = 0;
    ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_DumpCfg, &save), ZECAM_E_NOTIMPL) << "a settings source";
    Apply(h, kChanged);
    const std::string ini = m_dir + "/a.ini", json = m_dir + "/b.json";
    EXPECT_EQ(Zecam_export_Cfg(h, ini.c_str()), 0);
    EXPECT_EQ(Zecam_export_Cfg(h, json.c_str()), 0);
    EXPECT_EQ(test::FileText(json).front(), '{');
    Zecam_Close(h);
    for (const std::string& file : {ini, json}) {
        h = open(";fake");
        ASSERT_NE(h, nullptr);
        Apply(h, kOther);
        EXPECT_EQ(Zecam_Load(h, file.c_str()), 0) << file;
        EXPECT_EQ(Read(h), kChanged) << file;
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
        Zecam_Close(h);
    }
}

TEST_F(SavedSettings, FileWithWrongEntriesLoadsWhatIsValidAndReportsTheRest) {
    HZecam h = open(";fake");
    ASSERT_NE(h, nullptr);
    const State initial = Read(h);
    const std::string path = m_dir + "/bad.ini";
    {
        std::ofstream out(path);
        out << "Unknown=5\n"      // not a key of this camera: ignored
            << "PreviewSize=7\n"  // above the last resolution: the last one
            << "FrameRate=1\n"    // valid
            << "PixelFormat=20\n" // a format the camera does not have: dropped
            << "Binning=seven\n"  // not a number: the default
            << "BBG0=300\n";      // above the largest black balance of an 8-bit format: that one
    }
    LogCapture log;
    ASSERT_EQ(Zecam_Load(h, path.c_str()), 0);
    const State loaded = Read(h);
    EXPECT_EQ(loaded.size, 1u);
    EXPECT_EQ(loaded.speed, 1u);
    EXPECT_EQ(loaded.hue, initial.hue);
    int format = -1;
    EXPECT_GE(Zecam_get_Option(h, ZECAM_OPTION_PixelFormat, &format), 0);
    EXPECT_EQ(format, 0);
    const std::string text = log.text();
    for (const char* line :
         {"PreviewSize = 7 out of range, 1 taken", "PixelFormat = 20 not supported, 0 kept",
          "Binning = \"seven\" unreadable", "BBG0 = 300 out of range, 255 taken"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("postCfg: Unknown"), std::string::npos);
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
    Zecam_Close(h);
}

TEST_F(SavedSettings, LoadAndExportRefuseWhatNamesNoTarget) {
    HZecam h = open(";fake");
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* text;
        HRESULT load;
    } loads[] = {{"settings.txt", ZECAM_E_INVALIDARG},
                 {"factory2", ZECAM_E_INVALIDARG},
                 {"preset=none", ZECAM_E_INVALIDARG}};
    for (const Case& c : loads) EXPECT_EQ(Zecam_Load(h, c.text), c.load) << c.text;
    // "*" names the record of an EEPROM source; this one is in memory only.
    struct Export {
        const char* target;
        HRESULT result;
    } exports[] = {{nullptr, ZECAM_E_POINTER},
                   {"", ZECAM_E_INVALIDARG},
                   {"0x1g", ZECAM_E_INVALIDARG},
                   {"*", ZECAM_E_INVALIDARG}};
    const std::vector<uint8_t> before = m_camera->eeprom(0, 0x8000);
    for (const Export& e : exports)
        EXPECT_EQ(Zecam_export_Cfg(h, e.target), e.result) << (e.target ? e.target : "null");
    EXPECT_EQ(m_camera->eeprom(0, 0x8000), before);
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
    Zecam_Close(h);

    // A file source whose path reads as a number: "*" must not take it for an EEPROM address.
    h = open(";ini=0x10");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zecam_export_Cfg(h, "*"), ZECAM_E_INVALIDARG);
    EXPECT_EQ(m_camera->eeprom(0, 0x8000), before);
    EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0);
    Zecam_Close(h);
}

// The stored options that a preset load sets come back after close and reopen as the load left them:
// every row of the public table (savedoptions.h) set, kept in a preset, set back to what it was, and
// the preset loaded. A value that a load brings reaches the camera's settings only by what the pipeline
// saves, not by the option's own setter.
class PresetLoadedOptions : public ::testing::TestWithParam<const char*> {};

TEST_P(PresetLoadedOptions, ComeBackAfterReopen) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
    sim::SimBus bus;
    ASSERT_NE(bus.addCamera(GetParam()), nullptr);
    char dir[] = "/tmp/zecam-presetload-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/camera.ini";
    const auto open = [&]() -> HZecam {
        OrbcamDeviceV2 list[8] = {};
        if (Zecam_EnumV2(list) != 1) return nullptr;
        return Zecam_Open((std::string(list[0].id) + ";ini=" + file).c_str());
    };
    const std::vector<savedoptions::Saved> rows = savedoptions::EveryStoredOption();
    HZecam h = open();
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    // Each row the camera reads before it is set (the preset table's own row aside), with that value.
    std::vector<std::pair<const savedoptions::Saved*, std::vector<int>>> offered;
    for (const savedoptions::Saved& s : rows) {
        std::vector<int> before;
        if (std::string(s.name) == "pgt" || s.get(h, before) < 0) continue;
        if (s.put(h, s.value) < 0) continue;
        offered.emplace_back(&s, before);
    }
    ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "loaded"), ZECAM_S_OK);
    for (const auto& [s, before] : offered) s->put(h, before);
    ASSERT_GE(Zecam_put_Str(h, "PresetLoad", "loaded"), 0);
    std::vector<const savedoptions::Saved*> loaded;
    for (const auto& [s, before] : offered) {
        std::vector<int> now;
        if (s->get(h, now) >= 0 && now == s->value && now != before) loaded.push_back(s);
    }
    ASSERT_FALSE(loaded.empty()) << "the preset load set no row";
    Zecam_Close(h);

    h = open();
    ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
    for (const savedoptions::Saved* s : loaded) {
        SCOPED_TRACE(s->name);
        std::vector<int> after;
        EXPECT_GE(s->get(h, after), 0);
        EXPECT_EQ(after, s->value) << "as the preset load left it";
    }
    Zecam_Close(h);
    std::remove(file.c_str());
    rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, PresetLoadedOptions,
                         ::testing::Values("RVA02", "RVA04V2", "RVA07", "RVE02"));

} // namespace
} // namespace zecam
