// Camera operations of a network camera through the public interface against simulated cameras: the
// sequencer, the sequence time stamps, climate and cooler-voltage readings, the GPS word, the device-wide
// I/O types, the frame buffers the stream holds, the defect table in the EEPROM and flash by zone. A
// camera that lists every parameter behind them answers them; one that lists none answers
// ZECAM_E_NOTIMPL without a command on the wire. One manager per process: this program has one test.
#include "netfixture.h"

#include <zecam.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace zecam {
namespace {

// Option ids of the public interface used here.
enum : unsigned {
    kOptTecVoltage = 32,
    kOptTecVoltageMax = 33,
    kOptFrontDequeLength = 49,
    kOptSequencerMode = 51,
    kOptSequencerNumber = 52,
    kOptChamberHT = 76,
    kOptEnvironmentHT = 77,
    kOptResetSeqTimestamp = 116,
    kOptModeSeqTimestamp = 123,
    kOptGps = 134,
};

constexpr unsigned kZone2 = 0x02000000; // flash zone 2 in the high byte of a flash code
constexpr HRESULT kFlashBusy = HRESULT(0x8000000A);

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    if (bytes.size() >= at + 4) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The last put of para the camera received (empty when none).
std::vector<uint8_t> LastPut(const sim::SimNetCamera& cam, uint32_t para) {
    std::vector<uint8_t> last;
    for (const sim::SimNetPacket& p : cam.packets())
        if (p.type == 'P' && p.para == para) last = p.bytes;
    return last;
}

// The puts of para that reached the camera, each once however many datagrams it took.
size_t Puts(const sim::SimNetCamera& cam, uint32_t para) {
    return test::Commands(cam, 'P', para).size();
}

// Reads option until it answers other than status (a notification on its way), at most 30 s.
HRESULT ReadWhenNot(HZecam h, unsigned option, HRESULT status, int* value) {
    HRESULT hr = status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((hr = Zecam_get_Option(h, option, value)) == status && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return hr;
}

TEST(NetworkControl, SequencerClimateDefectsAndFlashReachTheSimulatedCamera) {
    // The camera that has them all: a sequencer, both time-stamp parameters, the climate sensors, a
    // cooler with a voltage limit, GPS, two I/O lines, no flash zone for the defect table (zone 1 is
    // empty) and flash zones 0 and 2.
    sim::SimNetCameraConfig full;
    full.sn = "CTL1";
    full.address = 0x7F000002;
    full.mac[5] = 0x21;
    full.description.model = "GSIMCTL";
    full.description.flags |= (1ull << 17) | (1ull << 19) | (1ull << 20); // cooler, trigger
    full.description.ioctrol = 2;
    full.description.flashLengths = {0x10000, 0, 0x10000};
    full.description.frameinfo = {{13, 60}};
    for (uint32_t id : {0x2054u, 0x59u, 0x54u, 0x1024u, 0x1025u, 0x5Cu})
        full.description.params.push_back({id, 0, 255, 0});
    full.description.params.push_back({0x101F, 0, 5000, 0});
    sim::SimNetCamera cam(full);
    // The camera without them: the same lines and cooler, GPS listed but no GPS item in the frame
    // information, and a flash zone for the defect table.
    sim::SimNetCameraConfig bare;
    bare.sn = "CTL2";
    bare.address = 0x7F000003;
    bare.mac[5] = 0x22;
    bare.discoveryPort = cam.discoveryPort();
    bare.description.model = "GSIMCTLB";
    bare.description.flags |= (1ull << 17) | (1ull << 19) | (1ull << 20);
    bare.description.ioctrol = 2;
    bare.description.params.push_back({0x5C, 0, 255, 0});
    sim::SimNetCamera other(bare);
    cam.setAnswer(0x5C, {5, 0, 0, 0});
    other.setAnswer(0x5C, {5, 0, 0, 0});
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);

    // Opened without automatic exposure and with a settings source, the I/O settings of each line are sent at
    // open; the device-wide types (34 to 40 among them) only once, for line 0, the per-line type 32 once per
    // line.
    HZecam h = test::OpenWhenFound("$~CTL1~1;fake");
    ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
    EXPECT_EQ(Puts(cam, 0x2067), 2u) << "type 32, per line";
    for (uint32_t para : {0x2068u, 0x2069u, 0x206Au, 0x206Bu}) {
        SCOPED_TRACE(para);
        EXPECT_EQ(Puts(cam, para), 1u) << "a device-wide type, line 0 only";
    }

    // Notified readings: none yet, then the camera's values; the pair is temperature (low 16 bits)
    // and humidity (high 16 bits).
    int v = -1;
    EXPECT_EQ(Zecam_get_Option(h, kOptChamberHT, &v), ZECAM_E_INVALIDARG) << "nothing notified yet";
    EXPECT_EQ(Zecam_get_Option(h, kOptTecVoltage, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0) << "no voltage notified";
    cam.sendNotify(0x1024, 0x004100FA);
    cam.sendNotify(0x1025, 0x002800C8);
    cam.sendNotify(0x101F, 1200);
    EXPECT_EQ(ReadWhenNot(h, kOptChamberHT, ZECAM_E_INVALIDARG, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x004100FA);
    EXPECT_EQ(ReadWhenNot(h, kOptEnvironmentHT, ZECAM_E_INVALIDARG, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x002800C8);
    v = 0;
    EXPECT_TRUE(cam.waitFor([&] { return Zecam_get_Option(h, kOptTecVoltage, &v) == 0 && v == 1200; },
                            30000 * testsupport::WaitScale()));
    cam.sendNotify(0x101F, uint32_t(-5));
    EXPECT_TRUE(cam.waitFor([&] { return Zecam_get_Option(h, kOptTecVoltage, &v) == 0 && v == 0; },
                            30000 * testsupport::WaitScale()))
        << "a negative voltage reads 0";
    EXPECT_EQ(Zecam_get_Option(h, kOptGps, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 5);

    // Sets: the option, its value, the status, the parameter it goes to and, when sent, its values at
    // the camera; a refused value sends nothing to that parameter. The sequence settings follow a
    // sequencer of three entries and reach the camera while it streams.
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    struct Set {
        unsigned option;
        int value;
        HRESULT status;
        uint32_t para;
        bool sent;
        uint32_t value1, value2;
    };
    const Set sets[] = {
        {kOptSequencerMode, 1, ZECAM_S_OK, 0x2054, true, 1, 0},
        {kOptSequencerNumber, 3, ZECAM_S_OK, 0x2055, true, 3, 0},
        {kOptSequencerNumber, 256, ZECAM_E_INVALIDARG, 0x2055, false, 0, 0},
        {ZECAM_OPTION_SequencerExposureTime | 1, 5000, ZECAM_S_OK, 0x2056, true, 1, 5000},
        {ZECAM_OPTION_SequencerGain | 2, 200, ZECAM_S_OK, 0x2057, true, 2, 200},
        {ZECAM_OPTION_SequencerGain | 3, 200, ZECAM_E_INVALIDARG, 0x2057, false, 0, 0},
        {kOptModeSeqTimestamp, 1, ZECAM_S_OK, 0x59, true, 1, 0},
        {kOptResetSeqTimestamp, 2, ZECAM_S_OK, 0x54, true, 2, 0},
        {kOptTecVoltageMax, 3000, ZECAM_S_OK, 0x101F, true, 3000, 0},
        {kOptTecVoltageMax, 5001, ZECAM_E_INVALIDARG, 0x101F, false, 0, 0},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE("option " + std::to_string(s.option) + " = " + std::to_string(s.value));
        const size_t before = Puts(cam, s.para);
        EXPECT_EQ(Zecam_put_Option(h, s.option, s.value), s.status);
        if (!s.sent) {
            EXPECT_EQ(Puts(cam, s.para), before) << "nothing sent";
            continue;
        }
        const std::vector<uint8_t> put = LastPut(cam, s.para);
        if (put.size() < 20) {
            ADD_FAILURE() << "not sent";
            continue;
        }
        EXPECT_EQ(Word(put, 12), s.value1);
        EXPECT_EQ(Word(put, 16), s.value2);
    }
    // The stream holds frame buffers of the device, so the front queue may change length while it runs.
    EXPECT_EQ(Zecam_put_Option(h, kOptFrontDequeLength, 8), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Option(h, kOptSequencerMode, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 1) << "the camera's sequencer state";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);

    // The defect table: written to the EEPROM from address 0 in 1024-byte blocks and read back equal.
    std::vector<uint8_t> table(1500);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 31 + 7);
    EXPECT_EQ(Zecam_writePtr(h, "defect", int(table.size()), table.data()), HRESULT(table.size()));
    EXPECT_EQ(cam.eeprom(0, uint32_t(table.size())), table);
    std::vector<uint8_t> back(table.size(), 0);
    EXPECT_EQ(Zecam_readPtr(h, "defect", unsigned(back.size()), back.data()), HRESULT(back.size()));
    EXPECT_EQ(back, table);

    // Flash by zone: the zone's facts, erase, write a page, read it back; the camera's busy answer.
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 0, 0, 0, nullptr), 0x10000) << "zone size";
    EXPECT_EQ(Zecam_rwc_Flash(h, 0 /* zone 0, size */, 0, 0, nullptr), 0x10000);
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 1, 0, 0, nullptr), 0x10000) << "erase block";
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 2, 0, 0, nullptr), 1024) << "page";
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 3, 0, 0, nullptr), ZECAM_S_OK) << "not busy";
    cam.writeFlash(2, 0, std::vector<uint8_t>(4096, 0x11));
    uint8_t unused = 0;
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 6, 0, 0x10000, &unused), ZECAM_S_OK);
    EXPECT_EQ(cam.flash(2, 0, 4096), std::vector<uint8_t>(4096, 0xFF)) << "erased";
    std::vector<uint8_t> page(1024);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i ^ 0x5A);
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 5, 2048, 1024, page.data()), ZECAM_S_OK);
    EXPECT_EQ(cam.flash(2, 2048, 1024), page);
    EXPECT_EQ(cam.flash(0, 2048, 1024), std::vector<uint8_t>(1024, 0xFF)) << "zone 0 untouched";
    std::vector<uint8_t> read(1024, 0);
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 4, 2048, 1024, read.data()), 1024);
    EXPECT_EQ(read, page);
    cam.setAnswer(0x4007, {1, 0, 0, 0}); // the busy query of a zone names no zone
    EXPECT_EQ(Zecam_rwc_Flash(h, kZone2 | 3, 0, 0, nullptr), kFlashBusy);
    // The plain flash area (zone 0xFF) through the older export, which lets every zone through.
    std::fill(read.begin(), read.end(), 0);
    EXPECT_EQ(DllRwcFlash(h, 0xFF000000u | 5, 1024, 1024, page.data()), ZECAM_S_OK);
    EXPECT_EQ(cam.flash(sim::kSimPlainFlash, 1024, 1024), page);
    EXPECT_EQ(DllRwcFlash(h, 0xFF000000u | 4, 1024, 1024, read.data()), 1024);
    EXPECT_EQ(read, page);
    // Refused before anything is sent: misaligned, partial or outside the zone, the defect zone (not
    // open to callers), no such action, an erase that is not whole erase blocks.
    struct Refused {
        unsigned code, address, length;
    };
    const Refused refused[] = {
        {kZone2 | 4, 100, 1024},    {kZone2 | 4, 0, 1000}, {kZone2 | 5, 0x10000, 1024},
        {0x01000000u | 4, 0, 1024}, {kZone2 | 7, 0, 1024}, {kZone2 | 6, 0, 0x8000},
        {kZone2 | 5, 0, 2048},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE("code 0x" + std::to_string(r.code) + " at " + std::to_string(r.address));
        const test::SentCommands before = test::Commands(cam);
        EXPECT_EQ(Zecam_rwc_Flash(h, r.code, r.address, r.length, read.data()), ZECAM_E_INVALIDARG);
        EXPECT_EQ(test::NewCommands(cam, before).size(), 0u) << "nothing sent";
    }
    Zecam_Close(h);

    // The camera that lists none of them: each answers ZECAM_E_NOTIMPL without a command.
    HZecam b = test::OpenWhenFound("~CTL2~1");
    ASSERT_NE(b, nullptr) << "the second simulated camera was not found or not opened";
    struct Absent {
        const char* what;
        std::function<HRESULT()> call;
    };
    uint8_t bytes[64] = {};
    const Absent absent[] = {
        {"SequencerMode put", [&] { return Zecam_put_Option(b, kOptSequencerMode, 1); }},
        {"SequencerMode get", [&] { return Zecam_get_Option(b, kOptSequencerMode, &v); }},
        {"ModeSeqTimestamp", [&] { return Zecam_put_Option(b, kOptModeSeqTimestamp, 1); }},
        {"ResetSeqTimestamp", [&] { return Zecam_put_Option(b, kOptResetSeqTimestamp, 1); }},
        {"ChamberHT", [&] { return Zecam_get_Option(b, kOptChamberHT, &v); }},
        {"EnvironmentHT", [&] { return Zecam_get_Option(b, kOptEnvironmentHT, &v); }},
        {"TecVoltageMax", [&] { return Zecam_put_Option(b, kOptTecVoltageMax, 100); }},
        {"GPS without its frame item", [&] { return Zecam_get_Option(b, kOptGps, &v); }},
        {"defect write", [&] { return Zecam_writePtr(b, "defect", int(sizeof bytes), bytes); }},
        {"defect read", [&] { return Zecam_readPtr(b, "defect", unsigned(sizeof bytes), bytes); }},
    };
    for (const Absent& a : absent) {
        SCOPED_TRACE(a.what);
        const test::SentCommands before = test::Commands(other);
        EXPECT_EQ(a.call(), ZECAM_E_NOTIMPL);
        EXPECT_EQ(test::NewCommands(other, before).size(), 0u) << "nothing sent";
    }
    Zecam_Close(b);
}

} // namespace
} // namespace zecam
