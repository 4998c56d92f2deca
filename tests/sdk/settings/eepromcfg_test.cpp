// The settings record in the camera, against an in-memory EEPROM.
#include "settings/eepromcfg.h"

#include "api/core/dllcfg.h"
#include "models/table/model.h"
#include "settings/cfgstatus.h"
#include "settings/implcfg.h"

#include "memdevice.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace zecam;

namespace {

const Model kCooled{"XY-100", ZECAM_MODEL_TEC, 0};

// A configuration source on the EEPROM at address text addr, with a few keys.
std::unique_ptr<Implcfg> makeCfg(const std::string& addr) {
    auto cfg = std::make_unique<Implcfg>(&kCooled, ("eeprom=" + addr).c_str());
    return cfg;
}

void fill(Implcfg& cfg) {
    cfg.putInt("Gain", 250);
    cfg.putUInt("Expo", 120000);
    cfg.putInt("MinTecTarget", 50);
    const uint8_t blob[] = {1, 2, 3, 250};
    cfg.putBlob("pgt", blob, sizeof blob);
}

uint32_t le32(const std::vector<uint8_t>& m, size_t at) {
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
}
void setLe32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + i] = uint8_t(v >> (8 * i));
}

TEST(EepromCfg, SaveAndLoadRoundTrip) {
    test::MemDevice device(4096, true);
    auto cfg = makeCfg("0x100");
    ASSERT_NE(cfg->tree, nullptr);
    EXPECT_EQ(cfg->stored, nullptr);
    fill(*cfg);
    cfg->MinTecTarget = -100;
    HRESULT hr = cfg->save(device);
    EXPECT_GT(hr, 12); // the write's byte count
    // On USB the record lands 192 bytes up: address 0x100 is byte 0x1C0.
    EXPECT_EQ(std::memcmp(device.mem.data() + 0x1C0, "CFBZ", 4), 0);
    EXPECT_EQ(le32(device.mem, 0x1C0 + 4) + 12, static_cast<uint32_t>(hr));

    auto back = makeCfg("256");
    EXPECT_EQ(back->loadEEPROM(device), 0);
    EXPECT_EQ(*back->tree, *cfg->tree);
    ASSERT_NE(back->stored, nullptr);
    EXPECT_EQ(*back->stored, *back->tree);
    EXPECT_EQ(back->MinTecTarget, -100); // putTecCfg wrote it, applyTecCfg read it back
    EXPECT_EQ(back->getIntDef("Gain", 0), 250);
    EXPECT_EQ(getBlob(back->tree.get(), "pgt"), (std::vector<uint8_t>{1, 2, 3, 250}));

    // Raw addresses: bit 31 set, no shift.
    test::MemDevice raw(4096, true);
    auto r = makeCfg("0x80000010");
    fill(*r);
    EXPECT_GT(r->saveEEPROM(raw, kCfgOwnAddress), 0);
    EXPECT_EQ(std::memcmp(raw.mem.data() + 0x10, "CFBZ", 4), 0);
}

// The record is a block-size-9 bzip2 stream, byte for byte, though it is made and read with the
// smallest work area; a stream that names a smaller block size reads back too. The texts include the
// longest one, made of runs of four (the run-length stage's largest growth).
TEST(EepromCfg, StreamIsBlockSizeNineAndReadsAnyNamedSize) {
    std::mt19937 rng(3);
    std::string runs;
    for (size_t i = 0; runs.size() < EepromCfg::kMaxLength; ++i) runs.append(4, char('a' + i % 26));
    runs.resize(EepromCfg::kMaxLength);
    std::string random(40000, ' ');
    for (char& c : random) c = char(rng());
    for (const std::string& text : {std::string("[cfg]\nGain=250\n"), runs, random}) {
        std::vector<uint8_t> record;
        ASSERT_EQ(EepromCfg::build(text, &record), ZECAM_S_OK) << text.size();
        std::vector<char> nine(text.size() * 11 / 10 + 1024);
        unsigned int length = unsigned(nine.size());
        ASSERT_EQ(BZ2_bzBuffToBuffCompress(nine.data(), &length, const_cast<char*>(text.data()),
                                           unsigned(text.size()), 9, 0, 0),
                  BZ_OK);
        nine.resize(length);
        ASSERT_EQ(record.size(), EepromCfg::kHeaderSize + nine.size()) << text.size();
        EXPECT_EQ(std::memcmp(record.data() + EepromCfg::kHeaderSize, nine.data(), nine.size()), 0)
            << text.size();
        const uint8_t* body = record.data() + EepromCfg::kHeaderSize;
        EXPECT_EQ(EepromCfg::inflate(body, nine.size(), uint32_t(text.size())), text);
        std::vector<uint8_t> named(body, body + nine.size());
        for (char size : {'1', '5'}) {
            named[3] = uint8_t(size);
            EXPECT_EQ(EepromCfg::inflate(named.data(), named.size(), uint32_t(text.size())), text) << size;
        }
    }
}

