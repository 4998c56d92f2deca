// The named reads and writes of a network camera through the public interface (Zecam_readPtr and
// Zecam_writePtr) against the simulated camera: what each name answers, what it sends, and what it
// refuses without traffic; the I/O lines (Zecam_IoControl); the defect table the camera keeps in its
// flash, loaded at open. One manager per process: this program has one test.
#include "netfixture.h"

#include "sim/usb/simdefects.h"

#include <zecam.h>

#include <cstring>
#include <string>
#include <thread>

namespace zecam {
namespace {

constexpr HRESULT kMoreData = HRESULT(0x800700EA);

// The last put of para the camera received (empty when none).
std::vector<uint8_t> LastPut(const sim::SimNetCamera& cam, uint32_t para) {
    std::vector<uint8_t> last;
    for (const sim::SimNetPacket& p : cam.packets())
        if (p.type == 'P' && p.para == para) last = p.bytes;
    return last;
}

TEST(NetworkNamedValues, ReadsAndWritesByNameReachTheSimulatedCamera) {
    sim::SimNetCameraConfig config;
    config.sn = "NAMED1";
    config.description.model = "GSIMNAMED";
    config.description.pdate = "251231";
    config.description.hwver = "2.5";
    config.description.mcuver = "7.1.3";
    config.description.params.push_back({0x49, 0, 0xFFFF, 0}); // the OEM id
    config.description.ioctrol = 2;                            // two I/O lines, which need the trigger flags
    config.description.flags |= (1ull << 19) | (1ull << 20);
    sim::SimNetCamera cam(config);
    // A defect table of three hot pixels, longer than one flash page, in flash zone 1.
    std::vector<sim::SimDefectSite> sites = {{10, 20}, {300, 40}, {600, 470}};
    std::vector<uint8_t> block = sim::SimDefectBlock({{640, 480, sites}}, "NAMED1");
    ASSERT_GT(block.size(), 8u);
    block.resize(1500, 0); // the table's length word stays what the block says
    cam.writeFlash(1, 0, block);
    cam.setAnswer(0x205B, {7, 0, 0, 0});
    cam.setAnswer(0x49, {0x34, 0x12, 0, 0});
    // A text answer: 1288 bytes, its length in byte 8 and the text from byte 9.
    std::vector<uint8_t> text(1288, 0);
    text[8] = 6;
    std::memcpy(text.data() + 9, "stored", 6);
    cam.setAnswer(2, text);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    HZecam h = test::OpenWhenFound("~NAMED1~1");
    ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";

    // Reads: the result, and the bytes the buffer (filled with 'Z' first) holds afterwards.
    struct Read {
        const char* name;
        unsigned size;
        HRESULT status;
        std::string bytes;
    };
    const Read reads[] = {
        {"revision", 0, 6, std::string(16, 'Z')},
        {"gvspwaitpercent", 4, ZECAM_E_INVALIDARG, std::string(16, 'Z')},
        {"hwversion", 0, ZECAM_S_OK, std::string("2.5\0", 4) + std::string(12, '\0')},
        {"mcuversion", 4, ZECAM_S_OK, std::string("7.1\0", 4) + std::string(12, 'Z')},
        {"productiondate", 0, ZECAM_S_OK, std::string("20251231\0", 9) + std::string(7, 'Z')},
        {"~mac", 12, ZECAM_S_OK, "025A45000001ZZZZ"},
        {"~mac", 11, kMoreData, std::string(16, 'Z')},
        {"mac", 5, kMoreData, std::string(16, 'Z')},
        {"oemid", 4, ZECAM_S_OK, std::string("\x34\x12\0\0", 4) + std::string(12, 'Z')},
        {"~name", 4, 6, "stor" + std::string(12, 'Z')},
        {"eepromsize", 4, 4, std::string("\0\x10\0\0", 4) + std::string(12, 'Z')},
        {"bogus", 16, ZECAM_E_NOTIMPL, std::string(16, 'Z')},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(std::string(r.name) + " size " + std::to_string(r.size));
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(Zecam_readPtr(h, r.name, r.size, buffer), r.status);
        EXPECT_EQ(std::string(buffer, sizeof buffer), r.bytes);
    }
    uint8_t stat[64] = {};
    EXPECT_EQ(Zecam_readPtr(h, "stat", 64, stat), 64);

    // Writes: the result, and the bytes from offset 12 of the put of para the camera receives (no
    // command at all when para is 0).
    const uint32_t vendor[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    const std::string vendorWire(reinterpret_cast<const char*>(vendor), 16);
    struct Write {
        const char* name;
        int value;
        const void* data;
        HRESULT status;
        uint32_t para;
        std::string wire;
    };
    const Write writes[] = {
        {"vendor", 16, vendor, ZECAM_S_OK, 0x46, vendorWire},
        {"vendor", 18, vendor, ZECAM_E_INVALIDARG, 0, ""},
        {"vendor", 20, vendor, ZECAM_E_INVALIDARG, 0, ""},
        {"VENDOR", 20, vendor, ZECAM_S_OK, 0x1111,
         std::string(reinterpret_cast<const char*>(vendor + 1), 16)},
        {"VENDOR", 24, vendor, ZECAM_E_INVALIDARG, 0, ""},
        {"oem", 4, "ACME", ZECAM_S_OK, 0x3A,
         std::string(8, '\0') + "\x04"
                                "ACME"},
        {"mac", 5, vendor, ZECAM_E_INVALIDARG, 0, ""},
        {"gvspwaitpercent", 50, nullptr, ZECAM_S_OK, 0, ""},
        {"gvsplost", 3, nullptr, ZECAM_S_OK, 0, ""},
        {"reloadflash", 0, nullptr, 1, 0, ""},
        {"bogus", 0, vendor, ZECAM_E_NOTIMPL, 0, ""},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.name) + " " + std::to_string(w.value));
        const test::SentCommands before = test::Commands(cam);
        EXPECT_EQ(Zecam_writePtr(h, w.name, w.value, const_cast<void*>(w.data)), w.status);
        if (w.para == 0) {
            EXPECT_EQ(test::NewCommands(cam, before).size(), 0u) << "nothing sent";
            continue;
        }
        const std::vector<uint8_t> put = LastPut(cam, w.para);
        ASSERT_GE(put.size(), 12 + w.wire.size());
        EXPECT_EQ(std::string(put.begin() + 12, put.begin() + 12 + w.wire.size()), w.wire);
    }
    // The defect table was read from flash zone 1 at open: one mode with three sites.
    uint32_t counts[8] = {};
    EXPECT_EQ(Zecam_readPtr(h, "~defect", 0, counts), ZECAM_S_OK);
    EXPECT_EQ(counts[0], 3u);

