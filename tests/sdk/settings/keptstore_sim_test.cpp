// What the settings code could not read it keeps, and what another camera saved it leaves, through the
// public interface on the simulated bus (umockdev-wrapper): a stored preset table that fails its check or
// names another model, and a settings record in the camera that is damaged or could not be read, are
// logged and kept at every save, while the blank record of a new camera is still written; two cameras of
// one model saving the per-model INI keep each other's changes; a value that another model of the same
// name saved outside this model's range is not applied.
#include "api/core/dllcfg.h"
#include "models/table/model.h"
#include "settings/preset.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/exports/logcapture.h"
#include "tests/sdk/support/filetext.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: the settings tests compile in batches, and their helpers share names.
namespace zecam::keptstore {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The ids of the cameras on the bus, in enumeration order.
std::vector<std::string> Ids() {
    OrbcamDeviceV2 list[16] = {};
    const unsigned n = Zecam_EnumV2(list);
    std::vector<std::string> ids;
    for (unsigned i = 0; i < n && i < 16; ++i) ids.push_back(list[i].id);
    return ids;
}

int Gamma(HZecam h) {
    int gamma = 0;
    EXPECT_GE(Zecam_get_Gamma(h, &gamma), 0);
    return gamma;
}

int Presets(HZecam h) {
    int count = -1;
    EXPECT_GE(Zecam_get_Int(h, "Preset", &count), 0);
    return count;
}

class KeptStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_bus = std::make_unique<sim::SimBus>();
        char dir[] = "/tmp/zecam-kept-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        g_dllcfg.CfgIni.clear();
        m_bus.reset();
        std::error_code error;
        fs::remove_all(m_dir, error);
    }
    HZecam open(const std::string& id) {
        HZecam h = Zecam_Open(id.c_str());
        EXPECT_NE(h, nullptr) << "the simulated camera did not open: " << id;
        return h;
    }
    std::unique_ptr<sim::SimBus> m_bus;
    fs::path m_dir;
};

// ---- the preset table ----

// The line of the preset table in an INI text, and where its value starts.
struct TableLine {
    size_t begin = std::string::npos, value = 0, end = 0;
};

TableLine FindTable(const std::string& text) {
    TableLine line;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, 3, "pgt") == 0) {
            const size_t eq = text.find('=', at);
            if (eq < end) return {at, eq + 1, end};
        }
        at = end + 1;
    }
    return line;
}

std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text("x");
    for (uint8_t b : bytes) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

struct TableDamage {
    const char* what;
    std::function<std::string(const std::string& value)> damage; // the table's value text, damaged
};

const TableDamage kTableDamages[] = {
    {"one hex digit of the check flipped",
     [](const std::string& v) {
         std::string d = v;
         char& c = d[d.size() - 3];
         c = c == '0' ? '1' : '0';
         return d;
     }},
    {"one hex digit of a record flipped",
     [](const std::string& v) {
         std::string d = v;
         char& c = d[1 + 2 * (Preset::kHeadSize + 10)];
         c = c == '0' ? '1' : '0';
         return d;
     }},
    {"the name of another model, the check right",
     [](const std::string& v) {
         std::vector<uint8_t> blob = FromHex(v);
         blob[Preset::kMagicSize] ^= 0x01;
         const size_t crcAt = blob.size() - Preset::kCrcSize;
         const uint32_t crc = PresetCrc32(blob.data(), crcAt);
         for (int i = 0; i < 4; ++i) blob[crcAt + i] = uint8_t(crc >> (8 * i));
         return ToHex(blob);
     }},
    {"not hexadecimal", [](const std::string& v) { return v.substr(0, v.size() - 2) + "zz"; }},
};