TEST(EepromCfg, LoadNothingOrBadAddress) {
    test::MemDevice device;
    Implcfg ini(&kCooled, "fake");
    EXPECT_EQ(ini.loadEEPROM(device), 1);
    Implcfg none(&kCooled, nullptr);
    EXPECT_EQ(none.loadEEPROM(device), 1);
    for (const char* addr : {"12abc", "0x", "99999999999", "-1", " 1 "}) {
        auto cfg = makeCfg(addr);
        EXPECT_EQ(cfg->loadEEPROM(device), ZECAM_E_INVALIDARG) << addr;
        EXPECT_EQ(cfg->saveEEPROM(device, kCfgOwnAddress), ZECAM_E_INVALIDARG) << addr;
    }
    EXPECT_EQ(device.reads + device.writes, 0);
    // A blank EEPROM has no magic.
    auto blank = makeCfg("");
    EXPECT_EQ(blank->loadEEPROM(device), ZECAM_E_CRC);
    device.failReads = true;
    EXPECT_EQ(blank->loadEEPROM(device), static_cast<HRESULT>(0x8007001F));
}

struct Corruption {
    const char* what;
    std::function<void(std::vector<uint8_t>& mem, size_t at, size_t length)> apply;
    HRESULT expected;
};

TEST(EepromCfg, CorruptRecordsAreRefusedWhole) {
    const size_t at = 192; // address 0 on USB
    const Corruption cases[] = {
        {"last magic byte", [](auto& m, size_t a, size_t) { m[a + 3] = 'Y'; }, ZECAM_E_CRC},
        {"text length 70000", [](auto& m, size_t a, size_t) { setLe32(m, a + 8, 70000); }, ZECAM_E_CRC},
        {"text length 0", [](auto& m, size_t a, size_t) { setLe32(m, a + 8, 0); }, ZECAM_E_CRC},
        {"stored length 0", [](auto& m, size_t a, size_t) { setLe32(m, a + 4, 0); }, ZECAM_E_CRC},
        {"stored length 65536", [](auto& m, size_t a, size_t) { setLe32(m, a + 4, 65536); }, ZECAM_E_CRC},
        {"stored length beyond the EEPROM",
         [](auto& m, size_t a, size_t) { setLe32(m, a + 4, uint32_t(m.size())); }, ZECAM_E_FAIL},
        {"text length one short", [](auto& m, size_t a, size_t) { setLe32(m, a + 8, le32(m, a + 8) - 1); },
         kStatusBadFormat},
        {"text length one long", [](auto& m, size_t a, size_t) { setLe32(m, a + 8, le32(m, a + 8) + 1); },
         kStatusBadFormat},
        {"stored length one short", [](auto& m, size_t a, size_t) { setLe32(m, a + 4, le32(m, a + 4) - 1); },
         kStatusBadFormat},
        {"bit flip in the stream header", [](auto& m, size_t a, size_t) { m[a + 12] ^= 0x10; },
         kStatusBadFormat},
        {"last body byte", [](auto& m, size_t a, size_t len) { m[a + len - 1] ^= 0xFF; }, kStatusBadFormat},
        {"body zeroed",
         [](auto& m, size_t a, size_t len) { std::fill(m.begin() + a + 12, m.begin() + a + len, 0); },
         kStatusBadFormat},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        test::MemDevice device(2048, true);
        auto writer = makeCfg("0");
        fill(*writer);
        HRESULT n = writer->saveEEPROM(device, kCfgOwnAddress);
        ASSERT_GT(n, 0);
        c.apply(device.mem, at, static_cast<size_t>(n));

        auto cfg = makeCfg("0");
        cfg->putInt("Keep", 1);
        cfg->MinTecTarget = 77;
        cfg->stored = std::make_unique<Implcfg::Tree>(*cfg->tree);
        Implcfg::Tree before = *cfg->tree;
        EXPECT_EQ(cfg->loadEEPROM(device), c.expected);
        EXPECT_EQ(*cfg->tree, before);
        EXPECT_EQ(*cfg->stored, before);
        EXPECT_EQ(cfg->MinTecTarget, 77);
    }
}

