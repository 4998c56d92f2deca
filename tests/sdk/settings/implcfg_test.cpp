#include "settings/implcfg.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/replacefile.h"
#include "models/table/model.h"
#include "settings/cfgstatus.h"

#include "memdevice.h"
#include "tests/sdk/exports/logcapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zecam;
namespace fs = std::filesystem;

namespace {

// A scratch folder per test, removed afterwards.
class ImplcfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_dllcfg;
        flag_ = g_privateFlag.load();
        dir_ = fs::temp_directory_path() / ("zecam-implcfg-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        g_dllcfg = saved_;
        g_privateFlag = flag_;
        fs::remove_all(dir_);
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Model model_{"XY-100", ZECAM_MODEL_TEC, 0};
    Model plain_{"AB-1", 0, 0};
    DllCfg saved_;
    uint32_t flag_ = 0;
    fs::path dir_;
};

struct ParseCase {
    const char* config;
    char kind;
    const char* source;
    int tempTint, ae, vflip, hflip, god, tecFan;
    uint32_t usbBlockSize;
    int32_t cpuLatency;
};

TEST_F(ImplcfgTest, ConfigStringTable) {
    // Parsing only: with the private flag no source is read.
    g_privateFlag = flag_ | kPrivateFlagNoCfgSource;
    const ParseCase cases[] = {
        {";ini=/tmp/a.ini;wb=rgb", 'i', "/tmp/a.ini", 0, 1, 0, 0, 0, 1, 100, 0},
        {"ini=/tmp/a.ini;eeprom", 'e', "/tmp/a.ini", 1, 1, 0, 0, 0, 1, 100, 0},
        {"vflip=0;hflip", 0, "", 1, 1, 1, 0, 0, 1, 100, 0},
        {"vflip", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"ae=yes", 0, "", 1, 0, 0, 0, 0, 1, 100, 0},
        {"ae=2", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"ae=false;ae= -3", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"ae=true;ae=false", 0, "", 1, 0, 0, 0, 0, 1, 100, 0},
        {"usbblocksize=55.9", 0, "", 1, 1, 0, 0, 0, 1, 55, 0},
        {"usbblocksize=1e3", 0, "", 1, 1, 0, 0, 0, 1, 1000, 0},
        {"usbblocksize=0x3e8", 0, "", 1, 1, 0, 0, 0, 1, 1000, 0},
        {"usbblocksize=5", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"usbblocksize=abc", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"usbblocksize=1000.5", 0, "", 1, 1, 0, 0, 0, 1, 1000, 0},
        {"usbblocksize=nan;usbblocksize=inf", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"json=a=b.json", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"json=a.json;wb=foo;god=0;tecfan=0", 'j', "a.json", 1, 1, 0, 0, 1, 0, 100, 0},
        {"wb=rgb;wb=temptint;cpulatency=12x", 0, "", 1, 1, 0, 0, 0, 1, 100, 12},
        {"WB=rgb;fake=mem;Ini=x", 'f', "mem", 1, 1, 0, 0, 0, 1, 100, 0},
        {";;", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
        {"", 0, "", 1, 1, 0, 0, 0, 1, 100, 0},
    };
    for (const ParseCase& c : cases) {
        Implcfg cfg(&model_, c.config);
        SCOPED_TRACE(c.config);
        EXPECT_EQ(cfg.kind, c.kind);
        EXPECT_EQ(cfg.source, c.source);
        EXPECT_EQ(cfg.tempTint, c.tempTint);
        EXPECT_EQ(cfg.ae, c.ae);
        EXPECT_EQ(cfg.vFlip, c.vflip);
        EXPECT_EQ(cfg.hFlip, c.hflip);
        EXPECT_EQ(cfg.god, c.god);
        EXPECT_EQ(cfg.tecFan, c.tecFan);
        EXPECT_EQ(cfg.UsbBlockSize, c.usbBlockSize);
        EXPECT_EQ(cfg.CpuLatency, c.cpuLatency);
        EXPECT_EQ(cfg.tree, nullptr);
    }
    Implcfg preset(&model_, "preset=Night;disableaf=");
    EXPECT_EQ(preset.preset, "Night");
    EXPECT_EQ(preset.disableAf, 1);
    Implcfg none(&model_, nullptr);
    EXPECT_EQ(none.kind, 0);
}

// The process's numeric locale set to a decimal-comma one, built for the test with localedef into a
// folder of its own (glibc reads compiled locales from LOCPATH), so the test does not depend on the
// locales the machine has installed. Restores the "C" numeric locale and LOCPATH when it goes.
class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const fs::path& dir) {
        const char* old = std::getenv("LOCPATH");
        if (old) m_oldLocpath = old;
        m_hadLocpath = old != nullptr;
        fs::create_directories(dir);
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        setenv("LOCPATH", dir.c_str(), 1);
        m_active = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() {
        setlocale(LC_NUMERIC, "C");
        if (m_hadLocpath)
            setenv("LOCPATH", m_oldLocpath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    bool active() const { return m_active; }

private:
    bool m_active = false;
    bool m_hadLocpath = false;
    std::string m_oldLocpath;
};

TEST_F(ImplcfgTest, UsbBlockSizeIgnoresTheProcessLocale) {
    DecimalCommaLocale locale(dir_ / "locales");
    if (!locale.active()) {
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (Debian package locales)";
    }
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    g_privateFlag = flag_ | kPrivateFlagNoCfgSource;
    // Read with a decimal comma, "5.59e1" would be 5 (outside 10..1000, so the default 100 stays) and
    // "1.5e2" would be 1.
    const struct {
        const char* text;
        uint32_t want;
    } cases[] = {{"55.9", 55}, {"5.59e1", 55}, {"1.5e2", 150}, {"0.9995e3", 999}};
    for (const auto& c : cases) {
        Implcfg cfg(&model_, (std::string("usbblocksize=") + c.text).c_str());
        EXPECT_EQ(cfg.UsbBlockSize, c.want) << c.text;
    }
}

TEST_F(ImplcfgTest, InitialValuesComeFromTheSdkIni) {
    g_dllcfg.TempTint = false;
    g_dllcfg.TecFan = false;
    g_dllcfg.HFlip = true;
    g_dllcfg.IspEnable = -1;
    g_dllcfg.CpuLatency = 7;
    g_dllcfg.MaxGamma = 300;
    g_dllcfg.MinTecTarget = -100;
    Implcfg cfg(&model_, "wb=temptint");
    EXPECT_EQ(cfg.tempTint, 1);
    EXPECT_EQ(cfg.tecFan, 0);
    EXPECT_EQ(cfg.hFlip, 1);
    EXPECT_EQ(cfg.vFlip, 0);
    EXPECT_EQ(cfg.IspEnable, -1);
    EXPECT_EQ(cfg.CpuLatency, 7);
    EXPECT_EQ(cfg.MaxGamma, 300);
    EXPECT_EQ(cfg.MinTecTarget, -100);
    EXPECT_EQ(cfg.MaxTecTarget, kTecUnsetValue);
    EXPECT_EQ(cfg.kind, 0);
    EXPECT_EQ(cfg.tree, nullptr);
}

TEST_F(ImplcfgTest, DefaultSources) {
    g_dllcfg.CfgIni = dir_.string();
    {
        Implcfg cfg(&model_, "wb=rgb");
        EXPECT_EQ(cfg.kind, 'i');
        EXPECT_EQ(cfg.source, (dir_ / "XY-100.ini").string());
        ASSERT_NE(cfg.tree, nullptr); // missing file: empty tree and copy
        EXPECT_TRUE(cfg.tree->empty());
        ASSERT_NE(cfg.stored, nullptr);
    }
    g_dllcfg.CfgIni = dir_.string() + "/";
    EXPECT_EQ(Implcfg(&model_, nullptr).source, (dir_ / "XY-100.ini").string());

    g_dllcfg.CfgEEPROM = true;
    g_dllcfg.AddrEEPROM = 256;
    Implcfg e(&model_, nullptr);
    EXPECT_EQ(e.kind, 'e');
    EXPECT_EQ(e.source, "256");
    ASSERT_NE(e.tree, nullptr);
    EXPECT_EQ(e.stored, nullptr);
    g_dllcfg.AddrEEPROM = 0;
    EXPECT_EQ(Implcfg(&model_, nullptr).source, "");
    // A source named in the string wins over the defaults.
    EXPECT_EQ(Implcfg(&model_, "fake").kind, 'f');
}

TEST_F(ImplcfgTest, PrivateFlagLeavesNoTree) {
    std::string path = file("a.ini", "Gain=5\n");
    g_privateFlag = flag_ | kPrivateFlagNoCfgSource;
    Implcfg cfg(&model_, ("ini=" + path).c_str());
    EXPECT_EQ(cfg.kind, 'i');
    EXPECT_EQ(cfg.source, path);
    EXPECT_EQ(cfg.tree, nullptr);
    cfg.putInt("Gain", 7);
    cfg.putBlob("b", nullptr, 0);
    int32_t v = 42;
    EXPECT_FALSE(cfg.getInt("Gain", &v));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(cfg.getIntDef("Gain", 3), 3);
    EXPECT_EQ(cfg.getUCharRange("Gain", 9, 0, 10), 9);
    EXPECT_TRUE(getBlob(cfg.tree.get(), "b").empty());
}

TEST_F(ImplcfgTest, IniAndJsonFilesRoundTrip) {
    test::MemDevice device;
    for (char kind : {'i', 'j'}) {
        SCOPED_TRACE(kind);
        std::string path = (dir_ / (kind == 'i' ? "cam.ini" : "cam.json")).string();
        std::string config = (kind == 'i' ? "ini=" : "json=") + path;
        Implcfg::Tree written;
        {
            Implcfg cfg(&model_, config.c_str());
            ASSERT_NE(cfg.tree, nullptr);
            cfg.putInt("Gain", -12);
            cfg.putUInt("Expo", 4000000000u);
            cfg.putUChar("Raw", 255);
            cfg.putUShort("BBR0", 65535);
            const uint8_t bytes[] = {0x01, 0xAB, 0x00};
            cfg.putBlob("pgt", bytes, sizeof bytes);
            cfg.putInt("Gain", 13); // overwrites in place
            cfg.putInt("MaxGamma", 250);
            EXPECT_EQ(cfg.save(device), 0);
            EXPECT_EQ(cfg.save(device), 1); // unchanged
            written = *cfg.tree;
        }
        EXPECT_EQ(device.writes, 0);
        Implcfg back(&model_, config.c_str());
        ASSERT_NE(back.tree, nullptr);
        EXPECT_EQ(*back.tree, written);
        EXPECT_EQ(back.getIntDef("Gain", 0), 13);
        EXPECT_EQ(back.getUIntDef("Expo", 0), 4000000000u);
        EXPECT_EQ(back.getUCharRange("Raw", 0, 0, 255), 255);
        EXPECT_EQ(back.getUShortRange("BBR0", 0, 0, 65535), 65535);
        EXPECT_EQ(getBlob(back.tree.get(), "pgt"), (std::vector<uint8_t>{0x01, 0xAB, 0x00}));
        EXPECT_EQ(back.MaxGamma, 250); // taken from the loaded tree
        EXPECT_EQ(back.save(device), 1);
    }
}

TEST_F(ImplcfgTest, TecKeysOfALoadedFile) {
    std::string ini = "MinTecTarget=-2800\nMaxTecTarget=-2730\nDefTecTarget=x\nTecFan=0\nMaxGamma=250\n";
    Implcfg cooled(&model_, ("ini=" + file("t.ini", ini)).c_str());
    EXPECT_EQ(cooled.MinTecTarget, kTecUnsetValue);
    EXPECT_EQ(cooled.MaxTecTarget, -2730);
    EXPECT_EQ(cooled.DefTecTarget, kTecUnsetValue); // unparsable: field kept
    EXPECT_EQ(cooled.tecFan, 0);
    EXPECT_EQ(cooled.MaxGamma, 250);
    // Without the cooler flag only the gamma key is taken.
    Implcfg plain(&plain_, ("ini=" + file("u.ini", "MinTecTarget=100\nTecFan=0\nMaxGamma=900\n")).c_str());
    EXPECT_EQ(plain.MinTecTarget, kTecUnsetValue);
    EXPECT_EQ(plain.tecFan, 1);
    EXPECT_EQ(plain.MaxGamma, 900); // not clamped here
}

TEST_F(ImplcfgTest, BadFilesGiveAnEmptyTree) {
    Implcfg::Tree tree;
    tree.put("keep", "1");
    EXPECT_EQ(CfgFile((dir_ / "missing.ini").c_str(), 'i', tree), static_cast<HRESULT>(0x80070002));
    EXPECT_EQ(tree.get<std::string>("keep"), "1");
    EXPECT_EQ(CfgFile(file("empty.ini", "").c_str(), 'i', tree), kStatusBadFormat);
    EXPECT_EQ(tree.get<std::string>("keep"), "1"); // empty text: tree untouched
    EXPECT_EQ(CfgFile(file("dup.ini", "a=1\nb=2\na=3\n").c_str(), 'i', tree), kStatusBadFormat);
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(CfgFile(dir_.c_str(), 'i', tree), kStatusBadFormat); // a folder has no usable length

    const char* bad[][2] = {{"i", "[sec\na=1\n"},  {"i", "novalue\n"}, {"i", "[s]\na=1\n[s]\nb=2\n"},
                            {"j", "{\"a\": 1} x"}, {"j", "{\"a\": "},  {"j", "\xEF\xBB"}};
    for (const auto& b : bad) {
        tree.put("keep", "1");
        EXPECT_EQ(CfgStr(b[1], b[0][0], tree), kStatusBadFormat) << b[1];
        EXPECT_TRUE(tree.empty());
    }

    Implcfg cfg(&model_, ("ini=" + file("dup2.ini", "Gain=1\nGain=2\n")).c_str());
    ASSERT_NE(cfg.tree, nullptr);
    EXPECT_TRUE(cfg.tree->empty());
    ASSERT_NE(cfg.stored, nullptr);
    EXPECT_TRUE(cfg.stored->empty());
    EXPECT_EQ(cfg.getIntDef("Gain", 9), 9);
}

// The JSON reader descends once per level: a deeply nested text is refused, not read until the stack
// runs out. Brackets inside strings do not count, and the deepest accepted level still reads.
TEST_F(ImplcfgTest, DeeplyNestedJsonIsRefused) {
    Implcfg::Tree tree;
    const std::string arrays(1 << 20, '[');
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    for (const std::string* text : {&arrays, static_cast<const std::string*>(&objects)}) {
        tree.put("keep", "1");
        EXPECT_EQ(CfgStr(*text, 'j', tree), kStatusBadFormat);
        EXPECT_TRUE(tree.empty());
        EXPECT_EQ(CfgFile(file("deep.json", *text).c_str(), 'j', tree), kStatusBadFormat);
    }
    std::string deepest = "{\"Gain\": \"[[[{{{\", \"b\":";
    for (int i = 1; i < 64; ++i) deepest += "{\"a\":";
    deepest += "1" + std::string(64, '}');
    EXPECT_EQ(CfgStr(deepest, 'j', tree), 0);
    EXPECT_EQ(tree.get<std::string>("Gain"), "[[[{{{");
    EXPECT_EQ(CfgStr("{\"b\": {" + deepest.substr(1) + "}", 'j', tree), kStatusBadFormat);
}

// The pipeline thread stores keys (white balance, level range) while a caller stores, reads and erases
// others and walks the tree: the tree takes both sides (a ThreadSanitizer run reports any unguarded
// access).
TEST_F(ImplcfgTest, TreeTakesWritesFromTwoThreads) {
    Implcfg cfg(&plain_, "fake");
    ASSERT_NE(cfg.tree, nullptr);
    constexpr int kRounds = 2000;
    std::thread pipeline([&] {
        for (int i = 0; i < kRounds; ++i) {
            cfg.putInt("WBGainR", i);
            cfg.putUShort("LevelRange", static_cast<uint16_t>(i & 1));
            cfg.putUInt("LevelRangeLow", static_cast<uint32_t>(i));
        }
    });
    int32_t seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        cfg.putInt("Hue", i % 180);
        cfg.getInt("WBGainR", &seen);
        cfg.erase("Contrast");
        cfg.putInt("Contrast", i % 100);
        const auto lock = cfg.lockTree();
        size_t keys = 0;
        for (const auto& entry : *cfg.tree) keys += entry.first.empty() ? 0 : 1;
        EXPECT_GE(keys, 1u);
    }
    pipeline.join();
    EXPECT_EQ(cfg.getIntDef("WBGainR", -1), kRounds - 1);
    EXPECT_EQ(cfg.getIntDef("Hue", -1), (kRounds - 1) % 180);
}

TEST_F(ImplcfgTest, ByteOrderMark) {
    Implcfg::Tree tree;
    EXPECT_EQ(CfgStr("\xEF\xBB\xBF{\"Gain\": \"5\"}", 'j', tree), 0);
    EXPECT_EQ(tree.get<std::string>("Gain"), "5");
    EXPECT_EQ(CfgStr("\xEF\xBB\xBFGain=5\nExpo=6\n", 'i', tree), 0);
    EXPECT_FALSE(tree.get_child_optional("Gain"));
    EXPECT_EQ(tree.get<std::string>("\xEF\xBB\xBFGain"), "5");
    EXPECT_EQ(tree.get<std::string>("Expo"), "6");
}

TEST_F(ImplcfgTest, IniSectionsBecomeDottedKeys) {
    Implcfg cfg(&model_, ("ini=" + file("s.ini", "; comment\n# also\ntop = 1 \n[roi]\nw=640\n")).c_str());
    EXPECT_EQ(cfg.getIntDef("top", 0), 1);
    EXPECT_EQ(cfg.getIntDef("roi.w", 0), 640);
    cfg.putInt("roi.h", 480);
    EXPECT_EQ(cfg.tree->get<std::string>("roi.h"), "480");
}

struct ReadCase {
    const char* text;
    int which; // 0 getIntRange(0..10, def 99), 1 getUCharRange(0..255, def 7), 2 getUShortRange, 3 getUIntDef
    int64_t expected;
};

TEST_F(ImplcfgTest, ReadersTable) {
    Implcfg cfg(&model_, "fake");
    ASSERT_NE(cfg.tree, nullptr);
    const ReadCase cases[] = {
        {"-5", 0, 0},          {"7 ", 0, 7},           {" 7", 0, 7},    {"7x", 0, 99},
        {"", 0, 99},           {"11", 0, 10},          {"+3", 0, 3},    {"0x5", 0, 99},
        {"1.5", 0, 99},        {"99999999999", 0, 99}, {"300", 1, 7},   {"255", 1, 255},
        {"-1", 1, 7},          {"65535", 2, 65535},    {"65536", 2, 5}, {"4294967295", 3, 4294967295},
        {"-1", 3, 4294967295}, {"4294967296", 3, 1},   {"- 1", 3, 1},   {"150,", 0, 99},
    };
    for (const ReadCase& c : cases) {
        cfg.tree->put("k", c.text);
        LogCapture log;
        int64_t got = 0;
        switch (c.which) {
        case 0:
            got = cfg.getIntRange("k", 99, 0, 10);
            break;
        case 1:
            got = cfg.getUCharRange("k", 7, 0, 255);
            break;
        case 2:
            got = cfg.getUShortRange("k", 5, 0, 65535);
            break;
        case 3:
            got = cfg.getUIntDef("k", 1);
            break;
        }
        EXPECT_EQ(got, c.expected) << "'" << c.text << "' reader " << c.which;
        // No readable text here gives the default, so the default means a text that was not read,
        // and that is logged.
        const int64_t def[] = {99, 7, 5, 1};
        const std::string line = std::string("Implcfg: k = \"") + c.text + "\" unreadable, " +
                                 std::to_string(def[c.which]) + " taken";
        EXPECT_EQ(log.text().find(line) != std::string::npos, got == def[c.which])
            << "'" << c.text << "' reader " << c.which << "\n"
            << log.text();
    }
    // The default is not clamped; a missing key gives it.
    EXPECT_EQ(cfg.getIntRange("missing", 50, 0, 10), 50);
    int32_t v = 4;
    EXPECT_FALSE(cfg.getInt("missing", &v));
    EXPECT_FALSE(cfg.getInt("a..b", &v)); // bad path: no value, no throw
    EXPECT_EQ(v, 4);
    cfg.putUChar("c", 200); // numbers, never characters
    EXPECT_EQ(cfg.tree->get<std::string>("c"), "200");
}

TEST_F(ImplcfgTest, Blobs) {
    Implcfg cfg(&model_, "fake");
    const uint8_t bytes[] = {0x01, 0xAB};
    cfg.putBlob("b", bytes, 2);
    EXPECT_EQ(cfg.tree->get<std::string>("b"), "x01ab");
    cfg.putBlob("n", nullptr, 5);
    EXPECT_EQ(cfg.tree->get<std::string>("n"), "x");
    cfg.putBlob("z", bytes, 0);
    EXPECT_EQ(cfg.tree->get<std::string>("z"), "x");

    const std::vector<uint8_t> want{0x01, 0xAB};
    struct {
        const char* text;
        bool ok;
    } const cases[] = {{"x01ab", true}, {"01ab", true}, {"01AB", true},   {"X01ab", false}, {"x1ab", false},
                       {"x", false},    {"", true},     {"x01ag", false}, {"0g", false},    {"abc", false}};
    for (const auto& c : cases) {
        cfg.tree->put("t", c.text);
        std::vector<uint8_t> got = getBlob(cfg.tree.get(), "t");
        if (!c.ok)
            EXPECT_TRUE(got.empty()) << c.text;
        else if (c.text[0] != '\0')
            EXPECT_EQ(got, want) << c.text;
        else
            EXPECT_TRUE(got.empty());
    }
    EXPECT_TRUE(getBlob(nullptr, "t").empty());
    EXPECT_TRUE(getBlob(cfg.tree.get(), "missing").empty());
}

TEST_F(ImplcfgTest, FileSaveFailureIsRetried) {
    test::MemDevice device;
    std::string path = (dir_ / "sub" / "cam.ini").string(); // folder does not exist yet
    Implcfg cfg(&model_, ("ini=" + path).c_str());
    ASSERT_NE(cfg.tree, nullptr);
    cfg.putInt("Gain", 5);
    EXPECT_EQ(cfg.save(device), ZECAM_E_NOTFOUND); // the missing folder is the cause
    EXPECT_EQ(cfg.save(device), ZECAM_E_NOTFOUND); // not taken for saved
    fs::create_directories(dir_ / "sub");
    EXPECT_EQ(cfg.save(device), 0);
    EXPECT_EQ(slurp(path), "Gain=5\n");
    EXPECT_EQ(cfg.save(device), 1);

    Implcfg fake(&model_, "fake");
    EXPECT_EQ(fake.save(device), ZECAM_E_INVALIDARG);
    Implcfg none(&model_, nullptr);
    EXPECT_EQ(none.save(device), ZECAM_E_INVALIDARG);
}

// A save writes through a temporary of its own: files beside the settings file that another save
// may be writing (under the name any save once used, or a name of its own with the pid of a live
// process or of one gone only a moment ago) are left as they are; the temporary of a save whose
// process is gone and that has been left alone for minutes is removed; nothing of the save stays.
TEST_F(ImplcfgTest, FileSaveUsesATemporaryOfItsOwnAndClearsOnlyAbandonedOnes) {
    test::MemDevice device;
    const std::string path = (dir_ / "cam.ini").string();
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string live = std::to_string(getppid()), dead = std::to_string(gone);
    const std::string own = SaveTemporaryStem("cam.ini"), other = SaveTemporaryStem("other.ini");
    struct Case {
        std::string name;
        bool old; // last written ten minutes ago
        bool kept;
    } const cases[] = {
        {"cam.ini.tmp", true, true},
        {"cam.ini." + live + ".0.tmp", true, true},
        {"cam.ini." + dead + ".1.tmp", false, true},
        {"cam.ini." + dead + ".2.tmp", true, false},
        {"cam.ini." + dead + ".x.tmp", true, true},
        {"other.ini." + dead + ".3.tmp", true, true},
        {own + "." + live + ".4.tmp", true, true},
        {own + "." + dead + ".5.tmp", false, true},
        {own + "." + dead + ".6.tmp", true, false},
        {own + "." + dead + ".7", true, true},
        {other + "." + dead + ".8.tmp", true, true},
    };
    for (const Case& c : cases) {
        const std::string at = file(c.name, "in flight " + c.name);
        if (c.old) {
            const timespec times[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
        }
    }
    Implcfg cfg(&model_, ("ini=" + path).c_str());
    cfg.putInt("Gain", 5);
    ASSERT_EQ(cfg.save(device), 0);
    EXPECT_EQ(slurp(path), "Gain=5\n");
    std::set<std::string> expected = {"cam.ini"}, found;
    for (const Case& c : cases) {
        if (!c.kept) continue;
        expected.insert(c.name);
        EXPECT_EQ(slurp((dir_ / c.name).string()), "in flight " + c.name) << c.name;
    }
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

// A file write that stops part-way (here at the process's file-size limit) leaves the previous file
// whole: the new text replaces it only once complete.
TEST_F(ImplcfgTest, FileSaveCutShortKeepsThePreviousFile) {
    test::MemDevice device;
    const std::string path = (dir_ / "cam.ini").string();
    Implcfg cfg(&model_, ("ini=" + path).c_str());
    ASSERT_NE(cfg.tree, nullptr);
    cfg.putInt("Gain", 5);
    ASSERT_EQ(cfg.save(device), 0);
    const std::string before = slurp(path);

    for (int i = 0; i < 40; ++i) cfg.putInt(("Key" + std::to_string(i)).c_str(), i);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cut = old;
    cut.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    const HRESULT hr = cfg.save(device);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(hr, ZECAM_E_FAIL);
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(cfg.save(device), 0); // and the next save writes it all
    Implcfg back(&model_, ("ini=" + path).c_str());
    EXPECT_EQ(back.getIntDef("Key39", -1), 39);
}

// A settings file of any name the file system takes is saved, up to the longest: the save's temporary
// has a short name of its own, not the file's name made longer. Nothing but the file stays in the
// folder, and the next save and a reopen see what was saved.
TEST_F(ImplcfgTest, FileSaveTakesNamesUpToTheLongest) {
    test::MemDevice device;
    const long longest = pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GE(longest, 16);
    for (const long length : {16L, longest - 11, longest - 4, longest - 1, longest}) {
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'n') + ".ini";
        const std::string path = (dir_ / name).string();
        Implcfg cfg(&model_, ("ini=" + path).c_str());
        ASSERT_NE(cfg.tree, nullptr) << length;
        cfg.putInt("Gain", 5);
        EXPECT_EQ(cfg.save(device), 0) << "name of " << length << " characters";
        cfg.putInt("Gain", 6);
        EXPECT_EQ(cfg.save(device), 0) << "name of " << length << " characters, second save";
        EXPECT_EQ(slurp(path), "Gain=6\n") << length;
        Implcfg back(&model_, ("ini=" + path).c_str());
        EXPECT_EQ(back.getIntDef("Gain", -1), 6) << length;
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
        EXPECT_EQ(found, std::set<std::string>{name}) << length;
        fs::remove(path);
    }
}

} // namespace