// A table that cannot be read opens as no presets, says so, and is never written over: a close keeps it
// as it is, and the next preset write keeps it as "pgt.bad" beside the new table.
TEST_F(KeptStore, UnreadPresetTableIsKept) {
    ASSERT_NE(m_bus->addCamera("RVA07"), nullptr);
    const std::string file = (m_dir / "user.ini").string();
    const std::string id = Ids().at(0) + ";ini=" + file;
    for (const TableDamage& d : kTableDamages) {
        SCOPED_TRACE(d.what);
        std::remove(file.c_str());
        HZecam h = open(id);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "p1"), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "p2"), ZECAM_S_OK);
        Zecam_Close(h);

        std::string text = test::FileText(file);
        const TableLine line = FindTable(text);
        ASSERT_NE(line.begin, std::string::npos) << text;
        const std::string key = text.substr(line.begin, line.value - 1 - line.begin);
        const std::string damaged = d.damage(text.substr(line.value, line.end - line.value));
        text.replace(line.value, line.end - line.value, damaged);
        WriteText(file, text);

        {
            LogCapture log;
            h = open(id);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(Presets(h), 0);
            EXPECT_NE(log.text().find("LoadPresets: " + key + " not read"), std::string::npos) << log.text();
            EXPECT_GE(Zecam_put_Gamma(h, 150), 0);
            Zecam_Close(h);
        }
        std::string after = test::FileText(file);
        EXPECT_NE(after.find("Gamma=150"), std::string::npos) << "the close saved nothing";
        EXPECT_NE(after.find(key + "=" + damaged + "\n"), std::string::npos)
            << "the close wrote over the table";

        h = open(id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Zecam_put_Str(h, "PresetSave", "p3"), ZECAM_S_OK);
        EXPECT_EQ(Presets(h), 1);
        Zecam_Close(h);
        after = test::FileText(file);
        EXPECT_NE(after.find(key + ".bad=" + damaged + "\n"), std::string::npos)
            << "the table was written over: " << after.substr(0, 400);

        // The kept table stays kept: the new one reads, and a later write does not touch the old.
        h = open(id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Presets(h), 1);
        EXPECT_EQ(Zecam_put_Str(h, "PresetSave", "p4"), ZECAM_S_OK);
        Zecam_Close(h);
        EXPECT_NE(test::FileText(file).find(key + ".bad=" + damaged + "\n"), std::string::npos);
    }
}

// The preset commands answer the interface's status codes: a preset file the status of its cause, as the
// other table files do (the system's for a file that cannot be opened, an invalid argument for one that
// holds no table of this camera); a save under a name in use or one too long for its field an invalid
// argument. Nothing is stored on a refusal.
TEST_F(KeptStore, PresetCommandsAnswerStatusCodes) {
    ASSERT_NE(m_bus->addCamera("RVA07"), nullptr);
    HZecam h = open(Ids().at(0) + ";fake");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "p1"), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Str(h, "PresetSave", "p1"), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Str(h, "PresetSave", std::string(sizeof PresetItem{}.name, 'n').c_str()),
              ZECAM_E_INVALIDARG);
    EXPECT_EQ(Presets(h), 1) << "a refused save stored a preset";
    const fs::path good = m_dir / "good.preset";
    ASSERT_EQ(Zecam_put_Str(h, "PresetExport", good.c_str()), ZECAM_S_OK);
    const std::string table = test::FileText(good);
    ASSERT_GT(table.size(), Preset::kHeadSize);
    const auto changed = [&](size_t at) {
        std::string t = table;
        t[at] = char(t[at] ^ 1);
        return t;
    };
    fs::create_directory(m_dir / "folder.preset");
    const struct {
        const char* what;
        const char* name;
        std::string text; // null name: not written
        HRESULT expected;
    } cases[] = {
        {"a good table", "good.preset", table, ZECAM_S_OK},
        {"a missing file", "missing.preset", "", ZECAM_E_NOTFOUND},
        {"a folder", "folder.preset", "", ZECAM_E_INVALIDARG},
        {"an empty file", "empty.preset", "", ZECAM_E_INVALIDARG},
        {"a record byte changed", "check.preset", changed(Preset::kHeadSize + 3), ZECAM_E_INVALIDARG},
        {"the magic changed", "magic.preset", changed(2), ZECAM_E_INVALIDARG},
        {"another model's name", "name.preset", changed(Preset::kMagicSize), ZECAM_E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = m_dir / c.name;
        if (std::string(c.name) != "missing.preset" && std::string(c.name) != "folder.preset")
            WriteText(path, c.text);
        EXPECT_EQ(Zecam_put_Str(h, "PresetImport", path.c_str()), c.expected);
        EXPECT_EQ(Presets(h), 1) << "the table changed";
    }
    Zecam_Close(h);
}