TEST(EepromCfg, EveryBitFlipIsRefusedOrHarmless) {
    // A flip either fails a check (nothing applied) or, where bzip2 ignores the bit, gives back
    // exactly the written settings; never anything in between.
    test::MemDevice device(1024, false);
    auto writer = makeCfg("0");
    fill(*writer);
    HRESULT n = writer->saveEEPROM(device, kCfgOwnAddress);
    ASSERT_GT(n, 0);
    const std::vector<uint8_t> image = device.mem;
    int refused = 0;
    for (size_t byte = 0; byte < static_cast<size_t>(n); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            device.mem = image;
            device.mem[byte] ^= uint8_t(1 << bit);
            auto cfg = makeCfg("0");
            cfg->putInt("Keep", 1);
            HRESULT hr = cfg->loadEEPROM(device);
            if (hr == 0) {
                EXPECT_EQ(*cfg->tree, *writer->tree) << byte << ":" << bit;
            } else {
                ++refused;
                EXPECT_LT(hr, 0) << byte << ":" << bit;
                EXPECT_EQ(cfg->getIntDef("Keep", 0), 1);
                EXPECT_EQ(cfg->tree->size(), 1u);
            }
        }
    }
    EXPECT_GT(refused, n * 8 * 9 / 10);
}

TEST(EepromCfg, TruncatedByTheEepromEnd) {
    // A record that runs past the end of the EEPROM reads short and is refused.
    test::MemDevice big(4096, false);
    auto writer = makeCfg("0");
    fill(*writer);
    HRESULT n = writer->saveEEPROM(big, kCfgOwnAddress);
    ASSERT_GT(n, 12);
    for (size_t cut : {size_t(0), size_t(5), size_t(12), size_t(13), size_t(n) - 1}) {
        test::MemDevice small(cut, false);
        std::copy(big.mem.begin(), big.mem.begin() + cut, small.mem.begin());
        auto cfg = makeCfg("0");
        HRESULT hr = cfg->loadEEPROM(small);
        EXPECT_LT(hr, 0) << cut;
        EXPECT_TRUE(cfg->tree->empty());
    }
}

TEST(EepromCfg, SaveOnlyWhenChangedAndRetryAfterFailure) {
    test::MemDevice device(4096, true);
    auto cfg = makeCfg("0x40");
    fill(*cfg);
    ASSERT_EQ(cfg->loadEEPROM(device), ZECAM_E_CRC); // blank EEPROM, no stored copy made
    cfg->stored = std::make_unique<Implcfg::Tree>(); // as after a load of an empty record
    EXPECT_GT(cfg->save(device), 0);
    EXPECT_EQ(device.writes, 1);
    int reads = device.reads;
    EXPECT_EQ(cfg->save(device), 1);
    EXPECT_EQ(device.writes, 1);
    EXPECT_EQ(device.reads, reads);

    // A failed write is a failure and leaves the tree unsaved: the next save writes again.
    cfg->putInt("Gain", 1);
    device.failWrites = true;
    EXPECT_EQ(cfg->save(device), static_cast<HRESULT>(0x8007001F));
    EXPECT_EQ(cfg->save(device), static_cast<HRESULT>(0x8007001F));
    EXPECT_EQ(device.writes, 5); // each failed save also tries to put the previous bytes back
    device.failWrites = false;
    EXPECT_GT(cfg->save(device), 0);
    auto back = makeCfg("0x40");
    EXPECT_EQ(back->loadEEPROM(device), 0);
    EXPECT_EQ(back->getIntDef("Gain", 0), 1);
}