    // I/O lines: reads answer the camera's value; writes send the line and value, or the value alone;
    // type 14 always line 0; unknown types are refused without traffic.
    int in = -1;
    EXPECT_EQ(Zecam_IoControl(h, 1, 7, 0, &in), ZECAM_S_OK);
    EXPECT_EQ(in, 7);
    struct Io {
        unsigned line, type;
        int value;
        HRESULT status;
        uint32_t para, value1, value2;
    };
    const Io ios[] = {
        {1, 4, 1, ZECAM_S_OK, 0x2059, 1, 1},     {1, 10, 2, ZECAM_S_OK, 0x205C, 2, 0},
        {1, 14, 1, ZECAM_S_OK, 0x205E, 0, 1},    {1, 60, 0, ZECAM_E_INVALIDARG, 0, 0, 0},
        {1, 68, 0, ZECAM_E_INVALIDARG, 0, 0, 0},
    };
    for (const Io& io : ios) {
        SCOPED_TRACE("type " + std::to_string(io.type));
        const test::SentCommands before = test::Commands(cam);
        int unused = 0;
        EXPECT_EQ(Zecam_IoControl(h, io.line, io.type, io.value, &unused), io.status);
        if (io.para == 0) {
            EXPECT_EQ(test::NewCommands(cam, before).size(), 0u) << "nothing sent";
            continue;
        }
        const std::vector<uint8_t> put = LastPut(cam, io.para);
        ASSERT_GE(put.size(), 20u);
        uint32_t words[2];
        std::memcpy(words, put.data() + 12, sizeof words);
        EXPECT_EQ(words[0], io.value1);
        EXPECT_EQ(words[1], io.value2);
    }
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