// ---- the settings record in the camera ----

constexpr uint32_t kSdkBytes = 192; // a USB camera's first EEPROM bytes belong to the SDK
constexpr uint32_t kEepromBytes = 0x8000;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct RecordCase {
    const char* what;
    uint32_t address; // the record's address as the source names it
    // Damages the camera's good record at raw; empty: the good record stays.
    std::function<void(sim::CameraFirmware&, uint32_t raw, const std::vector<uint8_t>& good)> damage;
    bool failReads; // every EEPROM read fails while the camera opens (a passing USB error)
};

const RecordCase kRecordCases[] = {
    {"a body that fails to inflate", 0x400,
     [](sim::CameraFirmware& c, uint32_t raw, const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bad = good;
         for (size_t at : {20u, 40u, 60u}) bad[at] ^= 0xA5;
         c.writeEeprom(raw, bad);
     },
     false},
    {"a stored length beyond the largest", 0x400,
     [](sim::CameraFirmware& c, uint32_t raw, const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bad = good;
         bad[6] = 0x01;
         c.writeEeprom(raw, bad);
     },
     false},
    {"a text length of 0", 0x400,
     [](sim::CameraFirmware& c, uint32_t raw, const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bad = good;
         for (size_t at = 8; at < 12; ++at) bad[at] = 0;
         c.writeEeprom(raw, bad);
     },
     false},
    {"a bad magic", 0x400,
     [](sim::CameraFirmware& c, uint32_t raw, const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bad = good;
         bad[1] ^= 0x20;
         c.writeEeprom(raw, bad);
     },
     false},
    // The record's body runs past the end of the EEPROM: its read comes back short. A new record of
    // defaults would fit.
    {"a short read", kEepromBytes - kSdkBytes - 3000,
     [](sim::CameraFirmware& c, uint32_t raw, const std::vector<uint8_t>& good) {
         std::vector<uint8_t> bad = good;
         bad.resize(kEepromBytes - raw, 0x33);
         bad[4] = uint8_t(4000 & 0xFF);
         bad[5] = uint8_t(4000 >> 8);
         c.writeEeprom(raw, bad);
     },
     false},
    {"a failed read", 0x400, nullptr, true},
};