TEST(EepromCfg, RecordSurvivesAFullEeprom) {
    // 600 bytes of EEPROM for the caller: a small record fits, a larger one must not overwrite it.
    test::MemDevice device(192 + 600, true);
    auto cfg = makeCfg("0x20");
    fill(*cfg);
    cfg->stored = std::make_unique<Implcfg::Tree>();
    ASSERT_GT(cfg->save(device), 0);
    std::vector<uint8_t> image = device.mem;

    std::mt19937 rng(7);
    std::string noise;
    for (int i = 0; i < 2000; ++i) noise.push_back(static_cast<char>('a' + rng() % 26));
    cfg->tree->put("Noise", noise); // compresses to far more than the room left
    int writes = device.writes;
    EXPECT_EQ(cfg->save(device), ZECAM_E_FAIL);
    EXPECT_EQ(device.writes, writes);
    EXPECT_EQ(device.mem, image);
    EXPECT_EQ(cfg->save(device), ZECAM_E_FAIL); // still unsaved

    auto back = makeCfg("0x20");
    EXPECT_EQ(back->loadEEPROM(device), 0);
    EXPECT_EQ(back->getIntDef("Gain", 0), 250);
    EXPECT_FALSE(back->tree->get_child_optional("Noise"));

    // A device that cannot tell its size, and a transport that stores only part: a short write is
    // reported as a failure.
    device.reportSize = false;
    EXPECT_EQ(cfg->save(device), ZECAM_E_FAIL);
    EXPECT_EQ(cfg->save(device), ZECAM_E_FAIL);
}

TEST(EepromCfg, UnloadableRecordsAreNotWritten) {
    test::MemDevice device(1 << 20, false);
    auto cfg = makeCfg("0");
    std::mt19937 rng(1);
    for (int k = 0; k < 40; ++k) {
        std::string v;
        for (int i = 0; i < 2000; ++i) v.push_back(static_cast<char>('!' + rng() % 90));
        cfg->tree->put("K" + std::to_string(k), v);
    }
    EXPECT_EQ(cfg->saveEEPROM(device, kCfgOwnAddress), ZECAM_E_FAIL); // text above 65535 bytes
    EXPECT_EQ(device.writes, 0);
    std::vector<uint8_t> record;
    EXPECT_EQ(EepromCfg::build(std::string(70000, 'a'), &record), ZECAM_E_FAIL);
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(EepromCfg::build(std::string(65535, 'a'), &record), 0);
    EXPECT_EQ(EepromCfg::inflate(record.data() + 12, record.size() - 12, 65535), std::string(65535, 'a'));
}

TEST(EepromCfg, TecAndGammaKeys) {
    test::MemDevice device(4096, true);
    auto cfg = makeCfg("0");
    cfg->putInt("MinTecTarget", 10);
    cfg->putInt("MaxGamma", 300);
    cfg->MinTecTarget = -2731;
    cfg->MaxTecTarget = -2730;
    cfg->DefTecTarget = 250;
    cfg->tecFan = 0;
    cfg->MaxGamma = 180;
    ASSERT_GT(cfg->saveEEPROM(device, kCfgOwnAddress), 0);
    EXPECT_FALSE(cfg->tree->get_child_optional("MinTecTarget"));
    EXPECT_EQ(cfg->getIntDef("MaxTecTarget", 0), -2730);
    EXPECT_EQ(cfg->getIntDef("DefTecTarget", 0), 250);
    EXPECT_EQ(cfg->getIntDef("TecFan", 9), 0);
    EXPECT_FALSE(cfg->tree->get_child_optional("MaxGamma"));
    cfg->MaxGamma = 181;
    cfg->putTecCfg();
    EXPECT_EQ(cfg->getIntDef("MaxGamma", 0), 181);

    // Without the cooler flag only the gamma key is written.
    Model plain{"P", 0, 0};
    Implcfg p(&plain, "fake");
    p.MinTecTarget = 5;
    p.MaxGamma = 200;
    p.putTecCfg();
    EXPECT_FALSE(p.tree->get_child_optional("MinTecTarget"));
    EXPECT_FALSE(p.tree->get_child_optional("TecFan"));
    EXPECT_EQ(p.getIntDef("MaxGamma", 0), 200);
}

} // namespace