// A record that is there but cannot be read opens on defaults, says so, and no save writes over it: not
// the close, not saving now. An export to "*" asked for in so many words writes it.
TEST_F(KeptStore, UnreadRecordIsKept) {
    sim::CameraFirmware* camera = m_bus->addCamera("RVA04V2");
    ASSERT_NE(camera, nullptr);
    const std::string id = Ids().at(0);
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.what);
        char source[32];
        std::snprintf(source, sizeof source, ";eeprom=0x%x", c.address);
        const uint32_t raw = c.address + kSdkBytes;
        camera->writeEeprom(0, std::vector<uint8_t>(kEepromBytes, 0xFF));
        // The good record: Gamma 150, saved by a camera that read its (blank) record.
        HZecam h = open(id + source);
        ASSERT_NE(h, nullptr);
        ASSERT_GE(Zecam_put_Gamma(h, 150), 0);
        Zecam_Close(h);
        const std::vector<uint8_t> head = camera->eeprom(raw, 12);
        ASSERT_EQ(std::string(head.begin(), head.begin() + 4), "CFBZ");
        const std::vector<uint8_t> good = camera->eeprom(raw, 12 + Le32(head, 4));
        if (c.damage) c.damage(*camera, raw, good);
        const std::vector<uint8_t> kept = camera->eeprom(0, kEepromBytes);

        {
            LogCapture log;
            if (c.failReads) camera->setControlFault(0xEF, sim::Fault{sim::FaultKind::Stall});
            h = open(id + source);
            camera->clearFaults();
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(Gamma(h), 100) << "opens on defaults";
            EXPECT_NE(log.text().find("was not read"), std::string::npos) << log.text();
        }
        EXPECT_GE(Zecam_put_Gamma(h, 180), 0);
        EXPECT_LT(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, -1), 0) << "saving now wrote over the record";
        Zecam_Close(h);
        EXPECT_TRUE(camera->eeprom(0, kEepromBytes) == kept) << "the close wrote over the record";

        if (c.failReads) {
            // The error has passed: the good record is there as it was.
            h = open(id + source);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(Gamma(h), 150);
            Zecam_Close(h);
        }

        // The way to replace it is to ask for that record: then it is the camera's own again.
        h = open(id + source);
        ASSERT_NE(h, nullptr);
        EXPECT_GE(Zecam_put_Gamma(h, 170), 0);
        EXPECT_GE(Zecam_export_Cfg(h, "*"), 0);
        EXPECT_GE(Zecam_put_Gamma(h, 160), 0);
        Zecam_Close(h);
        h = open(id + source);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Gamma(h), 160) << "the close after the export saved nothing";
        Zecam_Close(h);
    }
}

// A new camera has no record (its EEPROM erased, or zero): the first close writes one.
TEST_F(KeptStore, BlankRecordOfANewCameraIsWritten) {
    sim::CameraFirmware* camera = m_bus->addCamera("RVA04V2");
    ASSERT_NE(camera, nullptr);
    const std::string id = Ids().at(0) + ";eeprom=0x400";
    const uint32_t raw = 0x400 + kSdkBytes;
    for (uint8_t blank : {uint8_t(0xFF), uint8_t(0)}) {
        SCOPED_TRACE(blank);
        camera->writeEeprom(0, std::vector<uint8_t>(kEepromBytes, blank));
        HZecam h = open(id);
        ASSERT_NE(h, nullptr);
        EXPECT_GE(Zecam_put_Gamma(h, 150), 0);
        Zecam_Close(h);
        const std::vector<uint8_t> head = camera->eeprom(raw, 4);
        EXPECT_EQ(std::string(head.begin(), head.end()), "CFBZ");
        h = open(id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Gamma(h), 150);
        Zecam_Close(h);
    }
}

// ---- one file, several cameras ----

// Two cameras of one model open at once save the per-model INI; each keeps what it changed and leaves
// what the other saved (settings, and presets in the one table), whichever closes first, on a first
// session and on a file of an earlier one.
TEST_F(KeptStore, TwoCamerasOfOneModelKeepEachOthersChanges) {
    ASSERT_NE(m_bus->addCamera("RVA07", "A0001"), nullptr);
    ASSERT_NE(m_bus->addCamera("RVA07", "B0002"), nullptr);
    const std::vector<std::string> ids = Ids();
    ASSERT_EQ(ids.size(), 2u);
    g_dllcfg.CfgIni = m_dir.string();
    const fs::path file = m_dir / "VX-8.3.ini";
    for (bool earlier : {false, true}) {
        for (bool aFirst : {true, false}) {
            SCOPED_TRACE(std::string(earlier ? "a file of an earlier session" : "a first session") +
                         (aFirst ? ", A closes first" : ", B closes first"));
            fs::remove(file);
            if (earlier) {
                HZecam h = open(ids[0]);
                ASSERT_NE(h, nullptr);
                ASSERT_GE(Zecam_put_Contrast(h, 10), 0);
                Zecam_Close(h);
                ASSERT_TRUE(fs::exists(file));
            }
            HZecam a = open(ids[0]);
            HZecam b = open(ids[1]);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_GE(Zecam_put_Gamma(a, 150), 0);
            EXPECT_GE(Zecam_put_Hue(b, 45), 0);
            EXPECT_EQ(Zecam_put_Str(a, "PresetSave", "by A"), ZECAM_S_OK);
            EXPECT_EQ(Zecam_put_Str(b, "PresetSave", "by B"), ZECAM_S_OK);
            Zecam_Close(aFirst ? a : b);
            Zecam_Close(aFirst ? b : a);

            for (const std::string& id : ids) {
                HZecam h = open(id);
                ASSERT_NE(h, nullptr);
                int hue = 0, contrast = 0;
                EXPECT_GE(Zecam_get_Hue(h, &hue), 0);
                EXPECT_GE(Zecam_get_Contrast(h, &contrast), 0);
                EXPECT_EQ(Gamma(h), 150) << "camera A's change lost";
                EXPECT_EQ(hue, 45) << "camera B's change lost";
                EXPECT_EQ(contrast, earlier ? 10 : 0);
                EXPECT_EQ(Presets(h), 2);
                EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "by A"), ZECAM_S_OK) << "camera A's preset lost";
                EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "by B"), ZECAM_S_OK) << "camera B's preset lost";
                EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0); // the loads are not saved
                Zecam_Close(h);
            }
        }
    }
}

// Two cameras of one model open at once on a per-model INI whose preset table does not read: each opens
// on no presets and saves one, and both presets are in the new table after both have closed, whichever
// closed first, with the table that did not read kept aside.
TEST_F(KeptStore, TwoCamerasSavePresetsOverAnUnreadTable) {
    ASSERT_NE(m_bus->addCamera("RVA07", "A0001"), nullptr);
    ASSERT_NE(m_bus->addCamera("RVA07", "B0002"), nullptr);
    const std::vector<std::string> ids = Ids();
    ASSERT_EQ(ids.size(), 2u);
    g_dllcfg.CfgIni = m_dir.string();
    const fs::path file = m_dir / "VX-8.3.ini";
    for (const TableDamage& d : kTableDamages) {
        for (bool aFirst : {true, false}) {
            SCOPED_TRACE(std::string(d.what) + (aFirst ? ", A closes first" : ", B closes first"));
            fs::remove(file);
            HZecam h = open(ids[0]);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "old"), ZECAM_S_OK);
            Zecam_Close(h);
            std::string text = test::FileText(file.string());
            const TableLine line = FindTable(text);
            ASSERT_NE(line.begin, std::string::npos) << text;
            const std::string key = text.substr(line.begin, line.value - 1 - line.begin);
            const std::string damaged = d.damage(text.substr(line.value, line.end - line.value));
            text.replace(line.value, line.end - line.value, damaged);
            WriteText(file, text);

            HZecam a = open(ids[0]);
            HZecam b = open(ids[1]);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(Presets(a), 0);
            EXPECT_EQ(Presets(b), 0);
            EXPECT_EQ(Zecam_put_Str(a, "PresetSave", "by A"), ZECAM_S_OK);
            EXPECT_EQ(Zecam_put_Str(b, "PresetSave", "by B"), ZECAM_S_OK);
            Zecam_Close(aFirst ? a : b);
            Zecam_Close(aFirst ? b : a);
            EXPECT_NE(test::FileText(file.string()).find(key + ".bad=" + damaged + "\n"), std::string::npos)
                << "the table that did not read was not kept";

            for (const std::string& id : ids) {
                h = open(id);
                ASSERT_NE(h, nullptr);
                EXPECT_EQ(Presets(h), 2);
                EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "by A"), ZECAM_S_OK) << "camera A's preset lost";
                EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "by B"), ZECAM_S_OK) << "camera B's preset lost";
                EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_DumpCfg, 0), 0); // the loads are not saved
                Zecam_Close(h);
            }
        }
    }
}

// Models of one name share the per-model INI: a value in this model's range is taken from it, one that
// only the other model allows is not applied, whatever side saved it.
TEST_F(KeptStore, SharedNameModelTakesOnlyValuesInItsRange) {
    ASSERT_NE(m_bus->addCamera("RVA07"), nullptr);
    ASSERT_NE(m_bus->addCamera("RVA05"), nullptr);
    g_dllcfg.CfgIni = m_dir.string();
    std::string rva07, rva05;
    {
        OrbcamDeviceV2 list[4] = {};
        ASSERT_EQ(Zecam_EnumV2(list), 2u);
        for (const OrbcamDeviceV2& d : list) {
            const Model* m = d.model ? ModelOf(d.model) : nullptr;
            if (m && std::string(m->code) == "RVA07") rva07 = d.id;
            if (m && std::string(m->code) == "RVA05") rva05 = d.id;
        }
    }
    ASSERT_FALSE(rva07.empty());
    ASSERT_FALSE(rva05.empty());
    unsigned min05 = 0, max05 = 0, def05 = 0, min07 = 0, max07 = 0, def07 = 0;
    HZecam h = open(rva05);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(Zecam_get_ExpTimeRange(h, &min05, &max05, &def05), 0);
    Zecam_Close(h);
    h = open(rva07);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(Zecam_get_ExpTimeRange(h, &min07, &max07, &def07), 0);
    ASSERT_LT(min07, min05) << "the table no longer gives the models different ranges";
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    ASSERT_GE(Zecam_put_ExpoTime(h, min07), 0);
    ASSERT_GE(Zecam_put_Gamma(h, 150), 0);
    Zecam_Close(h);

    LogCapture log;
    h = open(rva05);
    ASSERT_NE(h, nullptr);
    unsigned expo = 0;
    EXPECT_GE(Zecam_get_ExpoTime(h, &expo), 0);
    EXPECT_EQ(expo, def05) << "RVA07's " << min07 << " us taken as " << expo;
    EXPECT_EQ(Gamma(h), 150) << "the shared file was not read";
    EXPECT_NE(log.text().find("outside this model's range"), std::string::npos) << log.text();
    Zecam_Close(h);
}

// The settings of a camera whose ranges differ between the models of one name: the exposure times (of
// the stream, and those kept for video and trigger mode) by their minimum, the speed by its top level.
struct ModelRanges {
    unsigned expoMin = 0, expoMax = 0;
    unsigned short maxSpeed = 0;
};

ModelRanges RangesOf(HZecam h) {
    ModelRanges r;
    unsigned def = 0;
    EXPECT_GE(Zecam_get_ExpTimeRange(h, &r.expoMin, &r.expoMax, &def), 0);
    const HRESULT speed = Zecam_get_MaxSpeed(h);
    EXPECT_GE(speed, 0);
    r.maxSpeed = static_cast<unsigned short>(speed);
    return r;
}

// The ids of the cameras on the bus by model code.
std::map<std::string, std::string> IdsByCode() {
    std::map<std::string, std::string> ids;
    OrbcamDeviceV2 list[8] = {};
    const unsigned n = Zecam_EnumV2(list);
    for (unsigned i = 0; i < n && i < 8; ++i) {
        const Model* m = list[i].model ? ModelOf(list[i].model) : nullptr;
        if (m) ids[m->code] = list[i].id;
    }
    return ids;
}

// Models of one name share the preset table as they share the INI: a record that another of them saved
// loads with each setting outside this model's range skipped (the camera keeps its own, and the log
// names the key) and the rest applied; a record whose settings all lie in this model's range loads whole.
// Over every pair of the name's models whose ranges differ, each way.
TEST_F(KeptStore, SharedNamePresetSkipsOnlyValuesOutsideThisModelsRange) {
    const char* const kCodes[] = {"RVA05", "RVA06", "RVA07"};
    for (const char* code : kCodes) ASSERT_NE(m_bus->addCamera(code), nullptr);
    g_dllcfg.CfgIni = m_dir.string();
    const fs::path file = m_dir / "VX-8.3.ini";
    const std::map<std::string, std::string> ids = IdsByCode();
    ASSERT_EQ(ids.size(), 3u);
    std::map<std::string, ModelRanges> ranges;
    for (const char* code : kCodes) {
        HZecam h = open(ids.at(code));
        ASSERT_NE(h, nullptr);
        ranges[code] = RangesOf(h);
        Zecam_Close(h);
    }
    ASSERT_LT(ranges["RVA06"].expoMin, ranges["RVA05"].expoMin)
        << "the models' exposure ranges no longer differ";
    ASSERT_GT(ranges["RVA07"].maxSpeed, ranges["RVA06"].maxSpeed)
        << "the models' speed ranges no longer differ";

    // The camera's own settings before the load: inside every model's range, and unlike the record's.
    constexpr unsigned kOwnExpo = 5000;
    constexpr unsigned short kOwnSpeed = 1;
    const struct {
        const char* saver;
        const char* loader;
    } pairs[] = {{"RVA07", "RVA05"}, {"RVA05", "RVA07"}, {"RVA06", "RVA05"},
                 {"RVA05", "RVA06"}, {"RVA07", "RVA06"}, {"RVA06", "RVA07"}};
    int skippedExpo = 0, skippedSpeed = 0;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.saver) + "'s preset loaded on " + pair.loader);
        fs::remove(file);
        const ModelRanges& saver = ranges[pair.saver];
        const ModelRanges& loader = ranges[pair.loader];
        // The saver's record holds the ends of its own ranges: the shortest exposure in trigger mode (the
        // trigger exposure time) and in video mode (the exposure time and the video exposure time).
        HZecam h = open(ids.at(pair.saver));
        ASSERT_NE(h, nullptr);
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_TriggerMode, 1), 0);
        ASSERT_GE(Zecam_put_ExpoTime(h, saver.expoMin), 0);
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_TriggerMode, 0), 0);
        ASSERT_GE(Zecam_put_ExpoTime(h, saver.expoMin), 0);
        ASSERT_GE(Zecam_put_Speed(h, saver.maxSpeed), 0);
        ASSERT_GE(Zecam_put_Gamma(h, 150), 0);
        ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "saved by another model"), ZECAM_S_OK);
        Zecam_Close(h);

        h = open(ids.at(pair.loader));
        ASSERT_NE(h, nullptr);
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
        ASSERT_GE(Zecam_put_ExpoTime(h, kOwnExpo), 0);
        ASSERT_GE(Zecam_put_Speed(h, kOwnSpeed), 0);
        ASSERT_GE(Zecam_put_Gamma(h, 100), 0);
        LogCapture log;
        EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "saved by another model"), ZECAM_S_OK);
        const std::string text = log.text();
        const bool expoOutside = saver.expoMin < loader.expoMin;
        const bool speedOutside = saver.maxSpeed > loader.maxSpeed;
        skippedExpo += expoOutside;
        skippedSpeed += speedOutside;
        unsigned expo = 0;
        unsigned short speed = 0;
        EXPECT_GE(Zecam_get_ExpoTime(h, &expo), 0);
        EXPECT_GE(Zecam_get_Speed(h, &speed), 0);
        EXPECT_EQ(expo, expoOutside ? kOwnExpo : saver.expoMin);
        EXPECT_EQ(speed, speedOutside ? kOwnSpeed : saver.maxSpeed);
        EXPECT_EQ(Gamma(h), 150) << "the settings in this model's range were not applied";
        for (const char* key : {"ExposureTime", "VideoModeTime", "TriggerModeTime"}) {
            const std::string line = std::string(key) + " = " + std::to_string(saver.expoMin) + " outside";
            EXPECT_EQ(text.find(line) != std::string::npos, expoOutside) << key << "\n" << text;
        }
        const std::string speedLine = "FrameRate = " + std::to_string(saver.maxSpeed) + " outside";
        EXPECT_EQ(text.find(speedLine) != std::string::npos, speedOutside) << text;
        Zecam_Close(h);
    }
    EXPECT_EQ(skippedExpo, 2);
    EXPECT_EQ(skippedSpeed, 2);
}

} // namespace
} // namespace zecam::keptstore
